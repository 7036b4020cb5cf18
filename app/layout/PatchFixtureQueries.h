#pragma once

#include <QString>

#include <functional>
#include <vector>

class EventData;

class UIDataServer;

// The fixture and model requests that the patch manager and its grid send.
class PatchFixtureQueries {
public:
    struct Fixture {
        int id = -1;
        int universe = 0;  // 1-based
        int addr = 0;      // 1-based
        int channelCount = 0;
        int modelId = -1;
        int uuid = -1;
        bool operator==(const Fixture&) const = default;
    };
    struct Model {
        int id = -1;
        QString name;
        int channelCount = 0;
    };

    explicit PatchFixtureQueries(UIDataServer& facade) : facade_(facade) {}

    // Every fixture of the project, in the engine's order.
    std::vector<Fixture> AllFixtures() const;
    std::vector<int> AllFixtureIds() const;
    bool GetFixture(int id, Fixture& out) const;
    bool GetModel(int id, Model& out) const;
    // The last model whose name equals the text exactly.
    bool FindModelByName(const QString& name, Model& out) const;
    // Every fixture of the project listed in the global area; no change of the project.
    void PutAllFixturesIntoGlobalArea() const;
    // "DelFixture", then "DelteFixtureFromProject".
    void DeleteFromProject(int id) const;

    // What goes with the fixtures when they leave the project, area by area: the scenes
    // whose effects they carry (with the number of those effects), the groups holding them,
    // the areas other than the global one listing them and the rectangles over them.
    struct Uses {
        struct SceneEffects {
            QString area, scene;
            int effects = 0;
        };
        struct Named {
            QString area, name;
        };
        std::vector<SceneEffects> scenes;
        std::vector<Named> groups;
        std::vector<QString> areas;
        std::vector<Named> rects;
        bool Empty() const { return scenes.empty() && groups.empty() && areas.empty() && rects.empty(); }
    };
    Uses UsesOf(const std::vector<int>& fixtureIds) const;

private:
    // Sends the command with {"id": id}; true when it succeeded and replied.
    bool AskById(const char* command, int id, const std::function<void(EventData*)>& read) const;

    UIDataServer& facade_;
};
