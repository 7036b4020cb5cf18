#pragma once

#include <layout/PatchGridLogic.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

// Mouse events for the patch grid, sent straight to it, and where its channels lie.
inline void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// The centre of the cell of a 1-based channel.
inline QPoint CellCentre(int channel) { return PatchGridLogic::CellRect(channel - 1, 1).center(); }
