/*
 * Does the arithmetic of a fixture grid without drawing anything: it converts between content
 * units and client pixels, answers hit tests, changes the selection, moves dragged fixtures and
 * works out live colours. ResetCells fills the cell map, and later steps read each box afresh from
 * its fixture, so a fixture moved by the engine needs no reload. Band selection and dragging bring
 * client points into content units, while rectangle and caption hits bring boxes into client
 * pixels. A drag needs ResetDragOrigins before the next one starts.
 */
#include "layout/CGroupGridModel.h"

#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMeta.h"

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

using zuvaro::dmx::Fixture;
using zuvaro::dmx::FixtureModel;
using zuvaro::dmx::FixtureModelMeta;

GridRect GridRect::Normalized() const
{
    return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

GridRect GridCell::Box() const
{
    if (fixture == nullptr)
        return {};
    // Position and size are truncated apart from each other, so x 10.7 with width 30.6 gives 10 to
    // 40, not 41.
    const int x = static_cast<int>(std::trunc(fixture->pos_x));
    const int y = static_cast<int>(std::trunc(fixture->pos_y));
    return {x, y, x + static_cast<int>(std::trunc(fixture->width)), y + static_cast<int>(std::trunc(fixture->height))};
}

double CGroupGridModel::ZoomFactor(int index)
{
    switch (index) {
    case 1:
        return 0.4;
    case 2:
        return 0.2;
    default:
        return 1.0;
    }
}

QPoint CGroupGridModel::ToClient(QPoint content) const
{
    const double z = Zoom();
    return {static_cast<int>(std::trunc((content.x() - scrollX) * z)),
            static_cast<int>(std::trunc((content.y() - scrollY) * z))};
}

GridRect CGroupGridModel::ToClient(const GridRect& content) const
{
    const QPoint a = ToClient(QPoint(content.left, content.top));
    const QPoint b = ToClient(QPoint(content.right, content.bottom));
    return {a.x(), a.y(), b.x(), b.y()};
}

QPoint CGroupGridModel::ToContent(QPoint client) const
{
    // Undoes ToClient only roughly, because both ways truncate: at zoom 0.4 without scrolling,
    // client x 21 becomes 52, and 52 converts back to 20.
    const double z = Zoom();
    return {static_cast<int>(std::trunc(client.x() / z)) + scrollX,
            static_cast<int>(std::trunc(client.y() / z)) + scrollY};
}

GridRect CGroupGridModel::ToContent(const GridRect& client) const
{
    const QPoint a = ToContent(QPoint(client.left, client.top));
    const QPoint b = ToContent(QPoint(client.right, client.bottom));
    return {a.x(), a.y(), b.x(), b.y()};
}

GridRect CGroupGridModel::VisibleContent(QSize client) const
{
    return ToContent(GridRect{0, 0, client.width(), client.height()});
}

bool CGroupGridModel::Overlaps(const GridRect& box, const GridRect& view)
{
    auto passes = [](int lo, int hi, int vlo, int vhi) {
        // An axis passes when one edge of the box lies strictly inside the view or the box covers
        // the view. A box from 100 to 130 only touches a view from 0 to 100 and fails, while a
        // view shrunk to 50 still meets a box from 30 to 60.
        return (vlo < lo && lo < vhi) || (vlo < hi && hi < vhi) || (vlo >= lo && vhi <= hi);
    };
    return passes(box.left, box.right, view.left, view.right) && passes(box.top, box.bottom, view.top, view.bottom);
}

void CGroupGridModel::ResetCells(
    const std::vector<std::pair<int, std::pair<Fixture*, FixtureModel*>>>& entries)
{
    cells.clear();
    for (const auto& [id, objects] : entries) {
        if (objects.first == nullptr)
            continue;
        GridCell cell;
        cell.fixtureId = id;
        cell.fixture = objects.first;
        cell.model = objects.second;
        cells[id] = cell;
    }
    // The caption list points into the map entries just destroyed, so it must be dropped here,
    // before anyone can ask for a caption.
    captionListValid_ = false;
    captionCells_.clear();
    RecomputeExtent();
}

void CGroupGridModel::RecomputeExtent()
{
    if (cells.empty()) {
        contentExtent = {0, 0, 1000, 1000};
        return;
    }
    int right = 800;
    int bottom = 800;
    for (const auto& [id, cell] : cells) {
        const GridRect box = cell.Box();
        right = std::max(right, box.right);
        bottom = std::max(bottom, box.bottom);
    }
    contentExtent = {0, 0, right + 200, bottom + 200};
}

int CGroupGridModel::HitTest(QPoint content) const
{
    // Ascending ids decide between overlapping fixtures, so the lowest id wins here, whereas
    // CaptionItemAt looks from the other end.
    for (const auto& [id, cell] : cells)
        if (cell.Box().Contains(content))
            return id;
    return -1;
}

GridCell* CGroupGridModel::Cell(int fixtureId)
{
    auto it = cells.find(fixtureId);
    return it == cells.end() ? nullptr : &it->second;
}

std::vector<int> CGroupGridModel::SelectedIds() const
{
    std::vector<int> ids;
    for (const auto& [id, cell] : cells)
        if (cell.selected)
            ids.push_back(id);
    return ids;
}

std::vector<int> CGroupGridModel::UnselectedIds() const
{
    std::vector<int> ids;
    for (const auto& [id, cell] : cells)
        if (!cell.selected)
            ids.push_back(id);
    return ids;
}

std::vector<int> CGroupGridModel::SelectAllCells()
{
    for (auto& [id, cell] : cells)
        cell.selected = true;
    return SelectedIds();
}

std::vector<int> CGroupGridModel::UnselectAllCells()
{
    for (auto& [id, cell] : cells)
        cell.selected = false;
    return {};
}

std::vector<int> CGroupGridModel::InvertCells()
{
    for (auto& [id, cell] : cells)
        cell.selected = !cell.selected;
    return SelectedIds();
}

std::vector<int> CGroupGridModel::HalfCells()
{
    // Alternates by place in the map, not by odd or even id: ids 2, 4 and 7 leave 2 and 7
    // selected, whatever was selected before.
    bool take = true;
    for (auto& [id, cell] : cells) {
        cell.selected = take;
        take = !take;
    }
    return SelectedIds();
}

std::vector<int> CGroupGridModel::SelectOnly(const std::vector<int>& ids)
{
    UnselectAllCells();
    for (int id : ids)
        if (GridCell* cell = Cell(id))
            cell->selected = true;
    return SelectedIds();
}

std::vector<int> CGroupGridModel::SelectInBand(const GridRect& clientBand)
{
    const GridRect band = ToContent(clientBand.Normalized());
    for (auto& [id, cell] : cells)
        cell.selected = Overlaps(cell.Box(), band);
    return SelectedIds();
}

bool CGroupGridModel::DragSelectedTo(QPoint start, QPoint p, const PlaceFixture& place)
{
    p.setX(std::max(p.x(), 0));
    p.setY(std::max(p.y(), 0));
    if (std::abs(p.x() - start.x()) + std::abs(p.y() - start.y()) <= 1)
        return false;
    // Both points use the same scroll origin, so their difference is the distance in content
    // units: 10 pixels at zoom 0.2 move a fixture by 50.
    const QPoint a = ToContent(start);
    const QPoint b = ToContent(p);
    const int dx = b.x() - a.x();
    const int dy = b.y() - a.y();
    for (auto& [id, cell] : cells) {
        if (!cell.selected || cell.fixture == nullptr)
            continue;
        // The origin is taken once, at the first real move. Later calls add the whole distance
        // from the start to it; adding to the current box would count earlier moves again once
        // place() has shifted the fixture.
        if (cell.dragOriginX == -1) {
            const GridRect box = cell.Box();
            cell.dragOriginX = box.left;
            cell.dragOriginY = box.top;
        }
        // Each fixture stops at the extent's edge on its own. With origins 10 and 60, an extent
        // starting at 0 and dx -30, they land at 0 and 30; the kept origins restore the gap of 50
        // when the pointer comes back.
        place(*cell.fixture, static_cast<float>(std::max(cell.dragOriginX + dx, contentExtent.left)),
              static_cast<float>(std::max(cell.dragOriginY + dy, contentExtent.top)));
    }
    return true;
}

void CGroupGridModel::ResetDragOrigins()
{
    // -1 makes the next drag capture fresh positions; without this it would start from where the
    // previous drag began.
    for (auto& [id, cell] : cells) {
        cell.dragOriginX = -1;
        cell.dragOriginY = -1;
    }
}

GridRect CGroupGridModel::SnappedRect(QPoint start, QPoint q)
{
    // Division truncates toward zero: from 100 to 175 gives 60, from 100 to 30 gives -60, so the
    // right edge may lie left of the left one. Less than one cell either way becomes one cell to
    // the right or down.
    int w = kCellUnit * ((q.x() - start.x()) / kCellUnit);
    int h = kCellUnit * ((q.y() - start.y()) / kCellUnit);
    if (w == 0)
        w = kCellUnit;
    if (h == 0)
        h = kCellUnit;
    return {start.x(), start.y(), start.x() + w, start.y() + h};
}

GridRect CGroupGridModel::RectOverCells(const GridRect& band) const
{
    const GridRect area = band.Normalized();
    std::optional<GridRect> covered;
    for (const auto& [id, cell] : cells) {
        const GridRect box = cell.Box();
        if (box.Width() <= 0 || box.Height() <= 0)
            continue;
        // Twice the centre, so that an odd size keeps its half unit.
        const int cx = box.left + box.right;
        const int cy = box.top + box.bottom;
        // The area is doubled to match. A box from 0 to 45 has cx 45, so it lies in an area
        // starting at 22 (44) but not in one starting at 23 (46). Far edges are excluded, so a
        // centre between two adjoining bands belongs to one only.
        if (cx < 2 * area.left || cx >= 2 * area.right || cy < 2 * area.top || cy >= 2 * area.bottom)
            continue;
        if (!covered)
            covered = box;
        else
            covered = GridRect{std::min(covered->left, box.left), std::min(covered->top, box.top),
                               std::max(covered->right, box.right), std::max(covered->bottom, box.bottom)};
    }
    return covered ? *covered : band;
}

int CGroupGridModel::RectAt(QPoint client) const
{
    for (size_t i = 0; i < rects.size(); ++i)
        if (ToClient(rects[i]).Contains(client))
            return static_cast<int>(i);
    return -1;
}

std::vector<std::vector<GridRect>> CGroupGridModel::BuildRectCells(int rectId, int rows, int columns) const
{
    const GridRect* found = nullptr;
    for (size_t i = 0; i < rects.size() && i < rectIds.size(); ++i)
        if (rectIds[i] == rectId)
            found = &rects[i];
    std::vector<std::vector<GridRect>> out;
    if (found == nullptr)
        return out;
    for (int r = 0; r < rows; ++r) {
        std::vector<GridRect> row;
        row.reserve(static_cast<size_t>(std::max(columns, 0)));
        for (int c = 0; c < columns; ++c) {
            const int x = found->left + kCellUnit * c;
            const int y = found->top + kCellUnit * r;
            row.push_back({x, y, x + kCellUnit, y + kCellUnit});
        }
        out.push_back(std::move(row));
    }
    return out;
}

QString CGroupGridModel::RectLabelText(int rectId, const GridRect& rect)
{
    return QString::asprintf("\n Rect %d \n\n [%d x %d]", rectId, std::abs(rect.Height() / kCellUnit),
                             std::abs(rect.Width() / kCellUnit));
}

uint32_t CGroupGridModel::FixtureColor(const Fixture& fixture, const FixtureModel* model,
                                       const UniverseTable& universes)
{
    // A channel outside the table (address beyond 512, unknown universe) reads 0.
    auto level = [&](int address) -> int {
        const int u = fixture.universe_id;
        // Universe numbers index the table directly and start at 1, and address 1 is row[1]; entry
        // 0 of either is not read.
        if (u < 1 || u >= static_cast<int>(universes.size()) || address < 1 || address > 512)
            return 0;
        const auto& row = universes[static_cast<size_t>(u)];
        return address < static_cast<int>(row.size()) ? row[static_cast<size_t>(address)].value : 0;
    };
    const int a = fixture.addr;
    const int last = a + fixture.channel_count - 1;
    const std::string name = model != nullptr ? model->name : std::string();
    if (name == "rgb")
        return GridRgb(level(a), level(a + 1), level(last));
    if (name == "single")
        return GridRgb(level(a), level(a), level(a));
    if (name == "rgbw") {
        // The last channel is compared with the first alone: levels 50, 200, 0 and 80 show as grey
        // 80. Otherwise the last channel is left out of the colour.
        const int white = level(last);
        if (level(a) < white)
            return GridRgb(white, white, white);
        return GridRgb(level(a), level(a + 1), level(a + 2));
    }
    if (name == "wwcw") {
        const int cool = level(last);
        if (level(a) < cool)
            return GridRgb(cool, cool, cool);
        return GridRgb(level(a), level(a), cool);
    }
    // Any other model shows its own colour group: the first RGB group wherever it lies
    // among the channels (a dimmer may come first), else the grey of its first channel.
    if (model != nullptr && !model->metas.empty()) {
        // The offset adds up the channels of the groups passed: after one group with a single
        // channel, the colour is read from a + 1 to a + 3. A missing entry counts as one channel.
        int offset = 0;
        for (const FixtureModelMeta* meta : model->metas) {
            if (meta != nullptr && meta->kind == 3)
                return GridRgb(level(a + offset), level(a + offset + 1), level(a + offset + 2));
            offset += meta != nullptr ? meta->channel_count : 1;
        }
        return GridRgb(level(a), level(a), level(a));
    }
    return GridRgb(level(a), level(a + 1), level(a + 2));
}

void CGroupGridModel::ApplyFrameColors(const UniverseTable& universes)
{
    for (auto& [id, cell] : cells)
        if (cell.fixture != nullptr)
            cell.liveColor = FixtureColor(*cell.fixture, cell.model, universes);
}

void CGroupGridModel::ApplyRectImages(const FrameImages& images)
{
    for (const auto& [id, image] : images) {
        // Three bytes are read per pixel below, so an image with fewer channels or another depth
        // must not get further.
        if (image == nullptr || image->empty() || image->channels() < 3 || image->depth() != CV_8U)
            continue;
        auto rows = BuildRectCells(id, image->rows, image->cols);
        if (rows.empty())
            continue;
        std::vector<std::vector<uint32_t>> colours;
        colours.reserve(rows.size());
        for (int r = 0; r < image->rows; ++r) {
            // Rows are fetched one by one because a matrix may have padding between them. With 4
            // channels pixel 2 starts at byte 8, and the fourth byte is ignored.
            const uint8_t* line = image->ptr<uint8_t>(r);
            const int step = image->channels();
            std::vector<uint32_t> row(static_cast<size_t>(image->cols));
            for (int c = 0; c < image->cols; ++c)
                row[static_cast<size_t>(c)] = GridRgb(line[c * step], line[c * step + 1], line[c * step + 2]);
            colours.push_back(std::move(row));
        }
        rectCellRows[id] = std::move(rows);
        rectColorRows[id] = std::move(colours);
    }
    for (size_t i = 0; i < rects.size() && i < rectIds.size(); ++i) {
        const int id = rectIds[i];
        // A rectangle absent from this frame is blanked even if an earlier frame coloured it. One
        // whose image was turned down above keeps its earlier colours if it has them, and is
        // blanked otherwise.
        if (images.count(id) != 0 && rectCellRows.count(id) != 0)
            continue;
        auto rows = BuildRectCells(id, rects[i].Height() / kCellUnit, rects[i].Width() / kCellUnit);
        std::vector<std::vector<uint32_t>> colours;
        for (const auto& row : rows)
            colours.emplace_back(row.size(), 0u);
        rectCellRows[id] = std::move(rows);
        rectColorRows[id] = std::move(colours);
    }
}

int CGroupGridModel::OriginForPosition(int position)
{
    return std::max(position, 0) / kScrollGrain * kScrollGrain;
}

void CGroupGridModel::KeepCaptionList() const
{
    if (captionListValid_)
        return;
    captionListValid_ = true;
    ++captionListBuilds_;
    captionCells_.clear();
    // Pointers stay good because a map does not move its entries. Changes of selection or position
    // show through them, so only a new set of cells calls for a new list.
    captionCells_.reserve(cells.size());
    for (const auto& [id, cell] : cells)
        captionCells_.push_back(&cell);
}

int CGroupGridModel::CaptionItemCount() const
{
    KeepCaptionList();
    return int(captionCells_.size()) + (fixtureMode ? 0 : int(rects.size()));
}

bool CGroupGridModel::CaptionItem(int index, KitAccessibleItems::Item& out) const
{
    KeepCaptionList();
    const int cellCount = int(captionCells_.size());
    if (index >= 0 && index < cellCount) {
        const GridCell& cell = *captionCells_[size_t(index)];
        const GridRect box = ToClient(cell.Box());
        out = {QString::asprintf("%03d", cell.fixtureId), QRect(box.left, box.top, box.Width(), box.Height()),
               QAccessible::Cell, cell.selected};
        return true;
    }
    // Rectangles are numbered after the cells: with 12 cells, index 14 is rectangle 2.
    const int r = index - cellCount;
    if (fixtureMode || r < 0 || r >= int(rects.size()))
        return false;
    const GridRect box = ToClient(rects[size_t(r)]);
    out = {RectLabelText(size_t(r) < rectIds.size() ? rectIds[size_t(r)] : 0, rects[size_t(r)]),
           QRect(box.left, box.top, box.Width(), box.Height()), QAccessible::Cell, r == selectedRect};
    return true;
}

int CGroupGridModel::CaptionItemAt(QPoint client) const
{
    KeepCaptionList();
    // Contains() of a box in client pixels, as a QRect of its size would answer it.
    const auto holds = [client](const GridRect& box) {
        return box.Width() > 0 && box.Height() > 0 && box.Contains(client);
    };
    const int cellCount = int(captionCells_.size());
    // Rectangles are tried first and both lists backwards, so that the answer is what lies on top.
    // At zoom 0.2 a box of 4 units at the origin shrinks to no pixels and can't be hit.
    if (!fixtureMode)
        for (int r = int(rects.size()) - 1; r >= 0; --r)
            if (holds(ToClient(rects[size_t(r)])))
                return cellCount + r;
    for (int i = cellCount - 1; i >= 0; --i)
        if (holds(ToClient(captionCells_[size_t(i)]->Box())))
            return i;
    return -1;
}
