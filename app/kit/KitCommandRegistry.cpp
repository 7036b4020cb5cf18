/*
 * Keeps one record per command id and mirrors it into that command's QAction. Captions, tooltips,
 * icons and enabled states are stored in the record first, and Refresh then derives what the
 * action shows; the checked state lives in the action alone. A click on the action and a direct
 * call both end in Execute. Setting a handler or a text key creates a missing command, while the
 * other setters that take a command id ignore an unknown one.
 */
#include "kit/KitCommandRegistry.h"

#include "kit/KitIds.h"
#include "kit/KitResources.h"

#include <QAction>

KitCommandRegistry::KitCommandRegistry(QObject* parent) : QObject(parent) {}

KitCommandRegistry::~KitCommandRegistry() = default;

QAction* KitCommandRegistry::Add(int id)
{
    // A known command returns untouched: going on to the other overload would put the built-in
    // caption over one set earlier, and SetHandler and the key setters come through here too.
    if (auto* entry = Find(id))
        return entry->action;
    return Add(id, KitResources::Caption(id));
}

// For a known id this replaces caption and tooltip, so leaving the tooltip out clears it; handler,
// condition, icon id, key hint and text keys stay.
QAction* KitCommandRegistry::Add(int id, const QString& caption, const QString& tooltip)
{
    Entry* entry = Find(id);
    if (!entry) {
        Entry fresh;
        fresh.action = new QAction(this);
        KitIds::Set(fresh.action, id);
        fresh.iconId = id;
        connect(fresh.action, &QAction::triggered, this, [this, id] { Execute(id); });
        // A std::map never moves its elements, so this pointer stays good when further commands
        // are added.
        entry = &entries_.emplace(id, std::move(fresh)).first->second;
    }
    // Stored before SetText, whose Refresh copies the tooltip into the action.
    entry->tooltip = tooltip;
    SetText(*entry, caption);
    return entry->action;
}

QAction* KitCommandRegistry::Action(int id) const
{
    const Entry* entry = Find(id);
    return entry ? entry->action : nullptr;
}

bool KitCommandRegistry::Has(int id) const { return Find(id) != nullptr; }

void KitCommandRegistry::SetHandler(int id, Handler handler)
{
    Add(id);
    // Add has made sure of the entry, so Find cannot return null here.
    Entry& entry = *Find(id);
    entry.handler = std::move(handler);
    Refresh(entry);
}

bool KitCommandRegistry::HasHandler(int id) const
{
    const Entry* entry = Find(id);
    return entry && entry->handler;
}

void KitCommandRegistry::SetEnabled(int id, bool enabled)
{
    if (Entry* entry = Find(id)) {
        entry->enabled = enabled;
        Refresh(*entry);
    }
}

bool KitCommandRegistry::IsEnabled(int id) const
{
    const Entry* entry = Find(id);
    return entry && entry->action->isEnabled();
}

void KitCommandRegistry::SetCheckable(int id, bool checkable)
{
    if (Entry* entry = Find(id))
        entry->action->setCheckable(checkable);
}

void KitCommandRegistry::SetChecked(int id, bool checked)
{
    if (Entry* entry = Find(id)) {
        // QAction ignores setChecked while it is not checkable, so this has to come first.
        entry->action->setCheckable(true);
        entry->action->setChecked(checked);
    }
}

bool KitCommandRegistry::IsChecked(int id) const
{
    const Entry* entry = Find(id);
    return entry && entry->action->isChecked();
}

void KitCommandRegistry::SetCaption(int id, const QString& caption)
{
    if (Entry* entry = Find(id))
        SetText(*entry, caption);
}

QString KitCommandRegistry::Caption(int id) const
{
    const Entry* entry = Find(id);
    return entry ? entry->caption : QString();
}

void KitCommandRegistry::SetShortcutHint(int id, const QString& hint)
{
    if (Entry* entry = Find(id)) {
        entry->hint = hint;
        // Rebuilt from the stored caption, not from the action's text, so a second hint replaces
        // the first: "New" with "Ctrl+N" becomes "New", tab, "Ctrl+N".
        SetText(*entry, entry->caption);
    }
}

void KitCommandRegistry::SetText(Entry& entry, const QString& caption)
{
    entry.caption = caption;
    // A menu shows what follows the tab right-aligned, as a key.
    entry.action->setText(entry.hint.isEmpty() ? caption : caption + QLatin1Char('\t') + entry.hint);
    Refresh(entry);
}

void KitCommandRegistry::SetTooltip(int id, const QString& tooltip)
{
    if (Entry* entry = Find(id)) {
        entry->tooltip = tooltip;
        Refresh(*entry);
    }
}

QString KitCommandRegistry::Tooltip(int id) const
{
    const Entry* entry = Find(id);
    // Gives the tooltip as shown, which is the caption when no tooltip was set.
    return entry ? entry->action->toolTip() : QString();
}

void KitCommandRegistry::RegisterIcon(int iconId, const QIcon& icon)
{
    icons_[iconId] = icon;
    // Icons may arrive after the commands that use them, and several commands may share one icon
    // id.
    for (auto& [id, entry] : entries_)
        if (entry.iconId == iconId)
            Refresh(entry);
}

void KitCommandRegistry::RegisterIconResource(int iconId, int resourceId)
{
    RegisterIcon(iconId, KitResources::Icon(resourceId));
}

void KitCommandRegistry::SetIconId(int id, int iconId)
{
    if (Entry* entry = Find(id)) {
        entry->iconId = iconId;
        Refresh(*entry);
    }
}

int KitCommandRegistry::IconId(int id) const
{
    const Entry* entry = Find(id);
    return entry ? entry->iconId : 0;
}

QIcon KitCommandRegistry::Icon(int id) const
{
    const Entry* entry = Find(id);
    return entry ? entry->action->icon() : QIcon();
}

// Changes no text by itself; ApplyTexts has to follow for keys that are already bound.
void KitCommandRegistry::SetTextLookup(KitTextLookup lookup) { lookup_ = std::move(lookup); }

void KitCommandRegistry::SetCaptionKey(int id, const QString& key)
{
    Add(id);
    Entry& entry = *Find(id);
    entry.captionKey = key;
    // Without a lookup the key is only remembered, and the caption stays until ApplyTexts runs
    // with one.
    ApplyKeys(entry);
}

void KitCommandRegistry::SetTooltipKey(int id, const QString& key)
{
    Add(id);
    Entry& entry = *Find(id);
    entry.tooltipKey = key;
    ApplyKeys(entry);
}

void KitCommandRegistry::ApplyTexts()
{
    for (auto& [id, entry] : entries_)
        ApplyKeys(entry);
}

bool KitCommandRegistry::Execute(int id)
{
    Entry* entry = Find(id);
    // Checked here as well as in the action, because callers can come straight to Execute without
    // a click.
    if (!entry || !entry->handler || !entry->enabled)
        return false;
    // A copy: the handler may replace itself while it runs.
    const Handler handler = entry->handler;
    handler();
    // Sent after the handler has returned, so listeners see its effects; a command run from inside
    // the handler reports first.
    emit Executed(id);
    return true;
}

KitCommandRegistry::Entry* KitCommandRegistry::Find(int id)
{
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

const KitCommandRegistry::Entry* KitCommandRegistry::Find(int id) const
{
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

void KitCommandRegistry::Refresh(Entry& entry)
{
    entry.action->setEnabled(entry.handler && entry.enabled);
    // An explicit tooltip wins; otherwise the button tells its caption.
    entry.action->setToolTip(entry.tooltip.isEmpty() ? entry.caption : entry.tooltip);
    // An icon id with nothing registered clears the icon, so none is left over from an earlier id.
    const auto icon = icons_.find(entry.iconId);
    entry.action->setIcon(icon == icons_.end() ? QIcon() : icon->second);
}

void KitCommandRegistry::ApplyKeys(Entry& entry)
{
    if (!lookup_)
        return;
    if (!entry.tooltipKey.isEmpty())
        entry.tooltip = lookup_(entry.tooltipKey);
    // Runs even without a caption key, because SetText is what carries the new tooltip into the
    // action.
    SetText(entry, entry.captionKey.isEmpty() ? entry.caption : lookup_(entry.captionKey));
}
