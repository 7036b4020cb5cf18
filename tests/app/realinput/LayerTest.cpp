// The real-input layer itself on plain Qt widgets: clicks, typing, a modal dialog and a
// context menu driven through the X server, and the screen read back.
#include "RealInput.h"

#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using realinput::Driver;

TEST(RealInputLayer, ClicksTypingModalDialogsMenusAndTheScreenGoThroughTheServer)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("layer"));
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* open = new QPushButton(QStringLiteral("Open"), &window);
    auto* swatch = new QWidget(&window);
    swatch->setMinimumSize(80, 40);
    swatch->setAutoFillBackground(true);
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 40));
    swatch->setPalette(palette);
    layout->addWidget(edit);
    layout->addWidget(open);
    layout->addWidget(swatch);
    QString answer;
    QObject::connect(open, &QPushButton::clicked, [&] {
        QDialog dialog(&window);
        auto* field = new QLineEdit(&dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setObjectName(QStringLiteral("ok"));
        auto* box = new QVBoxLayout(&dialog);
        box->addWidget(field);
        box->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        if (dialog.exec() == QDialog::Accepted)
            answer = field->text();
    });
    QString chosen;
    swatch->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(swatch, &QWidget::customContextMenuRequested, [&](QPoint at) {
        QMenu menu;
        menu.addAction(QStringLiteral("First"));
        menu.addAction(QStringLiteral("Second"));
        if (QAction* action = menu.exec(swatch->mapToGlobal(at)))
            chosen = action->text();
    });
    window.move(40, 40);
    window.resize(320, 200);
    window.show();

    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(&window));
        ASSERT_TRUE(d.ActivateWindow(&window));
        d.Click(edit);
        d.Type(QStringLiteral("Stage 1, A_b"));
        EXPECT_EQ(d.Gui([&] { return edit->text(); }), QStringLiteral("Stage 1, A_b"));
        d.Key(XK_BackSpace);
        EXPECT_EQ(d.Gui([&] { return edit->text(); }), QStringLiteral("Stage 1, A_"));

        // The dialog's loop runs inside the click; the script goes on driving it.
        d.Click(open);
        QWidget* dialog = d.WaitForModal();
        ASSERT_NE(dialog, nullptr);
        d.Type(QStringLiteral("twelve"));
        d.Click(d.Gui([&] { return dialog->findChild<QPushButton*>(QStringLiteral("ok")); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_EQ(d.Gui([&] { return answer; }), QStringLiteral("twelve"));

        // A context menu from the right button, its second entry chosen by the keyboard.
        d.Click(swatch, QPoint(20, 20), Driver::Right);
        ASSERT_NE(d.WaitForPopup(), nullptr);
        d.Key(XK_Down);
        d.Key(XK_Down);
        d.Key(XK_Return);
        EXPECT_TRUE(d.WaitUntil([&] { return chosen == QStringLiteral("Second"); }));

        // The swatch as the server shows it.
        const QImage seen = d.Screen(swatch);
        EXPECT_EQ(seen.pixelColor(seen.width() / 2, seen.height() / 2), QColor(200, 30, 40));
        EXPECT_TRUE(Driver::SavePicture(d.Screen(), QStringLiteral("realinput-layer.png")));
    });
}

}  // namespace
