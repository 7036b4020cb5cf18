// What confirming every store costs on a DALI line of 64 gear: the frames a command puts on
// the bus and the bus time it takes (the simulated line's clock: every pause, wait and
// time-out as the real bus would spend it).
//
// BM_Write: "Write" of a table restored from a file, every gear with 16 scenes and 16 groups
// set (plain gear).
// BM_Search: "InitAssignAddr" of 64 new gear; "check_bus_s": the bus time of its check that
// each gear found is alone at its address (from its first INITIALISE of one short address, or
// its draw, the second RANDOMISE of the search, to the search's next INITIALISE of gear without
// an address, and the readings of each address once more, before the search's TERMINATE and as
// its last questions),
// and "x_without_check": the search beside the same search without that check
// (to stay within 1.1).
// BM_LineWrite / BM_LineRead: "Write" (every gear's 16 scenes and 16 groups set from a file)
// and "Read" on a line of one plain gear at address 0, and on the 3-gear sample line of
// tests/tools/dali-bus.json (plain gear at 0, colour gear at 1, one gear without an address).
// Counters: "frames" per command and "bus_s" (bus seconds per command); beside them, for the
// line commands, "parts_frames" and "parts_bus_s": what the plain sequence of the command
// (each address asked once, each value sent once, nothing read back) would send and take on
// the same line. For every "Write", "floor_frames" and "floor_bus_s": each address asked
// once, each value stored once and read back once (FloorCount), and "x_floor": the frames
// beside that floor (a Write is to stay within 1.5 of it).
// BM_WriteAfterRawFrames: "Write" after "Read" on a line of 64 gear (every eighth colour gear
// with four scenes holding a colour) once raw frames changed one scene: every value is read
// before it is skipped. "floor_frames" and "floor_bus_s": a Write that reads each value once
// (one presence query an address, each scene level, each scene colour as DTR0, ENABLE DEVICE
// TYPE, QUERY COLOUR VALUE and QUERY CONTENT DTR0, the two group queries) and stores the
// changed scene once (DTR0, STORE THE DTR AS SCENE) and reads it back once; "x_floor" and
// "x_floor_bus" beside it (to stay within 1.1).
// BM_WriteSixBack: the "Write" of a restored table on 64 plain gear after one that left six
// luminaires switched off, once they are back: "gear_written" (gear sent a store) is to be 6,
// and "x_first_write" its frames beside the first "Write"'s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DaliClock.h"
#include "DaliSimClock.h"
#include "DaliSimHidBackend.h"
#include "DaliSimInterface.h"
#include "EventData.h"
#include "ZuDali.h"

namespace {

// A DALI library on a simulated interface and line, on the line's clock.
struct Line {
    DaliSimClock clock;
    DaliSimInterface iface{clock};
    DaliSimHidBackend backend;
    DaliMng* mng = nullptr;

    Line() {
        backend.Add(&iface);
        ZuHidSetBackend(&backend);
        DaliClock::Install([this](int ms) { clock.SleepMs(ms); }, [this] { return clock.NowMs(); });
    }
    void Create() { ZuDaliCreate(&mng); }
    ~Line() {
        if (mng != nullptr) ZuDaliDestory(mng);
        DaliClock::Install({}, {});
        ZuHidSetBackend(nullptr);
    }
    int Run(const std::string& command, const std::string& json = "{}") {
        EventData request(json);
        return ZuDaliMagic(mng, command, &request);
    }
};

std::string TableFile(int entries = 64) {
    std::string text = R"({"ballasts":[)";
    for (int a = 0; a < entries; ++a) {
        text += a == 0 ? "" : ",";
        text += R"({"addr":)" + std::to_string(a) + R"(,"online":true,"groups":[)";
        for (int g = 0; g < 16; ++g) text += std::string(g == 0 ? "" : ",") + ((a + g) % 3 == 0 ? "true" : "false");
        text += R"(],"scenes":[)";
        for (int n = 0; n < 16; ++n) text += (n == 0 ? "" : ",") + std::to_string((a * 7 + n * 13) % 254 + 1);
        text += "]}";
    }
    return text + "]}";
}

// The floor of "Write" on a line whose gear hold these short addresses (`colour`: device
// type 8), each gear with 16 scenes and 16 groups to write: per address one presence query
// (25 ms, 325 ms unanswered); per plain gear each scene stored (DTR0, STORE THE DTR AS SCENE)
// and read back (QUERY SCENE LEVEL), the 16 group commands and the two group queries; per
// colour gear each scene's level and colour stored (DTR0, DTR1, ENABLE DEVICE TYPE, SET
// TEMPORARY COLOUR TEMPERATURE, DTR0, STORE THE DTR AS SCENE) and read back (QUERY SCENE
// LEVEL, DTR0, ENABLE DEVICE TYPE, QUERY COLOUR VALUE, QUERY CONTENT DTR0). Every frame of a
// gear takes 25 ms.
void FloorCount(const std::vector<bool>& colour, double& frames, double& bus_ms) {
    const double held = static_cast<double>(colour.size());
    frames = 64;
    for (bool c : colour) frames += 16 * (c ? 6 + 5 : 2 + 1) + 16 + 2;
    bus_ms = (64 - held) * 325 + (frames - (64 - held)) * 25;
}

void SetFloor(benchmark::State& state, const std::vector<bool>& colour, double frames) {
    double floor_frames = 0, floor_ms = 0;
    FloorCount(colour, floor_frames, floor_ms);
    state.counters["floor_frames"] = floor_frames;
    state.counters["floor_bus_s"] = floor_ms / 1000.0;
    state.counters["x_floor"] = frames / floor_frames;
}

// A table file of `entries` entries in the temporary folder.
std::filesystem::path SaveTableFile(const char* name, int entries = 64) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / name;
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        const std::string text = TableFile(entries);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return file;
}

// "frames" and "bus_s": per command run.
void SetRunCounters(benchmark::State& state, double frames, double bus_ms, double runs) {
    state.counters["frames"] = frames / runs;
    state.counters["bus_s"] = bus_ms / runs / 1000.0;
}

// "Write" on the line, timed, its frames and bus time added up; the frames stay logged.
int TimedWrite(benchmark::State& state, Line& line, double& frames, double& bus_ms) {
    line.iface.ClearFrames();
    const int64_t start = line.clock.NowMs();
    state.ResumeTiming();
    const int code = line.Run("Write");
    state.PauseTiming();
    frames += static_cast<double>(line.iface.Frames().size());
    bus_ms += static_cast<double>(line.clock.NowMs() - start);
    return code;
}

void BM_Write(benchmark::State& state) {
    const std::filesystem::path file = SaveTableFile("dali-confirm-bench.json");
    double frames = 0, bus_ms = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto line = std::make_unique<Line>();
        for (int a = 0; a < 64; ++a) {
            DaliSimGearConfig c;
            c.short_address = a;
            c.random_address = 0x010000u * static_cast<uint32_t>(a + 1);
            line->iface.Bus().AddGear(c);
        }
        line->Create();
        line->Run("LoadFromFile", R"({"path":")" + file.string() + R"("})");
        if (TimedWrite(state, *line, frames, bus_ms) != 0) state.SkipWithError("Write failed");
        ++runs;
        line.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
    SetRunCounters(state, frames, bus_ms, runs);
    SetFloor(state, std::vector<bool>(64, false), frames / runs);
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Search(benchmark::State& state) {
    double frames = 0, bus_ms = 0, check_ms = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto line = std::make_unique<Line>();
        for (uint32_t i = 0; i < 64; ++i) {
            DaliSimGearConfig c;
            c.randomise = {0x020000u + i * 0x03A5C1u % 0xF00000u};
            c.seed = 7 + i;
            line->iface.Bus().AddGear(c);
        }
        line->Create();
        line->iface.ClearFrames();
        const int64_t start = line->clock.NowMs();
        state.ResumeTiming();
        const int code = line->Run("InitAssignAddr");
        state.PauseTiming();
        if (code != 0) state.SkipWithError("search failed");
        const std::vector<DaliSimFrame> log = line->iface.Frames();
        frames += static_cast<double>(log.size());
        bus_ms += static_cast<double>(line->clock.NowMs() - start);
        int randomise = 0;
        int64_t check_start = -1, reread_start = -1;
        bool passes_done = false;
        for (size_t k = 0; k < log.size(); ++k) {
            const DaliSimFrame& f = log[k];
            // The check begins with the first INITIALISE of one short address (or its draw).
            const bool one_address = f.address == 0xA5 && f.data <= 0x7F && (f.data & 1) != 0;
            if (check_start < 0 && f.address == 0xA7 && ++randomise == 2) check_start = f.time_ms;
            if (check_start < 0 && randomise == 1 && one_address) check_start = f.time_ms;
            if (!passes_done && check_start >= 0 && f.address == 0xA5 && f.data == 0xFF) {
                check_ms += static_cast<double>(f.time_ms - check_start);
                passes_done = true;
            }
            // Its other parts: each address shown alone read once more (QUERY RANDOM ADDRESS at
            // short addresses, with the tokens that prove an answer), before the TERMINATE and
            // again as the search's last questions.
            const bool random_read = f.address <= 0x7F && (f.address & 1) != 0 && f.data >= 0xC2 && f.data <= 0xC4;
            const bool token = f.address == 0xC5 || (f.address == 0xFF && f.data == 0x9D);
            if (passes_done && reread_start < 0 && random_read) reread_start = f.time_ms;
            if (reread_start >= 0 && !random_read && !token) {
                check_ms += static_cast<double>(f.time_ms - reread_start);
                reread_start = -1;
            }
        }
        if (reread_start >= 0) check_ms += static_cast<double>(line->clock.NowMs() - reread_start);
        ++runs;
        line.reset();
        state.ResumeTiming();
    }
    state.counters["frames"] = frames / runs;
    state.counters["bus_s"] = bus_ms / runs / 1000.0;
    state.counters["check_bus_s"] = check_ms / runs / 1000.0;
    state.counters["x_without_check"] = bus_ms / (bus_ms - check_ms);
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->Iterations(2);

// 64 gear at 0..63 on the line; every eighth a colour gear whose scenes 0 to 3 hold colours.
void AddSixtyFour(Line& line, bool colour) {
    for (int a = 0; a < 64; ++a) {
        DaliSimGearConfig c;
        c.short_address = a;
        c.random_address = 0x010000u * static_cast<uint32_t>(a + 1);
        c.groups = static_cast<uint16_t>(1u << (a % 16) | 1u << 15);
        for (int n = 0; n < 8; ++n) c.scenes[static_cast<size_t>(n)] = static_cast<uint8_t>((a * 7 + n * 13) % 254 + 1);
        if (colour && a % 8 == 0) {
            c.device_type = 8;
            c.tc = 250;
            for (int n = 0; n < 4; ++n) c.scene_tc[static_cast<size_t>(n)] = static_cast<uint16_t>(160 + 20 * n);
        }
        line.iface.Bus().AddGear(c);
    }
}

void BM_WriteAfterRawFrames(benchmark::State& state) {
    double frames = 0, bus_ms = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto line = std::make_unique<Line>();
        AddSixtyFour(*line, true);
        line->Create();
        if (line->Run("Read") != 0) {
            state.SkipWithError("Read failed");
            break;
        }
        // A building program sets scene 5 of the gear at 6 to 105.
        line->Run("WriteToDali", R"({"dali_address":163,"dali_command":105})");
        line->Run("WriteToDali", R"({"dali_address":13,"dali_command":69})");
        const int code = TimedWrite(state, *line, frames, bus_ms);
        if (code != 0 || line->iface.Bus().Gear(6).scene(5) == 105) {
            state.SkipWithError("Write failed");
            break;
        }
        ++runs;
        line.reset();
        state.ResumeTiming();
    }
    // Per gear 16 levels and 2 group bytes, per coloured scene 4 frames more, and the store.
    const double floor_frames = 64 + 64 * (16 + 2) + 8 * 4 * 4 + 3;
    SetRunCounters(state, frames, bus_ms, runs);
    state.counters["floor_frames"] = floor_frames;
    state.counters["floor_bus_s"] = floor_frames * 25 / 1000.0;
    state.counters["x_floor"] = frames / runs / floor_frames;
    state.counters["x_floor_bus"] = bus_ms / runs / (floor_frames * 25);
}
BENCHMARK(BM_WriteAfterRawFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WriteSixBack(benchmark::State& state) {
    const std::filesystem::path file = SaveTableFile("dali-six-back-bench.json");
    double frames = 0, first_frames = 0, bus_ms = 0, written = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto line = std::make_unique<Line>();
        AddSixtyFour(*line, false);
        line->Create();
        line->Run("LoadFromFile", R"({"path":")" + file.string() + R"("})");
        for (int a : {3, 17, 30, 41, 52, 63}) line->iface.Bus().Gear(static_cast<size_t>(a)).SetPowered(false);
        double first_ms = 0;
        if (TimedWrite(state, *line, first_frames, first_ms) != 1) {
            state.SkipWithError("the six were not left");
            break;
        }
        for (int a : {3, 17, 30, 41, 52, 63}) line->iface.Bus().Gear(static_cast<size_t>(a)).SetPowered(true);
        if (TimedWrite(state, *line, frames, bus_ms) != 0) {
            state.SkipWithError("Write failed");
            break;
        }
        std::vector<bool> stored(64, false);
        for (const DaliSimFrame& f : line->iface.Frames())
            if (f.address <= 0x7F && (f.address & 1) != 0 && f.data >= 0x40 && f.data <= 0x7F) stored[f.address >> 1] = true;
        for (bool b : stored) written += b ? 1 : 0;
        ++runs;
        line.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
    SetRunCounters(state, frames, bus_ms, runs);
    state.counters["gear_written"] = written / runs;
    state.counters["x_first_write"] = frames / first_frames;
}
BENCHMARK(BM_WriteSixBack)->Unit(benchmark::kMillisecond)->Iterations(2);

// The sample line of tests/tools/dali-bus.json.
const char* kSampleLine = R"({
  "interface": {"present": true, "answer_delay_ms": 20, "no_answer_status": -1,
                "collision_status": 3, "send_twice": false},
  "gear": [
    {"short_address": 0, "random_address": 1193046, "device_type": 6, "version": 1,
     "groups": [1, 3], "scenes": [200, 255, 100]},
    {"short_address": 1, "random_address": 8388608, "device_type": 8,
     "tc": 250, "tc_physical_coolest": 153, "tc_physical_warmest": 370},
    {"random_address": 11259375, "randomise": [11259375], "seed": 7}
  ]
})";

// The lines: 0 one plain gear at address 0, 1 the sample line.
void Populate(Line& line, int which) {
    if (which == 1) {
        line.iface.LoadJson(kSampleLine);
        return;
    }
    DaliSimGearConfig c;
    c.short_address = 0;
    c.random_address = 0x010000u;
    line.iface.Bus().AddGear(c);
}

// What the plain sequence of "Write" or "Read" sends on a line whose gear hold these short
// addresses: per address one presence query (25 ms, 325 ms unanswered); per gear, for
// "Write" each scene as DTR0 and STORE (50 ms) and each group (25 ms), for "Read" a flush
// (a 300 ms wait) and 16 scene queries, and a flush and the two group queries with the
// pause between them (375 ms). Every gear answers every query it is asked.
void PartsCount(const std::vector<int>& gear, bool write, double& frames, double& bus_ms) {
    const double held = static_cast<double>(gear.size());
    frames = 64 + held * (write ? 16 * 2 + 16 : 16 + 2);
    bus_ms = (64 - held) * 325 + held * 25 + held * (write ? 16 * 50 + 16 * 25 : 300 + 16 * 25 + 375);
}

void LineCommand(benchmark::State& state, bool write) {
    const int which = static_cast<int>(state.range(0));
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "dali-confirm-line-bench.json";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        const std::string text = TableFile(which == 1 ? 2 : 1);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    double frames = 0, bus_ms = 0, runs = 0;
    std::vector<int> held;
    std::vector<bool> colour;
    for (auto _ : state) {
        state.PauseTiming();
        auto line = std::make_unique<Line>();
        Populate(*line, which);
        held.clear();
        colour.clear();
        for (size_t i = 0; i < line->iface.Bus().GearCount(); ++i) {
            const DaliSimGear& gear = line->iface.Bus().Gear(i);
            if (gear.short_address() < 0) continue;
            held.push_back(gear.short_address());
            colour.push_back(gear.device_type() == 8);
        }
        line->Create();
        if (write) line->Run("LoadFromFile", R"({"path":")" + file.string() + R"("})");
        line->iface.ClearFrames();
        const int64_t start = line->clock.NowMs();
        state.ResumeTiming();
        const int code = line->Run(write ? "Write" : "Read");
        state.PauseTiming();
        if (code != 0) state.SkipWithError("the command failed");
        frames += static_cast<double>(line->iface.Frames().size());
        bus_ms += static_cast<double>(line->clock.NowMs() - start);
        ++runs;
        line.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
    double parts_frames = 0, parts_ms = 0;
    PartsCount(held, write, parts_frames, parts_ms);
    state.SetLabel(which == 1 ? "sample line" : "one gear");
    state.counters["frames"] = frames / runs;
    state.counters["bus_s"] = bus_ms / runs / 1000.0;
    state.counters["parts_frames"] = parts_frames;
    state.counters["parts_bus_s"] = parts_ms / 1000.0;
    if (write) SetFloor(state, colour, frames / runs);
}

void BM_LineWrite(benchmark::State& state) { LineCommand(state, true); }
void BM_LineRead(benchmark::State& state) { LineCommand(state, false); }
BENCHMARK(BM_LineWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LineRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// "ClearAddr" on the sample line: arg 0 after a "DetectAddr" (the table lists the gear), arg 1
// on a manager that has heard nothing yet. Beside it, the plain sequence: the broadcast
// delete (INITIALISE twice, DTR0, STORE DTR AS SHORT ADDRESS twice, TERMINATE; 6 frames of
// 25 ms) and one presence question an address (64 frames; 325 ms where nothing answers).
void BM_ClearAddr(benchmark::State& state) {
    const bool detect = state.range(0) == 0;
    double frames = 0, bus_ms = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto line = std::make_unique<Line>();
        Populate(*line, 1);
        line->Create();
        if (detect) line->Run("DetectAddr");
        line->iface.ClearFrames();
        const int64_t start = line->clock.NowMs();
        state.ResumeTiming();
        const int code = line->Run("ClearAddr");
        state.PauseTiming();
        if (code != 0) state.SkipWithError("ClearAddr failed");
        frames += static_cast<double>(line->iface.Frames().size());
        bus_ms += static_cast<double>(line->clock.NowMs() - start);
        ++runs;
        line.reset();
        state.ResumeTiming();
    }
    state.SetLabel(detect ? "sample line, detected" : "sample line, nothing heard");
    state.counters["frames"] = frames / runs;
    state.counters["bus_s"] = bus_ms / runs / 1000.0;
    state.counters["parts_frames"] = 6 + 64;
    state.counters["parts_bus_s"] = (6 * 25 + 64 * 325) / 1000.0;
}
BENCHMARK(BM_ClearAddr)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
