/*
 * Joins two toolbars, two tabs, two lists and a fixture grid in one pane and keeps them in step
 * with the engine's current area. The constructor ties the children together through signals and
 * the grid's host callbacks; buttons end in OnCommand, engine events in Notify. Reload reads
 * groups and rectangles from the engine, and edits go out as further requests, with the local
 * lists changed by hand. A row in a list is also the index into groupIds_ or the grid's rectIds,
 * so list and ids must change together. Reload and DeleteRect change the rectangles under the
 * grid's lock.
 */
#include "layout/CGroupsPane.h"

#include "kit/KitIds.h"
#include "kit/KitToolBar.h"
#include "layout/CFixtureSort.h"
#include "layout/CGroupGrid.h"
#include "layout/CListBoxCH.h"
#include "layout/MatrixLayoutDlg.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"

#include "core/model/Area.h"
#include "core/model/Group.h"

#include <QKeyEvent>
#include <QTabBar>

#include <algorithm>

namespace {
constexpr int kButtonSide = 30;
// Groups toolbar positions (separators not counted).
constexpr int kAdd = 0, kDelete = 1, kRename = 2, kOrder = 3, kLock = 9;
// These are places counted along the toolbar, not command ids, and the tooltip tables in
// ApplyLanguage follow the same order; moving a button means changing both.
constexpr int kLine = 10, kCircle = 11, kRectangle = 12, kMatrix = 13;
// Rectangles toolbar positions.
constexpr int kRectAdd = 0, kRectDelete = 1, kRectLock = 3;

// The ids of the effects linked to a track, as the engine lists them.
std::vector<int> EffectIdsOf(UIDataServer& facade, JsonRequest& track)
{
    // The list is complete when Send returns, as the code relies on the callback running inside
    // the call. DeleteRect can thus delete the effects after the engine has finished listing them.
    std::vector<int> ids;
    facade.Send("ForEachEffect", track, [&ids](EventData* reply) { ids.push_back(reply->GetInt("id")); });
    return ids;
}
}  // namespace

CGroupsPane::CGroupsPane(UIDataServer& facade, QWidget* parent) : QWidget(parent), facade_(facade)
{
    KitIds::Set(this, kPaneId);
    setAutoFillBackground(true);

    groupsBar_ = new KitToolBar(this);
    groupsBar_->LoadToolBar(kGroupsToolBar);
    groupsBar_->SetButtonSize(kButtonSide);
    rectsBar_ = new KitToolBar(this);
    rectsBar_->LoadToolBar(kRectsToolBar);
    rectsBar_->SetButtonSize(kButtonSide);
    rectsBar_->hide();
    for (KitToolBar* bar : {groupsBar_, rectsBar_})
        connect(bar, &KitToolBar::CommandRequested, this, [this](int id) { OnCommand(id); });

    tabs_ = new QTabBar(this);
    KitIds::Set(tabs_, kTabsId);
    const LanguageTexts& texts = LanguageTexts::Instance();
    tabs_->addTab(texts.GetControlText("ID_GROUPS_TAB01"));
    tabs_->addTab(texts.GetControlText("ID_GROUPS_TAB02"));
    tabs_->setDrawBase(true);
    tabs_->setExpanding(false);

    groups_ = new CListBoxCH(this);
    KitIds::Set(groups_, kGroupsListId);
    rects_ = new CListBoxCH(this);
    KitIds::Set(rects_, kRectsListId);
    rects_->hide();
    groups_->setAccessibleName(texts.GetControlText("ID_GROUP"));
    rects_->setAccessibleName(texts.GetControlText("ID_GROUPS_TAB02"));
    connect(groups_, &CListBoxCH::RowClicked, this, [this](int row) {
        if (!ShowsRects())
            SelectGroup(row);
    });
    connect(rects_, &CListBoxCH::RowClicked, this, [this](int row) {
        if (ShowsRects())
            SelectRect(row);
    });
    connect(groups_, &CListBoxCH::ItemEdited, this, [this](int row) { OnGroupEdited(row); });

    grid_ = new CGroupGrid(facade_, this);
    grid_->setAccessibleName(texts.GetControlText("ACC_FIXTURE_GRID"));
    KitIds::Set(grid_, kGridId);
    grid_->host.enableGroupButton = [this](int index, bool enabled) { groupsBar_->SetButtonEnabled(index, enabled); };
    grid_->host.addRectToggleChecked = [this] { return addRectChecked_; };
    grid_->host.uncheckAddRectToggle = [this] {
        addRectChecked_ = false;
        rectsBar_->SetButtonChecked(kRectAdd, false);
    };
    grid_->host.disableRectDelete = [this] { rectsBar_->SetButtonEnabled(kRectDelete, false); };
    grid_->host.selectRectFromGrid = [this](int index) { SelectRectFromGrid(index); };
    grid_->host.addRectItem = [this](int id) { AddRectItem(id); };
    // Connected after the tabs were added and the grid made: adding the first tab already changes
    // the current one, and SwitchKind would then use lists and a grid that don't exist yet.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) { SwitchKind(tab); });

    // The lists are watched at their viewports, because that is where a Qt scroll area receives
    // its mouse events.
    for (QWidget* child : std::initializer_list<QWidget*>{groupsBar_, rectsBar_, tabs_, groups_->viewport(),
                                                          rects_->viewport(), grid_})
        child->installEventFilter(this);

    // With nothing chosen there is nothing to act on. SelectGroup enables the first four again,
    // and the grid switches buttons through host.enableGroupButton.
    SetGroupButtons({kAdd, kDelete, kRename, kOrder, kLine, kCircle, kRectangle, kMatrix}, false);
    rectsBar_->SetButtonEnabled(kRectDelete, false);

    facade_.AddObserver(this);
    // These functions capture the pane, so the destructor has to clear them before the pane is
    // gone.
    facade_.windows.mainGrid = [this] { return grid_; };
    facade_.windows.repaintMainGrid = [this] { grid_->update(); };
    facade_.windows.mainGridRects = [this](std::vector<int>& ids, int& selected) {
        ids = grid_->rectIds;
        selected = grid_->selectedRect;
    };
    facade_.windows.groupsPaneShowsRects = [this] { return ShowsRects(); };

    // The dialogs sit behind function members, which OrderGroup and LayoutMatrix treat as
    // cancelled when empty. The caller's values are written only after the user accepts.
    runFixtureOrder = [this](std::vector<int>& ids) {
        CFixtureSort dialog(facade_, ids, this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        ids = dialog.FixtureIds();
        return true;
    };
    runMatrix = [this](const std::vector<int>& choices, int& rows, int& columns) {
        MatrixLayoutDlg dialog(choices, choices, this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        rows = dialog.Rows();
        columns = dialog.Columns();
        return true;
    };

    // -1 stands for no area. Then the lists stay empty and only the switch for adding a rectangle
    // has still to be turned off.
    if (facade_.CurrentAreaId() != -1) {
        shownArea_ = facade_.GetCurrentArea();
        Reload();
    } else {
        rectsBar_->SetButtonEnabled(kRectAdd, false);
    }
    LayOut();
}

CGroupsPane::~CGroupsPane()
{
    facade_.RemoveObserver(this);
    facade_.windows.mainGrid = nullptr;
    facade_.windows.repaintMainGrid = nullptr;
    facade_.windows.mainGridRects = nullptr;
    facade_.windows.groupsPaneShowsRects = nullptr;
}

int CGroupsPane::AreaId() const { return facade_.CurrentAreaId(); }

bool CGroupsPane::ShowsRects() const { return tabs_->currentIndex() == TabRects; }

void CGroupsPane::SetGroupButtons(std::initializer_list<int> indexes, bool enabled)
{
    for (int index : indexes)
        groupsBar_->SetButtonEnabled(index, enabled);
}

void CGroupsPane::NotifySelection()
{
    // The pane passes itself as sender, and Notify ignores events from that sender, so its own
    // news doesn't reload it.
    facade_.NotifyObservers(this, PanelEvent::FixtureSelectionChanged, 0);
}

// Layout ---------------------------------------------------------------------------------

void CGroupsPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void CGroupsPane::LayOut()
{
    const int w = width();
    const int h = height();
    int barHeight = kTabsTop;
    // Both strips are measured although one is hidden, so the tabs keep their place when the kind
    // changes.
    for (KitToolBar* bar : {groupsBar_, rectsBar_}) {
        barHeight = std::max(barHeight, bar->LayoutHeight());
        bar->setGeometry(0, 0, w, bar->LayoutHeight());
    }
    // The tabs sit below the taller of the strips (30 pixels with the kit's usual style).
    const int tabsTop = std::max(kTabsTop, barHeight);
    const int top = tabsTop + kTabsHeight;
    tabs_->setGeometry(0, tabsTop, w, kTabsHeight);
    groups_->setGeometry(0, top, kListWidth, std::max(0, h - top));
    rects_->setGeometry(0, top, kListWidth, std::max(0, h - top));
    grid_->setGeometry(kListWidth, top, std::max(0, w - kListWidth), std::max(0, h - top));
}

void CGroupsPane::keyPressEvent(QKeyEvent* event)
{
    // Escape ends here instead of travelling up to a parent, where a dialog could close on it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CGroupsPane::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        // Presses and releases are only noted, not consumed: the event still goes on to the child.
        // The grid thus knows the last state of the left button even when it was released over a
        // toolbar or list.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            grid_->buttonReleased = event->type() == QEvent::MouseButtonRelease;
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Engine state ---------------------------------------------------------------------------

void CGroupsPane::Reload()
{
    const int areaId = facade_.CurrentAreaId();
    // Without an area the old contents stay as they are; FollowCurrentArea is the one that empties
    // the pane.
    if (!facade_.GetArea(areaId))
        return;
    rectsBar_->SetButtonEnabled(kRectAdd, true);
    ClearGroupsAndRects();
    JsonRequest area;
    area.AddInt("area_id", areaId);
    facade_.Send("ForEachGroup", area, [this](EventData* reply) {
        groups_->AddItem(QString::fromStdString(reply->GetString("name")));
        groupIds_.push_back(reply->GetInt("id"));
    });

    // The rectangles are collected first, so this method doesn't hold the grid's lock while the
    // engine answers. Each id is then added together with its rectangle under one lock, and a
    // reader holding the lock never finds one without the other.
    std::vector<std::pair<int, GridRect>> loaded;
    facade_.Send("ForEachRect", area, [&loaded](EventData* reply) {
        loaded.push_back({reply->GetInt("id"),
                          GridRect{reply->GetInt("l"), reply->GetInt("t"), reply->GetInt("r"), reply->GetInt("b")}});
    });
    for (const auto& [id, rect] : loaded) {
        rects_->AddItem(QStringLiteral("Rect %1").arg(id));
        std::lock_guard<std::mutex> hold(grid_->Lock());
        grid_->rectIds.push_back(id);
        grid_->rects.push_back(rect);
        grid_->nextRectId = id + 1;
    }
    grid_->ShowArea(areaId);
}

void CGroupsPane::ClearGroupsAndRects()
{
    groups_->DeleteAllRows();
    groupIds_.clear();
    rects_->DeleteAllRows();
    {
        // Rectangles, ids and selection go under one lock, since an index left over from the old
        // list would point past the empty one. The next id falls back to 1 for an area without
        // rectangles.
        std::lock_guard<std::mutex> hold(grid_->Lock());
        grid_->rects.clear();
        grid_->rectIds.clear();
        grid_->selectedRect = -1;
        grid_->nextRectId = 1;
    }
}

void CGroupsPane::FollowCurrentArea()
{
    shownArea_ = facade_.GetCurrentArea();
    shownScene_ = facade_.GetCurrentScene();
    if (shownArea_) {
        Reload();
        return;
    }
    // No area: nothing of the project before is shown or worked on.
    ClearGroupsAndRects();
    grid_->SetFixtures({});
    SetGroupButtons({kAdd, kDelete, kRename, kOrder, kLine, kCircle, kRectangle, kMatrix}, false);
    rectsBar_->SetButtonEnabled(kRectDelete, false);
    // A rectangle needs an area to go into.
    addRectChecked_ = false;
    rectsBar_->SetButtonChecked(kRectAdd, false);
    rectsBar_->SetButtonEnabled(kRectAdd, false);
}

void CGroupsPane::Notify(IPanelObserver* sender, int code, intptr_t)
{
    if (sender == this)
        return;
    switch (code) {
    case PanelEvent::FixturesChanged: {
        // The grid keeps its selection of the fixtures the area still holds, and the
        // timeline its rows.
        std::vector<int> selected;
        // The selection has to be read before Reload shows the area again, since it is put back
        // afterwards from this copy.
        grid_->GetSelectedFixtureIds(selected);
        shownArea_ = facade_.GetCurrentArea();
        Reload();
        const zuvaro::dmx::Area* area = facade_.GetCurrentArea();
        // Drops ids the engine no longer knows and those that now lie outside this area; without
        // an area none remain.
        std::erase_if(selected, [&](int id) {
            return !area || !facade_.GetFixture(id) ||
                   std::find(area->fixture_ids.begin(), area->fixture_ids.end(), id) == area->fixture_ids.end();
        });
        if (!selected.empty() && !ShowsRects())
            grid_->SelectFixtures(selected);
        break;
    }
    case PanelEvent::ProjectLoaded:
        FollowCurrentArea();
        break;
    case PanelEvent::CurrentAreaChanged:
        // The area's scene is chosen anew: picking the one shown before shows it again.
        // An area that only took another id is the one shown.
        shownScene_ = facade_.GetCurrentScene();
        if (facade_.GetCurrentArea() != shownArea_)
            FollowCurrentArea();
        break;
    case PanelEvent::CurrentSceneChanged: {
        zuvaro::dmx::Area* area = facade_.GetCurrentArea();
        // A missing scene counts as shown only when the current id is -1; an id that finds no
        // scene goes on to the reload.
        zuvaro::dmx::Scene* scene = facade_.GetCurrentScene();
        // A scene that only took another id is the one shown.
        if (area == shownArea_ && scene == shownScene_ && (scene || facade_.CurrentSceneId() == -1))
            break;
        // Noted even when no scene is left, so choosing the same scene again afterwards counts as
        // a change and reloads.
        shownScene_ = scene;
        if (facade_.CurrentSceneId() == -1)
            break;  // the scene went: the grid keeps its fixtures and selection
        shownArea_ = area;
        Reload();
        if (!ShowsRects())
            grid_->SelectAll();
        break;
    }
    default:
        break;
    }
}

// Commands -------------------------------------------------------------------------------

void CGroupsPane::OnCommand(int commandId)
{
    switch (commandId) {
    case CmdAdd:
        AddGroup();
        break;
    case CmdDelete:
        DeleteGroup();
        break;
    case CmdRename:
        RenameGroup();
        break;
    case CmdOrder:
        OrderGroup();
        break;
    case CmdSelectAll:
        grid_->SelectAll();
        break;
    case CmdUnselectAll:
        grid_->UnselectAll();
        break;
    case CmdInvert:
        grid_->InvertSelection();
        break;
    case CmdHalf:
        grid_->HalfSelect();
        break;
    case CmdZoom:
    case CmdRectZoom:
        // Steps through 0, 1, 2 and back to 0; an index out of that range also returns to 0.
        grid_->zoomIndex = grid_->zoomIndex < 0 || grid_->zoomIndex >= 2 ? 0 : grid_->zoomIndex + 1;
        if (commandId == CmdRectZoom)
            grid_->selectedRect = -1;
        grid_->update();
        break;
    case CmdLock:
    case CmdRectLock:
        ToggleLock(commandId == CmdLock);
        break;
    case CmdLine:
        grid_->LayoutLine();
        break;
    case CmdCircle:
        grid_->LayoutCircle();
        break;
    case CmdRectangle:
        grid_->LayoutRectangle();
        break;
    case CmdMatrix:
        LayoutMatrix();
        break;
    case CmdRectAdd:
        // Only switching on drops the chosen rectangle. The grid reads this flag through
        // host.addRectToggleChecked and clears it through host.uncheckAddRectToggle.
        if (!addRectChecked_)
            grid_->selectedRect = -1;
        addRectChecked_ = !addRectChecked_;
        rectsBar_->SetButtonChecked(kRectAdd, addRectChecked_);
        grid_->update();
        break;
    case CmdRectDelete:
        DeleteRect();
        break;
    default:
        break;
    }
}

void CGroupsPane::AddGroup()
{
    std::vector<int> selected;
    grid_->GetSelectedFixtureIds(selected);
    if (selected.empty())
        return;
    JsonRequest add;
    add.AddInt("area_id", facade_.CurrentAreaId());
    add.AddIntArray("fixture_ids", selected);
    // The id counts only if the engine really answered; otherwise no row is added and the list
    // stays level with groupIds_.
    int id = -1;
    bool answered = false;
    facade_.Send("AddGroup", add, [&](EventData* reply) {
        id = reply->GetInt("id");
        answered = true;
    });
    if (!answered)
        return;
    // The name is built from the id the engine gave, so it takes a second request to store it: id
    // 7 becomes "Group 7".
    const QString name = facade_.FormatText("Group %d", id);
    groups_->AddItem(name);
    JsonRequest update;
    update.AddInt("area_id", facade_.CurrentAreaId());
    update.AddInt("id", id);
    update.AddIntArray("fixture_ids", selected);
    update.AddString("name", name.toStdString());
    facade_.Send("UpdateGroup", update);
    groupIds_.push_back(id);
}

void CGroupsPane::SelectGroup(int row)
{
    if (groupIds_.empty() || row < 0 || row >= static_cast<int>(groupIds_.size()))
        return;
    const zuvaro::dmx::Group* group = facade_.GetGroup(facade_.CurrentAreaId(), groupIds_[row]);
    if (!group)
        return;
    grid_->SelectFixtures(group->fixture_ids);
    SetGroupButtons({kAdd, kDelete, kRename, kOrder}, true);
}

void CGroupsPane::DeleteGroup()
{
    const int row = groups_->CurrentRow();
    if (row < 0 || row >= static_cast<int>(groupIds_.size()))
        return;
    JsonRequest request;
    request.AddInt("area_id", facade_.CurrentAreaId());
    request.AddInt("id", groupIds_[row]);
    facade_.Send("DelGroup", request);
    groups_->DeleteRow(row);
    groupIds_.erase(groupIds_.begin() + row);
    // No group counts as chosen now. The add button stays as it was, because the fixture selection
    // isn't touched.
    SetGroupButtons({kDelete, kRename, kOrder}, false);
}

void CGroupsPane::RenameGroup()
{
    const int row = groups_->CurrentRow();
    if (row < 0 || row >= static_cast<int>(groupIds_.size()))
        return;
    // This only opens the editor. The new name reaches the engine when the list reports ItemEdited
    // and OnGroupEdited runs.
    auto* editor = new CLBEditorWnd(groups_);
    editor->BeginEdit(row);
}

void CGroupsPane::OnGroupEdited(int row)
{
    if (ShowsRects() || row < 0 || row >= static_cast<int>(groupIds_.size()))
        return;
    // A rename also stores the fixtures selected at this moment. Those are the group's own as long
    // as the selection hasn't changed since the group was clicked.
    std::vector<int> selected;
    grid_->GetSelectedFixtureIds(selected);
    JsonRequest update;
    update.AddInt("area_id", facade_.CurrentAreaId());
    update.AddInt("id", groupIds_[row]);
    // Without a selection the group keeps its fixtures and takes the new name only.
    if (!selected.empty())
        update.AddIntArray("fixture_ids", selected);
    update.AddString("name", groups_->GetItemText(row).toStdString());
    facade_.Send("UpdateGroup", update);
}

void CGroupsPane::OrderGroup()
{
    const int row = groups_->CurrentRow();
    if (row < 0 || row >= static_cast<int>(groupIds_.size()))
        return;
    const zuvaro::dmx::Area* area = facade_.GetArea(facade_.CurrentAreaId());
    const zuvaro::dmx::Group* group = facade_.GetGroup(facade_.CurrentAreaId(), groupIds_[row]);
    if (!area || !group)
        return;
    std::vector<int> ids;
    // Equal counts are taken to mean the whole area, and the group's list is used as it is.
    // Otherwise ids missing from the area are left out: a group of 3, 5, 9 in an area of 5, 3
    // offers 3, 5 in the group's order.
    if (group->fixture_ids.size() == area->fixture_ids.size()) {
        ids = group->fixture_ids;
    } else {
        for (int id : group->fixture_ids)
            if (std::find(area->fixture_ids.begin(), area->fixture_ids.end(), id) != area->fixture_ids.end())
                ids.push_back(id);
    }
    // The flag is off only while the dialog runs and must be set again before the check below, or
    // a cancelled dialog would leave it off.
    facade_.notifyGridSelection = false;
    const bool confirmed = runFixtureOrder && runFixtureOrder(ids);
    facade_.notifyGridSelection = true;
    if (!confirmed)
        return;
    JsonRequest update;
    update.AddInt("area_id", facade_.CurrentAreaId());
    update.AddInt("id", groupIds_[row]);
    update.AddIntArray("fixture_ids", ids);
    facade_.Send("UpdateGroup", update);
}

void CGroupsPane::LayoutMatrix()
{
    std::vector<int> selected;
    grid_->GetSelectedFixtureIds(selected);
    const std::vector<int> choices = MatrixLayoutDlg::Divisors(static_cast<int>(selected.size()));
    int rows = 0;
    int columns = 0;
    if (runMatrix && runMatrix(choices, rows, columns))
        grid_->LayoutMatrix(rows, columns, selected);
}

void CGroupsPane::ToggleLock(bool fromGroups)
{
    const bool lock = !grid_->layoutLocked;
    grid_->layoutLocked = lock;
    groupsBar_->SetButtonChecked(kLock, lock);
    rectsBar_->SetButtonChecked(kRectLock, lock);
    if (fromGroups) {
        std::vector<int> selected;
        grid_->GetSelectedFixtureIds(selected);
        // A locked layout is reported as 0 selected fixtures; unlocking passes the true number
        // again. The selection itself is not changed here.
        grid_->UpdateGroupToolbar(lock ? 0 : static_cast<int>(selected.size()));
    } else {
        grid_->selectedRect = -1;
    }
    grid_->update();
}

void CGroupsPane::SwitchKind(int tab)
{
    const bool rectsShown = tab == TabRects;
    if (rectsShown)
        grid_->UnselectAll();
    groupsBar_->setVisible(!rectsShown);
    groups_->setVisible(!rectsShown);
    rectsBar_->setVisible(rectsShown);
    rects_->setVisible(rectsShown);
    grid_->fixtureMode = !rectsShown;
    if (rectsShown) {
        // No rectangle is chosen on entering, so there is nothing to delete until SelectRect or
        // SelectRectFromGrid enables the button.
        rectsBar_->SetButtonEnabled(kRectDelete, false);
    } else {
        // Leaving also releases the switch for a new rectangle, and observers are told because no
        // rectangle is selected any more.
        grid_->selectedRect = -1;
        addRectChecked_ = false;
        rectsBar_->SetButtonChecked(kRectAdd, false);
        NotifySelection();
    }
    grid_->update();
}

void CGroupsPane::SelectRect(int row)
{
    if (row < 0 || row >= static_cast<int>(grid_->rectIds.size()))
        return;
    grid_->selectedRect = row;
    rectsBar_->SetButtonEnabled(kRectDelete, true);
    // A drag begun on another rectangle must not go on with this one.
    grid_->rectDragging = false;
    grid_->rectChosenFromList = true;
    NotifySelection();
    grid_->update();
}

void CGroupsPane::SelectRectFromGrid(int index)
{
    // The reverse of SelectRect: the choice was made in the grid, so only the list row and the
    // button follow, and rectChosenFromList stays as it is.
    rects_->SetCurrent(index);
    rectsBar_->SetButtonEnabled(kRectDelete, true);
    NotifySelection();
}

void CGroupsPane::AddRectItem(int id)
{
    rects_->AddItem(QStringLiteral("Rect %1").arg(id));
    // Only the id is added; the rectangle itself must come from the caller at the same index, or
    // the two lists fall out of step.
    grid_->rectIds.push_back(id);
    rects_->viewport()->update();
}

void CGroupsPane::DeleteRect()
{
    const int row = rects_->CurrentRow();
    if (row < 0 || row >= static_cast<int>(grid_->rectIds.size()))
        return;
    const int rectId = grid_->rectIds[row];
    // The effects on the rectangle's track in the current scene are let go first, by the
    // ids the engine lists for that track.
    JsonRequest track;
    // Fixture -1 and meta 0 together with the rectangle's id name the track; the delete requests
    // below repeat the same key so that they reach the same track.
    track.AddInt("area_id", facade_.CurrentAreaId());
    track.AddInt("scene_id", facade_.CurrentSceneId());
    track.AddInt("fixture_id", -1);
    track.AddInt("meta_id", 0);
    track.AddInt("rect_id", rectId);
    for (int effectId : EffectIdsOf(facade_, track)) {
        JsonRequest del;
        del.AddInt("area_id", facade_.CurrentAreaId());
        del.AddInt("scene_id", facade_.CurrentSceneId());
        del.AddInt("fixture_id", -1);
        del.AddInt("meta_id", 0);
        del.AddInt("rect_id", rectId);
        del.AddInt("id", -1);
        del.AddInt("effect_id", effectId);
        facade_.Send("DelEffect", del);
    }
    JsonRequest request;
    request.AddInt("area_id", facade_.CurrentAreaId());
    request.AddInt("scene_id", facade_.CurrentSceneId());
    request.AddInt("id", rectId);
    // 0 is taken as success. After any other answer the rectangle stays in the grid and the list,
    // and so does the selection.
    if (facade_.Send("DelRect", request) == 0) {
        {
            // Id and rectangle are removed in one locked step, and the selection is dropped with
            // them because later rectangles move down by one index. The length check covers an id
            // that has no rectangle beside it.
            std::lock_guard<std::mutex> hold(grid_->Lock());
            grid_->selectedRect = -1;
            grid_->rectIds.erase(grid_->rectIds.begin() + row);
            if (row < static_cast<int>(grid_->rects.size()))
                grid_->rects.erase(grid_->rects.begin() + row);
        }
        rects_->DeleteRow(row);
        rectsBar_->SetButtonEnabled(kRectDelete, false);
        NotifySelection();
    }
    grid_->update();
}

// Language -------------------------------------------------------------------------------

void CGroupsPane::ApplyLanguage()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    // The place in each table is the button's place on its toolbar, so entry 9 names the lock
    // button, kLock.
    static const char* const kGroupTips[] = {
        "ID_GROUPS_FIXTURES_ADD",       "ID_GROUPS_FIXTURES_DELETE",     "ID_GROUPS_FIXTURES_RENAME",
        "ID_GROUPS_FIXTURES_ORDER",     "ID_GROUPS_FIXTURES_SELECTALL",  "ID_GROUPS_FIXTURES_UNSELECTALL",
        "ID_GROUPS_FIXTURES_INVERTSELECT", "ID_GROUPS_FIXTURES_HALFSELECT", "ID_GROUPS_FIXTURES_ZOOM",
        "ID_GROUPS_FIXTURES_LOCK",      "ID_GROUPS_FIXTURES_LINE",       "ID_GROUPS_FIXTURES_CIRCLE",
        "ID_GROUPS_FIXTURES_RECTANGE",  "ID_GROUPS_FIXTURES_MATRIX"};
    static const char* const kRectTips[] = {"ID_GROUPS_RECT_ADD", "ID_GROUPS_RECT_DEL", "ID_GROUPS_FIXTURES_ZOOM",
                                            "ID_GROUPS_FIXTURES_LOCK"};
    auto set = [&texts](KitToolBar* bar, const char* const* keys, int n) {
        for (int i = 0; i < n && i < bar->ButtonCount(); ++i)
            bar->SetButtonTooltip(i, texts.GetControlText(keys[i]));
    };
    set(groupsBar_, kGroupTips, 14);
    set(rectsBar_, kRectTips, 4);
    static const char* const kTabs[] = {"ID_GROUPS_TAB01", "ID_GROUPS_TAB02"};
    for (int i = 0; i < 2; ++i)
        tabs_->setTabText(i, texts.GetControlText(kTabs[i]));
    // Accessible names don't follow the language by themselves and are set again as in the
    // constructor.
    groups_->setAccessibleName(texts.GetControlText("ID_GROUP"));
    rects_->setAccessibleName(texts.GetControlText("ID_GROUPS_TAB02"));
    grid_->setAccessibleName(texts.GetControlText("ACC_FIXTURE_GRID"));
    // Choosing a group enables these again.
    SetGroupButtons({kAdd, kDelete, kRename, kOrder, kLine, kCircle, kRectangle, kMatrix}, false);
}
