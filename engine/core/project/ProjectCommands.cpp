// The project commands: save, load, reset and the state dump.
#include "AtomicFile.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/project/ProjectFile.h"
#include "core/project/ProjectModel.h"

#include <memory>

#include <sys/stat.h>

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

// A project file read into an engine of its own, and the file's identity when it was read.
struct DmxMng::KeptProject {
    std::string path;
    struct stat file {};
    std::unique_ptr<DmxMng> mng;
    ~KeptProject() {
        // The fixture models are the live engine's.
        if (mng) mng->fixture_models.clear();
    }
    bool Is(const std::string& other, const struct stat& info) const {
        return path == other && file.st_dev == info.st_dev && file.st_ino == info.st_ino &&
               file.st_size == info.st_size && file.st_mtim.tv_sec == info.st_mtim.tv_sec &&
               file.st_mtim.tv_nsec == info.st_mtim.tv_nsec;
    }
};

int DmxMng::BuildOnProject(EventData* ed, const std::function<int(DmxMng& project)>& build) {
    std::string path;
    if (ed == nullptr || !ed->GetString("project", path)) return build(*this);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return zu::kBadDocument;
    std::shared_ptr<KeptProject> kept;
    {
        std::lock_guard<std::mutex> hold(kept_mutex_);
        if (kept_project_ && kept_project_->Is(path, info)) kept = kept_project_;
    }
    if (kept) return WithoutEngine([&] { return build(*kept->mng); });

    // The copy is an engine without devices, player or server: only its model is used.
    auto fresh = std::make_shared<KeptProject>();
    fresh->path = path;
    fresh->file = info;
    fresh->mng = std::make_unique<DmxMng>();
    fresh->mng->fixture_models = fixture_models;
    return WithoutEngine([&]() -> int {
        DmxMng& copy = *fresh->mng;
        ProjectModel loaded;
        if (int rc = ProjectFile::ReadFile(path, copy, loaded); rc != zu::kOk) return rc;
        ProjectFile::BindModels(copy, loaded);
        copy.fixtures.swap(loaded.fixtures);
        copy.universes.swap(loaded.universes);
        copy.areas.swap(loaded.areas);
        std::shared_ptr<KeptProject> replaced;
        {
            std::lock_guard<std::mutex> hold(kept_mutex_);
            replaced.swap(kept_project_);
            kept_project_ = fresh;
        }
        replaced.reset();  // the one before goes outside the lock
        return build(copy);
    });
}

int DmxMng::OnReleaseProjectCopy(EventData* ed) {
    std::string path;
    if (ed == nullptr || !ed->GetString("project", path)) return zu::kFail;
    std::shared_ptr<KeptProject> released;
    {
        std::lock_guard<std::mutex> hold(kept_mutex_);
        if (kept_project_ && kept_project_->path == path) released.swap(kept_project_);
    }
    return zu::kOk;
}
