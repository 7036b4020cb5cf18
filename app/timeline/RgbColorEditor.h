#pragma once

#include "timeline/ColorHsv.h"

#include <QWidget>

class ColorPicker;
class ColorWheelWidget;
class CZuColorFixed;
class QFrame;
class QLineEdit;
class QToolButton;
class StepSpin;

// The colour editor of the static colour and colour-mixing dialogs: the wheel with its
// brightness bar, red, green and blue edits with spins, a sample of the colour, the
// screen-colour picker button and six quick colours. It holds the colour both as RGB and
// as HSV; every redraw reports the colour (`redrawn`), and every change the user makes
// reports where it came from (`colorEdited`).
class RgbColorEditor : public QWidget {
    Q_OBJECT
public:
    enum Source { FromWheel, FromEdit, FromQuickSwatch, FromPicker };

    explicit RgbColorEditor(QWidget* parent = nullptr);
    // The R, G and B edits take digits only (no sign); by default they take a signed number.
    void SetDigitsOnly();

    // Takes a colour and redraws.
    void SetColor(ColorRef color);
    ColorRef Color() const { return MakeColorRef(m_red, m_green, m_blue); }
    // Until set, edits and redraws do nothing.
    void SetInitialised() { initialised_ = true; }
    // Edits, spins, sample, bar and markers follow the colour; reports `redrawn`.
    void RedrawColor();
    // For OK: false, after the message, while an edit holds no number (an emptied one
    // keeps its component until a number is typed).
    bool CommitEdits();

    ColorWheelWidget* Wheel() const { return wheel_; }
    QLineEdit* Edit(int component) const { return edits_[component]; }
    StepSpin* Spin(int component) const { return spins_[component]; }
    CZuColorFixed* QuickSwatch(int index) const { return quick_[index]; }
    QToolButton* PickButton() const { return pick_; }
    QFrame* Sample() const { return sample_; }
    ColorPicker* Picker() const { return picker_; }

    int m_red = 0, m_green = 0, m_blue = 0;
    int m_hue = 0, m_saturation = 0, m_brightness = 0;

signals:
    void redrawn(ColorRef color);
    void colorEdited(ColorRef color, int source);

private:
    void OnComponentChanged(int component);
    void OnWheel(const Hsv& hsv);
    void ShowComponents();
    void ShowSample();

    ColorWheelWidget* wheel_ = nullptr;
    QLineEdit* edits_[3] = {};
    StepSpin* spins_[3] = {};
    CZuColorFixed* quick_[6] = {};
    QToolButton* pick_ = nullptr;
    QFrame* sample_ = nullptr;
    ColorPicker* picker_ = nullptr;
    bool initialised_ = false;
    bool redrawing_ = false;
    bool writing_ = false;
};
