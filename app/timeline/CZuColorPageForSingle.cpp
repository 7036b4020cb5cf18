#include "timeline/CZuColorPageForSingle.h"

#include "client/LanguageTexts.h"
#include "timeline/CZuColorSingle.h"
#include "timeline/StepSpin.h"

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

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
    edit_->setValidator(new QIntValidator(0, 255, edit_));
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
    static_cast<QIntValidator*>(const_cast<QValidator*>(edit_->validator()))->setRange(0, maximum);
    bar_->SetValue(m_value);
}

void CZuColorPageForSingle::RefreshEdit()
{
    refreshing_ = true;
    edit_->setText(QString::number(m_value));
    refreshing_ = false;
}

void CZuColorPageForSingle::OnEditChanged()
{
    if (refreshing_)
        return;
    bool ok = false;
    const int level = edit_->text().toInt(&ok);
    if (!ok || level < 0 || level > bar_->m_maxValue)
        return;  // not a level: the previous one stays
    OnColorChanged(MakeColorRef(level, level, level), nullptr);
}

void CZuColorPageForSingle::OnColorChanged(ColorRef color, QWidget* sender)
{
    ColorRef passed = color;
    if (sender != bar_) {
        bar_->SetValue(int(color & 0xFF));
    } else {
        const int level = bar_->LevelAtCursor();
        passed = MakeColorRef(level, level, level);
    }
    m_value = int(passed & 0xFF);
    if (edit_->text() != QString::number(m_value))
        RefreshEdit();
    emit colorChanged(passed, this);
}
