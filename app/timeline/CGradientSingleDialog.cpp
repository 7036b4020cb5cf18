/*
 * Edits a start and an end level through two sliders and two number fields. m_startValue and
 * m_endValue are the shared state: a slider move stores its level there, rewrites the fields and
 * shows the level as grey. Typed text goes the other way only in accept, which checks both fields
 * before it stores either. Levels must be set before OnInitDialog, which copies them into the
 * controls.
 */
#include "timeline/CGradientSingleDialog.h"

#include "client/LanguageTexts.h"
#include "timeline/FieldExchange.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

CGradientSingleDialog::CGradientSingleDialog(const EffectRowSpace& space, QWidget* parent, UIDataServer& facade)
    : EffectDialog(space, facade, parent)
{
    setObjectName(QStringLiteral("386"));
    MakeToolBar({{32852, "ID_TIMELINE_BAR01"}});
    connect(Action(32852), &QAction::triggered, this, &CGradientSingleDialog::OnDuration);
    Action(32852)->setEnabled(true);

    auto* row = new QHBoxLayout;
    // Limits typing to an optional minus and up to six digits, so -5, 999 or an empty text still
    // gets in; the range is checked in accept.
    auto* number = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,6}")), this);
    // The members come in by reference, so each call fills its own set. The slider's connection
    // captures the pointer by value and does not depend on this call's parameters.
    auto makeColumn = [&](QGroupBox*& box, QSlider*& slider, QLineEdit*& edit, int boxId, int sliderId, int editId) {
        box = new QGroupBox(this);
        box->setObjectName(QString::number(boxId));
        auto* column = new QVBoxLayout(box);
        slider = new QSlider(Qt::Vertical, box);
        slider->setObjectName(QString::number(sliderId));
        slider->setRange(0, 255);
        slider->setInvertedAppearance(true);  // position 0 at the top: level 255
        // Keys and wheel are turned round as well, so that up raises the level although the
        // slider's value falls.
        slider->setInvertedControls(true);
        slider->setMinimumHeight(180);
        edit = new QLineEdit(box);
        edit->setObjectName(QString::number(editId));
        edit->setValidator(number);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFixedWidth(60);
        column->addWidget(slider, 1, Qt::AlignHCenter);
        column->addWidget(edit, 0, Qt::AlignHCenter);
        row->addWidget(box);
        connect(slider, &QSlider::valueChanged, this, [this, slider] { OnLevelScroll(slider); });
    };
    makeColumn(startBox_, start_, startEdit_, 1101, 1065, 1063);
    makeColumn(endBox_, end_, endEdit_, 1102, 1062, 1064);
    Body()->addLayout(row);

    AddButtons();
    setMinimumWidth(280);
}

void CGradientSingleDialog::OnInitDialog()
{
    // Without the blockers, setValue would run OnLevelScroll and write the slider's clamped level
    // back into the stored one.
    const QSignalBlocker holdStart(start_);
    const QSignalBlocker holdEnd(end_);
    // The clamp is for the slider alone: a stored 300 puts it at 0, the top, while ShowLevels
    // still writes 300 into the field.
    start_->setValue(255 - std::clamp(m_startValue, 0, 255));
    end_->setValue(255 - std::clamp(m_endValue, 0, 255));
    setWindowTitle(EffectText("ID_EFFECT_GRADIENT"));
    startBox_->setTitle(EffectText("IDC_STARTVALUE"));
    endBox_->setTitle(EffectText("IDC_ENDVALUE"));
    startEdit_->setAccessibleName(LanguageTexts::Instance().ValueFieldName(startBox_->title()));
    endEdit_->setAccessibleName(LanguageTexts::Instance().ValueFieldName(endBox_->title()));
    ApplyButtonTexts();
    MakePreview(true).Show(0xFFFFFF);
    Preview()->Open(0xFFFFFF);
    ShowLevels();
}

void CGradientSingleDialog::ShowLevels()
{
    startEdit_->setText(QString::number(m_startValue));
    endEdit_->setText(QString::number(m_endValue));
}

void CGradientSingleDialog::OnLevelScroll(QSlider* slider)
{
    int level = 0;
    // A position is turned back into a level by 255 minus its value, so position 55 stores 200.
    if (slider == end_)
        level = m_endValue = 255 - end_->value();
    else if (slider == start_)
        level = m_startValue = 255 - start_->value();
    // Both fields are rewritten from the stored levels, so text typed but not yet accepted is
    // replaced when either slider moves.
    ShowLevels();
    if (Preview() != nullptr)
        Preview()->Show(MakeColorRef(level, level, level));
}

void CGradientSingleDialog::accept()
{
    // Reading into locals keeps both members unchanged if the second field fails. The test stops
    // at the first bad field, so one is reported at a time.
    int start = m_startValue;
    int end = m_endValue;
    if (!ReadNumberField(startEdit_, start, 0, 255) || !ReadNumberField(endEdit_, end, 0, 255))
        return;  // told; the levels stay until the field is mended
    m_startValue = start;
    m_endValue = end;
    EffectDialog::accept();
}
