#pragma once
#include "kit/KitResponderScope.h"
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Message boxes of the program: always captioned with the product name, button captions in
// the language asked for. Tests install a responder that answers instead of a person.
class KitMessageBox {
public:
    enum Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    // The answers keep the numbers that callers compare with.
    enum Answer { AnswerOk = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };
    enum Icon { NoIcon, Information, Warning, Question, Critical };
    enum LanguageId { English = 1033, Chinese = 2052 };

    struct Request {
        QWidget* owner = nullptr;
        QString caption;
        QString text;
        Buttons buttons = Ok;
        int languageId = English;
        QList<int> answers;          // the buttons, in the order shown
        QStringList buttonCaptions;  // their captions, same order
    };
    using Responder = std::function<int(const Request&)>;
    using CaptionLookup = std::function<QString(int languageId, int answer)>;

    static QString ProductName();  // "ZuvaroStagora"

    // Shows the box modally and returns the answer.
    static int Show(QWidget* owner, const QString& text, Buttons buttons = Ok,
                    int languageId = English, Icon icon = NoIcon);

    // The caption of an answer's button in a language; the built-in lookup knows
    // English and Chinese and gives English for any other language.
    static QString ButtonCaption(int languageId, int answer);
    static CaptionLookup SetCaptionLookup(CaptionLookup lookup);  // empty: the built-in one

    static Responder SetResponder(Responder responder);  // empty: a real box; returns the previous
    using Scope = KitResponderScope<Responder, &KitMessageBox::SetResponder>;
};
