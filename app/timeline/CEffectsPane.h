#pragma once

#include "client/IPaneLanguage.h"
#include "client/IPanelObserver.h"

#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QTabBar;
class UIDataServer;

// An icon list of effect kinds from which an item is dragged onto a timeline row. Only
// the items in the draggable set can be dragged; a second press during a drag cancels it.
class CEffectList : public QListWidget {
    Q_OBJECT
public:
    explicit CEffectList(QWidget* parent = nullptr);
    ~CEffectList() override;

    void SetDraggable(std::vector<int> rows) { draggable_ = std::move(rows); }
    const std::vector<int>& Draggable() const { return draggable_; }
    bool IsDragging() const { return dragging_; }

    // Called on release with the release point (screen), the item's text and its
    // language key (empty texts when no item is selected).
    std::function<void(QPoint screenPoint, const QString& text, const std::string& key)> dropped;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool BeginDrag();
    void EndDragImage();

    bool dragging_ = false;
    QPointer<QLabel> dragImage_;
    std::vector<int> draggable_;
    QPoint pressPoint_;
    bool pressed_ = false;
};

// The docking pane of effect kinds: the "Effects" tab for channel groups and the "Matrix
// Effects" tab for rectangles. The lists can be dragged from once the timeline has rows
// (or the groups pane offers rectangles).
class CEffectsPane : public QWidget, public IPanelObserver, public IPaneLanguage {
    Q_OBJECT
public:
    enum Tab : int { TabEffects = 0, TabMatrix = 1 };

    CEffectsPane(UIDataServer& facade, QWidget* parent = nullptr);
    ~CEffectsPane() override;

    // Registers with the facade's observers and builds the window.
    void CreatePane();
    bool IsCreated() const { return tab_ != nullptr; }
    void ApplyLanguage() override;
    void Notify(IPanelObserver* sender, int code, intptr_t parameter) override;

    void OnTabChanged(int index);
    void EnableEffectLists(bool timelineHasRows);
    void SetEffectsListEnabled(bool enable);
    void SetMatrixListEnabled(bool enable);

    QTabBar* Tabs() const { return tab_; }
    CEffectList* EffectsList() const { return effects_; }
    CEffectList* MatrixList() const { return matrix_; }

    // Where a dropped kind goes: the release point (screen), the item's text and key.
    std::function<void(QPoint screenPoint, const QString& text, const std::string& key)> dropEffect;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool GroupsPaneShowsRects() const;
    void FillEffectLists();

    UIDataServer& facade_;
    bool registered_ = false;
    CEffectList* matrix_ = nullptr;
    CEffectList* effects_ = nullptr;
    QTabBar* tab_ = nullptr;
};
