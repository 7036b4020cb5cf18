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

// DTR0 selector of QUERY COLOUR VALUE: the colour temperature of the last queried scene.
constexpr uint8_t kReportColourTemperature = 0xE2;
// ... and the temporary colour temperature.
constexpr uint8_t kTemporaryColourTemperature = 0xC2;

uint8_t Msb(int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
uint8_t Lsb(int v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

bool DaliMng::AnswersAt(int a) {
    if (GetBallast(a) == nullptr) return false;
    for (int i = 0; i < kPresenceTries; ++i) {
        uint8_t answer = 0, status = 0;
        QueryFrame(fr::ShortCommand(a), fr::kQueryControlGearPresent, answer, status);
        if (fr::Heard(status)) return true;
    }
    return false;
}

bool DaliMng::LoadDtr(int a, int which, uint8_t value) {
    for (int i = 0; i < kStoreTries; ++i) {
        SendFrame(kLoadDtr[which], value);
        uint8_t held = 0, status = 0;
        QueryFrame(fr::ShortCommand(a), kQueryDtr[which], held, status);
        if (status == fr::kStatusAnswer && held == value) return true;
    }
    return false;
}

bool DaliMng::StoreScene(int a, int n, int level, int tc) {
    const uint8_t address = fr::ShortCommand(a);
    for (int i = 0; i < kStoreTries; ++i) {
        if (level == 255) {
            SendFrame(address, static_cast<uint8_t>(fr::kRemoveFromScene + n));
        } else {
            if (tc >= 0) {
                // The colour goes in as the temporary colour, which the store takes with it:
                // without it the gear would store its present colour.
                if (!LoadDtr(a, 0, Lsb(tc)) || !LoadDtr(a, 1, Msb(tc))) continue;
                SendFrame(fr::kEnableDeviceType, fr::kDeviceTypeColour);
                SendFrame(address, fr::kSetTemporaryColourTemperature);
                int temporary = -1;
                if (QueryColourValue(address, kTemporaryColourTemperature, fr::kFramePauseMs, temporary) !=
                        dali::kOk ||
                    temporary != tc)
                    continue;
            }
            if (!LoadDtr(a, 0, fr::LowByte(level))) continue;
            SendFrame(address, static_cast<uint8_t>(fr::kStoreDtrAsScene + n));
        }
        uint8_t held = 0, status = 0;
        // QUERY SCENE LEVEL also picks the scene whose colour is reported next.
        QueryFrame(address, static_cast<uint8_t>(fr::kQuerySceneLevel + n), held, status);
        if (status != fr::kStatusAnswer || held != level) continue;
        if (tc < 0 || level == 255) return true;
        int held_tc = -1;
        if (QueryColourValue(address, kReportColourTemperature, fr::kFramePauseMs, held_tc) ==
                dali::kOk &&
            held_tc == tc)
            return true;
    }
    return false;
}

bool DaliMng::StoreGroup(int a, int g, bool member) {
    const uint8_t address = fr::ShortCommand(a);
    for (int i = 0; i < kStoreTries; ++i) {
        SendFrame(address, static_cast<uint8_t>((member ? fr::kAddToGroup : fr::kRemoveFromGroup) + g));
        uint8_t held = 0, status = 0;
        QueryFrame(address, g < 8 ? fr::kQueryGroups0to7 : fr::kQueryGroups8to15, held, status);
        if (status == fr::kStatusAnswer && (((held >> (g % 8)) & 1) != 0) == member) return true;
    }
    return false;
}

bool DaliMng::MoveGear(int from, int to) {
    const uint8_t target = to < 0 ? 0xFF : fr::ShortCommand(to);
    SendFrame(fr::kTerminate, 0x00);
    for (int i = 0; i < kStoreTries; ++i) {
        if (LoadDtr(from, 0, target)) {
            SendFrame(fr::ShortCommand(from), fr::kStoreDtrAsShortAddress);
            if (to >= 0 ? AnswersAt(to) : !AnswersAt(from)) return true;
        }
        // Sent again only while the gear is still where it was.
        if (!AnswersAt(from)) return false;
    }
    return false;
}

int DaliMng::ColourGear(int a) {
    uint8_t type = 0, status = 0;
    QueryFrame(fr::ShortCommand(a), fr::kQueryDeviceType, type, status);
    DaliClock::Sleep(fr::kFramePauseMs);
    if (status != fr::kStatusAnswer) return -1;
    if (type == fr::kDeviceTypeColour) return 1;
    if (type != kColourTypeMultiple) return 0;
    // Several types: colour gear answer QUERY EXTENDED VERSION NUMBER once type 8 is
    // enabled; others never do, whatever number of times they are asked.
    for (int i = 0; i < kPresenceTries; ++i) {
        SendFrame(fr::kEnableDeviceType, fr::kDeviceTypeColour);
        uint8_t version = 0, version_status = 0;
        QueryFrame(fr::ShortCommand(a), fr::kQueryExtendedVersion, version, version_status);
        if (version_status == fr::kStatusCollision) return -1;
        if (version_status == fr::kStatusAnswer) return 1;
    }
    return 0;
}

int DaliMng::QueryColourValue(uint8_t address, uint8_t selector, int pause_ms, int& value) {
    // The selector is read back first: one left by an earlier command would report another
    // value (a limit for the scene's colour).
    bool selected = false;
    for (int i = 0; i < kStoreTries && !selected; ++i) {
        SendPause(fr::kDtr0, selector, pause_ms);
        uint8_t held = 0, status = 0;
        QueryFrame(address, fr::kQueryContentDtr0, held, status);
        if (status == fr::kStatusCollision) return dali::kCollision;
        selected = status == fr::kStatusAnswer && held == selector;
    }
    if (!selected) return dali::kFail;
    SendPause(fr::kEnableDeviceType, fr::kDeviceTypeColour, pause_ms);
    uint8_t msb = 0, lsb = 0, msb_status = 0, lsb_status = 0;
    QueryFrame(address, fr::kQueryColourValue, msb, msb_status);
    DaliClock::Sleep(pause_ms);
    QueryFrame(address, fr::kQueryContentDtr0, lsb, lsb_status);
    value = msb * 256 + lsb;
    if (msb_status == fr::kStatusCollision || lsb_status == fr::kStatusCollision)
        return dali::kCollision;
    return msb_status == fr::kStatusAnswer && lsb_status == fr::kStatusAnswer ? dali::kOk
                                                                              : dali::kFail;
}

