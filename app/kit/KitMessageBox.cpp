/*
 * Builds a message box from a button set and a language, and returns the number of the chosen
 * answer. Show collects everything in a Request: the answers in display order and a caption for
 * each. An installed responder gets that Request and its result is returned; without one a modal
 * QMessageBox is run. The responder and the caption lookup are function-local statics shared by
 * the whole program.
 */
#include "kit/KitMessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
KitMessageBox::Responder& CurrentResponder()
{
    static KitMessageBox::Responder responder;
    return responder;
}
KitMessageBox::CaptionLookup& CurrentLookup()
{
    static KitMessageBox::CaptionLookup lookup;
    return lookup;
}

// Only the Chinese id selects Chinese; any other id gives English. An unknown answer gives an
// empty caption.
QString BuiltInCaption(int languageId, int answer)
{
    const bool chinese = languageId == KitMessageBox::Chinese;
    switch (answer) {
    case KitMessageBox::AnswerOk: return chinese ? QStringLiteral("确定") : QStringLiteral("OK");
    case KitMessageBox::AnswerCancel: return chinese ? QStringLiteral("取消") : QStringLiteral("Cancel");
    case KitMessageBox::AnswerYes: return chinese ? QStringLiteral("是(&Y)") : QStringLiteral("&Yes");
    case KitMessageBox::AnswerNo: return chinese ? QStringLiteral("否(&N)") : QStringLiteral("&No");
    default: return {};
    }
}

// The order matters twice: it is the order in which the buttons are added, and the first answer
// becomes the default button.
QList<int> AnswersOf(KitMessageBox::Buttons buttons)
{
    switch (buttons) {
    case KitMessageBox::OkCancel: return {KitMessageBox::AnswerOk, KitMessageBox::AnswerCancel};
    case KitMessageBox::YesNo: return {KitMessageBox::AnswerYes, KitMessageBox::AnswerNo};
    case KitMessageBox::YesNoCancel:
        return {KitMessageBox::AnswerYes, KitMessageBox::AnswerNo, KitMessageBox::AnswerCancel};
    case KitMessageBox::Ok:
    default: return {KitMessageBox::AnswerOk};
    }
}

QMessageBox::ButtonRole RoleOf(int answer)
{
    switch (answer) {
    case KitMessageBox::AnswerYes: return QMessageBox::YesRole;
    case KitMessageBox::AnswerNo: return QMessageBox::NoRole;
    case KitMessageBox::AnswerCancel: return QMessageBox::RejectRole;
    default: return QMessageBox::AcceptRole;
    }
}

// A box closed without a button: Cancel when there is one, else the box's "no" answer.
int ClosedAnswer(const QList<int>& answers)
{
    // For YesNoCancel this gives 2, for YesNo 7, and for a lone Ok 1.
    if (answers.contains(KitMessageBox::AnswerCancel))
        return KitMessageBox::AnswerCancel;
    if (answers.contains(KitMessageBox::AnswerNo))
        return KitMessageBox::AnswerNo;
    return KitMessageBox::AnswerOk;
}

QMessageBox::Icon QtIcon(KitMessageBox::Icon icon)
{
    switch (icon) {
    case KitMessageBox::Information: return QMessageBox::Information;
    case KitMessageBox::Warning: return QMessageBox::Warning;
    case KitMessageBox::Question: return QMessageBox::Question;
    case KitMessageBox::Critical: return QMessageBox::Critical;
    default: return QMessageBox::NoIcon;
    }
}
}  // namespace

QString KitMessageBox::ProductName() { return QStringLiteral("ZuvaroStagora"); }

QString KitMessageBox::ButtonCaption(int languageId, int answer)
{
    const CaptionLookup& lookup = CurrentLookup();
    // An installed lookup replaces the built-in captions entirely; its result is used as it comes,
    // even for answers it does not know.
    return lookup ? lookup(languageId, answer) : BuiltInCaption(languageId, answer);
}

KitMessageBox::CaptionLookup KitMessageBox::SetCaptionLookup(CaptionLookup lookup)
{
    CaptionLookup previous = std::move(CurrentLookup());
    // The slot was just moved from, so it must be given a new value before anyone calls it. An
    // empty lookup brings back the built-in captions.
    CurrentLookup() = std::move(lookup);
    return previous;
}

KitMessageBox::Responder KitMessageBox::SetResponder(Responder responder)
{
    Responder previous = std::move(CurrentResponder());
    CurrentResponder() = std::move(responder);
    return previous;
}

int KitMessageBox::Show(QWidget* owner, const QString& text, Buttons buttons, int languageId, Icon icon)
{
    Request request;
    request.owner = owner;
    request.caption = ProductName();
    request.text = text;
    request.buttons = buttons;
    request.languageId = languageId;
    request.answers = AnswersOf(buttons);
    // Fills buttonCaptions in step with answers; the loop that adds the buttons relies on equal
    // indexes.
    for (int answer : request.answers)
        request.buttonCaptions << ButtonCaption(languageId, answer);

    // Calls a copy, so a responder may replace itself while it runs. The icon is not part of the
    // Request, so a responder does not see it.
    if (const Responder responder = CurrentResponder())
        return responder(request);

    QMessageBox box(owner);
    box.setWindowTitle(request.caption);
    box.setText(text);
    box.setIcon(QtIcon(icon));
    // Maps each button back to its answer, because custom buttons do not give exec a standard
    // result to translate.
    QMap<QAbstractButton*, int> answerOf;
    for (int i = 0; i < request.answers.size(); ++i) {
        QPushButton* button = box.addButton(request.buttonCaptions[i], RoleOf(request.answers[i]));
        answerOf.insert(button, request.answers[i]);
        if (i == 0)
            box.setDefaultButton(button);
        // Escape and the window's close button act as Cancel, or as Ok when that is the only
        // button. YesNo sets no escape button here.
        if (request.answers[i] == AnswerCancel || (buttons == Ok && i == 0))
            box.setEscapeButton(button);
    }
    box.exec();
    // When the clicked button is not in the map, for instance because there is none, the answer
    // comes from ClosedAnswer.
    return answerOf.value(box.clickedButton(), ClosedAnswer(request.answers));
}
