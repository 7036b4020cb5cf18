#pragma once

#include "core/model/ChannelStep.h"
#include "client/ConnectType.h"
#include "client/DeviceTaskState.h"
#include "client/TaskText.h"
#include "EventData.h"
#include "kit/KitRelay.h"
#include "client/TimelineRowInfo.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DmxMng;
class EngineLink;
class IPanelObserver;
class IPlaybackGrid;
class JsonRequest;
class KitCalendarDataProvider;
struct TaskProgressMessage;

namespace zuvaro::dmx {
class Area;
class Fixture;
class FixtureModel;
class Group;
class Scene;
class Trigger;
}  // namespace zuvaro::dmx

// The GUI's one way to the DMX engine, and the state that many windows share. Every
// request of the GUI goes through Magic (or Send), so that the facade keeps its state in
// step with the engine: a successful "Reset" or "LoadFromFile" forgets the current area
// and scene and clears the modified flag, a successful "SaveToFile" clears it, every
// successful change of the project sets it, and when a move gives the current area or
// scene another id, the current id follows its object. The current area, the current scene and the
// flag change only here, and every change is told to the observers. The engine objects it
// hands out belong to the engine and stay valid while it lives. Fields are written on the
// GUI thread only.
class UIDataServer {
public:
    // What the facade reaches in the windows. The main frame and its panes fill these in
    // as they are created; an empty entry is skipped.
    struct WindowLinks {
        std::function<void(bool stopped)> setTimelineStopped;  // the timelines pane's indicator
        std::function<void(bool stopped)> setFrameStopped;     // the main frame's play lock
        std::function<void(int frame)> setTimelinePosition;    // the track control's cursor
        std::function<void()> repaintMainGrid;  // the main grid shows the frame it last took
        // The main grid's rectangle ids and its selected rectangle index (-1: none).
        std::function<void(std::vector<int>& ids, int& selected)> mainGridRects;
        // The main fixture grid, which shows the playing scene (null while there is none).
        std::function<IPlaybackGrid*()> mainGrid;
        // The groups pane shows its rectangles page; empty: it shows its fixtures page.
        std::function<bool()> groupsPaneShowsRects;
        // The scenes pane's list has rows; empty: the current area has scenes.
        std::function<bool()> scenesListHasRows;
        // The timeline pane's Pause/Continue button; empty: the facade keeps the state.
        std::function<bool()> pauseButtonChecked;
        std::function<void(bool checked)> setPauseButtonChecked;
    };

    // The program's facade, created on first use and never destroyed.
    static UIDataServer& Instance();

    // Tests build their own; the destructor destroys the engine that Init created.
    UIDataServer();
    ~UIDataServer();
    UIDataServer(const UIDataServer&) = delete;
    UIDataServer& operator=(const UIDataServer&) = delete;

    // Replaces the way to the engine; before Init.
    void SetEngineLink(std::shared_ptr<EngineLink> link);

    // Creates the device-task state and the engine (mode "usb", no link). On success the
    // calendar's data provider is made (when one is registered); otherwise the engine's code is returned and
    // `engine` stays null, so every later request gives 1 and answers nothing.
    int Init();

    // Runs an engine command on the calling thread (1 without an engine). Off the GUI
    // thread the command goes to the engine alone: the facade's state is neither read nor
    // changed there.
    int Magic(const std::string& command, EventData* request);
    int Send(const std::string& command, JsonRequest& parameters, EventData::Callback callback = {});
    int Send(const std::string& command, const std::string& json = "{}",
             EventData::Callback callback = {});
    // Runs "LoadFromFile" on a thread of its own: the engine reads the file without its
    // lock while the GUI thread goes on with its events (paints and timers; the user's
    // input waits until the load has ended). The current area and scene are forgotten
    // first, so that no pane shows the project the load replaces; a failed load chooses
    // them again. `busy` is called with true before and false after. The result, and what
    // follows it, as Magic gives for "LoadFromFile".
    int LoadInBackground(const std::string& path, const std::function<void(bool busy)>& busy = {});
    // Whether a successful run of the command changes the project that a save writes.
    static bool ChangesProject(const std::string& command);
    // Whether the command, though it only reads, gives each fixture it looks at that has no
    // part in the scene an empty one, which a save writes and a compile renders.
    static bool MayAddSceneParts(const std::string& command);

    // The current area and scene; -1 for none. Each id goes with the engine object it
    // stood for when it was chosen (fetched then, or on first use when the engine had none).
    int CurrentAreaId() const { return currentAreaId_; }
    int CurrentSceneId() const { return currentSceneId_; }
    // Makes the area current (-1: none) and tells CurrentAreaChanged with a pointer to the
    // id. Another area object than the current one leaves no scene current.
    void SetCurrentArea(int areaId, IPanelObserver* sender = nullptr);
    // Makes the current area's scene current (-1: none) and tells CurrentSceneChanged.
    void SetCurrentScene(int sceneId, IPanelObserver* sender = nullptr);
    // The project has changes that were not saved. A change of the flag is told as
    // ModifiedChanged with the new value.
    bool IsModified() const { return modified_; }
    // The work since the flag read `before` was undone entirely: the flag reads so again.
    void ChangesUndone(bool before);

    // Engine objects by id; null when the engine answers nothing.
    zuvaro::dmx::Scene* GetScene(int areaId, int sceneId);
    zuvaro::dmx::Group* GetGroup(int areaId, int groupId);
    zuvaro::dmx::Trigger* GetTrigger(int areaId, int port);
    zuvaro::dmx::Area* GetArea(int areaId);
    zuvaro::dmx::Fixture* GetFixture(int fixtureId);
    zuvaro::dmx::FixtureModel* GetFixtureModel(int modelId);
    // The current area (scene), fetched by the current id when not cached yet.
    zuvaro::dmx::Area* GetCurrentArea();
    zuvaro::dmx::Scene* GetCurrentScene();
    // The name of the current area's scene of that id; empty when there is none.
    QString GetSceneName(int sceneId);

    // Whether the two fixtures carry the same effects in the scene; false without a reply.
    bool IsSameFixtures(int areaId, int sceneId, int fixtureA, int fixtureB);
    // Size in grid cells (30 layout units) of a rectangle of the current area: rows (1
    // without a reply) and rows times columns (0 without a reply).
    int GetRectRowCount(int rectId);
    int GetRectCellCount(int rectId);
    // The rectangle ids that timeline rows stand for: all of the main grid's rectangles
    // (replacing `out`) when none is selected there, else the selected one appended.
    void GetRectIds(std::vector<int>& out);
    void GetGroupsPaneFixtureIds(std::vector<int>& out) { GetRectIds(out); }
    // The groups pane's current page (1: timeline rows stand for rectangles); 0 without it.
    int GroupsPaneTab() const { return windows.groupsPaneShowsRects && windows.groupsPaneShowsRects() ? 1 : 0; }

    // Names not yet taken: "<base> Copy n", "Scenesn", "Area n" with the smallest n from 1.
    QString MakeSceneCopyName(int areaId, int sceneId);
    QString MakeNewSceneName(int areaId);
    QString MakeNewAreaName();

    // Refreshes `networkDevices` and `usbDevices` from the engine's device scan.
    void ScanConnectedDevice();
    // The engine's device scan into the given lists only; safe on any thread.
    void ScanConnectedDevice(std::vector<std::string>& usb, std::vector<std::string>& network);
    // Keeps a scan's result as `usbDevices` and `networkDevices` and logs it.
    void SetScannedDevices(const std::vector<std::string>& usb, const std::vector<std::string>& network);
    // Selects the controller for the connection kind; see the source for what is sent.
    // A network controller chosen here counts as a choice (NetworkChoices).
    bool SetCurrentDevice(int type, const std::string& address);
    // How many times a network controller was chosen; safe on any thread.
    unsigned NetworkChoices() const { return networkChoices_; }
    // For a search on another thread: selects the network controller at that address in
    // the engine (true when it answered) unless a controller was chosen since
    // `choicesSeen`; then nothing is sent. A choice made meanwhile waits for the
    // selection, so that the engine ends with the one chosen last.
    bool SelectUnlessChosen(const std::string& address, unsigned choicesSeen);
    // On the GUI thread: the controller that SelectUnlessChosen selected becomes the chosen
    // one, unless a controller was chosen since `choicesSeen`; false then.
    bool TakeSelectedDevice(const std::string& address, unsigned choicesSeen);
    // The engine's part of choosing the network controller at that address: true when it
    // answered. Safe on any thread; the facade's fields stay as they are.
    bool SelectNetworkDevice(const std::string& address);
    // The controller in use, named as the connection dialog lists it: the network
    // controller chosen, or the USB controller the scan found first (the one the engine
    // opens); empty in demo and while none is known. Its changes, and those of the UDP
    // port note, are told as ControllerChanged.
    std::string ControllerInUse() const;
    // Tells ControllerChanged (GUI thread): after a selection on another thread.
    void TellControllerChanged();

    // printf-style formatting into one buffer of the facade (at most 1023 characters),
    // valid until the next call.
    const QString& FormatText(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Asks the engine to recompute the current scene's duration from its effects, then
    // tells SceneUpdated. Changes nothing that a save writes, so it never marks the project.
    void UpdateScene();
    // Lists the fixtures in the global area, as the engine already counts them there:
    // no change of the project.
    void ListFixturesInGlobalArea(const std::vector<int>& fixtureIds);

    // Live output to the controller (nothing in demo mode) and playback for the timeline.
    // A frame is the engine's universe table ("uvs"), valid only inside its reply.
    using UniverseFrame = std::vector<std::vector<ChannelStep>>;
    // Universes 1 and 2 (1024 channels) in one "DmxQControllerControl".
    void OutputUniverses(const UniverseFrame* frame);
    // A played frame went to the controller within the last kLiveOutputMs: the engine's own
    // watch of the controller goes on behind the frames meanwhile. Any thread.
    bool LiveOutputFlowing() const;
    static constexpr int kLiveOutputMs = 500;
    // One colour to the channel group at `index` of each fixture.
    void OutputFixtureColor(const std::vector<int>& fixtureIds, int index, uint32_t colour);
    // The first 1024 channels to 0, whatever the connection.
    void Blackout();
    // Frame 0 of the current scene to the controller.
    void OutputSceneStartFrame();
    // The current scene's frame at a tick (40 ms steps) on the main grid and the controller.
    void OutputSceneFrameAtTick(int tick);
    // Plays the current scene on the main grid from a timeline frame.
    void PlayFromTick(int frame);
    // Pauses or continues the playing scene, following the Pause button.
    void TogglePause();

    // Observers: registered once each, in order; removal takes every entry of it.
    void AddObserver(IPanelObserver* observer);
    void RemoveObserver(IPanelObserver* observer);
    // Tells every registered observer but the sender, in registration order. An observer
    // removed during the walk is not called afterwards.
    void NotifyObservers(IPanelObserver* sender, int code, intptr_t parameter);

    // The engine-event message: runs DispatchEvent on the GUI thread while the calling
    // thread waits, or at once when the caller is the GUI thread. Nothing happens without
    // a main frame window. Returns the dispatch's result, 0 when nothing ran. Nothing
    // thrown on the GUI thread reaches the caller.
    int SendEngineEvent(int code, intptr_t value);
    // On the GUI thread: 10 playback started, 11 stopped, 12 timeline cursor; any other
    // code goes to every observer with no sender. Always 1.
    int DispatchEvent(int code, intptr_t value);
    // The timeline cursor := frame (-1 is the start, 0).
    void SetTimelineCursor(int frame);

    // Device tasks, one at a time, each on a thread of its own; called on the GUI thread.
    // A download sends the current area's show to the controller, or with a work
    // directory writes the same files there; an upload reads the project file back into
    // `path`. Each start first stops and joins the previous task. The window hears the
    // task's lines as WM_TASK_PROGRESS events. All return 0.
    int StartDownload(QObject* window, bool universes, bool timeTriggers, bool projectFile, bool portTriggers,
                      bool sceneLinks, const QString& workDirectory);
    int StartUpload(QObject* window, const QString& path);
    // Finishes or clears, on the task thread, what interrupted downloads left on the drives
    // with those roots; each drive that held something gets a line. Returns 0.
    int StartDriveCheck(QObject* window, const std::vector<QString>& roots);
    // Tells the window, asks the task to stop and waits for its thread; lines the task
    // sends meanwhile are let through, so neither thread blocks the other. They reach the
    // task's window only when it is `listening` (a window that stays to show how the task
    // ended); otherwise they are dropped.
    int StopTask(QObject* listening = nullptr);
    // StopTask for a task window that goes away: it hears no more lines, not even the last.
    void EndTaskWindow(QObject* window);
    // Asks the running task to stop and returns at once: the task ends at its next progress
    // report, or once a wait that only the controller's answer ends is over. The window
    // hears every line up to the last and then WM_TASK_ENDED; when the stop is not taken
    // up soon, it is told what the task waits for. False when no task runs or it cannot be
    // stopped (a firmware update).
    bool RequestStop(QObject* window);
    // Keeps a thread that still uses the engine until the facade goes, which joins it
    // before the engine is destroyed.
    void JoinAtEnd(std::thread thread);

    // Sends the firmware file to the controller on the task thread; the window hears its
    // progress. It cannot be stopped. Returns 0.
    int StartFirmwareUpdate(QObject* window, const QString& path);

    // Shared state (see the class comment).
    std::vector<IPanelObserver*> observers;
    DmxMng* engine = nullptr;
    std::shared_ptr<KitCalendarDataProvider> calendarProvider;
    bool stopped = true;             // no scene plays
    QPointer<QWidget> frameWindow;   // the main frame, target of the engine events
    int connectType = kConnectDemo;
    bool deviceConnected = false;    // the main frame holds a link to a USB controller
    QString projectPath;             // the open project's file; empty before the first save
    std::map<int, TimelineRowInfo> timelineRows;  // filled and read by the timeline editors
    std::vector<std::string> networkDevices;      // from the last device scan
    std::string chosenNetworkDevice;              // the network controller chosen; empty: none
    // The network selection's UDP port, when another program holds the one it asked for:
    // that port and the one spoken from instead (0 and 0 while the port was had). Set by
    // whichever thread selects.
    std::atomic<int> udpPortTaken{0};
    std::atomic<int> udpPort{0};
    // When the last played frame went to the controller (steady clock, nanoseconds; 0 none).
    std::atomic<int64_t> liveOutputAt{0};
    std::vector<std::string> usbDevices;
    bool drawGridCells = true;        // fixture grids draw their cell layer
    bool notifyGridSelection = true;  // fixture grids announce selection changes
    std::unique_ptr<DeviceTaskState> deviceTask;
    // Where downloads keep their copies of the project (DownloadFolder); Init takes the
    // default when empty and clears what killed programs left there.
    std::filesystem::path downloadFolder;

    WindowLinks windows;
    // Makes the calendar's data provider (open, with no time-trigger map attached) after
    // the engine was created; none when empty. The calendar's cron provider registers
    // itself here (CCalendarDataProviderCron::RegisterWith) before the start-up's Init.
    std::function<std::shared_ptr<KitCalendarDataProvider>()> makeCalendarProvider;

private:
    void AfterCommand(const std::string& command, int result);
    // Runs the command without counting it as a change of the project.
    int SendUnmarked(const std::string& command, JsonRequest& parameters);
    void SetModified(bool modified);
    // Forgets the current area and scene (the engine deleted them) and tells what it forgot.
    void ForgetCurrent();
    // Commands that may give the current area or scene another id: moves, and an added
    // scene that takes a place in the middle.
    static bool MovesAreaOrScene(const std::string& command);
    // The current ids := the ids their objects hold now; a change is told.
    void FollowMovedCurrent();
    // Sends the command with a reader of "object" and returns what it read.
    void* GetObject(const char* command, JsonRequest& parameters);
    // The "name" of every reply of a walk, in order.
    std::vector<QString> CollectNames(const char* command, JsonRequest& parameters);
    // "l", "t", "r", "b" of a rectangle of the current area; false without a reply.
    bool GetRectEdges(int rectId, int edges[4]);

    // Device-task thread bodies and what they share.
    friend class ShowDownload;
    void DownloadTask();
    void UploadTask();
    void DriveCheckTask();
    void FirmwareTask();
    // Tells the window that a stop has not been taken up yet, and what the task waits for.
    void TellStopPending();
    void ProgressCallback(EventData* reply);
    // Notes what a reply tells of a download's proof ({"unproved": 1}, {"not_read_back": 1});
    // true for such a reply (or none), which is no progress.
    bool HeardProof(EventData* reply);
    // `progress`: a step's progress from the engine, which never closes the task.
    void SendTaskLine(int percent, const std::string& text, bool progress = false);
    // A line of `head`, a text in the language the window shows when it gets it, and
    // `tail`; 100 closes the task.
    void SendTaskText(int percent, const std::string& head, const TaskText& text, const std::string& tail = {});
    // The closing line of a task that ran to its end.
    void FinishTask(const std::string& text);
    void FinishTask(const TaskText& text);
    void SendTaskMessage(const TaskProgressMessage& message, const std::string& head = {}, const TaskText& text = {},
                         const std::string& tail = {});
    void FailTask(int result);
    void StartTaskThread(void (UIDataServer::*body)());
    IPlaybackGrid* MainGrid() const;

    std::shared_ptr<EngineLink> link_;
    int currentAreaId_ = -1;
    zuvaro::dmx::Area* currentArea_ = nullptr;
    int currentSceneId_ = -1;
    zuvaro::dmx::Scene* currentScene_ = nullptr;
    bool modified_ = false;
    bool pauseChecked_ = false;  // the Pause button's state while no timeline pane tells it
    KitRelay engineEvents_;
    KitRelay taskLines_;                   // the task's lines on their way to the GUI thread
    std::atomic<bool> taskEnded_{true};    // the task thread's body has returned
    std::atomic<bool> stopTaken_{false};   // the task answered a stop request
    std::atomic<int> taskPercentShown_{-1};  // the progress line sent last, -1 none (task and GUI threads)
    std::mutex networkChoiceMutex_;            // one network selection at a time
    std::atomic<unsigned> networkChoices_{0};
    std::vector<std::thread> endingThreads_;
    QString formatBuffer_;
};

// The channels of a fixture model's channel groups before the group at `index`; -1 when
// the model has no group there.
int GetMetaChannelOffset(const zuvaro::dmx::FixtureModel* model, int index);

// The version shown in the window title: parts 1, 2 and 4 of the program's four-part
// version; "0.0.0s" when it has fewer parts.
QString GetProductVersionText();
// The same rule for a given version text (empty parts between points are dropped).
QString ProductVersionText(const std::string& version);
