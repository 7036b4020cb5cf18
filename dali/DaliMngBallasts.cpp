#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "BallastFile.h"
#include "DaliClock.h"
#include "DaliFrame.h"
#include "DaliLog.h"
#include "DaliMng.h"
#include "DaliResult.h"
#include "DmxLog.h"

// The ballast table: groups and scene levels in the table, on the gear and in the
// ballast-table file.

namespace fr = dali::frame;

namespace {

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

void ReplyEnd(EventData* request) {
    JsonReply reply;
    reply.AddInt("end_sign", 1);
    DaliMng::Reply(request, reply);
}

// {"addr": a}, with "collision": 1 when two gear at a disagreed.
void ReplyAddr(EventData* request, int a, bool clash = false) {
    JsonReply reply;
    reply.AddInt("addr", a);
    if (clash) reply.AddInt("collision", 1);
    DaliMng::Reply(request, reply);
}

}  // namespace

namespace {

// Whether the entry holds anything the host or a file set, still to be written.
bool HoldsSet(const dali::BallastItem& item) {
    for (const auto& s : item.scenes)
        if (s.known == dali::Known::kSet) return true;
    for (const auto& g : item.groups)
        if (g.known == dali::Known::kSet) return true;
    return false;
}

// Whether the entry knows anything of its gear: a "Write" reads or stores it.
bool HoldsKnown(const dali::BallastItem& item) {
    for (const auto& s : item.scenes)
        if (dali::IsKnown(s.known)) return true;
    for (const auto& g : item.groups)
        if (dali::IsKnown(g.known)) return true;
    return false;
}

// One group byte of gear a (half 0: groups 0-7, 1: groups 8-15), read until two reads agree.
int ReadGroupsAgreed(DaliMng& mng, int a, int half, int& answer) {
    return mng.ReadAgreed(
        [&](int& v) -> int {
            uint8_t byte = 0, status = 0;
            mng.QueryFrame(fr::ShortCommand(a), half == 0 ? fr::kQueryGroups0to7 : fr::kQueryGroups8to15, byte,
                           status);
            v = byte;
            return status == fr::kStatusAnswer      ? dali::kOk
                   : status == fr::kStatusCollision ? dali::kCollision
                                                    : dali::kFail;
        },
        answer);
}

// The worse of two write outcomes: gear disagreeing first, then values left on silent gear,
// then values gear that answer did not hold.
int Worse(int first, int second) {
    for (int code : {dali::kCollision, dali::kFail, dali::kUnheld})
        if (first == code || second == code) return code;
    return first != dali::kOk ? first : second;
}

}  // namespace

int DaliMng::WriteVerdict(int a, bool clash_items, bool left, int clashes_before) const {
    // Gear at a disagreed: on items read before (left alone), or in the answers while this
    // write ran, when it left values unwritten.
    if (clash_items || (left && ClashesAt(a) != clashes_before)) return dali::kCollision;
    return left ? dali::kFail : dali::kOk;
}

void DaliMng::Stamp(int a) {
    if (dali::BallastItem* item = GetBallast(a)) item->set_at = ++set_count_;
}

int DaliMng::ReplyClamped(EventData* request, int result) {
    if (clamped_.empty()) return result;
    JsonReply reply;
    zu::json::Value list(rapidjson::kArrayType);
    for (const Clamp& c : clamped_) {
        zu::json::Value one(rapidjson::kObjectType);
        one.AddMember("addr", c.a, reply.Allocator());
        one.AddMember("scene", c.n, reply.Allocator());
        one.AddMember("set", c.set, reply.Allocator());
        one.AddMember("held", c.held, reply.Allocator());
        list.PushBack(one, reply.Allocator());
        DaliLog(kLogError, "DaliMng", "gear %d holds scene %d with colour %d, clamped from %d", c.a, c.n, c.held, c.set);
    }
    reply.AddValue("clamped", list);
    Reply(request, reply);
    clamped_.clear();
    return result == dali::kOk ? dali::kClamped : result;
}

int DaliMng::SortLeft(int a, int written, bool scenes, bool groups) {
    dali::BallastItem* item = GetBallast(a);
    if (written != dali::kFail || item == nullptr) return written;
    // Silent gear: switched off, its values wait for it.
    if (Ask(fr::ShortCommand(a), fr::kQueryControlGearPresent, kPresenceTries, false) != Heard::kAnswer)
        return written;
    const size_t before = unheld_.size();
    for (int i = 0; i < 16; ++i) {
        const bool untold = ((untold_[static_cast<size_t>(a)] >> i) & 1) != 0;
        if (scenes && (untold || item->scenes[static_cast<size_t>(i)].known == dali::Known::kSet))
            unheld_.push_back({a, i, -1});
        if (groups && item->groups[static_cast<size_t>(i)].known == dali::Known::kSet) unheld_.push_back({a, -1, i});
    }
    return unheld_.size() != before ? dali::kUnheld : written;
}

int DaliMng::ReplyLeft(EventData* request, int a, int result) {
    if (result == dali::kFail || result == dali::kCollision) {
        JsonReply reply;
        reply.AddIntArray(result == dali::kFail ? "left_addrs" : "collision_addrs", std::vector<int>{a});
        Reply(request, reply);
    }
    return ReplyShortfall(request, result);
}

int DaliMng::ReplyShortfall(EventData* request, int result) {
    if (!unheld_.empty()) {
        JsonReply reply;
        zu::json::Value list(rapidjson::kArrayType);
        for (const Unheld& u : unheld_) {
            zu::json::Value one(rapidjson::kObjectType);
            one.AddMember("addr", u.a, reply.Allocator());
            if (u.scene >= 0) one.AddMember("scene", u.scene, reply.Allocator());
            else if (u.group >= 0) one.AddMember("group", u.group, reply.Allocator());
            else one.AddMember("limits", 1, reply.Allocator());
            list.PushBack(one, reply.Allocator());
            if (u.scene < 0 && u.group < 0)
                DaliLog(kLogError, "DaliMng", "gear %d answers but does not hold its colour limits", u.a);
            else
                DaliLog(kLogError, "DaliMng", "gear %d answers but does not hold its %s %d", u.a,
                        u.scene >= 0 ? "scene" : "group", u.scene >= 0 ? u.scene : u.group);
        }
        reply.AddValue("unheld", list);
        Reply(request, reply);
        unheld_.clear();
        if (result == dali::kOk) result = dali::kUnheld;
    }
    return ReplyClamped(request, result);
}

void DaliMng::ForEachBallast(const std::function<bool(int, dali::BallastItem*)>& fn) {
    for (int a = 0; a < 64; ++a)
        if (fn(a, &ballasts_[static_cast<size_t>(a)])) return;
}

void DaliMng::ForEachOnlineBallast(const std::function<bool(int, dali::BallastItem*)>& fn) {
    for (int a = 0; a < 64; ++a) {
        dali::BallastItem& item = ballasts_[static_cast<size_t>(a)];
        if (item.online && fn(a, &item)) return;
    }
}

void DaliMng::NotifyGroup(int a, int g, bool removed) {
    JsonReply event;
    event.AddInt("addr", a).AddInt("group_addr", g);
    if (removed) event.AddString("action", "remove");
    NotifyListeners("group_info_update", event.ToString());
}

int DaliMng::ReadGroups(int a) {
    dali::BallastItem* item = GetBallast(a);
    if (!transport_ || item == nullptr) return dali::kFail;
    dali::EntryRestore restore(*item);
    FlushInput();
    // One answer gives eight flags. Gear that disagree or do not answer leave them unknown,
    // with the values the table held.
    bool unknown = false;
    // Each half is read until two reads agree.
    for (int half = 0; half < 2; ++half) {
        if (half == 1) DaliClock::Sleep(fr::kFramePauseMs);
        int answer = 0;
        const int outcome = ReadGroupsAgreed(*this, a, half, answer);
        unknown = unknown || outcome != dali::kOk;
        for (int i = 0; i < 8; ++i) {
            dali::GroupItem& group = item->groups[static_cast<size_t>(8 * half + i)];
            const bool member = ((answer >> i) & 1) != 0;
            if (group.set) {
                // The record stays; what the gear holds is kept beside it, and a gear that
                // holds another (or could not tell) is owed the record.
                // Gear at the address that disagree: the record is left alone on them.
                group.held = outcome == dali::kOk ? (member ? 1 : 0) : -1;
                group.known = outcome == dali::kCollision              ? dali::Known::kClash
                              : outcome == dali::kOk && member == group.member ? dali::Known::kRead
                                                                             : dali::Known::kSet;
            } else if (outcome == dali::kOk) {
                group = dali::GroupItem{member, dali::Known::kRead, false, member ? 1 : 0};
            } else {
                group.known = outcome == dali::kCollision ? dali::Known::kClash : dali::Known::kNo;
                group.held = -1;
            }
        }
    }
    restore.Keep();
    return unknown ? dali::kCollision : dali::kOk;
}

int DaliMng::WriteGroups(int a) {
    dali::BallastItem* item = GetBallast(a);
    if (!transport_ || item == nullptr) return dali::kFail;
    const int clashes = ClashesAt(a);
    // What the table does not know is left as the gear has it; the rest is sent and read
    // back, and sent again where the gear differs.
    bool skipped = false;
    std::array<bool, 16> pending{};
    item->ForEachGroup([&](int g, dali::GroupItem* group) {
        if (dali::IsKnown(group->known)) pending[static_cast<size_t>(g)] = true;
        else skipped = skipped || group->known == dali::Known::kClash;
        return false;
    });
    // `pending`: the groups to write; `differs`: those the last read (two reads agreeing
    // before the first send) showed, or that could not be read, not as the table has them.
    // Only those are sent.
    std::array<bool, 16> differs = pending;
    for (int half = 0; half < 2; ++half) {
        bool asked = false, set = false;
        for (int g = 8 * half; g < 8 * half + 8; ++g) {
            asked = asked || pending[static_cast<size_t>(g)];
            set = set || item->groups[static_cast<size_t>(g)].known == dali::Known::kSet;
        }
        if (!asked) continue;
        // Groups all shown held before are read once, to see whether anything changed them
        // since; a half holding values never shown held is read until two reads agree.
        int answer = 0;
        int outcome = dali::kFail;
        if (set) {
            outcome = ReadGroupsAgreed(*this, a, half, answer);
        } else {
            uint8_t byte = 0, status = 0;
            for (int i = 0; i < kPresenceTries && status != fr::kStatusAnswer && status != fr::kStatusCollision; ++i) {
                EndSequence();
                Settle();
                QueryFrame(fr::ShortCommand(a), half == 0 ? fr::kQueryGroups0to7 : fr::kQueryGroups8to15, byte,
                           status);
            }
            answer = byte;
            if (status == fr::kStatusAnswer) outcome = dali::kOk;
        }
        if (outcome != dali::kOk) continue;
        for (int b = 0; b < 8; ++b) {
            const size_t g = static_cast<size_t>(8 * half + b);
            if (pending[g]) differs[g] = item->groups[g].member != (((answer >> b) & 1) != 0);
        }
    }
    bool any = false;
    for (bool d : differs) any = any || d;
    const bool held = !any ||
        Confirm(
            [&]() -> bool {
                for (int g = 0; g < 16; ++g) {
                    if (!differs[static_cast<size_t>(g)]) continue;
                    const uint8_t op = item->groups[static_cast<size_t>(g)].member ? fr::kAddToGroup
                                                                                  : fr::kRemoveFromGroup;
                    SendFrame(fr::ShortCommand(a), static_cast<uint8_t>(op + g));
                }
                return true;
            },
            [&]() -> Check {
                bool told = true;
                for (int half = 0; half < 2; ++half) {
                    bool asked = false;
                    for (int g = 8 * half; g < 8 * half + 8; ++g) asked = asked || pending[static_cast<size_t>(g)];
                    if (!asked) continue;
                    uint8_t answer = 0, status = 0;
                    QueryFrame(fr::ShortCommand(a), half == 0 ? fr::kQueryGroups0to7 : fr::kQueryGroups8to15,
                               answer, status);
                    if (status != fr::kStatusAnswer) {
                        told = false;
                        continue;
                    }
                    for (int b = 0; b < 8; ++b) {
                        const size_t g = static_cast<size_t>(8 * half + b);
                        if (pending[g]) differs[g] = item->groups[g].member != (((answer >> b) & 1) != 0);
                    }
                }
                if (!told) return Check::kUnknown;
                for (bool d : differs)
                    if (d) return Check::kNotHeld;
                return Check::kHeld;
            });
    // Groups not shown held keep the table's values, to be written when the gear shows
    // them; those shown held (by the last answer, where the rest were not) are what the gear
    // holds: the next write reads them again before it skips them.
    for (size_t g = 0; g < 16; ++g) {
        if (!pending[g]) continue;
        dali::GroupItem& group = item->groups[g];
        if (held || !differs[g]) {
            group.known = dali::Known::kRead;
            group.held = group.member ? 1 : 0;
        } else {
            group.known = dali::Known::kSet;
        }
    }
    return WriteVerdict(a, skipped, !held, clashes);
}

int DaliMng::ReadSceneLevels(int a) {
    dali::BallastItem* item = GetBallast(a);
    if (!transport_ || item == nullptr) return dali::kFail;
    dali::EntryRestore restore(*item);
    FlushInput();
    bool unknown = false;
    item->ForEachScene([&](int n, dali::SceneItem* scene) {
        // Read until two reads agree.
        int answer = 0;
        const int outcome = ReadAgreed(
            [&](int& v) -> int {
                uint8_t level = 0, status = 0;
                QueryFrame(fr::ShortCommand(a), static_cast<uint8_t>(fr::kQuerySceneLevel + n), level, status);
                v = level;
                return status == fr::kStatusAnswer ? dali::kOk : status == fr::kStatusCollision ? dali::kCollision
                                                                                                  : dali::kFail;
            },
            answer);
        // What the gear holds; its colour is read next (ReadSceneColorTemps).
        scene->held_level = outcome == dali::kOk ? answer : -1;
        scene->held_tc = -1;
        if (scene->set) {
            // The record stays; a gear holding another level (or not telling) is owed it.
            // Gear at the address that disagree: the record is left alone on them.
            scene->known = outcome == dali::kCollision                     ? dali::Known::kClash
                           : outcome == dali::kOk && answer == scene->level ? dali::Known::kRead
                                                                            : dali::Known::kSet;
            unknown = unknown || outcome != dali::kOk;
        } else if (outcome == dali::kOk) {
            *scene = dali::SceneItem{};
            scene->level = answer;
            scene->known = dali::Known::kRead;
            scene->held_level = answer;
        } else {
            // Gear that disagree or do not answer: the scene keeps what the table held.
            scene->known = outcome == dali::kCollision ? dali::Known::kClash : dali::Known::kNo;
            unknown = true;
        }
        return false;
    });
    restore.Keep();
    return unknown ? dali::kCollision : dali::kOk;
}

int DaliMng::WriteSceneLevels(int a, bool check_read) {
    dali::BallastItem* item = GetBallast(a);
    if (!transport_ || item == nullptr) return dali::kFail;
    const int clashes = ClashesAt(a);
    bool skipped = false, left = false;
    GearColour colour;
    untold_[static_cast<size_t>(a)] = 0;
    item->ForEachScene([&](int n, dali::SceneItem* scene) {
        // A scene the gear was shown holding is stored again only where a read shows it
        // changed since: storing one it holds could change its colour (a scene without one
        // takes the actual colour, one beyond narrowed limits is clamped).
        if (scene->known == dali::Known::kRead && check_read) {
            const Check seen = SceneHeld(a, n, *scene, colour);
            if (seen == Check::kHeld) return false;
            // Gear that disagree or stay silent are not stored to (gear that answers else is
            // named with the scene: SortLeft).
            if (seen != Check::kNotHeld) {
                left = true;
                untold_[static_cast<size_t>(a)] |= static_cast<uint16_t>(1u << n);
                return false;
            }
            scene->known = dali::Known::kSet;
        }
        // Unknown scenes are left as the gear has them.
        if (scene->known != dali::Known::kSet) {
            skipped = skipped || scene->known == dali::Known::kClash;
            return false;
        }
        // A scene not stored (its colour could not be read, or the gear did not show it
        // held) stays set, to be written when the gear shows it.
        const int stored = scene->level != 255 ? StoreSceneLevel(a, n, *scene, colour)
                           : StoreScene(a, n, 255, -1) ? dali::kOk
                                                       : dali::kFail;
        if (stored == dali::kOk) scene->known = dali::Known::kRead;
        left = left || stored != dali::kOk;
        return false;
    });
    return WriteVerdict(a, skipped, left, clashes);
}

int DaliMng::OnGetAllOnlineBallasts(EventData* ed) {
    ForEachOnlineBallast([&](int a, dali::BallastItem*) {
        ReplyAddr(ed, a);
        return false;
    });
    return dali::kOk;
}

int DaliMng::OnGetAllOnlineGroups(EventData* ed) {
    for (int g = 0; g < 16; ++g) {
        std::vector<int> addrs;
        ForEachOnlineBallast([&](int a, dali::BallastItem* item) {
            const dali::GroupItem& group = item->groups[static_cast<size_t>(g)];
            if (group.member && dali::IsKnown(group.known)) addrs.push_back(a);
            return false;
        });
        if (addrs.empty()) continue;
        JsonReply reply;
        reply.AddInt("group_addr", g).AddIntArray("addrs", addrs);
        Reply(ed, reply);
    }
    ReplyEnd(ed);
    return dali::kOk;
}

int DaliMng::OnReadGroupInfo(EventData* ed) {
    if (!transport_) return dali::kFail;
    const int doubts = Doubts();
    DetectIfNeeded();
    int result = dali::kOk;
    ForEachOnlineBallast([&](int a, dali::BallastItem* item) {
        if (ReadGroups(a) == dali::kCollision) result = dali::kCollision;
        bool clash = false;
        for (const auto& g : item->groups) clash = clash || g.known == dali::Known::kClash;
        ReplyAddr(ed, a, clash);
        return false;
    });
    // Answers came late or could not be proved: gear or groups may be missing.
    return Doubts() != doubts ? dali::kCollision : result;
}

int DaliMng::OnWriteGroupInfo(EventData* ed) {
    if (!transport_) return dali::kFail;
    // An entry listed online with settings to write, where the detection finds no gear, was
    // not written: that is reported, and the entry keeps them.
    std::array<bool, 64> expected{};
    for (int a = 0; a < 64; ++a) expected[static_cast<size_t>(a)] = GetBallast(a)->online && HoldsSet(*GetBallast(a));
    DetectIfNeeded();
    int result = dali::kOk;
    std::vector<int> left;
    for (int a = 0; a < 64; ++a)
        if (expected[static_cast<size_t>(a)] && !GetBallast(a)->online) left.push_back(a);
    unheld_.clear();
    clamped_.clear();
    ForEachOnlineBallast([&](int a, dali::BallastItem*) {
        const int written = SortLeft(a, WriteGroups(a), false, true);
        ReplyAddr(ed, a, written == dali::kCollision);
        if (written == dali::kFail) left.push_back(a);
        result = Worse(result, written);
        return false;
    });
    if (!left.empty()) {
        std::sort(left.begin(), left.end());
        JsonReply reply;
        reply.AddIntArray("left_addrs", left);
        Reply(ed, reply);
        result = Worse(result, dali::kFail);
    }
    return ReplyShortfall(ed, result);
}

int DaliMng::OnReadBallastInfo(EventData* ed) {
    const int a = KeyOr0(ed, "addr");
    if (GetBallast(a) == nullptr || !transport_) return dali::kFail;
    const int doubts = Doubts();
    DetectIfNeeded();
    if (!PresentAt(a)) return dali::kFail;
    const int result = ReadEntry(a, true);
    for (int g = 0; g < 16; ++g) NotifyGroup(a, g, false);
    return Doubts() != doubts ? dali::kCollision : result;
}

int DaliMng::OnWriteBallastInfo(EventData* ed) {
    int a = 0;
    if (!ReadKey(ed, "addr", a) || GetBallast(a) == nullptr || !transport_) return dali::kFail;
    const std::vector<int> groups = ReadArray(ed, "groups");
    DetectIfNeeded();
    if (!PresentAt(a)) return dali::kFail;
    dali::BallastItem* item = GetBallast(a);
    for (size_t g = 0; g < groups.size() && g < 16; ++g)
        item->groups[g] = dali::GroupItem{groups[g] != 0, dali::Known::kSet, true};
    if (!groups.empty()) Stamp(a);
    clamped_.clear();
    unheld_.clear();
    const int written = SortLeft(a, WriteEntry(a, false), true, true);
    return ReplyLeft(ed, a, written);
}

int DaliMng::ReadEntry(int a, bool groups_first) {
    dali::EntryRestore restore(*GetBallast(a));
    bool unknown = false;
    if (groups_first) {
        unknown = ReadGroups(a) == dali::kCollision;
        unknown = ReadSceneLevels(a) == dali::kCollision || unknown;
    } else {
        unknown = ReadSceneLevels(a) == dali::kCollision;
        unknown = ReadGroups(a) == dali::kCollision || unknown;
    }
    unknown = ReadSceneColorTemps(a) == dali::kCollision || unknown;
    restore.Keep();
    // Read whole, the entry holds what the gear holds: nothing is owed to it.
    if (!unknown) GetBallast(a)->unwritten = false;
    return unknown ? dali::kCollision : dali::kOk;
}

int DaliMng::WriteEntry(int a, bool scenes_first) {
    int result = dali::kOk;
    if (scenes_first) {
        result = WriteSceneLevels(a, true);
        result = Worse(result, WriteGroups(a));
    } else {
        result = WriteGroups(a);
        result = Worse(result, WriteSceneLevels(a, true));
    }
    GetBallast(a)->unwritten = result != dali::kOk;
    return result;
}

bool DaliMng::GearAddressed(int from, int to, uint64_t since) {
    dali::BallastItem* item = GetBallast(to);
    if (item == nullptr || to == from) return true;
    const dali::BallastItem* old = GetBallast(from);
    if (old == nullptr) {
        // A gear new to the address: what the host or a file set for the address stays, to
        // be written to it (a "Write" owing it still does); what was read from a gear that
        // held it before is unknown.
        for (auto& scene : item->scenes) {
            if (scene.set) scene.known = dali::Known::kSet;
            else if (scene.known != dali::Known::kSet) scene.known = dali::Known::kNo;
            scene.held_level = scene.held_tc = -1;
        }
        for (auto& group : item->groups) {
            if (group.set) group.known = dali::Known::kSet;
            else if (group.known != dali::Known::kSet) group.known = dali::Known::kNo;
            group.held = -1;
        }
        return true;
    }
    // The installer set the entry after the move began: it is theirs for that address, and
    // the moved gear's record is not laid over it.
    if (item->set_at > since) return false;
    // What belongs to the gear follows it: its record, and what was read from it. Where it
    // has no record, what the host or a file set for the address stays (the record of a
    // luminaire this gear replaces), to be written: what was read of the gear is kept beside.
    for (size_t i = 0; i < 16; ++i) {
        dali::SceneItem& scene = item->scenes[i];
        const dali::SceneItem& moved = old->scenes[i];
        if (moved.set || !scene.set) {
            scene = moved;
        } else {
            scene.held_level = moved.held_level;
            scene.held_tc = moved.held_tc;
            scene.known = dali::Known::kSet;
        }
        dali::GroupItem& group = item->groups[i];
        const dali::GroupItem& moved_group = old->groups[i];
        if (moved_group.set || !group.set) {
            group = moved_group;
        } else {
            group.held = moved_group.held;
            group.known = dali::Known::kSet;
        }
    }
    item->set_at = std::max(item->set_at, old->set_at);
    item->unwritten = old->unwritten;
    return true;
}

int DaliMng::OnRead(EventData* ed) {
    if (!transport_) return dali::kFail;
    const int doubts = Doubts();
    int result = dali::kOk;
    for (int a = 0; a < 64; ++a) {
        CheckPresence(a);
        const bool online = GetBallast(a)->online;
        if (online && ReadEntry(a, false) == dali::kCollision) result = dali::kCollision;
        const bool clash = online && GetBallast(a)->HasClash();
        JsonReply reply;
        reply.AddInt("percent", -1).AddInt("addr", a).AddInt("online", online ? 1 : 0);
        if (clash) reply.AddInt("collision", 1);
        Reply(ed, reply);
    }
    ReplyEnd(ed);
    // Answers came late or could not be proved: gear may be missing from the table.
    if (Doubts() != doubts) result = dali::kCollision;
    return result;
}

int DaliMng::OnWrite(EventData* ed) {
    if (!transport_) return dali::kFail;
    clamped_.clear();
    unheld_.clear();
    std::array<int, 64> outcome{};
    std::array<bool, 64> tried{};
    const auto write = [&](int a) {
        tried[static_cast<size_t>(a)] = true;
        outcome[static_cast<size_t>(a)] = SortLeft(a, WriteEntry(a, true), true, true);
    };
    for (int a = 0; a < 64; ++a) {
        const dali::BallastItem* item = GetBallast(a);
        // An entry listed online with values to write or to read back, or one an earlier
        // write left, where no gear answers, is not written: it is named, and keeps its values
        // and its mark.
        const bool expected = (item->online && HoldsKnown(*item)) || item->unwritten;
        CheckPresence(a);
        if (item->online) write(a);
        else if (expected) outcome[static_cast<size_t>(a)] = dali::kFail;
    }
    // An answer that came late can show gear at addresses found silent at their turn (asked
    // again as it comes, and once the line is in step at the end): those are written now.
    ConcludeSilence();
    for (int a = 0; a < 64; ++a)
        if (outcome[static_cast<size_t>(a)] != dali::kOk && !tried[static_cast<size_t>(a)] && GetBallast(a)->online)
            write(a);
    int result = dali::kOk;
    std::vector<int> left, collided;
    for (int a = 0; a < 64; ++a) {
        const int written = outcome[static_cast<size_t>(a)];
        GetBallast(a)->unwritten = written != dali::kOk;
        if (written == dali::kOk) continue;
        result = Worse(result, written);
        // Gear that answer are named apart: two at one address, or one that holds not all of
        // it (unheld_).
        if (written == dali::kCollision) collided.push_back(a);
        else if (written != dali::kUnheld) left.push_back(a);
    }
    if (!collided.empty()) {
        JsonReply reply;
        reply.AddIntArray("collision_addrs", collided);
        Reply(ed, reply);
    }
    if (!left.empty()) {
        JsonReply reply;
        reply.AddIntArray("left_addrs", left);
        Reply(ed, reply);
        std::string names;
        for (int a : left) names += (names.empty() ? "" : ", ") + std::to_string(a);
        DaliLog(kLogError, "DaliMng", "Write left entries unwritten: %s", names.c_str());
    }
    return ReplyShortfall(ed, result);
}

int DaliMng::OnQueryBallastByScene(EventData* ed) {
    int n = 0;
    if (!ReadKey(ed, "scene_addr", n) || !InRange(n, 0, 15)) return dali::kFail;
    ForEachBallast([&](int a, dali::BallastItem* item) {
        const dali::SceneItem& scene = item->scenes[static_cast<size_t>(n)];
        const int level = scene.level;
        if (level != 255 && dali::IsKnown(scene.known)) {
            JsonReply reply;
            reply.AddInt("addr", a).AddInt("level", level);
            Reply(ed, reply);
        }
        return false;
    });
    return dali::kOk;
}

int DaliMng::OnQueryGroupByScene(EventData* ed) {
    int n = 0;
    if (!ReadKey(ed, "scene_addr", n) || !InRange(n, 0, 15)) return dali::kFail;
    std::vector<int> groups;
    ForEachOnlineBallast([&](int, dali::BallastItem* item) {
        const dali::SceneItem& scene = item->scenes[static_cast<size_t>(n)];
        if (scene.level == 255 || !dali::IsKnown(scene.known)) return false;
        item->ForEachGroup([&](int g, dali::GroupItem* group) {
            if (group->member && dali::IsKnown(group->known)) groups.push_back(g);
            return false;
        });
        return false;
    });
    JsonReply reply;
    reply.AddIntArray("group_addrs", groups);
    Reply(ed, reply);
    return dali::kOk;
}

namespace {

// The positions of the items the table does not know.
// A recorded item is known: the record is what the installer set.
template <typename Items>
std::vector<int> Unknown(const Items& items) {
    std::vector<int> out;
    for (size_t i = 0; i < items.size(); ++i)
        if (!dali::IsKnown(items[i].known) && !items[i].set) out.push_back(static_cast<int>(i));
    return out;
}

// The positions of the unknown items as the member `key`, when there are some (their
// values in the other lists are what the table last held).
template <typename Items>
void AddUnknown(JsonReply& reply, const char* key, const Items& items) {
    if (const std::vector<int> unknown = Unknown(items); !unknown.empty())
        reply.AddIntArray(key, unknown);
}

void AddScenes(JsonReply& reply, const dali::BallastItem& item) {
    std::vector<int> levels, temps, types;
    for (const auto& s : item.scenes) {
        levels.push_back(s.level);
        temps.push_back(s.color_temp);
        types.push_back(s.type);
    }
    reply.AddIntArray("scenes", levels)
        .AddIntArray("scenes_color_temp", temps)
        .AddIntArray("scenes_type", types);
}

// Where the gear was last shown holding other than the record (a read, or a write's read-back):
// what it holds, as "held_scenes" and "held_scenes_color_temp" (16 each; -1: not shown, or
// no colour) and, with `groups`, "held_groups" (16: 1, 0, -1 not shown). Nothing where the
// gear holds the record, or nothing was set.
void AddHeld(JsonReply& reply, const dali::BallastItem& item, bool groups) {
    bool differs = false;
    for (const auto& s : item.scenes) {
        if (!s.set || s.held_level < 0) continue;
        differs = differs || s.held_level != s.level ||
                  (s.HasKnownColour() && s.held_level != 255 && s.held_tc >= 0 && s.held_tc != s.color_temp);
    }
    if (groups)
        for (const auto& g : item.groups) differs = differs || (g.set && g.held >= 0 && (g.held == 1) != g.member);
    if (!differs) return;
    std::vector<int> levels, temps, members;
    for (const auto& s : item.scenes) {
        levels.push_back(s.held_level);
        temps.push_back(s.held_level >= 0 && s.held_level != 255 ? s.held_tc : -1);
    }
    reply.AddIntArray("held_scenes", levels).AddIntArray("held_scenes_color_temp", temps);
    if (!groups) return;
    for (const auto& g : item.groups) members.push_back(g.held);
    reply.AddIntArray("held_groups", members);
}

}  // namespace

int DaliMng::OnGetBallastInfo(EventData* ed) {
    const dali::BallastItem* item = GetBallast(KeyOr0(ed, "addr"));
    if (item == nullptr) return dali::kFail;
    std::vector<int> groups;
    for (const auto& g : item->groups) groups.push_back(g.member ? 1 : 0);
    JsonReply reply;
    AddScenes(reply, *item);
    reply.AddIntArray("groups", groups);
    AddUnknown(reply, "unknown_scenes", item->scenes);
    AddUnknown(reply, "unknown_groups", item->groups);
    AddHeld(reply, *item, true);
    Reply(ed, reply);
    return dali::kOk;
}

int DaliMng::OnGetBallastSenceInfo(EventData* ed) {
    const dali::BallastItem* item = GetBallast(KeyOr0(ed, "addr"));
    if (item == nullptr) return dali::kFail;
    JsonReply reply;
    AddScenes(reply, *item);
    AddUnknown(reply, "unknown_scenes", item->scenes);
    AddHeld(reply, *item, false);
    Reply(ed, reply);
    return dali::kOk;
}

int DaliMng::OnQueryBallastByGroup(EventData* ed) {
    const int g = KeyOr0(ed, "group_addr");
    if (!InRange(g, 0, 15)) return dali::kFail;
    int sign = 1;
    const bool belong = !ReadKey(ed, "belong_sign", sign) || sign != 0;
    std::vector<int> addrs;
    ForEachOnlineBallast([&](int a, dali::BallastItem* item) {
        const dali::GroupItem& group = item->groups[static_cast<size_t>(g)];
        if (dali::IsKnown(group.known) && group.member == belong) addrs.push_back(a);
        return false;
    });
    JsonReply reply;
    reply.AddIntArray("addrs", addrs);
    Reply(ed, reply);
    return dali::kOk;
}

namespace {

int ChangeGroup(DaliMng& mng, EventData* ed, bool add) {
    if (mng.Transport() == nullptr) return dali::kFail;
    int g = 0;
    if (!DaliMng::ReadKey(ed, "group_addr", g) || !InRange(g, 0, 15)) return dali::kFail;
    const std::vector<int> addrs = DaliMng::ReadArray(ed, "addrs");
    // An address beyond 0..63 would make a group or broadcast command: nothing is sent.
    for (int a : addrs)
        if (mng.GetBallast(a) == nullptr) return dali::kFail;
    // Each gear's membership is read back; one that never holds it is unknown, and gives 2.
    int result = dali::kOk;
    for (int a : addrs) {
        // The record takes the membership; a gear that never shows it holding it is owed it.
        dali::GroupItem& group = mng.GetBallast(a)->groups[static_cast<size_t>(g)];
        group = dali::GroupItem{add, dali::Known::kSet, true};
        mng.Stamp(a);
        if (mng.StoreGroup(a, g, add)) {
            group.known = dali::Known::kRead;
            group.held = add ? 1 : 0;
        } else {
            result = dali::kCollision;
        }
    }
    return result;
}

}  // namespace

int DaliMng::OnAddBallastToGroup(EventData* ed) {
    const int rc = ChangeGroup(*this, ed, true);
    const std::vector<int> addrs = ReadArray(ed, "addrs");
    if (rc != dali::kFail && !addrs.empty()) NotifyGroup(addrs.front(), KeyOr0(ed, "group_addr"), false);
    return rc;
}

int DaliMng::OnRemoveBallastFromGroup(EventData* ed) {
    const int rc = ChangeGroup(*this, ed, false);
    const std::vector<int> addrs = ReadArray(ed, "addrs");
    if (rc != dali::kFail && !addrs.empty()) NotifyGroup(addrs.front(), KeyOr0(ed, "group_addr"), true);
    return rc;
}

int DaliMng::OnQueryAllBallast(EventData* ed) {
    std::vector<int> addrs;
    ForEachOnlineBallast([&](int a, dali::BallastItem*) {
        addrs.push_back(a);
        return false;
    });
    JsonReply reply;
    reply.AddIntArray("addrs", addrs);
    Reply(ed, reply);
    return dali::kOk;
}

namespace {

// Scene levels from a request: at most 16, each 0..255 (255: not in the scene).
bool ReadLevels(EventData* ed, std::vector<int>& levels) {
    levels = DaliMng::ReadArray(ed, "scenes");
    if (levels.size() > 16) levels.resize(16);
    for (int v : levels)
        if (!InRange(v, 0, 255)) return false;
    return true;
}

}  // namespace

int DaliMng::OnWriteBallastSenceInfo(EventData* ed) {
    int a = 0;
    std::vector<int> levels;
    if (!ReadKey(ed, "addr", a) || GetBallast(a) == nullptr || !ReadLevels(ed, levels) ||
        !transport_)
        return dali::kFail;
    DetectIfNeeded();
    if (!PresentAt(a)) return dali::kFail;
    dali::BallastItem* item = GetBallast(a);
    for (size_t n = 0; n < levels.size(); ++n) {
        item->scenes[n].level = levels[n];
        item->scenes[n].known = dali::Known::kSet;
        item->scenes[n].set = true;
    }
    if (!levels.empty()) Stamp(a);
    clamped_.clear();
    unheld_.clear();
    const int written = SortLeft(a, WriteSceneLevels(a), true, false);
    return ReplyLeft(ed, a, written);
}

int DaliMng::OnSetBallastSenceInfo(EventData* ed) {
    int a = 0;
    if (!ReadKey(ed, "addr", a)) return dali::kFail;
    dali::BallastItem* item = GetBallast(a);
    std::vector<int> levels;
    if (item == nullptr || !ReadLevels(ed, levels)) return dali::kFail;
    const std::vector<int> temps = ReadArray(ed, "scenes_color_temp");
    const std::vector<int> types = ReadArray(ed, "scenes_type");
    for (size_t n = 0; n < levels.size() && n < temps.size(); ++n)
        if (!InRange(temps[n], 0, 0xFFFF)) return dali::kFail;
    // Positions beyond a shorter list keep their colour temperature or type.
    for (size_t n = 0; n < levels.size(); ++n) {
        dali::SceneItem& scene = item->scenes[n];
        scene.level = levels[n];
        scene.known = dali::Known::kSet;
        scene.set = true;
        if (n < temps.size()) scene.color_temp = temps[n];
        if (n < types.size()) scene.type = types[n];
        // A colour given with type 255 is the host's; any other type says nothing of the
        // colour a colour gear holds for the scene.
        if (n < temps.size() && scene.type == 255) scene.colour_known = true;
        if (scene.type != 255) scene.colour_known = false;
    }
    if (!levels.empty()) Stamp(a);
    return dali::kOk;
}

int DaliMng::OnDebugAdd10Ballasts(EventData*) {
    std::random_device seed;
    std::mt19937 rng(seed());
    std::uniform_int_distribution<int> quarter(0, 3);
    for (int a = 0; a < 12; ++a) {
        dali::BallastItem& item = ballasts_[static_cast<size_t>(a)];
        item.online = true;
        for (auto& g : item.groups) g = dali::GroupItem{quarter(rng) == 0, dali::Known::kSet, true};
        for (auto& s : item.scenes) {
            s.level = 255;
            s.known = dali::Known::kSet;
            s.set = true;
        }
        Stamp(a);
    }
    return dali::kOk;
}

int DaliMng::OnLoadFromFile(EventData* ed) {
    std::string path, text;
    // A table that was not loaded is reported, so the host does not work on a stale one.
    if (!ReadText(ed, "path", path) || !BallastFile::Read(path, text)) {
        DaliLog(kLogError, "DaliMng", "ballast table file not read");
        return dali::kFail;
    }
    // What the table listed stays heard: the file does not meet the gear.
    std::array<bool, 64> listed{};
    for (size_t a = 0; a < 64; ++a) listed[a] = ballasts_[a].online;
    bool colours = false;
    std::array<bool, 64> named{};
    if (!BallastFile::Apply(text, ballasts_, &colours, &named)) {
        DaliLog(kLogError, "DaliMng", "ballast table file holds no table");
        return dali::kFail;
    }
    if (!colours) {
        // A file saved without them (by an older program, or of a line without colour
        // scenes): the scenes keep the types and colours the table held, and the reply says so.
        DaliLog(kLogInfo, "DaliMng", "ballast table file holds no colour temperatures; the table's are kept");
        JsonReply reply;
        reply.AddInt("no_colour_temps", 1);
        Reply(ed, reply);
    }
    for (size_t a = 0; a < 64; ++a)
        if (listed[a]) heard_[a] = true;
    // What the file set is the installer's: a move that began before lands on none of it.
    for (size_t a = 0; a < 64; ++a)
        if (named[a]) Stamp(static_cast<int>(a));
    // The online flags now come from the file, not from the bus.
    detected = false;
    return dali::kOk;
}

int DaliMng::OnSaveToFile(EventData* ed) {
    std::string path;
    if (!ReadText(ed, "path", path)) return dali::kFileNotWritten;
    if (!BallastFile::Save(path, BallastFile::ToText(ballasts_))) {
        DaliLog(kLogError, "DaliMng", "ballast table file not written");
        return dali::kFileNotWritten;
    }
    return dali::kOk;
}
