#pragma once

#include "kit/KitTrackBlock.h"
#include "kit/KitTrackModel.h"
#include "timeline/TimelineBlockKey.h"

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

class UIDataServer;
namespace zuvaro::dmx {
class Effect;
}

// One effect on the time line: its preview data, the key of its engine effect and the
// effect itself once found.
class TimelineTrackBlock : public KitTrackBlock {
public:
    enum Preview { StaticRgb = 1, StaticSingle = 2, Gradient = 3, Curve = 5, ColorMixing = 6, Matrix = 7 };
    // A block may be as long as the longest scene, 24 hours.
    static constexpr int kMaxFrames = 2160000;

    explicit TimelineTrackBlock(UIDataServer& facade);
    ~TimelineTrackBlock() override;

    // The engine effect named by the block's key; null when the engine has none.
    zuvaro::dmx::Effect* GetEffect();
    // The block's key: effect and meta from the description text, area and scene the
    // facade's current ones, as the rows show the current scene (moving scenes or areas
    // changes its ids, not the text).
    TimelineBlockKey Key() const;
    void SetEffect(zuvaro::dmx::Effect* effect) { effect_ = effect; }
    // The stops of a gradient; the block becomes a gradient block.
    void SetGradient(std::vector<int> red, std::vector<int> green, std::vector<int> blue, std::vector<int> times);
    // The fade handle's box, empty when the block has no fade point inside it.
    QRect GetFadeHandleRect() const;

    void Draw(QPainter& painter, const KitTrackModel& model, QRect rect, bool selected) override;
    // The covered strip shows the block's preview, dimmed and hatched.
    void DrawCovered(QPainter& painter, const KitTrackModel& model, QRect strip, bool selected) override;
    QString CoveredText(const std::vector<Cover>& covers) const override;
    void DrawStaticPreview(QPainter& painter, const QRect& rect);
    void DrawGradientPreview(QPainter& painter, const QRect& rect);
    void DrawPlainPreview(QPainter& painter, const QRect& rect);
    void DrawCurvePreview(QPainter& painter, const QRect& rect);

    // How a caption is written over the pixels of a preview inside a box: the text colour
    // and, where no colour stands out on every pixel, a plate behind it (alpha 0: none).
    struct CaptionLook {
        QColor text;
        QColor plate = QColor(0, 0, 0, 0);
    };
    static constexpr double kCaptionContrast = 7.0;  // comfortably readable, also for thin text
    static CaptionLook ChooseCaptionLook(const QImage& preview, const QRect& box, bool locked);

    int previewKind = StaticRgb;
    // The language key of the caption (the effect's kind); empty: the caption is its own.
    std::string captionKey;
    int previewRed = 0;
    int previewGreen = 0;
    int previewBlue = 0;
    std::vector<int> gradientRed;
    std::vector<int> gradientGreen;
    std::vector<int> gradientBlue;
    std::vector<int> gradientTimes;
    double fadeFraction = 0.1;
    KitTrackModel::Marker* startMarker = nullptr;
    KitTrackModel::Marker* endMarker = nullptr;
    KitTrackModel::Marker* fadeMarker = nullptr;

private:
    UIDataServer& facade_;
    zuvaro::dmx::Effect* effect_ = nullptr;
};
