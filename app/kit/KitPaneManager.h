#pragma once
#include <QList>
#include <QSize>
#include <QWidget>

class KitDockPane;
class QSplitter;

// One set of docking panes (one per ribbon tab). Each pane is docked against a side of the
// manager or against a pane created before it; the layout grows as nested splitters. A pane
// gets its window lazily: the first time it shows without one, WindowNeeded is emitted and
// the owner attaches the window. The manager shows itself only while one of its panes is open.
class KitPaneManager : public QWidget {
    Q_OBJECT
public:
    enum Dock { DockTop, DockBottom, DockLeft, DockRight };

    explicit KitPaneManager(QWidget* parent = nullptr);

    // A new, open pane of the given initial size, docked at a side of the neighbour (or of
    // the manager when there is none).
    KitDockPane* CreatePane(int id, const QString& title, QSize size, Dock dock,
                            KitDockPane* neighbour = nullptr);
    KitDockPane* FindPane(int id) const;
    const QList<KitDockPane*>& Panes() const { return panes_; }  // creation order

    void ShowPane(KitDockPane* pane);
    void ClosePane(KitDockPane* pane);
    void CloseAll();
    bool AnyOpen() const;

    // The size of the screen the panes are laid out for (the primary screen's, in pixels).
    static QSize ScreenSize();
    // Lays the panes out again in their initial sizes.
    void ApplyInitialSizes();

signals:
    void WindowNeeded(KitDockPane* pane);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place(KitDockPane* pane, Dock dock, KitDockPane* neighbour);
    QSplitter* NewSplitter(Qt::Orientation orientation);
    void SyncVisibility();
    bool SyncNode(QWidget* node);
    QSize Preferred(QWidget* node) const;
    void ApplySizes(QWidget* node);

    QList<KitDockPane*> panes_;
    QWidget* root_ = nullptr;
    bool sized_ = false;
};
