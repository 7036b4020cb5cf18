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

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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

constexpr int kUniverses = 32;
constexpr int kFixtures = 3000;
constexpr int kScenes = 50;
constexpr int kSceneTicks = 3 * 60 * 25;
constexpr int kBand = 30;                // fixtures that share a run of effects
constexpr int kColourRun = 10;           // colour effects one after the other on a band
constexpr int kLevelRun = 4;             // dimmer effects one after the other on a band
constexpr int kRects = 4;

// A small deterministic generator, so that every run makes the same show.
class Numbers {
public:
    unsigned Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<unsigned>(n)); }
    // A fraction with every digit of a double.
    double Fraction(double scale) { return scale * static_cast<double>(Next()) / 16777216.0 / 3.0; }

private:
    unsigned state_ = 12345u;
};

std::string IdList(const std::vector<int>& ids) {
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + std::to_string(ids[i]);
    return text + "]";
}

// An effect from its request; the fixtures are listed for the kinds that phase over them.
template <class T>
Effect* Make(Scene* scene, const std::string& fields, int tick_s, int tick_e, const std::vector<int>& ids) {
    auto* effect = new T(scene);
    const bool phased = std::is_same_v<T, EffectCurveForRGB> || std::is_same_v<T, EffectColorMixing> ||
                        std::is_same_v<T, EffectCurveForSingle>;
    const std::string text = "{\"tick_s\":" + std::to_string(tick_s * 40) + ",\"tick_e\":" + std::to_string(tick_e * 40) +
                             (phased ? ",\"fixture_ids\":" + IdList(ids) : std::string()) + "," + fields + "}";
    EventData in(text);
    effect->FromJson(in.doc);
    return effect;
}

Effect* ColourEffect(Scene* scene, Numbers& n, int kind, int s, int e, const std::vector<int>& ids) {
    const auto byte = [&] { return std::to_string(n.Below(256)); };
    const auto num = [&](double scale) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", n.Fraction(scale));
        return std::string(text);
    };
    const int d = (e - s) * 40;
    switch (kind) {
        case 0:
            return Make<EffectStaticForRGB>(scene, "\"r\":" + byte() + ",\"g\":" + byte() + ",\"b\":" + byte() +
                                                       ",\"fade_type\":1,\"fade_percent\":" + std::to_string(n.Below(100000)),
                                            s, e, ids);
        case 1:
            return Make<EffectGradientForRGB>(scene,
                                              "\"r\":[" + byte() + "," + byte() + "," + byte() + "],\"g\":[" + byte() + "," +
                                                  byte() + "," + byte() + "],\"b\":[" + byte() + "," + byte() + "," + byte() +
                                                  "],\"t\":[0," + std::to_string(d / 2) + "," + std::to_string(d) + "]",
                                              s, e, ids);
        case 2: {
            std::string fields;
            for (const char* c : {"r", "g", "b"})
                fields += std::string(fields.empty() ? "" : ",") + "\"" + c + "_curve_type\":" + std::to_string(1 + n.Below(7)) +
                          ",\"" + c + "_x_offset\":" + num(100) + ",\"" + c + "_x_scale\":" + num(60) + ",\"" + c +
                          "_amplitude\":" + num(255) + ",\"" + c + "_phasing\":" + num(4);
            return Make<EffectCurveForRGB>(scene, fields + ",\"phasing\":" + num(2), s, e, ids);
        }
        default:
            return Make<EffectColorMixing>(scene,
                                           "\"color_mixing_type\":" + std::to_string(1 + n.Below(4)) + ",\"dir\":1,\"size\":" +
                                               std::to_string(1 + n.Below(5)) + ",\"speed_preview\":" +
                                               std::to_string(1 + n.Below(10)) + ",\"rs\":[255," + byte() + "],\"gs\":[" +
                                               byte() + ",255],\"bs\":[0," + byte() + "],\"ws\":[0,0]",
                                           s, e, ids);
    }
}

Effect* LevelEffect(Scene* scene, Numbers& n, int kind, int s, int e, const std::vector<int>& ids) {
    const int d = (e - s) * 40;
    switch (kind) {
        case 0:
            return Make<EffectStaticForSingle>(scene, "\"v\":" + std::to_string(n.Below(256)) + ",\"fade_type\":2", s, e, ids);
        case 1:
            return Make<EffectGradientForSingle>(scene,
                                                 "\"v\":[0," + std::to_string(n.Below(256)) + ",255],\"t\":[0," +
                                                     std::to_string(d / 3) + "," + std::to_string(d) + "]",
                                                 s, e, ids);
        default: {
            char fields[160];
            std::snprintf(fields, sizeof fields, "\"curve_type\":%d,\"x_offset\":%.17g,\"amplitude\":%.17g", 1 + n.Below(7),
                          n.Fraction(90), n.Fraction(255));
            return Make<EffectCurveForSingle>(scene, fields, s, e, ids);
        }
    }
}

void Link(Scene* scene, Track& track, Effect* effect) {
    int id = 0;
    if (effect->id < 0) scene->AddEffect(effect, &id);
    track[effect->id] = effect->id;
    ++effect->link_count;
}

// The show: fixture models 1 (RGB) and 2 (RGB and dimmer) taking turns, 94 fixtures a
// universe; area 1 lists them all, with groups of the bands, port and time triggers and
// rectangles; every scene gives each band of 30 fixtures a run of colour effects, its
// dimmers a run of level effects, and each rectangle a matrix effect.
// Fixture models 1 (RGB) and 2 (RGB and dimmer).
void AddModels(DmxMng& mng) {
    auto* rgb = new FixtureModel(&mng);
    rgb->id = 1;
    rgb->name = "RGB par";
    rgb->metas = {new FixtureModelMetaRGB};
    mng.fixture_models[1] = rgb;
    auto* rgbd = new FixtureModel(&mng);
    rgbd->id = 2;
    rgbd->name = "RGB par with dimmer";
    rgbd->metas = {new FixtureModelMetaRGB, new FixtureModelMetaDimmer};
    mng.fixture_models[2] = rgbd;
}

void BuildShow(DmxMng& mng) {
    AddModels(mng);
    Area* global = nullptr;
    if (mng.areas.count(1) == 0) {
        auto* area = new Area(&mng);
        area->name = "Global area";
        int id = 1;
        mng.AddArea(area, &id);
    }
    global = mng.areas.at(1);
    for (int u = 1; u <= kUniverses; ++u) {
        auto* universe = new Universe(&mng);
        universe->ip_addr = "10.0.0." + std::to_string(u);
        int id = u;
        mng.AddUniverse(universe, &id);
    }
    const int per_universe = (kFixtures + kUniverses - 1) / kUniverses;
    for (int i = 0; i < kFixtures; ++i) {
        auto* fixture = new Fixture(&mng);
        fixture->model_id = 1 + i % 2;
        fixture->universe_id = 1 + i / per_universe;
        fixture->addr = 1 + 4 * (i % per_universe);
        fixture->uuid = 100000 + i;
        fixture->pos_x = static_cast<float>(20 * (i % 60));
        fixture->pos_y = static_cast<float>(20 * (i / 60));
        int id = i + 1;
        mng.AddFixture(fixture, &id);
        mng.UpdateChannelCount(fixture);
        global->fixture_ids.push_back(id);
    }

    std::vector<std::vector<int>> bands;
    for (int first = 1; first <= kFixtures; first += kBand) {
        std::vector<int> band;
        for (int id = first; id < first + kBand && id <= kFixtures; ++id) band.push_back(id);
        bands.push_back(band);
    }
    for (size_t b = 0; b < bands.size(); ++b) {
        auto* group = new Group;
        group->name = "Band " + std::to_string(b + 1);
        group->fixture_ids = bands[b];
        int id = 0;
        mng.AddGroupToArea(1, group, &id);
    }
    for (int r = 0; r < kRects; ++r) {
        auto* rect = new RectObj;
        rect->l = static_cast<float>(300 * r);
        rect->t = 0;
        rect->r = static_cast<float>(300 * r + 290);
        rect->b = 1000;
        int id = 0;
        mng.AddRectToArea(1, rect, &id);
    }

    Numbers n;
    for (int s = 0; s < kScenes; ++s) {
        auto* scene = new Scene(global);
        scene->name = "Scene " + std::to_string(s + 1);
        int id = 0;
        int next = s + 2 <= kScenes ? s + 2 : 1;
        mng.AddSceneToArea(1, scene, &id, &next, 1);
        scene->timeline_length = kSceneTicks;
        for (const std::vector<int>& band : bands) {
            std::vector<Role*> roles;
            for (int fixture_id : band) {
                Role* role = nullptr;
                mng.GetOrAddRole(1, scene->id, fixture_id, role);
                roles.push_back(role);
            }
            for (int k = 0; k < kColourRun; ++k) {
                Effect* e = ColourEffect(scene, n, (k + s) % 4, kSceneTicks * k / kColourRun,
                                         kSceneTicks * (k + 1) / kColourRun, band);
                for (Role* role : roles) Link(scene, role->tracks[0], e);
            }
            for (int k = 0; k < kLevelRun; ++k) {
                Effect* e = LevelEffect(scene, n, (k + s) % 3, kSceneTicks * k / kLevelRun,
                                        kSceneTicks * (k + 1) / kLevelRun, band);
                for (Role* role : roles)
                    if (role->tracks.count(1) != 0) Link(scene, role->tracks[1], e);
            }
        }
        for (int r = 1; r <= kRects; ++r) {
            RectRole* rect_role = nullptr;
            mng.GetOrAddRectRole(1, scene->id, r, rect_role);
            char fields[200];
            std::snprintf(fields, sizeof fields,
                          "{\"tick_s\":0,\"tick_e\":%d,\"rect_id\":%d,\"matrix_type\":%d,\"dir\":1,\"size\":2,"
                          "\"speed_preview\":3,\"rs\":[255,0],\"gs\":[0,255],\"bs\":[0,0],\"ws\":[0,0]}",
                          kSceneTicks * 40, r, 1 + (r + s) % 5);
            auto* matrix = new EffectForMatrix(scene);
            EventData in(fields);
            matrix->FromJson(in.doc);
            Link(scene, rect_role->track, matrix);
        }
        scene->UpdateDuration();
    }
}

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
        rapidjson::Document doc;
        doc.Parse(ReadAll(show.source).c_str());
        if (doc.HasParseError()) state.SkipWithError("bare parse failed");
        r.parse = Seconds(start);

        start = Clock::now();
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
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
