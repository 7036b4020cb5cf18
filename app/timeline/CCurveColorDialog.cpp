/*
 * Edits one curve for each colour channel, with a single panel that shows one channel at a time.
 * The curves live in m_channelParams, and m_editChannel says which of them the panel shows. Edits
 * travel from the panel into that array and from there to the preview, so the array must be
 * updated before PreviewCurve runs. Changing the channel stores the old curve before loading the
 * new one, and accept stores the one still shown.
 */
#include "timeline/CCurveColorDialog.h"

#include "timeline/CCurveCustomStatic.h"
#include "timeline/CurveEditorPanel.h"
#include "EventData.h"
#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "timeline/FixtureOrder.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
const ColorRef kChannelColors[4] = {MakeColorRef(255, 0, 0), MakeColorRef(0, 255, 0), MakeColorRef(0, 0, 255),
                                    MakeColorRef(255, 255, 255)};
}

CCurveColorDialog::CCurveColorDialog(const EffectRowSpace& space, QWidget* parent, UIDataServer& facade)
    : EffectDialog(space, facade, parent)
{
    setObjectName(QStringLiteral("380"));
    MakeToolBar({{32850, "ID_TIMELINE_BAR01"}, {32993, "ID_GROUPS_FIXTURES_ORDER"}});
    connect(Action(32850), &QAction::triggered, this, &CCurveColorDialog::OnDuration);
    connect(Action(32993), &QAction::triggered, this, &CCurveColorDialog::OnFixtureOrder);
    Action(32850)->setEnabled(true);
    Action(32993)->setEnabled(true);

    channelBox_ = new QGroupBox(this);
    channelBox_->setObjectName(QStringLiteral("1103"));
    auto* channelRow = new QHBoxLayout(channelBox_);
    channels_ = new QButtonGroup(this);
    const int radioIds[4] = {1035, 1036, 1037, 1038};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(channelBox_);
        radio->setObjectName(QString::number(radioIds[i]));
        // The button id is the channel number, so idClicked hands OnChannelChanged an index that
        // fits m_channelParams and kChannelColors directly.
        channels_->addButton(radio, i);
        channelRow->addWidget(radio);
        radio->setVisible(i < 3);  // white is never offered
    }
    channelRow->addStretch();
    channels_->button(0)->setChecked(true);
    connect(channels_, &QButtonGroup::idClicked, this, &CCurveColorDialog::OnChannelChanged);
    Body()->addWidget(channelBox_);

    panel_ = new CurveEditorPanel(facade, this);
    Body()->addWidget(panel_);
    connect(panel_, &CurveEditorPanel::typeClicked, this, &CCurveColorDialog::OnCurveTypeChanged);
    connect(panel_, &CurveEditorPanel::edited, this, [this] {
        // Saving comes first because PreviewCurve draws from the stored parameters, not from the
        // panel's fields.
        SaveChannelParams();
        PreviewCurve();
    });

    AddButtons();

    for (CurveParams& params : m_channelParams) {
        // The reset comes before the request, since LoadCurveDefaults asks for the defaults of the
        // curve type it finds in the parameters.
        params = CurveParams{};
        LoadCurveDefaults(params);
    }
}

QRadioButton* CCurveColorDialog::ChannelRadio(int channel) const
{
    return static_cast<QRadioButton*>(channels_->button(channel));
}

// Fills the parameters with the engine's defaults for their curve type, which is sent but not
// changed. The casts cut towards zero: 12.9 becomes 12 and -12.9 becomes -12. If the reply handler
// is not run, the old values stay.
void CCurveColorDialog::LoadCurveDefaults(CurveParams& params)
{
    JsonRequest request;
    request.AddInt("curve_type", params.curveType);
    facade_.Send("CurveGetDefaultPara", request, [&params](EventData* reply) {
        params.xOffset = int(ReadJsonDouble(reply, "x_offset"));
        params.yOffset = int(ReadJsonDouble(reply, "y_offset"));
        params.xScale = int(ReadJsonDouble(reply, "x_scale"));
        params.amplitude = int(ReadJsonDouble(reply, "amplitude"));
        params.phasing = int(ReadJsonDouble(reply, "phasing"));
    });
}

void CCurveColorDialog::OnInitDialog()
{
    panel_->SetPhasing(0);
    if (IsRectangleRow())
        Action(32993)->setEnabled(false);
    setWindowTitle(EffectText("IDC_CURVE"));
    channelBox_->setTitle(EffectText("IDC_SELECTTYPE"));
    panel_->TypeBox()->setTitle(EffectText("IDC_SELECTTYPE"));
    const char* channelKeys[4] = {"IDC_RED", "IDC_GREEN", "IDC_BLUE", "IDC_WRITE"};
    for (int i = 0; i < 4; ++i)
        channels_->button(i)->setText(EffectText(channelKeys[i]));
    panel_->FieldLabel(CurveEditorPanel::Amplitude)->setText(EffectText("IDC_AMPLITUDE"));
    panel_->FieldLabel(CurveEditorPanel::Phase)->setText(EffectText("IDC_PHASE"));
    panel_->FieldLabel(CurveEditorPanel::Ratio)->setText(EffectText("IDC_RATIO"));
    panel_->FieldLabel(CurveEditorPanel::Offset)->setText(EffectText("IDC_OFFSET"));
    panel_->PhasingBox()->setTitle(EffectText("IDC_PHASING"));
    ApplyButtonTexts();
    panel_->ShowLength(m_durationMs);
    LoadChannelParams();
    panel_->ShowFields();
    // The first colour matches the first radio button, which the constructor checked.
    MakePreview(false).Open(kChannelColors[0]);
}

void CCurveColorDialog::DurationChanged()
{
    panel_->ShowLength(m_durationMs);
}

void CCurveColorDialog::SaveChannelParams()
{
    m_channelParams[m_editChannel] = panel_->Params();
}

void CCurveColorDialog::LoadChannelParams()
{
    panel_->SetParams(m_channelParams[m_editChannel]);
}

void CCurveColorDialog::PreviewCurve()
{
    panel_->Preview()->ShowCurve(m_channelParams[m_editChannel], m_channelParams[m_editChannel].curveType, true);
}

// Moves the panel to another channel, or stays put when the fields cannot be committed.
void CCurveColorDialog::OnChannelChanged(int channel)
{
    if (!panel_->CommitFields()) {
        // The channel shown stays until its fields hold numbers.
        channels_->button(m_editChannel)->setChecked(true);
        return;
    }
    // Must run while m_editChannel still names the old channel. Going from 0 to 2, the panel's
    // values belong in slot 0; saved after the change they would overwrite slot 2.
    SaveChannelParams();
    m_channel = channel;
    m_editChannel = channel;
    channels_->button(channel)->setChecked(true);
    if (Preview() != nullptr)
        Preview()->ShowOnGrid(kChannelColors[channel]);
    LoadChannelParams();
    panel_->ShowFields();
    PreviewCurve();
}

void CCurveColorDialog::OnCurveTypeChanged(int type)
{
    panel_->ReadFields();
    CurveParams& params = m_channelParams[m_editChannel];
    // Set before the defaults are requested, because the request carries this type. The other
    // channels keep their own type and values.
    params.curveType = type;
    LoadCurveDefaults(params);
    LoadChannelParams();
    panel_->ShowFields();
    PreviewCurve();
}

// Starts from m_effectFixtureIds when it is filled and as long as m_fixtureIds. Otherwise, say
// with 3 ids against 4, it starts from m_fixtureIds and records that order as the new starting
// point. m_fixtureIds changes only if RunFixtureOrder returns true.
void CCurveColorDialog::OnFixtureOrder()
{
    std::vector<int> input = m_fixtureIds;
    if (!m_effectFixtureIds.empty() && m_effectFixtureIds.size() == m_fixtureIds.size())
        input = m_effectFixtureIds;
    else
        m_effectFixtureIds = m_fixtureIds;
    if (RunFixtureOrder(this, facade_, input))
        m_fixtureIds = input;
}

void CCurveColorDialog::accept()
{
    // Fields that cannot be committed keep the dialog open, with nothing stored.
    if (!panel_->CommitFields())
        return;
    // Only the channel on show needs storing here; the others were stored when the user left them.
    if (m_channel >= 0 && m_channel <= 3)
        m_channelParams[m_channel] = panel_->Params();
    m_effectFixtureIds = m_fixtureIds;
    EffectDialog::accept();
}
