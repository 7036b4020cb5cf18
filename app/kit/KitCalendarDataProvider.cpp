/*
 * Answers day queries from a map of items kept by id, where a series is one master entry that is
 * expanded into occurrences each time a day is read. What is read is a copy, so a change reaches
 * the map only through the create, update, delete and add methods.
 */
#include "kit/KitCalendarDataProvider.h"

#include <algorithm>

bool KitCalendarDataProvider::Open()
{
    open_ = true;
    return true;
}

void KitCalendarDataProvider::Close() { open_ = false; }

std::vector<KitCalendarEvent> KitCalendarMemoryStore::RetrieveDayEvents(QDate day)
{
    std::vector<KitCalendarEvent> out;
    for (const auto& [id, event] : events_) {
        if (event.state == KitCalendarEvent::Master) {
            // A master is never returned itself; the day gets a copy with its own start, still
            // carrying the master's id.
            if (event.recurrence.OccursOn(day))
                out.push_back(event.OccurrenceOn(day));
        } else if (event.start.isValid() && event.start.date() <= day &&
                   (event.end.date() > day || event.start.date() == day)) {
            out.push_back(event);
        }
    }
    return out;
}

std::optional<KitCalendarEvent> KitCalendarMemoryStore::ReadEvent(int id)
{
    auto it = events_.find(id);
    if (it == events_.end())
        return std::nullopt;
    return it->second;
}

std::optional<KitCalendarRecurrence> KitCalendarMemoryStore::ReadPattern(int id)
{
    // Patterns have no table of their own: they live inside their masters, and the lowest item id
    // wins if two share a pattern id.
    for (const auto& [eventId, event] : events_)
        if (event.state == KitCalendarEvent::Master && event.recurrence.patternId == id)
            return event.recurrence;
    return std::nullopt;
}

bool KitCalendarMemoryStore::CreateEvent(const KitCalendarEvent& event, int* newId)
{
    KitCalendarEvent stored = event;
    // The map is ordered, so its last key is the highest: with ids 3 and 7 the next is 8.
    if (stored.id < 0)
        stored.id = events_.empty() ? 1 : std::max(1, events_.rbegin()->first + 1);
    else if (events_.count(stored.id))
        return false;
    if (stored.state == KitCalendarEvent::Occurrence)
        stored.state = KitCalendarEvent::Master;
    events_[stored.id] = stored;
    if (newId)
        *newId = stored.id;
    return true;
}

bool KitCalendarMemoryStore::UpdateEvent(const KitCalendarEvent& event)
{
    auto it = events_.find(event.id);
    if (it == events_.end())
        return false;
    it->second = event;
    // An occurrence has its master's id, so it lands on the series entry; left as Occurrence it
    // would no longer be expanded.
    if (it->second.state == KitCalendarEvent::Occurrence)
        it->second.state = KitCalendarEvent::Master;
    return true;
}

bool KitCalendarMemoryStore::DeleteEvent(const KitCalendarEvent& event) { return events_.erase(event.id) != 0; }

bool KitCalendarMemoryStore::CreatePattern(const KitCalendarRecurrence& pattern, int* newId)
{
    if (newId)
        *newId = pattern.masterId;
    return true;
}

void KitCalendarMemoryStore::AddEvent(const KitCalendarEvent& event)
{
    events_[event.id] = event;
}
