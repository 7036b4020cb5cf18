#pragma once

#include <kit/KitMessageBox.h>

#include <QString>

#include <vector>

// The texts of the message boxes shown while it lives, in the order shown; each box is
// answered OK without being shown.
struct ToldMessages {
    std::vector<QString> texts;
    KitMessageBox::Scope answering{[this](const KitMessageBox::Request& request) {
        texts.push_back(request.text);
        return int(KitMessageBox::AnswerOk);
    }};
};
