/*
 * Draws fixtures as cells on a scrollable grid and turns mouse input into selections, moves,
 * rectangles and area changes that are sent to the engine. ComposeNormal paints the editing
 * picture and ComposeLive a running scene, both into backBuffer_, which paintEvent copies to the
 * screen. Frames arrive in OnPlayEvent, which writes colours into the cells under lock_; painting
 * reads them under the same lock, and it is released before a request is sent or an event
 * delivered. Input takes the fixture or the rectangle path depending on fixtureMode. Cells and
 * rectangles lie in content coordinates, which ToClient and ToContent convert.
 */
#include "layout/CGroupGrid.h"

#include "kit/KitMessageBox.h"
#include "kit/KitTimers.h"
#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "client/MissingModels.h"
#include "client/UIDataServer.h"

#include "core/model/Area.h"
#include "EventData.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/Scene.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// ClientSize takes this much off the right and the bottom for the scroll bars.
constexpr int kBarThickness = 16;

// Red is in the low byte, unlike in QRgb: 0x00FF8000 gives red 0, green 128, blue 255.
QColor ToQColor(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

const QColor kGridPen(100, 100, 100);
const QColor kBackground(83, 83, 83);
const QColor kHighlight(255, 255, 0);
const QColor kLabel(255, 255, 255);
const QColor kCellBrush(105, 105, 200);
const QColor kOrderBrush(43, 123, 229);
const QColor kRectOrange(229, 121, 72);

QFont GridFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(9);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// A box drawn as the framework draws a rectangle: a 1-pixel outline on the edges' inner
// pixels, the fill inside. Plain fills only: they are much cheaper than stroked paths.
void DrawBox(QPainter& painter, const GridRect& r, const QColor* outline, const QBrush& brush)
{
    // Right and bottom lie just outside the box: one from 10 to 20 fills pixels 10 to 19, with its
    // right edge drawn at 19. Normalizing lets a band dragged up or left be drawn too, and a box
    // without width or height draws nothing.
    const GridRect n = r.Normalized();
    const int w = n.Width();
    const int h = n.Height();
    if (w <= 0 || h <= 0)
        return;
    if (brush.style() != Qt::NoBrush)
        painter.fillRect(QRect(n.left, n.top, w, h), brush);
    if (outline != nullptr) {
        painter.fillRect(QRect(n.left, n.top, w, 1), *outline);
        painter.fillRect(QRect(n.left, n.bottom - 1, w, 1), *outline);
        painter.fillRect(QRect(n.left, n.top, 1, h), *outline);
        painter.fillRect(QRect(n.right - 1, n.top, 1, h), *outline);
    }
}


// "l", "t", "r", "b" of a rectangle request.
void AddEdges(JsonRequest& request, const GridRect& rect)
{
    request.AddInt("l", rect.left);
    request.AddInt("t", rect.top);
    request.AddInt("r", rect.right);
    request.AddInt("b", rect.bottom);
}

// A label box at least `least` in size that holds the whole text in the painter's font.
QSize LabelSize(const QPainter& painter, const QString& text, QSize least)
{
    // The margins add 8 pixels to the width and 4 to the height: a text of 120 by 40 with a least
    // size of 110 by 40 gives 128 by 44.
    const QRect needed = painter.fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft | Qt::AlignTop, text);
    return least.expandedTo(QSize(needed.width() + 8, needed.height() + 4));
}

}  // namespace

CGroupGrid::CGroupGrid(UIDataServer& facade, QWidget* parent)
    : QWidget(parent), facade_(facade), self_(std::make_shared<CGroupGrid*>(this))
{
    // Qt does not clear the widget before painting, so paintEvent has to cover everything the
    // scroll bars leave open.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(120, 80);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    for (QScrollBar* bar : {vbar_, hbar_}) {
        bar->setSingleStep(kScrollLine);
        bar->setRange(0, 0);
    }
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) { OnScrollValue(Qt::Vertical, v); });
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) { OnScrollValue(Qt::Horizontal, v); });
    timers_ = new KitTimers([this](int id) {
        // The cursor is read at each tick because a resting mouse sends no move events.
        if (id == kHoverTimer)
            HoverTick(mapFromGlobal(QCursor::pos()));
    }, this);
    LayoutScrollBars();
}

// The order matters: a running scene is stopped while the grid is still whole, then the shared
// pointer is cleared so that a play callback still held elsewhere finds null, and last the cells
// are emptied under the lock that the callback's writes use.
CGroupGrid::~CGroupGrid()
{
    if (playing)
        StopScene();
    *self_ = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    ResetCells({});
}

// Loading --------------------------------------------------------------------------------

void CGroupGrid::SetFixtures(const std::vector<int>& fixtureIds)
{
    // Fixtures and models are looked up before the lock is taken, so that it is held just for the
    // swap of the cells.
    std::vector<std::pair<int, std::pair<zuvaro::dmx::Fixture*, zuvaro::dmx::FixtureModel*>>> entries;
    for (int id : fixtureIds) {
        // Groups keep ids of fixtures deleted since; those get no cell.
        zuvaro::dmx::Fixture* fixture = facade_.GetFixture(id);
        if (fixture == nullptr)
            continue;
        entries.push_back({id, {fixture, facade_.GetFixtureModel(fixture->model_id)}});
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        ResetCells(entries);
    }
    // Listeners are told that nothing is selected now, which also turns the group buttons off.
    const std::vector<int> none;
    NotifySelectionChanged(&none);
    update();
    UpdateScrollBars();
    timers_->Start(kHoverTimer, kHoverPeriodMs);
}

void CGroupGrid::ShowArea(int areaId)
{
    if (zuvaro::dmx::Area* area = facade_.GetArea(areaId))
        SetFixtures(area->fixture_ids);
}

// Queries --------------------------------------------------------------------------------

void CGroupGrid::GetSelectedFixtureIds(std::vector<int>& out) const
{
    const std::vector<int> ids = SelectedIds();
    out.insert(out.end(), ids.begin(), ids.end());
}

// The ids are added to those already dimmed, which ComposeNormal paints black; nothing here
// empties the list.
void CGroupGrid::CollectUnselectedFixtureIds()
{
    const std::vector<int> ids = UnselectedIds();
    dimmedFixtureIds.insert(dimmedFixtureIds.end(), ids.begin(), ids.end());
}

// Selection ------------------------------------------------------------------------------

void CGroupGrid::ReportSelection()
{
    const std::vector<int> ids = SelectedIds();
    NotifySelectionChanged(&ids);
    update();
}

void CGroupGrid::SelectAll()
{
    SelectAllCells();
    ReportSelection();
}

void CGroupGrid::UnselectAll()
{
    UnselectAllCells();
    ReportSelection();
}

void CGroupGrid::InvertSelection()
{
    InvertCells();
    ReportSelection();
}

void CGroupGrid::HalfSelect()
{
    HalfCells();
    ReportSelection();
}

// Observers get the ids as passed in, so one that has no cell still counts towards the group
// buttons.
void CGroupGrid::SelectFixtures(const std::vector<int>& fixtureIds)
{
    SelectOnly(fixtureIds);
    NotifySelectionChanged(&fixtureIds);
    update();
}

bool CGroupGrid::ScenesListHasRows() const
{
    if (facade_.windows.scenesListHasRows)
        return facade_.windows.scenesListHasRows();
    // Without a scenes list: it would list the current area's scenes.
    const zuvaro::dmx::Area* area = facade_.GetArea(facade_.CurrentAreaId());
    return area != nullptr && !area->scenes.empty();
}

bool CGroupGrid::GroupsPaneShowsRects() const
{
    // Without the hook the answer is no, and ComposeNormal then shows the preview colours.
    return facade_.windows.groupsPaneShowsRects && facade_.windows.groupsPaneShowsRects();
}

// Accessibility is told first, so it hears of the change even when grid notifications are off, and
// the toolbar follows even when there are no scenes to act on. The observers receive the address
// of the caller's vector as a number; in ReportSelection and SetFixtures that vector is a local
// one, so it may be read during the call only.
void CGroupGrid::NotifySelectionChanged(const std::vector<int>* fixtureIds)
{
    NotifyAccessibleSelection(this);
    if (!facade_.notifyGridSelection)
        return;
    UpdateGroupToolbar(fixtureIds != nullptr ? static_cast<int>(fixtureIds->size()) : 0);
    if (!ScenesListHasRows())
        return;
    facade_.NotifyObservers(this, PanelEvent::FixtureSelectionChanged, reinterpret_cast<intptr_t>(fixtureIds));
}

void CGroupGrid::UpdateGroupToolbar(int selectedCount)
{
    if (!host.enableGroupButton)
        return;
    auto set = [this](std::initializer_list<int> buttons, bool enabled) {
        for (int b : buttons)
            host.enableGroupButton(b, enabled);
    };
    // The layouts need at least four fixtures and an unlocked layout: 5 selected while locked
    // takes the second branch and leaves just Add enabled of these five. With one or more
    // selected, Delete, Rename and the order button keep their state; an empty selection turns
    // them off.
    if (selectedCount >= 4 && !layoutLocked) {
        set({ButtonAdd, ButtonLine, ButtonCricle, ButtonRectangle, ButtonMatrix}, true);
    } else if (selectedCount >= 1) {
        set({ButtonAdd}, true);
        set({ButtonLine, ButtonCricle, ButtonRectangle, ButtonMatrix}, false);
    } else {
        set({ButtonAdd, ButtonDelete, ButtonRename, ButtonFixturesOrder, ButtonLine, ButtonCricle, ButtonRectangle,
             ButtonMatrix},
            false);
    }
}

// Area editor ----------------------------------------------------------------------------

void CGroupGrid::AddFixturesToEditedArea(const std::vector<int>& fixtureIds, int areaId)
{
    // Moves the fixtures into areaId by taking each one out of the areas that hold it, area 1
    // excepted, and then sending the enlarged list of the target. fixtureIds must not be empty:
    // the target's members are read inside the loop, so without a pass the final update would send
    // an empty list.
    if (areaId <= 0)
        return;
    std::vector<int> working;
    for (int fixtureId : fixtureIds) {
        struct AreaRow {
            int id;
            std::vector<int> fixtures;
        };
        // The areas are read again for each fixture, because the pass before may have changed
        // them. If area 2 holds 5, 6, 7 and both 5 and 6 move, the first pass sends 6, 7 and the
        // second must start from that, or 5 would come back.
        std::vector<AreaRow> areas;
        const int walked = facade_.Send("ForEachArea", "{}", [&areas](EventData* reply) {
            AreaRow row{reply->GetInt("id"), {}};
            ReadJsonIntArray(reply, "fixture_ids", row.fixtures);
            areas.push_back(std::move(row));
        });
        if (walked != 0) {
            KitMessageBox::Show(this, QStringLiteral("editArea ForEachArea error"));
            continue;
        }
        for (AreaRow& area : areas) {
            // Read before the erase below, so a fixture that is already in the target is kept; the
            // copies gathered by later passes fall away in the unique step.
            if (area.id == areaId)
                working.insert(working.end(), area.fixtures.begin(), area.fixtures.end());
            // Area 1 keeps its fixtures; a fixture can be in it and in another area at once.
            if (area.id == 1)
                continue;
            auto it = std::find(area.fixtures.begin(), area.fixtures.end(), fixtureId);
            if (it == area.fixtures.end())
                continue;
            area.fixtures.erase(it);
            JsonRequest update;
            update.AddInt("id", area.id);
            update.AddIntArray("fixture_ids", area.fixtures);
            if (facade_.Send("UpdateArea", update) != 0)
                KitMessageBox::Show(this, QStringLiteral("EditArea UpdateArea error"));
        }
    }
    // With members 4, 7 and clicked 7, 9 the target gets 4, 7, 9; unique needs the sort, so the
    // list is sent in ascending order.
    working.insert(working.end(), fixtureIds.begin(), fixtureIds.end());
    std::sort(working.begin(), working.end());
    working.erase(std::unique(working.begin(), working.end()), working.end());
    JsonRequest update;
    update.AddInt("id", areaId);
    update.AddIntArray("fixture_ids", working);
    if (facade_.Send("UpdateArea", update) != 0)
        KitMessageBox::Show(this, QStringLiteral("EditArea UpdateArea error"));
    if (host.loadAreaList)
        host.loadAreaList();
}

// Rectangles -----------------------------------------------------------------------------

void CGroupGrid::AddRect(int id, const GridRect& rect)
{
    // The caller has already put the rectangle at the end of rects, and ids and rectangles are
    // matched by index, so a refusal has to take it off again.
    JsonRequest request;
    request.AddInt("area_id", facade_.CurrentAreaId());
    AddEdges(request, rect);
    request.AddInt("id", id);
    bool listed = false;
    const int result = facade_.Send("AddRect", request, [this, id, &listed](EventData*) {
        listed = true;
        if (host.addRectItem)
            host.addRectItem(id);
        else
            rectIds.push_back(id);
    });
    if (result != 0) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!rects.empty())
            rects.pop_back();
        // A refusal after a reply must not leave an id without its rectangle.
        if (listed && !host.addRectItem && !rectIds.empty())
            rectIds.pop_back();
    }
    update();
}

// Layouts --------------------------------------------------------------------------------

void CGroupGrid::Layout(int method)
{
    // Methods 1 to 3 need just the selected fixtures, while 4, the matrix, also takes its rows and
    // columns and the caller's own list.
    JsonRequest request;
    request.AddInt("method", method);
    request.AddIntArray("fixture_ids", SelectedIds());
    SendLayout(request);
}

void CGroupGrid::LayoutLine() { Layout(1); }
void CGroupGrid::LayoutCircle() { Layout(2); }
void CGroupGrid::LayoutRectangle() { Layout(3); }

void CGroupGrid::LayoutMatrix(int rows, int columns, const std::vector<int>& fixtureIds)
{
    JsonRequest request;
    request.AddInt("method", 4);
    request.AddInt("row_n", rows);
    request.AddInt("col_n", columns);
    request.AddIntArray("fixture_ids", fixtureIds);
    SendLayout(request);
}

void CGroupGrid::SendLayout(JsonRequest& request)
{
    // The engine moves its fixtures itself; the positions it answers are not needed here.
    facade_.Send("LayoutFixtures", request, [](EventData* reply) {
        std::vector<int> ids, xs, ys;
        ReadJsonIntArray(reply, "ids", ids);
        ReadJsonIntArray(reply, "pos_x_array", xs);
        ReadJsonIntArray(reply, "pos_y_array", ys);
    });
    update();
}

// Playback -------------------------------------------------------------------------------

void CGroupGrid::PlayScene()
{
    // Set before the request, so that a paint during the call already uses the live picture; a
    // refusal below takes it back.
    playing = true;
    timers_->Stop(kHoverTimer);
    // Kept so that StopScene stops this scene even if the current area or scene has changed
    // meanwhile.
    playedAreaId_ = facade_.CurrentAreaId();
    playedSceneId_ = facade_.CurrentSceneId();
    JsonRequest request;
    request.AddInt("area_id", playedAreaId_);
    request.AddInt("scene_id", playedSceneId_);
    request.AddInt("cycle", 1);
    request.AddInt("use_scheduler", 1);
    request.AddInt("cursel", fixtureMode ? 1 : 0);
    // The callback may outlive the grid, so it holds the shared pointer and not this; the
    // destructor sets what it points to null.
    std::shared_ptr<CGroupGrid*> self = self_;
    const int result = facade_.Send("ScenePlay", request, [self](EventData* event) {
        if (CGroupGrid* grid = *self)
            grid->OnPlayEvent(event);
    });
    if (result != 0) {
        playing = false;
        events_.playedFrames = 0;
        facade_.SendEngineEvent(PanelEvent::TimelineCursor, -1);
        // The grid is idle again, and so is its hover label.
        timers_->Start(kHoverTimer, kHoverPeriodMs);
        update();
    }
}

// Works from the ids saved by PlayScene. The area's fixtures are fetched first because the stop
// request carries them, and the hover timer that PlayScene stopped runs again.
void CGroupGrid::StopScene()
{
    std::vector<int> fixtureIds;
    JsonRequest area;
    area.AddInt("id", playedAreaId_);
    facade_.Send("GetArea", area, [&fixtureIds](EventData* reply) { ReadJsonIntArray(reply, "fixture_ids", fixtureIds); });
    playing = false;
    JsonRequest request;
    request.AddInt("area_id", playedAreaId_);
    request.AddInt("scene_id", playedSceneId_);
    request.AddInt("cycle", 1);
    request.AddInt("use_scheduler", 1);
    request.AddIntArray("fixture_ids", fixtureIds);
    facade_.Send("SceneStop", request);
    timers_->Start(kHoverTimer, kHoverPeriodMs);
    update();
}

void CGroupGrid::PauseScene() { facade_.Send("ScenePause", "{}"); }

void CGroupGrid::ContinueScene() { facade_.Send("SceneContinue", "{}"); }

void CGroupGrid::OnPlayEvent(EventData* event)
{
    if (event == nullptr)
        return;
    const int code = event->GetInt("event");
    switch (code) {
    case 2: {
        const auto* universes = static_cast<const UniverseTable*>(ReadJsonPointer(event, "uvs"));
        const auto* images = static_cast<const FrameImages*>(ReadJsonPointer(event, "ris"));
        {
            // Limited to the copying: output and delivery run after the lock is released, because
            // a handler that repaints takes the same mutex, which is not recursive.
            std::lock_guard<std::mutex> hold(lock_);
            if (universes != nullptr)
                CGroupGridModel::ApplyFrameColors(*universes);
            if (!fixtureMode && images != nullptr)
                CGroupGridModel::ApplyRectImages(*images);
        }
        facade_.OutputUniverses(universes);
        events_.Deliver(facade_, code);
        break;
    }
    case 6:
        events_.playedFrames = 0;
        events_.Deliver(facade_, code);
        break;
    default:
        events_.Deliver(facade_, code);
        break;
    }
}

void CGroupGrid::ApplyFrameColors(const UniverseTable* universes)
{
    if (universes == nullptr)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    CGroupGridModel::ApplyFrameColors(*universes);
}

void CGroupGrid::ApplyRectImages(const FrameImages* images)
{
    if (images == nullptr)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    CGroupGridModel::ApplyRectImages(*images);
}

void CGroupGrid::Redraw()
{
    // Paints the frame at once. The flag makes paintEvent show the picture as composed here, since
    // a second ComposeLive would find the rectangle rows already cleared and lose them.
    EnsureBackBuffer();
    ComposeLive(backBuffer_);
    liveFramePending_ = true;
    repaint();
}

// Painting -------------------------------------------------------------------------------

QSize CGroupGrid::ClientSize() const
{
    // At least 1 by 1, so the back buffer is never empty: 120 by 80 leaves 104 by 64, and a widget
    // narrower than the bar still gets one pixel.
    return QSize(std::max(width() - kBarThickness, 1), std::max(height() - kBarThickness, 1));
}

void CGroupGrid::EnsureBackBuffer()
{
    const QSize size = ClientSize();
    // A new QImage holds undefined pixels until a compose method fills it.
    if (backBuffer_.size() != size)
        backBuffer_ = QImage(size, QImage::Format_RGB32);
}

const QImage& CGroupGrid::RenderBackBuffer()
{
    EnsureBackBuffer();
    if (playing)
        ComposeLive(backBuffer_);
    else
        ComposeNormal(backBuffer_);
    return backBuffer_;
}

void CGroupGrid::paintEvent(QPaintEvent*)
{
    EnsureBackBuffer();
    if (liveFramePending_) {
        liveFramePending_ = false;
    } else if (playing) {
        ComposeLive(backBuffer_);
    } else {
        ComposeNormal(backBuffer_);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, backBuffer_);
    // The corner between the two scroll bars.
    painter.fillRect(QRect(width() - kBarThickness, height() - kBarThickness, kBarThickness, kBarThickness),
                     palette().window());
    if (!playing)
        UpdateScrollBars();
}

namespace {

// Background and grid lines, shared by both pictures.
void DrawBackground(QPainter& painter, const CGroupGridModel& grid, QSize size)
{
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    DrawBox(painter, GridRect{0, 0, size.width(), size.height()}, &kGridPen, QBrush(kBackground));
    // The lines are stepped in content coordinates and converted one by one, so they follow the
    // same conversion as the cells.
    const GridRect view = grid.VisibleContent(size);
    const int top = grid.ToClient(QPoint(0, view.top)).y();
    const int bottom = grid.ToClient(QPoint(0, view.bottom)).y();
    for (int x = view.left; x < view.right; x += CGroupGridModel::kScrollGrain)
        painter.fillRect(QRect(grid.ToClient(QPoint(x, 0)).x(), top, 1, bottom - top), kGridPen);
    const int left = grid.ToClient(QPoint(view.left, 0)).x();
    const int right = grid.ToClient(QPoint(view.right, 0)).x();
    for (int y = view.top; y < view.bottom; y += CGroupGridModel::kScrollGrain)
        painter.fillRect(QRect(left, grid.ToClient(QPoint(0, y)).y(), right - left, 1), kGridPen);
}

}  // namespace

int CGroupGrid::AccessibleItemCount() const
{
    // lock_ is not mutable, hence the cast in this const method. The caller must not hold the lock
    // already, as with the two methods below.
    std::lock_guard<std::mutex> hold(const_cast<std::mutex&>(lock_));
    return CaptionItemCount();
}

bool CGroupGrid::AccessibleItem(int index, Item& out) const
{
    std::lock_guard<std::mutex> hold(const_cast<std::mutex&>(lock_));
    return CaptionItem(index, out);
}

int CGroupGrid::AccessibleItemAt(QPoint point) const
{
    std::lock_guard<std::mutex> hold(const_cast<std::mutex&>(lock_));
    return CaptionItemAt(point);
}

// Must run without lock_, as it sends requests. An empty result means the fixture was refused or
// gave no reply; a model that cannot be read is replaced by the name for missing models, so the
// label still shows id and address, such as ID:12 @:101.
QString CGroupGrid::HoverLabelText()
{
    JsonRequest fixture;
    fixture.AddInt("id", hoverFixtureId);
    int modelId = 0;
    int address = 0;
    bool haveFixture = false;
    if (facade_.Send("GetFixture", fixture, [&](EventData* reply) {
            haveFixture = true;
            modelId = reply->GetInt("model_id");
            address = reply->GetInt("addr");
        }) != 0 || !haveFixture)
        return {};
    JsonRequest model;
    model.AddInt("id", modelId);
    std::string name;
    bool haveModel = false;
    if (facade_.Send("GetFixtureModel", model, [&](EventData* reply) {
            haveModel = true;
            name = reply->GetString("name");
        }) != 0 || !haveModel)
        name = MissingModelName(modelId).toStdString();
    return QString::asprintf("\n %s\n\n ID:%d @:%d", name.c_str(), hoverFixtureId, address);
}

std::vector<int> CGroupGrid::EditedAreaFixtureIds()
{
    std::vector<int> ids;
    JsonRequest request;
    request.AddInt("id", editedAreaId);
    facade_.Send("GetArea", request, [&ids](EventData* reply) { ReadJsonIntArray(reply, "fixture_ids", ids); });
    return ids;
}

// Paints in layers, and each covers those before it: cells, numbers, selection, order marks, the
// edited area, band and hover label, preview, dimmed fixtures, rectangles. Moving a block changes
// what hides what; a dimmed fixture, for example, stays black even when it is in the preview.
void CGroupGrid::ComposeNormal(QImage& image)
{
    const QSize size = image.size();
    const bool drawCells = facade_.drawGridCells;
    const bool previewShown = !GroupsPaneShowsRects();
    // Engine requests first: the lock is never held while one is sent.
    const bool hoverShown = drawCells && hoverFixtureId != -1 && fixtureMode;
    const QString hoverText = hoverShown ? HoverLabelText() : QString();
    bool overlayShown = false;
    std::vector<int> overlay;
    if (areaEditorMode && editedAreaId != 0 && !cells.empty()) {
        overlay = EditedAreaFixtureIds();
        overlayShown = true;
    }

    std::lock_guard<std::mutex> hold(lock_);
    QPainter painter(&image);
    painter.setFont(GridFont());
    DrawBackground(painter, *this, size);
    const GridRect view = VisibleContent(size);
    const QColor blackColour(Qt::black);
    const QColor* black = &blackColour;

    // The lists painted below can name fixtures without a cell on this grid; those are passed
    // over.
    auto boxOf = [this](int id, GridRect& out) {
        auto it = cells.find(id);
        if (it == cells.end())
            return false;
        out = it->second.Box();
        return true;
    };

    if (drawCells) {
        for (const auto& [id, cell] : cells) {
            const GridRect box = cell.Box();
            if (Overlaps(box, view))
                DrawBox(painter, ToClient(box), black, QBrush(kCellBrush));
        }
        if (zoomIndex == 0) {
            for (const auto& [id, cell] : cells) {
                const GridRect box = cell.Box();
                if (!Overlaps(box, view))
                    continue;
                // The number covers the cell from 20 content units below its top, padded to three
                // digits: 7 is shown as 007.
                const GridRect number = ToClient(GridRect{box.left, box.top + 20, box.right, box.bottom});
                DrawBox(painter, number, black, QBrush(kBackground));
                painter.setPen(Qt::black);
                painter.setBackgroundMode(Qt::OpaqueMode);
                painter.setBackground(Qt::white);
                painter.drawText(QRect(number.left, number.top, number.Width(), number.Height()),
                                 Qt::AlignHCenter | Qt::AlignTop, QString::asprintf("%03d", id));
                painter.setBackgroundMode(Qt::TransparentMode);
            }
        }
        if (!areaEditorMode) {
            for (const auto& [id, cell] : cells)
                if (cell.selected && Overlaps(cell.Box(), view))
                    DrawBox(painter, ToClient(cell.Box()), &kHighlight, Qt::NoBrush);
        }
        // Marks appear once a recording has placed its first fixture, since the counter is -1
        // until then. Places count from 0, so the mark for place 0 reads 1.
        if (orderCounter != -1 && ordering) {
            for (const auto& [id, index] : orderMarks) {
                GridRect box;
                if (!boxOf(id, box) || !Overlaps(box, view))
                    continue;
                DrawBox(painter, ToClient(box), black, QBrush(kOrderBrush));
                const GridRect textBox = ToClient(GridRect{box.left, box.top + 10, box.right, box.bottom});
                painter.setPen(Qt::black);
                painter.drawText(QRect(textBox.left, textBox.top, textBox.Width(), textBox.Height()),
                                 Qt::AlignHCenter | Qt::AlignTop, QString::number(index + 1));
            }
        }
    }
    if (overlayShown) {
        for (int id : overlay) {
            GridRect box;
            if (boxOf(id, box))
                DrawBox(painter, ToClient(box), nullptr, QBrush(QColor(255, 0, 0, 128)));
        }
    }
    if (drawCells) {
        // A negative left means no band. The band is already in client coordinates, so it is drawn
        // without conversion.
        if (rubberBand.left >= 0)
            DrawBox(painter, rubberBand, &kHighlight, Qt::NoBrush);
        if (hoverShown) {
            const QSize fit = LabelSize(painter, hoverText, QSize(110, 40));
            // The label hangs 20 pixels below the mouse: at 50, 30 with a size of 110 by 40 it
            // spans 50 to 160 across and 50 to 90 down.
            const GridRect label{mousePoint.x(), mousePoint.y() + 20, mousePoint.x() + fit.width(),
                                 mousePoint.y() + 20 + fit.height()};
            DrawBox(painter, label, black, QBrush(kLabel));
            if (!hoverText.isEmpty()) {
                painter.setPen(Qt::black);
                painter.drawText(QRect(label.left + 1, label.top, label.Width() - 2, label.Height()),
                                 Qt::AlignLeft | Qt::AlignTop, hoverText);
            }
        }
    }
    if (previewShown) {
        for (int id : previewFixtureIds) {
            GridRect box;
            if (boxOf(id, box))
                DrawBox(painter, ToClient(box), black, QBrush(ToQColor(previewColor)));
        }
    }
    for (int id : dimmedFixtureIds) {
        GridRect box;
        if (boxOf(id, box))
            DrawBox(painter, ToClient(box), black, QBrush(Qt::black));
    }
    if (!fixtureMode) {
        const QColor* orange = &kRectOrange;
        const QBrush white(QColor(255, 255, 255, 100));
        for (size_t i = 0; i < rects.size(); ++i) {
            // The dragged rectangle is drawn from dragPreview further down, since rects keeps its
            // old place until the button is released.
            if (rectDragging && static_cast<int>(i) == selectedRect)
                continue;
            DrawBox(painter, ToClient(rects[i]), orange, white);
        }
        if (!newRectBand.IsZero()) {
            newRectBand = newRectBand.Normalized();
            DrawBox(painter, newRectBand, orange, white);
        }
        if (rectDragging && selectedRect != -1) {
            painter.setPen(QPen(kRectOrange, 1));
            painter.setBrush(QColor(229, 121, 72, 100));
            painter.drawRect(QRectF(dragPreview.x, dragPreview.y, dragPreview.width, dragPreview.height));
            painter.setBrush(Qt::NoBrush);
        }
        if (drawCells && !rectDragging) {
            if (!rects.empty() && selectedRect >= 0 && selectedRect < static_cast<int>(rects.size())) {
                rectScreenBox = ToClient(rects[static_cast<size_t>(selectedRect)]);
                DrawBox(painter, rectScreenBox, nullptr, QBrush(QColor(229, 121, 72, 100)));
            }
            if (!drawingNewRect) {
                // There is no break, so where rectangles overlap, each one under the mouse paints
                // its label at the same spot and the last in the list ends up on top.
                for (size_t i = 0; i < rects.size(); ++i) {
                    if (!ToClient(rects[i]).Contains(mousePoint))
                        continue;
                    const QString text = RectLabelText(i < rectIds.size() ? rectIds[i] : 0, rects[i]);
                    const QSize fit = LabelSize(painter, text, QSize(100, 45));
                    const GridRect label{mousePoint.x(), mousePoint.y() + 20, mousePoint.x() + fit.width(),
                                         mousePoint.y() + 20 + fit.height()};
                    DrawBox(painter, label, nullptr, QBrush(kLabel));
                    painter.setPen(Qt::black);
                    painter.drawText(QRect(label.left, label.top, label.Width(), label.Height()),
                                     Qt::AlignHCenter | Qt::AlignTop, text);
                }
            }
        }
    }
}

// Draws the live colour of each cell and, in rectangle mode, the frame's rectangle cells. Those
// rows are used up here: they are cleared at the end, so a further paint shows none until new
// images arrive.
void CGroupGrid::ComposeLive(QImage& image)
{
    const QSize size = image.size();
    std::lock_guard<std::mutex> hold(lock_);
    QPainter painter(&image);
    DrawBackground(painter, *this, size);
    const QColor* pen = &kGridPen;
    for (const auto& [id, cell] : cells)
        DrawBox(painter, ToClient(cell.Box()), pen, QBrush(ToQColor(cell.liveColor)));
    if (!fixtureMode) {
        for (const auto& [id, rows] : rectCellRows) {
            const auto colours = rectColorRows.find(id);
            for (size_t r = 0; r < rows.size(); ++r) {
                for (size_t c = 0; c < rows[r].size(); ++c) {
                    // A cell without a matching colour stays 0, which is black.
                    uint32_t colour = 0;
                    if (colours != rectColorRows.end() && r < colours->second.size() && c < colours->second[r].size())
                        colour = colours->second[r][c];
                    const GridRect& cell = rows[r][c];
                    // Widened by 2 on each side and 1 above and below: 10, 10, 20, 20 becomes 8,
                    // 9, 22, 21.
                    const GridRect grown{cell.left - 2, cell.top - 1, cell.right + 2, cell.bottom + 1};
                    DrawBox(painter, ToClient(grown), pen, QBrush(ToQColor(colour)));
                }
            }
        }
        rectCellRows.clear();
        rectColorRows.clear();
    }
}

// Scrolling ------------------------------------------------------------------------------

void CGroupGrid::LayoutScrollBars()
{
    const QSize client = ClientSize();
    vbar_->setGeometry(client.width(), 0, kBarThickness, client.height());
    hbar_->setGeometry(0, client.height(), client.width(), kBarThickness);
}

void CGroupGrid::UpdateScrollBars()
{
    const GridRect view = VisibleContent(ClientSize());
    const int pageH = std::max(view.Height(), 1);
    const int pageW = std::max(view.Width(), 1);
    vbar_->setPageStep(pageH);
    hbar_->setPageStep(pageW);
    // The largest value is the last position that still fills the view: content from 0 to 1000
    // with a page of 300 gives 0 to 700, and content smaller than the page gives no travel. A
    // changed range can move the bar's value, which Qt reports to OnScrollValue.
    vbar_->setRange(contentExtent.top, std::max(contentExtent.top, contentExtent.bottom - pageH));
    hbar_->setRange(contentExtent.left, std::max(contentExtent.left, contentExtent.right - pageW));
}

void CGroupGrid::OnScrollValue(Qt::Orientation orientation, int value)
{
    const int origin = OriginForPosition(value);
    int& target = orientation == Qt::Vertical ? scrollY : scrollX;
    if (target == origin)
        return;
    target = origin;
    scrollX = OriginForPosition(scrollX);
    scrollY = OriginForPosition(scrollY);
    update();
}

void CGroupGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutScrollBars();
    UpdateScrollBars();
}

void CGroupGrid::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    auto step = [](QScrollBar* bar, int d) {
        // Only the sign counts: a delta of 120 and one of 240 both move one kScrollLine, and a
        // positive one moves back towards the start.
        if (d != 0)
            bar->setValue(bar->value() + (d > 0 ? -kScrollLine : kScrollLine));
    };
    step(vbar_, delta.y());
    step(hbar_, delta.x());
    event->accept();
}

// Hover and context menu -----------------------------------------------------------------

bool CGroupGrid::HoverTimerActive() const { return timers_->IsActive(kHoverTimer); }

void CGroupGrid::HoverTick(QPoint client)
{
    if (dragging)
        return;
    // A label needs two ticks at the same content point: the first stores the point and hides the
    // old label, the second finds the cell. Scrolling under a resting mouse changes the content
    // point and so counts as movement. Where cells overlap, the last one in the map wins.
    const QPoint content = ToContent(client);
    if (content == hoverPoint) {
        for (const auto& [id, cell] : cells) {
            if (cell.Box().Contains(content)) {
                hoverFixtureId = id;
                update();
            }
        }
        return;
    }
    hoverFixtureId = -1;
    hoverPoint = content;
    update();
}

void CGroupGrid::ContextClick(QPoint client)
{
    const int id = HitTest(ToContent(client));
    if (id == -1)
        return;
    contextFixtureId = id;
    const GridCell* cell = Cell(id);
    // A cell without a fixture, or a uuid of -1, gets the command greyed out.
    const bool enabled = cell != nullptr && cell->fixture != nullptr && cell->fixture->uuid != -1;
    // The menu runs its own event loop, in which the hover timer would go on ticking. Afterwards
    // it starts again unless a scene is playing and had already stopped it.
    const bool hoverRan = timers_->IsActive(kHoverTimer);
    timers_->Stop(kHoverTimer);
    int chosen = 0;
    const QPoint global = mapToGlobal(client);
    if (host.runContextMenu) {
        chosen = host.runContextMenu(global, enabled);
    } else {
        QMenu menu(this);
        QAction* action = menu.addAction(QStringLiteral("SetUuid"));
        action->setEnabled(enabled);
        chosen = menu.exec(global) == action ? kSetUuidCommand : 0;
    }
    if (hoverRan || !playing)
        timers_->Start(kHoverTimer, kHoverPeriodMs);
    if (chosen == kSetUuidCommand && enabled)
        KitMessageBox::Show(this, QStringLiteral("DDDDD"));
}

// Mouse ----------------------------------------------------------------------------------

void CGroupGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        LeftButtonDown(event->position().toPoint());
}

void CGroupGrid::mouseMoveEvent(QMouseEvent* event) { MouseMove(event->position().toPoint()); }

void CGroupGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        LeftButtonUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        ContextClick(event->position().toPoint());
}

void CGroupGrid::LeftButtonDown(QPoint p)
{
    // Mouse tracking sends moves without a button held, and RectMouseMove uses this flag to tell
    // them from a drag.
    buttonReleased = false;
    if (fixtureMode)
        FixtureButtonDown(p);
    else
        RectButtonDown(p);
}

void CGroupGrid::MouseMove(QPoint p)
{
    if (fixtureMode)
        FixtureMouseMove(p);
    else
        RectMouseMove(p);
    mousePoint = p;
    if (!fixtureMode && !rects.empty())
        update();  // the rectangle label follows the mouse
}

void CGroupGrid::LeftButtonUp(QPoint)
{
    if (fixtureMode)
        FixtureButtonUp();
    else
        RectButtonUp();
    buttonReleased = true;
}

void CGroupGrid::FixtureButtonDown(QPoint p)
{
    const int hit = HitTest(ToContent(p));
    if (hit != -1) {
        if (orderOwner) {
            // The owner is copied and called from the event loop once this press is handled, so
            // clearing orderOwner in between cannot empty the function being called. Qt drops the
            // queued call if the grid is destroyed first.
            auto owner = orderOwner;
            QMetaObject::invokeMethod(this, [owner, hit] { owner(hit); }, Qt::QueuedConnection);
        }
        // A press on a selected cell starts a drag; on an unselected one it starts a band of no
        // size, and what that covers is decided on release.
        if (Cell(hit)->selected) {
            dragging = true;
            dragStart = p;
            dragAnchorId = hit;
            update();
            if (areaEditorMode)
                AddFixturesToEditedArea({hit}, editedAreaId);
        }
    } else {
        UnselectAll();
    }
    if (!dragging)
        rubberBand = {p.x(), p.y(), p.x(), p.y()};
    update();
}

void CGroupGrid::FixtureMouseMove(QPoint p)
{
    if (dragging && !areaEditorMode && !layoutLocked) {
        // Each moved fixture is sent on the way, not at the release, so the engine follows the
        // drag.
        DragSelectedTo(dragStart, p, [this](const zuvaro::dmx::Fixture& fixture, float x, float y) {
            JsonRequest request;
            request.AddInt("id", fixture.id);
            request.AddDouble("pos_x", x);
            request.AddDouble("pos_y", y);
            facade_.Send("UpdateFixture", request);
        });
    } else if (rubberBand.left >= 0) {
        // The left and top stay at the press point, so left is never negative while a band is
        // open, however far the mouse goes.
        rubberBand.right = p.x();
        rubberBand.bottom = p.y();
    }
    update();
}

void CGroupGrid::FixtureButtonUp()
{
    ResetDragOrigins();
    if (rubberBand.left >= 0) {
        const std::vector<int> collected = SelectInBand(rubberBand);
        if (areaEditorMode && !collected.empty())
            AddFixturesToEditedArea(collected, editedAreaId);
        rubberBand.left = -1;
        update();
    }
    dragging = false;
    ReportSelection();
}

void CGroupGrid::RectButtonDown(QPoint p)
{
    if (host.addRectToggleChecked && host.addRectToggleChecked()) {
        drawingNewRect = true;
        // rectStart is in content coordinates here and in client coordinates in the branch below;
        // RectMouseMove relies on the same split.
        rectStart = ToContent(p);
        newRectContent = RectOverCells(SnappedRect(rectStart, rectStart));
        newRectBand = ToClient(newRectContent);
    } else {
        for (size_t i = 0; i < rects.size(); ++i) {
            if (!ToClient(rects[i]).Contains(p)) {
                // Each miss clears the selection, so a click outside all rectangles ends with
                // none; the search stops at the first hit, so the lowest index wins in an overlap.
                selectedRect = -1;
                if (host.disableRectDelete)
                    host.disableRectDelete();
                continue;
            }
            selectedRect = static_cast<int>(i);
            if (host.selectRectFromGrid)
                host.selectRectFromGrid(selectedRect);
            rectStart = p;
            rectChosenFromList = false;
            break;
        }
    }
    update();
}

void CGroupGrid::RectMouseMove(QPoint p)
{
    if (drawingNewRect && host.addRectToggleChecked && host.addRectToggleChecked()) {
        newRectContent = RectOverCells(SnappedRect(rectStart, ToContent(p)));
        newRectBand = ToClient(newRectContent);
        update();
    }
    if (selectedRect >= 0 && selectedRect < static_cast<int>(rects.size()) && !rectChosenFromList && !buttonReleased &&
        !layoutLocked) {
        const QPoint d = p - rectStart;
        if (!d.isNull()) {
            rectDragging = true;
            const GridRect box = ToClient(rects[static_cast<size_t>(selectedRect)]);
            // Only the preview moves: with the box at 40, a press at 50 and the mouse at 65, its
            // left edge is 55.
            dragPreview = {static_cast<float>(box.left + d.x()), static_cast<float>(box.top + d.y()),
                           static_cast<float>(box.Width()), static_cast<float>(box.Height())};
            update();
        }
    }
}

void CGroupGrid::RectButtonUp()
{
    if (!newRectBand.IsZero()) {
        const GridRect rect = newRectContent.Normalized();
        {
            // Must come before AddRect, which takes the last rectangle off when the engine
            // refuses.
            std::lock_guard<std::mutex> hold(lock_);
            rects.push_back(rect);
        }
        AddRect(nextRectId, rect);
        ++nextRectId;
        drawingNewRect = false;
        newRectBand = {};
        newRectContent = {};
        if (host.uncheckAddRectToggle)
            host.uncheckAddRectToggle();
    }
    if (rectDragging && selectedRect >= 0 && selectedRect < static_cast<int>(rects.size())) {
        const GridRect client{static_cast<int>(std::trunc(dragPreview.x)), static_cast<int>(std::trunc(dragPreview.y)),
                              static_cast<int>(std::trunc(dragPreview.x + dragPreview.width)),
                              static_cast<int>(std::trunc(dragPreview.y + dragPreview.height))};
        const GridRect rect = ToContent(client);
        {
            std::lock_guard<std::mutex> hold(lock_);
            rects[static_cast<size_t>(selectedRect)] = rect;
        }
        JsonRequest request;
        request.AddInt("area_id", facade_.CurrentAreaId());
        request.AddInt("id", static_cast<size_t>(selectedRect) < rectIds.size() ? rectIds[static_cast<size_t>(selectedRect)] : -1);
        AddEdges(request, rect);
        facade_.Send("UpdateRect", request);
        rectDragging = false;
        dragPreview = {};
        selectedRect = -1;
    }
    update();
}

CGroupGrid* MainFixtureGrid(const UIDataServer& facade)
{
    // Null when no hook is set, when it returns null or when the main grid is of another class.
    return facade.windows.mainGrid ? dynamic_cast<CGroupGrid*>(facade.windows.mainGrid()) : nullptr;
}
