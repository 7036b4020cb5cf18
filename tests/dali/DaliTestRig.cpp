/*
 * Drives the DALI library against simulated gear and turns what comes back into values that tests
 * can compare. The rig hooks its back end and clock in through global setters and clears them on
 * destruction, so two rigs must not overlap. A command goes through Run, which gathers the JSON
 * replies in a DaliRun whose accessors parse them afresh on each call. The free functions build
 * gear configurations for the bus or read back what the gear store.
 */
#include "DaliTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "DaliClock.h"
#include "JsonRead.h"

int DaliRun::Int(const char* key, size_t i, int fallback) const {
    if (i >= replies.size()) return fallback;
    zu::json::Document d;
    d.Parse(replies[i].c_str());
    return zu::json::IntOr(d, key, fallback);
}

std::vector<int> DaliRun::List(const char* key) const {
    std::vector<int> out;
    for (const std::string& r : replies)
        for (int a : IntList(r, key)) out.push_back(a);
    return out;
}

std::vector<DaliRun::Move> DaliRun::Moves() const {
    std::vector<Move> out;
    for (const std::string& r : replies) {
        zu::json::Document d;
        d.Parse(r.c_str());
        // HasMember needs an object, so the type is tested first; replies without a moves array
        // add nothing.
        if (!d.IsObject() || !d.HasMember("moves") || !d["moves"].IsArray()) continue;
        for (const auto& m : d["moves"].GetArray())
            out.push_back({zu::json::IntOr(m, "random", -1), zu::json::IntOr(m, "from", -1), zu::json::IntOr(m, "to", -1)});
    }
    return out;
}

std::vector<int> IntList(const std::string& json, const char* key) {
    zu::json::Document d;
    d.Parse(json.c_str());
    std::vector<int> out;
    zu::json::AppendIntArray(d, key, out);
    return out;
}

DaliTestRig::DaliTestRig(bool create) {
    backend_.Add(&iface);
    ZuHidSetBackend(&backend_);
    DaliClock::Install([this](int ms) { clock.SleepMs(ms); }, [this] { return clock.NowMs(); });
    if (create) {
        // A constructor has no result to return, so a failed creation is reported as a test
        // failure here.
        EXPECT_EQ(Create(), 0);
    }
}

DaliTestRig::~DaliTestRig() {
    // The library goes first, while the clock and back end it runs on are still installed.
    if (mng_ != nullptr) ZuDaliDestory(mng_);
    DaliClock::Install({}, {});
    ZuHidSetBackend(nullptr);
}

int DaliTestRig::Create() {
    int rc = ZuDaliCreate(&mng_);
    // Set before the recorder is registered, because OnEvent writes through this pointer without a
    // null check.
    recorder_.out = &events;
    if (mng_ != nullptr) ZuDaliAddListener(mng_, &recorder_);
    return rc;
}

DaliRun DaliTestRig::Run(const std::string& command, const std::string& json) {
    DaliRun run;
    // The callback fills the local run by reference, so replies must arrive before this method
    // returns.
    EventData request(json, [&](EventData* reply) { run.replies.push_back(reply->json); });
    run.code = ZuDaliMagic(mng_, command, &request);
    return run;
}

// The leading :: reaches the free function; the member of the same name would hide it.
std::string DaliTestRig::GearSettings(bool addresses) { return ::GearSettings(bus(), addresses); }

std::string GearSettings(const DaliSimBus& bus, bool addresses) {
    std::string out;
    for (size_t i = 0; i < bus.GearCount(); ++i) {
        const DaliSimGear& g = bus.Gear(i);
        if (addresses) out += std::to_string(g.short_address()) + ": ";
        out += "groups " + std::to_string(g.groups()) + " scenes";
        for (int n = 0; n < 16; ++n) out += " " + std::to_string(g.scene(n)) + "/" + std::to_string(g.scene_tc(n));
        out += "\n";
    }
    return out;
}

DaliSimGearConfig GearAt(int a, uint32_t random_address, int device_type) {
    DaliSimGearConfig c;
    c.short_address = a;
    c.random_address = random_address;
    c.device_type = device_type;
    return c;
}

DaliSimGearConfig NewGear(uint32_t random_address, int device_type) {
    DaliSimGearConfig c;
    c.randomise = {random_address};
    c.device_type = device_type;
    return c;
}

std::vector<int> ShortAddresses(DaliTestRig& rig) {
    std::vector<int> out;
    for (size_t i = 0; i < rig.bus().GearCount(); ++i) out.push_back(rig.bus().Gear(i).short_address());
    return out;
}

std::string ListText(const std::vector<int>& v) {
    std::string out;
    for (int a : v) out += std::to_string(a) + " ";
    return out;
}

bool HeldTwice(const std::vector<int>& held) {
    std::vector<int> h;
    for (int a : held)
        if (a >= 0) h.push_back(a);
    // Sorting puts equal addresses side by side: {3, -1, 3} becomes {3, 3} and gives true, while
    // {-1, -1, 3} leaves {3} and gives false.
    std::sort(h.begin(), h.end());
    return std::adjacent_find(h.begin(), h.end()) != h.end();
}

DaliSimGearConfig DrawingGear(int a, uint32_t random, uint32_t seed) {
    DaliSimGearConfig c;
    c.short_address = a;
    c.random_address = random;
    c.randomise = {random};
    c.seed = seed;
    return c;
}

DaliSimGearConfig SceneGear(int a, uint32_t random, uint32_t seed) {
    DaliSimGearConfig c = DrawingGear(a, random, seed);
    // The level stays within 1 to 250: seed 303 gives 54, seed 250 gives 1. Seeds that differ by a
    // multiple of 250 share a level.
    c.scenes[0] = static_cast<uint8_t>(1 + seed % 250);
    return c;
}

DaliSimGearConfig WithColours(DaliSimGearConfig c, uint16_t tc, std::initializer_list<SimScene> scenes) {
    c.device_type = 8;
    c.tc = tc;
    for (const SimScene& s : scenes) {
        // The scene number is used directly as an index, so it must lie within the arrays. Scenes
        // not listed keep what c held, and a number listed twice takes the later entry.
        c.scenes[static_cast<size_t>(s.n)] = s.level;
        c.scene_tc[static_cast<size_t>(s.n)] = s.tc;
    }
    return c;
}
