#pragma once

#include <QComboBox>

// A drop-down list that says when its list is about to open, so the owner can fill it first.
class KitComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void AboutToDropDown();
};
