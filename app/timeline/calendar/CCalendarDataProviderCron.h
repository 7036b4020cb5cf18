#pragma once

#include "kit/KitCalendarDataProvider.h"

#include <map>
#include <memory>

class UIDataServer;
namespace zuvaro::dmx {
class TimeTrigger;
}

// A calendar source that reads its items straight from an area's time triggers: the items
// of a day are the triggers whose schedule fires that day, and creating, changing and
// deleting items become trigger commands of the engine. Without a trigger map it serves
// nothing.
class CCalendarDataProviderCron : public KitCalendarDataProvider,
                                  public std::enable_shared_from_this<CCalendarDataProviderCron> {
public:
    using TriggerMap = std::map<int, zuvaro::dmx::TimeTrigger*>;

    explicit CCalendarDataProviderCron(UIDataServer& facade);
    // Makes the facade's calendar provider an open cron provider with no trigger map.
    static void RegisterWith(UIDataServer& facade);

    bool Open() override;
    void Close() override;
    std::vector<KitCalendarEvent> RetrieveDayEvents(QDate day) override;
    void RemoveAllEvents() override {}
    std::optional<KitCalendarEvent> ReadEvent(int id) override;
    std::optional<KitCalendarRecurrence> ReadPattern(int id) override;
    bool CreateEvent(const KitCalendarEvent& event, int* newId) override;
    bool UpdateEvent(const KitCalendarEvent& event) override;
    bool DeleteEvent(const KitCalendarEvent& event) override;
    bool CreatePattern(const KitCalendarRecurrence& pattern, int* newId) override;

    // The map of the area whose triggers it serves; not owned.
    void SetTriggerMap(const TriggerMap* map) { m_pTriggerMap = map; }
    zuvaro::dmx::TimeTrigger* FindTrigger(int id) const;
    const KitCalendarRecurrence* FindCachedPattern(int id) const;
    UIDataServer& Facade() const { return facade_; }

private:
    UIDataServer& facade_;
    const TriggerMap* m_pTriggerMap = nullptr;
    std::map<int, KitCalendarRecurrence> m_patternCache;
};

// Builds items and patterns of triggers for one operation of a provider.
class CronDataHelper {
public:
    explicit CronDataHelper(std::shared_ptr<CCalendarDataProviderCron> provider) : provider_(std::move(provider)) {}

    std::vector<KitCalendarEvent> BuildEvents(const CCalendarDataProviderCron::TriggerMap& triggers) const;
    std::optional<KitCalendarEvent> MakeEvent(const zuvaro::dmx::TimeTrigger& trigger) const;
    std::optional<KitCalendarRecurrence> MakePattern(const zuvaro::dmx::TimeTrigger& trigger) const;

private:
    std::shared_ptr<CCalendarDataProviderCron> provider_;
};
