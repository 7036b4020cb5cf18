// The project commands: save, load, reset and the state dump.
#include "AtomicFile.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/project/ProjectFile.h"
#include "core/project/ProjectModel.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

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
    if (!written) return zu::kFileWrite;
    int keep = 0;
    if (ed->GetInt("keep", keep) && keep != 0) KeepProjectCopy(target);
    return zu::kOk;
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

// A project file read into an engine of its own, and the file's identity when it was
// read. A copy that a save keeps is read by the copy worker; its builds wait for that read.
struct DmxMng::KeptProject {
    std::string path;
    struct stat file {};
    std::unique_ptr<DmxMng> mng = std::make_unique<DmxMng>();

    ~KeptProject() {
        // The fixture models are the live engine's.
        mng->fixture_models.clear();
    }
    bool Is(const std::string& other, const struct stat& info) const {
        return path == other && file.st_dev == info.st_dev && file.st_ino == info.st_ino &&
               file.st_size == info.st_size && file.st_mtim.tv_sec == info.st_mtim.tv_sec &&
               file.st_mtim.tv_nsec == info.st_mtim.tv_nsec;
    }

    // Reads the file into the copy's model, its fixtures not yet bound to fixture models.
    void Read() {
        ProjectModel loaded;
        const int rc = ProjectFile::ReadFile(path, *mng, loaded);
        if (rc == zu::kOk) {
            mng->fixtures.swap(loaded.fixtures);
            mng->universes.swap(loaded.universes);
            mng->areas.swap(loaded.areas);
        }
        std::lock_guard<std::mutex> hold(mutex);
        result = rc;
        read = true;
        read_done.notify_all();
    }
    // Waits until the file is read; then, the first time, binds the fixtures to `models`
    // (the live engine's, taken under its lock). The read's result.
    int Ready(const std::map<int, zuvaro::dmx::FixtureModel*>& models) {
        std::unique_lock<std::mutex> hold(mutex);
        read_done.wait(hold, [&] { return read; });
        if (result == zu::kOk && !bound) {
            mng->fixture_models = models;
            for (const auto& [id, fixture] : mng->fixtures) mng->UpdateChannelCount(fixture);
            bound = true;
        }
        return result;
    }

    std::mutex mutex;
    std::condition_variable read_done;
    bool read = false;
    bool bound = false;
    int result = zu::kOk;
};

// One thread that reads the copies saves keep and deletes the copies let go, so that
// neither takes the time of the command that asks. It takes no lock of the engine; the
// engine joins it when it ends.
struct DmxMng::CopyWorker {
    CopyWorker() : thread([this] { Run(); }) {}
    ~CopyWorker() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    void Post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            tasks.push_back(std::move(task));
        }
        wake.notify_all();
    }
    void Run() {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            wake.wait(hold, [&] { return stopping || !tasks.empty(); });
            if (tasks.empty()) return;  // stopping, with every task done
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            hold.unlock();
            task();
            task = nullptr;  // what the task held goes on this thread
            hold.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::thread thread;  // last: it starts once the rest is made
};

void DmxMng::RetireProjectCopy(std::shared_ptr<KeptProject> copy) {
    if (!copy) return;
    std::lock_guard<std::mutex> hold(kept_mutex_);
    if (!copy_worker_) copy_worker_ = std::make_shared<CopyWorker>();
    copy_worker_->Post([copy = std::move(copy)]() mutable { copy.reset(); });
}

void DmxMng::StopCopyWorker() {
    std::shared_ptr<CopyWorker> worker;
    {
        std::lock_guard<std::mutex> hold(kept_mutex_);
        worker.swap(copy_worker_);
    }
    worker.reset();  // joined outside the lock: its tasks take none but their own
}

void DmxMng::KeepProjectCopy(const std::string& path) {
    auto fresh = std::make_shared<KeptProject>();
    fresh->path = path;
    if (::stat(path.c_str(), &fresh->file) != 0) return;
    std::shared_ptr<KeptProject> replaced;
    {
        std::lock_guard<std::mutex> hold(kept_mutex_);
        replaced.swap(kept_project_);
        kept_project_ = fresh;
        if (!copy_worker_) copy_worker_ = std::make_shared<CopyWorker>();
        copy_worker_->Post([fresh] { fresh->Read(); });
    }
    RetireProjectCopy(std::move(replaced));
}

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
    const bool fresh = !kept;
    if (fresh) {
        kept = std::make_shared<KeptProject>();
        kept->path = path;
        kept->file = info;
    }
    // The copy is an engine without devices, player or server: only its model is used. It
    // shares this engine's fixture models, which are only ever added.
    const std::map<int, zuvaro::dmx::FixtureModel*> models = fixture_models;
    return WithoutEngine([&]() -> int {
        if (fresh) kept->Read();
        if (const int rc = kept->Ready(models); rc != zu::kOk) {
            std::shared_ptr<KeptProject> failed;
            {
                std::lock_guard<std::mutex> hold(kept_mutex_);
                if (kept_project_ == kept) failed.swap(kept_project_);
            }
            return rc;
        }
        if (fresh) {
            std::shared_ptr<KeptProject> replaced;
            {
                std::lock_guard<std::mutex> hold(kept_mutex_);
                replaced.swap(kept_project_);
                kept_project_ = kept;
            }
            RetireProjectCopy(std::move(replaced));
        }
        return build(*kept->mng);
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
    // Deleted by the copy worker (or by a build still using it, when that ends).
    RetireProjectCopy(std::move(released));
    return zu::kOk;
}
