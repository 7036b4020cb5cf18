#pragma once

#include <string>

// A scene row dropped from the scenes list onto the calendar: where it was dropped (screen
// coordinates) and which scene it carries.
struct SceneDragData {
    int x = 0;
    int y = 0;
    std::string name;
    int sceneId = 0;
};
