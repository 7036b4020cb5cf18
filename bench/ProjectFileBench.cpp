// Opening and saving a large show: 32 universes, 3,000 fixtures, 50 scenes of 3 minutes
// and 70,000 effects of every kind (a project file of about 41 MB), made here the same way
// on every run. One iteration loads the file through the engine's "LoadFromFile", saves it
// through "SaveToFile" (which also flushes it to disk and renames it into place), parses
// the same file with RapidJSON into a plain document and writes that document back out
// with RapidJSON in one write: the counters give each time and the engine's time over the
// bare one, as means over the iterations after a first round, which is shown on its own.
// When python3 is there, CPython's json.load and json.dumps plus one write of the same file
// are measured once, as a reference.
//
// ColdLoadBesideCPython: the first load in a new process, as opening a show costs a user.
// Rounds alternate a new process of this program that loads the file once through
// "LoadFromFile" and a new CPython that runs json.load on it once; each times its load
// alone. The counters give the medians (cold_load_ms, py_cold_load_ms and their ratio),
// the load's peak resident memory over what the process held before it (load_peak_rss_MB,
// and per MB of file), the peak heap the load took (load_peak_heap_MB, counted by this
// program's own malloc) and CPython's peak resident memory, beside the file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "JsonTypes.h"

#include <malloc.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "EventData.h"
#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "ProcStatus.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaDimmer.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/Group.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "core/model/Universe.h"
#include "core/project/ProjectFile.h"
#include "LargeShowBuild.h"

// The heap in use and its peak, counted while g_count_heap is set (the cold-load child).
std::atomic<bool> g_count_heap{false};
std::atomic<long long> g_heap{0};
std::atomic<long long> g_heap_peak{0};

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
void Count(void* p, long long sign) {
    if (p == nullptr || !g_count_heap.load(std::memory_order_relaxed)) return;
    const long long now = g_heap.fetch_add(sign * static_cast<long long>(malloc_usable_size(p))) +
                          sign * static_cast<long long>(malloc_usable_size(p));
    long long peak = g_heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    Count(p, 1);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    Count(p, 1);
    return p;
}
void* realloc(void* old, size_t size) {
    Count(old, -1);
    void* p = __libc_realloc(old, size);
    Count(p != nullptr ? p : (size != 0 ? old : nullptr), 1);
    return p;
}
void free(void* p) {
    Count(p, -1);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    Count(p, 1);
    return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}

using namespace zuvaro::dmx;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using large_show::AddModels;
using large_show::BuildShow;

std::string ReadAll(const std::string& path) {
    std::string text;
    ProjectFile::ReadText(path, text);
    return text;
}

bool WriteOnce(const std::string& path, const char* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == size;
}

// The text with every object address shown as "@": the only bytes in which two saves of
// the same show differ.
std::string Masked(const std::string& text) {
    static const std::string key = "\"object\":\"";
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
        const size_t value = at + key.size();
        const size_t close = text.find('"', value);
        if (close == std::string::npos) break;
        out.append(text, from, value - from).append("@");
        from = close;
    }
    return out.append(text, from, std::string::npos);
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct LargeShow {
    LargeShow() {
        char pattern[] = "/tmp/zu_projectbench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) dir = pattern;
        source = dir + "/show.dmx";
        BuildShow(mng);
        EventData save("{\"path\":\"" + source + "\"}");
        ok = mng.OnSaveToFile(&save) == 0;
        bytes = fs::file_size(source);
        PythonReference();
    }
    ~LargeShow() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Best of three runs of CPython's json module on the file; 0 without python3.
    void PythonReference() {
        const std::string script =
            "import json,sys,time\n"
            "p=sys.argv[1];o=sys.argv[2];l=d=1e9\n"
            "for _ in range(3):\n"
            " t=time.perf_counter()\n"
            " with open(p,'rb') as f: v=json.load(f)\n"
            " l=min(l,time.perf_counter()-t);t=time.perf_counter()\n"
            " s=json.dumps(v,separators=(',',':'))\n"
            " with open(o,'w') as f: f.write(s)\n"
            " d=min(d,time.perf_counter()-t);del v,s\n"
            "print(l,d)\n";
        const std::string script_path = dir + "/reference.py";
        WriteOnce(script_path, script.data(), script.size());
        const std::string command =
            "python3 '" + script_path + "' '" + source + "' '" + dir + "/python.json' 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return;
        double load = 0, dump = 0;
        if (std::fscanf(pipe, "%lf %lf", &load, &dump) == 2) {
            py_load_s = load;
            py_dump_write_s = dump;
        }
        ::pclose(pipe);
    }

    DmxMng mng;
    std::string dir;
    std::string source;
    size_t bytes = 0;
    bool ok = false;
    double py_load_s = 0;
    double py_dump_write_s = 0;
};

LargeShow& Show() {
    static LargeShow show;
    return show;
}

void LargeShowFile(benchmark::State& state) {
    LargeShow& show = Show();
    if (!show.ok) {
        state.SkipWithError("the show could not be saved");
        return;
    }
    EventData load("{\"path\":\"" + show.source + "\"}");
    const std::string saved = show.dir + "/saved.dmx";
    EventData save("{\"path\":\"" + saved + "\"}");
    const std::string bare = show.dir + "/bare.json";

    // One round of the four; the times in seconds.
    struct Round {
        double load = 0, save = 0, parse = 0, write = 0;
    };
    const auto round = [&] {
        Round r;
        auto start = Clock::now();
        if (show.mng.OnLoadFromFile(&load) != 0) state.SkipWithError("load failed");
        r.load = Seconds(start);

        start = Clock::now();
        if (show.mng.OnSaveToFile(&save) != 0) state.SkipWithError("save failed");
        r.save = Seconds(start);

        start = Clock::now();
        zu::json::Document doc;
        doc.Parse(ReadAll(show.source).c_str());
        if (doc.HasParseError()) state.SkipWithError("bare parse failed");
        r.parse = Seconds(start);

        start = Clock::now();
        zu::json::StringBuffer text;
        zu::json::Writer writer(text);
        doc.Accept(writer);
        if (!WriteOnce(bare, text.GetString(), text.GetSize())) state.SkipWithError("bare write failed");
        r.write = Seconds(start);
        return r;
    };

    // The first round of the process also pays for the memory it takes from the system
    // for the first time; it is shown on its own and left out of the means.
    const Round first = round();
    Round sum;
    for (auto _ : state) {
        const Round r = round();
        state.SetIterationTime(r.load + r.save);
        sum.load += r.load;
        sum.save += r.save;
        sum.parse += r.parse;
        sum.write += r.write;
    }
    const double load_s = sum.load, save_s = sum.save, parse_s = sum.parse, write_s = sum.write;
    // What the engine saved is the file it opened, byte for byte but for the addresses.
    if (Masked(ReadAll(saved)) != Masked(ReadAll(show.source))) state.SkipWithError("the saved file differs");
    if (const char* keep = std::getenv("ZU_BENCH_KEEP_SHOW")) fs::copy_file(show.source, keep, fs::copy_options::overwrite_existing);
    const double runs = static_cast<double>(state.iterations());
    state.counters["file_MB"] = static_cast<double>(show.bytes) / 1e6;
    state.counters["first_load_ms"] = 1000 * first.load;
    state.counters["first_save_ms"] = 1000 * first.save;
    state.counters["load_ms"] = 1000 * load_s / runs;
    state.counters["bare_parse_ms"] = 1000 * parse_s / runs;
    state.counters["load_per_parse"] = load_s / parse_s;
    state.counters["save_ms"] = 1000 * save_s / runs;
    state.counters["bare_write_ms"] = 1000 * write_s / runs;
    state.counters["save_per_write"] = save_s / write_s;
    if (show.py_load_s > 0) {
        state.counters["py_load_ms"] = 1000 * show.py_load_s;
        state.counters["py_dump_write_ms"] = 1000 * show.py_dump_write_s;
        state.counters["load_per_py_load"] = load_s / runs / show.py_load_s;
        state.counters["save_per_py_dump_write"] = save_s / runs / show.py_dump_write_s;
    }
}

constexpr char kColdLoadFlag[] = "--zu_cold_load=";

// The child of a cold round: one load of the file in this new process. Prints the result
// code, the load's seconds, the resident kB before it and at its peak, and the heap bytes
// in use before it and at its peak.
int ColdLoadChild(const std::string& path) {
    DmxMng mng;
    AddModels(mng);
    EventData load("{\"path\":\"" + path + "\"}");
    std::ofstream("/proc/self/clear_refs") << "5";
    const long base_kb = StatusKb("VmRSS");
    g_heap = 0;
    g_heap_peak = 0;
    g_count_heap = true;
    const auto start = Clock::now();
    const int rc = mng.OnLoadFromFile(&load);
    const double seconds = Seconds(start);
    g_count_heap = false;
    const long peak_kb = StatusKb("VmHWM");
    std::printf("%d %.6f %ld %ld %lld\n", rc, seconds, base_kb, peak_kb, g_heap_peak.load());
    return rc;
}

struct ColdRound {
    bool ok = false;
    double seconds = 0;
    double rss_mb = 0;   // resident memory added at the peak
    double heap_mb = 0;  // heap at the peak
};

ColdRound EngineCold(const std::string& path) {
    ColdRound round;
    // This program, by its own path: the shell's /proc/self/exe is the shell.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + self + "' '" + std::string(kColdLoadFlag) + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return round;
    int rc = -1;
    long base_kb = 0, peak_kb = 0;
    long long heap = 0;
    round.ok = std::fscanf(pipe, "%d %lf %ld %ld %lld", &rc, &round.seconds, &base_kb, &peak_kb, &heap) == 5 && rc == 0;
    ::pclose(pipe);
    round.rss_mb = static_cast<double>(peak_kb - base_kb) * 1024.0 / 1e6;
    round.heap_mb = static_cast<double>(heap) / 1e6;
    return round;
}

ColdRound PythonCold(const std::string& path) {
    ColdRound round;
    const std::string command =
        "python3 -c 'import json,sys,time,resource\n"
        "t=time.perf_counter()\n"
        "with open(sys.argv[1],\"rb\") as f: v=json.load(f)\n"
        "t=time.perf_counter()-t\n"
        "print(t,resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)' '" +
        path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return round;
    long max_kb = 0;
    round.ok = std::fscanf(pipe, "%lf %ld", &round.seconds, &max_kb) == 2;
    ::pclose(pipe);
    round.rss_mb = static_cast<double>(max_kb) * 1024.0 / 1e6;
    return round;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void ColdLoadBesideCPython(benchmark::State& state) {
    LargeShow& show = Show();
    if (!show.ok) {
        state.SkipWithError("the show could not be saved");
        return;
    }
    std::vector<double> engine_s, engine_rss, engine_heap, py_s, py_rss;
    for (auto _ : state) {
        const ColdRound engine = EngineCold(show.source);
        if (!engine.ok) {
            state.SkipWithError("the cold load failed");
            return;
        }
        engine_s.push_back(engine.seconds);
        engine_rss.push_back(engine.rss_mb);
        engine_heap.push_back(engine.heap_mb);
        state.SetIterationTime(engine.seconds);
        const ColdRound python = PythonCold(show.source);
        if (python.ok) {
            py_s.push_back(python.seconds);
            py_rss.push_back(python.rss_mb);
        }
    }
    const double file_mb = static_cast<double>(show.bytes) / 1e6;
    state.counters["file_MB"] = file_mb;
    state.counters["cold_load_ms"] = 1000 * Median(engine_s);
    state.counters["load_peak_rss_MB"] = Median(engine_rss);
    state.counters["load_peak_rss_per_file"] = Median(engine_rss) / file_mb;
    state.counters["load_peak_heap_MB"] = Median(engine_heap);
    if (!py_s.empty()) {
        state.counters["py_cold_load_ms"] = 1000 * Median(py_s);
        state.counters["py_peak_rss_MB"] = Median(py_rss);
        state.counters["cold_load_per_py_cold_load"] = Median(engine_s) / Median(py_s);
    }
}

}  // namespace

BENCHMARK(LargeShowFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(ColdLoadBesideCPython)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], kColdLoadFlag, sizeof kColdLoadFlag - 1) == 0)
        return ColdLoadChild(argv[1] + sizeof kColdLoadFlag - 1) == 0 ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
