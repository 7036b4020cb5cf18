#pragma once
#include <QMenu>
#include <QStringList>

class KitCommandRegistry;

// The menu of the ribbon's application button: command items and a recent-file list that
// stands in place of its placeholder item.
class KitApplicationMenu : public QMenu {
    Q_OBJECT
public:
    explicit KitApplicationMenu(KitCommandRegistry* commands, QWidget* parent = nullptr);

    QAction* AddCommand(int commandId);
    // The place of the recent-file list: entry i gets the id firstId + i; while the list is
    // empty the placeholder shows the caption, disabled.
    void AddRecentFiles(int firstId, int maxCount, const QString& placeholderCaption);
    void SetRecentFiles(const QStringList& paths);
    QStringList RecentFiles() const { return recent_; }

    // Items counted from 0 in menu order, separators not counted.
    int ItemCount() const;
    QAction* Item(int position) const;

signals:
    void RecentFileChosen(int index, const QString& path);

private:
    void RebuildRecent();

    KitCommandRegistry* commands_;
    QAction* recentAnchor_ = nullptr;  // separator-free marker after the recent items
    QList<QAction*> recentItems_;
    QStringList recent_;
    QString placeholder_;
    int firstRecentId_ = 0;
    int maxRecent_ = 0;
};
