#pragma once

#include "timeline/EffectDialog.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;

// The level gradient dialog of a single-channel row: a start level and an end level, each
// with a vertical slider (top 255, bottom 0) and an edit. The level just moved is shown as
// grey on the main grid and sent live to the row's fixtures.
class CGradientSingleDialog : public EffectDialog {
    Q_OBJECT
public:
    CGradientSingleDialog(const EffectRowSpace& space, QWidget* parent = nullptr,
                          UIDataServer& facade = UIDataServer::Instance());

    int m_startValue = 255;
    int m_endValue = 255;

    QSlider* StartSlider() const { return start_; }
    QSlider* EndSlider() const { return end_; }
    QLineEdit* StartEdit() const { return startEdit_; }
    QLineEdit* EndEdit() const { return endEdit_; }

    // Reads both edits: a text that is not a whole number, or a level outside 0..255, is
    // told and keeps the dialog open with both levels as they were.
    void accept() override;

protected:
    void OnInitDialog() override;

private:
    void OnLevelScroll(QSlider* slider);
    void ShowLevels();

    QSlider* start_ = nullptr;
    QSlider* end_ = nullptr;
    QLineEdit* startEdit_ = nullptr;
    QLineEdit* endEdit_ = nullptr;
    QGroupBox* startBox_ = nullptr;
    QGroupBox* endBox_ = nullptr;
};
