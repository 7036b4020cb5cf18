#pragma once
#include "kit/KitCalendarEvent.h"

#include <map>
#include <optional>
#include <vector>

// Where a calendar control takes its items from. A provider hands out copies; a change
// goes back through UpdateEvent. Items of a day include the occurrences of series.
class KitCalendarDataProvider {
public:
    virtual ~KitCalendarDataProvider() = default;

    virtual bool Open();
    virtual void Close();
    bool IsOpen() const { return open_; }

    // The items that fall on the day, one-off items and occurrences, in id order.
    virtual std::vector<KitCalendarEvent> RetrieveDayEvents(QDate day) = 0;
    virtual void RemoveAllEvents() = 0;
    virtual std::optional<KitCalendarEvent> ReadEvent(int id) = 0;
    virtual std::optional<KitCalendarRecurrence> ReadPattern(int id) = 0;
    // Stores a new item; the id it was given goes to newId.
    virtual bool CreateEvent(const KitCalendarEvent& event, int* newId) = 0;
    virtual bool UpdateEvent(const KitCalendarEvent& event) = 0;
    virtual bool DeleteEvent(const KitCalendarEvent& event) = 0;
    virtual bool CreatePattern(const KitCalendarRecurrence& pattern, int* newId) = 0;

protected:
    bool open_ = false;
};

// The control's own store: items kept in memory by id. An item created with an id of 0 or
// above keeps it; one below 0 gets the next free id.
class KitCalendarMemoryStore : public KitCalendarDataProvider {
public:
    std::vector<KitCalendarEvent> RetrieveDayEvents(QDate day) override;
    void RemoveAllEvents() override { events_.clear(); }
    std::optional<KitCalendarEvent> ReadEvent(int id) override;
    std::optional<KitCalendarRecurrence> ReadPattern(int id) override;
    bool CreateEvent(const KitCalendarEvent& event, int* newId) override;
    bool UpdateEvent(const KitCalendarEvent& event) override;
    bool DeleteEvent(const KitCalendarEvent& event) override;
    bool CreatePattern(const KitCalendarRecurrence& pattern, int* newId) override;

    // Adds or replaces the item of its id.
    void AddEvent(const KitCalendarEvent& event);
    int Count() const { return int(events_.size()); }

private:
    std::map<int, KitCalendarEvent> events_;
};
