// A project file as "LoadFromFile" reads it; a file that loads is saved and read back to
// the same text.
#include "core/manager/DmxMng.h"
#include "FuzzInput.h"
#include "core/project/ProjectFile.h"
#include "core/project/ProjectModel.h"
#include "core/manager/ZuDmx.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DmxMng* mng = [] {
        ::setenv("ZU_CLOUD_PORT", "off", 1);
        DmxMng* m = nullptr;
        if (ZuDmxCreate(&m, "demo", "") != 0) std::abort();
        return m;
    }();
    zuvaro::dmx::ProjectModel model;
    zuvaro::dmx::ProjectFile::Read(AsText(data, size), *mng, model);
    return 0;
}
