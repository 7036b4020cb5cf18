#pragma once

#include "timeline/CurveParams.h"
#include "timeline/EffectDialog.h"

class CurveEditorPanel;
class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;

// The curve dialog of an RGB row: one curve per colour channel, switched with the red,
// green and blue radios; the preview shows the curve of the channel being edited.
class CCurveColorDialog : public EffectDialog {
    Q_OBJECT
public:
    CCurveColorDialog(const EffectRowSpace& space, QWidget* parent = nullptr,
                      UIDataServer& facade = UIDataServer::Instance());

    // Replaces a set's values, but not its type, by the engine's defaults for its type.
    void LoadCurveDefaults(CurveParams& params);
    void OnChannelChanged(int channel);
    void OnCurveTypeChanged(int type);
    void OnFixtureOrder();
    void accept() override;

    // Red, green, blue (and an unused white).
    CurveParams m_channelParams[4];
    int m_channel = 0;
    int m_editChannel = 0;
    std::vector<int> m_effectFixtureIds;

    CurveEditorPanel* Panel() const { return panel_; }
    QRadioButton* ChannelRadio(int channel) const;

protected:
    void OnInitDialog() override;
    void DurationChanged() override;

private:
    void SaveChannelParams();
    void LoadChannelParams();
    void PreviewCurve();

    CurveEditorPanel* panel_ = nullptr;
    QGroupBox* channelBox_ = nullptr;
    QButtonGroup* channels_ = nullptr;
};
