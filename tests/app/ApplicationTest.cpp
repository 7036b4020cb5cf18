/*
 * Checks services the whole process shares: a lock file that lets one holder in, the application's
 * hook on key presses, the program folder and a replaceable sleep. Locks are tried with two
 * objects in one process, key presses with simulated clicks on real widgets. Hook, sleeper and
 * working directory outlast a single test, so each is put back at its end.
 */
#include "kit/KitApplication.h"
#include "kit/KitInstanceLock.h"
#include "kit/KitSleeper.h"

#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KitInstanceLock first("CZuvaroOrvinApp", dir.path());
    KitInstanceLock second("CZuvaroOrvinApp", dir.path());
    EXPECT_EQ(first.Path(), QDir(dir.path()).filePath("CZuvaroOrvinApp.lock"));
    ASSERT_TRUE(first.Acquire());
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_TRUE(second.Acquire());

    // Acquire fails when the folder is absent; it does not create one.
    KitInstanceLock nowhere("x", dir.path() + "/missing/dir");
    EXPECT_FALSE(nowhere.Acquire());
    EXPECT_FALSE(KitInstanceLock::RuntimeDirectory().isEmpty());
}

TEST(Application, KeyHookSeesEachPressOnceAndCanSwallowIt)
{
    KitApplication* app = KitApplication::Instance();
    ASSERT_NE(app, nullptr);
    QList<KitApplication::KeyPress> presses;
    // The return value decides: true keeps the press from the widget, false lets it through.
    app->SetKeyHook([&](const KitApplication::KeyPress& press) {
        presses << press;
        // Ctrl+S is the program's own: swallowed.
        return press.key == Qt::Key_S && (press.modifiers & Qt::ControlModifier);
    });

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();

    QTest::keyClicks(edit, "plax");
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    // Each press once (the Control key is a press of its own); a press passed on to parent
    // widgets is not seen again.
    QList<int> keys;
    QString typed;
    for (const auto& press : presses) {
        keys << press.key;
        typed += press.text;
    }
    EXPECT_EQ(keys, QList<int>({Qt::Key_P, Qt::Key_L, Qt::Key_A, Qt::Key_X, Qt::Key_Control, Qt::Key_S}));
    // Only the first four characters count, as the Ctrl+S press may add text of its own.
    EXPECT_EQ(typed.left(4), QStringLiteral("plax"));
    EXPECT_EQ(presses.last().target, edit);
    EXPECT_FALSE(presses[0].modalOpen);
    EXPECT_EQ(edit->text(), QStringLiteral("plax"));  // the swallowed press typed nothing

    // Inside a modal dialog the hook still sees keys and knows the dialog is open.
    QTimer::singleShot(0, [&] {
        // Queued before exec, which does not return until the dialog closes; the timer fires
        // inside the dialog's own event loop.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::keyClick(dialog, Qt::Key_D);
        dialog->accept();
    });
    QDialog dialog(&window);
    dialog.exec();
    // Six presses from before and the one in the dialog.
    ASSERT_EQ(presses.size(), 7);
    EXPECT_TRUE(presses.last().modalOpen);
    EXPECT_EQ(presses.last().text, QStringLiteral("d"));
    // The hook refers to variables of this test and must not outlive them.
    app->SetKeyHook(nullptr);
}

TEST(Application, ProgramDirectoryIsTheExecutablesFolder)
{
    const QString dir = KitApplication::ProgramDirectory();
    EXPECT_TRUE(QFileInfo::exists(QDir(dir).filePath("test_app")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(KitApplication::EnterProgramDirectory());
    // Canonical, so that a program folder reached through a link still matches.
    EXPECT_EQ(QDir::currentPath(), QDir(dir).canonicalPath());
    QDir::setCurrent(before);
}

TEST(Sleeper, InstalledSleeperSeesTheWaitAndScopesRestore)
{
    QList<int> outer, inner;
    KitSleeper::Scope a([&](int ms) { outer << ms; });
    {
        KitSleeper::Scope b([&](int ms) { inner << ms; });
        KitSleeper::Sleep(1500);
    }
    KitSleeper::Sleep(40);
    // The inner scope takes the place of the outer one instead of adding to it, so 1500 is seen
    // once.
    EXPECT_EQ(inner, QList<int>({1500}));
    EXPECT_EQ(outer, QList<int>({40}));
}
