/*
 * Takes a colour from the screen by freezing it first: StartPicking grabs a picture of the screen,
 * shows it as a full-screen layer and grabs the mouse and keyboard. A left press then goes to
 * PickAt, which ends the grabs, reads the pixel and emits the colour, while Escape ends the grabs
 * and emits nothing. Both ways of ending drop the picture.
 */
#include "timeline/ColorPicker.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

ColorPicker::ColorPicker(QWidget* notifyWindow)
    : QWidget(notifyWindow, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), m_hNotifyWnd(notifyWindow)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
}

void ColorPicker::StartPicking()
{
    QScreen* screen = m_hNotifyWnd ? m_hNotifyWnd->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        shot_ = screen->grabWindow(0);
        setGeometry(screen->geometry());
    }
    show();
    raise();
    activateWindow();
    grabMouse();
    grabKeyboard();
}

void ColorPicker::PickAt(const QPoint& globalPoint)
{
    releaseMouse();
    releaseKeyboard();
    hide();
    ColorRef color = 0;
    const QImage shot = shot_.toImage();
    // The picture counts device pixels and the mouse logical ones. At a ratio of 2, a click 100 to
    // the right of the layer's corner reads column 200.
    const QPoint inShot = (globalPoint - geometry().topLeft()) * shot_.devicePixelRatio();
    if (!shot.isNull() && shot.rect().contains(inShot)) {
        const QColor c = shot.pixelColor(inShot);
        color = MakeColorRef(c.red(), c.green(), c.blue());
    } else if (QScreen* screen = QGuiApplication::screenAt(globalPoint)) {
        // Without a usable picture the live pixel is read; if that fails too, black is reported.
        const QPoint local = globalPoint - screen->geometry().topLeft();
        const QImage pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
        if (!pixel.isNull()) {
            const QColor c = pixel.pixelColor(0, 0);
            color = MakeColorRef(c.red(), c.green(), c.blue());
        }
    }
    shot_ = QPixmap();
    emit picked(color, m_hNotifyWnd);
}

void ColorPicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        PickAt(event->globalPosition().toPoint());
}

void ColorPicker::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        releaseMouse();
        releaseKeyboard();
        hide();
        shot_ = QPixmap();
    }
}

void ColorPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!shot_.isNull())
        painter.drawPixmap(rect(), shot_);
    else  // nearly transparent, so that the layer still receives the click
        painter.fillRect(rect(), QColor(0, 0, 0, 1));
}
