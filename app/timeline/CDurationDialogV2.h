#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class StepSpin;

// Asks for a length of time as hours, minutes, seconds and hundredths, held as whole
// 40 ms frames between a lower and an upper bound. Every edit or spin step normalises all
// four fields at once; an emptied field waits for a number. OK is refused, with the
// framework's message, while a field holds no number, and while the value is below one
// frame (no room).
class CDurationDialogV2 : public QDialog {
    Q_OBJECT
public:
    explicit CDurationDialogV2(QWidget* parent = nullptr);

    // Normalises a length to whole frames within the bounds and shows it.
    void SetMilliseconds(int ms);
    // Reads the four edits and normalises them.
    void OnFieldChanged();
    void OnSpinHours(int delta) { Step(delta, 90000); }
    void OnSpinMinutes(int delta) { Step(delta, 1500); }
    void OnSpinSeconds(int delta) { Step(delta, 25); }
    void OnSpinHundredths(int delta) { Step(delta, 1); }
    void ApplyLanguage();

    QLineEdit* HoursEdit() const { return edits_[0]; }
    QLineEdit* MinutesEdit() const { return edits_[1]; }
    QLineEdit* SecondsEdit() const { return edits_[2]; }
    QLineEdit* HundredthsEdit() const { return edits_[3]; }
    StepSpin* Spin(int index) const { return spins_[index]; }
    QPushButton* OkButton() const { return ok_; }

    int m_minFrames = 1;
    int m_maxFrames = 2160000;
    int m_frames = 250;
    int m_hours = 0;
    int m_minutes = 0;
    int m_seconds = 0;
    int m_hundredths = 0;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Step(int delta, int framesPerStep);
    void ShowFields();

    QLineEdit* edits_[4] = {};
    StepSpin* spins_[4] = {};
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool updating_ = false;
    bool initialised_ = false;
};
