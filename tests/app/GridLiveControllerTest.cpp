#include "GridTestSupport.h"

#include "GridDemoScene.h"

#include "../engine/ControllerRig.h"

#include <atomic>

namespace {

// The program's engine on a simulated USB controller: a playing scene's frames reach it,
// one live request of 1024 values per frame (the link carries it as two frames of 512).
TEST(GridLiveController, EveryPlayedFrameReachesTheController)
{
    ControllerRig rig;
    UIDataServer facade;
    ASSERT_EQ(facade.Init(), 0);
    QWidget frameWindow;
    std::atomic<int> cursor{-2};
    int frames = 0;
    facade.frameWindow = &frameWindow;
    facade.windows.setTimelinePosition = [&](int frame) {
        cursor = frame;
        frames += frame > 0;
    };
    facade.connectType = kConnectUsb;
    facade.SetCurrentArea(1);

    GridDemoScene scene(*facade.engine);
    CGroupGrid grid(facade);
    grid.ShowArea(1);
    facade.SetCurrentArea(1);
    facade.SetCurrentScene(scene.SceneId());
    rig.sim.ClearTranscript();
    grid.PlayScene();
    ASSERT_TRUE(PumpGridUntil([&] { return cursor.load() >= 4; }));
    grid.StopScene();
    // Let a frame that was waiting for the GUI thread at the stop come through.
    PumpGridUntil([] { return false; }, 200);

    const auto sent = rig.sim.Requests(0x01);
    EXPECT_EQ(static_cast<int>(sent.size()), 2 * frames);
    const auto channels = rig.sim.State().channels;
    EXPECT_EQ(channels[10], 255);
    EXPECT_EQ(channels[11], 0);
    EXPECT_EQ(channels[12], 128);
    EXPECT_EQ(grid.cells.at(scene.lamp->id).liveColor, GridRgb(255, 0, 128));
}

}  // namespace
