#pragma once

#include <string>
#include <utility>

namespace zuvaro::dmx {

// A channel group of a fixture model: one single channel or three RGB channels.
class FixtureModelMeta {
public:
    FixtureModelMeta(int kind, int channel_count, std::string name)
        : kind(kind), channel_count(channel_count), name(std::move(name)) {}
    virtual std::string GetName() { return name; }
    // Groups are deleted through this base by their model.
    virtual ~FixtureModelMeta() = default;

    int kind;           // 1 single channel, 3 RGB
    int channel_count;  // 1 or 3
    std::string name;   // "Single" or "RGB"
};

}  // namespace zuvaro::dmx
