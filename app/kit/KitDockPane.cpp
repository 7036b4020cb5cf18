/*
 * Frames one window at a time under a title and a thin colour strip. Attach takes the window from
 * any pane that holds it and puts it into the body; Detach hides it and lets go. A pane shown
 * while empty asks its manager for a window, so content can be made on demand. Escape is swallowed
 * on the way.
 */
#include "kit/KitDockPane.h"

#include "kit/KitIds.h"
#include "kit/KitPaneManager.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

KitDockPane::KitDockPane(int id, const QString& title, QSize size, KitPaneManager* manager)
    : QFrame(manager), id_(id), initialSize_(size), manager_(manager)
{
    KitIds::Set(this, id);
    setProperty("kitRole", "dockPane");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = new QLabel(title, this);
    title_->setProperty("kitRole", "dockPaneTitle");
    column->addWidget(title_);
    strip_ = new QWidget(this);
    strip_->setFixedHeight(2);
    strip_->setVisible(false);
    column->addWidget(strip_);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body_, 1);
    installEventFilter(this);
}

QString KitDockPane::Title() const { return title_->text(); }

void KitDockPane::SetTitle(const QString& title) { title_->setText(title); }

void KitDockPane::SetTabColor(const QColor& color)
{
    tabColor_ = color;
    strip_->setStyleSheet(QStringLiteral("background: %1;").arg(color.name()));
    // An invalid colour hides the strip, which is how a tab colour is removed.
    strip_->setVisible(color.isValid());
}

void KitDockPane::Attach(QWidget* window)
{
    if (!window || window == window_)
        return;
    // Must run before setParent below, since Holding finds the old pane through the window's
    // parents.
    if (KitDockPane* previous = Holding(window))
        previous->Detach();
    Detach();
    window_ = window;
    window->setParent(body_);  // a dialog becomes a plain child here
    bodyLayout_->addWidget(window);
    window->installEventFilter(this);
    // Needed because setParent hides a widget.
    window->setVisible(true);
}

void KitDockPane::Detach()
{
    if (!window_)
        return;
    window_->removeEventFilter(this);
    bodyLayout_->removeWidget(window_);
    // The window stays a child of body_, so it is destroyed with this pane unless it gets another
    // parent first.
    window_->setVisible(false);
    window_ = nullptr;
}

KitDockPane* KitDockPane::Holding(const QWidget* window)
{
    // The nearest pane above decides, and only if this very widget is its window; a control deeper
    // inside gives null.
    for (QWidget* up = window ? window->parentWidget() : nullptr; up; up = up->parentWidget())
        if (auto* pane = qobject_cast<KitDockPane*>(up))
            return pane->Window() == window ? pane : nullptr;
    return nullptr;
}

bool KitDockPane::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the key before the window does; a QDialog would otherwise close itself on
    // Escape and leave the pane blank.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void KitDockPane::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        event->accept();
    else
        QFrame::keyPressEvent(event);
}

void KitDockPane::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Asked at each showing for as long as the pane stays empty.
    if (!window_)
        emit manager_->WindowNeeded(this);
}
