#include <vector>

#include "DaliClock.h"
#include "DaliFrame.h"
#include "DaliLog.h"
#include "DmxLog.h"
#include "DaliMng.h"
#include "DaliResult.h"

// Colour temperature of device-type-8 gear: temporary value, scenes and limits.

namespace fr = dali::frame;

namespace {

// DTR0 selectors of QUERY COLOUR VALUE.
constexpr uint8_t kReportColourType = 0xF0;
using fr::kReportColourTemperature;
constexpr uint8_t kActualColourTemperature = 0x02;
constexpr uint8_t kCoolest = 0x80;
constexpr uint8_t kPhysicalCoolest = 0x81;
constexpr uint8_t kWarmest = 0x82;
constexpr uint8_t kPhysicalWarmest = 0x83;
// Scene level stored with a colour temperature when the scene had none.
constexpr uint8_t kDefaultSceneLevel = 0xA9;

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// One gear's short address; beyond it 2A+1 would address a group or every gear.
bool IsShortAddress(int a) { return InRange(a, 0, 63); }

// What a query's status says: an answer, gear that disagreed, or nobody.
int Outcome(uint8_t status) {
    if (status == fr::kStatusAnswer) return dali::kOk;
    return status == fr::kStatusCollision ? dali::kCollision : dali::kFail;
}

// The outcome of two queries together: a collision in either counts first.
int Both(int first, int second) {
    if (first == dali::kCollision || second == dali::kCollision) return dali::kCollision;
    return first == dali::kOk ? second : first;
}

uint8_t Msb(int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
uint8_t Lsb(int v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

int DaliMng::QuerySceneColour(int a, int n, uint8_t& level, uint8_t& level_status, int& tc) {
    const uint8_t address = fr::ShortCommand(a);
    // QUERY SCENE LEVEL picks the scene whose colour the next queries report (a proof between
    // them picks nothing); each query's selector, enable and answers are one sequence.
    Settle();
    SequenceWatch sequence(*this);
    QueryFrame(address, static_cast<uint8_t>(fr::kQuerySceneLevel + n), level, level_status);
    DaliClock::Sleep(fr::kFramePauseMs);
    int unused = 0;
    QueryColourValue(address, kReportColourType, fr::kFramePauseMs, unused);
    DaliClock::Sleep(fr::kFramePauseMs);
    const int outcome = QueryColourValue(address, kReportColourTemperature, fr::kFramePauseMs, tc);
    if (sequence.Doubtful()) {
        level_status = 0;
        return dali::kFail;
    }
    return outcome;
}

int DaliMng::ReadSceneColorTemps(int a) {
    dali::BallastItem* item = GetBallast(a);
    if (!transport_ || item == nullptr) return dali::kFail;
    dali::EntryRestore restore(*item);
    FlushInput();
    const int kind = ColourGear(a);
    if (kind == 0) {
        restore.Keep();
        return dali::kOk;
    }
    // A gear whose kind is not told: the colours of its scenes stay unknown, and so do the
    // scenes, as storing one stores a colour too.
    const bool silent = kind < 0;
    const bool colour = kind == 1;
    bool unknown = false;
    item->ForEachScene([&](int n, dali::SceneItem* scene) {
        // A recorded scene: the colour of the scene the gear holds is kept beside the record,
        // and the record is owed where it sets a colour the gear does not hold.
        if (scene->set) {
            if (scene->held_level < 0 || scene->held_level == 255) return false;
            int tc = 0;
            const int outcome = silent ? dali::kFail : ReadAgreed(
                [&](int& v) -> int {
                    uint8_t ignored = 0, level_status = 0;
                    const int got = QuerySceneColour(a, n, ignored, level_status, v);
                    return fr::Heard(level_status) ? got : -1;
                },
                tc);
            scene->held_tc = outcome == dali::kOk && tc != 0xFFFF ? tc : -1;
            const bool told = outcome == dali::kOk || (outcome == dali::kFail && !colour && !silent);
            unknown = unknown || !told;
            if (outcome == dali::kCollision && scene->HasKnownColour()) scene->known = dali::Known::kClash;
            else if (scene->HasKnownColour() && scene->known == dali::Known::kRead) {
                if (!told || (colour && tc != scene->color_temp)) scene->known = dali::Known::kSet;
            }
            return false;
        }
        // A scene that is unknown already is not asked again.
        if (scene->level == 255 || !dali::IsKnown(scene->known)) return false;
        if (silent) {
            scene->known = dali::Known::kNo;
            unknown = true;
            return false;
        }
        // Only a value the gear gave, twice alike, is recorded; gear that disagree leave the
        // scene unknown.
        bool heard = false;
        int tc = 0;
        const int outcome = ReadAgreed(
            [&](int& v) -> int {
                uint8_t ignored = 0, level_status = 0;
                const int got = QuerySceneColour(a, n, ignored, level_status, v);
                heard = fr::Heard(level_status);
                return heard ? got : -1;
            },
            tc);
        if (outcome == dali::kCollision) {
            scene->known = dali::Known::kClash;
            unknown = true;
        } else if (!heard || (outcome != dali::kOk && colour)) {
            scene->known = dali::Known::kNo;
            unknown = true;
        } else if (outcome == dali::kOk) {
            scene->color_temp = tc;
            scene->type = 255;
            scene->colour_known = true;
            scene->held_tc = tc;
        }
        return false;
    });
    restore.Keep();
    return unknown ? dali::kCollision : dali::kOk;
}

int DaliMng::StoreSceneLevel(int a, int n, dali::SceneItem& scene, GearColour& gear) {
    // A level stored on colour gear stores a colour with it: the scene's own when the table
    // has one; else the one the gear holds for the scene; else, for a scene the gear is not
    // in, the gear's present colour. Where none is a colour (MASK), the level goes alone and
    // only the level is read back. Plain gear store the level alone.
    int tc = -1;
    bool present = false;
    if (scene.HasKnownColour() && gear.kind != 0) {
        tc = scene.color_temp;
    } else {
        if (gear.kind == -2) gear.kind = ColourGear(a);
        // What kind of gear this is must be known: a store on colour gear changes its colour.
        if (gear.kind < 0) return dali::kFail;
    }
    if (tc < 0 && gear.kind == 1) {
        // The scene's level, and its colour when the gear is in the scene, read until two
        // reads agree.
        const uint8_t address = fr::ShortCommand(a);
        int held = 0;
        const int outcome = ReadAgreed(
            [&](int& v) -> int {
                // QUERY SCENE LEVEL picks the scene whose colour is reported next.
                SequenceWatch sequence(*this);
                uint8_t level = 0, status = 0;
                QueryFrame(address, static_cast<uint8_t>(fr::kQuerySceneLevel + n), level, status);
                if (status != fr::kStatusAnswer) return fr::Heard(status) ? dali::kCollision : dali::kFail;
                int colour = 0xFFFF;
                int got = dali::kOk;
                if (level != 255) got = QueryColourValue(address, kReportColourTemperature, fr::kFramePauseMs, colour);
                if (sequence.Doubtful()) return dali::kFail;
                v = level << 16 | (colour & 0xFFFF);
                return got;
            },
            held);
        DaliClock::Sleep(fr::kFramePauseMs);
        if (outcome != dali::kOk) return dali::kFail;
        int own = held & 0xFFFF;
        if ((held >> 16) == 255) {
            // The present colour is read once for all such scenes of the gear; nothing the
            // library sends changes it.
            if (gear.actual == -2) {
                int actual = 0;
                gear.actual = ReadAgreed(
                                  [&](int& v) {
                                      return QueryColourValue(address, kActualColourTemperature,
                                                              fr::kFramePauseMs, v);
                                  },
                                  actual) == dali::kOk
                                  ? actual
                                  : -1;
            }
            if (gear.actual < 0) return dali::kFail;
            own = gear.actual;
            present = true;
        }
        // The gear's colour goes with the level; the scene stays as it is (a level only).
        if (own != 0 && own != 0xFFFF) tc = own;
    }
    // What the gear holds once the level is stored: kept beside the scene. A clamped colour
    // is stored again by the next write (SceneHeld), and named again while clamped.
    const auto stored = [&](int held_tc, int clamp) {
        scene.held_level = scene.level;
        scene.held_tc = scene.level == 255 ? -1 : held_tc;
        if (scene.HasKnownColour() && clamp >= 0) clamped_.push_back({a, n, scene.color_temp, clamp});
        return dali::kOk;
    };
    // The present colour goes with a level alone on gear that store it so; one that does not
    // (it stores none) is given it as the temporary colour. A colour of the scene's own that
    // the gear clamps to its limits is stored clamped.
    int clamp = -1;
    if (present && StoreScene(a, n, scene.level, tc, false)) return stored(tc, -1);
    if (StoreScene(a, n, scene.level, tc, true, &clamp)) return stored(clamp >= 0 ? clamp : tc, clamp);
    // A colour nobody could take: the gear may be plain gear in place of a colour one.
    if (tc < 0 || gear.kind != -2) return dali::kFail;
    gear.kind = ColourGear(a);
    return gear.kind == 0 && StoreScene(a, n, scene.level, -1) ? stored(-1, -1) : dali::kFail;
}

DaliMng::Check DaliMng::SceneHeld(int a, int n, const dali::SceneItem& scene, GearColour& gear) {
    const uint8_t address = fr::ShortCommand(a);
    // One clean answer tells; silence or a doubt is asked again, a few times.
    for (int i = 0; i < kPresenceTries; ++i) {
        EndSequence();
        Settle();
        SequenceWatch sequence(*this);
        uint8_t level = 0, status = 0;
        QueryFrame(address, static_cast<uint8_t>(fr::kQuerySceneLevel + n), level, status);
        if (status == fr::kStatusCollision) return Check::kUnknown;
        if (status != fr::kStatusAnswer || sequence.Doubtful()) continue;
        if (level != scene.level) return Check::kNotHeld;
        if (level == 255 || !scene.HasKnownColour() || gear.kind == 0) return Check::kHeld;
        int tc = -1;
        const int got = QueryColourValue(address, kReportColourTemperature, fr::kFramePauseMs, tc);
        if (got == dali::kCollision) return Check::kUnknown;
        // A colour the gear clamped is not the record's: stored again (its limits may allow
        // it now), and named again where it is clamped still.
        if (got == dali::kOk && !sequence.Doubtful()) return tc == scene.color_temp ? Check::kHeld : Check::kNotHeld;
        // No colour told: plain gear hold a level only.
        if (got == dali::kFail && gear.kind == -2) gear.kind = ColourGear(a);
        if (gear.kind == 0) return Check::kHeld;
    }
    return Check::kUnknown;
}

int DaliMng::OnSetTempColorTemp(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    int a = 0, tc = 0;
    if (!ReadKey(ed, "dali_address", a) || !ReadKey(ed, "color_temp", tc)) return dali::kFail;
    if (!IsShortAddress(a) || !InRange(tc, 0, 0xFFFF)) return dali::kFail;
    const uint8_t address = fr::ShortCommand(a);
    SendFrame(fr::kDtr0, Lsb(tc));
    SendFrame(fr::kDtr1, Msb(tc));
    SendFrame(address, fr::kSetTemporaryColourTemperature);
    SendFrame(address, fr::kActivate);
    return dali::kOk;
}

int DaliMng::OnWriteBallasetColorTempToScene(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    int a = 0, n = 0, tc = 0;
    if (!ReadKey(ed, "dali_address", a) || !ReadKey(ed, "scene_id", n) ||
        !ReadKey(ed, "color_temp", tc))
        return dali::kFail;
    if (!IsShortAddress(a) || !InRange(n, 0, 15) || !InRange(tc, 0, 0xFFFF)) return dali::kFail;
    const uint8_t address = fr::ShortCommand(a);
    const int clashes = ClashesAt(a);
    // Not stored: the reply names the entry left, {"left_addrs": [a]}, as "Write" does, or
    // with 2, where gear at a disagree, {"collision_addrs": [a]}.
    const auto left = [&](bool clash) {
        const int verdict = WriteVerdict(a, clash, true, clashes);
        JsonReply reply;
        reply.AddIntArray(verdict == dali::kCollision ? "collision_addrs" : "left_addrs", std::vector<int>{a});
        Reply(ed, reply);
        return verdict;
    };
    // The scene keeps the level it has (read until two reads agree); a scene the gear is not
    // in gets the default level.
    int level = 0;
    const int read = ReadAgreed(
        [&](int& v) -> int {
            uint8_t answer = 0, status = 0;
            QueryFrame(address, static_cast<uint8_t>(fr::kQuerySceneLevel + n), answer, status);
            v = answer;
            return Outcome(status);
        },
        level);
    // Colour gear that answers and does not hold it (a colour beyond its limits, a store it
    // refuses), or does not tell the scene's level, is named apart from gear that is off:
    // sending it again on its own cannot help.
    const auto unheld = [&]() -> int {
        if (ClashesAt(a) != clashes ||
            Ask(address, fr::kQueryControlGearPresent, kPresenceTries, false) != Heard::kAnswer)
            return left(false);
        unheld_.clear();
        clamped_.clear();
        unheld_.push_back({a, n, -1});
        return ReplyShortfall(ed, dali::kUnheld);
    };
    // Two gear whose levels differ: nothing is stored. A level the gear does not give (or
    // gives differently each time), or no gear: nothing is stored either.
    if (read == dali::kCollision) return left(true);
    if (read != dali::kOk) return unheld();
    DaliClock::Sleep(fr::kFramePauseMs);
    if (level == 255) level = kDefaultSceneLevel;
    // Stored only when the gear then holds this level with this colour.
    if (StoreScene(a, n, level, tc)) return dali::kOk;
    if (NotColourGear(ed, a)) return dali::kFail;
    return unheld();
}

bool DaliMng::NotColourGear(EventData* ed, int a) {
    // A gear that answers and is no colour gear takes no colour, whatever is sent again.
    if (ColourGear(a) != 0) return false;
    DaliLog(kLogError, "DaliMng", "the gear at short address %d takes no colour", a);
    JsonReply reply;
    reply.AddIntArray("not_colour_addrs", std::vector<int>{a});
    Reply(ed, reply);
    return true;
}

int DaliMng::OnQuerySceneBallastColorTemp(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    int a = 0, n = 0;
    if (!ReadKey(ed, "dali_address", a) || !ReadKey(ed, "scene_id", n)) return dali::kFail;
    if (!IsShortAddress(a) || !InRange(n, 0, 15)) return dali::kFail;
    uint8_t level = 0, status = 0;
    int tc = 0;
    const int colour = QuerySceneColour(a, n, level, status, tc);
    const int outcome = Both(Outcome(status), colour);
    if (outcome != dali::kOk) return outcome;
    JsonReply reply;
    reply.AddInt("level", level).AddInt("color_temp", tc);
    Reply(ed, reply);
    return dali::kOk;
}

int DaliMng::OnQueryBallastColorTempLimits(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    int a = 0;
    if (!ReadKey(ed, "dali_address", a)) return dali::kFail;
    if (!IsShortAddress(a)) return dali::kFail;
    const uint8_t address = fr::ShortCommand(a);
    int physical_low = 0, physical_high = 0, low = 0, high = 0;
    int outcome = QueryColourValue(address, kPhysicalCoolest, 0, physical_low);
    outcome = Both(outcome, QueryColourValue(address, kPhysicalWarmest, 0, physical_high));
    outcome = Both(outcome, QueryColourValue(address, kCoolest, 0, low));
    outcome = Both(outcome, QueryColourValue(address, kWarmest, 0, high));
    if (outcome != dali::kOk) return outcome;
    JsonReply reply;
    reply.AddInt("physical_higt", physical_high)
        .AddInt("physical_low", physical_low)
        .AddInt("low", low)
        .AddInt("high", high);
    Reply(ed, reply);
    return dali::kOk;
}

int DaliMng::OnWriteBallasetColorTempLimits(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    int a = 0, high = 0, low = 0;
    if (!ReadKey(ed, "dali_address", a) || !ReadKey(ed, "high", high) || !ReadKey(ed, "low", low))
        return dali::kFail;
    // "low" is the coolest limit, "high" the warmest: in mirek the first is the smaller.
    if (!IsShortAddress(a) || !InRange(high, 0, 0xFFFF) || !InRange(low, 0, 0xFFFF) || low > high)
        return dali::kFail;
    const uint8_t address = fr::ShortCommand(a);
    // DTR2 0: the coolest limit ("low"); 1: the warmest ("high"). A store reaches whichever
    // limit DTR2 names when it arrives (a gear powered up meanwhile holds other DTRs), and a
    // limit may clamp the other: both are read back after every store, and each limit that
    // differs from what was asked is stored again. Limits the gear that answers does not hold
    // as sent (beyond its physical range) are named in {"unheld"}; gear that disagree give 2,
    // silent gear 1, as a write does.
    const int values[2] = {low, high};
    const uint8_t selectors[2] = {kCoolest, kWarmest};
    bool differs[2] = {true, true};
    const auto store = [&]() -> bool {
        bool sent = false;
        for (int which = 0; which < 2; ++which) {
            if (!differs[which]) continue;
            SequenceWatch sequence(*this);
            if (!LoadDtr(a, 1, Msb(values[which])) || !LoadDtr(a, 0, Lsb(values[which])) ||
                !LoadDtr(a, 2, static_cast<uint8_t>(which)) || sequence.Doubtful())
                continue;
            SendPause(address, fr::kStoreColourTemperatureLimit, 0);
            SendPause(address, fr::kStoreColourTemperatureLimit, 0);
            sent = true;
        }
        return sent;
    };
    const auto check = [&]() -> Check {
        bool told = true;
        for (int which = 0; which < 2; ++which) {
            int value = 0;
            if (QueryColourValue(address, selectors[which], fr::kFramePauseMs, value) != dali::kOk) told = false;
            else differs[which] = value != values[which];
        }
        if (!told) return Check::kUnknown;
        return differs[0] || differs[1] ? Check::kNotHeld : Check::kHeld;
    };
    const int clashes = ClashesAt(a);
    if (Confirm(store, check)) return dali::kOk;
    if (NotColourGear(ed, a)) return dali::kFail;
    if (ClashesAt(a) == clashes &&
        Ask(address, fr::kQueryControlGearPresent, kPresenceTries, false) == Heard::kAnswer) {
        unheld_.clear();
        clamped_.clear();
        unheld_.push_back({a, -1, -1});
        return ReplyShortfall(ed, dali::kUnheld);
    }
    const int verdict = WriteVerdict(a, false, true, clashes);
    JsonReply reply;
    reply.AddIntArray(verdict == dali::kCollision ? "collision_addrs" : "left_addrs", std::vector<int>{a});
    Reply(ed, reply);
    return verdict;
}

int DaliMng::OnQueryBallasetTypes(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    int a = 0;
    if (!ReadKey(ed, "dali_address", a)) return dali::kFail;
    if (!IsShortAddress(a)) return dali::kFail;
    uint8_t type = 0, status = 0;
    QueryFrame(fr::ShortCommand(a), fr::kQueryDeviceType, type, status);
    if (status != fr::kStatusAnswer) return Outcome(status);
    JsonReply reply;
    reply.AddInt("type", type);
    Reply(ed, reply);
    return dali::kOk;
}
