#pragma once
#include "kit/KitText.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

class QAction;

// Commands by id. Each command is one QAction shared by every button and menu item that
// offers it, so a caption, an icon or an enabled state set here shows everywhere at once.
// A command without a handler shows disabled.
class KitCommandRegistry : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit KitCommandRegistry(QObject* parent = nullptr);
    ~KitCommandRegistry() override;

    // Declares a command (again: the same action). Without a caption the built-in caption
    // of the id is used. The icon is the one registered for the icon id (the command id).
    QAction* Add(int id);
    QAction* Add(int id, const QString& caption, const QString& tooltip = QString());
    QAction* Action(int id) const;  // nullptr for an unknown id
    bool Has(int id) const;

    void SetHandler(int id, Handler handler);  // an empty handler disables the command
    bool HasHandler(int id) const;
    void SetEnabled(int id, bool enabled);     // the owner's own condition
    bool IsEnabled(int id) const;              // what the user sees: handler and condition
    void SetCheckable(int id, bool checkable);
    void SetChecked(int id, bool checked);
    bool IsChecked(int id) const;

    void SetCaption(int id, const QString& caption);
    QString Caption(int id) const;
    void SetTooltip(int id, const QString& tooltip);
    QString Tooltip(int id) const;
    // The key that runs the command, shown after the caption in menus ("Ctrl+N"); it stays
    // when the caption changes.
    void SetShortcutHint(int id, const QString& hint);

    // The image list: icons by icon id. A command shows the icon of its icon id, which is
    // its own id until SetIconId changes it.
    void RegisterIcon(int iconId, const QIcon& icon);
    void RegisterIconResource(int iconId, int resourceId);
    void SetIconId(int id, int iconId);
    int IconId(int id) const;
    QIcon Icon(int id) const;

    // Texts by language key. Keys bound to a command are looked up again by ApplyTexts;
    // a key the lookup does not know gives an empty text, which replaces the old one.
    void SetTextLookup(KitTextLookup lookup);
    void SetCaptionKey(int id, const QString& key);
    void SetTooltipKey(int id, const QString& key);
    void ApplyTexts();

    // Runs the handler of an enabled command; false when nothing ran.
    bool Execute(int id);

signals:
    void Executed(int id);

private:
    struct Entry {
        QAction* action = nullptr;
        Handler handler;
        bool enabled = true;
        int iconId = 0;
        QString tooltip;
        QString caption;
        QString hint;
        QString captionKey;
        QString tooltipKey;
    };
    Entry* Find(int id);
    const Entry* Find(int id) const;
    void Refresh(Entry& entry);
    void SetText(Entry& entry, const QString& caption);
    void ApplyKeys(Entry& entry);

    std::map<int, Entry> entries_;
    std::map<int, QIcon> icons_;
    KitTextLookup lookup_;
};
