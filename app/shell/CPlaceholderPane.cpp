/*
 * Paints a title with an optional note below it, centred on a pale background in grey text that
 * turns lighter when the widget is disabled.
 */
#include "shell/CPlaceholderPane.h"

#include "kit/KitIds.h"

#include <QPainter>

CPlaceholderPane::CPlaceholderPane(const QString& title, int id, QWidget* parent)
    : QWidget(parent), title_(title)
{
    KitIds::Set(this, id);
    setAccessibleName(title);
    // Without this the Window colour set below would not be painted, since a plain child widget
    // leaves its background to its parent.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xfb, 0xfb, 0xfc));
    setPalette(colours);
    setMinimumSize(60, 40);
}

void CPlaceholderPane::SetNote(const QString& note)
{
    note_ = note;
    update();
}

void CPlaceholderPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(isEnabled() ? QColor(0xb4, 0xb9, 0xbf) : QColor(0xd2, 0xd5, 0xd9));
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    painter.setFont(font);
    const QString text = note_.isEmpty() ? title_ : title_ + QLatin1Char('\n') + note_;
    painter.drawText(rect(), Qt::AlignCenter, text);
}
