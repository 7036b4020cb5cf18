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
// RANDOMISEs one search may send to part gear that share a random address.
constexpr int kPartings = 3;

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
    uint8_t answer = 0, status = 0;
    QueryFrame(fr::ShortCommand(a), fr::kQueryControlGearPresent, answer, status);
    // Two gear answering together are there, whether or not their answers could be read.
    item->online = fr::Heard(status);
    return dali::kOk;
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
    SendPause(fr::kInitialise, 0x00, fr::kInitPauseMs);
    for (int a = 0; a < 64; ++a) {
        CheckPresence(a);
        JsonReply reply;
        reply.AddInt("addr", a).AddInt("online", GetBallast(a)->online ? 1 : 0);
        Reply(request, reply);
    }
    SendPause(fr::kInitialise, 0xFF, fr::kInitPauseMs);
    SendPause(fr::kInitialise, 0xFF, fr::kInitPauseMs);
    SendPause(fr::kTerminate, 0x00, fr::kInitPauseMs);
    JsonReply end;
    end.AddInt("end_sign", 1);
    Reply(request, end);
    detected = true;
    return dali::kOk;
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

bool DaliMng::OnlyGearAt(int a, const uint8_t random[3]) {
    // QUERY RANDOM ADDRESS H, M, L: another gear at a answers otherwise or collides.
    static constexpr uint8_t kQueryRandom[3] = {0xC2, 0xC3, 0xC4};
    for (int i = 0; i < 3; ++i) {
        uint8_t answer = 0;
        if (!QueryPause(fr::ShortCommand(a), kQueryRandom[i], answer, fr::kFramePauseMs) ||
            answer != random[i])
            return false;
    }
    return true;
}

int DaliMng::PickAddress(const uint8_t random[3], int own, bool keep_own,
                         std::array<bool, 64>& taken, std::array<bool, 64>& claimed,
                         const std::array<bool, 64>& online_before) {
    if (keep_own && own >= 0 && !claimed[static_cast<size_t>(own)]) return own;
    for (int a = 0; a < 64; ++a) {
        const size_t i = static_cast<size_t>(a);
        if (online_before[i] || claimed[i]) continue;
        if (a == own) {
            if (OnlyGearAt(a, random)) return a;
            taken[i] = true;
            continue;
        }
        if (taken[i]) continue;
        // The table may be stale: only an address where no gear answers is free.
        uint8_t answer = 0, status = 0;
        QueryFrame(fr::ShortCommand(a), fr::kQueryControlGearPresent, answer, status);
        if (!fr::Heard(status)) return a;
        taken[i] = true;
    }
    return -1;
}

int DaliMng::AssignAddresses(uint8_t data, EventData* request, bool keep_own) {
    if (!transport_) return dali::kFail;
    // Addresses the search must not hand out: online before it (as the table says), found
    // held on the way (taken), and kept or programmed by it (claimed).
    std::array<bool, 64> online_before{}, taken{}, claimed{};
    for (size_t a = 0; a < 64; ++a) online_before[a] = ballasts_[a].online;
    SendPause(fr::kTerminate, 0x00, fr::kFramePauseMs);
    SendPause(fr::kInitialise, data, fr::kInitPauseMs);
    SendPause(fr::kRandomise, 0x00, fr::kInitPauseMs);

    // Random addresses of gear the search could not address one by one.
    std::vector<int> left;
    auto leave = [&left](uint32_t random) {
        if (std::find(left.begin(), left.end(), static_cast<int>(random)) == left.end())
            left.push_back(static_cast<int>(random));
    };
    bool stopped = false;
    int partings = 0;
    // The gear met last round: its random address, the short address it was given (-1:
    // none; kNotProgrammed: it was withdrawn as it was) and the WITHDRAWs it was sent.
    constexpr int kNotProgrammed = -2;
    bool have_last = false;
    uint32_t last = 0;
    int last_a = kNotProgrammed;
    int withdrawals = 0;
    for (int round = 0;; ++round) {
        if (round == kMaxSearchRounds) {
            DaliLog(kLogError, "DaliMng", "address search stopped after %d gear", round);
            stopped = true;
            break;
        }
        SendFrame(fr::kSearchAddrH, 0xFF);
        SendFrame(fr::kSearchAddrM, 0xFF);
        SendFrame(fr::kSearchAddrL, 0xFF);
        if (!Compare()) break;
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
            leave(found);
            stopped = true;
            break;
        }
        have_last = true;
        last = found;

        // The short address the found gear holds now, if any. Answers that collide come
        // from several gear sharing this random address.
        uint8_t own_byte = 0, status = 0;
        QueryFrame(fr::kQueryShortAddress, 0x00, own_byte, status);
        DaliClock::Sleep(fr::kFramePauseMs);
        if (status == fr::kStatusCollision) {
            if (partings < kPartings) {
                // Every gear in the search draws a new random address; those found so far
                // stay withdrawn, the others are met again one by one.
                ++partings;
                SendPause(fr::kRandomise, 0x00, fr::kInitPauseMs);
                have_last = false;
                continue;
            }
            // Left as they are, each with the short address it holds.
            DaliLog(kLogError, "DaliMng", "address search left gear sharing random address %06X",
                    found);
            leave(found);
            SendFrame(fr::kWithdraw, 0x00);
            ++withdrawals;
            last_a = kNotProgrammed;
            continue;
        }
        const int own =
            status == fr::kStatusAnswer && (own_byte & 0x81) == 0x01 ? own_byte >> 1 : -1;
        int a = own;
        if (!again || own != last_a) {
            const int picked = PickAddress(value, own, keep_own, taken, claimed, online_before);
            // With no address free the gear keeps the one it has: none is ever deleted.
            a = picked >= 0 ? picked : own;
            SendFrame(fr::kProgramShortAddress, a < 0 ? 0xFF : fr::ShortCommand(a));
            last_a = a;
        }
        SendFrame(fr::kWithdraw, 0x00);
        ++withdrawals;
        uint8_t ignored = 0;
        QueryPause(fr::kVerifyShortAddress, 0x01, ignored, fr::kFramePauseMs);
        QueryPause(fr::kQueryShortAddress, 0x00, ignored, fr::kFramePauseMs);
        if (a >= 0) {
            CheckPresence(a);
            // A gear that missed its PROGRAM SHORT ADDRESS left the address free.
            if (ballasts_[static_cast<size_t>(a)].online) {
                GearAddressed(own, a);
                claimed[static_cast<size_t>(a)] = true;
            }
        }
    }
    // No gear stays in the search it could not finish.
    if (stopped || !left.empty()) SendPause(fr::kTerminate, 0x00, fr::kFramePauseMs);
    // Gear may have left the addresses they held: the table follows what answers now.
    for (int a = 0; a < 64; ++a) {
        const size_t i = static_cast<size_t>(a);
        if (!claimed[i] && (taken[i] || ballasts_[i].online)) CheckPresence(a);
    }
    if (!left.empty()) {
        JsonReply reply;
        reply.AddIntArray("left_random_addrs", left);
        Reply(request, reply);
    }
    return stopped || !left.empty() ? dali::kFail : dali::kOk;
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
    for (auto& item : ballasts_) item.online = false;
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

int DaliMng::OnClearAddr(EventData*) {
    if (!transport_) return dali::kFail;
    detected = false;
    SendPause(fr::kInitialise, 0x00, 0);
    SendPause(fr::kInitialise, 0x00, 0);
    SendPause(fr::kTerminate, 0x00, 0);
    SendPause(fr::kInitialise, 0x00, 0);
    SendPause(fr::kInitialise, 0x00, 0);
    SendPause(fr::kDtr0, 0xFF, 0);
    SendPause(fr::kBroadcast, fr::kStoreDtrAsShortAddress, 0);
    SendPause(fr::kBroadcast, fr::kStoreDtrAsShortAddress, 0);
    SendPause(fr::kDtr0, 0x01, 0);
    // No gear keeps a short address.
    for (auto& item : ballasts_) {
        item.online = false;
        item.Forget();
    }
    return dali::kOk;
}

namespace {

// Frames of a short-address change (new_addr -1: delete).
void SendAddressChange(DaliMng& mng, int old_addr, int new_addr) {
    mng.SendFrame(fr::kTerminate, 0x00);
    mng.SendFrame(fr::kDtr0, new_addr < 0 ? 0xFF : fr::ShortCommand(new_addr));
    mng.SendFrame(fr::ShortCommand(old_addr), fr::kStoreDtrAsShortAddress);
}

// The keys of an address change, both present and short addresses.
bool ReadChange(EventData* ed, int& o, int& n) {
    return DaliMng::ReadKey(ed, "old_addr", o) && DaliMng::ReadKey(ed, "new_addr", n) &&
           IsShortAddress(o) && IsShortAddress(n);
}

// Whether a gear answers at short address a.
bool Answers(DaliMng& mng, int a) {
    uint8_t answer = 0, status = 0;
    mng.QueryFrame(fr::ShortCommand(a), fr::kQueryControlGearPresent, answer, status);
    return status == fr::kStatusAnswer;
}

}  // namespace

int DaliMng::OnChangeAddr(EventData* ed) {
    if (!transport_) return dali::kFail;
    int o = 0, n = 0;
    if (!ReadChange(ed, o, n)) return dali::kFail;
    // Never two gear at one address.
    if (n != o && Answers(*this, n)) return dali::kFail;
    SendAddressChange(*this, o, n);
    // The flags follow what answers, not what was asked for; what the table knows follows
    // the gear.
    CheckPresence(o);
    CheckPresence(n);
    if (n != o && GetBallast(n)->online) {
        GearAddressed(o, n);
        if (!GetBallast(o)->online) GetBallast(o)->Forget();
    }
    return dali::kOk;
}

int DaliMng::OnDeleteAddr(EventData* ed) {
    if (!transport_) return dali::kFail;
    int a = 0;
    if (!ReadKey(ed, "addr", a) || !IsShortAddress(a)) return dali::kFail;
    SendAddressChange(*this, a, -1);
    GetBallast(a)->online = false;
    GetBallast(a)->Forget();
    return dali::kOk;
}

int DaliMng::OnChangeBallastAddr(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    int o = 0, n = 0;
    if (!ReadChange(ed, o, n)) return dali::kFail;
    if (n != o && Answers(*this, n)) return dali::kFail;
    SendAddressChange(*this, o, n);
    uint8_t answer = 0, status = 0;
    QueryFrame(fr::ShortCommand(n), fr::kQueryControlGearPresent, answer, status);
    // The online flags stay, but what the table knows follows the gear that moved.
    if (n != o && fr::Heard(status)) {
        GearAddressed(o, n);
        GetBallast(o)->Forget();
    }
    return dali::kOk;
}

int DaliMng::OnClearBallastAddr(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    int a = 0;
    if (!ReadKey(ed, "addr", a) || !IsShortAddress(a)) return dali::kFail;
    SendAddressChange(*this, a, -1);
    uint8_t answer = 0, status = 0;
    QueryFrame(fr::ShortCommand(a), fr::kQueryControlGearPresent, answer, status);
    // The online flag stays; nothing is known of an address that no gear holds.
    if (!fr::Heard(status)) GetBallast(a)->Forget();
    return dali::kOk;
}
