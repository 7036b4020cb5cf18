#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

    // Takes the next piece of a document's text; false when it could not be kept.
    using Put = std::function<bool(const char* data, size_t size)>;

    // Writes the document of the engine's project in one pass, handing its text to `put`
    // piece by piece in order. Every effect that no track links is deleted from its scene
    // first. False when `put` failed or a number cannot be written (one that is not
    // finite): what was handed on is then no whole document.
    static bool Write(DmxMng& mng, const Put& put);

    // Reads the whole regular file at path. False when it cannot be opened or read, is
    // larger than LargestFile or changes while read.
    static bool ReadText(const std::string& path, std::string& out);
    // The largest project file: the machine's memory.
    static uint64_t LargestFile();

    // Reads a document into `out` while it is parsed, relinking tracks and recounting
    // links; area 1 "Global area" is added when the document has none. 0, or 15 when the
    // text is not a whole, well-formed project of this doctype and version: a member of
    // the wrong type, a missing, reserved (0, -1) or repeated id, a list given twice, or
    // more than memory holds. The engine's project is not touched and nothing of the
    // engine is read: the new objects only name the engine as their owner, and their
    // fixtures are bound to fixture models by BindModels.
    static int Read(const std::string& text, DmxMng& mng, ProjectModel& out);
    // The same from the regular file at path, read in pieces: 15 also when it cannot be
    // opened or read, is larger than LargestFile or changes while read.
    static int ReadFile(const std::string& path, DmxMng& mng, ProjectModel& out);
    // Gives the fixtures of a read project the channel counts of the engine's fixture
    // models; a fixture whose model is not registered keeps the count its file stored
    // (within its universe), so that its channels stay taken and a save writes it again.
    static void BindModels(const DmxMng& mng, ProjectModel& model);
};

}  // namespace zuvaro::dmx
