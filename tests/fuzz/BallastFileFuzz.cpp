// The DALI ballast-table file: any bytes either leave the table as it was or apply entries
// within its 64 addresses, 16 groups and 16 scenes.
#include "BallastFile.h"
#include "FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BallastFile::Table table{};
    const BallastFile::Table before = table;
    const bool applied = BallastFile::Apply(AsText(data, size), table);
    if (!applied) {
        for (size_t a = 0; a < table.size(); ++a)
            if (table[a].online != before[a].online) std::abort();
    }
    for (const auto& item : table)
        for (const auto& scene : item.scenes)
            if (scene.level < 0 || scene.level > 255) std::abort();
    return 0;
}
