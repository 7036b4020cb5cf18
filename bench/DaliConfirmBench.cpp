// What confirming every store costs on a DALI line of 64 gear: the frames a command puts on
// the bus and the bus time it takes (the simulated line's clock: every pause, wait and
// time-out as the real bus would spend it).
//
// BM_Write: "Write" of a table restored from a file, every gear with 16 scenes and 16 groups
// set (plain gear).
// BM_Search: "InitAssignAddr" of 64 new gear.
// Counters: "frames" per command and "bus_s" (bus seconds per command). Run the program once
// on this library and once on one without the read-backs to compare.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

std::string TableFile() {
    std::string text = R"({"ballasts":[)";
    for (int a = 0; a < 64; ++a) {
        text += a == 0 ? "" : ",";
        text += R"({"addr":)" + std::to_string(a) + R"(,"online":true,"groups":[)";
        for (int g = 0; g < 16; ++g) text += std::string(g == 0 ? "" : ",") + ((a + g) % 3 == 0 ? "true" : "false");
        text += R"(],"scenes":[)";
        for (int n = 0; n < 16; ++n) text += (n == 0 ? "" : ",") + std::to_string((a * 7 + n * 13) % 254 + 1);
        text += "]}";
    }
    return text + "]}";
}

void BM_Write(benchmark::State& state) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "dali-confirm-bench.json";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        const std::string text = TableFile();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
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
        line->iface.ClearFrames();
        const int64_t start = line->clock.NowMs();
        state.ResumeTiming();
        const int code = line->Run("Write");
        state.PauseTiming();
        if (code != 0) state.SkipWithError("Write failed");
        frames += static_cast<double>(line->iface.Frames().size());
        bus_ms += static_cast<double>(line->clock.NowMs() - start);
        ++runs;
        line.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
    state.counters["frames"] = frames / runs;
    state.counters["bus_s"] = bus_ms / runs / 1000.0;
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Search(benchmark::State& state) {
    double frames = 0, bus_ms = 0, runs = 0;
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
        frames += static_cast<double>(line->iface.Frames().size());
        bus_ms += static_cast<double>(line->clock.NowMs() - start);
        ++runs;
        line.reset();
        state.ResumeTiming();
    }
    state.counters["frames"] = frames / runs;
    state.counters["bus_s"] = bus_ms / runs / 1000.0;
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
