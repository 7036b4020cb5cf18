#pragma once
#include <QColor>
#include <QStatusBar>
#include <functional>
#include <map>

class QLabel;

// The status bar: a message pane on the left (prompts, a flashed text, or the idle text when
// nothing else is shown) and panes by id on the right whose texts may be markup (KitMarkup).
class KitStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit KitStatusBar(QWidget* parent = nullptr);

    // Message pane
    void SetIdleText(const QString& text);
    void SetIdleTextProvider(std::function<QString()> provider);  // asked each time idle text shows
    void SetMessage(const QString& text);
    void ShowIdleText();          // the message pane falls back to the idle text
    // The idle text changed: shown anew when the message pane shows the idle text now.
    void RefreshIdleText();
    QString MessageText() const;  // what the message pane shows
    // Empties the message pane, repaints at once, waits 200 ms (KitSleeper), then shows the text.
    void FlashMessage(const QString& text);

    // Panes by id, added left to right after the message pane (index: among the panes).
    QLabel* AddPane(int id, const QString& text = QString(), int index = -1);
    QLabel* Pane(int id) const;
    void SetPaneText(int id, const QString& text);
    QString PaneText(int id) const;       // as set (markup included)
    QString PanePlainText(int id) const;  // what the reader sees
    void SetPaneTextColor(int id, const QColor& color);
    void SetPanePopOut(int id, bool popOut);

private:
    QLabel* message_;
    QString idleText_;
    QString shownIdle_;  // the idle text last shown
    std::function<QString()> idleProvider_;
    std::map<int, QLabel*> panes_;
    std::map<int, QString> texts_;
};
