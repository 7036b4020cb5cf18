#pragma once
#include <QList>
#include <QToolBar>

class QToolButton;

// A strip of icon buttons built from a description: command ids in order, 0 standing for a
// separator. Buttons are addressed by index, separators not counted. A click asks the
// owner to run the button's command through CommandRequested.
class KitToolBar : public QToolBar {
    Q_OBJECT
public:
    static constexpr int kSeparator = 0;

    explicit KitToolBar(QWidget* parent = nullptr);

    // The buttons of a toolbar resource with their artwork and built-in tooltips; false
    // (and no buttons) for a resource the program has no description of.
    bool LoadToolBar(int resourceId);
    // Replaces the buttons; each shows the artwork and the built-in caption of its command.
    void SetButtons(const QList<int>& commandIds);
    // Square buttons of the given side; the icons keep the size the artwork is drawn for.
    void SetButtonSize(int side);

    int ButtonCount() const { return int(buttons_.size()); }
    QToolButton* Button(int index) const;  // null outside the range
    int CommandId(int index) const;        // -1 outside the range
    int IndexOf(int commandId) const;      // -1 when no button runs it

    void SetButtonTooltip(int index, const QString& text);
    QString ButtonTooltip(int index) const;
    void SetButtonEnabled(int index, bool enabled);
    void SetButtonChecked(int index, bool checked);

    // The height the strip needs when laid out horizontally.
    int LayoutHeight() const;

signals:
    void CommandRequested(int commandId);

private:
    QList<QToolButton*> buttons_;
    int side_ = 24;
};
