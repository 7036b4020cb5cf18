#pragma once

#include <QVariant>
#include <QWidget>

class QTabBar;
class QToolButton;

// A strip of tabs with data per tab, a close button on the selected tab and an add button
// after the tabs; tabs scroll instead of shrinking and the selected one is bold.
class KitTabStrip : public QWidget {
    Q_OBJECT
public:
    explicit KitTabStrip(QWidget* parent = nullptr);

    int AddTab(const QString& caption, const QVariant& data);
    void RemoveTab(int index);
    int Count() const;
    int Selected() const;
    void Select(int index);  // emits TabSelected when the selection changes
    QString Caption(int index) const;
    void SetCaption(int index, const QString& caption);
    // The accessible names of the add and the close button.
    void SetButtonNames(const QString& add, const QString& close);
    QVariant Data(int index) const;
    void SetData(int index, const QVariant& data);

    QTabBar* Bar() const { return bar_; }
    QToolButton* AddButton() const { return add_; }
    // The close button shown on the selected tab (null without tabs).
    QToolButton* CloseButton() const;

signals:
    void CloseClicked();
    void AddClicked();
    void TabSelected();

private:
    void PlaceCloseButton();

    QTabBar* bar_;
    QToolButton* add_;
    QToolButton* close_;
};
