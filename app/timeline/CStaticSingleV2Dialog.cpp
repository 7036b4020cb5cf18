/*
 * Edits one level on a page control, either as 0..255 or as a percentage. The page holds the
 * number in the unit of the present mode, and m_percentMode tells GetValue and OnLevelChanged
 * whether to scale it to 0..255. The mode can change while the dialog is open, which swaps the
 * page's maximum but does not convert the number.
 */
#include "timeline/CStaticSingleV2Dialog.h"

#include "timeline/CZuColorPageForSingle.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CStaticSingleV2Dialog::CStaticSingleV2Dialog(const EffectRowSpace& space, int initialValue, QWidget* parent,
                                             UIDataServer& facade)
    : EffectDialog(space, facade, parent), m_initialValue(initialValue)
{
    setObjectName(QStringLiteral("477"));
    setWindowTitle(QStringLiteral("Static"));
    sendBlackOnClose_ = false;
    MakeToolBar({{32851, "ID_TIMELINE_BAR01"}, {32943, "ID_STATIC_PERCENT", true}});
    connect(Action(32851), &QAction::triggered, this, &CStaticSingleV2Dialog::OnDuration);
    connect(Action(32943), &QAction::triggered, this, &CStaticSingleV2Dialog::OnTogglePercent);
    Action(32851)->setEnabled(true);
    Action(32943)->setEnabled(true);

    auto* box = new QGroupBox(this);
    auto* boxLayout = new QHBoxLayout(box);
    page_ = new CZuColorPageForSingle(box);
    page_->setObjectName(QStringLiteral("1178"));
    boxLayout->addStretch();
    boxLayout->addWidget(page_);
    boxLayout->addStretch();
    Body()->addWidget(box);
    connect(page_, &CZuColorPageForSingle::colorChanged, this, &CStaticSingleV2Dialog::OnLevelChanged);

    AddButtons();
    ok_->setText(QStringLiteral("OK"));
    cancel_->setText(QStringLiteral("Cancel"));
    setMinimumWidth(240);
}

void CStaticSingleV2Dialog::OnInitDialog()
{
    // The maximum goes in first, so the initial level is set against the range of the present
    // mode.
    page_->SetMaximum(m_percentMode ? 100 : 255);
    page_->SetValue(m_initialValue);
    Action(32851)->setToolTip(EffectText("ID_TIMELINE_BAR01"));
    const int v = page_->m_value;
    MakePreview(true).Open(MakeColorRef(v, v, v));
    Preview()->Show(MakeColorRef(v, v, v));
}

int CStaticSingleV2Dialog::GetValue() const
{
    if (!m_percentMode)
        return page_->m_value;
    // Whole-number division rounds down: 50 percent gives 12750 / 100 = 127, and 100 percent gives
    // 255.
    return (page_->m_value * 255 / 100) & 0xFF;
}

void CStaticSingleV2Dialog::OnLevelChanged(ColorRef color)
{
    // In percent mode the channels arrive as percentages; they are scaled as in GetValue, so the
    // preview matches the level handed out.
    if (m_percentMode) {
        const int r = (RedOf(color) * 255 / 100) & 0xFF;
        const int g = (GreenOf(color) * 255 / 100) & 0xFF;
        const int b = (BlueOf(color) * 255 / 100) & 0xFF;
        color = MakeColorRef(r, g, b);
    }
    if (Preview() != nullptr)
        Preview()->Show(color);
}

void CStaticSingleV2Dialog::accept()
{
    // A failed commit returns before the base class closes the dialog, so the user can go on
    // editing.
    if (!page_->CommitEdit())
        return;
    EffectDialog::accept();
}

void CStaticSingleV2Dialog::OnTogglePercent()
{
    m_percentMode = !m_percentMode;
    // Needed when this is called directly and not by a click. setChecked does not emit triggered,
    // so it cannot lead back here.
    Action(32943)->setChecked(m_percentMode);
    // The level is kept within the new maximum.
    page_->SetMaximum(m_percentMode ? 100 : 255);
    // The number is kept, not the brightness: 80 of 255 becomes 80 percent, which GetValue gives
    // as 204, and 200 is cut to 100 percent.
    page_->SetValue(std::min(page_->m_value, m_percentMode ? 100 : 255));
}
