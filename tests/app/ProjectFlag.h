#pragma once

#include <client/UIDataServer.h>

#include <QDir>
#include <QUuid>

#include <cstdio>
#include <string>

// Sets the facade's modified flag the program's way: a save clears it (the project goes to
// a scratch file that is removed again), a change of the project sets it (the global area
// is updated with nothing to change). The engine, real or scripted, answers "SaveToFile"
// and "UpdateArea".
inline void SetProjectModified(UIDataServer& facade, bool modified)
{
    if (modified) {
        facade.Send("UpdateArea", R"({"id":1})");
        return;
    }
    const std::string path =
        QDir::temp().filePath("flag-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".dmx").toStdString();
    facade.Send("SaveToFile", R"({"path":")" + path + R"("})");
    std::remove(path.c_str());
}
