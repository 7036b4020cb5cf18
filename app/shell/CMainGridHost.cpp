/*
 * Fills a widget with one CGroupGrid and reloads it when the shared UIDataServer reports a change
 * of fixtures, area or scene. The constructor registers the observer and publishes the grid
 * through callbacks that capture this; the destructor withdraws both.
 */
#include "CMainGridHost.h"

#include "CGroupGrid.h"
#include "KitIds.h"
#include "UIDataServer.h"

CMainGridHost::CMainGridHost(UIDataServer& facade, int id, QWidget* parent)
    : QWidget(parent), facade_(facade), grid_(new CGroupGrid(facade, this))
{
    KitIds::Set(this, id);
    grid_->setGeometry(rect());
    facade_.AddObserver(this);
    facade_.windows.mainGrid = [this] { return grid_; };
    facade_.windows.repaintMainGrid = [this] { grid_->update(); };
    facade_.windows.mainGridRects = [this](std::vector<int>& ids, int& selected) {
        ids = grid_->rectIds;
        selected = grid_->selectedRect;
    };
    // An area chosen before this host existed sent its notice too early, so it is loaded here; -1
    // means no area.
    if (facade_.currentAreaId != -1)
        Reload();
}

CMainGridHost::~CMainGridHost()
{
    facade_.RemoveObserver(this);
    facade_.windows.mainGrid = nullptr;
    facade_.windows.repaintMainGrid = nullptr;
    facade_.windows.mainGridRects = nullptr;
}

void CMainGridHost::Reload()
{
    areaId_ = facade_.currentAreaId;
    grid_->ShowArea(areaId_);
}

void CMainGridHost::Notify(IPanelObserver* sender, int code, intptr_t)
{
    if (sender == this)
        return;
    switch (code) {
    case PanelEvent::FixturesChanged:
        Reload();
        break;
    case PanelEvent::CurrentAreaChanged:
        if (facade_.currentAreaId != areaId_)
            Reload();
        break;
    case PanelEvent::CurrentSceneChanged:
        // Both ids are compared: scene 2 of another area is a different scene.
        if (facade_.currentAreaId == areaId_ && facade_.currentSceneId == sceneId_)
            break;
        sceneId_ = facade_.currentSceneId;
        // Set before Reload, so the grid loads with the new play ids.
        grid_->playAreaId = facade_.currentAreaId;
        grid_->playSceneId = facade_.currentSceneId;
        Reload();
        if (grid_->fixtureMode)
            grid_->SelectAll();
        break;
    default:
        break;
    }
}

void CMainGridHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    grid_->setGeometry(rect());
}
