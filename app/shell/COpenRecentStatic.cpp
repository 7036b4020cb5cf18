/*
 * Paints a list of texts as link lines and emits EntryClicked with the index of the one clicked.
 * hover_ is the line under the mouse, or -1; mouse events set it, paintEvent highlights it, and a
 * change to the list resets it because old indexes no longer apply.
 */
#include "shell/COpenRecentStatic.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

const QColor kBackground(245, 245, 245);
const QColor kLinkText(0, 151, 251);
// A light blue box with a darker rim under the hovered line: the blue text stays readable.
const QColor kHoverFill(229, 243, 255);
const QColor kHoverRim(153, 209, 255);

}  // namespace

QFont COpenRecentStatic::GuideFont(int pixelHeight)
{
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Normal);
    return font;
}

QRect RecentLinesLayout::EntryBox(int index)
{
    // A QRect built from two points includes both corners, hence the - 1; without it each box
    // would share a row of pixels with the next.
    return QRect(QPoint(kLeft, kTop + kLineHeight * index), QPoint(kRight - 1, kTop + kLineHeight * (index + 1) - 1));
}

int RecentLinesLayout::HitTest(QPoint point, int count)
{
    // Right and bottom edges are exclusive. With a count of 0 no point can pass, so an empty list
    // is never hit.
    if (point.x() < kLeft || point.x() >= kRight || point.y() < kTop || point.y() >= kTop + kLineHeight * count)
        return -1;
    return (point.y() - 11) / kLineHeight;  // rounds towards zero, so y 10 is the first line
}

COpenRecentStatic::COpenRecentStatic(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the hover would not
    // follow the mouse.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void COpenRecentStatic::SetEntries(const QStringList& entries)
{
    entries_ = entries;
    hover_ = -1;
    updateGeometry();
    update();
}

void COpenRecentStatic::SetTextHeight(int height)
{
    textHeight_ = height;
    update();
}

void COpenRecentStatic::RemoveEntry(const QString& text)
{
    // Removes only the first match; a duplicate stays.
    entries_.removeOne(text);
    hover_ = -1;
    update();
}

QSize COpenRecentStatic::sizeHint() const
{
    // An empty list still keeps the height of one line.
    return {RecentLinesLayout::kRight + 10,
            RecentLinesLayout::kTop * 2 + RecentLinesLayout::kLineHeight * int(std::max<qsizetype>(1, entries_.size()))};
}

void COpenRecentStatic::paintEvent(QPaintEvent*)
{
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(kBackground);
    {
        // The block ends this painter before the finished image is drawn to the widget.
        QPainter painter(&buffer);
        painter.setFont(GuideFont(textHeight_));
        for (int i = 0; i < entries_.size(); ++i) {
            const QRect box = RecentLinesLayout::EntryBox(i);
            if (i == hover_) {
                painter.setPen(kHoverRim);
                painter.setBrush(kHoverFill);
                painter.drawRect(box);
            }
            // Needed for every line, as the hover box leaves its rim colour in the pen.
            painter.setPen(kLinkText);
            // The text may run past the box up to the control's edge; a longer one is elided.
            const QRect line(box.left(), box.top(), std::max(box.width(), width() - box.left() - 4), box.height());
            const QString text =
                QFontMetrics(painter.font()).elidedText(entries_[i], Qt::ElideMiddle, line.width());
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
    }
    QPainter(this).drawImage(0, 0, buffer);
}

void COpenRecentStatic::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const int hit = RecentLinesLayout::HitTest(point, int(entries_.size()));
    if (hit != hover_) {
        hover_ = hit;
        update();
    }
    // The tooltip carries the full text, which the line itself may show shortened.
    if (hit >= 0)
        QToolTip::showText(event->globalPosition().toPoint(), entries_[hit], this, RecentLinesLayout::EntryBox(hit));
    else
        QToolTip::hideText();
}

void COpenRecentStatic::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int hit = RecentLinesLayout::HitTest(event->position().toPoint(), int(entries_.size()));
    if (hit < 0)
        return;
    hover_ = hit;
    // Emitted last, so a receiver may change the list without upsetting this method.
    emit EntryClicked(hit);
}

void COpenRecentStatic::leaveEvent(QEvent*)
{
    // No move event follows once the mouse is outside, so the highlight is cleared here.
    if (hover_ != -1) {
        hover_ = -1;
        update();
    }
}
