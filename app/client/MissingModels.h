#pragma once

#include <QString>

#include <vector>

class UIDataServer;

// Fixtures of a project whose fixture model this computer has not registered: they keep
// their channels and effects, and the windows show them under a name of their own.
struct MissingModel {
    int modelId = -1;
    std::vector<int> fixtureIds;  // ascending
};

// The models named by the project's fixtures that the engine does not know, in ascending
// model id, each with the fixtures that use it.
std::vector<MissingModel> FindMissingModels(UIDataServer& facade);

// The name shown for a fixture of an unknown model, in the current language:
// "No model 40".
QString MissingModelName(int modelId);

// What the program says on opening a project with such fixtures: the models and their
// fixtures, one line each.
QString MissingModelsMessage(const std::vector<MissingModel>& missing);
