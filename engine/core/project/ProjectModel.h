#pragma once

#include <map>

#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/Universe.h"

namespace zuvaro::dmx {

// A project read from a file but not yet handed to the engine: the three registries
// that a load replaces. Whatever it still holds when it goes is deleted, so a load
// that stops half-way leaves nothing behind.
class ProjectModel {
public:
    ProjectModel() = default;
    ~ProjectModel() {
        for (auto& [id, fixture] : fixtures) delete fixture;
        for (auto& [id, universe] : universes) delete universe;
        for (auto& [id, area] : areas) delete area;
    }
    ProjectModel(const ProjectModel&) = delete;
    ProjectModel& operator=(const ProjectModel&) = delete;

    std::map<int, Fixture*> fixtures;
    std::map<int, Universe*> universes;
    std::map<int, Area*> areas;
};

}  // namespace zuvaro::dmx
