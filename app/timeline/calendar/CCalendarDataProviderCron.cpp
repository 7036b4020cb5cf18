/*
 * Serves calendar items straight from a map of time triggers and turns edits into engine commands.
 * Reads look the trigger up in the map and let a short-lived CronDataHelper build the event or
 * pattern; creating, updating and deleting send a request through the facade and leave the map
 * alone. SetTriggerMap has to be called before a read can find a trigger. Patterns handed to
 * CreatePattern live only in a local cache, which ReadPattern asks first.
 */
#include "timeline/calendar/CCalendarDataProviderCron.h"

#include "timeline/calendar/CronText.h"
#include "DmxLog.h"
#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "client/UIDataServer.h"
#include "timeline/calendar/TriggerCalendarItem.h"

#include "core/model/TimeTrigger.h"

CCalendarDataProviderCron::CCalendarDataProviderCron(UIDataServer& facade) : facade_(facade) {}

void CCalendarDataProviderCron::RegisterWith(UIDataServer& facade)
{
    // The factory is kept in the facade it refers to. Each call makes a separate provider with its
    // own pattern cache, held by a shared_ptr because the reads call shared_from_this.
    facade.makeCalendarProvider = [&facade] {
        auto provider = std::make_shared<CCalendarDataProviderCron>(facade);
        provider->Open();
        return provider;
    };
}

bool CCalendarDataProviderCron::Open()
{
    if (IsOpen())
        return true;
    return KitCalendarDataProvider::Open();
}

void CCalendarDataProviderCron::Close()
{
    if (IsOpen())
        KitCalendarDataProvider::Close();
}

// Null stands for no map, an unknown id and an entry without a trigger alike, so callers need a
// single test.
zuvaro::dmx::TimeTrigger* CCalendarDataProviderCron::FindTrigger(int id) const
{
    if (!m_pTriggerMap)
        return nullptr;
    auto it = m_pTriggerMap->find(id);
    return it == m_pTriggerMap->end() ? nullptr : it->second;
}

const KitCalendarRecurrence* CCalendarDataProviderCron::FindCachedPattern(int id) const
{
    auto it = m_patternCache.find(id);
    return it == m_patternCache.end() ? nullptr : &it->second;
}

std::vector<KitCalendarEvent> CCalendarDataProviderCron::RetrieveDayEvents(QDate day)
{
    DmxLog(kLogInfo, "CronDP", "DoRetrieveDayEvents(%s)", day.toString(QStringLiteral("yyyy-MM_dd")).toUtf8().constData());
    if (!m_pTriggerMap || m_pTriggerMap->empty())
        return {};
    TriggerMap matched;
    for (const auto& [id, trigger] : *m_pTriggerMap) {
        CronEntry entry;
        // A trigger whose schedule text does not parse is passed over, and the rest of the day
        // still shows.
        if (!trigger || !ParseCronEntry(trigger->cron, &entry))
            continue;
        // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves the
        // other days as they are.
        if (CronMatchesDay(entry, day.day(), day.month(), day.dayOfWeek() % 7, day.year()))
            matched[id] = trigger;
    }
    if (matched.empty())
        return {};
    // The helper shares ownership, so the provider stays alive while the events are built. On a
    // provider not held by a shared_ptr, shared_from_this throws.
    return CronDataHelper(shared_from_this()).BuildEvents(matched);
}

std::optional<KitCalendarEvent> CCalendarDataProviderCron::ReadEvent(int id)
{
    const zuvaro::dmx::TimeTrigger* trigger = FindTrigger(id);
    if (!trigger)
        return std::nullopt;
    return CronDataHelper(shared_from_this()).MakeEvent(*trigger);
}

std::optional<KitCalendarRecurrence> CCalendarDataProviderCron::ReadPattern(int id)
{
    if (const KitCalendarRecurrence* cached = FindCachedPattern(id))
        return *cached;
    const zuvaro::dmx::TimeTrigger* trigger = FindTrigger(id);
    if (!trigger)
        return std::nullopt;
    return CronDataHelper(shared_from_this()).MakePattern(*trigger);
}

bool CCalendarDataProviderCron::CreateEvent(const KitCalendarEvent& event, int* newId)
{
    const QVariant scene = event.properties.value(QStringLiteral("scene_id"));
    JsonRequest request;
    request.AddInt("area_id", facade_.CurrentAreaId());
    // An event without the property is sent with scene -1.
    request.AddInt("scene_id", scene.isValid() ? scene.toInt() : -1);
    request.AddString("cron", EventToCron(event));
    bool replied = false;
    // The callback writes to locals of this method, and the result is read right after Send, so it
    // has to run before Send returns. Without a trigger in the reply the result is false and newId
    // stays untouched.
    facade_.Send("AddTimeTrigger", request, [&](EventData* reply) {
        auto* trigger = static_cast<zuvaro::dmx::TimeTrigger*>(ReadJsonPointer(reply, "object"));
        if (!trigger)
            return;
        replied = true;
        if (newId)
            *newId = trigger->id;
    });
    return replied;
}

bool CCalendarDataProviderCron::UpdateEvent(const KitCalendarEvent& event)
{
    if (!IsOpen())
        return false;
    const zuvaro::dmx::TimeTrigger* trigger = FindTrigger(event.id);
    if (!trigger)
        return false;
    JsonRequest request;
    request.AddInt("area_id", facade_.CurrentAreaId());
    request.AddInt("id", trigger->id);
    // The scene comes from the stored trigger, not from the event, so an update changes the
    // schedule alone.
    request.AddInt("scene_id", trigger->scene_id);
    request.AddString("cron", EventToCron(event));
    facade_.Send("UpdateTimeTrigger", request);
    return true;
}

bool CCalendarDataProviderCron::DeleteEvent(const KitCalendarEvent& event)
{
    JsonRequest request;
    request.AddInt("area_id", facade_.CurrentAreaId());
    request.AddInt("id", event.id);
    facade_.Send("DelTimeTrigger", request);
    return true;
}

bool CCalendarDataProviderCron::CreatePattern(const KitCalendarRecurrence& pattern, int* newId)
{
    if (newId)
        *newId = pattern.masterId;
    // Keyed by the master id, so a second pattern for the same master replaces the first. No
    // command goes to the engine.
    m_patternCache[pattern.masterId] = pattern;
    return true;
}

std::vector<KitCalendarEvent> CronDataHelper::BuildEvents(const CCalendarDataProviderCron::TriggerMap& triggers) const
{
    std::vector<KitCalendarEvent> events;
    for (const auto& [id, trigger] : triggers)
        if (trigger)
            if (std::optional<KitCalendarEvent> event = MakeEvent(*trigger))
                events.push_back(*event);
    return events;
}

std::optional<KitCalendarEvent> CronDataHelper::MakeEvent(const zuvaro::dmx::TimeTrigger& trigger) const
{
    // The scene name is looked up at each build, so a renamed scene shows at the next read.
    return MakeTriggerEvent(trigger, provider_->Facade().GetSceneName(trigger.scene_id), false);
}

std::optional<KitCalendarRecurrence> CronDataHelper::MakePattern(const zuvaro::dmx::TimeTrigger& trigger) const
{
    CronEntry entry;
    if (!ParseCronEntry(trigger.cron, &entry))
        return std::nullopt;
    // The DomStar flag decides: with it the schedule becomes a repeating pattern, without it a
    // single date and time.
    if (!(entry.flags & CronEntry::DomStar)) {
        // A one-off trigger's pattern repeats nothing.
        const QDateTime first = CronFirstMoment(entry);
        if (!first.isValid())
            return std::nullopt;
        KitCalendarRecurrence pattern;
        // Both ids are the trigger's, matching the key under which ReadPattern looks it up.
        pattern.patternId = pattern.masterId = trigger.id;
        pattern.startDate = first.date();
        pattern.startTime = first.time();
        pattern.durationMinutes = kTriggerItemMinutes;
        return pattern;
    }
    return MakeTriggerPattern(entry, trigger.id, false);
}
