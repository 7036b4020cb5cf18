/*
 * Tests playing, pausing and stopping a scene on the fixture grid, first over a recording engine
 * and then over the real engine in demo mode. In the first half PlayScene hands the engine a
 * callback, which the test keeps and calls with frames from a second thread while its own thread
 * runs the event loop. The assertions follow each frame to the cells' colours, the painted buffer,
 * the timeline cursor and the control request. In the second half the engine makes the frames
 * itself, so the tests wait for the cursor or for counted requests, and layouts and rectangles are
 * compared with the engine's own replies.
 */
#include "GridTestSupport.h"

#include "GridDemoScene.h"

#include "core/manager/DmxMng.h"

#include <ZuOS.h>
#include <shell/FixtureLibraryLoader.h>

#include <QDir>

#include <opencv2/core.hpp>

#include <atomic>
#include <filesystem>
#include <thread>
#include "TestPicture.h"

namespace {

using UniverseFrame = UIDataServer::UniverseFrame;

// Indexed by universe and then by address, both counted from 1, so index 0 goes unused in these
// tests: frame[2][4] is address 4 of universe 2. The sizes 257 and 513 leave room for universe 256
// and address 512.
UniverseFrame MakeFrame() { return UniverseFrame(257, std::vector<ChannelStep>(513)); }

std::vector<int> LightData(const std::string& json)
{
    std::vector<int> values;
    EventData(json).GetIntArray("light_data", values);
    return values;
}

int StartAddress(const std::string& json) { return EventData(json).GetInt("start_addr"); }

// The main grid of a facade whose engine plays as the real one does: "ScenePlay" keeps the
// callback and reports 1 at once, "SceneStop" reports 5 on its caller's thread; the test
// sends the frames from a thread of its own.
class GridPlayback : public GridTest {
protected:
    // The base SetUp has to run first, as it starts the facade and makes the grid that the hooks
    // and answers below work on. Fixture 1 uses the "rgb" model registered there.
    void SetUp() override
    {
        GridTest::SetUp();
        facade.frameWindow = &frameWindow;
        facade.windows.mainGrid = [this] { return grid.get(); };
        facade.windows.setFrameStopped = [this](bool stopped) { frameStopped.push_back(stopped); };
        facade.windows.setTimelinePosition = [this](int frame) { cursor.push_back(frame); };
        facade.windows.repaintMainGrid = [this] { grid->update(); };
        engine->Answer("ScenePlay", [this](EventData* request) {
            // A refusal returns before the callback is kept and before event 1, so the grid hears
            // nothing more of that request.
            if (refusePlay)
                return 1;
            played = request->callback;
            // Sent from inside the request, so the grid has heard of the start by the time its
            // ScenePlay call returns, and a test can check the state right after PlayScene.
            Event(1);
            return 0;
        });
        engine->Answer("SceneStop", [this](EventData*) {
            Event(5);
            return 0;
        });
        engine->Model(2, "rgbw");
        engine->Fixture(1, 100, 100, 1, 1, 10, 3);    // rgb at 1/10
        engine->Fixture(2, 200, 100, 2, 2, 1, 4);     // rgbw at 2/1
        engine->Area(3, {1, 2});
        grid->ShowArea(3);
        facade.SetCurrentArea(3);
        facade.SetCurrentScene(2);
    }

    // Builds the reply the engine would send and calls the kept callback on the caller's thread. A
    // frame event carries its data as pointer texts, {"event":2,"uvs":"...","ris":"..."}, so the
    // frame and the images must outlive the call; the other events carry the code alone.
    void Event(int code, const UniverseFrame* frame = nullptr, const CGroupGridModel::FrameImages* images = nullptr)
    {
        std::string json = "{\"event\":" + std::to_string(code);
        if (frame != nullptr)
            json += ",\"uvs\":\"" + PointerText(frame) + "\",\"ris\":\"" + PointerText(images) + "\"";
        EventData event(json + "}");
        // Until a play has been accepted there is no callback, and calling an empty std::function
        // would throw.
        if (played)
            played(&event);
    }

    // Frames sent from another thread, as the engine's playback thread does.
    void PlayFrames(int count, const UniverseFrame& frame, const CGroupGridModel::FrameImages& images = {})
    {
        // Atomic because the player thread sets it while the test thread polls it.
        std::atomic<bool> done{false};
        std::thread player([&] {
            for (int i = 0; i < count; ++i)
                Event(2, &frame, &images);
            done = true;
        });
        // The event loop has to run here: a frame may be waiting for the GUI thread, and a bare
        // join would then block both. EXPECT instead of ASSERT lets a timeout go on to the join,
        // since destroying a joinable thread terminates the program.
        EXPECT_TRUE(PumpGridUntil([&] { return done.load(); }));
        // The thread holds frame and images by reference, so it must end before this method
        // returns.
        player.join();
    }

    QWidget frameWindow;
    EventData::Callback played;
    // Set before PlayScene to make the engine answer ScenePlay with 1.
    bool refusePlay = false;
    std::vector<bool> frameStopped;
    std::vector<int> cursor;
};

TEST_F(GridPlayback, FramesColourTheCellsAndReachAConnectedController)
{
    // Fixture 1 gets its three levels at addresses 10 to 12 of universe 1. Fixture 2 gets red 10,
    // green 20, blue 30 and white 200 at addresses 1 to 4 of universe 2.
    UniverseFrame frame = MakeFrame();
    frame[1][10] = ChannelStep::Level(255);
    frame[1][11] = ChannelStep::Level(0);
    frame[1][12] = ChannelStep::Level(128);
    for (int a = 1; a <= 4; ++a)
        frame[2][static_cast<size_t>(a)] = ChannelStep::Level(a == 4 ? 200 : 10 * a);

    grid->PlayScene();
    // cursel tells which page of the grid plays: 1 for fixtures, 0 when fixtureMode is off, as the
    // rectangle test checks.
    EXPECT_EQ(engine->Sent("ScenePlay"),
              (std::vector<std::string>{R"({"area_id":3,"scene_id":2,"cycle":1,"use_scheduler":1,"cursel":1})"}));
    EXPECT_TRUE(grid->playing);
    EXPECT_FALSE(grid->HoverTimerActive());
    EXPECT_EQ(frameStopped, (std::vector<bool>{false}));  // the frame's play lock holds

    // In demo mode the grid follows the frames and nothing goes to a controller.
    facade.connectType = kConnectDemo;
    PlayFrames(3, frame);
    EXPECT_EQ(cursor, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(engine->Sent("DmxQControllerControl").empty());
    EXPECT_EQ(grid->cells.at(1).liveColor, GridRgb(255, 0, 128));
    // White 200 outweighs the 10, 20 and 30 of the colours and shows as grey 200; adding it to
    // them would give 210, 220 and 230 instead.
    EXPECT_EQ(grid->cells.at(2).liveColor, GridRgb(200, 200, 200));
    const QImage& live = grid->RenderBackBuffer();
    EXPECT_EQ(Pixel(live, 115, 125), QColor(255, 0, 128));  // whole box, no number box
    EXPECT_EQ(Pixel(live, 215, 115), QColor(200, 200, 200));
    EXPECT_EQ(Pixel(live, 100, 115), QColor(100, 100, 100));  // outlined with the grid pen
    KeepTestPicture(live, "groupgrid-live.png");

    // With a controller: one request of 1024 values per frame.
    for (int kind : {kConnectUsb, kConnectNetwork}) {
        engine->ClearRequests();
        facade.connectType = kind;
        PlayFrames(2, frame);
        const std::vector<std::string> sent = engine->Sent("DmxQControllerControl");
        ASSERT_EQ(sent.size(), 2u);
        // The request starts at address 1, so a value's index is 512 * (universe - 1) + address -
        // 1. Address 10 of universe 1 is index 9, and address 4 of universe 2 is 512 + 3. Index 13
        // is address 14, which no level was set for.
        const std::vector<int> values = LightData(sent[0]);
        ASSERT_EQ(values.size(), 1024u);
        EXPECT_EQ(StartAddress(sent[0]), 1);
        EXPECT_EQ(values[9], 255);
        EXPECT_EQ(values[11], 128);
        EXPECT_EQ(values[512 + 3], 200);
        EXPECT_EQ(values[13], 0);
    }
    // A new pass puts the cursor back to the start and counts from there.
    cursor.clear();
    // The cursor stood at 7 after the 3 + 2 + 2 frames above, so the 0 and the 1 below can only
    // come from a restarted count.
    Event(6);
    PlayFrames(1, frame);
    EXPECT_EQ(cursor, (std::vector<int>{0, 1}));

    grid->StopScene();
    EXPECT_EQ(engine->Sent("SceneStop"),
              (std::vector<std::string>{R"({"area_id":3,"scene_id":2,"cycle":1,"use_scheduler":1,"fixture_ids":[1,2]})"}));
    EXPECT_FALSE(grid->playing);
    EXPECT_TRUE(facade.stopped);
    EXPECT_TRUE(grid->HoverTimerActive());
}

TEST_F(GridPlayback, RectanglesPlayOnTheRectPage)
{
    grid->fixtureMode = false;
    // Edges in the order left, top, right, bottom: the first rectangle is 90 by 60, which makes
    // three columns and two rows of 30. rectIds runs parallel to rects, so it has id 4.
    grid->rects = {{90, 90, 180, 150}, {300, 30, 360, 60}};
    grid->rectIds = {4, 5};
    grid->PlayScene();
    EXPECT_EQ(EventData(engine->Sent("ScenePlay").at(0)).GetInt("cursel"), 0);

    // One pixel for each cell, with six different values from 40 to 240, so that swapped rows and
    // columns would show. The value sits in the first channel and is expected as red below, so the
    // picture is taken as RGB and not in OpenCV's usual BGR order.
    cv::Mat picture(2, 3, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            picture.at<cv::Vec3b>(r, c) = cv::Vec3b(static_cast<uint8_t>(40 * (3 * r + c + 1)), 0, 0);
    // Only rectangle 4 has a picture; rectangle 5 is left out on purpose to see it drawn black.
    CGroupGridModel::FrameImages images{{4, &picture}};
    PlayFrames(1, MakeFrame(), images);
    const QImage& live = grid->RenderBackBuffer();
    // Six cells of 30 drawn 34 x 32 from the rectangle's corner; the other rectangle black.
    EXPECT_EQ(Pixel(live, 90 + 15, 90 + 15), QColor(40, 0, 0));
    // Column 2 starts at 90 + 60 = 150 and row 1 at 90 + 30 = 120, so this is the last cell, with
    // 40 * (3 * 1 + 2 + 1) = 240.
    EXPECT_EQ(Pixel(live, 150 + 15, 120 + 15), QColor(240, 0, 0));
    EXPECT_EQ(Pixel(live, 88, 105), QColor(100, 100, 100));  // the cell's frame, 2 units out
    EXPECT_EQ(Pixel(live, 310, 40), QColor(0, 0, 0));
    EXPECT_TRUE(grid->rectCellRows.empty());  // a paint empties the frame's cells
    KeepTestPicture(live, "groupgrid-live-rects.png");
    grid->StopScene();
}

TEST_F(GridPlayback, ARefusedPlayReturnsToIdle)
{
    refusePlay = true;
    // A counter away from 0 makes the reset visible: the refused play has to bring it back and
    // report the 0 to the timeline once.
    grid->SetFrameCounter(40);
    grid->PlayScene();
    EXPECT_FALSE(grid->playing);
    EXPECT_EQ(grid->FrameCounter(), 0);
    EXPECT_EQ(cursor, (std::vector<int>{0}));
    EXPECT_TRUE(grid->HoverTimerActive());
    // The frame's stop state is left alone, as it was never changed to playing.
    EXPECT_TRUE(frameStopped.empty());
}

TEST_F(GridPlayback, FacadePlaysPausesAndShowsFramesOnTheMainGrid)
{
    // Nothing without a current scene.
    engine->ClearRequests();
    // -1 stands for no current scene; both calls below must then return without any request.
    facade.SetCurrentScene(-1);
    facade.PlayFromTick(250);
    facade.TogglePause();
    EXPECT_TRUE(engine->Requests().empty());

    facade.SetCurrentScene(2);
    engine->Answer("SceneSeek", [](EventData*) { return 0; });
    facade.PlayFromTick(250);
    // The timeline counts frames while the engine counts ticks, 40 to a frame: 250 * 40 = 10000.
    // The seek is followed by the play, and the first frame then moves the cursor to 251 instead
    // of 1.
    EXPECT_EQ(engine->Sent("SceneSeek"), (std::vector<std::string>{R"({"tick":10000})"}));
    EXPECT_EQ(engine->Commands().back(), "ScenePlay");
    UniverseFrame frame = MakeFrame();
    PlayFrames(1, frame);
    EXPECT_EQ(cursor.back(), 251);

    // Stands for the pause button, which the facade reads and sets through the two hooks. The
    // first toggle sends ScenePause, the second SceneContinue, and the button ends up released.
    bool checked = false;
    facade.windows.pauseButtonChecked = [&] { return checked; };
    facade.windows.setPauseButtonChecked = [&](bool on) { checked = on; };
    facade.TogglePause();
    facade.TogglePause();
    EXPECT_EQ(engine->Sent("ScenePause").size(), 1u);
    EXPECT_EQ(engine->Sent("SceneContinue").size(), 1u);
    EXPECT_EQ(engine->Commands().back(), "SceneContinue");
    EXPECT_FALSE(checked);
    grid->StopScene();

    // A frame at a tick: the grid shows it, the controller gets it.
    frame[1][10] = ChannelStep::Level(77);
    // The reply points at the local frame, so it shows whatever levels the frame has at the time.
    // Its tick is fixed at 5, so the tests below read the tick asked for from the request.
    engine->Answer("SceneGetFrameByTick", [&](EventData* request) {
        RecordingEngine::Reply(request, "{\"tick\":5,\"uvs\":\"" + PointerText(&frame) + "\"}");
        return 0;
    });
    facade.connectType = kConnectUsb;
    engine->ClearRequests();
    facade.OutputSceneFrameAtTick(5);
    EXPECT_EQ(EventData(engine->Sent("SceneGetFrameByTick").at(0)).GetInt("tick"), 5);
    EXPECT_EQ(grid->cells.at(1).liveColor, GridRgb(77, 0, 0));
    EXPECT_EQ(Pixel(grid->BackBuffer(), 115, 125), QColor(77, 0, 0));
    ASSERT_EQ(engine->Sent("DmxQControllerControl").size(), 1u);
    EXPECT_EQ(LightData(engine->Sent("DmxQControllerControl")[0])[9], 77);
    facade.OutputSceneStartFrame();
    // The requests were not cleared in between, so the start frame's request is the second one, at
    // index 1.
    EXPECT_EQ(EventData(engine->Sent("SceneGetFrameByTick").at(1)).GetInt("tick"), 0);
    EXPECT_EQ(engine->Sent("DmxQControllerControl").size(), 2u);
}

TEST_F(GridTest, FixtureColoursGoToTheirChannelGroups)
{
    // Model 5: a single channel, then RGB.
    auto model = std::make_unique<zuvaro::dmx::FixtureModel>(nullptr);
    // The order of metas gives the group index used below: 0 is the single channel, 1 is the RGB
    // group one address further on.
    model->id = 5;
    model->metas.push_back(new zuvaro::dmx::FixtureModelMetaDimmer());
    model->metas.push_back(new zuvaro::dmx::FixtureModelMetaRGB());
    engine->models[5] = std::move(model);
    engine->Fixture(1, 0, 0, 5, 2, 10);
    engine->Fixture(2, 0, 0, 5, 1, 1);
    engine->Answer("DmxQControllerControl", [](EventData*) { return 9; });  // no controller: ignored
    facade.connectType = kConnectUsb;

    // Start addresses count on through the universes. Fixture 1 is at universe 2, address 10, so
    // its group 0 starts at 512 + 10 = 522 and its RGB group at 523; fixture 2 at 1/1 has its RGB
    // group at 2. The single channel takes one value for the whole colour, here 255.
    struct Case {
        std::vector<int> ids;
        int index;
        uint32_t colour;
        std::vector<std::string> sent;
    } cases[] = {
        {{1}, 1, GridRgb(255, 128, 0), {R"({"start_addr":523,"light_data":[255,128,0]})"}},
        {{1}, 0, GridRgb(255, 128, 0), {R"({"start_addr":522,"light_data":[255]})"}},
        {{42, 2}, 1, GridRgb(1, 2, 3), {R"({"start_addr":2,"light_data":[1,2,3]})"}},  // 42 is unknown
        {{1}, 2, GridRgb(1, 2, 3), {}},                                                  // no such group
    };
    for (const Case& c : cases) {
        engine->ClearRequests();
        facade.OutputFixtureColor(c.ids, c.index, c.colour);
        EXPECT_EQ(engine->Sent("DmxQControllerControl"), c.sent) << c.index;
    }
    // Demo mode sends nothing; a blackout always goes out.
    engine->ClearRequests();
    facade.connectType = kConnectDemo;
    facade.OutputFixtureColor({1}, 1, GridRgb(9, 9, 9));
    UniverseFrame frame = MakeFrame();
    facade.OutputUniverses(&frame);
    EXPECT_TRUE(engine->Sent("DmxQControllerControl").empty());
    facade.Blackout();
    const std::vector<std::string> blackout = engine->Sent("DmxQControllerControl");
    ASSERT_EQ(blackout.size(), 1u);
    // 1024 zeros cover the same two universes of 512 as a played frame's request.
    EXPECT_EQ(LightData(blackout[0]), std::vector<int>(1024, 0));
}

// The real engine in demo mode, recording the commands that reach it.
class RecordingDemoLink : public DemoEngineLink {
public:
    // Notes what the tests need and then passes the command on to the demo engine, so its
    // behaviour stays the real one.
    int Magic(DmxMng* engine, std::string command, EventData* request) override
    {
        if (command == "DmxQControllerControl")
            ++controls;
        if (command == "LayoutFixtures" && request != nullptr && request->callback) {
            // The original callback is copied out first, because the new one replaces it in the
            // request and would otherwise call itself. The wrapper keeps the reply's text and then
            // lets the grid have its answer as before.
            auto inner = request->callback;
            request->callback = [this, inner](EventData* reply) {
                layoutReply = reply->json;
                inner(reply);
            };
        }
        return DemoEngineLink::Magic(engine, command, request);
    }
    // Atomic, as live requests can come from the playback thread while the test reads the count.
    std::atomic<int> controls{0};
    std::string layoutReply;
};

class GridOnDemoEngine : public testing::Test {
protected:
    // The link is set before Init so that the facade starts on the recording link. A failed ASSERT
    // here makes gtest skip the test body, so the tests can use facade.engine without a check.
    void SetUp() override
    {
        facade.SetEngineLink(link);
        ASSERT_EQ(facade.Init(), 0);
        ASSERT_NE(facade.engine, nullptr);
        facade.frameWindow = &frameWindow;
        facade.windows.mainGrid = [this] { return grid.get(); };
        // Writes the state into the facade, where the deadlock test reads it, instead of
        // collecting the calls as GridPlayback does.
        facade.windows.setFrameStopped = [this](bool stopped) { facade.stopped = stopped; };
        facade.windows.setTimelinePosition = [this](int frame) { lastCursor = frame; };
        facade.windows.repaintMainGrid = [this] { grid->update(); };
        facade.SetCurrentArea(1);
        grid = std::make_unique<CGroupGrid>(facade);
        grid->resize(416, 316);
    }
    void TearDown() override
    {
        grid.reset();
    }

    std::shared_ptr<RecordingDemoLink> link = std::make_shared<RecordingDemoLink>();
    UIDataServer facade;
    QWidget frameWindow;
    std::unique_ptr<CGroupGrid> grid;
    // -2 is below the 0 and the frame numbers reported during play, so it means that nothing has
    // been heard yet.
    std::atomic<int> lastCursor{-2};
};

TEST_F(GridOnDemoEngine, LayoutsGiveTheEnginesPositions)
{
    RenderProject project(*facade.engine);
    const int model = project.AddModel({3});
    for (int i = 0; i < 12; ++i)
        project.AddFixture(model, 1, 1 + 3 * i, 40.0f * i, 40.0f);
    grid->ShowArea(1);
    ASSERT_EQ(grid->cells.size(), 12u);
    grid->SelectAll();

    struct Case {
        const char* name;
        std::function<void()> layout;
    } cases[] = {
        {"row", [&] { grid->LayoutLine(); }},
        {"circle", [&] { grid->LayoutCircle(); }},
        {"ring", [&] { grid->LayoutRectangle(); }},
        {"matrix", [&] { grid->LayoutMatrix(3, 4, grid->SelectedIds()); }},
    };
    std::vector<std::vector<int>> pictures;
    for (const Case& c : cases) {
        // Emptied for each case, so a layout that sent no request cannot pass on the reply of the
        // one before.
        link->layoutReply.clear();
        c.layout();
        ASSERT_FALSE(link->layoutReply.empty()) << c.name;
        std::vector<int> ids, xs, ys;
        // ids, xs and ys run parallel: entry i of the positions belongs to fixture ids[i]. One
        // unit of leeway is allowed between the engine's position and the cell's box.
        EventData reply(link->layoutReply);
        reply.GetIntArray("ids", ids);
        reply.GetIntArray("pos_x_array", xs);
        reply.GetIntArray("pos_y_array", ys);
        ASSERT_EQ(ids.size(), 12u) << c.name;
        std::vector<int> picture;
        for (size_t i = 0; i < ids.size(); ++i) {
            const GridRect box = grid->cells.at(ids[i]).Box();
            EXPECT_NEAR(box.left, xs[i], 1) << c.name << " fixture " << ids[i];
            EXPECT_NEAR(box.top, ys[i], 1) << c.name << " fixture " << ids[i];
            picture.push_back(box.left);
            picture.push_back(box.top);
        }
        pictures.push_back(picture);
    }
    // Each layout placed the fixtures differently.
    for (size_t a = 0; a < pictures.size(); ++a)
        for (size_t b = a + 1; b < pictures.size(); ++b)
            EXPECT_NE(pictures[a], pictures[b]) << a << " " << b;
    KeepTestPicture(grid->RenderBackBuffer(), "groupgrid-matrix.png");
}

TEST_F(GridOnDemoEngine, ADrawnRectangleIsTheEnginesRectangle)
{
    grid->fixtureMode = false;
    // The grid asks this hook whether the add-rectangle button is down; with it down, the drag
    // below draws a new rectangle.
    grid->host.addRectToggleChecked = [] { return true; };
    grid->LeftButtonDown({100, 100});
    grid->MouseMove({170, 125});
    grid->LeftButtonUp({170, 125});
    std::vector<int> edges;
    // Asks the engine instead of the grid, so the edges are those that were stored there.
    facade.Send("GetRect", R"({"area_id":1,"id":1})", [&](EventData* reply) {
        for (const char* key : {"l", "t", "r", "b"})
            edges.push_back(reply->GetInt(key));
    });
    // The edges end on whole cells of 30 counted from the start corner: the drag of 70 by 25
    // becomes 60 by 30.
    EXPECT_EQ(edges, (std::vector<int>{100, 100, 160, 130}));
    EXPECT_EQ(grid->rectIds, (std::vector<int>{1}));
}

TEST_F(GridOnDemoEngine, StoppingWhilePlayingNeverDeadlocks)
{
    GridDemoScene scene(*facade.engine);
    grid->ShowArea(1);
    facade.SetCurrentArea(1);
    facade.SetCurrentScene(scene.SceneId());
    facade.connectType = kConnectUsb;  // the control requests go to the engine (no controller there)

    for (int round = 0; round < 8; ++round) {
        // The count runs on over all rounds, so each round measures from its own start.
        const int before = link->controls.load();
        grid->SetFrameCounter(0);
        // Forgets the last round's cursor; otherwise the wait below could end before this round
        // has played a frame.
        lastCursor = -2;
        grid->PlayScene();
        ASSERT_TRUE(grid->playing) << round;
        EXPECT_FALSE(facade.stopped);
        // Frames flow (each with its live request) until the stop, whenever it comes.
        ASSERT_TRUE(PumpGridUntil([&] { return lastCursor.load() >= 1 + round % 3 && link->controls.load() - before >= 2; }))
            << round;
        // Called on the GUI thread with the playback thread still sending frames. The wait above
        // asks for 1, 2 or 3 frames in turn, so the stop does not fall at the same point in each
        // round. A deadlock would show as this call never returning.
        grid->StopScene();
        EXPECT_TRUE(facade.stopped) << round;
        EXPECT_FALSE(grid->playing);
    }
    // The last frame's colour stays on the cell after the stop.
    EXPECT_EQ(grid->cells.at(scene.lamp->id).liveColor, GridRgb(255, 0, 128));
}

// The shipped "Par RGB Dimmer Strobe" (dimmer, RGB, strobe) at address 10: a red static on
// its RGB group shows red on the grid, not the dimmer and the next channels.
TEST_F(GridOnDemoEngine, AShippedModelShowsItsColourGroupWhilePlaying)
{
    const std::string library = (std::filesystem::path(ZuOSAppDir()) / "ScanLibrary" / "*").string();
    ASSERT_GT(FixtureLibraryLoader::Load(FixtureLibraryLoader::EngineRegistrar(facade.engine), library), 0);
    constexpr int kParRgbDimmerStrobe = 30;
    // Checked before the lookup by operator[], which would add an empty entry for a missing id.
    // The name check then makes sure that the id still belongs to the model this test is about.
    ASSERT_EQ(facade.engine->fixture_models.count(kParRgbDimmerStrobe), 1u);
    ASSERT_EQ(facade.engine->fixture_models[kParRgbDimmerStrobe]->name, "Par RGB Dimmer Strobe");

    RenderProject project(*facade.engine);
    zuvaro::dmx::Fixture* par = project.AddFixture(kParRgbDimmerStrobe, 1, 10, 100, 100);
    auto* red = project.AddEffect<zuvaro::dmx::EffectStaticForRGB>(0, 50);
    red->r = 255;
    // Group 1 is the RGB group, after the dimmer as group 0. The lamp's colour channels are
    // therefore 11 to 13, and reading from address 10 would put the dimmer's level in the place of
    // red.
    project.Link(par, 1, red);
    project.scene->UpdateDuration();
    grid->ShowArea(1);
    facade.SetCurrentArea(1);
    facade.SetCurrentScene(project.scene->id);
    grid->PlayScene();
    ASSERT_TRUE(grid->playing);
    ASSERT_TRUE(PumpGridUntil([&] { return lastCursor.load() >= 2; }));
    grid->StopScene();
    EXPECT_EQ(grid->cells.at(par->id).liveColor, GridRgb(255, 0, 0));
}

}  // namespace
