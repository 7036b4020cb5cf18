#pragma once

#include "../engine/RenderProject.h"

#include "core/effects/EffectStaticForRGB.h"

// A scene of area 1 in a real engine that lights one RGB lamp (universe 1, address 10) with
// red 255, green 0, blue 128 for two seconds, repeating.
struct GridDemoScene {
    explicit GridDemoScene(DmxMng& engine) : project(engine)
    {
        const int model = project.AddModel({3});
        lamp = project.AddFixture(model, 1, 10, 100, 100);
        auto* colour = project.AddEffect<zuvaro::dmx::EffectStaticForRGB>(0, 50);
        colour->r = 255, colour->b = 128;
        project.Link(lamp, 0, colour);
        project.scene->UpdateDuration();
    }
    int SceneId() const { return project.scene->id; }

    RenderProject project;
    zuvaro::dmx::Fixture* lamp = nullptr;
};
