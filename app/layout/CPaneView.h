#pragma once

#include "kit/KitReportGrid.h"
#include "layout/CXTPScenesReportControl.h"

#include <QWidget>

class KitToolBar;

// What the areas and scenes panes share: a toolbar strip along the top and a report grid
// filling the rest. The strip can be collapsed to zero height (the calendar layout), and
// Escape never closes the pane.
class CPaneViewBase : public QWidget {
public:
    static constexpr int kTemplateId = 314;   // the pane window's own id
    static constexpr int kReportId = 100;     // the report grid's id
    static constexpr int kToolBarCtrlId = 0xE800;
    static constexpr int kButtonSize = 30;

    ~CPaneViewBase() override;

    // Builds the toolbar (when `m_nToolBarId` is set) and the report; once. False when
    // the window could not be made.
    virtual bool CreateView();
    bool IsCreated() const { return report_ != nullptr; }

    KitToolBar* ToolBar() const { return toolBar_; }
    KitReportGrid* ReportGrid() const { return report_; }

    // The main frame's layout switch: with the toolbar hidden the report starts at the top.
    void SetShowToolBar(bool show);
    bool ShowToolBar() const { return m_bShowToolBar; }

    unsigned m_nToolBarId = 0;

protected:
    explicit CPaneViewBase(QWidget* parent);
    // The report grid the pane shows; made by CreateView.
    virtual KitReportGrid* MakeReport() = 0;
    // A toolbar button was clicked.
    virtual void OnCommand(int commandId) {}

    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayOut();

    KitToolBar* toolBar_ = nullptr;
    KitReportGrid* report_ = nullptr;
    bool m_bShowToolBar = true;
};

// The base of the scenes pane: its report lets scene rows be dragged onto the calendar.
class CPaneView : public CPaneViewBase {
public:
    explicit CPaneView(QWidget* parent = nullptr) : CPaneViewBase(parent) {}
    CXTPScenesReportControl* Report() const { return static_cast<CXTPScenesReportControl*>(ReportGrid()); }

protected:
    KitReportGrid* MakeReport() override { return new CXTPScenesReportControl(this); }
};

// The base of the areas pane, with a plain report grid.
class CPaneViewArea : public CPaneViewBase {
public:
    explicit CPaneViewArea(QWidget* parent = nullptr) : CPaneViewBase(parent) {}
    KitReportGrid* Report() const { return ReportGrid(); }
    // Empties the report.
    virtual void ResetView();

protected:
    KitReportGrid* MakeReport() override { return new KitReportGrid(this); }
};
