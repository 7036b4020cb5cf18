// Opening and saving a large show: 32 universes, 3,000 fixtures, 50 scenes of 3 minutes
// and 70,000 effects of every kind (a project file of about 41 MB), made here the same way
// on every run. One iteration loads the file through the engine's "LoadFromFile", saves it
// through "SaveToFile" (which also flushes it to disk and renames it into place), parses
// the same file with RapidJSON into a plain document and writes that document back out
// with RapidJSON in one write: the counters give each time and the engine's time over the
// bare one, as means over the iterations after a first round, which is shown on its own.
// When python3 is there, CPython's json.load and json.dumps plus one write of the same file
// are measured once, as a reference.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

using namespace zuvaro::dmx;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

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

}  // namespace

BENCHMARK(LargeShowFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
