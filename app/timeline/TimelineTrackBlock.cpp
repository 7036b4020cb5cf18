/*
 * Draws one effect on its timeline row and finds the engine effect behind it. Draw turns position
 * and length into pixels, stores the result in `rect`, paints the preview into an image, picks the
 * caption's colour from that image and then adds caption, chain marks and selection edges. The
 * fade handle is placed and dragged by the stored `rect`, so it follows the last draw. The effect
 * is looked up on first need and then kept; the preview of a static colour reads its start colour
 * from it.
 */
#include "timeline/TimelineTrackBlock.h"

#include "DmxLog.h"
#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"
#include "timeline/TimelineBlockKey.h"
#include "timeline/TimelineTrackControlItem.h"
#include "timeline/TimelineTrackPaintManager.h"

#include "kit/KitPaint.h"

#include "core/model/Effect.h"
#include "core/effects/EffectStaticForRGB.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

TimelineTrackBlock::TimelineTrackBlock(UIDataServer& facade) : facade_(facade)
{
    maxLength = kMaxFrames;
    DmxLog(4, "timeline", "add block:0X%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
}

TimelineTrackBlock::~TimelineTrackBlock()
{
    DmxLog(4, "timeline", "delete block:0X%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
}

// Asks the engine once and keeps the pointer, which the block does not own or delete. The reply
// handler must have run by the time Send returns. A null answer is not remembered, so the next
// call asks again.
zuvaro::dmx::Effect* TimelineTrackBlock::GetEffect()
{
    if (effect_)
        return effect_;
    const TimelineBlockKey key = Key();
    JsonRequest request;
    request.AddInt("area_id", key.areaId);
    request.AddInt("scene_id", key.sceneId);
    request.AddInt("id", key.effectId);
    facade_.Send("SceneGetEffect", request, [this](EventData* reply) {
        effect_ = static_cast<zuvaro::dmx::Effect*>(ReadJsonPointer(reply, "object"));
    });
    return effect_;
}

TimelineBlockKey TimelineTrackBlock::Key() const
{
    // The ids parsed for area and scene are overwritten: with the text "1:2:7:3", current area 4
    // and current scene 5, the key is 4, 5, 7, 3.
    TimelineBlockKey key = TimelineBlockKey::Parse(description);
    key.areaId = facade_.CurrentAreaId();
    key.sceneId = facade_.CurrentSceneId();
    return key;
}

void TimelineTrackBlock::SetGradient(std::vector<int> red, std::vector<int> green, std::vector<int> blue,
                                     std::vector<int> times)
{
    gradientRed = std::move(red);
    gradientGreen = std::move(green);
    gradientBlue = std::move(blue);
    gradientTimes = std::move(times);
    previewKind = Gradient;
}

// The handle is six pixels wide around the fade point: with the box from 50 to 249 and a fraction
// of 0.1, x is 50 + 200 * 0.1 = 70 and the handle spans 67 to 72.
QRect TimelineTrackBlock::GetFadeHandleRect() const
{
    const double f = fadeFraction;
    // No handle gives an empty rectangle with left 0, the value that the row's OnLButtonDown tests
    // for.
    if (!(f > 0 && f < 100))
        return QRect(QPoint(0, 0), QPoint(-1, -1));
    const int left = rect.left();
    const int right = rect.right() + 1;
    const int x = int(left + (right - left) * f);
    return QRect(QPoint(x - 3, rect.top()), QPoint(x + 3 - 1, rect.bottom()));
}

namespace {

QColor Opaque(int r, int g, int b) { return QColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)); }

// A band from x0 to x1 filled by a gradient running from (x0, top) to (x1, bottom), tiled.
void FillGradientBand(QPainter& painter, int x0, int x1, int top, int bottom, const QColor& from, const QColor& to)
{
    if (x1 <= x0)
        return;
    QLinearGradient gradient(QPointF(x0, top), QPointF(x1, bottom));
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    gradient.setSpread(QGradient::RepeatSpread);
    // The corners are inclusive, hence the -1: the band stops before x1, where the next one
    // starts.
    painter.fillRect(QRect(QPoint(x0, top), QPoint(x1 - 1, bottom - 1)), gradient);
}

}  // namespace

void TimelineTrackBlock::Draw(QPainter& painter, const KitTrackModel& model, QRect box, bool selected)
{
    // The kit lays out the height; the horizontal extent follows position and length.
    box.setLeft(model.PositionToTrack(position));
    // One pixel less than the end frame's place, so a block that starts there does not overlap
    // this one. The end is mapped from position + length, not from a scaled length, so touching
    // blocks meet exactly.
    box.setRight(model.PositionToTrack(position + length) - 1);

    int h, s, l;
    color.getHsl(&h, &s, &l);
    // Edge colours for a selected block: a lightness of 100 gives (100 + 255) / 2 = 177 and (200 +
    // 1) / 3 = 67. A grey has hue -1, which is taken as 0.
    const QColor light = QColor::fromHsl(std::max(h, 0), s, (l + 255) / 2);
    const QColor dark = QColor::fromHsl(std::max(h, 0), s, (l * 2 + 1) / 3);

    rect = box;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QRect visible = box;
    // Limits the picture to the part being repainted, so a block far wider than the view needs no
    // huge image.
    if (painter.hasClipping())
        visible &= painter.clipBoundingRect().toAlignedRect();
    // A caption is written only where it fits whole, and only when some of it can be seen.
    const QRect textBox = box.adjusted(4, 0, -4, 0);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    QRect ink;
    if (!caption.isEmpty() && textBox.width() > 0 && !visible.isEmpty()) {
        const QFontMetrics metrics = painter.fontMetrics();
        if (metrics.horizontalAdvance(caption) <= textBox.width())
            ink = metrics.boundingRect(textBox, flags, caption) & box;
        if (!ink.intersects(visible))
            ink = QRect();
    }
    // The preview goes through a picture of the part that can be seen and of the caption's
    // place, so the caption's colour is chosen on all the pixels it stands on.
    const QRect pictured = ink.isEmpty() ? visible : visible | ink;
    // A 1 by 1 image stands in when there is nothing to see, as an image of size 0 would be null.
    QImage preview(pictured.isEmpty() ? QSize(1, 1) : pictured.size(), QImage::Format_ARGB32_Premultiplied);
    preview.fill(Qt::transparent);
    if (!pictured.isEmpty()) {
        QPainter p(&preview);
        p.translate(-pictured.topLeft());
        switch (previewKind) {
        case StaticRgb:
            DrawStaticPreview(p, box);
            break;
        case StaticSingle:
        case ColorMixing:
        case Matrix:
            DrawPlainPreview(p, box);
            break;
        case Gradient:
            DrawGradientPreview(p, box);
            break;
        case Curve:
            DrawCurvePreview(p, box);
            break;
        default:
            break;
        }
        p.end();
        painter.drawImage(pictured.topLeft(), preview);
    }
    if (!ink.isEmpty()) {
        // The look is judged on the image's pixels, so this must follow the preview; the box is
        // moved into the image's coordinates.
        const CaptionLook look = ChooseCaptionLook(preview, ink.translated(-pictured.topLeft()), IsLocked());
        if (look.plate.alpha() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(look.plate);
            painter.drawRoundedRect(ink.adjusted(-3, 0, 3, 0), 3, 3);
        }
        painter.setPen(look.text);
        painter.drawText(textBox, flags, caption);
    }
    // Chains where the block touches its neighbours.
    auto* row = dynamic_cast<TimelineTrackControlItem*>(Row());
    if (row) {
        // Touching means that one block's end frame equals the other's start: a block at 0 with
        // length 50 touches one at 50, but not one at 51.
        const int mid = box.top() + (box.bottom() + 1 - box.top()) / 2;
        if (TimelineTrackBlock* previous = row->FindPreviousBlock(Index());
            previous && previous->position + previous->length == position) {
            const QImage& chain = TimelineTrackPaintManager::ChainRightImage();
            painter.drawImage(QPoint(box.left(), mid - chain.height() / 2), chain);
        }
        if (TimelineTrackBlock* next = row->FindNextBlock(Index()); next && next->position == position + length) {
            const QImage& chain = TimelineTrackPaintManager::ChainLeftImage();
            painter.drawImage(QPoint(box.right() + 1 - chain.width(), mid - chain.height() / 2), chain);
        }
    }
    if (selected) {
        painter.setPen(light);
        painter.drawLine(box.topLeft(), box.topRight());
        painter.drawLine(box.topLeft(), box.bottomLeft());
        painter.setPen(dark);
        painter.drawLine(box.bottomLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomRight());
    }
    painter.restore();
}

void TimelineTrackBlock::DrawCovered(QPainter& painter, const KitTrackModel&, QRect strip, bool selected)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The strip is passed as if it were the whole block, so a gradient is squeezed into it. A
    // curve shows its plain colour without the wave.
    switch (previewKind) {
    case StaticRgb:
        DrawStaticPreview(painter, strip);
        break;
    case Gradient:
        DrawGradientPreview(painter, strip);
        break;
    case Curve:
        painter.fillRect(strip, color);
        break;
    default:
        DrawPlainPreview(painter, strip);
        break;
    }
    HatchCovered(painter, strip, selected);
    painter.restore();
}

QString TimelineTrackBlock::CoveredText(const std::vector<Cover>& covers) const
{
    auto time = [](int frames) {
        const QString text = TimelineTrackPaintManager::FormatFrames(frames).trimmed();
        return text.isEmpty() ? QStringLiteral("0s") : text;
    };
    const QString pattern = LanguageTexts::Instance().GetText("ID_BLOCK_COVERED");
    QStringList parts;
    for (const Cover& cover : covers) {
        const QString by = cover.by ? (cover.by->caption.isEmpty() ? cover.by->tooltip : cover.by->caption) : QString();
        // The three-argument form fills the places in one pass, so a caption that holds %1 is not
        // replaced in turn. A cover with no block gives an empty name.
        parts << pattern.arg(time(cover.from), time(cover.to), by);
    }
    return parts.join(QStringLiteral("; "));
}

TimelineTrackBlock::CaptionLook TimelineTrackBlock::ChooseCaptionLook(const QImage& preview, const QRect& box,
                                                                    bool locked)
{
    // Pixels the preview left bare show the row behind, a light grey.
    QImage under = preview.convertToFormat(QImage::Format_RGB32);
    {
        QPainter p(&under);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        p.fillRect(under.rect(), QColor(178, 178, 178));
    }
    CaptionLook look;
    look.text = KitPaint::TextColorOn(under, box);
    const QColor black(0, 0, 0);
    // Where the pixels under the text run from dark to light no colour stands out on all
    // of them: a plate of the other colour goes behind the text.
    if (KitPaint::LowContrast(under, box, look.text) < kCaptionContrast) {
        // The plate is the opposite of the text and is chosen before the dimming below changes the
        // text colour.
        look.plate = look.text == black ? QColor(255, 255, 255, 200) : QColor(0, 0, 0, 200);
    }
    if (locked) {
        // A locked block's caption is dimmed towards grey, still readable.
        const int grey = 128;
        const int v = look.text.red();
        // Moves three tenths of the way to grey: black becomes 128 * 3 / 10 = 38 and white 255 -
        // 38 = 217.
        const int dimmed = v + (grey - v) * 3 / 10;
        look.text = QColor(dimmed, dimmed, dimmed);
    }
    return look;
}

void TimelineTrackBlock::DrawStaticPreview(QPainter& painter, const QRect& box)
{
    painter.fillRect(box, color);
    const double f = fadeFraction;
    // Without a fade, or without an engine effect, the flat fill is all that is drawn.
    if (f == 0)
        return;
    const int left = box.left();
    const int right = box.right() + 1;
    const int top = box.top();
    const int bottom = box.bottom() + 1;
    const int xf = int(left + (right - left) * f);
    zuvaro::dmx::Effect* effect = GetEffect();
    if (!effect)
        return;
    // The fade starts from black unless the effect is a static RGB one, whose prev_r, prev_g and
    // prev_b are set by the row's ChainStaticColors.
    QColor from(0, 0, 0);
    if (std::strcmp(effect->ClassName(), zuvaro::dmx::EffectStaticForRGB::kClassName) == 0) {
        auto* rgb = static_cast<zuvaro::dmx::EffectStaticForRGB*>(effect);
        from = Opaque(rgb->prev_r, rgb->prev_g, rgb->prev_b);
    }
    FillGradientBand(painter, left, xf, top, bottom, from, Opaque(previewRed, previewGreen, previewBlue));
    QPolygon triangle;
    triangle << QPoint(left, top) << QPoint(left, bottom) << QPoint(xf, top);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(66, 128, 128));
    painter.drawPolygon(triangle);
    if (f != 100)
        painter.fillRect(QRect(xf - 1, top, 2, bottom - top), QColor(0, 0, 0));
}

void TimelineTrackBlock::DrawGradientPreview(QPainter& painter, const QRect& box)
{
    const size_t n = gradientTimes.size();
    // One stop makes no band, and the last time is the divisor below; either way the box stays
    // unpainted.
    if (n < 2 || gradientTimes.back() == 0)
        return;
    const size_t colours = std::min({gradientRed.size(), gradientGreen.size(), gradientBlue.size()});
    const long long left = box.left();
    const long long width = box.right() + 1 - left;
    // Wide integers: a width of 2000 times a time of 2000000 is 4000000000, too large for an int.
    const long long last = gradientTimes.back();
    int x0 = int(left);
    // Times 0, 50 and 100 over a width of 200 from left 10 put the edges at 10, 110 and 210. A
    // band starts where the last one ended, so rounding leaves no gap. The first time is not read.
    for (size_t i = 1; i < n && i < colours; ++i) {
        const int xi = int(left + width * gradientTimes[i] / last);
        FillGradientBand(painter, x0, xi, box.top(), box.bottom() + 1,
                         Opaque(gradientRed[i - 1], gradientGreen[i - 1], gradientBlue[i - 1]),
                         Opaque(gradientRed[i], gradientGreen[i], gradientBlue[i]));
        x0 = xi;
    }
}

void TimelineTrackBlock::DrawPlainPreview(QPainter& painter, const QRect& box)
{
    painter.fillRect(box, QColor(255, 255, 255));
    painter.fillRect(QRect(box.right() - 1, box.top(), 2, box.height()), QColor(0, 0, 0));
}

void TimelineTrackBlock::DrawCurvePreview(QPainter& painter, const QRect& box)
{
    painter.fillRect(box, color);
    // A small red wave at the block's start: up, down and back to the middle.
    const int left = box.left();
    const int top = box.top();
    const int bottom = box.bottom() + 1;
    const int mid = top + (bottom - top) / 2;
    const QPainterPath curve = KitPaint::CardinalCurve(
        {QPointF(left + 1, mid), QPointF(left + 4, top), QPointF(left + 10, bottom), QPointF(left + 13, mid)});
    painter.save();
    // The wave is 13 pixels wide at any block length, so a shorter block must cut it off; the
    // painter's own clip still holds.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    painter.drawPath(curve);
    painter.restore();
}
