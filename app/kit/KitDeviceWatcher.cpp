/*
 * Compares the present device list with the last one on each timer tick or direct Poll, and
 * signals when they differ. The constructor and SetRoot take the list that the next Poll compares
 * with; nothing ticks until Start.
 */
#include "kit/KitDeviceWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

KitDeviceWatcher::KitDeviceWatcher(QObject* parent, Lister lister)
    : QObject(parent), lister_(lister ? std::move(lister) : Lister([] { return PresentHidDevices(); })),
      timer_(new QTimer(this))
{
    last_ = lister_();
    connect(timer_, &QTimer::timeout, this, &KitDeviceWatcher::Poll);
}

void KitDeviceWatcher::SetRoot(const QString& root)
{
    lister_ = [root] { return PresentHidDevices(root); };
    last_ = lister_();
}

void KitDeviceWatcher::Start(int periodMs) { timer_->start(periodMs); }

void KitDeviceWatcher::Stop() { timer_->stop(); }

void KitDeviceWatcher::Poll()
{
    QStringList now = lister_();
    now.sort();
    if (now == last_)
        return;
    // Stored before the signal, so a slot that calls Poll again does not report the same change
    // twice.
    last_ = now;
    emit DevicesChanged();
}

QStringList KitDeviceWatcher::PresentHidDevices(const QString& root)
{
    // Each hidraw node links to its device; the link target tells devices apart.
    QStringList devices;
    const QDir hidraw(root);
    // The node name is part of the string, so a device that returns under another node counts as a
    // change.
    for (const QFileInfo& node : hidraw.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System))
        devices.append(node.fileName() + QLatin1Char('=') + node.symLinkTarget());
    devices.sort();
    return devices;
}
