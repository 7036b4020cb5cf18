// The main frame's docking panes: one manager per ribbon tab, the editors' windows made
// the first time their pane shows, and the switch of panes when a tab is selected.
#include "CMainFrame.h"

#include "CChildView.h"
#include "CDebugDialog.h"
#include "CPlaceholderCalendarView.h"
#include "CPlaceholderPane.h"
#include "KitDockPane.h"
#include "KitPaneManager.h"
#include "UIDataServer.h"

#include <QColor>

namespace {

struct PaneLayout {
    int id;
    int tab;
    const char* title;
    KitPaneManager::Dock dock;
    int neighbour;  // 0: against the frame
};

// In creation order, which is also the order in which their titles are set.
const PaneLayout kPanes[] = {
    {CMainFrame::PaneAreas, CMainFrame::TabEditor, "Areas", KitPaneManager::DockTop, 0},
    {CMainFrame::PaneEffects, CMainFrame::TabEditor, "Effects", KitPaneManager::DockBottom, CMainFrame::PaneAreas},
    {CMainFrame::PaneTimelines, CMainFrame::TabEditor, "Timelines", KitPaneManager::DockRight, CMainFrame::PaneEffects},
    {CMainFrame::PaneScenes, CMainFrame::TabEditor, "Scenes", KitPaneManager::DockRight, CMainFrame::PaneAreas},
    {CMainFrame::PaneGroups, CMainFrame::TabEditor, "Groups", KitPaneManager::DockRight, CMainFrame::PaneScenes},
    {CMainFrame::PaneLiveScenes, CMainFrame::TabLive, "Scenes", KitPaneManager::DockTop, 0},
    {CMainFrame::PaneLiveUser, CMainFrame::TabLive, "User", KitPaneManager::DockBottom, CMainFrame::PaneLiveScenes},
    {CMainFrame::PaneCalendarAreas, CMainFrame::TabCalendar, "Areas", KitPaneManager::DockTop, 0},
    {CMainFrame::PaneDatePicker, CMainFrame::TabCalendar, "Datepicker", KitPaneManager::DockBottom,
     CMainFrame::PaneCalendarAreas},
    {CMainFrame::PaneCalendar, CMainFrame::TabCalendar, "Calendar", KitPaneManager::DockRight,
     CMainFrame::PaneDatePicker},
    {CMainFrame::PaneCalendarScenes, CMainFrame::TabCalendar, "Scenes", KitPaneManager::DockRight,
     CMainFrame::PaneCalendarAreas},
    {CMainFrame::PaneStandAloneAreasScenes, CMainFrame::TabStandAlone, "Areas/Scenes", KitPaneManager::DockRight, 0},
    {CMainFrame::PaneStandAlone, CMainFrame::TabStandAlone, "Stand Alone", KitPaneManager::DockRight, 0},
    {CMainFrame::PaneStandAloneGroups, CMainFrame::TabStandAlone, "Groups", KitPaneManager::DockRight, 0},
    {CMainFrame::PaneStandAlonePages, CMainFrame::TabStandAlone, "Pages", KitPaneManager::DockBottom,
     CMainFrame::PaneStandAloneGroups},
    {CMainFrame::PaneDebug, CMainFrame::TabDebug, "Debug", KitPaneManager::DockLeft, 0},
};

// The windows' own ids (the dialog templates they are made from).
constexpr int kPaneViewId = 314;
constexpr int kGroupsPaneId = 318;
constexpr int kEffectsPaneId = 322;
constexpr int kTimelinesPaneId = 350;
constexpr int kDatePickerPaneId = 358;

}  // namespace

QSize CMainFrame::PaneSize(int paneId, QSize screen)
{
    const int w = screen.width();
    const int h = screen.height();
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
    default:
        return {};
    }
}

void CMainFrame::CreateDockingPanes()
{
    for (int tab = 0; tab < kTabCount; ++tab) {
        managers_[tab] = new KitPaneManager(childView_);
        childView_->AddLayer(managers_[tab]);
        connect(managers_[tab], &KitPaneManager::WindowNeeded, this,
                [this](KitDockPane* pane) { OnDockingPaneNotify(pane); });
    }
    const QSize screen = KitPaneManager::ScreenSize();
    for (const PaneLayout& layout : kPanes) {
        KitPaneManager* manager = managers_[layout.tab];
        KitDockPane* pane = manager->CreatePane(layout.id, QString::fromUtf8(layout.title),
                                                PaneSize(layout.id, screen), layout.dock,
                                                layout.neighbour ? manager->FindPane(layout.neighbour) : nullptr);
        if (layout.id != PaneAreas && layout.id != PaneCalendarAreas)
            pane->SetTabColor(QColor(0x00, 0xFF, 0x00));
    }
    for (int tab = TabLive; tab < kTabCount; ++tab)
        managers_[tab]->CloseAll();
}

KitPaneManager* CMainFrame::PaneManager(int tab) const
{
    return tab >= 0 && tab < kTabCount ? managers_[tab] : nullptr;
}

KitDockPane* CMainFrame::FindPane(int paneId) const
{
    for (KitPaneManager* manager : managers_)
        if (KitDockPane* pane = manager ? manager->FindPane(paneId) : nullptr)
            return pane;
    return nullptr;
}

QWidget* CMainFrame::PaneWindow(int paneId)
{
    // The editors that lock while a scene plays take the current state when they are made.
    auto editor = [this](QPointer<QWidget>& window, const char* title, int id) -> QWidget* {
        if (!window) {
            window = new CPlaceholderPane(QString::fromUtf8(title), id, this);
            window->setEnabled(facade_.stopped);
        }
        return window;
    };
    switch (paneId) {
    case PaneAreas:
    case PaneCalendarAreas:
        return editor(areasPane_, "Areas", kPaneViewId);
    case PaneScenes:
    case PaneCalendarScenes:
        return editor(scenesPane_, "Scenes", kPaneViewId);
    case PaneGroups:
        return editor(groupsPane_, "Groups", kGroupsPaneId);
    case PaneEffects:
        return editor(effectsPane_, "Effects", kEffectsPaneId);
    case PaneTimelines:
        if (!timelinesPane_)
            timelinesPane_ = new CPlaceholderPane(QStringLiteral("Timelines"), kTimelinesPaneId, this);
        return timelinesPane_;
    case PaneDatePicker:
        if (!datePickerPane_)
            datePickerPane_ = new CPlaceholderPane(QStringLiteral("Datepicker"), kDatePickerPaneId, this);
        return datePickerPane_;
    case PaneCalendar:
        if (!calendarView_)
            calendarView_ = new CPlaceholderCalendarView(QStringLiteral("Calendar"), this);
        return calendarView_;
    case PaneDebug:
        if (!debugDialog_)
            debugDialog_ = new CDebugDialog(facade_, this);
        return debugDialog_;
    default:
        return nullptr;
    }
}

// A pane about to show without a window gets the one it shows; the areas and scenes panes
// of the Calendar tab get theirs from the tab switch.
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
    if (index >= TabEditor && index < kTabCount)
        ShowTabPanes(index);
}

void CMainFrame::ShowTabPanes(int tab)
{
    m_bTabSwitched = 1;
    for (KitPaneManager* manager : managers_)
        manager->CloseAll();
    KitPaneManager* manager = PaneManager(tab);
    if (!manager)
        return;
    // The areas and scenes lists are shared by the Editor and the Calendar tab: the same
    // windows move to the panes of the tab shown.
    for (KitDockPane* pane : manager->Panes()) {
        switch (pane->Id()) {
        case PaneAreas:
        case PaneCalendarAreas:
        case PaneScenes:
        case PaneCalendarScenes:
            pane->Attach(PaneWindow(pane->Id()));
            break;
        default:
            break;
        }
        if (!pane->IsOpen())
            manager->ShowPane(pane);
    }
}
