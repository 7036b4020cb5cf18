#pragma once

#include <string>

class DmxMng;

namespace zuvaro::dmx {

class ProjectModel;

// The ".dmx" project document: one compact JSON object with "doctype" "zudmxproj" and
// "versioncode" 1, then the fixtures, universes and areas with everything they hold.
// Fixture models are not part of it.
class ProjectFile {
public:
    // The path a save writes to: a ".dmx" repeated at the end of the file name collapses
    // to one ("show.dmx.dmx" -> "show.dmx"); nothing else of the path changes.
    static std::string SavePath(const std::string& path);

    // The document of the engine's project. Every effect that no track links is deleted
    // from its scene first.
    static std::string Write(DmxMng& mng);

    // Reads the whole regular file at path. False when it cannot be opened or read.
    static bool ReadText(const std::string& path, std::string& out);

    // Reads a document into `out`, binding fixtures to the engine's fixture models,
    // relinking tracks and recounting links; area 1 "Global area" is added when the
    // document has none. 0, or 15 when the text is not a whole, well-formed project of
    // this doctype and version: a member of the wrong type, a missing, reserved (0, -1)
    // or repeated id. The engine's project is not touched: the new objects only name
    // the engine as their owner.
    static int Read(const std::string& text, DmxMng& mng, ProjectModel& out);
};

}  // namespace zuvaro::dmx
