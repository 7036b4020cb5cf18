/*
 * Turns arrow-button clicks and the buddy edit's up and down keys into one `stepped` signal, so an
 * owner handles both the same way. The keys are caught by an event filter that SetBuddy puts on
 * the edit; the buttons are wired in the constructor.
 */
#include "timeline/StepSpin.h"

#include "client/LanguageTexts.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

StepSpin::StepSpin(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setAccessibleName(LanguageTexts::Instance().GetName("ACC_STEP_UP"));
    down_->setAccessibleName(LanguageTexts::Instance().GetName("ACC_STEP_DOWN"));
    for (QToolButton* button : {up_, down_}) {
        // Auto-repeat makes a held button emit `clicked` again and again, so it keeps stepping.
        button->setAutoRepeat(true);
        button->setFixedSize(18, 12);
        column->addWidget(button);
    }
    connect(up_, &QToolButton::clicked, this, [this] { emit stepped(1); });
    connect(down_, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

void StepSpin::SetBuddy(QLineEdit* edit)
{
    // The old buddy is let go first; null just detaches it.
    if (buddy_ != nullptr)
        buddy_->removeEventFilter(this);
    buddy_ = edit;
    if (buddy_ != nullptr)
        buddy_->installEventFilter(this);
}

bool StepSpin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == buddy_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            emit stepped(key == Qt::Key_Up ? 1 : -1);
            // The key ends here; the edit does not get it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
