/*
 * Lays out a pane as a toolbar strip above a report grid. CreateView makes the children once, and
 * LayOut places them again after creation, after a resize and after a toolbar switch. Escape is
 * swallowed in the pane itself and, through an event filter, in both children.
 */
#include "layout/CPaneView.h"

#include "kit/KitIds.h"
#include "kit/KitToolBar.h"

#include <QEvent>
#include <QKeyEvent>

CPaneViewBase::CPaneViewBase(QWidget* parent) : QWidget(parent)
{
    KitIds::Set(this, kTemplateId);
    setAutoFillBackground(true);
}

CPaneViewBase::~CPaneViewBase()
{
    // Toolbar, then report, then the pane.
    delete toolBar_;
    delete report_;
}

bool CPaneViewBase::CreateView()
{
    // A set report_ marks the pane as built, so a repeated call neither makes a second toolbar nor
    // connects twice.
    if (report_)
        return true;
    if (m_nToolBarId != 0) {
        toolBar_ = new KitToolBar(this);
        KitIds::Set(toolBar_, kToolBarCtrlId);
        toolBar_->LoadToolBar(int(m_nToolBarId));
        toolBar_->SetButtonSize(kButtonSize);
        connect(toolBar_, &KitToolBar::CommandRequested, this, [this](int id) { OnCommand(id); });
        toolBar_->installEventFilter(this);
    }
    report_ = MakeReport();
    if (!report_)
        return false;
    KitIds::Set(report_, kReportId);
    report_->setHeaderHidden(false);
    report_->installEventFilter(this);
    report_->show();
    LayOut();
    return true;
}

void CPaneViewBase::SetShowToolBar(bool show)
{
    m_bShowToolBar = show;
    LayOut();
}

void CPaneViewBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void CPaneViewBase::LayOut()
{
    const int cx = width();
    const int cy = height();
    int h = 0;
    // A resize can come before CreateView, so either child may still be null here.
    if (toolBar_) {
        // A hidden toolbar has height 0 and the report starts at the top. With a 40 pixel strip in
        // a 300 pixel pane the report gets y 40 and height 260.
        h = m_bShowToolBar ? toolBar_->LayoutHeight() : 0;
        toolBar_->setGeometry(0, 0, cx, h);
        toolBar_->setVisible(h > 0);
        toolBar_->update();
    }
    if (report_)
        report_->setGeometry(0, h, cx, qMax(0, cy - h));
}

void CPaneViewBase::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Escape reaching the toolbar or the report ends there too.
bool CPaneViewBase::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return QWidget::eventFilter(watched, event);
}

void CPaneViewArea::ResetView()
{
    if (Report()) {
        Report()->ClearRecords();
        Report()->viewport()->update();
    }
}
