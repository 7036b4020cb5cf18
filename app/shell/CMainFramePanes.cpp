// The main frame's docking panes: one manager per ribbon tab, the editors' windows made
// the first time their pane shows, and the switch of panes when a tab is selected.
#include "shell/CMainFrame.h"

#include "devices/CDebugDialog.h"
#include "kit/KitDockPane.h"
#include "kit/KitIds.h"
#include "kit/KitPaneManager.h"
#include "layout/CAreasPane.h"
#include "layout/CEditArea.h"
#include "layout/CFixtureSort.h"
#include "layout/CGroupGrid.h"
#include "layout/CGroupsPane.h"
#include "layout/CScenesPane.h"
#include "shell/CChildView.h"
#include "shell/CPlaceholderPane.h"
#include "client/ICalendarViewModes.h"
#include "client/IPaneLanguage.h"
#include "client/LanguageTexts.h"
#include "client/SceneDragData.h"
#include "client/UIDataServer.h"
#include "timeline/calendar/CCalendarView.h"
#include "timeline/calendar/CDatePickerPane.h"
#include "timeline/CEffectsPane.h"
#include "timeline/CTimelinesPane.h"
#include "timeline/FixtureOrder.h"

#include <QColor>

namespace {

// One row is enough to make a pane and to title it later. The neighbour is a pane id that is
// looked up while the table is being walked, so its row must stand earlier and belong to the same
// tab: Timelines docks beside Effects, whose row comes first.
struct PaneLayout {
    int id;
    int tab;
    const char* title;  // until a language is chosen
    const char* key;    // the title in the chosen language; null: none
    KitPaneManager::Dock dock;
    int neighbour;  // 0: against the frame
};

// In creation order, which is also the order in which their titles are set.
const PaneLayout kPanes[] = {
    {CMainFrame::PaneAreas, CMainFrame::TabEditor, "Areas", "ID_AREA", KitPaneManager::DockTop, 0},
    {CMainFrame::PaneEffects, CMainFrame::TabEditor, "Effects", "ID_EFFECT", KitPaneManager::DockBottom, CMainFrame::PaneAreas},
    {CMainFrame::PaneTimelines, CMainFrame::TabEditor, "Timelines", "ID_TIMELINE", KitPaneManager::DockRight, CMainFrame::PaneEffects},
    {CMainFrame::PaneScenes, CMainFrame::TabEditor, "Scenes", "ID_SCENE", KitPaneManager::DockRight, CMainFrame::PaneAreas},
    {CMainFrame::PaneGroups, CMainFrame::TabEditor, "Groups", "ID_GROUP", KitPaneManager::DockRight, CMainFrame::PaneScenes},
    {CMainFrame::PaneLiveScenes, CMainFrame::TabLive, "Scenes", "ID_SCENE", KitPaneManager::DockTop, 0},
    {CMainFrame::PaneLiveUser, CMainFrame::TabLive, "User", "ID_USER", KitPaneManager::DockBottom, CMainFrame::PaneLiveScenes},
    {CMainFrame::PaneCalendarAreas, CMainFrame::TabCalendar, "Areas", "ID_AREA", KitPaneManager::DockTop, 0},
    {CMainFrame::PaneDatePicker, CMainFrame::TabCalendar, "Datepicker", "ID_DATAPICKER", KitPaneManager::DockBottom,
     CMainFrame::PaneCalendarAreas},
    {CMainFrame::PaneCalendar, CMainFrame::TabCalendar, "Calendar", "ID_CALENDAR", KitPaneManager::DockRight,
     CMainFrame::PaneDatePicker},
    {CMainFrame::PaneCalendarScenes, CMainFrame::TabCalendar, "Scenes", "ID_SCENE", KitPaneManager::DockRight,
     CMainFrame::PaneCalendarAreas},
    {CMainFrame::PaneStandAloneAreasScenes, CMainFrame::TabStandAlone, "Areas/Scenes", "ID_AREAANDSCENE", KitPaneManager::DockRight, 0},
    {CMainFrame::PaneStandAlone, CMainFrame::TabStandAlone, "Stand Alone", "ID_RIBBONBAR_STAND", KitPaneManager::DockRight, 0},
    {CMainFrame::PaneStandAloneGroups, CMainFrame::TabStandAlone, "Groups", "ID_GROUP", KitPaneManager::DockRight, 0},
    {CMainFrame::PaneStandAlonePages, CMainFrame::TabStandAlone, "Pages", "ID_PAGE", KitPaneManager::DockBottom,
     CMainFrame::PaneStandAloneGroups},
    {CMainFrame::PaneDebug, CMainFrame::TabDebug, "Debug", nullptr, KitPaneManager::DockLeft, 0},
};

// One caption per pane and language, whether the pane is made after a language was chosen
// or re-texted by a switch.
QString PaneTitle(const PaneLayout& layout)
{
    // The built-in title is used in three cases: no key, no language chosen yet, or a text that
    // comes back empty. The Debug row has no key and so reads "Debug" in either language.
    const LanguageTexts& texts = LanguageTexts::Instance();
    const QString text = layout.key && !texts.GetLanguage().empty() ? texts.GetText(layout.key) : QString();
    return text.isEmpty() ? QString::fromUtf8(layout.title) : text;
}

// The windows' own ids (the dialog templates they are made from).
constexpr int kEffectsPaneId = 322;

// A window made after the language was applied takes its texts when it is made.
void TakeLanguage(IPaneLanguage* pane)
{
    // An empty language name means none has been chosen, so the pane keeps the texts it was built
    // with until ApplyLanguage reaches it.
    if (!LanguageTexts::Instance().GetLanguage().empty())
        pane->ApplyLanguage();
}

}  // namespace

// Derives each pane's size from the screen so that neighbours fill a row. With 1920 x 1080, w / 5
// is 384, a is 454 and b is 635. The Editor's top row is then 374 + 698 + 848 = 1920 wide, and
// Effects with Timelines is 374 + 1546 = 1920. A change to one pane's offset has to be balanced in
// its neighbours.
QSize CMainFrame::PaneSize(int paneId, QSize screen)
{
    const int w = screen.width();
    const int h = screen.height();
    // The product comes before the division because 370 / 880 alone would be 0 in integer
    // arithmetic.
    const int a = h * 370 / 880;
    const int b = h * 510 / 880 + 10;
    switch (paneId) {
    case PaneAreas:
        return {w / 5 - 10, a};
    case PaneEffects:
        return {w / 5 - 10, b};
    case PaneTimelines:
    case PaneCalendar:
    case PaneCalendarScenes:
        return {w - w / 5 + 10, b};
    case PaneScenes:
        return {2 * w / 5 - 70, a};
    case PaneGroups:
        return {2 * w / 5 + 80, a};
    case PaneLiveScenes:
        return {w, h / 2 - 100};
    case PaneLiveUser:
        return {w, h / 2 + 100};
    case PaneCalendarAreas:
        return {2 * w / 5 - 10, a};
    case PaneDatePicker:
        return {w / 5 + 140, b};
    case PaneStandAloneAreasScenes:
    case PaneStandAloneGroups:
    case PaneStandAlonePages:
        return {w / 3, h};
    case PaneStandAlone:
        return {w / 3 + 100, h};
    case PaneDebug:
        return {w, h};
    // An id without a case gets an invalid QSize (-1 x -1), so a new row in kPanes needs a case
    // here too.
    default:
        return {};
    }
}

// Makes the panes as empty frames; their windows come later, from OnDockingPaneNotify or
// ShowTabPanes. childView_ must exist already, since each manager becomes one of its layers.
void CMainFrame::CreateDockingPanes()
{
    for (int tab = 0; tab < kTabCount; ++tab) {
        managers_[tab] = new KitPaneManager(childView_);
        childView_->AddLayer(managers_[tab]);
        // Connected before the first pane is made, so no request for a window can go unheard.
        connect(managers_[tab], &KitPaneManager::WindowNeeded, this,
                [this](KitDockPane* pane) { OnDockingPaneNotify(pane); });
    }
    const QSize screen = KitPaneManager::ScreenSize();
    // FindPane on the tab's own manager finds only what earlier rounds of this loop created, which
    // is why the table's order matters.
    for (const PaneLayout& layout : kPanes) {
        KitPaneManager* manager = managers_[layout.tab];
        KitDockPane* pane = manager->CreatePane(layout.id, PaneTitle(layout),
                                                PaneSize(layout.id, screen), layout.dock,
                                                layout.neighbour ? manager->FindPane(layout.neighbour) : nullptr);
        if (layout.id != PaneAreas && layout.id != PaneCalendarAreas)
            pane->SetTabColor(QColor(0x00, 0xFF, 0x00));
    }
    // Starting at TabLive leaves the Editor's panes open. OnRibbonTabChanged counts on that when
    // it ignores the first selection of the Editor tab.
    for (int tab = TabLive; tab < kTabCount; ++tab)
        managers_[tab]->CloseAll();
}

// Reaches the panes of every tab, open or closed, because FindPane searches all managers. Panes
// without a key are skipped and keep the title they were created with.
void CMainFrame::ApplyPaneTitles()
{
    for (const PaneLayout& layout : kPanes)
        if (KitDockPane* pane = layout.key ? FindPane(layout.id) : nullptr)
            pane->SetTitle(PaneTitle(layout));
}

KitPaneManager* CMainFrame::PaneManager(int tab) const
{
    // An index outside the array gives null instead of reading past it; ShowTabPanes relies on
    // this.
    return tab >= 0 && tab < kTabCount ? managers_[tab] : nullptr;
}

// The first match wins across all tabs, so a pane id must be unique in the whole frame. That is
// why the Calendar tab has its own ids for the areas and scenes panes although they show the same
// windows.
KitDockPane* CMainFrame::FindPane(int paneId) const
{
    for (KitPaneManager* manager : managers_)
        if (KitDockPane* pane = manager ? manager->FindPane(paneId) : nullptr)
            return pane;
    return nullptr;
}

// Returns the window that belongs in a pane, making it on the first request and handing out the
// same one afterwards. Two pane ids can lead to one window. The result is null for a pane without
// a window of its own, such as those of the Live and Stand Alone tabs.
QWidget* CMainFrame::PaneWindow(int paneId)
{
    switch (paneId) {
    case PaneAreas:
    case PaneCalendarAreas: {
        CAreasPane* areas = AreasPaneObject();
        if (!areas->IsCreated()) {
            // The areas pane needs the scenes object, though not its contents, so ScenesPaneObject
            // may make a scenes pane here whose own CreatePane runs only when that pane is asked
            // for.
            areas->CreatePane(ScenesPaneObject());
            TakeLanguage(areas);
        }
        return areas;
    }
    case PaneScenes:
    case PaneCalendarScenes: {
        CScenesPane* scenes = ScenesPaneObject();
        if (!scenes->IsCreated()) {
            scenes->CreatePane();
            // The calendar is looked up at the moment of the drop, not when the link is set, so
            // the two windows can be made in either order. A drop without a calendar does nothing.
            scenes->Report()->dropOnCalendar = [this](const SceneDragData& data) {
                if (ICalendarViewModes* calendar = CalendarView())
                    calendar->DropSceneAt(&data);
            };
            TakeLanguage(scenes);
        }
        return scenes;
    }
    case PaneGroups:
        // Not made on demand: CreateMainGrid builds it, and until that has run this is null.
        return groupsPane_;
    case PaneEffects:
        // Locks while a scene plays, like the other editors; takes the current state when made.
        if (!effectsPane_) {
            auto* effects = new CEffectsPane(facade_, this);
            KitIds::Set(effects, kEffectsPaneId);
            effects->CreatePane();
            effects->setEnabled(facade_.stopped);
            effects->dropEffect = [this](QPoint point, const QString& text, const std::string& key) {
                // Going through PaneWindow makes the time line if it does not exist yet, so an
                // effect can be dropped before that pane was ever requested.
                auto* timelines = qobject_cast<CTimelinesPane*>(PaneWindow(PaneTimelines));
                if (!timelines)
                    return;
                EffectDropInfo drop;
                drop.point = point;
                drop.text = text;
                drop.key = key;
                timelines->DropEffect(drop);
            };
            effectsPane_ = effects;
            TakeLanguage(effects);
        }
        return effectsPane_;
    case PaneTimelines:
        if (!timelinesPane_) {
            auto* pane = new CTimelinesPane(facade_, this);
            pane->CreatePane();
            // The time line receives the play state through SetStopped instead of being disabled
            // as a whole.
            pane->SetStopped(facade_.stopped);
            timelinesPane_ = pane;
        }
        return timelinesPane_;
    case PaneDatePicker:
        if (!datePickerPane_) {
            datePickerPane_ = new CDatePickerPane(this);
            // Called after the pointer is stored, because CoupleCalendar reads the members. The
            // calendar's case below makes the same call, so whichever window is made second joins
            // the two.
            CoupleCalendar();
        }
        return datePickerPane_;
    case PaneCalendar:
        if (!calendarView_) {
            calendarView_ = new CCalendarView(facade_, this);
            CoupleCalendar();
        }
        return calendarView_;
    case PaneDebug:
        if (!debugDialog_) {
            auto* debug = new CDebugDialog(facade_, this);
            // Works only on a scenes pane that exists already; it does not make one.
            debug->links.addScene = [this] {
                if (scenesPane_)
                    scenesPane_->OnAddScene();
            };
            debug->links.addMatrix = [this](const CDebugDialog::Edges& edges) {
                CGroupGrid* grid = MainGrid();
                if (grid == nullptr)
                    return;
                const GridRect rect{edges.left, edges.top, edges.right, edges.bottom};
                int id = 0;
                {
                    // The rectangle and its id are taken under one lock so that they stay paired.
                    // With nextRectId at 7, the new rectangle gets 7 and the next one 8. The lock
                    // is released before AddRect is called.
                    std::lock_guard<std::mutex> hold(grid->Lock());
                    grid->rects.push_back(rect);
                    id = grid->nextRectId++;
                }
                grid->AddRect(id, rect);
            };
            debugDialog_ = debug;
        }
        return debugDialog_;
    default:
        return nullptr;
    }
}

// Makes the bare object and its links without CreatePane, so other code can hold a pointer before
// the pane is first shown. PaneWindow completes it.
CAreasPane* CMainFrame::AreasPaneObject()
{
    if (!areasPane_) {
        areasPane_ = new CAreasPane(facade_, this);
        // A child widget made before its parent is shown would appear together with it; hiding it
        // keeps it out of sight until a docking pane takes it.
        areasPane_->hide();
        areasPane_->setEnabled(facade_.stopped);
        // A reset before a load empties the groups pane and the time line as well.
        areasPane_->links.reloadGroups = [this] {
            // The groups pane is read when the link is called, so it may be made later than this
            // link; without one the call does nothing.
            if (auto* groups = qobject_cast<CGroupsPane*>(groupsPane_.data()))
                groups->FollowCurrentArea();
        };
        areasPane_->links.emptyTimeline = [this] { EmptyTimeline(); };
    }
    return areasPane_;
}

// Same two steps as the areas pane: the object here, its contents in PaneWindow.
CScenesPane* CMainFrame::ScenesPaneObject()
{
    if (!scenesPane_) {
        scenesPane_ = new CScenesPane(facade_, this);
        scenesPane_->hide();
        scenesPane_->setEnabled(facade_.stopped);
        scenesPane_->links.emptyTimeline = [this] { EmptyTimeline(); };
    }
    return scenesPane_;
}

// Nothing is cleared directly: the time line is told to show the current scene again. If it was
// never made there is nothing to refresh, and none is made for the purpose.
void CMainFrame::EmptyTimeline()
{
    if (auto* timelines = qobject_cast<CTimelinesPane*>(timelinesPane_.data()))
        timelines->ShowCurrentScene();
}

// Unlike AreasPaneObject this never makes anything, and it gives null while the object exists
// without its contents. Callers must check the result.
CAreasPane* CMainFrame::AreasPane() const { return areasPane_ && areasPane_->IsCreated() ? areasPane_.data() : nullptr; }

CScenesPane* CMainFrame::ScenesPane() const
{
    return scenesPane_ && scenesPane_->IsCreated() ? scenesPane_.data() : nullptr;
}

void CMainFrame::ResetAreasView()
{
    if (CAreasPane* areas = AreasPane())
        areas->ResetView();
}

// The calendar view shows the days chosen in the date picker once both exist.
void CMainFrame::CoupleCalendar()
{
    // Does nothing until both windows exist. If the date picker is made first, its call finds no
    // view, and the later call from the calendar's creation attaches them.
    auto* view = qobject_cast<CCalendarView*>(calendarView_.data());
    auto* picker = qobject_cast<CDatePickerPane*>(datePickerPane_.data());
    if (view && picker)
        view->AttachDatePicker(picker->Picker());
}

// A pane about to show without a window gets the one it shows; the areas and scenes panes
// of the Calendar tab get theirs from the tab switch.
void CMainFrame::CreateMainGrid()
{
    // Built here and not on first show because the grid serves the links below as well as the
    // Groups pane.
    auto* pane = new CGroupsPane(facade_, this);
    pane->hide();
    pane->setEnabled(facade_.stopped);
    groupsPane_ = pane;
    mainGrid_ = pane->Grid();
    // The effect dialogs order their fixtures in the fixture-order dialog.
    SetFixtureOrderRunner([this](QWidget* parent, std::vector<int>& ids) {
        // The caller's list is assigned only after the dialog is accepted; false reports a
        // cancelled dialog. Without a parent the dialog belongs to the main frame.
        CFixtureSort dialog(facade_, ids, parent ? parent : this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        ids = dialog.FixtureIds();
        return true;
    });
    links.stopScene = [this] {
        if (mainGrid_)
            mainGrid_->StopScene();
    };
    links.announceGridSelection = [this] {
        if (!mainGrid_)
            return;
        // Sends the present selection again, even if it has not changed since the last notice.
        std::vector<int> ids;
        mainGrid_->GetSelectedFixtureIds(ids);
        mainGrid_->NotifySelectionChanged(&ids);
    };
}

// Does not make the pane, so the result can be null.
CEffectsPane* CMainFrame::EffectsPane() const { return effectsPane_; }

CGroupGrid* CMainFrame::MainGrid() const { return mainGrid_; }

void CMainFrame::OnEditAreaFixture()
{
    CEditArea dialog(facade_, this);
    dialog.exec();
}

// Answers a pane's request for a window and returns whether one was attached. A pane that already
// has a window is left alone. The Calendar tab's areas and scenes panes fall to the default
// because their shared windows also need toolbar and drag settings, which ShowTabPanes makes.
bool CMainFrame::OnDockingPaneNotify(KitDockPane* pane)
{
    if (!pane || pane->Window())
        return false;
    switch (pane->Id()) {
    case PaneAreas:
    case PaneScenes:
    case PaneGroups:
    case PaneEffects:
    case PaneTimelines:
    case PaneDatePicker:
    case PaneCalendar:
    case PaneDebug:
        pane->Attach(PaneWindow(pane->Id()));
        return true;
    default:
        return false;
    }
}

void CMainFrame::OnRibbonTabChanged(int index)
{
    // The Editor tab is selected at start-up; its panes are already open then.
    if (index == TabEditor && !m_bTabSwitched)
        return;
    // Other indexes are dropped here, since ShowTabPanes would close every pane before finding
    // that there is no manager.
    if (index >= TabEditor && index < kTabCount)
        ShowTabPanes(index);
}

void CMainFrame::ShowTabPanes(int tab)
{
    // From now on a selection of the Editor tab is acted on, because its panes are about to be
    // closed.
    m_bTabSwitched = 1;
    // The chosen tab's manager is closed too, so its panes are opened afresh in the loop below.
    for (KitPaneManager* manager : managers_)
        manager->CloseAll();
    KitPaneManager* manager = PaneManager(tab);
    if (!manager)
        return;
    // The areas and scenes lists are shared by the Editor and the Calendar tab: the same
    // windows move to the panes of the tab shown.
    // The Editor tab shows them with their toolbars; the Calendar tab without, and scene
    // rows can be dragged from there onto the calendar.
    for (KitDockPane* pane : manager->Panes()) {
        switch (pane->Id()) {
        case PaneAreas:
        case PaneCalendarAreas: {
            // PaneWindow must come first: it ensures that areasPane_ is set before the next line
            // uses it. Going from Editor to Calendar, it returns the same window, which loses its
            // toolbar and moves to the other pane.
            QWidget* window = PaneWindow(pane->Id());
            areasPane_->SetShowToolBar(pane->Id() == PaneAreas);
            pane->Attach(window);
            break;
        }
        case PaneScenes:
        case PaneCalendarScenes: {
            QWidget* window = PaneWindow(pane->Id());
            // Written on each switch, so that dragging to the calendar is turned off again on
            // return to the Editor.
            scenesPane_->Report()->m_bDragToCalendar = pane->Id() == PaneCalendarScenes ? 1 : 0;
            scenesPane_->SetShowToolBar(pane->Id() == PaneScenes);
            pane->Attach(window);
            break;
        }
        default:
            break;
        }
        // Comes after the attachment, so the shared windows are in place when their panes open.
        // The other panes ask through WindowNeeded if they have none yet.
        if (!pane->IsOpen())
            manager->ShowPane(pane);
    }
}
