#pragma once
#include <QColor>
#include <QFrame>
#include <QSize>

class KitPaneManager;
class QLabel;
class QVBoxLayout;

// A docking pane: a title over the window it shows. Panes stay where their manager put
// them; the user can neither move, float nor close them. Escape pressed inside a pane is
// swallowed, so a dialog shown in it does not close.
class KitDockPane : public QFrame {
    Q_OBJECT
public:
    int Id() const { return id_; }
    KitPaneManager* Manager() const { return manager_; }
    QSize InitialSize() const { return initialSize_; }

    QString Title() const;
    void SetTitle(const QString& title);
    QColor TabColor() const { return tabColor_; }
    void SetTabColor(const QColor& color);

    // The window shown in the pane; one window can be attached to one pane at a time, and
    // attaching it elsewhere moves it there (same window, same state).
    QWidget* Window() const { return window_; }
    void Attach(QWidget* window);
    void Detach();

    bool IsOpen() const { return open_; }
    // The pane holding a window, if any.
    static KitDockPane* Holding(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class KitPaneManager;
    KitDockPane(int id, const QString& title, QSize size, KitPaneManager* manager);

    int id_;
    QSize initialSize_;
    KitPaneManager* manager_;
    QLabel* title_;
    QWidget* strip_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QWidget* window_ = nullptr;
    QColor tabColor_;
    bool open_ = false;
};
