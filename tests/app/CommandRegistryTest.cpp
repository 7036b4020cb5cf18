/*
 * Checks the registry that ties command numbers to Qt actions, with their handlers, texts,
 * shortcut hints and icons. Add creates the action, and the later setters change that same action,
 * so the tests hold on to its pointer and watch it. Language texts are fetched through a lookup
 * function that the test supplies.
 */
#include "kit/KitCommandRegistry.h"

#include <QAction>
#include <QMap>
#include <gtest/gtest.h>

TEST(CommandRegistry, CommandWithoutHandlerShowsDisabledAndDoesNotRun)
{
    KitCommandRegistry commands;
    // Without a handler the action exists but is disabled. It becomes usable only when a handler
    // is set and the owner has not switched it off, and the steps below break each condition in
    // turn.
    QAction* action = commands.Add(118);
    EXPECT_FALSE(action->isEnabled());
    EXPECT_FALSE(commands.Execute(118));

    int runs = 0;
    commands.SetHandler(118, [&] { ++runs; });
    EXPECT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_EQ(runs, 1);

    // The owner's own condition switches it off; removing the handler does too.
    commands.SetEnabled(118, false);
    EXPECT_FALSE(commands.IsEnabled(118));
    // Qt ignores trigger() on a disabled action, so the run count has to stay at 1 on this path as
    // well as through Execute.
    action->trigger();
    EXPECT_FALSE(commands.Execute(118));
    EXPECT_EQ(runs, 1);
    commands.SetEnabled(118, true);
    commands.SetHandler(118, nullptr);
    EXPECT_FALSE(action->isEnabled());
}

TEST(CommandRegistry, BuiltInCaptionsAndOneActionPerCommand)
{
    KitCommandRegistry commands;
    QAction* first = commands.Add(129);
    EXPECT_EQ(first->text(), QStringLiteral("Add fixture(s)"));
    // Adding a known number again returns the existing action, so menus and toolbars can share
    // one.
    EXPECT_EQ(commands.Add(129), first);
    EXPECT_EQ(commands.Caption(116), QString());  // not declared yet
    EXPECT_EQ(commands.Add(116)->text(), QStringLiteral("Week"));
    // Without an explicit tooltip the caption is told.
    EXPECT_EQ(commands.Tooltip(129), QStringLiteral("Add fixture(s)"));
    commands.Add(32906, QStringLiteral("New           Ctrl+N"), QStringLiteral("New"));
    EXPECT_EQ(commands.Caption(32906), QStringLiteral("New           Ctrl+N"));
    EXPECT_EQ(commands.Tooltip(32906), QStringLiteral("New"));
}

// A shortcut hint follows the caption after a tab, which menus show as the key column; a
// new caption, set or looked up, keeps it, and the caption and the tooltip stay without it.
TEST(CommandRegistry, ShortcutHintsStayWhateverTheCaption)
{
    KitCommandRegistry commands;
    commands.Add(32906, QStringLiteral("New"));
    commands.SetShortcutHint(32906, QStringLiteral("Ctrl+N"));
    EXPECT_EQ(commands.Action(32906)->text(), QStringLiteral("New\tCtrl+N"));
    commands.SetCaption(32906, QStringLiteral("Nouveau"));
    EXPECT_EQ(commands.Action(32906)->text(), QStringLiteral("Nouveau\tCtrl+N"));
    EXPECT_EQ(commands.Caption(32906), QStringLiteral("Nouveau"));
    EXPECT_EQ(commands.Tooltip(32906), QStringLiteral("Nouveau"));
    // This lookup ignores its key and gives the same text for each, so the key set next takes
    // effect at once without ApplyTexts.
    commands.SetTextLookup([](const QString&) { return QStringLiteral("新建"); });
    commands.SetCaptionKey(32906, QStringLiteral("ID_NEWDMXFILE"));
    EXPECT_EQ(commands.Action(32906)->text(), QStringLiteral("新建\tCtrl+N"));
    // An empty hint has to remove the tab along with the key text, leaving the bare caption.
    commands.SetShortcutHint(32906, QString());
    EXPECT_EQ(commands.Action(32906)->text(), QStringLiteral("新建"));
}

TEST(CommandRegistry, LanguageKeysReplaceTextsAtAnyTime)
{
    KitCommandRegistry commands;
    commands.Add(129);
    commands.Add(150);
    QMap<QString, QString> english{{"ID_ADD_FIXTURE", "Add fixtures"}, {"ID_ADD_FIXTURE_TIPS", "Patch new fixtures"},
                                   {"ID_EDIT_RDM", "RDM"}};
    QMap<QString, QString> chinese{{"ID_ADD_FIXTURE", "添加灯具"}};
    // The lookup reads through this pointer, so pointing it at the other map changes the language.
    // Texts already set stay until ApplyTexts asks for every key again.
    const QMap<QString, QString>* language = &english;
    // QMap::value returns an empty string for a missing key, which is how command 150 loses its
    // caption in the second language.
    commands.SetTextLookup([&](const QString& key) { return language->value(key); });

    commands.SetCaptionKey(129, "ID_ADD_FIXTURE");
    commands.SetTooltipKey(129, "ID_ADD_FIXTURE_TIPS");
    commands.SetCaptionKey(150, "ID_EDIT_RDM");
    EXPECT_EQ(commands.Caption(129), QStringLiteral("Add fixtures"));
    EXPECT_EQ(commands.Tooltip(129), QStringLiteral("Patch new fixtures"));
    EXPECT_EQ(commands.Caption(150), QStringLiteral("RDM"));
    // The tooltip of 150 has no key: it keeps following the caption.
    EXPECT_EQ(commands.Tooltip(150), QStringLiteral("RDM"));

    language = &chinese;
    commands.ApplyTexts();
    EXPECT_EQ(commands.Action(129)->text(), QStringLiteral("添加灯具"));
    // A key the language lacks empties the text: no fall-back to the old one.
    EXPECT_EQ(commands.Caption(150), QString());
}

TEST(CommandRegistry, IconsFollowTheIconIdAndCheckState)
{
    KitCommandRegistry commands;
    // Pictures are registered under icon ids, and a command starts with the icon whose id equals
    // its own number. SetIconId points it at another and, given its own number, back again.
    commands.RegisterIconResource(32845, 461);
    commands.RegisterIconResource(1, 462);
    QAction* connect = commands.Add(32845);
    // Compares rendered pixels, since QIcon offers no comparison of its own.
    const QImage connected = connect->icon().pixmap(32, 32).toImage();
    ASSERT_FALSE(connected.isNull());

    commands.SetIconId(32845, 1);
    const QImage disconnected = connect->icon().pixmap(32, 32).toImage();
    ASSERT_FALSE(disconnected.isNull());
    EXPECT_NE(connected, disconnected);
    commands.SetIconId(32845, 32845);
    EXPECT_EQ(connect->icon().pixmap(32, 32).toImage(), connected);

    commands.SetHandler(32845, [] {});
    commands.SetChecked(32845, true);
    EXPECT_TRUE(commands.IsChecked(32845));
    commands.SetChecked(32845, false);
    EXPECT_FALSE(connect->isChecked());
}
