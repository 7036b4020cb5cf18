/*
 * Turns calls from the windows into JSON commands for the DMX engine, reads the replies through
 * callbacks, and keeps the shared selection, modified flag and device choice beside them. Most
 * requests run from a typed helper through Send to Magic, which passes the command to link_ and
 * then lets AfterCommand update the facade from the command's name and result. SendUnmarked, the
 * device scan and the background load call link_ directly where that bookkeeping must be left out
 * or done later. Changes reach the panes through NotifyObservers, while engine events come the
 * other way through SendEngineEvent and DispatchEvent. Init must succeed before a command can
 * reach an engine, and the destructor ends the threads before it destroys that engine.
 */
#include "client/UIDataServer.h"

#include <chrono>

#include "DmxLog.h"
#include "client/IPlaybackGrid.h"
#include "client/DownloadFolder.h"
#include "client/EngineLink.h"
#include "client/IPanelObserver.h"
#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "kit/KitGuiThread.h"
#include "ResultCodes.h"

#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMeta.h"
#include "core/model/Scene.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <cstdarg>
#include <set>
#include <thread>

#ifndef STAGORA_PRODUCT_VERSION
#define STAGORA_PRODUCT_VERSION ""
#endif

namespace {
constexpr int kCellSize = 30;       // layout units of one grid cell
constexpr int kFormatCapacity = 1023;  // characters FormatText keeps
}  // namespace

UIDataServer& UIDataServer::Instance()
{
    // Initialisation of a local static runs once even when several threads arrive together. Only
    // the pointer is static, so the destructor does not run at program exit for this instance.
    static UIDataServer* const instance = new UIDataServer();
    return *instance;
}

UIDataServer::UIDataServer() : link_(std::make_shared<EngineLink>()) {}

UIDataServer::~UIDataServer()
{
    // A playback thread may be waiting for the GUI thread; release it before the engine
    // joins that thread. A device task still uses the engine: stop it first.
    engineEvents_.Close();
    taskLines_.Close();
    // deviceTask is null when Init never ran, and its thread may be missing or already joined, so
    // each is tested before the join.
    if (deviceTask && deviceTask->thread && deviceTask->thread->joinable()) {
        deviceTask->stopRequested = true;
        deviceTask->thread->join();
    }
    // These threads may still be inside an engine command, so they are joined before the engine is
    // destroyed below.
    for (std::thread& thread : endingThreads_)
        thread.join();
    if (engine != nullptr)
        link_->Destroy(engine);
    engine = nullptr;
}

void UIDataServer::SetEngineLink(std::shared_ptr<EngineLink> link)
{
    // A null link is ignored, so link_ keeps pointing at an object and the calls through it need
    // no test.
    if (link)
        link_ = std::move(link);
}

int UIDataServer::Init()
{
    deviceTask = std::make_unique<DeviceTaskState>();
    if (downloadFolder.empty())
        downloadFolder = DownloadFolder::DefaultBase();
    DownloadFolder::ClearLeftovers(downloadFolder);
    const int result = link_->Create(&engine, "usb", "");
    if (result == zu::kOk && engine != nullptr) {
        if (makeCalendarProvider)
            calendarProvider = makeCalendarProvider();
        return zu::kOk;
    }
    calendarProvider.reset();
    // Creation can report a failure and still have handed out an engine. It is destroyed here, so
    // that a null engine pointer is the one sign for "no engine" that later requests test.
    if (engine != nullptr)
        link_->Destroy(engine);
    engine = nullptr;
    // A creation that reports success but yields no engine becomes kFail, so the caller cannot
    // take kOk for a usable engine.
    return result != zu::kOk ? result : zu::kFail;
}

int UIDataServer::Magic(const std::string& command, EventData* request)
{
    if (engine == nullptr)
        return zu::kFail;
    // The current area and scene and the modified flag are the GUI thread's: a command of
    // another thread (a device task, the controller look) goes straight to the engine.
    if (!IsGuiThread())
        return link_->Magic(engine, command, request);
    const bool moves = MovesAreaOrScene(command);
    // The objects have to be cached before the command runs: afterwards the old id may name a
    // different object, and FollowMovedCurrent could not tell where the current one went.
    if (moves) {
        // The current ids follow their objects through the exchange of ids.
        GetCurrentArea();
        GetCurrentScene();
    }
    // The parts a reading command gives fixtures new to the shown scene are kept: the
    // project is then modified, also when the command failed after the first of them.
    zuvaro::dmx::Scene* looked = nullptr;
    size_t partsBefore = 0;
    int areaId = -1, sceneId = -1;
    // Only a request about the shown scene is watched. GetCurrentScene may itself send "GetScene"
    // through Magic; that nested call ends there because "GetScene" is neither a moving nor a
    // part-adding command.
    if (request != nullptr && currentSceneId_ != -1 && MayAddSceneParts(command) &&
        request->GetInt("area_id", areaId) && request->GetInt("scene_id", sceneId) && areaId == currentAreaId_ &&
        sceneId == currentSceneId_ && (looked = GetCurrentScene()) != nullptr)
        partsBefore = looked->roles.size();
    const int result = link_->Magic(engine, command, request);
    AfterCommand(command, result);
    // The growth of the scene's part list is the evidence: 3 roles before and 5 after mark the
    // project as modified, while 3 and 3 leave the flag alone. The result is deliberately not
    // consulted.
    if (looked && looked->roles.size() > partsBefore)
        SetModified(true);
    if (moves && result == zu::kOk)
        FollowMovedCurrent();
    return result;
}

int UIDataServer::LoadInBackground(const std::string& path, const std::function<void(bool busy)>& busy)
{
    if (engine == nullptr)
        return zu::kFail;
    // The ids are saved first because ForgetCurrent resets both to -1, and a failed load needs
    // them to restore the selection.
    const int areaId = currentAreaId_;
    const int sceneId = currentSceneId_;
    ForgetCurrent();
    if (busy)
        busy(true);
    JsonRequest parameters;
    parameters.AddString("path", path);
    const std::string json(parameters.ToText());
    int result = zu::kFail;
    QEventLoop loop;
    // The worker captures the locals by reference and touches only the engine. The facade's own
    // state is updated after the join, back on the calling thread.
    std::thread worker([&] {
        EventData request(json, {});
        result = link_->Magic(engine, "LoadFromFile", &request);
        // The queued call posts the quit to the thread that owns the loop. A load that finishes
        // before exec starts therefore still ends the loop; a direct quit at that moment would be
        // lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The join keeps the captured locals alive until the thread is done and makes its write to
    // result visible here.
    worker.join();
    if (busy)
        busy(false);
    AfterCommand("LoadFromFile", result);
    if (result != zu::kOk && areaId != -1) {
        // The engine kept its project: the same area and scene are current again.
        SetCurrentArea(areaId);
        // The scene comes second: SetCurrentArea has just cleared the current scene, and
        // SetCurrentScene looks the id up in the current area.
        if (sceneId != -1)
            SetCurrentScene(sceneId);
    }
    return result;
}

int UIDataServer::Send(const std::string& command, JsonRequest& parameters, EventData::Callback callback)
{
    return Send(command, std::string(parameters.ToText()), std::move(callback));
}

int UIDataServer::Send(const std::string& command, const std::string& json, EventData::Callback callback)
{
    EventData request(json, std::move(callback));
    return Magic(command, &request);
}

// Names are matched whole and case-sensitively, so an entry must be spelled exactly as the command
// is sent. A new command that edits the project needs an entry here, or its success leaves the
// modified flag unset.
bool UIDataServer::ChangesProject(const std::string& command)
{
    static const std::set<std::string> kChanging = {
        // fixtures and universes
        "AddFixture", "AddFixtureBatch", "UpdateFixture", "DelFixture", "DelteFixtureFromProject",
        "LayoutFixtures", "AddUniverse", "DelUniverse",
        // areas, groups, rectangles
        "AddArea", "InsertArea", "UpdateArea", "DelArea", "MoveUpArea", "MoveDownArea",
        "AddGroup", "UpdateGroup", "DelGroup", "AddRect", "UpdateRect", "DelRect",
        // scenes and triggers
        "AddScene", "UpdateScene", "DelScene", "MoveUpScene", "MoveDownScene", "CopyScene",
        "SceneStrechToEnd", "SceneRepeatToEnd", "AddTrigger", "UpdateTrigger", "DelTrigger",
        "AddTimeTrigger", "UpdateTimeTrigger", "DelTimeTrigger",
        // effects
        "AddEffect", "UpdateEffect", "DelEffect", "CopyEffect", "CopyEffectLink", "AddEffectBatch",
        "SceneAddEffect", "SceneUpdateEffect", "SceneDelEffect",
    };
    return kChanging.count(command) != 0;
}

bool UIDataServer::MayAddSceneParts(const std::string& command)
{
    static const std::set<std::string> kReading = {
        "GetEffect", "ForEachEffect", "GetCountOfEffect", "TickToIDOfEffect",
        "SceneJudgeSameFixtures", "SceneGroupFixtures", "SceneGetEffectParttimes",
    };
    return kReading.count(command) != 0;
}

// Called after the command has run, by Magic on the GUI thread and by LoadInBackground after its
// join. A failed command leaves the selection and the flag as they were.
void UIDataServer::AfterCommand(const std::string& command, int result)
{
    if (result != zu::kOk)
        return;
    if (command == "Reset" || command == "LoadFromFile") {
        // A fresh or freshly read project: nothing unsaved, and the engine deleted the
        // objects behind the cached pointers. The load's own notice tells the panes.
        ForgetCurrent();
        SetModified(false);
    } else if (command == "SaveToFile") {
        SetModified(false);
    } else if (ChangesProject(command)) {
        SetModified(true);
    }
}

// Going around Magic also skips AfterCommand. That matters for its two users, since "UpdateScene"
// and "UpdateArea" are both listed in ChangesProject and would otherwise mark the project.
int UIDataServer::SendUnmarked(const std::string& command, JsonRequest& parameters)
{
    if (engine == nullptr)
        return zu::kFail;
    EventData request(std::string(parameters.ToText()), {});
    return link_->Magic(engine, command, &request);
}

void UIDataServer::SetModified(bool modified)
{
    // Repeated edits stop here, so observers hear only real transitions between saved and
    // modified.
    if (modified_ == modified)
        return;
    modified_ = modified;
    NotifyObservers(nullptr, PanelEvent::ModifiedChanged, modified ? 1 : 0);
}

void UIDataServer::ChangesUndone(bool before) { SetModified(before); }

void UIDataServer::ForgetCurrent()
{
    // What was current is noted first, then ids and pointers are cleared together before anyone is
    // told. An observer that asks for the current scene during the first notice thus gets none
    // instead of a deleted object.
    const bool hadArea = currentAreaId_ != -1;
    const bool hadScene = currentSceneId_ != -1;
    currentAreaId_ = -1;
    currentArea_ = nullptr;
    currentSceneId_ = -1;
    currentScene_ = nullptr;
    int none = -1;
    if (hadArea)
        NotifyObservers(nullptr, PanelEvent::CurrentAreaChanged, reinterpret_cast<intptr_t>(&none));
    if (hadScene)
        NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
}

bool UIDataServer::MovesAreaOrScene(const std::string& command)
{
    return command == "MoveUpArea" || command == "MoveDownArea" || command == "MoveUpScene" ||
           command == "MoveDownScene" || command == "AddScene";
}

void UIDataServer::FollowMovedCurrent()
{
    // The id is read from the cached object, which keeps its identity when the engine renumbers.
    // If the current area was 2 and its object now holds 1, currentAreaId_ becomes 1 and the
    // observers are told 1. Without a cached object the old id stays.
    const int areaId = currentArea_ ? currentArea_->id : currentAreaId_;
    const int sceneId = currentScene_ ? currentScene_->id : currentSceneId_;
    if (areaId != currentAreaId_) {
        currentAreaId_ = areaId;
        int id = areaId;
        NotifyObservers(nullptr, PanelEvent::CurrentAreaChanged, reinterpret_cast<intptr_t>(&id));
    }
    if (sceneId != currentSceneId_) {
        currentSceneId_ = sceneId;
        NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
    }
}

void UIDataServer::SetCurrentArea(int areaId, IPanelObserver* sender)
{
    // The current scene belongs to the area object, whatever id it holds now: it goes only
    // when another area becomes current.
    zuvaro::dmx::Area* area = areaId != -1 ? GetArea(areaId) : nullptr;
    // The null test is needed on its own: with no area found and none cached, the two pointers are
    // equal and the old scene would otherwise survive.
    if (area == nullptr || area != currentArea_) {
        currentSceneId_ = -1;
        currentScene_ = nullptr;
    }
    currentAreaId_ = areaId;
    currentArea_ = area;
    // Observers get the address of this local copy, so the value they read stays the same even if
    // one of them changes the current area. The pointer is good only during the notification.
    int id = currentAreaId_;
    NotifyObservers(sender, PanelEvent::CurrentAreaChanged, reinterpret_cast<intptr_t>(&id));
}

void UIDataServer::SetCurrentScene(int sceneId, IPanelObserver* sender)
{
    currentSceneId_ = sceneId;
    // The id is kept even when the engine gives no object; GetCurrentScene then asks again on its
    // next call.
    currentScene_ = currentAreaId_ != -1 && sceneId != -1 ? GetScene(currentAreaId_, sceneId) : nullptr;
    NotifyObservers(sender, PanelEvent::CurrentSceneChanged, 0);
}

// The object is written by the callback and returned right after Send, so the reply has to arrive
// before Send returns. The result is untyped: each caller's cast must match the kind of object its
// command yields. Null means that no reply set it.
void* UIDataServer::GetObject(const char* command, JsonRequest& parameters)
{
    void* object = nullptr;
    Send(command, parameters, [&object](EventData* reply) { object = ReadJsonPointer(reply, "object"); });
    return object;
}

zuvaro::dmx::Scene* UIDataServer::GetScene(int areaId, int sceneId)
{
    JsonRequest request;
    request.AddInt("area_id", areaId);
    request.AddInt("scene_id", sceneId);
    return static_cast<zuvaro::dmx::Scene*>(GetObject("GetScene", request));
}

zuvaro::dmx::Group* UIDataServer::GetGroup(int areaId, int groupId)
{
    JsonRequest request;
    request.AddInt("area_id", areaId);
    request.AddInt("id", groupId);
    return static_cast<zuvaro::dmx::Group*>(GetObject("GetGroup", request));
}

zuvaro::dmx::Trigger* UIDataServer::GetTrigger(int areaId, int port)
{
    JsonRequest request;
    request.AddInt("area_id", areaId);
    request.AddInt("id", port);
    return static_cast<zuvaro::dmx::Trigger*>(GetObject("GetTrigger", request));
}

zuvaro::dmx::Area* UIDataServer::GetArea(int areaId)
{
    JsonRequest request;
    request.AddInt("id", areaId);
    return static_cast<zuvaro::dmx::Area*>(GetObject("GetArea", request));
}

zuvaro::dmx::Fixture* UIDataServer::GetFixture(int fixtureId)
{
    JsonRequest request;
    request.AddInt("id", fixtureId);
    return static_cast<zuvaro::dmx::Fixture*>(GetObject("GetFixture", request));
}

zuvaro::dmx::FixtureModel* UIDataServer::GetFixtureModel(int modelId)
{
    JsonRequest request;
    request.AddInt("id", modelId);
    return static_cast<zuvaro::dmx::FixtureModel*>(GetObject("GetFixtureModel", request));
}

zuvaro::dmx::Area* UIDataServer::GetCurrentArea()
{
    // A null result is not remembered as an answer, so each later call asks again while an id is
    // set and no object was found.
    if (currentArea_ == nullptr && currentAreaId_ != -1)
        currentArea_ = GetArea(currentAreaId_);
    return currentArea_;
}

QString UIDataServer::GetSceneName(int sceneId)
{
    const zuvaro::dmx::Area* area = GetCurrentArea();
    // The name comes from the area object's own scenes, so once the area is cached no request is
    // sent.
    const zuvaro::dmx::Scene* scene = area ? area->FindScene(sceneId) : nullptr;
    return scene ? QString::fromStdString(scene->name) : QString();
}

zuvaro::dmx::Scene* UIDataServer::GetCurrentScene()
{
    if (currentScene_ == nullptr && currentSceneId_ != -1)
        currentScene_ = GetScene(currentAreaId_, currentSceneId_);
    return currentScene_;
}

// The question goes through Magic as "SceneJudgeSameFixtures", which MayAddSceneParts lists.
// Asking about the shown scene can therefore add parts to it and mark the project as modified.
bool UIDataServer::IsSameFixtures(int areaId, int sceneId, int fixtureA, int fixtureB)
{
    JsonRequest request;
    request.AddInt("area_id", areaId);
    request.AddInt("scene_id", sceneId);
    request.AddIntArray("fixture_ids", {fixtureA, fixtureB});
    int same = 0;
    Send("SceneJudgeSameFixtures", request, [&same](EventData* reply) { same = reply->GetInt("same"); });
    return same == 1;
}

// The edges are written only when a reply comes, so on false the caller's array keeps its earlier
// values.
bool UIDataServer::GetRectEdges(int rectId, int edges[4])
{
    JsonRequest request;
    request.AddInt("area_id", currentAreaId_);
    request.AddInt("id", rectId);
    bool answered = false;
    Send("GetRect", request, [&](EventData* reply) {
        answered = true;
        edges[0] = reply->GetInt("l");
        edges[1] = reply->GetInt("t");
        edges[2] = reply->GetInt("r");
        edges[3] = reply->GetInt("b");
    });
    return answered;
}

int UIDataServer::GetRectRowCount(int rectId)
{
    int edges[4] = {0, 0, 0, 0};
    if (!GetRectEdges(rectId, edges))
        return 1;
    // Integer division counts whole cells: a top of 60 and a bottom of 150 give 90 / 30 = 3 rows,
    // and a remainder under 30 is dropped.
    return (edges[3] - edges[1]) / kCellSize;
}

int UIDataServer::GetRectCellCount(int rectId)
{
    int edges[4] = {0, 0, 0, 0};
    if (!GetRectEdges(rectId, edges))
        return 0;
    // With 3 rows as above, a left edge of 30 and a right edge of 150 give 4 columns, so 12 cells.
    // Each side is divided before multiplying, so partial cells do not add up to a whole one.
    return ((edges[3] - edges[1]) / kCellSize) * ((edges[2] - edges[0]) / kCellSize);
}

void UIDataServer::GetRectIds(std::vector<int>& out)
{
    // Without a main grid, or with a selected index outside the list, `out` is left as the caller
    // passed it.
    if (!windows.mainGridRects)
        return;
    std::vector<int> ids;
    int selected = -1;
    windows.mainGridRects(ids, selected);
    if (selected == -1)
        out = ids;
    else if (selected >= 0 && selected < static_cast<int>(ids.size()))
        out.push_back(ids[static_cast<size_t>(selected)]);
}

std::vector<QString> UIDataServer::CollectNames(const char* command, JsonRequest& parameters)
{
    std::vector<QString> names;
    Send(command, parameters, [&names](EventData* reply) {
        names.push_back(QString::fromStdString(reply->GetString("name")));
    });
    return names;
}

namespace {
// The first text that `make` gives for n = 1, 2, ... that is not among the names.
template <class Make>
QString FirstFreeName(const std::vector<QString>& names, Make make)
{
    // The loop ends because the list is finite and each n gives a different text. With "Scenes1"
    // and "Scenes3" taken, n = 1 is refused and "Scenes2" is returned.
    for (int n = 1;; ++n) {
        QString candidate = make(n);
        if (std::find(names.begin(), names.end(), candidate) == names.end())
            return candidate;
    }
}
}  // namespace

QString UIDataServer::MakeSceneCopyName(int areaId, int sceneId)
{
    const zuvaro::dmx::Scene* scene = GetScene(areaId, sceneId);
    QString base = scene != nullptr ? QString::fromStdString(scene->name) : QString();
    const QString marker = QStringLiteral(" Copy ");
    // A copy of a copy is named after the first original: "Intro Copy 2" is cut to "Intro", and
    // the search starts again at "Intro Copy 1". The marker includes the blank after the word, so
    // a scene called just "Intro Copy" keeps its full name as the base.
    const qsizetype at = base.indexOf(marker);
    if (at >= 0)
        base.truncate(at);
    JsonRequest request;
    request.AddInt("area_id", areaId);
    const std::vector<QString> names = CollectNames("ForEachScene", request);
    // The number is put into the suffix before the base is joined on, so a "%1" inside a scene's
    // name is left alone.
    return FirstFreeName(names, [&](int n) { return base + QStringLiteral(" Copy %1").arg(n); });
}

QString UIDataServer::MakeNewSceneName(int areaId)
{
    JsonRequest request;
    request.AddInt("area_id", areaId);
    const std::vector<QString> names = CollectNames("ForEachScene", request);
    return FirstFreeName(names, [](int n) { return QStringLiteral("Scenes%1").arg(n); });
}

QString UIDataServer::MakeNewAreaName()
{
    JsonRequest request;
    const std::vector<QString> names = CollectNames("ForEachArea", request);
    return FirstFreeName(names, [](int n) { return QStringLiteral("Area %1").arg(n); });
}

void UIDataServer::ScanConnectedDevice()
{
    std::vector<std::string> usb, network;
    ScanConnectedDevice(usb, network);
    SetScannedDevices(usb, network);
}

void UIDataServer::ScanConnectedDevice(std::vector<std::string>& usb, std::vector<std::string>& network)
{
    // Clearing first means that a missing engine or a missing reply yields empty lists, not the
    // devices of an earlier scan.
    usb.clear();
    network.clear();
    // Straight to the engine: a scan changes nothing the facade keeps.
    if (engine == nullptr)
        return;
    EventData request("{}", [&](EventData* reply) {
        usb.clear();
        network.clear();
        ReadJsonStringArray(reply, "network", network);
        ReadJsonStringArray(reply, "usb", usb);
    });
    link_->Magic(engine, "ScanConnectedDevice", &request);
}

void UIDataServer::SetScannedDevices(const std::vector<std::string>& usb, const std::vector<std::string>& network)
{
    usbDevices = usb;
    networkDevices = network;
    for (const std::string& device : networkDevices)
        DmxLog(kLogInfo, "--", "find newwork device: %s", device.c_str());
    for (const std::string& device : usbDevices)
        DmxLog(kLogInfo, "--", "find usb device: %s", device.c_str());
    // The first USB entry can be the controller in use, so a new list may change what
    // ControllerInUse returns.
    TellControllerChanged();
}

// Only a network controller needs a command here; demo and USB just tell the observers.
// connectType is not written, so the caller sets it beforehand if observers are to read the new
// kind through ControllerInUse.
bool UIDataServer::SetCurrentDevice(int type, const std::string& address)
{
    if (type == kConnectDemo || type == kConnectUsb) {
        TellControllerChanged();
        return true;
    }
    if (type != kConnectNetwork || address.empty())
        return false;
    bool selected = false;
    {
        std::lock_guard<std::mutex> lock(networkChoiceMutex_);
        // The count rises under the lock and before the selection. A search that saw 4 and waits
        // for the lock then finds 5 and sends nothing, so it cannot override this choice. The
        // address stays chosen even when the engine does not accept it.
        ++networkChoices_;
        chosenNetworkDevice = address;
        selected = SelectNetworkDevice(address);
    }
    // Told after the lock is released, because the mutex is not recursive: an observer that
    // selects a device from its notice would otherwise block on it.
    TellControllerChanged();
    return selected;
}

std::string UIDataServer::ControllerInUse() const
{
    if (connectType == kConnectNetwork)
        return chosenNetworkDevice;
    if (connectType == kConnectUsb && !usbDevices.empty())
        return usbDevices.front();
    return {};
}

void UIDataServer::TellControllerChanged() { NotifyObservers(nullptr, PanelEvent::ControllerChanged, 0); }

bool UIDataServer::SelectUnlessChosen(const std::string& address, unsigned choicesSeen)
{
    // The comparison and the selection share one lock, so no new choice can slip in between them.
    std::lock_guard<std::mutex> lock(networkChoiceMutex_);
    return networkChoices_ == choicesSeen && SelectNetworkDevice(address);
}

bool UIDataServer::TakeSelectedDevice(const std::string& address, unsigned choicesSeen)
{
    {
        std::lock_guard<std::mutex> lock(networkChoiceMutex_);
        if (networkChoices_ != choicesSeen)
            return false;
        // Taking the device counts as a choice too, so another search that started from the same
        // count is turned away. Nothing is sent, since the engine's part was done by
        // SelectUnlessChosen.
        ++networkChoices_;
        chosenNetworkDevice = address;
    }
    TellControllerChanged();
    return true;
}

void UIDataServer::JoinAtEnd(std::thread thread)
{
    // The destructor joins these threads without testing them, and joining a thread that is not
    // joinable throws.
    if (thread.joinable())
        endingThreads_.push_back(std::move(thread));
}

// Takes no lock itself, because SetCurrentDevice and SelectUnlessChosen call it while holding
// networkChoiceMutex_.
bool UIDataServer::SelectNetworkDevice(const std::string& address)
{
    JsonRequest request;
    request.AddString("type", "network");
    request.AddString("path", address);
    // No reply: no port was bound. A reply that does not read as two numbers is refused
    // and what was known stays.
    bool replied = false;
    bool read = false;
    int port = 0;
    int taken = 0;
    const bool selected = Send("SetCurrentDevice", request, [&](EventData* reply) {
                              replied = true;
                              read = reply->GetInt("udp_port", port) && reply->GetInt("udp_port_taken", taken);
                          }) == zu::kOk;
    if (replied && !read)
        DmxLog(kLogError, "--", "the network selection's UDP port is not readable");
    // No reply stores the two zeros set above, a readable reply stores its numbers, and an
    // unreadable one leaves both fields untouched.
    if (!replied || read) {
        udpPortTaken = taken;
        udpPort = port;
    }
    // The controller stops playing its own show, whichever way the selection went.
    Send("DmxQControllerDisableDecode", "{}");
    return selected;
}

const QString& UIDataServer::FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The one buffer is returned by reference, so two calls within a single expression both end up
    // showing the text of the later call.
    formatBuffer_ = QString::vasprintf(format, args);
    va_end(args);
    if (formatBuffer_.size() > kFormatCapacity)
        formatBuffer_.truncate(kFormatCapacity);
    return formatBuffer_;
}

void UIDataServer::UpdateScene()
{
    JsonRequest request;
    request.AddInt("area_id", currentAreaId_);
    request.AddInt("scene_id", currentSceneId_);
    // Sent unmarked because the command's name counts as a project change in ChangesProject. The
    // result is ignored, so observers are told even when the engine refused.
    SendUnmarked("UpdateScene", request);
    NotifyObservers(nullptr, PanelEvent::SceneUpdated, 0);
}

void UIDataServer::ListFixturesInGlobalArea(const std::vector<int>& fixtureIds)
{
    JsonRequest request;
    // Id 1 addresses the global area.
    request.AddInt("id", 1);
    request.AddIntArray("fixture_ids", fixtureIds);
    SendUnmarked("UpdateArea", request);
}

IPlaybackGrid* UIDataServer::MainGrid() const { return windows.mainGrid ? windows.mainGrid() : nullptr; }

void UIDataServer::OutputUniverses(const UniverseFrame* frame)
{
    if (connectType == kConnectDemo || frame == nullptr)
        return;
    constexpr int kChannels = 512;
    std::vector<int> values;
    values.reserve(2 * kChannels);
    // Universes and addresses index the table from 1, while the values are packed from 0: universe
    // 1 address 1 lands at index 0 and universe 2 address 1 at index 512. Channels missing from
    // the table become 0, so 1024 values always go out.
    for (size_t universe = 1; universe <= 2; ++universe) {
        for (size_t address = 1; address <= kChannels; ++address) {
            int value = 0;
            if (universe < frame->size() && address < (*frame)[universe].size())
                value = (*frame)[universe][address].value;
            values.push_back(value);
        }
    }
    JsonRequest request;
    request.AddInt("start_addr", 1);
    request.AddIntArray("light_data", values);
    // Stamped only for frames that are really sent; demo mode and a null frame have already
    // returned.
    liveOutputAt = std::chrono::steady_clock::now().time_since_epoch().count();
    Send("DmxQControllerControl", request);
}

bool UIDataServer::LiveOutputFlowing() const
{
    // Read once, so that the zero test and the age are based on the same stamp even if another
    // thread writes a new one in between.
    const int64_t at = liveOutputAt.load();
    if (at == 0)
        return false;
    const std::chrono::steady_clock::duration since =
        std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(at);
    // The limit is exclusive: an age of 499 ms still counts as flowing, 500 ms does not.
    return since < std::chrono::milliseconds(kLiveOutputMs);
}

void UIDataServer::OutputFixtureColor(const std::vector<int>& fixtureIds, int index, uint32_t colour)
{
    if (connectType == kConnectDemo)
        return;
    // The lowest byte comes first: 0xFF8040 gives 64, 128, 255.
    const int rgb[3] = {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                        static_cast<int>((colour >> 16) & 0xFF)};
    for (int id : fixtureIds) {
        const zuvaro::dmx::Fixture* fixture = GetFixture(id);
        if (fixture == nullptr)
            continue;
        const zuvaro::dmx::FixtureModel* model = GetFixtureModel(fixture->model_id);
        const int offset = GetMetaChannelOffset(model, index);
        // A negative offset also covers a null model and an index outside its groups, which makes
        // the access to metas below valid.
        if (offset < 0)
            continue;
        const zuvaro::dmx::FixtureModelMeta* meta = model->metas[static_cast<size_t>(index)];
        if (meta == nullptr)
            continue;
        const int count = meta->channel_count;
        std::vector<int> values;
        // The three values repeat over the group: with 64, 128, 255, a group of four channels gets
        // 64, 128, 255, 64.
        for (int i = 0; i < count; ++i)
            values.push_back(rgb[i % 3]);
        JsonRequest request;
        // Addresses run on across universes in blocks of 512, counted from 1. Universe 2, address
        // 10 and offset 3 give 512 + 10 + 3 = 525.
        request.AddInt("start_addr", (fixture->universe_id - 1) * 512 + fixture->addr + offset);
        request.AddIntArray("light_data", values);
        Send("DmxQControllerControl", request);
    }
}

void UIDataServer::Blackout()
{
    JsonRequest request;
    request.AddInt("start_addr", 1);
    // The 1024 zeros cover the same two universes that OutputUniverses writes.
    request.AddIntArray("light_data", std::vector<int>(1024, 0));
    Send("DmxQControllerControl", request);
}

void UIDataServer::OutputSceneStartFrame()
{
    JsonRequest request;
    request.AddInt("area_id", currentAreaId_);
    request.AddInt("scene_id", currentSceneId_);
    request.AddInt("tick", 0);
    // The frame is passed on inside the callback because the table is valid only during the reply;
    // the pointer must not be kept.
    Send("SceneGetFrameByTick", request, [this](EventData* reply) {
        OutputUniverses(static_cast<const UniverseFrame*>(ReadJsonPointer(reply, "uvs")));
    });
}

void UIDataServer::OutputSceneFrameAtTick(int tick)
{
    JsonRequest request;
    request.AddInt("area_id", currentAreaId_);
    request.AddInt("scene_id", currentSceneId_);
    request.AddInt("tick", tick);
    Send("SceneGetFrameByTick", request, [this](EventData* reply) {
        const auto* frame = static_cast<const UniverseFrame*>(ReadJsonPointer(reply, "uvs"));
        if (frame == nullptr)
            return;
        // The grid is painted before the output and independently of it, so demo mode still shows
        // the frame although OutputUniverses then returns at once.
        if (IPlaybackGrid* grid = MainGrid()) {
            grid->ApplyFrameColors(frame);
            grid->Redraw();
        }
        OutputUniverses(frame);
    });
}

void UIDataServer::PlayFromTick(int frame)
{
    if (currentSceneId_ == -1)
        return;
    IPlaybackGrid* grid = MainGrid();
    if (grid != nullptr)
        grid->SetFrameCounter(frame);
    JsonRequest request;
    // Timeline frames are converted to ticks at 40 per frame, so frame 25 seeks to 1000. The seek
    // comes before PlayScene, so that playback starts from the new position.
    request.AddInt("tick", frame * 40);
    Send("SceneSeek", request);
    if (grid != nullptr)
        grid->PlayScene();
}

void UIDataServer::TogglePause()
{
    if (currentSceneId_ == -1)
        return;
    // Checked means paused: an unchecked button pauses and becomes checked, a checked one
    // continues and becomes unchecked. The state flips even when there is no grid to act on.
    const bool checked = windows.pauseButtonChecked ? windows.pauseButtonChecked() : pauseChecked_;
    IPlaybackGrid* grid = MainGrid();
    if (!checked) {
        if (grid != nullptr)
            grid->PauseScene();
    } else if (grid != nullptr) {
        grid->ContinueScene();
    }
    pauseChecked_ = !checked;
    if (windows.setPauseButtonChecked)
        windows.setPauseButtonChecked(!checked);
}

void UIDataServer::AddObserver(IPanelObserver* observer)
{
    // Null and repeated entries are dropped, so an observer hears a notice once however often it
    // registers.
    if (observer != nullptr && std::find(observers.begin(), observers.end(), observer) == observers.end())
        observers.push_back(observer);
}

void UIDataServer::RemoveObserver(IPanelObserver* observer)
{
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void UIDataServer::NotifyObservers(IPanelObserver* sender, int code, intptr_t parameter)
{
    // An observer may register, remove or notify while it is told.
    const std::vector<IPanelObserver*> walk = observers;
    for (IPanelObserver* observer : walk) {
        if (observer == sender)
            continue;
        // The live list is checked again just before the call. Only the pointers are compared, so
        // an observer that was removed and deleted during the walk is not touched.
        if (std::find(observers.begin(), observers.end(), observer) == observers.end())
            continue;
        observer->Notify(sender, code, parameter);
    }
}

int UIDataServer::SendEngineEvent(int code, intptr_t value)
{
    // The lambda writes this local by reference, which works because the calling thread waits for
    // it. It stays 0 when the window is gone or the dispatch throws.
    int result = 0;
    engineEvents_.Send([&] {
        if (!frameWindow)
            return;
        // The caller is an engine callback: nothing may be thrown back into the engine.
        try {
            result = DispatchEvent(code, value);
        } catch (...) {
            DmxLog(kLogError, "--", "engine event %d failed", code);
        }
    });
    return result;
}

int UIDataServer::DispatchEvent(int code, intptr_t value)
{
    switch (code) {
    case PanelEvent::PlaybackStarted:
    case PanelEvent::PlaybackStopped: {
        const bool nowStopped = code == PanelEvent::PlaybackStopped;
        if (windows.setTimelineStopped)
            windows.setTimelineStopped(nowStopped);
        // Set between the two window calls: the timeline callback still sees the old value of
        // `stopped`, the main frame's callback the new one.
        stopped = nowStopped;
        if (windows.setFrameStopped)
            windows.setFrameStopped(nowStopped);
        break;
    }
    case PanelEvent::TimelineCursor:
        SetTimelineCursor(static_cast<int>(value));
        if (windows.repaintMainGrid)
            windows.repaintMainGrid();
        break;
    default:
        NotifyObservers(nullptr, code, value);
        break;
    }
    return 1;
}

void UIDataServer::SetTimelineCursor(int frame)
{
    if (windows.setTimelinePosition)
        windows.setTimelinePosition(frame == -1 ? 0 : frame);
}

int GetMetaChannelOffset(const zuvaro::dmx::FixtureModel* model, int index)
{
    if (model == nullptr || index < 0 || index >= static_cast<int>(model->metas.size()))
        return -1;
    // Sums the groups in front of the wanted one: with groups of 1, 3 and 2 channels, index 2
    // gives 4 and index 0 gives 0. A null group adds no channels but still takes up an index.
    int offset = 0;
    for (int i = 0; i < index; ++i) {
        const zuvaro::dmx::FixtureModelMeta* meta = model->metas[static_cast<size_t>(i)];
        if (meta != nullptr)
            offset += meta->channel_count;
    }
    return offset;
}

QString ProductVersionText(const std::string& version)
{
    const QStringList parts = QString::fromStdString(version).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return QStringLiteral("0.0.0s");
    return QStringLiteral("%1.%2.%3").arg(parts[0], parts[1], parts[3]);
}

QString GetProductVersionText() { return ProductVersionText(STAGORA_PRODUCT_VERSION); }
