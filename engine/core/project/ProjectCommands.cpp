// The project commands: save, load, reset and the state dump.
#include "AtomicFile.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/project/ProjectFile.h"
#include "core/project/ProjectModel.h"

#include <memory>

using zuvaro::dmx::ProjectFile;
using zuvaro::dmx::ProjectModel;

int DmxMng::OnDumpState(EventData*) { return zu::kOk; }

int DmxMng::OnReset(EventData*) {
    StopPlayback();
    ClearFixtures();
    ClearUniverses();
    ClearAreas();
    auto* global = new zuvaro::dmx::Area(this);
    global->name = "Global area";
    int id = -1;
    if (AddArea(global, &id) != zu::kOk) delete global;
    return zu::kOk;
}

int DmxMng::OnSaveToFile(EventData* ed) {
    std::string path;
    if (ed == nullptr || !ed->GetString("path", path)) return zu::kFail;
    const std::string target = ProjectFile::SavePath(path);
    // Written beside the target and renamed over it: a failed save leaves the old file whole.
    const bool written = zu::WriteFileAtomic(target, [&](const zu::AtomicPut& put) {
        return ProjectFile::Write(*this, put);
    });
    return written ? zu::kOk : zu::kFileWrite;
}

int DmxMng::OnLoadFromFile(EventData* ed) {
    std::string path;
    if (ed == nullptr || !ed->GetString("path", path)) return zu::kFail;
    // The whole file becomes a new model first, read without the engine lock so that
    // other callers are answered meanwhile; the project changes only when it all read,
    // under the lock in one step. The old project is deleted after the lock is let go.
    ProjectModel loaded;
    if (int rc = ProjectFile::ReadFile(path, *this, loaded); rc != zu::kOk) return rc;
    return UnderEngine([&] {
        ProjectFile::BindModels(*this, loaded);
        StopPlayback();
        fixtures.swap(loaded.fixtures);
        universes.swap(loaded.universes);
        areas.swap(loaded.areas);
        return zu::kOk;
    });
}

int DmxMng::BuildOnProject(EventData* ed, const std::function<int(DmxMng& project)>& build) {
    std::string path;
    if (ed == nullptr || !ed->GetString("project", path)) return build(*this);
    // The copy is an engine without devices, player or server: only its model is used.
    auto copy = std::make_unique<DmxMng>();
    copy->fixture_models = fixture_models;
    return WithoutEngine([&]() -> int {
        // The shared models stay this engine's; the copy goes before the lock is taken back.
        struct Drop {
            std::unique_ptr<DmxMng>& mng;
            ~Drop() {
                mng->fixture_models.clear();
                mng.reset();
            }
        } drop{copy};
        ProjectModel loaded;
        if (int rc = ProjectFile::ReadFile(path, *copy, loaded); rc != zu::kOk) return rc;
        ProjectFile::BindModels(*copy, loaded);
        copy->fixtures.swap(loaded.fixtures);
        copy->universes.swap(loaded.universes);
        copy->areas.swap(loaded.areas);
        return build(*copy);
    });
}
