#include <algorithm>
#include <array>
#include <vector>

#include "DaliClock.h"
#include "DaliFrame.h"
#include "DaliLog.h"
#include "DaliMng.h"
#include "DaliResult.h"
#include "DmxLog.h"

// Commissioning: presence detection, the random-address search and the commands that
// change or delete short addresses.

namespace fr = dali::frame;

namespace {

bool IsShortAddress(int a) { return a >= 0 && a <= 63; }

// WITHDRAWs one gear gets before the search gives up on it.
constexpr int kWithdrawTries = 3;
// RANDOMISEs one search may send to part gear that share a random address, and passes
// that confirm one gear at each address given.
constexpr int kPartings = 3;
// PROGRAM SHORT ADDRESS frames one gear gets before the search leaves it.
constexpr int kProgramTries = 3;
// Draws (RANDOMISE) on which the gear at an address given must show themselves alone, each
// with a random address other than the one before: one, and another only where a draw shows
// twins (they are searched among themselves and shown alone afresh). Twins that drew alike in
// the search part on that draw unless they draw alike again (about one pair in 16 million).
// Passes of those draws before the search leaves the gear not yet shown alone.
constexpr int kAloneDraws = 1;
constexpr int kConfirmPasses = 8;
// The random address of a gear that never drew one.
constexpr uint32_t kUndrawn = 0xFFFFFF;

void SetSearch(DaliMng& mng, uint32_t random) {
    mng.SendFrame(fr::kSearchAddrH, static_cast<uint8_t>(random >> 16));
    mng.SendFrame(fr::kSearchAddrM, static_cast<uint8_t>(random >> 8));
    mng.SendFrame(fr::kSearchAddrL, static_cast<uint8_t>(random));
}

uint32_t Random24(const uint8_t r[3]) {
    return static_cast<uint32_t>(r[0]) << 16 | static_cast<uint32_t>(r[1]) << 8 | r[2];
}

void ReplyPercent(EventData* request, int percent) {
    JsonReply reply;
    reply.AddInt("percent", percent);
    DaliMng::Reply(request, reply);
}

}  // namespace

bool DaliMng::QueryPause(uint8_t address, uint8_t data, uint8_t& answer, int ms) {
    uint8_t status = 0;
    QueryFrame(address, data, answer, status);
    DaliClock::Sleep(ms);
    return status == fr::kStatusAnswer;
}

int DaliMng::CheckPresence(int a) {
    dali::BallastItem* item = GetBallast(a);
    if (!transport_ || item == nullptr) return dali::kFail;
    // Two gear answering together are there, whether or not their answers could be read.
    // An address where gear were heard is asked again while silent; one where none were, once.
    const int unsure = Unsure();
    bool heard = AnswersAt(a);
    if (Unsure() != unsure) heard = RecheckSilent(a) || heard;
    // A listed gear found silent may be switched off: the address stays heard.
    if (item->online) heard_[static_cast<size_t>(a)] = true;
    item->online = heard;
    // Silence heard while an answer may still come holds only until one does.
    if (!transport_->AnswersOwed()) silent_since_step_.clear();
    else if (!heard) silent_since_step_.push_back(a);
    return dali::kOk;
}

bool DaliMng::PresentAt(int a) {
    if (CheckPresence(a) != dali::kOk) return false;
    // Silence refuses the command only once proved: an answer still on its way is waited for.
    if (!ballasts_[static_cast<size_t>(a)].online && AnswersAtProved(a)) ballasts_[static_cast<size_t>(a)].online = true;
    return ballasts_[static_cast<size_t>(a)].online;
}

void DaliMng::NoteHeard(uint8_t address, uint8_t data) {
    if (data == fr::kQueryControlGearPresent && address <= 0x7F && (address & 1) != 0) {
        const int a = address >> 1;
        heard_[static_cast<size_t>(a)] = true;
        pending_randoms_.erase(std::remove_if(pending_randoms_.begin(), pending_randoms_.end(),
                                                [a](const auto& p) { return p.first == a; }),
                                 pending_randoms_.end());
    }
}

bool DaliMng::ShownStayed(int a) {
    const size_t i = static_cast<size_t>(a);
    const int from = move_from_[i];
    if (from >= 0) {
        // A move onto a that could not be shown: the gear answers at its old address and a is
        // proved silent, so it did not take a.
        if (!ballasts_[i].online && AnswersAt(from) && SilentAt(a)) {
            heard_[i] = false;
            move_from_[i] = -1;
            return true;
        }
        return false;
    }
    // A move from a that could not be shown: a gear answers where it went and a is proved
    // silent, so it took the move.
    for (int to = 0; to < 64; ++to)
        if (move_from_[static_cast<size_t>(to)] == a && ShownMoved(to)) return true;
    return false;
}

bool DaliMng::ShownMoved(int to) {
    const size_t i = static_cast<size_t>(to);
    const int from = move_from_[i];
    if (from < 0 || !AnswersAt(to) || !SilentAt(from)) return false;
    ballasts_[i].online = true;
    ballasts_[static_cast<size_t>(from)].online = false;
    // The gear's record follows it, unless the installer set the entry it landed on since the
    // move began: then that entry stays, and its record stays at the address it left. An entry
    // the installer set at the address it left since is theirs for that address: it stays, and
    // nothing of it goes along.
    dali::BallastItem& left = ballasts_[static_cast<size_t>(from)];
    if (left.set_at <= move_since_[i] && GearAddressed(from, to, move_since_[i])) left.Forget();
    else left.Vacate();
    heard_[static_cast<size_t>(from)] = false;
    move_from_[i] = -1;
    return true;
}

bool DaliMng::MovedBack(int a, const std::array<bool, 64>& met) const {
    const int from = move_from_[static_cast<size_t>(a)];
    return from >= 0 && met[static_cast<size_t>(from)] && !ballasts_[static_cast<size_t>(a)].online;
}

bool DaliMng::HeardAt(int a) const {
    return IsShortAddress(a) && (ballasts_[static_cast<size_t>(a)].online || heard_[static_cast<size_t>(a)]);
}

void DaliMng::ConcludeSilence() {
    // An answer still on its way may belong to an address found silent: the line is brought
    // in step, and those are asked again when one came.
    const int unsure = Unsure();
    Settle();
    if (Unsure() != unsure) RecheckSilent(-1);
    silent_since_step_.clear();
}

bool DaliMng::RecheckSilent(int a) {
    // An answer came late: it may be this address's or one found silent before it since the
    // line was last in step. Each is asked again (they are questions).
    std::vector<int> again;
    again.swap(silent_since_step_);
    for (int b : again)
        if (Ask(fr::ShortCommand(b), fr::kQueryControlGearPresent, kPresenceTries, false) == Heard::kAnswer)
            ballasts_[static_cast<size_t>(b)].online = true;
    return a >= 0 && Ask(fr::ShortCommand(a), fr::kQueryControlGearPresent, kPresenceTries, false) == Heard::kAnswer;
}

bool DaliMng::Compare() {
    uint8_t answer = 0, status = 0;
    QueryFrame(fr::kCompare, 0x00, answer, status);
    return fr::Heard(status);
}

int DaliMng::FindFreeAddress() {
    for (int a = 0; a < 64; ++a)
        if (!ballasts_[static_cast<size_t>(a)].online) return a;
    return -1;
}

int DaliMng::Detect(EventData* request) {
    if (!transport_) return dali::kFail;
    initialised_ = true;
    silent_since_step_.clear();
    SendPause(fr::kInitialise, 0x00, fr::kInitPauseMs);
    for (int a = 0; a < 64; ++a) CheckPresence(a);
    ConcludeSilence();
    // A move that could not be shown: its gear answers where it went and nothing at the
    // address it left.
    for (int a = 0; a < 64; ++a) {
        const int from = move_from_[static_cast<size_t>(a)];
        if (from >= 0 && GetBallast(a)->online && !GetBallast(from)->online) ShownMoved(a);
    }
    // The replies follow what the whole scan found.
    for (int a = 0; a < 64; ++a) {
        JsonReply reply;
        reply.AddInt("addr", a).AddInt("online", GetBallast(a)->online ? 1 : 0);
        Reply(request, reply);
    }
    // A pair: the second within 100 ms of the first, as a configuration command's repeat.
    SendPause(fr::kInitialise, 0xFF, 0);
    SendPause(fr::kInitialise, 0xFF, fr::kInitPauseMs);
    Terminate({});
    // Addresses a search left unchecked (it gave 1) where gear answer: two may share one.
    std::vector<int> unchecked;
    for (int a = 0; a < 64; ++a)
        if (recheck_[static_cast<size_t>(a)] && GetBallast(a)->online) unchecked.push_back(a);
    if (!unchecked.empty()) {
        JsonReply reply;
        reply.AddIntArray("unchecked_addrs", unchecked);
        Reply(request, reply);
    }
    JsonReply end;
    end.AddInt("end_sign", 1);
    Reply(request, end);
    detected = true;
    return unchecked.empty() ? dali::kOk : dali::kFail;
}

void DaliMng::DetectIfNeeded() {
    if (!detected) Detect(nullptr);
}

void DaliMng::SettleRandomAddress(uint8_t value[3], EventData* request) {
    static constexpr uint8_t kRegister[3] = {fr::kSearchAddrH, fr::kSearchAddrM, fr::kSearchAddrL};
    int step = 0;
    for (int x = 0; x < 3; ++x) {
        auto set = [&](uint8_t v) {
            SendFrame(kRegister[x], v);
            value[x] = v;
        };
        auto set_lower = [&](uint8_t v) {
            for (int y = x + 1; y < 3; ++y) {
                SendFrame(kRegister[y], v);
                value[y] = v;
            }
        };
        // c: the probe for byte x; lower bytes stand at 0x00 between the probes.
        unsigned c = 0x80;
        for (int b = 7; b >= 1; --b) {
            ++step;
            ReplyPercent(request, 4 * step);
            set(static_cast<uint8_t>(c));
            if (!Compare()) {
                c |= 1u << (b - 1);
                continue;
            }
            set(static_cast<uint8_t>((c & ~(1u << b)) | ((1u << b) - 1)));
            set_lower(0xFF);
            if (Compare()) {
                set_lower(0x00);
                c = (c & ~(1u << b)) | (1u << (b - 1));
            } else {
                // Nothing lies below c: the lowest random address is exactly here.
                set(static_cast<uint8_t>(c));
                set_lower(0x00);
                ReplyPercent(request, 100);
                return;
            }
        }
        set(static_cast<uint8_t>(c));
        if (!Compare()) continue;
        set(static_cast<uint8_t>(c & ~1u));
        set_lower(0xFF);
        if (Compare()) {
            set_lower(0x00);
            continue;
        }
        set(static_cast<uint8_t>(c));
        set_lower(0x00);
        ReplyPercent(request, 100);
        return;
    }
}

bool DaliMng::RandomAt(int a, uint8_t random[3]) {
    // QUERY RANDOM ADDRESS H, M, L: several gear at a answer some byte differently.
    static constexpr uint8_t kQueryRandom[3] = {fr::kQueryRandomAddressH, fr::kQueryRandomAddressM,
                                                 fr::kQueryRandomAddressL};
    for (int i = 0; i < 3; ++i)
        if (!QueryPause(fr::ShortCommand(a), kQueryRandom[i], random[i], fr::kFramePauseMs))
            return false;
    return true;
}

bool DaliMng::AgreedRandomAt(int a, uint32_t& random) {
    int value = 0;
    const int outcome = ReadAgreed(
        [&](int& v) -> int {
            uint8_t r[3] = {};
            if (!RandomAt(a, r)) return dali::kFail;
            v = static_cast<int>(Random24(r));
            return dali::kOk;
        },
        value);
    if (outcome != dali::kOk) return false;
    random = static_cast<uint32_t>(value);
    return true;
}

std::vector<bool> DaliMng::FreeGearHold(const std::vector<uint32_t>& randoms) {
    std::vector<bool> held(randoms.size(), false);
    if (randoms.empty()) return held;
    // Only gear without a short address enter: one that answers here holds none.
    initialised_ = true;
    SendPause(fr::kInitialise, 0xFF, fr::kInitPauseMs);
    for (size_t k = 0; k < randoms.size(); ++k) {
        // Silence while an answer is still on its way: once the line is in step, asked again.
        for (int round = 0; round < 2 && !held[k]; ++round) {
            if (round > 0) {
                if (!transport_->AnswersOwed()) break;
                Settle();
            }
            SetSearch(*this, randoms[k]);
            for (int i = 0; i < kPresenceTries && !held[k]; ++i) {
                uint8_t answer = 0, status = 0;
                QueryFrame(fr::kQueryShortAddress, 0x00, answer, status);
                held[k] = status == fr::kStatusAnswer && answer == 0xFF;
            }
        }
    }
    // A gear left initialised is no gear shown as it should be.
    if (!Terminate({}, {}, false)) held.assign(held.size(), false);
    return held;
}

std::vector<bool> DaliMng::FreeGearMayHold(const std::vector<uint32_t>& randoms) {
    std::vector<bool> held(randoms.size(), false);
    // Where no gear lacks a short address (proved), none holds any of them.
    if (randoms.empty() || !AnyMissingAddress()) return held;
    // Gear with a short address left initialised (a draw) answer too: they leave first.
    initialised_ = true;
    SendPause(fr::kTerminate, 0x00, fr::kFramePauseMs);
    SendPause(fr::kInitialise, 0xFF, fr::kInitPauseMs);
    for (size_t k = 0; k < randoms.size(); ++k) {
        SetSearch(*this, randoms[k]);
        held[k] = Ask(fr::kQueryShortAddress, 0x00, kPresenceTries, true) != Heard::kSilence;
    }
    if (!Terminate({}, {}, false)) held.assign(held.size(), true);
    return held;
}

void DaliMng::DrawAlone(int a) {
    initialised_ = true;
    SendPause(fr::kTerminate, 0x00, fr::kFramePauseMs);
    SendPause(fr::kInitialise, fr::ShortCommand(a), fr::kInitPauseMs);
    SendPause(fr::kRandomise, 0x00, fr::kInitPauseMs);
}

std::vector<int> DaliMng::FreeRandoms(EventData* request, size_t most) {
    std::vector<int> found;
    SendPause(fr::kInitialise, 0xFF, fr::kInitPauseMs);
    while (found.size() < most) {
        SetSearch(*this, 0xFFFFFF);
        if (Ask(fr::kCompare, 0x00, 1, true) != Heard::kAnswer) break;
        SendFrame(fr::kSearchAddrM, 0x00);
        SendFrame(fr::kSearchAddrL, 0x00);
        uint8_t value[3] = {0xFF, 0x00, 0x00};
        SettleRandomAddress(value, request);
        found.push_back(static_cast<int>(Random24(value)));
        SendFrame(fr::kWithdraw, 0x00);
    }
    return found;
}

bool DaliMng::OnlyGearAt(int a, const uint8_t random[3]) {
    uint8_t held[3] = {};
    return RandomAt(a, held) && std::equal(held, held + 3, random);
}

int DaliMng::PickAddress(const uint8_t random[3], int own, bool keep_own, SearchState& s) {
    // A gear keeps an address the table lists or where it was heard: the installer's record
    // names it there. Only gear at addresses never heard are handed out addresses afresh.
    if (own >= 0 && !s.claimed[static_cast<size_t>(own)] && (keep_own || s.heard_before[static_cast<size_t>(own)]))
        return own;
    for (int a = 0; a < 64; ++a) {
        const size_t i = static_cast<size_t>(a);
        // An address the check gives to the first gear found there is no other gear's.
        if (s.online_before[i] || s.claimed[i] || (s.open[i] && a != own)) continue;
        // Silence does not free an address where gear were heard: its gear must have been met.
        if (a != own && s.heard_before[i] && !s.moved_off[i] && !MovedBack(a, s.met)) continue;
        if (a == own) {
            if (OnlyGearAt(a, random)) return a;
            s.taken[i] = true;
            continue;
        }
        if (s.taken[i]) continue;
        // The table may be stale: only an address proved silent is free.
        if (SilentAt(a)) return a;
        s.taken[i] = true;
    }
    return -1;
}

bool DaliMng::ProgramShortAddress(int a, bool& silent) {
    const uint8_t address = fr::ShortCommand(a);
    for (int i = 0; i < kProgramTries; ++i) {
        SendFrame(fr::kProgramShortAddress, address);
        uint8_t held = 0, status = 0;
        QueryFrame(fr::kQueryShortAddress, 0x00, held, status);
        DaliClock::Sleep(fr::kFramePauseMs);
        silent = !fr::Heard(status);
        if (status == fr::kStatusAnswer && held == address) return true;
        // Several gear share the random address and took it (or one missed it): the address
        // counts as given, and the check of one gear at each address given parts them.
        if (status == fr::kStatusCollision) return true;
    }
    return false;
}

bool DaliMng::AnyMissingAddress() {
    // An answer in doubt counts as one.
    return Ask(fr::kBroadcast, fr::kQueryMissingShortAddress, kPresenceTries, true) != Heard::kSilence;
}

bool DaliMng::Held(int random) {
    SendFrame(fr::kSearchAddrH, static_cast<uint8_t>(random >> 16));
    SendFrame(fr::kSearchAddrM, static_cast<uint8_t>(random >> 8));
    SendFrame(fr::kSearchAddrL, static_cast<uint8_t>(random));
    uint8_t answer = 0, status = 0;
    QueryFrame(fr::kQueryShortAddress, 0x00, answer, status);
    return fr::Heard(status);
}

bool DaliMng::SearchState::Unsettled(int a) const {
    return std::any_of(unanswered.begin(), unanswered.end(), [a](const Unanswered& u) { return u.a == a; });
}

void DaliMng::SearchState::Leave(uint32_t random, int own) {
    if (own >= 0) {
        left_held.emplace_back(own, random);
        return;
    }
    std::vector<int>& list = own == -1 ? left_free : left;
    if (std::find(list.begin(), list.end(), static_cast<int>(random)) == list.end())
        list.push_back(static_cast<int>(random));
}

void DaliMng::SearchGear(EventData* request, bool keep_own, SearchState& s) {
    // The gear met last round: its random address, the short address it was given (-1:
    // none; kNotGiven: it was withdrawn as it was) and the WITHDRAWs it was sent.
    constexpr int kNotGiven = -2;
    bool have_last = false;
    uint32_t last = 0;
    int last_a = kNotGiven;
    int withdrawals = 0;
    // The gear met is withdrawn as it is, named as left (with the short address it holds).
    auto leave = [&](uint32_t random, int held) {
        s.Leave(random, held);
        SendFrame(fr::kWithdraw, 0x00);
        ++withdrawals;
        last_a = kNotGiven;
    };
    for (;; ++s.rounds) {
        if (s.rounds == kMaxSearchRounds) {
            DaliLog(kLogError, "DaliMng", "address search stopped after %d gear", s.rounds);
            s.stopped = true;
            return;
        }
        SendFrame(fr::kSearchAddrH, 0xFF);
        SendFrame(fr::kSearchAddrM, 0xFF);
        SendFrame(fr::kSearchAddrL, 0xFF);
        // Nobody left only once the silence is proved: a late answer is a gear still there.
        const Heard left = Ask(fr::kCompare, 0x00, 1, true);
        if (left == Heard::kSilence) return;
        if (left == Heard::kUnsure) {
            DaliLog(kLogError, "DaliMng", "address search stopped: whether gear are left is in doubt");
            s.stopped = true;
            return;
        }
        ReplyPercent(request, 0);
        SendFrame(fr::kSearchAddrM, 0x00);
        SendFrame(fr::kSearchAddrL, 0x00);
        uint8_t value[3] = {0xFF, 0x00, 0x00};
        SettleRandomAddress(value, request);
        const uint32_t found =
            static_cast<uint32_t>(value[0]) << 16 | static_cast<uint32_t>(value[1]) << 8 | value[2];
        // Met again: the gear missed its WITHDRAW (or more). It gets a few more.
        const bool again = have_last && found == last;
        if (!again) withdrawals = 0;
        if (again && withdrawals >= kWithdrawTries) {
            DaliLog(kLogError, "DaliMng",
                    "address search stopped: gear at random address %06X does not withdraw", found);
            s.Leave(found);
            s.stopped = true;
            return;
        }
        have_last = true;
        last = found;

        // The short address the found gear holds now, if any. Answers that collide come
        // from several gear sharing this random address.
        // The gear selected answers it, with 0xFF when it holds none: silence is a question
        // missed, asked again.
        uint8_t own_byte = 0, status = 0;
        for (int round = 0; round < 2 && !fr::Heard(status); ++round) {
            // Silence while an answer is still on its way: asked again once the line is in step.
            if (round > 0) {
                if (!transport_->AnswersOwed()) break;
                Settle();
            }
            for (int i = 0; i < kPresenceTries && !fr::Heard(status); ++i) {
                QueryFrame(fr::kQueryShortAddress, 0x00, own_byte, status);
                DaliClock::Sleep(fr::kFramePauseMs);
            }
        }
        if (!fr::Heard(status)) {
            // Whether it holds a short address is not known: it is given none, and named as
            // left as it was.
            DaliLog(kLogError, "DaliMng", "address search left gear at random address %06X: its short address is not known",
                    found);
            leave(found, -2);
            continue;
        }
        if (status == fr::kStatusCollision) {
            if (s.partings < kPartings) {
                // Every gear in the search draws a new random address; those found so far
                // stay withdrawn, the others are met again one by one.
                ++s.partings;
                ++s.draws;
                SendPause(fr::kRandomise, 0x00, fr::kInitPauseMs);
                have_last = false;
                continue;
            }
            // Left as they are, each with the short address it holds.
            DaliLog(kLogError, "DaliMng", "address search left gear sharing random address %06X",
                    found);
            leave(found, -2);
            continue;
        }
        int own = status == fr::kStatusAnswer && (own_byte & 0x81) == 0x01 ? own_byte >> 1 : -1;
        // Met again holding none or another: an address programmed while it fell silent is
        // not its own, and free as before.
        if (status == fr::kStatusAnswer) {
            const int holds = own_byte == 0xFF ? -1 : (own_byte & 0x81) == 0x01 ? own_byte >> 1 : -2;
            for (auto u = s.unanswered.begin(); holds != -2 && u != s.unanswered.end();) {
                if (u->random != found || u->a == holds) {
                    ++u;
                    continue;
                }
                s.taken[static_cast<size_t>(u->a)] = false;
                heard_[static_cast<size_t>(u->a)] = u->was_heard;
                u = s.unanswered.erase(u);
            }
        }
        // An address where nothing answers (proved) is not the gear's: the answer was not read
        // right. Where that stays in doubt, the gear is left as it was.
        const Heard at_own =
            own >= 0 ? Ask(fr::ShortCommand(own), fr::kQueryControlGearPresent, kPresenceTries, true) : Heard::kAnswer;
        if (at_own == Heard::kSilence) own = -1;
        if (at_own == Heard::kUnsure) {
            DaliLog(kLogError, "DaliMng", "address search left gear at random address %06X: whether it holds %d is in doubt",
                    found, own);
            leave(found, own);
            continue;
        }
        if (own >= 0) s.met[static_cast<size_t>(own)] = true;
        // A gear holding an address this search gave and showed held by one gear alone is that
        // gear, still in the search after a missed WITHDRAW: it keeps its address, checked apart.
        // Searching among the gear the check put in, so is a gear at an address the check does
        // not give (another gear's, or one given and shown alone) or the gear shown alone at its
        // address on this draw: each is only withdrawn, never moved.
        bool withdraw_only = false;
        if (own >= 0 && s.among) {
            const size_t o = static_cast<size_t>(own);
            withdraw_only = !s.open[o] || static_cast<int64_t>(found) == s.shown[o];
            if (!withdraw_only) s.found_open[o] = true;
            // The first found keeps the address, unless the gear shown there on this draw (and
            // withdrawn) answers that it holds it: then this one moves.
            if (!withdraw_only && !s.claimed[o] && s.shown[o] >= 0) {
                SetSearch(*this, static_cast<uint32_t>(s.shown[o]));
                uint8_t held = 0, held_status = 0;
                for (int i = 0; i < kPresenceTries && !fr::Heard(held_status); ++i) {
                    QueryFrame(fr::kQueryShortAddress, 0x00, held, held_status);
                    DaliClock::Sleep(fr::kFramePauseMs);
                }
                s.claimed[o] = held_status == fr::kStatusAnswer && held == fr::ShortCommand(own);
                SetSearch(*this, found);
            }
        } else if (own >= 0) {
            withdraw_only = s.claimed[static_cast<size_t>(own)] && s.alone[static_cast<size_t>(own)];
        }
        if (withdraw_only) {
            SendFrame(fr::kWithdraw, 0x00);
            ++withdrawals;
            last_a = kNotGiven;
            continue;
        }
        // A gear met again after a missed WITHDRAW holds what it was given already.
        if (!again || (own != last_a && last_a != kNotGiven)) {
            last_a = kNotGiven;
            const int a = PickAddress(value, own, keep_own, s);
            if (a < 0) {
                // Nothing free: it keeps what it holds, and the search says it left it.
                if (!s.none_free) {
                    DaliLog(kLogError, "DaliMng", "address search found no free short address");
                    s.none_free = true;
                }
                s.Leave(found, own);
            } else {
                // From its PROGRAM SHORT ADDRESS on, a gear may hold a, answering or not (the
                // interface may go away before it is asked).
                const size_t i = static_cast<size_t>(a);
                const bool was_heard = heard_[i];
                bool silent = false;
                if (a != own) heard_[i] = true;
                if (a == own || ProgramShortAddress(a, silent)) {
                    // Withdrawn only once QUERY SHORT ADDRESS answers the address.
                    last_a = a;
                    // Its gear shown holding another: the address it held is free.
                    if (a != own && own >= 0) s.moved_off[static_cast<size_t>(own)] = true;
                } else {
                    DaliLog(kLogError, "DaliMng",
                            "address search left gear at random address %06X: it does not take "
                            "short address %d",
                            found, a);
                    // Silent at the end, it may have taken a and been switched off: a is given
                    // to no other gear, and stays heard. Answering another, it did not take it.
                    if (silent) {
                        s.unanswered.push_back({a, found, was_heard, own});
                        s.taken[i] = true;
                    } else {
                        heard_[i] = was_heard;
                    }
                    s.Leave(found, own);
                }
            }
        }
        SendFrame(fr::kWithdraw, 0x00);
        ++withdrawals;
        if (last_a >= 0 && !s.claimed[static_cast<size_t>(last_a)]) {
            // The gear answered its address before it was withdrawn: the address is its
            // own now, whatever the presence query makes of it.
            CheckPresence(last_a);
            ballasts_[static_cast<size_t>(last_a)].online = true;
            // The address the gear held before the search: one this search gave it holds that
            // gear's origin. Its entry goes where the gear goes.
            const size_t i = static_cast<size_t>(last_a);
            if (last_a != own) {
                s.origin[i] = own < 0 ? -1 : s.given_here[static_cast<size_t>(own)] ? s.origin[static_cast<size_t>(own)] : own;
                GearAddressed(s.origin[i], last_a);
            } else if (!s.given_here[i]) {
                s.origin[i] = own;
            }
            s.given_here[i] = true;
            s.random_of[i] = found;
            s.random_draw[i] = s.draws;
            s.claimed[static_cast<size_t>(last_a)] = true;
            s.given.emplace_back(last_a, found);
            s.given_draw[static_cast<size_t>(last_a)] = s.draws;
            if (std::find(s.held.begin(), s.held.end(), last_a) == s.held.end())
                s.held.push_back(last_a);
        }
    }
}

void DaliMng::MetByRandom() {
    std::vector<std::pair<int, uint32_t>> keep;
    for (const auto& [a, random] : pending_randoms_) {
        const size_t i = static_cast<size_t>(a);
        if (!heard_[i] || ballasts_[i].online) continue;
        SetSearch(*this, random);
        uint8_t held = 0, status = 0;
        for (int k = 0; k < kPresenceTries && !fr::Heard(status); ++k) {
            QueryFrame(fr::kQueryShortAddress, 0x00, held, status);
            DaliClock::Sleep(fr::kFramePauseMs);
        }
        // The gear answers that it holds none or another: a is not its address.
        if (status == fr::kStatusAnswer && held != fr::ShortCommand(a)) {
            DaliLog(kLogInfo, "DaliMng", "the gear programmed with short address %d holds another; %d is free", a, a);
            heard_[i] = false;
            move_from_[i] = -1;
        } else {
            keep.emplace_back(a, random);
        }
    }
    pending_randoms_.swap(keep);
}

int DaliMng::PartForeign(int a, uint32_t random, SearchState& s) {
    const size_t i = static_cast<size_t>(a);
    // Several gear answer at a when a byte of QUERY RANDOM ADDRESS there collides (a byte
    // unanswered is asked again). One read cleanly proves nothing: a gear that missed a
    // search frame may hold another random address than the one it was met with.
    static constexpr uint8_t kQueryRandom[3] = {fr::kQueryRandomAddressH, fr::kQueryRandomAddressM,
                                                 fr::kQueryRandomAddressL};
    bool several = false;
    for (int k = 0; k < 3 && !several; ++k) {
        uint8_t byte = 0, status = 0;
        for (int t = 0; t < kPresenceTries && !fr::Heard(status); ++t) {
            QueryFrame(fr::ShortCommand(a), kQueryRandom[k], byte, status);
            DaliClock::Sleep(fr::kFramePauseMs);
        }
        if (!fr::Heard(status)) break;
        several = status == fr::kStatusCollision;
    }
    if (!several) return a;
    // The search's gear, met by its random address (while no RANDOMISE went out since), must be
    // one gear answering a: then another is there too (gear sharing the random address are the
    // search's own, parted by the check).
    SetSearch(*this, random);
    uint8_t held = 0, status = 0;
    for (int k = 0; k < kPresenceTries && !fr::Heard(status); ++k) {
        QueryFrame(fr::kQueryShortAddress, 0x00, held, status);
        DaliClock::Sleep(fr::kFramePauseMs);
    }
    if (status != fr::kStatusAnswer || held != fr::ShortCommand(a)) return a;
    // Another gear answers at a: one that held a, switched on since a was proved silent. It
    // keeps a; the gear the search gave it takes a free address.
    s.taken[i] = true;
    heard_[i] = true;
    ballasts_[i].online = true;
    const uint8_t own[3] = {static_cast<uint8_t>(random >> 16), static_cast<uint8_t>(random >> 8),
                            static_cast<uint8_t>(random)};
    const int b = PickAddress(own, -1, false, s);
    if (b < 0) return -1;
    const size_t j = static_cast<size_t>(b);
    heard_[j] = true;
    SetSearch(*this, random);
    bool silent = false;
    if (!ProgramShortAddress(b, silent)) {
        s.taken[j] = true;
        return -1;
    }
    DaliLog(kLogError, "DaliMng", "address search: another gear answers at short address %d; the gear given it takes %d",
            a, b);
    s.claimed[i] = false;
    s.claimed[j] = true;
    ballasts_[j].online = true;
    s.origin[j] = s.origin[i];
    s.given_here[j] = true;
    s.given_here[i] = false;
    s.random_of[j] = random;
    s.random_draw[j] = s.draws;
    GearAddressed(s.origin[j], b);
    std::replace(s.held.begin(), s.held.end(), a, b);
    // The other gear, shown alone at a now, leaves the search: it answers no COMPARE of the
    // check (one whose random address is not read stays in, and is only withdrawn if found).
    uint8_t r[3] = {};
    if (RandomAt(a, r)) {
        SetSearch(*this, Random24(r));
        SendFrame(fr::kWithdraw, 0x00);
    }
    return b;
}

void DaliMng::ConfirmOneGearEach(EventData* request, SearchState& s) {
    // Each address given, with the random address its gear last showed, the RANDOMISEs sent
    // by then (while no other went out, it is the gear's), and the fresh draws on which it
    // showed itself alone so far.
    struct Pending {
        int a;
        uint32_t last;
        int drawn_at;
        int draws;
    };
    std::vector<Pending> pending;
    auto take_given = [&] {
        for (const auto& [a, random] : s.given) {
            const int given = a;
            pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.a == given; }),
                          pending.end());
            pending.push_back({a, random, s.given_draw[static_cast<size_t>(a)], 0});
        }
        s.given.clear();
    };
    take_given();
    for (int pass = 0; pass < kConfirmPasses && !pending.empty() && !s.stopped; ++pass) {
        // The gear at each pending address enter the search, and a gear switched on there since
        // enters with them: one other than the search's own keeps its address, the search's
        // gear moves (PartForeign). No INITIALISE follows in this pass: a gear switched on
        // later stays out of every COMPARE, draws nothing, and is met by the next pass.
        // A gear that cannot move is left where it is, sharing the address (its random address
        // changes with the next draw: no later pass could meet it).
        std::vector<Pending> check;
        for (const Pending& p : pending) {
            SendPause(fr::kInitialise, fr::ShortCommand(p.a), fr::kInitPauseMs);
            const int at = p.drawn_at == s.draws ? PartForeign(p.a, p.last, s) : p.a;
            if (at >= 0) {
                check.push_back({at, p.last, p.drawn_at, at == p.a ? p.draws : 0});
                continue;
            }
            DaliLog(kLogError, "DaliMng", "address search left gear at random address %06X sharing short address %d",
                    p.last, p.a);
            s.Leave(p.last, p.a);
        }
        pending.clear();
        // Every gear in the search draws a new random address: gear that took one short
        // address together now answer it differently, unless they drew alike again.
        SendPause(fr::kRandomise, 0x00, fr::kInitPauseMs);
        const int draw = ++s.draws;
        // The gear at each address report a random address and are withdrawn there; when no
        // gear at all answers COMPARE then, each of those addresses held one gear on this draw.
        // (A question between every few frames: an interface reporting every frame keeps every
        // report readable.)
        SetSearch(*this, 0xFFFFFF);
        const bool in = Ask(fr::kCompare, 0x00, kPresenceTries, false) == Heard::kAnswer;
        std::vector<int64_t> drawn(check.size(), -1);
        for (size_t i = 0; i < check.size(); ++i) {
            uint8_t r[3] = {};
            if (!RandomAt(check[i].a, r)) continue;
            drawn[i] = Random24(r);
            if (!in) continue;
            SetSearch(*this, Random24(r));
            SendFrame(fr::kWithdraw, 0x00);
        }
        SetSearch(*this, 0xFFFFFF);
        if (in && Ask(fr::kCompare, 0x00, 1, true) != Heard::kSilence) {
            // Gear are left: searched among themselves. At each address checked the first found
            // keeps it (unless the gear shown there holds it) and the others take free
            // addresses; all are shown alone afresh.
            for (size_t i = 0; i < check.size(); ++i) {
                const size_t a = static_cast<size_t>(check[i].a);
                s.open[a] = true;
                s.claimed[a] = false;
                s.found_open[a] = false;
                s.shown[a] = drawn[i];
            }
            s.among = true;
            SearchGear(request, true, s);
            s.among = false;
            for (const Pending& c : check) {
                const size_t a = static_cast<size_t>(c.a);
                s.open[a] = false;
                s.claimed[a] = true;
                s.shown[a] = -1;
            }
            if (s.stopped) return;
        }
        for (size_t i = 0; i < check.size(); ++i) {
            Pending c = check[i];
            const size_t a = static_cast<size_t>(c.a);
            const bool kept = std::any_of(s.given.begin(), s.given.end(), [&](const auto& g) { return g.first == c.a; });
            const bool found = s.found_open[a];
            s.found_open[a] = false;
            if (kept) continue;
            if (in && drawn[i] >= 0 && !found) {
                // Withdrawn at the random address it showed, and no other gear found there.
                // A draw counts once the gear shows a random address it did not hold before.
                const uint32_t now = static_cast<uint32_t>(drawn[i]);
                s.random_of[a] = now;
                s.random_draw[a] = draw;
                if (now != c.last) ++c.draws;
                c.last = now;
                c.drawn_at = draw;
                if (c.draws < kAloneDraws) pending.push_back(c);
                else s.alone[a] = true;
                continue;
            }
            // Not shown (the gear at a missed the INITIALISE, or gear found there moved off): a
            // is asked again next pass.
            if (drawn[i] >= 0) pending.push_back({c.a, static_cast<uint32_t>(drawn[i]), draw, 0});
            else pending.push_back({c.a, c.last, c.drawn_at, 0});
        }
        take_given();
    }
    // A search stopped says so itself.
    if (s.stopped) return;
    for (const Pending& c : pending) {
        DaliLog(kLogError, "DaliMng",
                "address search did not show gear at random address %06X alone at short address %d", c.last,
                c.a);
        s.Leave(c.last, c.a);
    }
}

int DaliMng::AssignAddresses(uint8_t data, EventData* request, bool keep_own) {
    if (!transport_) return dali::kFail;
    const int doubts = Unsure();
    // Addresses the search must not hand out: online before it (as the table says), found
    // held on the way (taken), and kept or programmed by it (claimed).
    SearchState s;
    s.shown.fill(-1);
    s.origin.fill(-1);
    s.random_of.fill(-1);
    for (size_t a = 0; a < 64; ++a) {
        s.online_before[a] = ballasts_[a].online;
        s.heard_before[a] = HeardAt(static_cast<int>(a));
    }
    silent_since_step_.clear();
    SendPause(fr::kTerminate, 0x00, fr::kFramePauseMs);
    // Until its TERMINATE is sent, gear may still be in the search.
    initialised_ = true;
    try {
        SendPause(fr::kInitialise, data, fr::kInitPauseMs);
        MetByRandom();
        for (size_t a = 0; a < 64; ++a) s.heard_before[a] = s.heard_before[a] && HeardAt(static_cast<int>(a));
        SendPause(fr::kRandomise, 0x00, fr::kInitPauseMs);
        SearchGear(request, keep_own, s);
        // Addresses an earlier search gave and could not show held by one gear alone (it gave 1):
        // the gear there are checked with this search's own, and twins among them parted.
        for (int a = 0; a < 64; ++a) {
            const size_t i = static_cast<size_t>(a);
            if (!recheck_[i] || s.claimed[i] || !AnswersAt(a)) continue;
            s.claimed[i] = true;
            s.given.emplace_back(a, 0u);
            s.given_draw[i] = -1;
            if (std::find(s.held.begin(), s.held.end(), a) == s.held.end()) s.held.push_back(a);
        }
        ConfirmOneGearEach(request, s);
        // Gear without a short address that still answer COMPARE missed a frame on the way
        // (INITIALISE, a PROGRAM): the search goes on for them. Gear it left are met again
        // and named with the random address they hold now.
        // (Only where gear without an address took part, and while addresses are free.)
        const bool unaddressed_in = data == 0x00 || data == 0xFF;
        for (int pass = 0; unaddressed_in && pass < kPartings && !s.stopped && !s.none_free; ++pass) {
            SendPause(fr::kInitialise, 0xFF, fr::kInitPauseMs);
            SendFrame(fr::kSearchAddrH, 0xFF);
            SendFrame(fr::kSearchAddrM, 0xFF);
            SendFrame(fr::kSearchAddrL, 0xFF);
            const Heard left = Ask(fr::kCompare, 0x00, 1, true);
            if (left == Heard::kUnsure) s.stopped = true;
            if (left != Heard::kAnswer) break;
            s.left_free.clear();
            const size_t held = s.held.size();
            SearchGear(request, keep_own, s);
            ConfirmOneGearEach(request, s);
            if (s.held.size() == held) break;
        }
        // A gear that took an address together with another and was switched off while the
        // check showed that address alone holds it still: read once more, the address is
        // checked again when it shows more than the gear shown.
        for (int pass = 0; pass < kPartings && !s.stopped && AloneStill(s); ++pass) ConfirmOneGearEach(request, s);
        // Gear left without an address were met again by the last pass; those left with one
        // drew anew since: named as they are now.
        // Gear left sharing a random address may have drawn again: only an address some gear
        // still answers at is named.
        const bool any_left = !s.left.empty() || !s.left_free.empty() || !s.left_held.empty();
        s.left.erase(std::remove_if(s.left.begin(), s.left.end(), [&](int random) { return !Held(random); }),
                     s.left.end());
        // Gear left without one drew anew while the addresses given were shown alone: they
        // are met again when they no longer hold what they were met with.
        if (std::any_of(s.left_free.begin(), s.left_free.end(), [&](int random) { return !Held(random); }))
            s.left_free = FreeRandoms(request, s.left_free.size() + kPartings);
        for (int random : s.left_free)
            if (std::find(s.left.begin(), s.left.end(), random) == s.left.end()) s.left.push_back(random);
        for (const auto& [a, random] : s.left_held) {
            uint8_t now[3] = {};
            const uint32_t current =
                RandomAt(a, now) ? static_cast<uint32_t>(now[0]) << 16 | static_cast<uint32_t>(now[1]) << 8 | now[2]
                                 : random;
            if (std::find(s.left.begin(), s.left.end(), static_cast<int>(current)) == s.left.end())
                s.left.push_back(static_cast<int>(current));
        }
        s.stopped = s.stopped || (any_left && s.left.empty());
        std::vector<int> withdrawn = s.held;
        for (const auto& held : s.left_held) withdrawn.push_back(held.first);
        if (!Terminate(withdrawn, s.left)) s.stopped = true;
    } catch (const DaliBusLost&) {
        // The interface is gone: "Connect" sends the TERMINATE once it is back.
        throw;
    } catch (...) {
        Terminate(s.held);
        throw;
    }
    // Gear may have left the addresses they held: the table follows what answers now. Where
    // every gear took part, one that answers at an address the search did not give was not
    // met (it left the search, powered off and on): listed, and the search says so.
    // An answer to these questions still on its way is counted before the search ends.
    const bool all_in = data == 0x00;
    for (int a = 0; a < 64; ++a) {
        const size_t i = static_cast<size_t>(a);
        if (s.claimed[i] || !(all_in || s.taken[i] || ballasts_[i].online)) continue;
        CheckPresence(a);
    }
    ConcludeSilence();
    // The last questions of the search: each address shown alone is read once more (a gear
    // that took it with another and was off while the check ran answers there again once it
    // is back), and gear without a short address are asked for (one switched on late).
    // Gear without a short address that never took part (they missed every INITIALISE or
    // COMPARE, or were switched on late) answer QUERY MISSING SHORT ADDRESS: the search did not
    // reach them. The random addresses last: a gear back during those reads still collides at
    // its address.
    const bool unaddressed_in = data == 0x00 || data == 0xFF;
    const bool unreached = unaddressed_in && !s.none_free && !s.stopped && s.left.empty() && AnyMissingAddress();
    // Where more answer there than the gear shown, the check parts them (a few times at most;
    // then the reply names the address).
    std::vector<int> shared;
    for (int round = 0; !s.stopped; ++round) {
        const std::array<bool, 64> alone = s.alone;
        if (!AloneStill(s)) break;
        if (round == kPartings) {
            for (int a = 0; a < 64; ++a)
                if (alone[static_cast<size_t>(a)] && !s.alone[static_cast<size_t>(a)]) shared.push_back(a);
            s.stopped = true;
            break;
        }
        const size_t left_before = s.left_held.size();
        initialised_ = true;
        ConfirmOneGearEach(request, s);
        for (size_t k = left_before; k < s.left_held.size(); ++k) s.left.push_back(static_cast<int>(s.left_held[k].second));
        std::vector<int> withdrawn = s.held;
        for (const auto& held : s.left_held) withdrawn.push_back(held.first);
        if (!Terminate(withdrawn, s.left)) s.stopped = true;
    }
    if (unreached) {
        DaliLog(kLogError, "DaliMng", "address search left gear without a short address");
        s.stopped = true;
        s.unreached = true;
    }
    std::vector<int> unmet;
    for (int a = 0; a < 64; ++a) {
        const size_t i = static_cast<size_t>(a);
        if (s.claimed[i]) continue;
        const bool met = s.met[i] || MovedBack(a, s.met);
        if (all_in && ballasts_[i].online) {
            DaliLog(kLogError, "DaliMng", "address search did not meet the gear at short address %d", a);
            s.stopped = true;
        } else if (all_in && s.heard_before[i] && !met) {
            // Heard there before and silent now: switched off, it still holds the address.
            DaliLog(kLogError, "DaliMng", "address search did not meet the gear heard at short address %d", a);
            unmet.push_back(a);
        }
        // Its gear was met holding it and shown taking another (or, after a move that could not
        // be shown, met holding the address it moved from): nothing is heard there any more. An
        // address whose gear was not shown leaving it stays heard, whatever the search.
        if ((s.moved_off[i] || MovedBack(a, s.met)) && !ballasts_[i].online && !s.Unsettled(a)) {
            heard_[i] = false;
            move_from_[i] = -1;
            // Its entry went with its gear.
            if (s.moved_off[i]) ballasts_[i].Forget();
        }
    }
    ReplyMoves(request, s);
    if (!s.left.empty()) {
        JsonReply reply;
        reply.AddIntArray("left_random_addrs", s.left);
        Reply(request, reply);
    }
    // A gear that fell silent after its PROGRAM SHORT ADDRESS and held another address: met
    // there by a later command, it did not take this one.
    for (const SearchState::Unanswered& u : s.unanswered) {
        const size_t i = static_cast<size_t>(u.a);
        if (u.was_heard || !heard_[i] || ballasts_[i].online) continue;
        if (u.own >= 0) {
            move_from_[i] = u.own;
            move_since_[i] = set_count_;
        }
        const int a = u.a;
        pending_randoms_.erase(std::remove_if(pending_randoms_.begin(), pending_randoms_.end(),
                                              [a](const auto& p) { return p.first == a; }),
                               pending_randoms_.end());
        pending_randoms_.emplace_back(u.a, u.random);
    }
    if (!unmet.empty()) {
        // Heard and not met: the gear there may be switched off. Powered, the search meets it;
        // taken off the line, "DeleteAddr" at its address frees the address.
        JsonReply reply;
        reply.AddIntArray("unmet_addrs", unmet);
        Reply(request, reply);
        s.stopped = true;
    }
    if (s.unreached) {
        // A gear without a short address the search did not reach: the search again meets it.
        JsonReply reply;
        reply.AddInt("unaddressed_gear", 1);
        Reply(request, reply);
    }
    // Answers that came late or could not be proved: a gear may have gone unmet, or an
    // address unseen.
    const bool late = Unsure() != doubts;
    if (late) DaliLog(kLogError, "DaliMng", "address search met answers that came late");
    const int result = late || s.stopped || !s.left.empty() ? dali::kFail : dali::kOk;
    // An address shown held by one gear alone needs no check again. Where the search gave 1, a
    // gear may share any address it gave (one off while the check ran, or met halfway): the
    // next search checks them, and the reply names them.
    std::vector<int> unchecked;
    for (int a = 0; a < 64; ++a) {
        const size_t i = static_cast<size_t>(a);
        if (s.alone[i]) recheck_[i] = false;
        const bool given = s.given_here[i] && s.origin[i] != a;
        if ((result != dali::kOk && given) || std::find(shared.begin(), shared.end(), a) != shared.end()) {
            recheck_[i] = true;
            unchecked.push_back(a);
        }
    }
    if (!unchecked.empty()) {
        JsonReply reply;
        reply.AddIntArray("unchecked_addrs", unchecked);
        Reply(request, reply);
    }
    return result;
}

bool DaliMng::AloneStill(SearchState& s) {
    static constexpr uint8_t kQueryRandom[3] = {fr::kQueryRandomAddressH, fr::kQueryRandomAddressM,
                                                 fr::kQueryRandomAddressL};
    bool again = false;
    for (int a = 0; a < 64; ++a) {
        const size_t i = static_cast<size_t>(a);
        if (!s.alone[i]) continue;
        // Each byte asked until answered: a collision is two gear; silence tells nothing.
        uint32_t random = 0;
        bool several = false, read = true;
        for (int k = 0; k < 3 && !several && read; ++k) {
            uint8_t byte = 0, status = 0;
            for (int t = 0; t < kPresenceTries && !fr::Heard(status); ++t) {
                QueryFrame(fr::ShortCommand(a), kQueryRandom[k], byte, status);
                DaliClock::Sleep(fr::kFramePauseMs);
            }
            several = status == fr::kStatusCollision;
            read = status == fr::kStatusAnswer;
            random = random << 8 | byte;
        }
        const bool current = s.random_draw[i] == s.draws;
        const bool other = read && current && static_cast<int64_t>(random) != s.random_of[i];
        if (read && !other) s.random_of[i] = random;
        if (!several && !other) continue;
        DaliLog(kLogError, "DaliMng", "address search: more than the gear shown alone answer at short address %d", a);
        s.alone[i] = false;
        s.claimed[i] = true;
        s.given.emplace_back(a, static_cast<uint32_t>(s.random_of[i]));
        // The check parts a gear switched on there from the search's own only while the
        // random address the search's gear showed is still its own.
        s.given_draw[i] = current ? s.draws : -1;
        again = true;
    }
    return again;
}

void DaliMng::ReplyMoves(EventData* request, const SearchState& s) {
    JsonReply reply;
    zu::json::Value moves(rapidjson::kArrayType);
    std::vector<int> named;
    for (int a : s.held) {
        const size_t i = static_cast<size_t>(a);
        if (!s.given_here[i] || s.origin[i] < 0 || s.origin[i] == a) continue;
        if (std::find(named.begin(), named.end(), a) != named.end()) continue;
        named.push_back(a);
        zu::json::Value move(rapidjson::kObjectType);
        move.AddMember("random", static_cast<int>(s.random_of[i]), reply.Allocator());
        move.AddMember("from", s.origin[i], reply.Allocator());
        move.AddMember("to", a, reply.Allocator());
        moves.PushBack(move, reply.Allocator());
        DaliLog(kLogInfo, "DaliMng", "address search moved the gear at short address %d to %d", s.origin[i], a);
    }
    if (!named.empty()) {
        reply.AddValue("moves", moves);
        Reply(request, reply);
    }
    // Every gear it programmed with an address (new gear and gear it moved alike), with the
    // random address it holds: what the installer needs to find the luminaire.
    JsonReply given;
    zu::json::Value assigned(rapidjson::kArrayType);
    named.clear();
    for (int a : s.held) {
        const size_t i = static_cast<size_t>(a);
        if (!s.given_here[i] || s.origin[i] == a) continue;
        if (std::find(named.begin(), named.end(), a) != named.end()) continue;
        named.push_back(a);
        zu::json::Value gear(rapidjson::kObjectType);
        gear.AddMember("random", static_cast<int>(s.random_of[i]), given.Allocator());
        gear.AddMember("addr", a, given.Allocator());
        assigned.PushBack(gear, given.Allocator());
    }
    if (named.empty()) return;
    given.AddValue("assigned", assigned);
    Reply(request, given);
}

bool DaliMng::Terminate(const std::vector<int>& addresses, const std::vector<int>& randoms, bool listed) {
    // Withdrawn gear answer neither COMPARE nor presence: VERIFY SHORT ADDRESS finds them at
    // the addresses given and listed, QUERY SHORT ADDRESS at the random addresses of those
    // left without one.
    std::vector<int> check = addresses;
    for (int a = 0; a < 64 && listed; ++a)
        if (ballasts_[static_cast<size_t>(a)].online && std::find(check.begin(), check.end(), a) == check.end())
            check.push_back(a);
    auto silent = [&](uint8_t address, uint8_t data) {
        return Ask(address, data, kPresenceTries, true) == Heard::kSilence;
    };
    for (int i = 0; i < kStoreTries; ++i) {
        // The search address first: a gear that misses the TERMINATE and the frames just
        // before it still holds most of 0xFFFFFF, and answers COMPARE.
        SendFrame(fr::kSearchAddrH, 0xFF);
        SendFrame(fr::kSearchAddrM, 0xFF);
        SendFrame(fr::kSearchAddrL, 0xFF);
        SendPause(fr::kTerminate, 0x00, fr::kFramePauseMs);
        bool left = !silent(fr::kCompare, 0x00);
        for (size_t k = 0; k < check.size() && !left; ++k)
            left = !silent(fr::kVerifyShortAddress, fr::ShortCommand(check[k]));
        for (size_t k = 0; k < randoms.size() && !left; ++k) {
            SendFrame(fr::kSearchAddrH, static_cast<uint8_t>(randoms[k] >> 16));
            SendFrame(fr::kSearchAddrM, static_cast<uint8_t>(randoms[k] >> 8));
            SendFrame(fr::kSearchAddrL, static_cast<uint8_t>(randoms[k]));
            left = !silent(fr::kQueryShortAddress, 0x00);
        }
        if (!left) {
            initialised_ = false;
            return true;
        }
    }
    DaliLog(kLogError, "DaliMng", "gear still answer after TERMINATE");
    initialised_ = false;
    return false;
}

int DaliMng::OnDetectAddr(EventData* ed) { return Detect(ed); }

int DaliMng::OnHasDetected(EventData* ed) {
    JsonReply reply;
    reply.AddInt("detected", detected ? 1 : 0);
    Reply(ed, reply);
    return dali::kOk;
}

int DaliMng::OnInitAssignAddr(EventData* ed) {
    if (!transport_) return dali::kFail;
    detected = false;
    // What the table listed stays heard: a gear switched off still holds its address.
    for (size_t a = 0; a < 64; ++a) {
        if (ballasts_[a].online) heard_[a] = true;
        ballasts_[a].online = false;
    }
    return AssignAddresses(0x00, ed, false);
}

int DaliMng::OnExtendAssignAddr(EventData* ed) {
    if (!transport_) return dali::kFail;
    // The free addresses come from the online flags: they must describe the bus.
    DetectIfNeeded();
    detected = false;
    return AssignAddresses(0xFF, ed, true);
}

int DaliMng::OnRepeatAssignAddr(EventData* ed) {
    if (!transport_) return dali::kFail;
    DetectIfNeeded();
    detected = false;
    return AssignAddresses(0xAA, ed, true);
}

int DaliMng::OnScanDevice(EventData* ed) {
    if (!transport_) return dali::kFail;
    return AssignAddresses(0x00, ed, true);
}

std::vector<int> DaliMng::AnsweringAddresses(bool& sure) {
    // One question an address; where gear were heard, asked until one answers.
    std::vector<int> silent;
    std::vector<int> found;
    for (int a = 0; a < 64; ++a) {
        const int tries = HeardAt(a) ? kPresenceTries : 1;
        if (Ask(fr::ShortCommand(a), fr::kQueryControlGearPresent, tries, false) == Heard::kAnswer)
            found.push_back(a);
        else
            silent.push_back(a);
    }
    // Silence holds once the line echoes a token after it and nothing came late meanwhile;
    // where no gear echoes, once no gear without an address answers either, proved. An answer
    // that came late may be any silent address's: those are asked again.
    sure = false;
    for (int round = 0; round < kPresenceTries && !sure; ++round) {
        const int unsure = Unsure();
        const bool in_step = !transport_ || !transport_->AnswersOwed() || ProveInStep(fr::kBroadcast, 0x00);
        if (in_step && Unsure() == unsure) {
            sure = true;
        } else if (!in_step && silent_ && Unsure() == unsure) {
            sure = Ask(fr::kBroadcast, fr::kQueryControlGearPresent, kPresenceTries, true) == Heard::kSilence;
            break;
        } else {
            std::vector<int> again;
            for (int a : silent) {
                if (Ask(fr::ShortCommand(a), fr::kQueryControlGearPresent, 1, false) == Heard::kAnswer)
                    found.push_back(a);
                else
                    again.push_back(a);
            }
            silent.swap(again);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

int DaliMng::OnClearAddr(EventData* ed) {
    if (!transport_) return dali::kFail;
    detected = false;
    // Gear heard at an address show they took the delete by their random address, found among
    // gear without a short address afterwards: read first. A random address shows one gear
    // only when no other holds it: gear that never drew (every such gear holds the same), gear
    // reporting what a gear at another address reported, and gear whose random address a gear
    // without a short address holds draw a new one, each alone, so no random address read
    // before moves.
    std::vector<int> heard;
    std::vector<uint32_t> randoms;
    std::vector<bool> known;
    std::vector<bool> gone;
    auto read = [&](int a, uint32_t& random) {
        uint8_t r[3] = {};
        bool got = false;
        for (int i = 0; i < kPresenceTries && !got; ++i) got = RandomAt(a, r);
        random = Random24(r);
        return got;
    };
    for (int a = 0; a < 64; ++a) {
        if (!HeardAt(a)) continue;
        uint32_t random = 0;
        bool got = read(a, random);
        // Nothing answers: the gear last known there, by the random address it held, shows
        // where it is. It left the address already, so it is neither drawn again nor looked
        // for among gear without a short address before the delete.
        const auto pending = std::find_if(pending_randoms_.begin(), pending_randoms_.end(),
                                          [a](const auto& p) { return p.first == a; });
        const bool left = !got && pending != pending_randoms_.end();
        if (left) {
            random = pending->second;
            got = true;
        }
        gone.push_back(left);
        heard.push_back(a);
        randoms.push_back(random);
        known.push_back(got);
    }
    for (int draw = 0;; ++draw) {
        // Gear that never drew, or report what a gear read before them reported.
        std::vector<bool> again(heard.size(), false);
        for (size_t k = 0; k < heard.size(); ++k) {
            if (!known[k]) continue;
            again[k] = randoms[k] == kUndrawn;
            for (size_t j = 0; j < k && !again[k]; ++j) again[k] = known[j] && !again[j] && randoms[j] == randoms[k];
        }
        // Once those are apart: gear whose random address a gear without a short address holds.
        if (std::none_of(again.begin(), again.end(), [](bool b) { return b; })) {
            std::vector<uint32_t> look;
            std::vector<size_t> at;
            for (size_t k = 0; k < heard.size(); ++k) {
                if (!known[k] || gone[k]) continue;
                look.push_back(randoms[k]);
                at.push_back(k);
            }
            const std::vector<bool> shared = FreeGearMayHold(look);
            for (size_t j = 0; j < at.size(); ++j) again[at[j]] = shared[j];
        }
        if (std::none_of(again.begin(), again.end(), [](bool b) { return b; })) break;
        // Still not apart after a few draws: the gear cannot show the delete.
        for (size_t k = 0; k < heard.size(); ++k) {
            if (!again[k]) continue;
            if (draw == kPartings || gone[k]) {
                known[k] = false;
                continue;
            }
            DrawAlone(heard[k]);
            known[k] = read(heard[k], randoms[k]);
        }
        if (draw == kPartings) break;
    }
    // A gear whose random address went unread (a blip at its questions) is read again once the
    // others were, and before a delete at its address: a gear deleted unshown could not be told
    // apart afterwards.
    auto read_again = [&](size_t k) {
        uint8_t r[3] = {};
        bool read = false;
        for (int i = 0; i < kPresenceTries && !known[k] && !read; ++i) read = RandomAt(heard[k], r);
        const uint32_t random = Random24(r);
        if (!read || random == kUndrawn || std::find(randoms.begin(), randoms.end(), random) != randoms.end()) return;
        if (FreeGearMayHold({random}).front()) return;
        randoms[k] = random;
        known[k] = true;
    };
    for (size_t k = 0; k < heard.size(); ++k) read_again(k);
    // The promise holds of the whole line: no gear answers at any short address, none is
    // initialised. A gear that missed the broadcast frames (or held another DTR0) is found at
    // its address and deleted there.
    bool cleared = false, terminated = true;
    std::vector<int> held;
    for (int i = 0; i < kStoreTries && !cleared && terminated; ++i) {
        if (i == 0) {
            SendPause(fr::kInitialise, 0x00, 0);
            SendPause(fr::kInitialise, 0x00, 0);
            SendPause(fr::kTerminate, 0x00, 0);
            SendPause(fr::kInitialise, 0x00, 0);
            SendPause(fr::kInitialise, 0x00, 0);
            initialised_ = true;
            // Nothing is stored unless every gear that answers holds DTR0 0xFF: another value
            // would become its short address.
            {
                SequenceWatch sequence(*this);
                if (LoadDtrEverywhere(0xFF) > 0 && !sequence.Doubtful()) {
                    SendPause(fr::kBroadcast, fr::kStoreDtrAsShortAddress, 0);
                    SendPause(fr::kBroadcast, fr::kStoreDtrAsShortAddress, 0);
                }
                SendPause(fr::kDtr0, 0x01, fr::kFramePauseMs);
            }
            // Gear left initialised: the table still follows what answers, and the command
            // says so.
            terminated = Terminate({}, {}, false);
        } else {
            for (int a : held) {
                const auto k = std::find(heard.begin(), heard.end(), a);
                if (k != heard.end()) read_again(static_cast<size_t>(k - heard.begin()));
                MoveGear(a, -1);
            }
        }
        bool sure = false;
        held = AnsweringAddresses(sure);
        cleared = terminated && sure && held.empty();
    }
    // Only addresses that answer are listed.
    for (int a = 0; a < 64; ++a)
        ballasts_[static_cast<size_t>(a)].online =
            !cleared && std::find(held.begin(), held.end(), a) != held.end();
    // Silence where gear were heard proves nothing: each shows it holds no short address now.
    std::vector<uint32_t> look;
    for (size_t k = 0; k < heard.size(); ++k)
        if (known[k]) look.push_back(randoms[k]);
    const std::vector<bool> free = cleared ? FreeGearHold(look) : std::vector<bool>(look.size(), false);
    std::vector<int> unshown;
    for (size_t k = 0, j = 0; k < heard.size(); ++k) {
        const bool shown = known[k] && free[j];
        if (known[k]) ++j;
        if (!shown) unshown.push_back(heard[k]);
    }
    // An entry stays where gear answer, or where a gear heard before did not show it left
    // (the address stays heard, listed or not, and its gear's random address is kept to show
    // it later).
    for (int a = 0; a < 64; ++a) {
        const size_t i = static_cast<size_t>(a);
        const bool unshown_here = std::find(unshown.begin(), unshown.end(), a) != unshown.end();
        if (unshown_here) heard_[i] = true;
        if (!ballasts_[i].online && !unshown_here) {
            ballasts_[i].Forget();
            heard_[i] = false;
            move_from_[i] = -1;
        }
    }
    pending_randoms_.erase(std::remove_if(pending_randoms_.begin(), pending_randoms_.end(),
                                          [&](const auto& p) { return !heard_[static_cast<size_t>(p.first)]; }),
                           pending_randoms_.end());
    for (size_t k = 0; k < heard.size(); ++k) {
        const int a = heard[k];
        if (!known[k] || !heard_[static_cast<size_t>(a)]) continue;
        pending_randoms_.erase(std::remove_if(pending_randoms_.begin(), pending_randoms_.end(),
                                              [a](const auto& p) { return p.first == a; }),
                               pending_randoms_.end());
        pending_randoms_.emplace_back(a, randoms[k]);
    }
    if (cleared) recheck_ = {};
    if (cleared && unshown.empty()) return dali::kOk;
    if (!unshown.empty()) {
        // Powered, their gear show it next time; taken off the line, "DeleteAddr" frees them.
        JsonReply reply;
        reply.AddIntArray("unshown_addrs", unshown);
        Reply(ed, reply);
    }
    if (cleared) {
        for (int a : unshown)
            DaliLog(kLogError, "DaliMng", "ClearAddr: the gear heard at short address %d did not show it left", a);
        return dali::kFail;
    }
    DaliLog(kLogError, "DaliMng", "gear keep short addresses after ClearAddr");
    return dali::kFail;
}

int DaliMng::LoadDtrEverywhere(uint8_t value) {
    bool heard = false;
    for (int i = 0; i < kStoreTries; ++i) {
        SendFrame(fr::kDtr0, value);
        uint8_t answer = 0, status = 0;
        QueryFrame(fr::kBroadcast, fr::kQueryContentDtr0, answer, status);
        if (status == fr::kStatusAnswer && answer == value) return 1;
        heard = heard || fr::Heard(status);
    }
    return heard ? -1 : 0;
}

namespace {

// The keys of an address change, both present and short addresses.
bool ReadChange(EventData* ed, int& o, int& n) {
    return DaliMng::ReadKey(ed, "old_addr", o) && DaliMng::ReadKey(ed, "new_addr", n) &&
           IsShortAddress(o) && IsShortAddress(n);
}

}  // namespace

// The address commands act only on a gear that answers at the old address, and never move
// it onto an address where anything answers; one that finds no gear leaves the table alone.

int DaliMng::OnChangeAddr(EventData* ed) {
    if (!transport_) return dali::kFail;
    int o = 0, n = 0;
    if (!ReadChange(ed, o, n)) return dali::kFail;
    // The same move as one whose gear went off after its store: done once the gear answers at
    // n and nothing at o (the table follows it).
    if (n != o && move_from_[static_cast<size_t>(n)] == o && ShownMoved(n)) return dali::kOk;
    // Where gear were heard, silence may be a gear switched off: never a free address.
    if (n != o && HeardAt(n) && !ShownStayed(n)) {
        DaliLog(kLogError, "DaliMng", "ChangeAddr: gear were heard at short address %d", n);
        return dali::kFail;
    }
    if ((n != o && !SilentAt(n)) || !AnswersAtProved(o)) return dali::kFail;
    // The line decides, not the frames sent: a gear at n and silence proved at o is a move,
    // whatever the confirmation made of it on the way (silence is asked until proved: an
    // answer that came late is asked for again).
    Heard new_at = Heard::kAnswer;
    Heard at_old = n == o ? Heard::kAnswer : Heard::kSilence;
    if (!MoveGear(o, n)) {
        new_at = Ask(fr::ShortCommand(n), fr::kQueryControlGearPresent, kPresenceTries, true);
        if (n != o) at_old = Ask(fr::ShortCommand(o), fr::kQueryControlGearPresent, kPresenceTries, true);
        // The gear still answers at o and n is proved silent: the store did not reach it, and
        // n is as free as before. Otherwise the gear may hold n, switched off.
        if (n != o && new_at == Heard::kSilence && at_old == Heard::kAnswer) heard_[static_cast<size_t>(n)] = false;
        // Otherwise, with nothing heard at n, the gear may hold n switched off, until it is met
        // at o again (ShownStayed).
        else if (n != o && new_at != Heard::kAnswer) {
            move_from_[static_cast<size_t>(n)] = o;
            move_since_[static_cast<size_t>(n)] = set_count_;
        }
    }
    const bool at_new = new_at == Heard::kAnswer;
    GetBallast(n)->online = at_new;
    if (n == o) return at_new ? dali::kOk : dali::kFail;
    // An answer in doubt at o counts as a gear there.
    GetBallast(o)->online = at_old != Heard::kSilence;
    if (!at_new || at_old != Heard::kSilence) return dali::kFail;
    // What the table knows follows the gear; the gear heard at o answers at n now.
    GearAddressed(o, n);
    GetBallast(o)->Forget();
    heard_[static_cast<size_t>(o)] = false;
    move_from_[static_cast<size_t>(o)] = -1;
    recheck_[static_cast<size_t>(n)] = recheck_[static_cast<size_t>(o)];
    recheck_[static_cast<size_t>(o)] = false;
    return dali::kOk;
}

bool DaliMng::AnswersAtProved(int a) {
    return Ask(fr::ShortCommand(a), fr::kQueryControlGearPresent, HeardAt(a) ? kPresenceTries : 1, true) !=
           Heard::kSilence;
}

bool DaliMng::DeleteShown(int a) {
    // The gear shows it took the delete: silence at a, and its random address found among gear
    // without a short address. Silence alone may be a gear switched off, and a random address
    // shows this gear only when no gear without a short address held it before the delete.
    uint32_t random = 0;
    bool known = AgreedRandomAt(a, random);
    bool unique = false;
    // A gear that never drew holds what every such gear holds; one sharing its random address
    // with a gear without a short address cannot be told from it: it draws a new one, alone.
    for (int draw = 0; known; ++draw) {
        unique = random != kUndrawn && !FreeGearMayHold({random})[0];
        if (unique || draw == kPartings) break;
        DrawAlone(a);
        known = AgreedRandomAt(a, random);
    }
    // A random address never read (answers lost or late) could not show the delete: none goes
    // out, and the gear keeps its address for the command again (a draw's gear leave
    // initialisation first).
    if (!known) {
        if (initialised_) Terminate({a}, {}, false);
        return false;
    }
    bool stored = false;
    const bool moved = MoveGear(a, -1, &stored);
    const bool silent = moved || SilentAt(a);
    return stored && silent && known && unique && FreeGearHold({random})[0];
}

int DaliMng::OnDeleteAddr(EventData* ed) {
    if (!transport_) return dali::kFail;
    int a = 0;
    if (!ReadKey(ed, "addr", a) || !IsShortAddress(a)) return dali::kFail;
    if (HeardAt(a)) {
        // Gear were heard there and nothing answers, proved: the installer frees the address
        // on purpose (its luminaire was taken off the line). Nothing showed a delete: 1.
        if (Ask(fr::ShortCommand(a), fr::kQueryControlGearPresent, kPresenceTries, true) == Heard::kSilence) {
            DaliLog(kLogError, "DaliMng", "DeleteAddr: nothing answers at short address %d; it counts as free", a);
            // The entry stays the record of the address (Vacate).
            GetBallast(a)->Vacate();
            heard_[static_cast<size_t>(a)] = false;
            move_from_[static_cast<size_t>(a)] = -1;
            recheck_[static_cast<size_t>(a)] = false;
            return dali::kFail;
        }
    } else if (!AnswersAtProved(a)) {
        return dali::kFail;
    }
    if (!DeleteShown(a)) {
        // The table follows what answers now (an answer in doubt counts); the entry stays, the
        // gear may still hold it.
        GetBallast(a)->online = AnswersAtProved(a);
        DaliLog(kLogError, "DaliMng", "DeleteAddr: the gear at short address %d did not show it left", a);
        return dali::kFail;
    }
    GetBallast(a)->Vacate();
    heard_[static_cast<size_t>(a)] = false;
    recheck_[static_cast<size_t>(a)] = false;
    return dali::kOk;
}

int DaliMng::OnChangeBallastAddr(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    int o = 0, n = 0;
    if (!ReadChange(ed, o, n)) return dali::kFail;
    if (n != o && move_from_[static_cast<size_t>(n)] == o && ShownMoved(n)) return dali::kOk;
    if ((n != o && ((HeardAt(n) && !ShownStayed(n)) || !SilentAt(n))) || !AnswersAtProved(o)) return dali::kFail;
    const bool moved = MoveGear(o, n);
    if (!moved) {
        // Nothing heard at n: the gear may hold it switched off, until it is met at o again.
        if (n != o && heard_[static_cast<size_t>(n)] && !GetBallast(n)->online) {
            move_from_[static_cast<size_t>(n)] = o;
            move_since_[static_cast<size_t>(n)] = set_count_;
        }
        return dali::kFail;
    }
    if (n == o) return dali::kOk;
    // The entry follows the gear whole: it answers at n and nothing at o (MoveGear showed it).
    GearAddressed(o, n);
    GetBallast(n)->online = true;
    GetBallast(o)->online = false;
    GetBallast(o)->Forget();
    heard_[static_cast<size_t>(o)] = false;
    move_from_[static_cast<size_t>(o)] = -1;
    recheck_[static_cast<size_t>(n)] = recheck_[static_cast<size_t>(o)];
    recheck_[static_cast<size_t>(o)] = false;
    return dali::kOk;
}

int DaliMng::OnClearBallastAddr(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    int a = 0;
    if (!ReadKey(ed, "addr", a) || !IsShortAddress(a)) return dali::kFail;
    if (!AnswersAtProved(a)) return dali::kFail;
    // The same proof as DeleteAddr's, but the online flag stays either way; nothing is known
    // of an address that no gear holds.
    if (!DeleteShown(a)) {
        DaliLog(kLogError, "DaliMng", "ClearBallastAddr: the gear at short address %d did not show it left", a);
        return dali::kFail;
    }
    GetBallast(a)->Forget();
    heard_[static_cast<size_t>(a)] = false;
    recheck_[static_cast<size_t>(a)] = false;
    return dali::kOk;
}
