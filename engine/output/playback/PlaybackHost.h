#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "core/model/ChannelStep.h"

class PlaybackEngine;

namespace cv {
class Mat;
}

namespace zuvaro::dmx {
class Scene;
}

// What a player needs from the engine that owns it: the engine lock, a place to queue
// events until the running command is over, the renderers of one tick and the scene
// lookup. The engine manager is the one host; keeping the player to this keeps it free
// of the manager's other families.
class PlaybackHost {
public:
    virtual std::recursive_mutex& EngineLock() = 0;
    virtual void RunAfterCommand(std::function<void()> fn) = 0;
    virtual int RenderFixture(int area_id, int scene_id, int fixture_id, int tick,
                              std::vector<std::vector<ChannelStep>>& universes) = 0;
    virtual int RenderRect(int area_id, int scene_id, int rect_id, int tick,
                           std::vector<std::vector<ChannelStep>>& universes) = 0;
    virtual int RenderRectImage(int area_id, int scene_id, int rect_id, int tick,
                                std::map<int, cv::Mat*>& frame_images) = 0;
    virtual int FindScene(int area_id, int scene_id, zuvaro::dmx::Scene*& out) const = 0;
    // The player that the host's playback thread ticks, if any.
    virtual const PlaybackEngine* EnginePlayer() const = 0;

protected:
    ~PlaybackHost() = default;
};
