/*
 * Declares the object through which the engine is driven by named commands. A name selects a
 * member-function pointer in a table, and that handler receives the request as EventData and
 * answers through JsonReply. Handlers share the model maps and the player, reader and device
 * pointers, all under one recursive engine lock. Work queued during a command runs after that lock
 * has been released. The int a handler returns is a result code; its data goes back through the
 * request's callback, once per item in a walk.
 */
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DMXObj.h"
#include "EventData.h"
#include "ISubject.h"
#include "JsonReply.h"
#include "ResultCodes.h"

namespace zuvaro::dmx {
// Forward declarations are enough because the maps below hold pointers; code that dereferences
// one, as the area walk does, has to include its header.
class Fixture;
class Universe;
class Area;
class FixtureModel;
}  // namespace zuvaro::dmx

// These types live in the global namespace, so they must be declared outside zuvaro::dmx or the
// pointers below would name different classes.
class PlaybackEngine;
class ShowFileReader;
class HidLightDevice;
class VantoMng;
class DeviceCloudServer;

// The engine manager and handle of the engine library: owns the project model,
// the command table, the player, the show-file reader, the devices and the HTTP API.
class DmxMng : public ISubject, public zuvaro::dmx::DMXObj {
public:
    using Handler = int (DmxMng::*)(EventData*);

    DmxMng();
    ~DmxMng() override;
    // A copy would share the raw model and device pointers with the original, and the mutexes
    // cannot be copied at all.
    DmxMng(const DmxMng&) = delete;
    DmxMng& operator=(const DmxMng&) = delete;

    // The manager is the top of the owner chain: a climb through GetOwner() ends here with
    // nullptr, whatever owner_ holds.
    zuvaro::dmx::DMXObj* GetOwner() override { return nullptr; }

    int Init(std::string mode, std::string link);
    // Runs a command by name under the engine lock. A callback may issue another command on the
    // same thread; the nested call gets through because the lock is recursive, and deferred work
    // still waits for the outermost one to finish.
    int Magic(const std::string& command, EventData* data);
    int Release();

    // The one engine lock: held while a command runs and while a playback tick renders.
    std::recursive_mutex& EngineLock() { return engine_lock_; }

    // Queues work (playback events) to run after the outermost command on this thread
    // has released the engine lock.
    void RunAfterCommand(std::function<void()> fn);

    // Sends one reply built in `reply` to the request's callback.
    static void Reply(EventData* request, JsonReply& reply) { reply.SendTo(request); }
    // Sends one reply of a walk; returns true when the caller answered "end_sign".
    static bool ReplyWalk(EventData* request, JsonReply& reply);

    const std::map<std::string, Handler>& Commands() const { return commands_; }

    // Project model, each map keyed by id in ascending order.
    std::map<int, zuvaro::dmx::Fixture*> fixtures;
    // The map holds raw pointers: erasing an entry does not free its object, and operator[] with
    // an unknown id inserts a null one, so look ids up with find().
    std::map<int, zuvaro::dmx::Universe*> universes;
    // No entry may be null, because the area walk calls through each pointer without testing it.
    std::map<int, zuvaro::dmx::Area*> areas;
    std::map<int, zuvaro::dmx::FixtureModel*> fixture_models;

    // This and the four pointers below start null, and as raw pointers they free nothing by
    // themselves.
    PlaybackEngine* player = nullptr;
    ShowFileReader* show_reader = nullptr;
    HidLightDevice* light_device = nullptr;
    VantoMng* controller_manager = nullptr;
    DeviceCloudServer* cloud_server = nullptr;

    // Handler of a command whose family is not available yet.
    int NotBuilt(EventData* ed);

    // Command handlers, one per command name ("DmxQControllerDisconnect" shares
    // the handler of "DmxQControllerConnect").
    // project and engine state
    int OnDumpState(EventData* ed);
    int OnReset(EventData* ed);
    int OnLoadFromFile(EventData* ed);
    int OnSaveToFile(EventData* ed);
    // show files
    int OnCompileToFile(EventData* ed);
    int OnPlayHexFile(EventData* ed);
    int OnHexFile2TickFile(EventData* ed);
    // device choice
    int OnScanConnectedDevice(EventData* ed);
    int OnSetCurrentDevice(EventData* ed);
    // fixture layout and curves
    int OnLayoutFixtures(EventData* ed);
    int OnCurveCalcArray(EventData* ed);
    int OnCurveGetDefaultPara(EventData* ed);
    // fixtures
    int OnGetFixture(EventData* ed);
    int OnAddFixture(EventData* ed);
    int OnDelFixture(EventData* ed);
    int OnForEachFixture(EventData* ed);
    int OnGetCountOfFixture(EventData* ed);
    int OnUpdateFixture(EventData* ed);
    // The spelling is part of the identifier: the definition and any table entry that points to it
    // have to use the same one.
    int OnDelteFixtureFromProject(EventData* ed);
    int OnAddFixtureBatch(EventData* ed);
    // universes
    int OnGetUniverse(EventData* ed);
    int OnAddUniverse(EventData* ed);
    int OnDelUniverse(EventData* ed);
    int OnForEachUniverse(EventData* ed);
    int OnGetCountOfUniverse(EventData* ed);
    // fixture models
    int OnGetFixtureModel(EventData* ed);
    int OnForEachFixtureModel(EventData* ed);
    int OnGetCountOfFixtureModel(EventData* ed);
    int OnDmxQControllerAddFixtureModel(EventData* ed);
    // areas
    int OnAddArea(EventData* ed);
    int OnUpdateArea(EventData* ed);
    int OnGetArea(EventData* ed);
    // Erasing an area invalidates the iterator of a walk standing on it, so this must not be
    // issued from an OnForEachArea callback for the area just shown; the recursive lock would let
    // the same thread through.
    int OnDelArea(EventData* ed);
    // `areas` iterates by key, so an area changes its place only by moving to another key, and its
    // own id must then follow, since ToJson reports that field.
    int OnMoveUpArea(EventData* ed);
    int OnMoveDownArea(EventData* ed);
    // Areas 2, 5 and 9 give three replies in that order; an "end_sign" answer to 5 stops the walk
    // before 9. An early stop still returns kOk, and so does an empty map, which sends no reply.
    int OnForEachArea(EventData* ed);
    // Takes the size of the map without a walk and sends one reply even when it is empty, with a
    // count of 0.
    int OnGetCountOfArea(EventData* ed);
    int OnInsertArea(EventData* ed);
    // groups
    int OnAddGroup(EventData* ed);
    int OnUpdateGroup(EventData* ed);
    int OnGetGroup(EventData* ed);
    int OnDelGroup(EventData* ed);
    int OnForEachGroup(EventData* ed);
    int OnGetCountOfGroup(EventData* ed);
    // rectangles
    int OnAddRect(EventData* ed);
    int OnUpdateRect(EventData* ed);
    int OnGetRect(EventData* ed);
    int OnDelRect(EventData* ed);
    int OnForEachRect(EventData* ed);
    int OnGetCountOfRect(EventData* ed);
    int OnGetFixtureIntersectRect(EventData* ed);
    // scenes
    int OnAddScene(EventData* ed);
    int OnUpdateScene(EventData* ed);
    int OnGetScene(EventData* ed);
    int OnDelScene(EventData* ed);
    int OnMoveUpScene(EventData* ed);
    int OnMoveDownScene(EventData* ed);
    int OnForEachScene(EventData* ed);
    int OnGetCountOfScene(EventData* ed);
    int OnCopyScene(EventData* ed);
    int OnSceneStrechToEnd(EventData* ed);
    int OnSceneRepeatToEnd(EventData* ed);
    // port triggers
    int OnAddTrigger(EventData* ed);
    int OnUpdateTrigger(EventData* ed);
    int OnGetTrigger(EventData* ed);
    int OnDelTrigger(EventData* ed);
    int OnForEachTrigger(EventData* ed);
    // time triggers
    int OnAddTimeTrigger(EventData* ed);
    int OnUpdateTimeTrigger(EventData* ed);
    int OnGetTimeTrigger(EventData* ed);
    int OnDelTimeTrigger(EventData* ed);
    int OnForEachTimeTrigger(EventData* ed);
    // effects on a track
    int OnAddEffect(EventData* ed);
    int OnGetEffect(EventData* ed);
    int OnUpdateEffect(EventData* ed);
    int OnDelEffect(EventData* ed);
    int OnForEachEffect(EventData* ed);
    int OnGetCountOfEffect(EventData* ed);
    int OnTickToIDOfEffect(EventData* ed);
    int OnCopyEffect(EventData* ed);
    int OnCopyEffectLink(EventData* ed);
    int OnAddEffectBatch(EventData* ed);
    // effects of a scene
    int OnSceneAddEffect(EventData* ed);
    int OnSceneGetEffect(EventData* ed);
    int OnSceneUpdateEffect(EventData* ed);
    int OnSceneDelEffect(EventData* ed);
    int OnSceneForEachEffect(EventData* ed);
    int OnSceneGetCountOfEffect(EventData* ed);
    int OnSceneJudgeSameFixtures(EventData* ed);
    int OnSceneGroupFixtures(EventData* ed);
    int OnSceneGetEffectParttimes(EventData* ed);
    // playback
    int OnScenePlay(EventData* ed);
    // A playback tick needs the engine lock that a running command holds, so waiting in a handler
    // for a tick on another thread to finish would deadlock.
    int OnSceneStop(EventData* ed);
    int OnScenePause(EventData* ed);
    int OnSceneContinue(EventData* ed);
    int OnSceneSeek(EventData* ed);
    int OnSceneGetFrameByTick(EventData* ed);
    // USB light device
    int OnDmxLightLinked(EventData* ed);
    int OnDmxLightConnected(EventData* ed);
    int OnDmxLightConnect(EventData* ed);
    int OnDmxLightDisconnect(EventData* ed);
    int OnDmxLightControl(EventData* ed);
    int OnDmxLightControlWithAck(EventData* ed);
    int OnDmxLightQuery(EventData* ed);
    int OnDmxLightScanOnlineDevice(EventData* ed);
    int OnDmxLightQueryTaskProgress(EventData* ed);
    int OnDmxLightQueryOnlineDevice(EventData* ed);
    int OnDmxLightAssignAddr(EventData* ed);
    int OnDmxLightSetState(EventData* ed);
    // Time spent in a handler is time under the engine lock, so a long transfer done inside one
    // holds up the playback ticks.
    int OnDmxLightCompileAndDownload(EventData* ed);
    int OnDmxLightDownload(EventData* ed);
    int OnDmxLightUpload(EventData* ed);
    int OnDmxLightEnableDecode(EventData* ed);
    int OnDmxLightDisableDecode(EventData* ed);
    int OnDmxLightQueryDeviceInfo(EventData* ed);
    int OnDmxLightEnableLogRWBuffer(EventData* ed);
    int OnDmxLightKeyPress(EventData* ed);
    // controllers
    int OnDmxQControllerMngScan(EventData* ed);
    int OnDmxQControllerLinked(EventData* ed);
    int OnDmxQControllerConnected(EventData* ed);
    // Serves two command names, yet a Handler is passed only the request, so connect and
    // disconnect have to be told apart by what `ed` carries.
    int OnDmxQControllerConnect(EventData* ed);
    int OnDmxQControllerControl(EventData* ed);
    int OnDmxQControllerControlWithAck(EventData* ed);
    int OnDmxQControllerQuery(EventData* ed);
    int OnDmxQControllerScanOnlineDevice(EventData* ed);
    int OnDmxQControllerQueryTaskProgress(EventData* ed);
    int OnDmxQControllerQueryOnlineDevice(EventData* ed);
    int OnDmxQControllerAssignAddr(EventData* ed);
    int OnDmxQControllerSetState(EventData* ed);
    int OnDmxQControllerEnableDecode(EventData* ed);
    int OnDmxQControllerDisableDecode(EventData* ed);
    int OnDmxQControllerQueryDeviceInfo(EventData* ed);
    int OnDmxQControllerEnableLogRWBuffer(EventData* ed);
    int OnDmxQControllerKeyPress(EventData* ed);
    int OnDmxQControllerUpdateFirmware(EventData* ed);
    int OnDmxQControllerWritePortTrigger(EventData* ed);
    // controller downloads and files
    int OnDmxQControllerCompileAndDownload(EventData* ed);
    int OnDmxQControllerCompileAndDownloadTimeTrigger(EventData* ed);
    int OnDmxQControllerCompileAndDownloadPortTrigger(EventData* ed);
    int OnDmxQControllerCompileAndDownloadSceneLink(EventData* ed);
    int OnDmxQControllerDownloadScenesNameFile(EventData* ed);
    int OnDmxQControllerDownload(EventData* ed);
    int OnDmxQControllerUpload(EventData* ed);
    int OnDmxQControllerDownloadProjectFile(EventData* ed);
    int OnDmxQControllerUploadProjectFile(EventData* ed);
    int OnDmxQControllerCompileToFile(EventData* ed);
    int OnDmxQControllerCompileToFileTimeTrigger(EventData* ed);

private:
    void RegisterCommands();
    // Queued functions may queue more work, so they have to be called without deferred_mutex_
    // held: unlike the engine lock, it is not recursive.
    void DeliverDeferred();

    // Keys are unique, so one name has one handler, while several names may point to the same one.
    std::map<std::string, Handler> commands_;
    // Every lock needs its own unlock: with two nested commands, other threads get in only after
    // both have returned.
    std::recursive_mutex engine_lock_;
    // Guards deferred_ separately from the engine lock, as the queue is emptied when that lock is
    // no longer held.
    std::mutex deferred_mutex_;
    std::vector<std::function<void()>> deferred_;
    bool released_ = false;
};
