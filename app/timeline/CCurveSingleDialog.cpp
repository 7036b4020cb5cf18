/*
 * Edits one set of curve values through a CurveEditorPanel. OnInitDialog copies m_params into the
 * panel, clicks on a type and edits of a field redraw the preview from the panel, and accept
 * copies the result back for the caller. The results are written only in accept, so a cancelled
 * dialog leaves m_params untouched.
 */
#include "timeline/CCurveSingleDialog.h"

#include "timeline/CCurveCustomStatic.h"
#include "timeline/CurveEditorPanel.h"
#include "timeline/FixtureOrder.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CCurveSingleDialog::CCurveSingleDialog(const EffectRowSpace& space, QWidget* parent, UIDataServer& facade)
    : EffectDialog(space, facade, parent)
{
    setObjectName(QStringLiteral("389"));
    MakeToolBar({{32854, "ID_TIMELINE_BAR01"}, {32994, "ID_GROUPS_FIXTURES_ORDER"}});
    connect(Action(32854), &QAction::triggered, this, &CCurveSingleDialog::OnDuration);
    connect(Action(32994), &QAction::triggered, this, &CCurveSingleDialog::OnFixtureOrder);
    Action(32854)->setEnabled(true);
    Action(32994)->setEnabled(true);

    panel_ = new CurveEditorPanel(facade, this);
    Body()->addWidget(panel_);
    connect(panel_, &CurveEditorPanel::typeClicked, this, [this](int type) {
        // The fields are read before the type changes, because UpdatePreview draws from the
        // panel's parameters and not from the edits.
        panel_->ReadFields();
        panel_->m_curveType = type;
        m_currentCurveType = type;
        UpdatePreview(m_currentCurveType);
    });
    connect(panel_, &CurveEditorPanel::edited, this, [this] { UpdatePreview(m_currentCurveType); });

    AddButtons(1024, 1025);
}

void CCurveSingleDialog::OnInitDialog()
{
    // The panel takes its type from m_params.curveType, while the preview and accept use
    // m_currentCurveType, so the caller has to set both to the same type.
    panel_->SetParams(m_params);
    panel_->m_curveType = m_params.curveType;
    panel_->ShowFields();
    panel_->ShowLength(m_durationMs);
    UpdatePreview(m_currentCurveType);
    setWindowTitle(EffectText("IDC_CURVE"));
    panel_->FieldLabel(CurveEditorPanel::Amplitude)->setText(EffectText("IDC_AMPLITUDE"));
    panel_->FieldLabel(CurveEditorPanel::Phase)->setText(EffectText("IDC_PHASE"));
    panel_->FieldLabel(CurveEditorPanel::Ratio)->setText(EffectText("IDC_RATIO"));
    panel_->FieldLabel(CurveEditorPanel::Offset)->setText(EffectText("IDC_OFFSET"));
    panel_->TypeBox()->setTitle(EffectText("IDC_SELECTTYPE"));
    ApplyButtonTexts();
    MakePreview(false).Open(MakeColorRef(255, 255, 255));
}

void CCurveSingleDialog::DurationChanged()
{
    panel_->ShowLength(m_durationMs);
}

void CCurveSingleDialog::UpdatePreview(int curveType)
{
    if (curveType < 0 || curveType > 7)
        return;
    // Works on a copy, so drawing another type does not alter the panel's own values.
    CurveParams params = panel_->Params();
    params.curveType = curveType;
    panel_->Preview()->ShowCurve(params, curveType, true);
}

void CCurveSingleDialog::OnFixtureOrder()
{
    // A copy is ordered, so m_fixtureIds keeps its order when RunFixtureOrder returns false.
    std::vector<int> input = m_effectFixtureIds.empty() ? m_fixtureIds : m_effectFixtureIds;
    if (RunFixtureOrder(this, facade_, input))
        m_fixtureIds = input;
}

void CCurveSingleDialog::accept()
{
    // A refused field keeps the dialog open with m_params and m_effectFixtureIds as they were.
    if (!panel_->CommitFields())
        return;
    m_params = panel_->Params();
    m_params.curveType = m_currentCurveType;
    m_effectFixtureIds = m_fixtureIds;
    EffectDialog::accept();
}
