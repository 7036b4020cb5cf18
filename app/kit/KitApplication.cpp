/*
 * Sets up the kit's process-wide parts and puts a key hook in front of Qt's event delivery. notify
 * turns a key press bound for a widget into a KeyPress and asks the hook; when the hook declines,
 * or none is set, delivery goes on as usual.
 */
#include "kit/KitApplication.h"
#include "kit/KitAccessible.h"

#include "kit/KitResources.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>

KitApplication::KitApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    KitResources::Init();
    KitInstallAccessibleItems();
}

KitApplication* KitApplication::Instance() { return qobject_cast<KitApplication*>(QCoreApplication::instance()); }

// An empty hook switches the filtering off, since notify tests it before use.
void KitApplication::SetKeyHook(KeyHook hook) { keyHook_ = std::move(hook); }

bool KitApplication::IsModalDialogOpen() { return QApplication::activeModalWidget() != nullptr; }

QString KitApplication::ProgramDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // applicationDirPath needs an application object; before one exists, the Linux link to the
    // running executable gives the same folder.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

bool KitApplication::EnterProgramDirectory() { return QDir::setCurrent(ProgramDirectory()); }

bool KitApplication::notify(QObject* receiver, QEvent* event)
{
    // A key press reaches the window first and then its focus widget; only the widget
    // delivery counts, and its passing on to parent widgets does not come back here.
    if (keyHook_ && event->type() == QEvent::KeyPress && receiver && receiver->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        KeyPress press;
        press.key = key->key();
        press.modifiers = key->modifiers();
        press.text = key->text();
        press.autoRepeat = key->isAutoRepeat();
        press.target = receiver;
        press.modalOpen = IsModalDialogOpen();
        // Returning true tells Qt the event was handled, so the target widget does not see the
        // press.
        if (keyHook_(press))
            return true;
    }
    return QApplication::notify(receiver, event);
}
