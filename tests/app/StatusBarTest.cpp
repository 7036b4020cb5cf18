/*
 * Checks the conversion of pane markup and the status bar that shows it. The first test calls the
 * two conversion functions on strings alone. The others build a real bar, set texts by pane id or
 * through the message pane, and read back what it holds. The bar is a widget, so a QApplication
 * must exist while they run.
 */
#include "kit/KitMarkup.h"
#include "kit/KitSleeper.h"
#include "kit/KitStatusBar.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {
const QString kConnected = QStringLiteral(
    "<TextBlock VerticalAlignment='Center'><Bold><Run Foreground='#365f91'>Device connected</Run></Bold></TextBlock>");
}

TEST(Markup, BecomesStyledRichTextAndPlainTextStaysAsItIs)
{
    EXPECT_EQ(KitMarkup::PlainText(kConnected), QStringLiteral("Device connected"));
    const QString html = KitMarkup::ToHtml(kConnected);
    EXPECT_TRUE(html.contains("<b>")) << html.toStdString();
    EXPECT_TRUE(html.contains("color:#365f91")) << html.toStdString();

    // Text that is not well-formed markup comes back unchanged. Only real markup has its tags
    // removed, its line breaks turned into newlines and its entities decoded.
    const struct {
        const char* in;
        const char* plain;
    } rows[] = {{"C:/shows/a<b>.dmx", "C:/shows/a<b>.dmx"},  // a path is no markup
                {"<Bold>broken", "<Bold>broken"},
                {"<TextBlock>One<LineBreak/>Two &amp; three</TextBlock>", "One\nTwo & three"},
                {"", ""}};
    for (const auto& row : rows)
        EXPECT_EQ(KitMarkup::PlainText(QString::fromUtf8(row.in)), QString::fromUtf8(row.plain)) << row.in;
    EXPECT_EQ(KitMarkup::ToHtml("a<b>&c"), QStringLiteral("a&lt;b&gt;&amp;c"));
}

TEST(StatusBar, PanesByIdShowTheirTextsInOrder)
{
    KitStatusBar bar;
    bar.resize(900, 24);
    bar.AddPane(32868, kConnected);
    bar.AddPane(1, QString(), 0);  // before the device pane
    bar.SetPanePopOut(32868, true);
    bar.SetPaneText(1, "/home/show/stage.dmx");
    bar.show();
    // The bar must be laid out before the x positions below mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    EXPECT_EQ(bar.PanePlainText(32868), QStringLiteral("Device connected"));
    EXPECT_EQ(bar.PaneText(32868), kConnected);
    EXPECT_EQ(bar.Pane(1)->text(), QStringLiteral("/home/show/stage.dmx"));
    EXPECT_LT(bar.Pane(1)->x(), bar.Pane(32868)->x());
    EXPECT_EQ(bar.Pane(99), nullptr);

    bar.SetPaneText(32868, QString(kConnected).replace("connected", "disconnected"));
    EXPECT_EQ(bar.PanePlainText(32868), QStringLiteral("Device disconnected"));
}

TEST(StatusBar, MessagePaneFallsBackToIdleTextAndFlashes)
{
    KitStatusBar bar;
    QString language = "english";
    // The provider captures the variable by reference and is asked at each ShowIdleText, so a new
    // language needs no second registration.
    bar.SetIdleTextProvider([&] { return language == "chinese" ? QStringLiteral("就绪") : QStringLiteral("Ready"); });
    bar.ShowIdleText();
    EXPECT_EQ(bar.MessageText(), QStringLiteral("Ready"));
    language = "chinese";
    bar.ShowIdleText();
    EXPECT_EQ(bar.MessageText(), QStringLiteral("就绪"));

    // The flash empties the pane, waits 200 ms while it is empty, then shows the text.
    QList<int> waits;
    QStringList shownWhileWaiting;
    // This stands in for the real sleep while it lives, and notes what the pane shows at that
    // moment.
    KitSleeper::Scope sleeper([&](int ms) {
        waits << ms;
        shownWhileWaiting << bar.MessageText();
    });
    bar.FlashMessage("Saved");
    EXPECT_EQ(waits, QList<int>({200}));
    EXPECT_EQ(shownWhileWaiting, QStringList({""}));
    EXPECT_EQ(bar.MessageText(), QStringLiteral("Saved"));
}
