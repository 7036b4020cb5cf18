#pragma once

#include "timeline/CurveParams.h"
#include "timeline/EffectDialog.h"

class CurveEditorPanel;
class QPushButton;

// The curve dialog of a single-channel row: one curve; a type change keeps the values.
class CCurveSingleDialog : public EffectDialog {
    Q_OBJECT
public:
    CCurveSingleDialog(const EffectRowSpace& space, QWidget* parent = nullptr,
                       UIDataServer& facade = UIDataServer::Instance());

    // Set by the edit flow before the dialog runs; read after OK.
    CurveParams m_params{0, 30, 127, 255, 0, 0};
    int m_currentCurveType = 0;
    std::vector<int> m_effectFixtureIds;

    void UpdatePreview(int curveType);
    void OnFixtureOrder();
    void accept() override;

    CurveEditorPanel* Panel() const { return panel_; }

protected:
    void OnInitDialog() override;
    void DurationChanged() override;

private:
    CurveEditorPanel* panel_ = nullptr;
};
