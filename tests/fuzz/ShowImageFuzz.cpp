// A show image as the controller's reader and the tick dump read it: every section played
// to its end, every frame written as tick text.
#include "FuzzInput.h"
#include "output/showimage/ShowFileReader.h"
#include "output/showimage/TickFileWriter.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static std::FILE* sink = std::fopen("/dev/null", "wb");
    const int length = static_cast<int>(size);
    ShowFileReader::ReportSceneCount(data, length, [](EventData*) {});
    int sections = 0;
    if (!ShowFileReader::SectionCount(data, length, sections)) return 0;
    ShowFileReader reader;
    for (int section = 0; section < sections && section < 16; ++section) {
        TickFileWriter writer(sink);
        if (!reader.Open(data, length, section, writer.Callback())) continue;
        // Every frame consumes input: the walk ends within the image.
        for (int frames = 0; reader.HasMore(); ++frames) {
            if (frames > length) std::abort();
            reader.NextFrame();
        }
        reader.Reset();
    }
    return 0;
}
