#pragma once

#include <QWidget>

// The main frame's client area. It shows nothing itself; the docking panes of the current
// ribbon tab fill it.
class CChildView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kId = 0xE900;

    explicit CChildView(QWidget* parent = nullptr);
    // Adds a window that fills the view while it is visible.
    void AddLayer(QWidget* layer);
};
