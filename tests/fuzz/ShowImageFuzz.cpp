// A show image as the controller's reader and the tick dump read it: every section played
// to its end, every frame written as tick text.
#include "EventData.h"
#include "FuzzInput.h"
#include "output/showimage/ShowFileReader.h"
#include "output/showimage/TickFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
// The dump writes all 512 levels for every tick a record fades or holds, up to 65,535 ticks
// each. Fades and holds are cut short here (the reader still walks every record and the
// writer still sees each one), so one input writes a few hundred ticks at most.
constexpr int kTickMs = 40;
constexpr int kTicksPerTime = 4;
constexpr int kTicksPerInput = 256;

EventData::Callback Bounded(EventData::Callback write, int& budget) {
    return [write, &budget](EventData* reply) {
        if (reply != nullptr && reply->doc.IsObject()) {
            for (const char* key : {"fade_time", "hold_time"}) {
                if (!reply->doc.HasMember(key) || !reply->doc[key].IsInt()) continue;
                zu::json::Value& value = reply->doc[key];
                const int ms = std::min(value.GetInt(), std::min(kTicksPerTime, budget) * kTickMs);
                if (ms > 0) budget -= ms / kTickMs;
                value.SetInt(ms);
            }
        }
        write(reply);
    };
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int length = static_cast<int>(size);
    ShowFileReader::ReportSceneCount(data, length, [](EventData*) {});
    int sections = 0;
    if (!ShowFileReader::SectionCount(data, length, sections)) return 0;
    ShowFileReader reader;
    int budget = kTicksPerInput;
    for (int section = 0; section < sections && section < 16; ++section) {
        TickFileWriter writer([](const char*, size_t) { return true; });
        if (!reader.Open(data, length, section, Bounded(writer.Callback(), budget))) continue;
        // Every frame consumes input: the walk ends within the image.
        for (int frames = 0; reader.HasMore(); ++frames) {
            if (frames > length) std::abort();
            reader.NextFrame();
        }
        reader.Reset();
    }
    return 0;
}
