#pragma once

#include "IPanelObserver.h"

#include <QWidget>

class CGroupGrid;
class UIDataServer;

// Holds the main fixture grid in the Groups pane's place and keeps it on the current area
// and scene: fixtures changed (1) and a new current area (2) reload it; a new current scene
// (5) becomes the grid's play area and scene, reloads it and selects every fixture.
class CMainGridHost : public QWidget, public IPanelObserver {
    Q_OBJECT
public:
    CMainGridHost(UIDataServer& facade, int id, QWidget* parent = nullptr);
    ~CMainGridHost() override;

    CGroupGrid* Grid() const { return grid_; }
    void Notify(IPanelObserver* sender, int code, intptr_t parameter) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Reload();

    UIDataServer& facade_;
    CGroupGrid* grid_ = nullptr;
    int areaId_ = -1;
    int sceneId_ = -1;
};
