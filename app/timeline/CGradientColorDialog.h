#pragma once

#include "timeline/EffectDialog.h"
#include "timeline/GradientKeys.h"

class CCustomStatic;
class QColorDialog;
class QLabel;
class QPushButton;

// The colour gradient dialog of an RGB row: a colour chooser above a preview of the
// gradient's keys. The chooser's colour goes to the selected key and, on a fixture row,
// live to the row's fixtures.
class CGradientColorDialog : public EffectDialog {
    Q_OBJECT
public:
    CGradientColorDialog(const EffectRowSpace& space, ColorRef initialColor, QWidget* parent = nullptr,
                         UIDataServer& facade = UIDataServer::Instance());

    // The effect's keys (edit flow), before the dialog runs.
    void LoadKeys(const std::vector<GradientKeys::Key>& keys, int effectDurationMs);
    // The keys as times over m_durationMs, for the opener after OK.
    std::vector<GradientKeys::Key> KeyTimes() const;
    // The chooser's colour changed: it goes to the selected key.
    void OnColorChanged(ColorRef color);
    void OnDeleteKey();

    QColorDialog* Chooser() const { return chooser_; }
    CCustomStatic* KeysControl() const { return keys_; }

protected:
    void OnInitDialog() override;
    // Escape in the chooser cancels this dialog (the chooser would close only itself).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PreviewGradientColor(ColorRef color);
    void ApplyLanguage();

    QColorDialog* chooser_ = nullptr;
    CCustomStatic* keys_ = nullptr;
    QLabel* hint_ = nullptr;
    ColorRef initialColor_ = 0;
};
