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
    if (screen != nullptr)
        setGeometry(screen->virtualGeometry());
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
    if (QScreen* screen = QGuiApplication::screenAt(globalPoint)) {
        const QPoint local = globalPoint - screen->geometry().topLeft();
        const QImage pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
        if (!pixel.isNull()) {
            const QColor c = pixel.pixelColor(0, 0);
            color = MakeColorRef(c.red(), c.green(), c.blue());
        }
    }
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
    }
}

void ColorPicker::paintEvent(QPaintEvent*)
{
    // Nearly transparent, so that the layer still receives the click.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 1));
}
