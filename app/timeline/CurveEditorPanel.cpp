/*
 * Builds the controls for one curve and keeps its number fields and edits in step. Typing or
 * stepping reads the edits into the fields, holds the changed field to its range, writes the
 * fields back and then emits edited. The showing_ flag marks writes made by the panel itself, so
 * that their change signals are not taken for input. An owner that loads values calls SetParams
 * and then ShowFields, since the first leaves the edits and radios as they were.
 */
#include "timeline/CurveEditorPanel.h"

#include "client/LanguageTexts.h"
#include "timeline/CCurveCustomStatic.h"
#include "timeline/EffectDuration.h"
#include "timeline/FieldExchange.h"
#include "timeline/StepSpin.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const char* const kTypeKeys[8] = {"ID_CURVE_TYPE1", "ID_CURVE_TYPE2", "ID_CURVE_TYPE3", "ID_CURVE_TYPE4",
                                  "ID_CURVE_TYPE5", "ID_CURVE_TYPE6", "ID_CURVE_TYPE7", "ID_CURVE_TYPE8"};
// Rows follow the order of the Field enum: amplitude, phase, ratio, offset. The two must be
// reordered together, and so must the arrays of texts and ids in the constructor.
const int kRanges[4][2] = {{0, 510}, {0, 100}, {1, 100}, {0, 255}};
}  // namespace

int CurveEditorPanel::Minimum(Field field)
{
    return kRanges[field][0];
}

int CurveEditorPanel::Maximum(Field field)
{
    return kRanges[field][1];
}

CurveEditorPanel::CurveEditorPanel(UIDataServer& facade, QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    typeBox_ = new QGroupBox(this);
    typeBox_->setObjectName(QStringLiteral("1104"));
    auto* typeLayout = new QGridLayout(typeBox_);
    types_ = new QButtonGroup(this);
    for (int i = 0; i < 8; ++i) {
        auto* radio = new QRadioButton(LanguageTexts::Instance().GetControlText(kTypeKeys[i]), typeBox_);
        // The button id is the curve type, so checkedId and button translate directly. setChecked
        // does not raise idClicked, so ShowFields causes no typeClicked.
        types_->addButton(radio, i);
        typeLayout->addWidget(radio, i % 4, i / 4);
    }
    connect(types_, &QButtonGroup::idClicked, this, [this](int type) { emit typeClicked(type); });
    grid->addWidget(typeBox_, 0, 0);

    auto* fields = new QGridLayout;
    const char* fieldTexts[4] = {"Amplitude:", "Phase:", "Ratio:", "Offset:"};
    const int labelIds[4] = {1105, 1106, 1107, 1108};
    const int editIds[4] = {1059, 1058, 1056, 1057};
    const int spinIds[4] = {1014, 1015, 1016, 1018};
    // Up to six digits and no sign: the text fits an int, and an empty edit is allowed while
    // typing. Ranges are applied in OnEdit.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), this);
    for (int i = 0; i < 4; ++i) {
        labels_[i] = new QLabel(QString::fromLatin1(fieldTexts[i]), this);
        labels_[i]->setObjectName(QString::number(labelIds[i]));
        edits_[i] = new QLineEdit(this);
        edits_[i]->setObjectName(QString::number(editIds[i]));
        edits_[i]->setValidator(digits);
        edits_[i]->setAlignment(Qt::AlignRight);
        edits_[i]->setFixedWidth(60);
        spins_[i] = new StepSpin(this);
        spins_[i]->setObjectName(QString::number(spinIds[i]));
        spins_[i]->SetBuddy(edits_[i]);
        labels_[i]->setBuddy(edits_[i]);  // the label names the field, in the dialog's language
        fields->addWidget(labels_[i], i, 0);
        fields->addWidget(edits_[i], i, 1);
        fields->addWidget(spins_[i], i, 2);
        const Field field = Field(i);
        connect(spins_[i], &StepSpin::stepped, this, [this, field](int delta) { OnStep(field, delta); });
        connect(edits_[i], &QLineEdit::textChanged, this, [this, field] { OnEdit(field); });
    }
    fields->setRowStretch(4, 1);
    grid->addLayout(fields, 0, 1);

    phasingBox_ = new QGroupBox(QStringLiteral("Phasing"), this);
    auto* phasingRow = new QHBoxLayout(phasingBox_);
    phasing_ = new QSlider(Qt::Horizontal, phasingBox_);
    phasing_->setRange(0, 100);
    phasingEdit_ = new QLineEdit(QStringLiteral("000"), phasingBox_);
    phasingEdit_->setReadOnly(true);
    phasingEdit_->setAlignment(Qt::AlignCenter);
    phasingEdit_->setFixedWidth(50);
    phasingEdit_->setAccessibleName(LanguageTexts::Instance().ValueFieldName(LanguageTexts::Instance().GetName("IDC_PHASING")));
    phasingRow->addWidget(phasing_);
    phasingRow->addWidget(phasingEdit_);
    connect(phasing_, &QSlider::valueChanged, this, [this](int value) {
        phasingEdit_->setText(QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0')));
        // While the handle is dragged just the text follows; sliderReleased reports the end. Moves
        // without a held handle, such as by keys, report at once.
        if (!phasing_->isSliderDown() && !showing_)
            emit edited();
    });
    connect(phasing_, &QSlider::sliderReleased, this, [this] { emit edited(); });
    grid->addWidget(phasingBox_, 1, 0, 1, 2);

    length_ = new QLabel(this);
    length_->setObjectName(QStringLiteral("1060"));
    QFont large = length_->font();
    large.setPointSize(11);
    large.setBold(true);
    length_->setFont(large);
    preview_ = new CCurveCustomStatic(facade, this);
    preview_->setObjectName(QStringLiteral("1055"));
    preview_->setAccessibleName(LanguageTexts::Instance().GetName("IDC_CURVE"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(preview_);
    bottom->addWidget(length_, 1, Qt::AlignCenter);
    grid->addLayout(bottom, 2, 0, 1, 2);
}

int& CurveEditorPanel::FieldValue(Field field)
{
    switch (field) {
    case Amplitude: return m_amplitude;
    case Phase: return m_xOffset;
    case Ratio: return m_xScale;
    default: return m_yOffset;
    }
}

void CurveEditorPanel::ShowFields()
{
    showing_ = true;
    // A type outside 0 to 7 has no button and leaves the choice as it is.
    if (QAbstractButton* radio = types_->button(m_curveType))
        radio->setChecked(true);
    for (int i = 0; i < 4; ++i) {
        const QString text = QString::number(FieldValue(Field(i)));
        // Setting equal text would still move the cursor to the end, which disturbs typing.
        if (edits_[i]->text() != text)
            edits_[i]->setText(text);
    }
    showing_ = false;
}

// Stores the numbers as they stand, without clamping; OnEdit limits the field that was typed in.
void CurveEditorPanel::ReadFields()
{
    if (types_->checkedId() >= 0)
        m_curveType = types_->checkedId();
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = edits_[i]->text().toInt(&ok);
        if (ok)
            FieldValue(Field(i)) = value;
    }
}

bool CurveEditorPanel::CommitFields()
{
    // The check runs over the four edits before a field is written, so a failure leaves the fields
    // unchanged.
    for (QLineEdit* edit : edits_) {
        int value = 0;
        if (!ReadNumberField(edit, value))
            return false;
    }
    ReadFields();
    return true;
}

int CurveEditorPanel::Phasing() const
{
    return phasing_->value();
}

void CurveEditorPanel::SetPhasing(int phasing)
{
    showing_ = true;
    phasing_->setValue(phasing);
    // setValue gives no signal when the value stays the same, so the text is set here too. It is
    // read back from the slider, which limits it: 130 shows as 100.
    phasingEdit_->setText(QStringLiteral("%1").arg(phasing_->value(), 3, 10, QLatin1Char('0')));
    showing_ = false;
}

CurveParams CurveEditorPanel::Params() const
{
    // The order is that of CurveParams. The members are ints, so a swapped pair would compile
    // unnoticed.
    return {m_curveType, m_xScale, m_yOffset, m_amplitude, m_xOffset, Phasing()};
}

void CurveEditorPanel::SetParams(const CurveParams& params)
{
    m_curveType = params.curveType;
    m_xScale = params.xScale;
    m_yOffset = params.yOffset;
    m_amplitude = params.amplitude;
    m_xOffset = params.xOffset;
    SetPhasing(params.phasing);
}

void CurveEditorPanel::ShowLength(int durationMs)
{
    length_->setText(EffectLengthText(durationMs));
}

void CurveEditorPanel::OnStep(Field field, int delta)
{
    // The edits are read first so that the step starts from what they show. The sign of delta
    // counts, not its size: amplitude 255 goes to 256 for a delta of 5.
    ReadFields();
    int& value = FieldValue(field);
    if (delta > 0 && value < Maximum(field))
        ++value;
    else if (delta < 0 && value > Minimum(field))
        --value;
    ShowFields();
    emit edited();
}

void CurveEditorPanel::OnEdit(Field field)
{
    if (showing_)
        return;
    bool ok = false;
    edits_[field]->text().toInt(&ok);
    if (!ok)
        return;  // an emptied edit waits for a number
    ReadFields();
    int& value = FieldValue(field);
    // An amplitude typed as 600 becomes 510 and a ratio of 0 becomes 1. ShowFields then writes
    // that back, and also refills another edit that was left empty.
    value = std::clamp(value, Minimum(field), Maximum(field));
    ShowFields();
    emit edited();
}
