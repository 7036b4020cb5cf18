#pragma once

#include "timeline/CurveParams.h"

#include <QWidget>

class CCurveCustomStatic;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class StepSpin;
class UIDataServer;

// What both curve dialogs show: the eight curve-type radios, the amplitude, phase, ratio
// and offset edits with their spins, the phasing slider, the length text and the curve
// preview. Values are held to their ranges as soon as they are typed or stepped.
class CurveEditorPanel : public QWidget {
    Q_OBJECT
public:
    enum Field { Amplitude, Phase, Ratio, Offset };

    CurveEditorPanel(UIDataServer& facade, QWidget* parent = nullptr);

    // The fields (the values the edits show once ShowFields runs).
    int m_curveType = 0;
    int m_amplitude = 255;
    int m_xOffset = 0;
    int m_yOffset = 0;
    int m_xScale = 30;

    // Writes the fields into the controls.
    void ShowFields();
    // Reads the edits into the fields; an edit that holds no number keeps its field.
    void ReadFields();
    // The same before the values are taken (OK, another channel): false, after the
    // message, while an edit holds no number; it keeps its value until one is typed.
    bool CommitFields();
    int Phasing() const;
    void SetPhasing(int phasing);
    // The fields with the phasing slider's position.
    CurveParams Params() const;
    void SetParams(const CurveParams& params);
    void ShowLength(int durationMs);

    CCurveCustomStatic* Preview() const { return preview_; }
    QLineEdit* Edit(Field field) const { return edits_[field]; }
    StepSpin* Spin(Field field) const { return spins_[field]; }
    QSlider* PhasingSlider() const { return phasing_; }
    QLineEdit* PhasingEdit() const { return phasingEdit_; }
    QLabel* LengthLabel() const { return length_; }
    QButtonGroup* Types() const { return types_; }
    QGroupBox* TypeBox() const { return typeBox_; }
    QGroupBox* PhasingBox() const { return phasingBox_; }
    QLabel* FieldLabel(Field field) const { return labels_[field]; }

    static int Minimum(Field field);
    static int Maximum(Field field);

signals:
    // A curve-type radio was clicked.
    void typeClicked(int type);
    // A value was typed, stepped, or the phasing slider let go.
    void edited();

private:
    int& FieldValue(Field field);
    void OnStep(Field field, int delta);
    void OnEdit(Field field);

    CCurveCustomStatic* preview_ = nullptr;
    QButtonGroup* types_ = nullptr;
    QGroupBox* typeBox_ = nullptr;
    QGroupBox* phasingBox_ = nullptr;
    QLineEdit* edits_[4] = {};
    StepSpin* spins_[4] = {};
    QLabel* labels_[4] = {};
    QSlider* phasing_ = nullptr;
    QLineEdit* phasingEdit_ = nullptr;
    QLabel* length_ = nullptr;
    bool showing_ = false;
};
