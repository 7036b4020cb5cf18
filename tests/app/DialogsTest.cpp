/*
 * Exercises the message box, the file dialogs and the browse field without a person at the screen.
 * Most tests install a handler through a Scope object; it records each request and returns a
 * canned answer, so a test checks both what was asked and what the caller got back. One test lets
 * the real message box open and clicks a button from a timer. The browse field is tested through
 * the file dialog's handler, since its button ends up there.
 */
#include "kit/KitBrowseEdit.h"
#include "kit/KitFileDialog.h"
#include "kit/KitMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(MessageBox, AnswersComeThroughTheSeamWithCaptionAndButtonTexts)
{
    QList<KitMessageBox::Request> asked;
    KitMessageBox::Scope seam([&](const KitMessageBox::Request& request) {
        asked << request;
        return int(KitMessageBox::AnswerNo);
    });
    EXPECT_EQ(KitMessageBox::Show(nullptr, "Save the project?", KitMessageBox::YesNo, KitMessageBox::Chinese),
              KitMessageBox::AnswerNo);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].caption, QStringLiteral("ZuvaroStagora"));
    EXPECT_EQ(asked[0].text, QStringLiteral("Save the project?"));
    EXPECT_EQ(asked[0].answers, QList<int>({KitMessageBox::AnswerYes, KitMessageBox::AnswerNo}));
    EXPECT_EQ(asked[0].buttonCaptions, QStringList({QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")}));

    // The handler still returns No here, so only the recorded captions are checked, not the
    // result.
    KitMessageBox::Show(nullptr, "Nothing to download", KitMessageBox::Ok, KitMessageBox::English);
    EXPECT_EQ(asked[1].buttonCaptions, QStringList({"OK"}));

    // The program can give its own captions.
    KitMessageBox::SetCaptionLookup([](int, int answer) { return answer == KitMessageBox::AnswerYes ? "Ja" : "Nein"; });
    KitMessageBox::Show(nullptr, "?", KitMessageBox::YesNo);
    // The lookup is set through a static call and is not tied to the Scope, so it has to be taken
    // out here; the next test expects the built-in Chinese captions.
    KitMessageBox::SetCaptionLookup(nullptr);
    EXPECT_EQ(asked[2].buttonCaptions, QStringList({"Ja", "Nein"}));
}

// The real box, answered by clicking its button as a person would.
TEST(MessageBox, RealBoxShowsProductCaptionAndLanguageButtons)
{
    QString title;
    QStringList buttons;
    // Queued before Show, because Show blocks until the box is answered; the timer fires inside
    // the box's own event loop, when it is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        // Clicking closes the box, so the title and all captions are collected first.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("否(&N)"))
                button->click();
    });
    const int answer = KitMessageBox::Show(nullptr, "Update firmware?", KitMessageBox::YesNo, KitMessageBox::Chinese);
    EXPECT_EQ(answer, KitMessageBox::AnswerNo);
    EXPECT_EQ(title, QStringLiteral("ZuvaroStagora"));
    // Button order depends on the platform's style, so the texts are sorted; 否 (U+5426) comes
    // before 是 (U+662F).
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")}));
}

TEST(FileDialog, RequestsGoThroughTheSeamAndEmptyMeansCancelled)
{
    QList<KitFileDialog::Request> asked;
    QString answer = "/shows/new.dmx";
    // Holds the answer by reference: changing the variable between calls changes what the next
    // dialog returns.
    KitFileDialog::Scope seam([&](const KitFileDialog::Request& request) {
        asked << request;
        return answer;
    });
    const QString filter = "DMX(*.dmx)|*.dmx|All Files(*.*)|*.*||";
    EXPECT_EQ(KitFileDialog::GetSaveFileName(nullptr, filter), QStringLiteral("/shows/new.dmx"));
    answer.clear();
    EXPECT_EQ(KitFileDialog::GetOpenFileName(nullptr, filter), QString());
    answer = "/media/card";
    EXPECT_EQ(KitFileDialog::GetFolder(nullptr), QStringLiteral("/media/card"));

    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].kind, KitFileDialog::SaveFile);
    EXPECT_TRUE(asked[0].confirmOverwrite);
    EXPECT_EQ(asked[0].filter, filter);
    EXPECT_EQ(asked[1].kind, KitFileDialog::OpenFile);
    EXPECT_EQ(asked[2].kind, KitFileDialog::Folder);
}

TEST(FileDialog, FiltersBecomeQtFilters)
{
    // Patterns are appended in parentheses, with semicolons turned into spaces, only where the
    // description has none: "Hex files" gains "(*.hex *.bin)", while "DMX(*.dmx)" stays as it is.
    // A description without a pattern, as in "Broken|", yields no filter.
    const struct {
        const char* in;
        const char* out;
    } rows[] = {{"DMX(*.dmx)|*.dmx|All Files(*.*)|*.*||", "DMX(*.dmx);;All Files(*.*)"},
                {"Hex files|*.hex;*.bin||", "Hex files (*.hex *.bin)"},
                {"", ""},
                {"Broken|", ""}};
    for (const auto& row : rows)
        EXPECT_EQ(KitFileDialog::QtFilter(row.in), QString::fromUtf8(row.out)) << row.in;
}

TEST(BrowseEdit, TheChooserStartsAtTheTextAndAChosenNameReplacesIt)
{
    const struct {
        KitBrowseEdit::Mode mode;
        KitFileDialog::Kind kind;
        const char* answer;
        const char* text;
    } rows[] = {{KitBrowseEdit::Folder, KitFileDialog::Folder, "/media/card", "/media/card"},
                {KitBrowseEdit::File, KitFileDialog::OpenFile, "/fw/v2.bin", "/fw/v2.bin"},
                {KitBrowseEdit::File, KitFileDialog::OpenFile, "", "/start/here"}};  // cancelled
    for (const auto& row : rows) {
        QList<KitFileDialog::Request> asked;
        KitFileDialog::Scope seam([&](const KitFileDialog::Request& request) {
            asked << request;
            return QString::fromUtf8(row.answer);
        });
        KitBrowseEdit edit(row.mode);
        edit.SetText(QStringLiteral("/start/here"));
        // The click runs its handler before returning, so the request is already recorded on the
        // next line.
        edit.Button()->click();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].kind, row.kind);
        EXPECT_EQ(asked[0].directory, QStringLiteral("/start/here"));
        EXPECT_EQ(edit.Text(), QString::fromUtf8(row.text));
    }
}
