/*
 * Keeps one level in step across a bar, a text edit and a spin. User changes from all three meet
 * in OnColorChanged, which stores the level, brings the other controls into line and emits the
 * grey. SetValue and SetMaximum move the controls without emitting.
 */
#include "timeline/CZuColorPageForSingle.h"

#include "client/LanguageTexts.h"
#include "timeline/CZuColorSingle.h"
#include "timeline/FieldExchange.h"
#include "timeline/StepSpin.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

CZuColorPageForSingle::CZuColorPageForSingle(QWidget* parent) : QWidget(parent)
{
    // The bar is 100 rows tall, grown by 4 at each end for its cursor.
    bar_ = new CZuColorSingle(this);
    bar_->setObjectName(QStringLiteral("102"));
    bar_->setGeometry(0, 0, 24, 108);
    label_ = new QLabel(QStringLiteral("V:"), this);
    label_->setObjectName(QStringLiteral("107"));
    label_->setGeometry(0, 124, 20, 24);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("110"));
    edit_->setAlignment(Qt::AlignCenter);
    edit_->setGeometry(20, 124, 40, 24);
    edit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), edit_));
    spin_ = new StepSpin(this);
    spin_->setObjectName(QStringLiteral("119"));
    spin_->SetBuddy(edit_);
    spin_->setGeometry(62, 124, 20, 24);
    bar_->setAccessibleName(LanguageTexts::Instance().GetName("ACC_LEVEL_BAR"));
    edit_->setAccessibleName(LanguageTexts::Instance().GetName("ACC_LEVEL"));
    setFixedSize(86, 150);

    connect(bar_, &CZuColorSingle::colorChanged, this, &CZuColorPageForSingle::OnColorChanged);
    connect(edit_, &QLineEdit::textChanged, this, &CZuColorPageForSingle::OnEditChanged);
    connect(spin_, &StepSpin::stepped, this, [this](int delta) {
        // Clamping before the comparison makes a step at either end do nothing: at level 255 with
        // the maximum 255, a delta of 1 gives 255 again and nothing is emitted.
        const int level = std::clamp(m_value + delta, 0, bar_->m_maxValue);
        if (level != m_value)
            OnColorChanged(MakeColorRef(level, level, level), nullptr);
    });
}

void CZuColorPageForSingle::SetValue(int level)
{
    m_value = level;
    bar_->SetValue(level);
    RefreshEdit();
}

void CZuColorPageForSingle::SetMaximum(int maximum)
{
    bar_->m_maxValue = maximum;
    // The level keeps its number while the scale changes, so its row must be worked out again: on
    // the 108 pixel bar, level 50 sits at row 87 for a maximum of 255 and at row 54 for 100.
    bar_->SetValue(m_value);
}

void CZuColorPageForSingle::RefreshEdit()
{
    // setText emits textChanged at once, which runs OnEditChanged. The flag makes that call
    // return, so a level being shown is not taken for one being typed.
    refreshing_ = true;
    edit_->setText(QString::number(m_value));
    refreshing_ = false;
}

void CZuColorPageForSingle::OnEditChanged()
{
    if (refreshing_ || edit_->text().isEmpty())
        return;  // emptied to be typed anew: the level stays until a number comes
    int level = m_value;
    if (!ReadNumberField(edit_, level, 0, bar_->m_maxValue)) {
        // Told and refused: the edit shows again the level that stays.
        RefreshEdit();
        edit_->selectAll();
        return;
    }
    OnColorChanged(MakeColorRef(level, level, level), nullptr);
}

bool CZuColorPageForSingle::CommitEdit()
{
    int level = m_value;
    if (!ReadNumberField(edit_, level, 0, bar_->m_maxValue))
        return false;
    if (level != m_value)
        OnColorChanged(MakeColorRef(level, level, level), nullptr);
    return true;
}

void CZuColorPageForSingle::OnColorChanged(ColorRef color, QWidget* sender)
{
    ColorRef passed = color;
    // The bar emits its level as a bare number, which as a ColorRef would be a shade of red, so
    // the level is read from the cursor and spread over the three channels. For other senders the
    // low byte is the level and the bar has to follow it.
    if (sender != bar_) {
        bar_->SetValue(int(color & 0xFF));
    } else {
        const int level = bar_->LevelAtCursor();
        passed = MakeColorRef(level, level, level);
    }
    m_value = int(passed & 0xFF);
    // Leaving a matching text alone keeps the caret where it is while the user types.
    if (edit_->text() != QString::number(m_value))
        RefreshEdit();
    emit colorChanged(passed, this);
}
