#include "core/manager/DmxMng.h"

#include "DmxLog.h"
#include "ZuOS.h"
#include "core/manager/ModelGeneration.h"
#include "core/model/Area.h"
#include "output/cloud/DeviceCloudServer.h"
#include "output/controller/VantoMng.h"
#include "output/light/HidLightDevice.h"
#include "output/playback/PlaybackEngine.h"
#include "output/showimage/ShowFileReader.h"

#include <cstdlib>

namespace {
// Commands nest when a reply callback issues a further command; deferred work runs
// once the outermost command on the thread has returned and released the lock.
thread_local int t_command_depth = 0;
thread_local std::vector<std::function<void()>> t_deferred;
// The controller lock of the command running on this thread, when it speaks to a controller.
thread_local std::unique_lock<std::recursive_mutex>* t_controller = nullptr;

// Control-key tracing of request texts: there is no keyboard state to read here, so
// ZU_LOG_REQUESTS switches it on.
bool TraceRequests() {
    static const bool on = std::getenv("ZU_LOG_REQUESTS") != nullptr;
    return on;
}
// The device scan touches nothing of the engine and waits up to a second for network
// answers per interface: meanwhile other commands and the playback tick go on.
bool RunsWithoutEngineLock(const std::string& command) { return command == "ScanConnectedDevice"; }

// Commands that exchange frames with a controller, read its link or replace controllers.
// While a transfer holds the controller they fail at once (7) rather than wait for it.
bool NeedsController(const std::string& command) {
    if (command == "SetCurrentDevice") return true;
    if (command.rfind("DmxQController", 0) != 0) return false;
    return command != "DmxQControllerLinked" && command != "DmxQControllerAddFixtureModel" &&
           command.rfind("DmxQControllerCompileToFile", 0) != 0;
}
}  // namespace

DmxMng::DmxMng() : DMXObj(nullptr) {}

DmxMng::~DmxMng() {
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
    if (t_command_depth == 0) {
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
    engine_lock_.unlock();
    const int result = exchange();
    t_controller->unlock();
    engine_lock_.lock();
    return result;
}

int DmxMng::WithoutEngine(const std::function<int()>& work) {
    if (t_controller == nullptr || !t_controller->owns_lock()) return work();
    struct Relock {
        std::recursive_mutex& lock;
        ~Relock() { lock.lock(); }
    };
    engine_lock_.unlock();
    const Relock relock{engine_lock_};
    return work();
}

bool DmxMng::ReplyWalk(EventData* request, JsonReply& reply) {
    EndSignReader reader;
    reply.SendTo(request, reader.Callback());
    return reader.stopped();
}

int DmxMng::NotBuilt(EventData*) { return zu::kUnknownCommand; }

int DmxMng::Magic(const std::string& command, EventData* data) {
    DmxLog(kLogInfo, "DmxMng", "magic->%s", command.c_str());
    if (data != nullptr && TraceRequests()) DmxLog(kLogInfo, "DmxMng", "ed->%s", data->json.c_str());

    int result = zu::kUnknownCommand;
    auto it = commands_.find(command);
    if (it != commands_.end()) {
        ++t_command_depth;
        if (RunsWithoutEngineLock(command)) {
            result = (this->*(it->second))(data);
        } else {
            std::lock_guard<std::recursive_mutex> lock(engine_lock_);
            std::unique_lock<std::recursive_mutex> controller(controller_lock_, std::defer_lock);
            if (NeedsController(command) && !controller.try_lock()) {
                result = zu::kWriteFailed;
            } else {
                auto* outer = t_controller;
                t_controller = controller.owns_lock() ? &controller : nullptr;
                // Any command may change the model, before and after what it renders itself.
                zuvaro::dmx::ModelChanged(this);
                result = (this->*(it->second))(data);
                zuvaro::dmx::ModelChanged(this);
                t_controller = outer;
            }
        }
        --t_command_depth;
        if (t_command_depth == 0) DeliverDeferred();
    }
    if (result != zu::kOk) DmxLog(kLogError, "DmxMng", "%s failed(%d)", command.c_str(), result);
    return result;
}
