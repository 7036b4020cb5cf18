#pragma once

#include "timeline/CZuColorFixed.h"
#include "timeline/ColorMixingParams.h"
#include "timeline/EffectDialog.h"

#include <QPointer>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class RgbColorEditor;

// The colour-mixing and matrix pattern dialog: a pattern type, a palette of one to ten
// colours, a direction, a size and a speed, from which it suggests the effect length.
// A palette colour is edited by clicking its swatch and then using the colour editor.
class ColorMiXingDlg : public EffectDialog {
    Q_OBJECT
public:
    ColorMiXingDlg(const EffectRowSpace& space, QWidget* parent = nullptr,
                   UIDataServer& facade = UIDataServer::Instance());

    // Set by the opener before the dialog runs: the text of "ID_EFFECT_MATRIX" switches
    // to matrix mode.
    QString m_modeText;
    ColorMixingParams m_params;
    int m_direction = 0;
    bool m_showSelection = false;
    ColorRef m_paletteColors[10] = {};

    bool IsMatrixMode() const;
    void OnTypeChanged();
    void OnDirectionLeft();
    void OnDirectionRight();
    void OnFixtureOrder();
    void UpdatePreviewDuration();
    void accept() override;

    QComboBox* TypeList() const { return type_; }
    QSlider* CountSlider() const { return count_; }
    QSlider* SizeSlider() const { return size_; }
    QSlider* SpeedSlider() const { return speed_; }
    QLineEdit* CountEdit() const { return countEdit_; }
    QLineEdit* SizeEdit() const { return sizeEdit_; }
    QLineEdit* SpeedEdit() const { return speedEdit_; }
    QLabel* LengthLabel() const { return length_; }
    RgbColorEditor* Editor() const { return editor_; }
    // The palette swatches shown now.
    int PaletteCount() const;
    CZuColorFixed* PaletteSwatch(int index) const;
    CZuColorFixed* SelectedSwatch() const { return selected_; }
    QWidget* PaletteArea() const { return paletteArea_; }

protected:
    void OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitControls();
    void ApplyLanguage();
    void ShowPalette(int count, bool fromEffect);
    void RememberPaletteColors();
    void ShowDuration();
    void LoadColorMixing();
    void LoadMatrix();
    void SetCountRange(int low, int high);
    void SetDirectionEnabled(bool enabled);
    void SetDirection(int direction);
    void ApplyColorToSelectedSwatch();
    void OnColorEdited(ColorRef color, int source);
    void OnPaletteSwatch(CZuColorFixed* swatch, ColorRef color);
    void PreviewColor(ColorRef color);
    void OnSliderEnd(QSlider* slider);
    void SetSlider(QSlider* slider, QLineEdit* edit, int value);

    QComboBox* type_ = nullptr;
    QLabel* length_ = nullptr;
    QSlider* count_ = nullptr;
    QSlider* size_ = nullptr;
    QSlider* speed_ = nullptr;
    QLineEdit* countEdit_ = nullptr;
    QLineEdit* sizeEdit_ = nullptr;
    QLineEdit* speedEdit_ = nullptr;
    QGroupBox* boxes_[5] = {};
    QGroupBox* paletteBox_ = nullptr;
    QGroupBox* rgbBox_ = nullptr;
    QWidget* paletteArea_ = nullptr;
    CZuColorFixed* palette_[10] = {};
    QLabel* paletteLabels_[10] = {};
    QPointer<CZuColorFixed> selected_;
    RgbColorEditor* editor_ = nullptr;
};
