/*
 * Gets work onto the GUI thread, either through KitRelay while the caller waits or queued on the
 * application object.
 */
#include "kit/KitGuiThread.h"

#include "kit/KitRelay.h"

#include <QCoreApplication>
#include <QMetaObject>

bool SendToGui(std::function<void()> fn) { return KitRelay::Global().Send(std::move(fn)); }

bool PostToGui(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn)
        return false;
    // Queued even when called from the GUI thread, so fn runs later, from the event loop.
    return QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool IsGuiThread() { return KitRelay::IsGuiThread(); }
