#pragma once

#include <rapidjson/document.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "DaliMng.h"
#include "DaliSimClock.h"
#include "DaliSimHidBackend.h"
#include "DaliSimInterface.h"
#include "IDaliListener.h"
#include "ZuDali.h"

// Replies and result of one command.
struct DaliRun {
    int code = -1;
    std::vector<std::string> replies;

    int Int(const char* key, size_t i = 0, int fallback = -999999) const;
    // The whole numbers of every reply's array under key, in order.
    std::vector<int> List(const char* key) const;
    // Every move a search named ({"moves": [{"random", "from", "to"}]}), in order.
    struct Move {
        int random, from, to;
        bool operator==(const Move& o) const { return random == o.random && from == o.from && to == o.to; }
    };
    std::vector<Move> Moves() const;
};

// The whole numbers of json's array under key.
std::vector<int> IntList(const std::string& json, const char* key);

// A library created on a simulated DALI interface with its bus, on a virtual clock: the
// bus pauses and time-outs cost no real time. The fake HID back end and the clock are
// installed for the rig's lifetime.
class DaliTestRig {
public:
    // create: run ZuDaliCreate at once (otherwise call Create()).
    explicit DaliTestRig(bool create = true);
    ~DaliTestRig();
    DaliTestRig(const DaliTestRig&) = delete;
    DaliTestRig& operator=(const DaliTestRig&) = delete;

    int Create();
    DaliMng* mng() const { return mng_; }

    DaliSimClock clock;
    DaliSimInterface iface{clock};
    DaliSimBus& bus() { return iface.Bus(); }
    DaliSimGear& AddGear(const DaliSimGearConfig& config) { return bus().AddGear(config); }

    DaliRun Run(const std::string& command, const std::string& json = "{}");
    // Listener events since creation, each as "<event> <json>".
    std::vector<std::string> events;

    // (address, data) of the frames logged on the bus since the last iface.ClearFrames().
    std::vector<std::pair<uint8_t, uint8_t>> Frames() const { return iface.Sent(); }
    std::string GearSettings(bool addresses = true);

private:
    struct Recorder : IDaliListener {
        std::vector<std::string>* out = nullptr;
        void OnEvent(const std::string& event, EventData* data) override {
            out->push_back(event + " " + data->json);
        }
    };
    Recorder recorder_;
    DaliSimHidBackend backend_;
    DaliMng* mng_ = nullptr;
};

// Groups, scene levels and scene colour temperatures of every gear on the bus, one line each
// in the order added, starting with its short address when `addresses`.
std::string GearSettings(const DaliSimBus& bus, bool addresses = true);

// A gear with short address `a` (and the given random address).
DaliSimGearConfig GearAt(int a, uint32_t random_address = 0x123456, int device_type = 6);
// A gear without short address whose next RANDOMISE gives `random_address`.
DaliSimGearConfig NewGear(uint32_t random_address, int device_type = 6);
// The short address each gear on the bus holds (-1: none), in the order added.
std::vector<int> ShortAddresses(DaliTestRig& rig);
// The numbers, each followed by a space: for messages.
std::string ListText(const std::vector<int>& v);
// Whether a short address is held twice among `held` (a negative value: none held).
bool HeldTwice(const std::vector<int>& held);

// A gear at short address `a` (-1: none) holding the random address `random`, which its next
// RANDOMISE draws again; its later draws come from `seed`.
DaliSimGearConfig DrawingGear(int a, uint32_t random, uint32_t seed);
// The same with a scene 0 level of its own (from its seed): a table entry read from it names it.
DaliSimGearConfig SceneGear(int a, uint32_t random, uint32_t seed);
// One scene of a simulated gear: its number, level and colour temperature.
struct SimScene {
    int n;
    uint8_t level;
    uint16_t tc;
};
// `c` as colour gear with the actual colour `tc` and these scenes.
DaliSimGearConfig WithColours(DaliSimGearConfig c, uint16_t tc, std::initializer_list<SimScene> scenes);

using DaliFrames = std::vector<std::pair<uint8_t, uint8_t>>;

// The frames with the token of every DTR2 load set to 0: a token is any value the link had
// not used just before, so tests compare the frames around it.
inline DaliFrames WithoutTokens(DaliFrames frames) {
    for (auto& f : frames)
        if (f.first == 0xC5) f.second = 0;
    return frames;
}
