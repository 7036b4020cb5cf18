#pragma once

#include "timeline/EffectDialog.h"

class QLabel;
class QToolButton;
class RgbColorEditor;

// The static colour dialog of an RGB row: one colour, picked on the wheel, typed, taken
// from a quick colour or from the screen, and a fade choice. The colour is shown on the
// main grid and sent live to the row's fixtures while the dialog is open.
class CustomColorV2Dialog : public EffectDialog {
    Q_OBJECT
public:
    CustomColorV2Dialog(const EffectRowSpace& space, ColorRef initialColor, QWidget* parent = nullptr,
                        UIDataServer& facade = UIDataServer::Instance());

    // 0 no fade, 1 half fade, 2 full fade; the percent follows the type.
    void SetFadeType(int type);
    // OK takes the colour only while R, G and B hold numbers.
    void accept() override;

    ColorRef m_initialColor = 0xFFFFFF;
    int m_red = 255, m_green = 255, m_blue = 255;
    int m_fadeType = 0;
    double m_fadePercent = 0.1;

    RgbColorEditor* Editor() const { return editor_; }
    QToolButton* FadeButton(int type) const { return fade_[type]; }

protected:
    void OnInitDialog() override;

private:
    void PreviewColor(ColorRef color);

    RgbColorEditor* editor_ = nullptr;
    QToolButton* fade_[3] = {};
    QLabel* fadeLabels_[3] = {};
    class QGroupBox* fadeBox_ = nullptr;
    class QGroupBox* wheelBox_ = nullptr;
};
