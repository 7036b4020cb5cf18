#include <algorithm>

#include "DaliClock.h"
#include "DaliFrame.h"
#include "DaliMng.h"
#include "DaliResult.h"

// Stores confirmed by what the gear answer: DALI gear acknowledge nothing, so every value
// sent is read back before it is used or taken as held, and sent again when it differs.

namespace fr = dali::frame;

namespace {

constexpr uint8_t kLoadDtr[3] = {fr::kDtr0, fr::kDtr1, fr::kDtr2};
constexpr uint8_t kQueryDtr[3] = {fr::kQueryContentDtr0, fr::kQueryContentDtr1,
                                  fr::kQueryContentDtr2};
constexpr uint8_t kColourTypeMultiple = 0xFF;

using fr::kReportColourTemperature;
using fr::kTemporaryColourTemperature;
// DTR0 selectors of QUERY COLOUR VALUE: the coolest and warmest limits.
constexpr uint8_t kCoolestLimit = 0x80;
constexpr uint8_t kWarmestLimit = 0x82;

uint8_t Msb(int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
uint8_t Lsb(int v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

bool DaliMng::Confirm(const std::function<bool()>& store, const std::function<Check()>& check) {
    for (int send = 0; send < kStoreTries; ++send) {
        EndSequence();
        Settle();
        // Nothing of the store went out (a DTR not held): it may go out afresh.
        if (!store()) continue;
        // Two read-backs must agree: one answer may be corrupted into what was sent.
        int held = 0, not_held = 0;
        for (int read = 0; read < kCheckReads && not_held < 2; ++read) {
            EndSequence();
            Settle();
            const Check seen = check();
            if (seen == Check::kProved || (seen == Check::kHeld && ++held == 2)) return true;
            if (seen == Check::kNotHeld) ++not_held;
        }
        // Never shown not taken: it may have been, and is not sent again.
        if (not_held < 2) return false;
    }
    return false;
}

int DaliMng::ReadAgreed(const std::function<int(int&)>& read, int& value) {
    int last_outcome = -1, last_value = 0;
    for (int i = 0; i < kAgreeReads; ++i) {
        EndSequence();
        Settle();
        int v = 0;
        const int outcome = read(v);
        // A run that could tell nothing (negative) agrees with none.
        if (i > 0 && outcome >= 0 && outcome == last_outcome && (outcome != dali::kOk || v == last_value)) {
            value = v;
            return outcome;
        }
        last_outcome = outcome;
        last_value = v;
    }
    return -1;
}

DaliMng::Heard DaliMng::Ask(uint8_t address, uint8_t data, int tries, bool prove) {
    bool quiet = true;
    for (int round = 0; round < kPresenceTries; ++round) {
        const int unsure = Unsure();
        for (int i = 0; i < tries; ++i) {
            uint8_t answer = 0, status = 0;
            QueryFrame(address, data, answer, status);
            if (fr::Heard(status)) {
                NoteHeard(address, data);
                return Heard::kAnswer;
            }
        }
        if (!prove) return Heard::kSilence;
        // An answer still on its way may be theirs: silence holds once the line echoes a
        // token after the questions and no answer came meanwhile. Where no gear echoes, an
        // answer held up may come yet: the questions are asked again, and the silence of
        // every round holds.
        if (!transport_ || !transport_->AnswersOwed() || ProveInStep(fr::kBroadcast, 0x00)) {
            if (Unsure() == unsure) return Heard::kSilence;
            quiet = false;
        } else {
            quiet = quiet && silent_ && Unsure() == unsure;
        }
    }
    return quiet ? Heard::kSilence : Heard::kUnsure;
}

bool DaliMng::AnswersAt(int a) {
    if (GetBallast(a) == nullptr) return false;
    // Nothing expected: one question; where gear were heard (listed or not), asked again
    // while silent.
    return Ask(fr::ShortCommand(a), fr::kQueryControlGearPresent, HeardAt(a) ? kPresenceTries : 1, false) ==
           Heard::kAnswer;
}

bool DaliMng::SilentAt(int a) {
    return GetBallast(a) != nullptr &&
           Ask(fr::ShortCommand(a), fr::kQueryControlGearPresent, kPresenceTries, true) == Heard::kSilence;
}

bool DaliMng::LoadDtr(int a, int which, uint8_t value) {
    // A load of the same value again leaves the gear as one does; inside a sequence in
    // doubt nothing read back can be trusted.
    Settle();
    SequenceWatch sequence(*this);
    for (int i = 0; i < kStoreTries && !sequence.Doubtful(); ++i) {
        SendFrame(kLoadDtr[which], value);
        uint8_t held = 0, status = 0;
        QueryFrame(fr::ShortCommand(a), kQueryDtr[which], held, status);
        if (sequence.Doubtful()) return false;
        if (status == fr::kStatusAnswer && held == value) return true;
    }
    return false;
}

bool DaliMng::StoreScene(int a, int n, int level, int tc, bool set_colour, int* clamped) {
    const uint8_t address = fr::ShortCommand(a);
    // The colour the gear is to hold: `tc`, or where it clamps it to its limits (and
    // `clamped` is given), the clamped colour.
    int expected = tc;
    if (clamped != nullptr) *clamped = -1;
    const auto store = [&]() -> bool {
        SequenceWatch sequence(*this);
        if (level == 255) {
            SendFrame(address, static_cast<uint8_t>(fr::kRemoveFromScene + n));
            return true;
        }
        if (tc >= 0 && set_colour) {
            // The colour goes in as the temporary colour, which the store takes with it:
            // without it the gear would store its present colour.
            if (!LoadDtr(a, 0, Lsb(tc)) || !LoadDtr(a, 1, Msb(tc))) return false;
            SendFrame(address, fr::kSetTemporaryColourTemperature);
            int temporary = -1;
            if (QueryColourValue(address, kTemporaryColourTemperature, fr::kFramePauseMs, temporary) != dali::kOk)
                return false;
            expected = tc;
            if (temporary != tc) {
                // Gear clamp a colour beyond their limits: taken only where the limits the gear
                // reports clamp `tc` to exactly what it holds.
                int coolest = -1, warmest = -1;
                if (clamped == nullptr ||
                    QueryColourValue(address, kCoolestLimit, fr::kFramePauseMs, coolest) != dali::kOk ||
                    QueryColourValue(address, kWarmestLimit, fr::kFramePauseMs, warmest) != dali::kOk ||
                    coolest > warmest || temporary != std::clamp(tc, coolest, warmest))
                    return false;
                expected = temporary;
            }
        }
        if (!LoadDtr(a, 0, fr::LowByte(level)) || sequence.Doubtful()) return false;
        SendFrame(address, static_cast<uint8_t>(fr::kStoreDtrAsScene + n));
        return true;
    };
    const auto check = [&]() -> Check {
        // QUERY SCENE LEVEL also picks the scene whose colour is reported next (a proof
        // between them picks nothing).
        SequenceWatch sequence(*this);
        uint8_t held = 0, status = 0;
        QueryFrame(address, static_cast<uint8_t>(fr::kQuerySceneLevel + n), held, status);
        if (status != fr::kStatusAnswer) return Check::kUnknown;
        if (held != level) return Check::kNotHeld;
        if (tc < 0 || level == 255) return Check::kHeld;
        int held_tc = -1;
        if (QueryColourValue(address, kReportColourTemperature, fr::kFramePauseMs, held_tc) != dali::kOk ||
            sequence.Doubtful())
            return Check::kUnknown;
        return held_tc == expected ? Check::kHeld : Check::kNotHeld;
    };
    const bool held = Confirm(store, check);
    if (held && clamped != nullptr && tc >= 0 && set_colour && expected != tc) *clamped = expected;
    return held;
}

bool DaliMng::StoreGroup(int a, int g, bool member) {
    const uint8_t address = fr::ShortCommand(a);
    return Confirm(
        [&] {
            SendFrame(address, static_cast<uint8_t>((member ? fr::kAddToGroup : fr::kRemoveFromGroup) + g));
            return true;
        },
        [&] {
            uint8_t held = 0, status = 0;
            QueryFrame(address, g < 8 ? fr::kQueryGroups0to7 : fr::kQueryGroups8to15, held, status);
            if (status != fr::kStatusAnswer) return Check::kUnknown;
            return (((held >> (g % 8)) & 1) != 0) == member ? Check::kHeld : Check::kNotHeld;
        });
}

bool DaliMng::MoveGear(int from, int to, bool* stored) {
    const uint8_t target = to < 0 ? 0xFF : fr::ShortCommand(to);
    if (stored != nullptr) *stored = false;
    SendFrame(fr::kTerminate, 0x00);
    return Confirm(
        [&] {
            // The DTR0 read back and the store it feeds: one sequence, nothing of the library's
            // between.
            SequenceWatch sequence(*this);
            if (!LoadDtr(from, 0, target)) return false;
            SendFrame(fr::ShortCommand(from), fr::kStoreDtrAsShortAddress);
            if (stored != nullptr) *stored = true;
            // From here a gear may hold `to`, answering or not (switched off).
            if (to >= 0) heard_[static_cast<size_t>(to)] = true;
            return true;
        },
        [&] {
            // Moved once a gear answers at `to` and `from` is proved silent; not taken while
            // the gear answers at `from` and `to` is proved silent.
            auto at = [&](int a) {
                return Ask(fr::ShortCommand(a), fr::kQueryControlGearPresent, kPresenceTries, true);
            };
            if (to == from) return at(to) == Heard::kAnswer ? Check::kHeld : Check::kUnknown;
            const Heard old_at = at(from);
            const Heard new_at = to >= 0 ? at(to) : Heard::kSilence;
            // Proved silence and a gear's answer: no corrupted answer makes either.
            if (old_at == Heard::kSilence && (to < 0 || new_at == Heard::kAnswer)) return Check::kProved;
            if (old_at == Heard::kAnswer && new_at == Heard::kSilence) return Check::kNotHeld;
            return Check::kUnknown;
        });
}

int DaliMng::ColourGear(int a) {
    const uint8_t address = fr::ShortCommand(a);
    int type = 0;
    const int told = ReadAgreed(
        [&](int& v) -> int {
            uint8_t answer = 0, status = 0;
            QueryFrame(address, fr::kQueryDeviceType, answer, status);
            v = answer;
            return status == fr::kStatusAnswer ? dali::kOk : status == fr::kStatusCollision ? dali::kCollision
                                                                                              : dali::kFail;
        },
        type);
    DaliClock::Sleep(fr::kFramePauseMs);
    if (told != dali::kOk) return -1;
    if (type == fr::kDeviceTypeColour) return 1;
    if (type != kColourTypeMultiple) return 0;
    // Several types: colour gear answer QUERY EXTENDED VERSION NUMBER once type 8 is
    // enabled; others never do. An answer heard late is an answer: the question is asked
    // until two askings agree.
    int version = 0;
    const int colour = ReadAgreed(
        [&](int& v) -> int {
            SequenceWatch sequence(*this);
            uint8_t answer = 0, status = 0;
            QueryFrame(address, fr::kQueryExtendedVersion, answer, status);
            v = 0;
            if (sequence.Doubtful()) return -1;
            return status == fr::kStatusAnswer ? dali::kOk : status == fr::kStatusCollision ? dali::kCollision
                                                                                              : dali::kFail;
        },
        version);
    if (colour == dali::kOk) return 1;
    // No answer, twice in a row with the link proved before each: no colour control.
    return colour == dali::kFail ? 0 : -1;
}

int DaliMng::QueryColourValue(uint8_t address, uint8_t selector, int pause_ms, int& value) {
    // The selector, the device type and the two halves must reach the gear with nothing
    // between them. The selector is read back first: one left by an earlier command would
    // report another value (a limit for the scene's colour).
    Settle();
    SequenceWatch sequence(*this);
    SendPause(fr::kDtr0, selector, pause_ms);
    uint8_t held = 0, status = 0;
    QueryFrame(address, fr::kQueryContentDtr0, held, status);
    if (status == fr::kStatusCollision) return dali::kCollision;
    if (status != fr::kStatusAnswer || held != selector || sequence.Doubtful()) return dali::kFail;
    uint8_t msb = 0, lsb = 0, msb_status = 0, lsb_status = 0;
    QueryFrame(address, fr::kQueryColourValue, msb, msb_status, pause_ms);
    DaliClock::Sleep(pause_ms);
    QueryFrame(address, fr::kQueryContentDtr0, lsb, lsb_status);
    value = msb * 256 + lsb;
    if (sequence.Doubtful()) return dali::kFail;
    if (msb_status == fr::kStatusCollision || lsb_status == fr::kStatusCollision)
        return dali::kCollision;
    return msb_status == fr::kStatusAnswer && lsb_status == fr::kStatusAnswer ? dali::kOk
                                                                              : dali::kFail;
}
