#include "core/manager/DmxMng.h"

#include "DmxLog.h"
#include "JsonRead.h"
#include "ZuOS.h"
#include "core/manager/ModelGeneration.h"
#include "core/model/Area.h"
#include "output/cloud/DeviceCloudServer.h"
#include "output/controller/VantoMng.h"
#include "output/light/HidLightDevice.h"
#include "output/playback/PlaybackEngine.h"
#include "output/showimage/ShowFileReader.h"

#include <cstdlib>
#include <new>

namespace {
// Commands nest when a reply callback issues a further command; deferred work runs
// once the outermost command on the thread has returned and released the lock.
thread_local int t_command_depth = 0;
thread_local std::vector<std::function<void()>> t_deferred;
// The controller lock of the command running on this thread, when it speaks to a controller.
thread_local std::unique_lock<std::recursive_mutex>* t_controller = nullptr;

// Engine-lock acquisitions by commands on this thread: an exchange lets the engine go
// only when the outermost command holds it once.
thread_local int t_engine_depth = 0;
// Set while this thread's command exchanges frames with the engine lock let go: work
// queued meanwhile runs at once.
thread_local bool t_engine_let_go = false;

// Control-key tracing of request texts: there is no keyboard state to read here, so
// ZU_LOG_REQUESTS switches it on.
bool TraceRequests() {
    static const bool on = std::getenv("ZU_LOG_REQUESTS") != nullptr;
    return on;
}

// Whether a member naming a file ("path", "proj_path", "project") holds a NUL: read as a
// C string it would name another file, the one cut at the NUL.
bool NamesFileWithNul(const EventData& data) {
    for (const char* key : {"path", "proj_path", "project"})
        if (const zu::json::Value* v = zu::json::Member(data.doc, key); v != nullptr && zu::json::HoldsNul(*v))
            return true;
    return false;
}

bool UsesDeviceLink(DmxMng::CommandUse use) {
    return use == DmxMng::CommandUse::kControllerLink || use == DmxMng::CommandUse::kUsbDevice;
}

// Lets a held lock go for a scope and takes it back at its end, also when an exception
// leaves the scope.
class ScopedUnlock {
public:
    explicit ScopedUnlock(std::recursive_mutex& mutex) : mutex_(mutex) { mutex_.unlock(); }
    ~ScopedUnlock() { mutex_.lock(); }
    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

private:
    std::recursive_mutex& mutex_;
};

// Lets a unique lock go at the end of a scope.
class ReleaseAtEnd {
public:
    explicit ReleaseAtEnd(std::unique_lock<std::recursive_mutex>& lock) : lock_(lock) {}
    ~ReleaseAtEnd() {
        if (lock_.owns_lock()) lock_.unlock();
    }
    ReleaseAtEnd(const ReleaseAtEnd&) = delete;
    ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;

private:
    std::unique_lock<std::recursive_mutex>& lock_;
};

// Sets a thread-local value for a scope and gives the old one back at its end.
template <class T>
class ScopedValue {
public:
    ScopedValue(T& slot, T value) : slot_(slot), old_(slot) { slot_ = value; }
    ~ScopedValue() { slot_ = old_; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& slot_;
    T old_;
};
}  // namespace

DmxMng::DmxMng() : DMXObj(nullptr) {}

DmxMng::~DmxMng() {
    // The copies share the fixture models that Release deletes: the worker reading or
    // deleting them ends first.
    StopCopyWorker();
    kept_project_.reset();
    Release();
    zuvaro::dmx::ForgetModelGeneration(this);
}

int DmxMng::Init(std::string mode, std::string link) {
    DmxLog(kLogInfo, "DmxMng", "**** HardwareSN : %s ", ZuOSGetSN());
    DmxLog(kLogInfo, "DmxMng", "**** SoftwareVER: %s ", ZuOSGetCompileVersion());
    DmxLog(kLogInfo, "DmxMng", "**** SoftwareDT : %s ", ZuOSGetCompileDateTime());
    DmxLog(kLogInfo, "DmxMng", "**** IMEI       : %s ", ZuOSGetIMEI());

    if (mode != "demo") {
        // USB light device: described now, opened by "DmxLightConnect".
        light_device = new HidLightDevice();
        // The controller manager: over USB, or the controllers found at the link address.
        controller_manager = new VantoMng();
        controller_manager->Connect(mode, link);
    }

    RegisterCommands();

    ClearFixtures();
    ClearUniverses();
    ClearAreas();

    auto* global = new zuvaro::dmx::Area(this);
    global->name = "Global area";
    int global_id = -1;
    if (AddArea(global, &global_id) != zu::kOk) delete global;

    // Player: its thread starts with the first "ScenePlay".
    player = new PlaybackEngine(this);

    // Show-file reader, then the HTTP API server.
    show_reader = new ShowFileReader();
    cloud_server = DeviceCloudServer::FromEnvironment(this, "368246761717");
    if (cloud_server != nullptr) cloud_server->Start();
    return zu::kOk;
}

int DmxMng::Release() {
    if (released_) return zu::kOk;
    released_ = true;

    // The API thread may be waiting for the engine lock: stop and join it without holding it.
    if (cloud_server != nullptr) {
        cloud_server->Stop();
        delete cloud_server;
        cloud_server = nullptr;
    }

    // Devices go under the lock, so a command raised by a playback event finds none; a
    // transfer in its exchange ends first.
    {
        std::lock_guard<std::recursive_mutex> controller(controller_lock_);
        std::lock_guard<std::recursive_mutex> lock(engine_lock_);
        delete light_device;  // closes its handle
        light_device = nullptr;
        if (controller_manager != nullptr) {
            controller_manager->Destroy();
            delete controller_manager;
            controller_manager = nullptr;
        }
    }

    // The player stops playback and joins its thread without the lock: a tick may be
    // waiting for it.
    delete player;
    player = nullptr;

    // Show-file reader.
    delete show_reader;
    show_reader = nullptr;

    // The project: fixtures, universes, areas with all they hold, fixture models.
    zuvaro::dmx::ModelChanged(this);
    ClearFixtures();
    ClearUniverses();
    ClearAreas();
    ClearFixtureModels();
    retired_.clear();
    return zu::kOk;
}

void DmxMng::RunAfterCommand(std::function<void()> fn) {
    if (t_command_depth == 0 || t_engine_let_go) {
        fn();
        return;
    }
    t_deferred.push_back(std::move(fn));
}

void DmxMng::DeliverDeferred() {
    while (!t_deferred.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(t_deferred);
        for (auto& fn : batch) fn();
    }
}

int DmxMng::ExchangeWithoutEngine(const std::function<int()>& exchange) {
    // Outside a command that holds the controller the exchange keeps the engine lock.
    if (t_controller == nullptr) return exchange();
    if (!t_controller->owns_lock() && !t_controller->try_lock()) return zu::kWriteFailed;
    // Declared in this order, the controller is let go before the engine is taken back.
    ScopedUnlock engine(engine_lock_);
    ReleaseAtEnd controller(*t_controller);
    const bool engine_free = t_engine_depth == 1;
    ScopedValue<bool> let_go(t_engine_let_go, engine_free);
    // What a command queued before runs now, ahead of what the exchange finds.
    if (engine_free) DeliverDeferred();
    return exchange();
}

int DmxMng::ShortExchangeWithoutEngine(const std::function<int()>& exchange) {
    {
        std::lock_guard<std::mutex> lock(short_mutex_);
        ++short_exchanges_;
    }
    // Counted down once the link is let go, also when the exchange throws.
    struct Done {
        DmxMng& mng;
        ~Done() {
            {
                std::lock_guard<std::mutex> lock(mng.short_mutex_);
                --mng.short_exchanges_;
            }
            mng.short_done_.notify_all();
        }
    } done{*this};
    return ExchangeWithoutEngine(exchange);
}

bool DmxMng::ShortExchangeUnderWay() {
    std::lock_guard<std::mutex> lock(short_mutex_);
    return short_exchanges_ > 0;
}

void DmxMng::AwaitShortExchanges() {
    std::unique_lock<std::mutex> lock(short_mutex_);
    short_done_.wait(lock, [this] { return short_exchanges_ == 0; });
}

bool DmxMng::HoldsControllerLink() const { return t_controller != nullptr && t_controller->owns_lock(); }

int DmxMng::WithoutEngine(const std::function<int()>& work) {
    if (t_controller == nullptr || !t_controller->owns_lock()) return work();
    ScopedUnlock engine(engine_lock_);
    return work();
}

int DmxMng::UnderEngine(const std::function<int()>& work) {
    std::lock_guard<std::recursive_mutex> lock(engine_lock_);
    ScopedValue<int> engine_depth(t_engine_depth, t_engine_depth + 1);
    zuvaro::dmx::ModelChanged(this);
    const int result = work();
    zuvaro::dmx::ModelChanged(this);
    return result;
}

bool DmxMng::ReplyWalk(EventData* request, JsonReply& reply) {
    EndSignReader reader;
    reply.SendTo(request, reader.Callback());
    return reader.stopped();
}

int DmxMng::NotBuilt(EventData*) { return zu::kUnknownCommand; }

int DmxMng::Call(Handler handler, EventData* data) {
    if (data != nullptr && data->Refused()) {
        DmxLog(kLogError, "DmxMng", "request nested too deep, too large to read or not UTF-8");
        return zu::kFail;
    }
    if (data != nullptr && NamesFileWithNul(*data)) {
        DmxLog(kLogError, "DmxMng", "file name holds a NUL character");
        return zu::kFail;
    }
    // What a command stores, and so every reply and file, stays well-formed text.
    if (data != nullptr && !zu::json::AllTextUtf8(data->doc)) {
        DmxLog(kLogError, "DmxMng", "request holds text that is not UTF-8");
        return zu::kFail;
    }
    // A command that runs out of memory fails alone: the process and the engine go on.
    try {
        return (this->*handler)(data);
    } catch (const std::bad_alloc&) {
        DmxLog(kLogError, "DmxMng", "out of memory");
        return zu::kFail;
    }
}

int DmxMng::Magic(const std::string& command, EventData* data) {
    DmxLog(kLogInfo, "DmxMng", "magic->%s", command.c_str());
    if (data != nullptr && TraceRequests()) DmxLog(kLogInfo, "DmxMng", "ed->%s", data->json.c_str());

    int result = zu::kUnknownCommand;
    auto it = commands_.find(command);
    if (it != commands_.end()) {
        const Handler handler = it->second.handler;
        const CommandUse use = it->second.use;
        // Counted back also when a reply callback throws through the command.
        ScopedValue<int> depth(t_command_depth, t_command_depth + 1);
        if (use == CommandUse::kNoEngineLock) {
            result = Call(handler, data);
        } else {
            const bool needs_link = UsesDeviceLink(use);
            for (bool wait_for_link = true; wait_for_link;) {
                wait_for_link = false;
                std::unique_lock<std::recursive_mutex> lock(engine_lock_);
                ScopedValue<int> engine_depth(t_engine_depth, t_engine_depth + 1);
                std::unique_lock<std::recursive_mutex> controller(controller_lock_, std::defer_lock);
                // A command on a device link never interleaves with another exchange: it is
                // turned away at once rather than wait for a transfer, and waits for a short
                // exchange with the engine let go when it holds the engine for itself alone.
                // One that reads the link's state is answered either way.
                if (needs_link || use == CommandUse::kLinkState) controller.try_lock();
                if (needs_link && !controller.owns_lock()) {
                    wait_for_link = t_engine_depth == 1 && ShortExchangeUnderWay();
                    if (!wait_for_link) result = zu::kWriteFailed;
                } else {
                    ScopedValue<std::unique_lock<std::recursive_mutex>*> held(
                        t_controller, controller.owns_lock() ? &controller : nullptr);
                    // Live output shares the link with its watch; any other exchange takes it.
                    if (use == CommandUse::kControllerLink && handler != &DmxMng::OnDmxQControllerControl &&
                        controller.owns_lock() && controller_manager != nullptr)
                        controller_manager->HandOver();
                    // Any command may change the model, before and after what it renders itself.
                    zuvaro::dmx::ModelChanged(this);
                    result = Call(handler, data);
                    zuvaro::dmx::ModelChanged(this);
                }
                if (wait_for_link) {
                    lock.unlock();
                    AwaitShortExchanges();
                }
            }
        }
    }
    if (t_command_depth == 0) DeliverDeferred();
    if (result != zu::kOk) DmxLog(kLogError, "DmxMng", "%s failed(%d)", command.c_str(), result);
    return result;
}
