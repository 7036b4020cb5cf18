#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EventData.h"
#include "JsonReply.h"
#include "ResultCodes.h"
#include "core/manager/ISubject.h"
#include "core/model/ChannelStep.h"
#include "core/model/DMXObj.h"
#include "core/model/Track.h"
#include "output/playback/PlaybackHost.h"

namespace zuvaro::dmx {
class Fixture;
class Universe;
class Area;
class FixtureModel;
class Group;
class RectObj;
class Scene;
class Effect;
class Trigger;
class TimeTrigger;
class Role;
class RectRole;
}  // namespace zuvaro::dmx

namespace cv {
class Mat;
}

class PlaybackEngine;
class ShowFileReader;
class SectionEncoder;
class ByteBuffer;
class HidLightDevice;
class ByteBuffer;
class VantoMng;
class VantoDevice;
class DeviceCloudServer;

// The engine manager and handle of the engine library: owns the project model,
// the command table, the player, the show-file reader, the devices and the HTTP API.
class DmxMng : public ISubject, public zuvaro::dmx::DMXObj, public PlaybackHost {
public:
    using Handler = int (DmxMng::*)(EventData*);

    // What a command reaches besides the project, fixed where the command is registered.
    enum class CommandUse {
        kEngine,        // the project and the engine's own state only
        kNoEngineLock,  // touches nothing of the engine: runs without the engine lock
        // Exchanges frames with a controller or replaces controllers: refused (7) while a
        // transfer holds the controller's link; while a short exchange holds it, the command
        // waits for it without the engine lock (unless called from inside another command).
        kControllerLink,
        // The USB light device, which shares the USB controller's ids: refused (7) while a
        // transfer holds the controller's link, so that its frames never land inside one;
        // waits for a short exchange as above.
        kUsbDevice,
        // Reads what the engine knows of the controller's link: answered during a transfer
        // too, from what the transfer last found.
        kLinkState,
    };
    struct Command {
        Handler handler = nullptr;
        CommandUse use = CommandUse::kEngine;
    };

    DmxMng();
    ~DmxMng() override;
    DmxMng(const DmxMng&) = delete;
    DmxMng& operator=(const DmxMng&) = delete;

    zuvaro::dmx::DMXObj* GetOwner() override { return nullptr; }

    int Init(std::string mode, std::string link);
    int Magic(const std::string& command, EventData* data);
    int Release();

    // The one engine lock: held while a command runs and while a playback tick renders.
    std::recursive_mutex& EngineLock() override { return engine_lock_; }

    // Queues work (playback events) to run after the outermost command on this thread
    // has released the engine lock.
    void RunAfterCommand(std::function<void()> fn) override;

    // Sends one reply built in `reply` to the request's callback.
    static void Reply(EventData* request, JsonReply& reply) { reply.SendTo(request); }
    // Sends one reply of a walk; returns true when the caller answered "end_sign".
    static bool ReplyWalk(EventData* request, JsonReply& reply);

    const std::map<std::string, Command>& Commands() const { return commands_; }

    // Project model, each map keyed by id in ascending order.
    std::map<int, zuvaro::dmx::Fixture*> fixtures;
    std::map<int, zuvaro::dmx::Universe*> universes;
    std::map<int, zuvaro::dmx::Area*> areas;
    std::map<int, zuvaro::dmx::FixtureModel*> fixture_models;

    // Project model: registries and area containers. Insertions follow the id rule
    // (0 or -1 takes the largest id plus 1, 1 when empty; a taken id is refused with 1).
    // Del only unlists an object (the GUI may still hold its address; it is freed at
    // teardown); Clear deletes.
    // ForEach walks in ascending id order and stops after a visit that gives true.
    template <class T>
    using Visitor = std::function<bool(T*)>;

    int AddFixture(zuvaro::dmx::Fixture* fixture, int* id);
    int FindFixture(int id, zuvaro::dmx::Fixture*& out) const;
    int ForEachFixture(const Visitor<zuvaro::dmx::Fixture>& visit) const;
    void ClearFixtures();

    int AddUniverse(zuvaro::dmx::Universe* universe, int* id);
    int ForEachUniverse(const Visitor<zuvaro::dmx::Universe>& visit) const;
    void ClearUniverses();

    int AddArea(zuvaro::dmx::Area* area, int* id);
    int FindArea(int id, zuvaro::dmx::Area*& out) const;
    int ForEachArea(const Visitor<zuvaro::dmx::Area>& visit) const;
    void ClearAreas();
    int DelArea(int id);
    // Exchange an area with its neighbour; ids stay with the positions.
    int MoveUpArea(int id, int* new_id);
    int MoveDownArea(int id, int* new_id);

    int FindFixtureModel(int id, zuvaro::dmx::FixtureModel*& out) const;
    int ForEachFixtureModel(const Visitor<zuvaro::dmx::FixtureModel>& visit) const;
    void ClearFixtureModels();

    int AddGroupToArea(int area_id, zuvaro::dmx::Group* group, int* id);
    int FindGroup(int area_id, int id, zuvaro::dmx::Group*& out) const;
    int DelGroupOfArea(int area_id, int id);
    int ForEachGroupOfArea(int area_id, const Visitor<zuvaro::dmx::Group>& visit) const;

    int AddRectToArea(int area_id, zuvaro::dmx::RectObj* rect, int* id);
    int FindRect(int area_id, int id, zuvaro::dmx::RectObj*& out) const;
    int DelRectOfArea(int area_id, int id);
    int ForEachRectOfArea(int area_id, const Visitor<zuvaro::dmx::RectObj>& visit) const;

    // A next scene id of -1 becomes the new scene's own id.
    int AddSceneToArea(int area_id, zuvaro::dmx::Scene* scene, int* id, int* next_scene_id, int cycles);
    int FindScene(int area_id, int scene_id, zuvaro::dmx::Scene*& out) const override;
    // Scenes that followed the removed one get next_scene_id -1.
    int DelSceneOfArea(int area_id, int scene_id);
    int ForEachSceneOfArea(int area_id, const Visitor<zuvaro::dmx::Scene>& visit) const;
    // Exchange a scene with its neighbour; its next_scene_id links, port triggers and time
    // triggers follow it.
    int MoveUpSceneOfArea(int area_id, int scene_id, int* new_id);
    int MoveDownSceneOfArea(int area_id, int scene_id, int* new_id);

    // Port triggers are keyed by the port as given (0 and -1 included).
    int AddTriggerToArea(int area_id, zuvaro::dmx::Trigger* trigger, int* port);
    int FindTrigger(int area_id, int port, zuvaro::dmx::Trigger*& out) const;
    int DelTriggerOfArea(int area_id, int port);
    int ForEachTriggerOfArea(int area_id, const Visitor<zuvaro::dmx::Trigger>& visit) const;

    int AddTimeTriggerToArea(int area_id, zuvaro::dmx::TimeTrigger* trigger, int* id);
    int FindTimeTrigger(int area_id, int id, zuvaro::dmx::TimeTrigger*& out) const;
    int DelTimeTriggerOfArea(int area_id, int id);
    int ForEachTimeTriggerOfArea(int area_id, const Visitor<zuvaro::dmx::TimeTrigger>& visit) const;

    // Roles: a new role has one empty track per channel group of the fixture's model.
    int NewRole(int area_id, int scene_id, int fixture_id, zuvaro::dmx::Role*& out);
    int GetOrAddRole(int area_id, int scene_id, int fixture_id, zuvaro::dmx::Role*& out);
    int NewRectRole(int area_id, int scene_id, int rect_id, zuvaro::dmx::RectRole*& out);
    int GetOrAddRectRole(int area_id, int scene_id, int rect_id, zuvaro::dmx::RectRole*& out);

    // channel_count = the sum of the model's channel groups; 1 when the model is unknown.
    int UpdateChannelCount(zuvaro::dmx::Fixture* fixture) const;
    // Reads the whole regular file at path when it is at most `largest` bytes: 0, or 1 when
    // it cannot be read, is larger or changes while read (the log says which).
    static int ReadFile(const std::string& path, uint64_t largest, std::string& out);
    // The largest project file the engine reads.
    static uint64_t LargestProjectFile();
    // Replaces the file through a temporary beside it; true only when all of data was
    // written (empty data leaves an empty file and gives false).
    static bool WriteFile(const std::string& path, const std::string& data);

    // ---- fixture, universe, fixture-model, area, group, rectangle and trigger commands ----
    // Registers a fixture under the id rule, rebuilds area 1's fixture list from every
    // fixture and places the new one on the first free spot of the 10-unit layout grid.
    // 1 when area 1 is missing (nothing is registered then) or the id is taken.
    int AddFixtureToProject(zuvaro::dmx::Fixture* fixture, int* id);
    // Whether channels [addr, addr + count) of the universe overlap a patched fixture's;
    // ranges that only touch do not.
    bool IsChannelRangeTaken(int universe_id, int addr, int count) const;
    // The box around every fixture whose id is not in ids; it always holds the origin.
    zuvaro::dmx::RectObj GetOtherFixturesBounds(const std::vector<int>& ids) const;
    // Whether a fixture lies under a layout rectangle: on each axis an edge of the
    // rectangle lies strictly inside the fixture's span, or the span lies within the
    // rectangle's. Spans that only touch do not meet.
    static bool FixtureIntersectsRect(const zuvaro::dmx::Fixture& fixture, const zuvaro::dmx::RectObj& rect);
    // Drops the links of a track whose role is about to be freed: each linked effect
    // loses one link and is destroyed when none is left.
    static void ReleaseTrackLinks(zuvaro::dmx::Scene* scene, const zuvaro::dmx::Track& track);

    // Rendering family. One tick of a scene into a frame. The universe table belongs to the
    // caller: row = universe id (1..256), column = DMX address (1..512); steps that
    // fall outside it are dropped. Each gives an engine result code.
    // The fixture's own role tracks, from its "addr".
    int RenderFixture(int area_id, int scene_id, int fixture_id, int tick,
                      std::vector<std::vector<ChannelStep>>& universes) override;
    // The rectangle's effect on the RGB groups of every fixture of the area that lies
    // in the rectangle, over what the fixtures' own tracks wrote.
    int RenderRect(int area_id, int scene_id, int rect_id, int tick,
                   std::vector<std::vector<ChannelStep>>& universes) override;
    // The rectangle's picture at the tick, entered in frame_images under rect_id.
    int RenderRectImage(int area_id, int scene_id, int rect_id, int tick,
                        std::map<int, cv::Mat*>& frame_images) override;

    // Show-image family. The show image of an area for one universe, appended to out:
    // one section per scene in ascending id order, each scene rendered tick by tick and
    // encoded as it renders. progress (may be empty) gets the percentage done before each
    // scene and answers true to stop. 0 done; 1 no such area, or an image beyond what its
    // format can hold; 13 stopped. Nothing is appended unless the result is 0.
    int BuildDeviceImage(int area_id, int universe_id, ByteBuffer& out, std::function<bool(int)> progress);
    // Renders the scene's role fixtures of the universe at every tick of its duration
    // into the encoder.
    int CompileSceneSection(int area_id, zuvaro::dmx::Scene* scene, int universe_id, SectionEncoder& encoder);
    // One rendered tick of the compiled universe (a null row drives nothing).
    void OnCompileEvent(const ChannelStep* row, SectionEncoder& encoder);
    // Controller tables of an area, appended to out; 1 when the area is missing.
    // Time triggers: "<cron> <scene index>\n" per trigger of a scene of the area.
    int WriteTimeTriggerTable(int area_id, ByteBuffer& out);
    // Port triggers: "<port - 1> <scene index>\n" per trigger of a port above 0.
    int WritePortTriggerTable(int area_id, ByteBuffer& out);
    // One scene's entry of the scene-link table (next scene index or 0xFFFF, cycles);
    // counts the scene. Never stops a walk (gives false).
    bool WriteSceneLinkEntry(zuvaro::dmx::Scene* scene, uint16_t& count, ByteBuffer& entries,
                             const zuvaro::dmx::Area& area);
    // Scene links: u32 total length, u16 scene count, the entries.
    int WriteSceneLinkTable(int area_id, ByteBuffer& out);
    // Scene names: "<n>.<name>\r\n" per scene, n from 1.
    int WriteSceneNameTable(int area_id, std::string& out);

    // Playback family. Stops the player when it plays or is paused (event 5 once the
    // command has released the lock): the scenes it plays are about to go away.
    void StopPlayback();

    const PlaybackEngine* EnginePlayer() const override { return player; }

    PlaybackEngine* player = nullptr;
    ShowFileReader* show_reader = nullptr;
    HidLightDevice* light_device = nullptr;
    VantoMng* controller_manager = nullptr;
    DeviceCloudServer* cloud_server = nullptr;

    // USB light device: compiles the show image of an area for one universe with
    // BuildDeviceImage and sends it to the device.
    int BuildAndDownloadImage(int area_id, int universe_id, std::function<bool(int)> progress);

    // Handler of a command whose family is not available yet.
    int NotBuilt(EventData* ed);

    // Device discovery and selection: controllers on USB by HID path, and the
    // addresses that answer a discovery request sent to every local network.
    int ScanUsbDevices(std::vector<std::string>* paths);
    int ScanNetworkDevices(std::vector<std::string>* addresses);
    void BroadcastScan(std::vector<std::string>* addresses, std::string broadcast_address);

    // ---- controller commands ----
    // The controller a request addresses: its text "uuid", else the first one. 9 when
    // there is no manager or no such controller. by_uuid false: "uuid" is a receiver's
    // number, so the first controller is always taken.
    int SelectController(EventData* ed, bool by_uuid, VantoDevice*& out);
    // Sends data to the controller as one transfer of `kind` and reads it back; 1 for no
    // data, and 1, told to `ed`'s caller as {"unproved": 1}, when the controller does not
    // give back every byte as sent.
    int SendToController(VantoDevice* device, uint8_t kind, const std::string& data,
                         std::function<bool(int)> progress, EventData* ed);
    // Writes data to "path" for the commands that could also have sent it.
    static int SaveForController(const std::string& path, const std::string& data);
    // The same with a copy of the regular file `from`; 1 when it is missing, empty or unreadable.
    static int CopyForController(const std::string& from, const std::string& path);
    // Fetches a transfer of `kind` and writes it to path; the path is untouched when
    // nothing came.
    int FetchToFile(VantoDevice* device, uint8_t kind, const std::string& path, std::function<bool(int)> progress);
    // Runs an exchange with a controller with the engine lock let go, so that other
    // commands are answered while the frames go back and forth; the exchange may use
    // only its own bytes and the controller. The controller's lock is let go before
    // the engine lock is taken back: no thread waits for the engine holding it.
    int ExchangeWithoutEngine(const std::function<int()>& exchange);
    // The same for an exchange of one request and its answer (a few seconds at most): a
    // command of another thread that needs the link meanwhile waits for it, without the
    // engine lock, instead of being turned away.
    int ShortExchangeWithoutEngine(const std::function<int()>& exchange);
    // Whether the command running on this thread holds the controller's link (no transfer
    // of another thread is using it).
    bool HoldsControllerLink() const;
    // Runs work with the engine lock let go when the command holds the controller (so that
    // no controller goes meanwhile); work may use only objects of its own.
    int WithoutEngine(const std::function<int()>& work);
    // Runs work under the engine lock, as a command that uses the engine runs, from a
    // command that runs without it.
    int UnderEngine(const std::function<int()>& work);
    // The project a download builds its files from: with "project" in the request, the
    // project file it names, read into a model of its own (sharing this engine's fixture
    // models, which are only ever added) and built with the engine lock let go; otherwise
    // this engine's own project. The model is read once and kept for the download's next
    // steps, until "ReleaseProjectCopy" names the file (or another file is named or kept, or
    // the file changes); a file that "SaveToFile" wrote with "keep" is being read since that
    // save, and the build waits for that read. Gives build's result, or 15 when the file
    // is no project.
    int BuildOnProject(EventData* ed, const std::function<int(DmxMng& project)>& build);

    // Command handlers, one per command name ("DmxQControllerDisconnect" shares
    // the handler of "DmxQControllerConnect").
    // project and engine state
    int OnDumpState(EventData* ed);
    int OnReset(EventData* ed);
    int OnLoadFromFile(EventData* ed);
    int OnSaveToFile(EventData* ed);
    int OnReleaseProjectCopy(EventData* ed);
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
    int OnDelArea(EventData* ed);
    int OnMoveUpArea(EventData* ed);
    int OnMoveDownArea(EventData* ed);
    int OnForEachArea(EventData* ed);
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

    // ---- scenes, effect tracks and scene effects ----
    // A track is the channel group `group` of a fixture's role (made on first use) or
    // the one track of a rectangle's role. Each operation gives 1 for a missing area,
    // scene, fixture (or its model), channel group, slot or effect.
    // Links the effect in the slot after the largest (1 on an empty track), adds a link
    // to its count and recomputes the scene's duration.
    int AddEffectToFixture(int area_id, int scene_id, int fixture_id, int group,
                           zuvaro::dmx::Effect* effect, int* slot);
    // Links onto the rectangle's track, then clears the RGB tracks of the area's
    // fixtures under the rectangle.
    int AddEffectToRect(int area_id, int scene_id, int rect_id, zuvaro::dmx::Effect* effect, int* slot);
    int GetEffectOfFixture(int area_id, int scene_id, int fixture_id, int group, int slot,
                           zuvaro::dmx::Effect*& out);
    int GetEffectOfRect(int area_id, int scene_id, int rect_id, int slot, zuvaro::dmx::Effect*& out);
    // The first effect in slot order with tick_s <= tick < tick_e; 1 when none covers it.
    int TickToEffectOfFixture(int area_id, int scene_id, int fixture_id, int group, int tick, int* effect_id);
    int TickToEffectOfRect(int area_id, int scene_id, int rect_id, int tick, int* effect_id);
    // Unlinks the entry of `slot`, or (slot -1) every entry of `effect_id`; an effect
    // left without links is destroyed, and so is every other unlinked effect of the scene.
    int DelEffectOfFixture(int area_id, int scene_id, int fixture_id, int group, int slot, int effect_id);
    int DelEffectOfRect(int area_id, int scene_id, int rect_id, int slot, int effect_id);
    // Visits the effects of the track in slot order until the visitor gives true.
    int ForEachEffectOfFixture(int area_id, int scene_id, int fixture_id, int group,
                               const Visitor<zuvaro::dmx::Effect>& visit);
    int ForEachEffectOfRect(int area_id, int scene_id, int rect_id, const Visitor<zuvaro::dmx::Effect>& visit);
    // The free runs {start, end} of ticks (end excluded) of a fixture's track, up to the
    // scene's timeline length.
    int CollectFreePartTimes(int area_id, int scene_id, int fixture_id, int group,
                             std::vector<std::pair<int, int>>& out);
    // The free run that holds the tick; `run` keeps its value when none does.
    int FindFreePartTimeAt(int area_id, int scene_id, int fixture_id, int group, int tick,
                           std::pair<int, int>& run);
    // New unlinked effects of the class that the type names for a channel group of a
    // fixture model or for a rectangle: 1 for a missing model, group, rectangle (or one
    // without width or height) or scene, 20 when the target cannot have that type.
    int CreateEffectForFixture(int area_id, int scene_id, int fixture_model_id, int group,
                               const std::string& type, zuvaro::dmx::Effect*& out);
    int CreateEffectForRect(int area_id, int scene_id, int rect_id, const std::string& type,
                            zuvaro::dmx::Effect*& out);
    // playback
    int OnScenePlay(EventData* ed);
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
    int OnDmxQControllerWatchLink(EventData* ed);
    int OnDmxQControllerConnect(EventData* ed);
    int OnDmxQControllerDisconnect(EventData* ed);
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
    // Runs a command's handler; 1 when it runs out of memory.
    int Call(Handler handler, EventData* data);
    void DeliverDeferred();
    // Keeps an object that a command took out of the model until teardown.
    template <class T>
    void Retire(T* obj) {
        if (obj != nullptr) retired_.push_back(std::shared_ptr<void>(obj));
    }
    // Takes entry `id` out of `map` and retires its object: 0, or 1 when there is none.
    template <class T>
    int Unlist(std::map<int, T*>& map, int id) {
        auto it = map.find(id);
        if (it == map.end()) return 1;
        Retire(it->second);
        map.erase(it);
        return 0;
    }

    std::map<std::string, Command> commands_;
    std::recursive_mutex engine_lock_;
    // Held by a command that speaks to a controller or replaces one. Taken only by
    // trying while the engine lock is held, or before the engine lock.
    std::recursive_mutex controller_lock_;
    // Short exchanges under way with the controller's link held (ShortExchangeWithoutEngine);
    // a command waiting for the link sleeps on short_done_ until there are none.
    std::mutex short_mutex_;
    std::condition_variable short_done_;
    int short_exchanges_ = 0;
    // Whether a short exchange holds the controller's link now.
    bool ShortExchangeUnderWay();
    // Sleeps until no short exchange is under way; the caller holds no engine lock.
    void AwaitShortExchanges();
    std::mutex deferred_mutex_;
    std::vector<std::function<void()>> deferred_;
    // The project copy a download builds from (BuildOnProject), kept between its steps.
    struct KeptProject;
    // Starts reading the project file just saved at path, kept as the copy builds use.
    void KeepProjectCopy(const std::string& path);
    // Hands a copy let go to the copy worker, which deletes it.
    void RetireProjectCopy(std::shared_ptr<KeptProject> copy);
    // Joins the copy worker once it has done every task it was given.
    void StopCopyWorker();
    struct CopyWorker;
    std::mutex kept_mutex_;
    std::shared_ptr<KeptProject> kept_project_;
    std::shared_ptr<CopyWorker> copy_worker_;  // started with its first task
    bool released_ = false;
    std::vector<std::shared_ptr<void>> retired_;  // each deletes its object as its own type
};
