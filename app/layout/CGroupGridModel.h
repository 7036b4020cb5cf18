#pragma once

#include "kit/KitAccessible.h"

#include <QPoint>
#include <QString>
#include <QSize>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "output/playback/PlaybackEngine.h"

namespace zuvaro::dmx {
class Fixture;
class FixtureModel;
}  // namespace zuvaro::dmx

// An int rectangle given by its four edges (right and bottom are the far edges, not the
// last pixel inside).
struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // left <= x < right and top <= y < bottom.
    bool Contains(QPoint p) const { return left <= p.x() && p.x() < right && top <= p.y() && p.y() < bottom; }
    GridRect Normalized() const;
    bool IsZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool operator==(const GridRect&) const = default;
};

// Four floats in client pixels; all -1 when there is none.
struct GridRectF {
    float x = -1.0f;
    float y = -1.0f;
    float width = -1.0f;
    float height = -1.0f;
};

// One fixture shown on a grid.
struct GridCell {
    int fixtureId = -1;
    bool selected = false;
    int dragOriginX = -1;  // content position when a drag began; -1: not captured
    int dragOriginY = -1;
    zuvaro::dmx::Fixture* fixture = nullptr;      // the engine's, not owned
    zuvaro::dmx::FixtureModel* model = nullptr;   // the engine's, not owned; may be null
    uint32_t liveColor = 0;                       // red in the low byte, then green, then blue

    // The fixture's box in content units (positions and sizes truncated).
    GridRect Box() const;
};

// The fixture grid without its window: the cells, the view (content extent, scroll origin,
// zoom), selection and dragging, matrix rectangles with their 30-unit snapping, and the
// live colours of a played frame. Content units are those of the fixtures' positions;
// client units are the window's pixels.
class CGroupGridModel {
public:
    using UniverseTable = PlaybackEngine::UniverseTable;
    using FrameImages = PlaybackEngine::FrameImages;

    static constexpr int kCellUnit = 30;       // a rectangle cell, and a new fixture's size
    static constexpr int kScrollGrain = 10;    // scroll origins and grid lines
    static constexpr int kScrollLine = 40;     // one scroll-bar line or wheel notch

    // 1.0, 0.4, 0.2 for indexes 0, 1, 2; 1.0 for any other index.
    static double ZoomFactor(int index);
    double Zoom() const { return ZoomFactor(zoomIndex); }

    // Conversions with the zoom factor and the scroll origin (truncating toward zero).
    QPoint ToClient(QPoint content) const;
    GridRect ToClient(const GridRect& content) const;
    QPoint ToContent(QPoint client) const;
    GridRect ToContent(const GridRect& client) const;
    // The client rectangle (0, 0, size) in content units.
    GridRect VisibleContent(QSize client) const;
    // Whether a box is drawn for that visible rectangle (it crosses or covers it).
    static bool Overlaps(const GridRect& box, const GridRect& view);

    // Cells ------------------------------------------------------------------------------
    // Replaces the cells; an id listed twice keeps one cell; an entry without a fixture
    // makes no cell. The content extent is recomputed.
    void ResetCells(const std::vector<std::pair<int, std::pair<zuvaro::dmx::Fixture*, zuvaro::dmx::FixtureModel*>>>& entries);
    // W = max(800, largest right edge) + 200, H likewise; 1000 x 1000 without cells.
    void RecomputeExtent();
    // The first cell (ascending id) whose box contains the content point; -1 when none.
    int HitTest(QPoint content) const;
    GridCell* Cell(int fixtureId);

    // Selection; each returns the ids selected afterwards in ascending order.
    std::vector<int> SelectedIds() const;
    std::vector<int> UnselectedIds() const;
    std::vector<int> SelectAllCells();
    std::vector<int> UnselectAllCells();
    std::vector<int> InvertCells();
    std::vector<int> HalfCells();           // first, third, fifth ... in id order
    std::vector<int> SelectOnly(const std::vector<int>& ids);
    // Selects the cells whose box overlaps the band (client pixels, any orientation) and
    // clears the others.
    std::vector<int> SelectInBand(const GridRect& clientBand);

    // Dragging the selected fixtures from `start` to `p` (client pixels): hands each its
    // new position (layout units) to `place`, which has the engine move it. False when the
    // move is within the 1-pixel jitter and nothing moved.
    using PlaceFixture = std::function<void(const zuvaro::dmx::Fixture& fixture, float x, float y)>;
    bool DragSelectedTo(QPoint start, QPoint p, const PlaceFixture& place);
    void ResetDragOrigins();

    // Rectangles -------------------------------------------------------------------------
    // The band of a new rectangle from the start (content) to q (content), in content
    // units: whole cells of 30, at least one each way.
    static GridRect SnappedRect(QPoint start, QPoint q);
    // A rectangle drawn by hand covers whole fixtures: the band (content units, any
    // orientation) becomes the bounding box of the cells whose centre lies in it, so its
    // edges are theirs and it meets no neighbour; a band that holds no centre stays as it is.
    GridRect RectOverCells(const GridRect& band) const;
    // The index of the first rectangle whose client box contains p; -1 when none.
    int RectAt(QPoint client) const;
    // Rows of 30 x 30 cells from the top-left corner of the rectangle with that id (the
    // last match); empty when there is none.
    std::vector<std::vector<GridRect>> BuildRectCells(int rectId, int rows, int columns) const;

    // The label of a rectangle: its id, then its rows and columns of 30-unit cells.
    static QString RectLabelText(int rectId, const GridRect& rect);

    // The fixtures (their number as painted, in id order) and, in rectangle mode, the
    // rectangles (their label) for the accessibility tree, in client pixels, one at a time:
    // the cells are found by their place in a list made once after ResetCells.
    int CaptionItemCount() const;
    bool CaptionItem(int index, KitAccessibleItems::Item& out) const;
    // The item whose box holds the client point, the last one painted on top; -1 none.
    int CaptionItemAt(QPoint client) const;
    // How often that list was made.
    int CaptionListBuilds() const { return captionListBuilds_; }

    // Live colours -----------------------------------------------------------------------
    // The colour of one fixture from a frame's universes (see the source for the model
    // rules); 0 when the fixture reads outside the table.
    static uint32_t FixtureColor(const zuvaro::dmx::Fixture& fixture, const zuvaro::dmx::FixtureModel* model,
                                 const UniverseTable& universes);
    void ApplyFrameColors(const UniverseTable& universes);
    void ApplyRectImages(const FrameImages& images);

    // Scrolling: the origin for a scroll-box position, in whole steps of 10.
    static int OriginForPosition(int position);

    // State ------------------------------------------------------------------------------
    std::map<int, GridCell> cells;
    int hoverFixtureId = -1;
    QPoint hoverPoint{-1, -1};      // content units
    QPoint mousePoint{0, 0};        // client pixels
    int contextFixtureId = -1;

    GridRect contentExtent{0, 0, 1000, 1000};
    int scrollX = 0;
    int scrollY = 0;
    int zoomIndex = 0;

    bool fixtureMode = true;
    bool layoutLocked = false;
    bool areaEditorMode = false;
    int editedAreaId = 0;

    GridRect rubberBand{-1, -1, -1, -1};  // client pixels; left -1: none
    bool dragging = false;
    QPoint dragStart;
    int dragAnchorId = -1;

    std::vector<GridRect> rects;  // content units, parallel to rectIds
    std::vector<int> rectIds;
    int nextRectId = 1;
    int selectedRect = -1;
    bool rectDragging = false;
    bool rectChosenFromList = false;
    bool buttonReleased = false;
    bool drawingNewRect = false;
    QPoint rectStart;             // content units while drawing, client pixels after a click
    GridRect newRectBand;         // client pixels; all zero: none
    GridRect newRectContent;      // the same rectangle in content units, as it is added
    GridRectF dragPreview;        // client pixels
    GridRect rectScreenBox{-1, -1, -1, -1};

    std::function<void(int fixtureId)> orderOwner;  // told of every fixture clicked
    int orderCounter = -1;
    bool ordering = false;
    std::vector<std::pair<int, int>> orderMarks;  // fixture id, order index

    std::vector<int> previewFixtureIds;
    uint32_t previewColor = 0;
    std::vector<int> dimmedFixtureIds;

    bool playing = false;
    std::map<int, std::vector<std::vector<GridRect>>> rectCellRows;
    std::map<int, std::vector<std::vector<uint32_t>>> rectColorRows;

private:
    void KeepCaptionList() const;

    mutable std::vector<const GridCell*> captionCells_;  // the cells in id order
    mutable bool captionListValid_ = false;
    mutable int captionListBuilds_ = 0;
};

// A colour with red in the low byte, then green, then blue.
constexpr uint32_t GridRgb(int r, int g, int b)
{
    return static_cast<uint32_t>(r & 0xFF) | (static_cast<uint32_t>(g & 0xFF) << 8) |
           (static_cast<uint32_t>(b & 0xFF) << 16);
}
