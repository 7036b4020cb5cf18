// The controller commands run through the engine against the simulated controller.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "ControllerRig.h"
#include "EngineHarness.h"
#include "core/model/Area.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"
#include "output/controller/VantoMng.h"
#include "output/links/ByteBuffer.h"
#include "TempFolder.h"

using namespace zuvaro::dmx;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void PutFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> BytesOf(const ByteBuffer& b) { return std::vector<uint8_t>(b.Data(), b.Data() + b.Unread()); }
std::vector<uint8_t> BytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// An engine on the network whose first controller is the simulated one; area 1 holds
// scenes 3 and 5 (5 followed by 3), a time trigger and port triggers.
class ControllerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(engine->controller_manager->FirstDevice(), nullptr);
        Area* area = nullptr;
        ASSERT_EQ(mng.FindArea(1, area), 0);
        for (auto [id, next, name] : {std::tuple{3, -1, "Intro"}, std::tuple{5, 3, "Show"}}) {
            auto* s = new Scene(area);
            int sid = id, snext = next;
            ASSERT_EQ(mng.AddSceneToArea(1, s, &sid, &snext, 0), 0);
            s->next_scene_id = next;
            s->name = name;
        }
        auto* t = new TimeTrigger;
        t->scene_id = 5;
        t->cron = "0 30 8 * * *";
        int tid = 0;
        ASSERT_EQ(mng.AddTimeTriggerToArea(1, t, &tid), 0);
        for (auto [port, scene] : {std::pair{1, 5}, std::pair{3, 3}, std::pair{6, 5}}) AddPortTrigger(port, scene);
        dir = folder.path;
    }

    void AddPortTrigger(int port, int scene_id) {
        auto* t = new Trigger;
        t->id = port;  // as "AddTrigger" makes it
        t->scene_id = scene_id;
        ASSERT_EQ(mng.AddTriggerToArea(1, t, &port), 0);
    }
    std::string Json(const std::string& members) { return "{" + members + "}"; }
    // The images of universes 1 and 2 and the tables of area 1 as its project builds them now.
    struct AreaFiles {
        std::vector<uint8_t> u1, u2, time, port, link, names;
    };
    AreaFiles BuildAreaFiles() {
        ByteBuffer u1(64), u2(64), time(64), port(64), link(64);
        EXPECT_EQ(mng.BuildDeviceImage(1, 1, u1, {}), 0);
        EXPECT_EQ(mng.BuildDeviceImage(1, 2, u2, {}), 0);
        EXPECT_EQ(mng.WriteTimeTriggerTable(1, time), 0);
        EXPECT_EQ(mng.WritePortTriggerTable(1, port), 0);
        EXPECT_EQ(mng.WriteSceneLinkTable(1, link), 0);
        std::string names;
        EXPECT_EQ(mng.WriteSceneNameTable(1, names), 0);
        return {BytesOf(u1), BytesOf(u2), BytesOf(time), BytesOf(port), BytesOf(link), BytesOf(names)};
    }
    std::string PathOf(const char* name) { return (dir / name).string(); }

    ControllerRig rig;
    TestEngine engine{"network", "127.0.0.1"};
    DmxMng& mng = *engine.handle();
    TempFolder folder;
    fs::path dir;
};

TEST_F(ControllerCommands, WholeAreaArrivesByteForByteOrOnTheDrive) {
    const std::vector<uint8_t> project = RandomBytes(3000, 4);
    PutFile(dir / "show.zpj", project);
    const std::string proj = "\"proj_path\":\"" + PathOf("show.zpj") + "\"";

    const AreaFiles files = BuildAreaFiles();

    struct Step {
        const char* command;
        std::string members;
        uint8_t kind;
        std::vector<uint8_t> expected;
    };
    const std::vector<Step> steps = {
        {"DmxQControllerDownloadProjectFile", proj, 0x80, project},
        {"DmxQControllerCompileAndDownload", "\"area_id\":1", 0x00, files.u1},
        {"DmxQControllerCompileAndDownload", "\"area_id\":1,\"universe_id\":2", 0x01, files.u2},
        {"DmxQControllerCompileAndDownloadTimeTrigger", "\"area_id\":1", 0x91, files.time},
        {"DmxQControllerCompileAndDownloadPortTrigger", "\"area_id\":1", 0x92, files.port},
        {"DmxQControllerCompileAndDownloadSceneLink", "\"area_id\":1", 0x90, files.link},
        {"DmxQControllerDownloadScenesNameFile", "\"area_id\":1", 0x93, files.names},
    };
    for (const Step& s : steps) {
        ASSERT_FALSE(s.expected.empty()) << s.command;
        CommandResult r = engine.Run(s.command, Json(s.members));
        EXPECT_EQ(r.code, 0) << s.command;
        const auto received = rig.sim.State().received;
        ASSERT_EQ(received.count(s.kind), 1u) << s.command;
        EXPECT_EQ(received.at(s.kind), s.expected) << s.command;
        EXPECT_FALSE(r.replies.empty()) << s.command;  // {"percent": p} as it goes
    }
    EXPECT_EQ(rig.sim.State().received.size(), steps.size());

    // The same commands with "path" write the drive files and send nothing more.
    rig.sim.Configure([](SimControllerState& s) { s.received.clear(); });
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string file = PathOf(("file" + std::to_string(i)).c_str());
        CommandResult r = engine.Run(steps[i].command, Json(steps[i].members + ",\"path\":\"" + file + "\""));
        EXPECT_EQ(r.code, 0) << steps[i].command;
        EXPECT_EQ(FileBytes(file), steps[i].expected) << steps[i].command;
        for (size_t k = 0; k < r.replies.size(); ++k) EXPECT_LT(r.Int("percent", k), 50) << r.replies[k];
    }
    const std::string image = PathOf("u2.img");
    EXPECT_EQ(engine.Run("DmxQControllerCompileToFile", Json("\"area_id\":1,\"universe_id\":2,\"path\":\"" + image + "\"")).code, 0);
    EXPECT_EQ(FileBytes(image), files.u2);
    EXPECT_TRUE(rig.sim.State().received.empty());

    // With "project" every table and image is built from that project file, with the same
    // bytes, whatever the engine's own project has become since.
    ASSERT_EQ(engine.Run("SaveToFile", Json("\"path\":\"" + PathOf("copy.dmx") + "\"")).code, 0);
    ASSERT_EQ(engine.Run("DelScene", R"({"area_id":1,"scene_id":3})").code, 0);
    ASSERT_EQ(engine.Run("DelTimeTrigger", R"({"area_id":1,"id":1})").code, 0);
    const std::string copy = ",\"project\":\"" + PathOf("copy.dmx") + "\"";
    for (size_t i = 1; i < steps.size(); ++i) {
        const std::string file = PathOf(("copy" + std::to_string(i)).c_str());
        CommandResult r = engine.Run(steps[i].command, Json(steps[i].members + copy + ",\"path\":\"" + file + "\""));
        EXPECT_EQ(r.code, 0) << steps[i].command;
        EXPECT_EQ(FileBytes(file), steps[i].expected) << steps[i].command;
    }
    rig.sim.Configure([](SimControllerState& s) { s.received.clear(); });
    EXPECT_EQ(engine.Run("DmxQControllerCompileAndDownload", Json("\"area_id\":1,\"universe_id\":2" + copy)).code, 0);
    EXPECT_EQ(rig.sim.State().received.at(0x01), files.u2);
    EXPECT_EQ(engine.Run("DmxQControllerWritePortTrigger", Json("\"area_id\":1" + copy)).code, 0);
    EXPECT_EQ(engine.Run("DmxQControllerCompileAndDownload", Json("\"area_id\":1,\"project\":\"" + PathOf("missing.dmx") + "\"")).code,
              zu::kBadDocument);

    // The copy is read once and kept for the download's next steps until it is let go: a
    // copy spoilt in place (same file, size and times) still builds the same bytes; once
    // released it is read again, and refused.
    const std::string copyPath = PathOf("copy.dmx");
    struct stat saved {};
    ASSERT_EQ(::stat(copyPath.c_str(), &saved), 0);
    {
        std::fstream spoil(copyPath, std::ios::in | std::ios::out | std::ios::binary);
        spoil << std::string(static_cast<size_t>(saved.st_size), ' ');
    }
    const timespec times[2] = {saved.st_atim, saved.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, copyPath.c_str(), times, 0), 0);
    const std::string kept = PathOf("kept");
    EXPECT_EQ(engine.Run("DmxQControllerCompileAndDownload",
                         Json("\"area_id\":1,\"universe_id\":2" + copy + ",\"path\":\"" + kept + "\"")).code, 0);
    EXPECT_EQ(FileBytes(kept), files.u2);
    EXPECT_EQ(engine.Run("ReleaseProjectCopy", Json(copy.substr(1))).code, 0);
    EXPECT_EQ(engine.Run("DmxQControllerCompileAndDownload", Json("\"area_id\":1,\"universe_id\":2" + copy)).code,
              zu::kBadDocument);
}

// A save with "keep" is read for the download's steps from that moment: the steps build
// what was saved, whatever the engine's project becomes meanwhile; a file written again
// at that path is read again, and a copy let go (read or not yet) is read from its file.
// A controller that gives no table back takes the tables all the same: each stands on its
// acknowledgements and the caller hears that it was not read back; a universe's image is
// read back as ever and says nothing of it.
TEST_F(ControllerCommands, TablesAControllerDoesNotGiveBackAreSaidNotReadBack) {
    rig.sim.Configure([](SimControllerState& s) { s.gives_back_tables = false; });
    const AreaFiles files = BuildAreaFiles();
    struct Step {
        const char* command;
        std::string members;
        uint8_t kind;
        std::vector<uint8_t> expected;
        bool table;
    };
    const std::vector<Step> steps = {
        {"DmxQControllerCompileAndDownload", "\"area_id\":1", 0x00, files.u1, false},
        {"DmxQControllerCompileAndDownloadTimeTrigger", "\"area_id\":1", 0x91, files.time, true},
        {"DmxQControllerCompileAndDownloadPortTrigger", "\"area_id\":1", 0x92, files.port, true},
        {"DmxQControllerCompileAndDownloadSceneLink", "\"area_id\":1", 0x90, files.link, true},
        {"DmxQControllerDownloadScenesNameFile", "\"area_id\":1", 0x93, files.names, true},
    };
    for (const Step& s : steps) {
        CommandResult r = engine.Run(s.command, Json(s.members));
        EXPECT_EQ(r.code, 0) << s.command;
        EXPECT_EQ(rig.sim.State().received.at(s.kind), s.expected) << s.command;
        const long said = std::count(r.replies.begin(), r.replies.end(), std::string(R"({"not_read_back":1})"));
        EXPECT_EQ(said, s.table ? 1 : 0) << s.command;
        EXPECT_EQ(std::count(r.replies.begin(), r.replies.end(), std::string(R"({"unproved":1})")), 0) << s.command;
    }
}

TEST_F(ControllerCommands, CopyKeptBySaveBuildsWhatWasSaved) {
    const AreaFiles files = BuildAreaFiles();
    const std::tuple<const char*, const char*, std::vector<uint8_t>> steps[] = {
        {"DmxQControllerCompileAndDownload", "", files.u1},
        {"DmxQControllerCompileAndDownload", ",\"universe_id\":2", files.u2},
        {"DmxQControllerCompileAndDownloadTimeTrigger", "", files.time},
        {"DmxQControllerCompileAndDownloadPortTrigger", "", files.port},
        {"DmxQControllerCompileAndDownloadSceneLink", "", files.link},
        {"DmxQControllerDownloadScenesNameFile", "", files.names},
    };
    const std::string copy = PathOf("copy.dmx");
    const std::string named = ",\"project\":\"" + copy + "\"";
    auto build = [&](const std::string& command, const std::string& extra, const char* file) {
        return engine.Run(command, Json("\"area_id\":1" + extra + named + ",\"path\":\"" + PathOf(file) + "\"")).code;
    };

    ASSERT_EQ(engine.Run("SaveToFile", Json("\"path\":\"" + copy + "\",\"keep\":1")).code, 0);
    ASSERT_EQ(engine.Run("DelScene", R"({"area_id":1,"scene_id":3})").code, 0);
    ASSERT_EQ(engine.Run("DelTimeTrigger", R"({"area_id":1,"id":1})").code, 0);
    for (const auto& [command, extra, expected] : steps) {
        EXPECT_EQ(build(command, extra, "out"), 0) << command << extra;
        EXPECT_EQ(FileBytes(PathOf("out")), expected) << command << extra;
    }

    // Saved again at the same path, the file is another: its steps build the project as it
    // is now, without scene 3 and the time trigger.
    const AreaFiles now = BuildAreaFiles();
    ASSERT_NE(now.names, files.names);
    ASSERT_NE(now.link, files.link);
    ASSERT_EQ(engine.Run("SaveToFile", Json("\"path\":\"" + copy + "\"")).code, 0);
    EXPECT_EQ(build("DmxQControllerDownloadScenesNameFile", "", "out"), 0);
    EXPECT_EQ(FileBytes(PathOf("out")), now.names);

    // Kept and at once let go: the step reads the file itself.
    ASSERT_EQ(engine.Run("SaveToFile", Json("\"path\":\"" + copy + "\",\"keep\":1")).code, 0);
    ASSERT_EQ(engine.Run("ReleaseProjectCopy", Json(named.substr(1))).code, 0);
    EXPECT_EQ(build("DmxQControllerCompileAndDownloadSceneLink", "", "out"), 0);
    EXPECT_EQ(FileBytes(PathOf("out")), now.link);

    // A kept copy whose file is gone is refused; one still being read when the engine ends
    // is waited for.
    ASSERT_EQ(engine.Run("SaveToFile", Json("\"path\":\"" + copy + "\",\"keep\":1")).code, 0);
    fs::remove(copy);
    EXPECT_EQ(build("DmxQControllerCompileAndDownloadSceneLink", "", "gone"), zu::kBadDocument);
    EXPECT_FALSE(fs::exists(PathOf("gone")));
    ASSERT_EQ(engine.Run("SaveToFile", Json("\"path\":\"" + copy + "\",\"keep\":1")).code, 0);
}

// The project file written to a drive path is a copy of the file, piece by piece, over
// the old one; nothing replaces the old one when the file cannot be read or is empty.
TEST_F(ControllerCommands, ProjectFileToAPathIsCopiedWhole) {
    const std::vector<uint8_t> project = RandomBytes(5 * 1024 * 1024 / 2 + 17, 11);  // several pieces
    PutFile(dir / "show.zpj", project);
    PutFile(dir / "SC0.DAT", RandomBytes(100, 12));
    PutFile(dir / "empty.zpj", {});
    const std::string target = "\"path\":\"" + PathOf("SC0.DAT") + "\"";
    for (const char* source : {"missing.zpj", "empty.zpj", ""}) {
        EXPECT_EQ(engine.Run("DmxQControllerDownloadProjectFile",
                             Json("\"proj_path\":\"" + PathOf(source) + "\"," + target)).code, zu::kFail) << source;
        EXPECT_EQ(FileBytes(PathOf("SC0.DAT")), RandomBytes(100, 12)) << source;
    }
    EXPECT_EQ(engine.Run("DmxQControllerDownloadProjectFile", Json("\"proj_path\":\"" + PathOf("show.zpj") + "\"," + target)).code, 0);
    EXPECT_EQ(FileBytes(PathOf("SC0.DAT")), project);
    EXPECT_TRUE(rig.sim.State().received.empty());
}

TEST_F(ControllerCommands, UploadsWriteWhatTheControllerHolds) {
    const std::vector<uint8_t> project = RandomBytes(1000, 5);
    const std::vector<uint8_t> raw = RandomBytes(300, 6);
    rig.sim.Configure([&](SimControllerState& s) {
        s.uploads[0x80] = project;
        s.uploads[0x02] = raw;
    });
    const std::string back = PathOf("back.zpj");
    EXPECT_EQ(engine.Run("DmxQControllerUploadProjectFile", Json("\"path\":\"" + back + "\"")).code, 0);
    EXPECT_EQ(FileBytes(back), project);
    const std::string file = PathOf("u2.bin");
    EXPECT_EQ(engine.Run("DmxQControllerUpload", Json("\"universe_id\":2,\"path\":\"" + file + "\"")).code, 0);
    EXPECT_EQ(FileBytes(file), raw);

    // A plain download of universe 2 travels with kind 2.
    EXPECT_EQ(engine.Run("DmxQControllerDownload", Json("\"universe_id\":2,\"path\":\"" + back + "\"")).code, 0);
    EXPECT_EQ(rig.sim.State().received.at(0x02), project);
}

TEST_F(ControllerCommands, StopSignCancelsAndNothingIsSent) {
    auto stop_first = [](size_t i, const std::string&) { return i == 0 ? std::string(R"({"stop_sign":1})") : ""; };
    EXPECT_EQ(engine.Run("DmxQControllerCompileAndDownload", R"({"area_id":1})", stop_first).code, zu::kCancelled);
    PutFile(dir / "show.zpj", RandomBytes(2000, 8));
    const std::string proj = Json("\"proj_path\":\"" + PathOf("show.zpj") + "\"");
    EXPECT_EQ(engine.Run("DmxQControllerDownloadProjectFile", proj, stop_first).code, zu::kCancelled);
    const auto state = rig.sim.State();
    EXPECT_EQ(state.received.count(0x00), 0u);
    EXPECT_EQ(state.received.count(0x80), 0u);
}

TEST_F(ControllerCommands, RefusedRequestsSendAndWriteNothing) {
    const std::string missing = PathOf("missing.bin");
    const std::string no_dir = PathOf("no/such/dir/names.txt");
    const std::pair<const char*, std::string> refused[] = {
        {"DmxQControllerDownload", "{\"universe_id\":2,\"path\":\"" + missing + "\"}"},  // unreadable file
        {"DmxQControllerDownloadProjectFile", "{\"proj_path\":\"" + missing + "\"}"},
        {"DmxQControllerUpdateFirmware", "{\"path\":\"" + missing + "\"}"},
        // kinds of the project file and the tables are not a universe's
        {"DmxQControllerCompileAndDownload", R"({"area_id":1,"universe_id":129})"},
        {"DmxQControllerCompileAndDownload", R"({"area_id":1,"universe_id":146})"},
        {"DmxQControllerDownload", "{\"universe_id\":128,\"path\":\"" + PathOf("any") + "\"}"},
        {"DmxQControllerUpload", "{\"universe_id\":147,\"path\":\"" + PathOf("any") + "\"}"},
        {"DmxQControllerCompileAndDownload", R"({"area_id":77})"},
        {"DmxQControllerControl", R"({"start_addr":1,"light_data":[]})"},
        {"DmxQControllerEnableLogRWBuffer", "{}"},
        {"DmxQControllerWritePortTrigger", "{}"},
    };
    PutFile(dir / "any", RandomBytes(100, 9));
    for (const auto& [command, json] : refused) EXPECT_EQ(engine.Run(command, json).code, zu::kFail) << command << json;
    const auto state = rig.sim.State();
    EXPECT_TRUE(state.received.empty());
    EXPECT_TRUE(state.firmware.empty());
    EXPECT_FALSE(fs::exists(PathOf("any.bin")));
    EXPECT_EQ(FileBytes(PathOf("any")).size(), 100u);
    EXPECT_EQ(engine.Run("DmxQControllerEnableLogRWBuffer", R"({"enable":1})").code, 0);

    // The scene names give 0 whatever becomes of the file: one that cannot be written, and
    // an area without scenes, whose table is empty.
    ASSERT_EQ(engine.Run("AddArea", R"({"id":-1,"name":"Empty"})").code, 0);
    EXPECT_EQ(engine.Run("DmxQControllerDownloadScenesNameFile", "{\"area_id\":1,\"path\":\"" + no_dir + "\"}").code, 0);
    EXPECT_FALSE(fs::exists(no_dir));
    EXPECT_EQ(engine.Run("DmxQControllerDownloadScenesNameFile", "{\"area_id\":2,\"path\":\"" + PathOf("none.csv") + "\"}").code, 0);
    EXPECT_TRUE(FileBytes(PathOf("none.csv")).empty());
    EXPECT_TRUE(rig.sim.State().received.empty());
}

TEST_F(ControllerCommands, PortTriggersOfPortsOneToFourAreWritten) {
    AddPortTrigger(-2, 5);
    ASSERT_EQ(engine.Run("DmxQControllerWritePortTrigger", R"({"area_id":1})").code, 0);
    const std::map<uint16_t, uint16_t> expected = {{0, 1}, {2, 0}};  // port 1 -> scene 5, port 3 -> scene 3
    EXPECT_EQ(rig.sim.State().port_triggers, expected);
}

TEST_F(ControllerCommands, LiveControlQueriesAndKeys) {
    std::string values;
    for (int i = 0; i < 1024; ++i) values += (i ? "," : "") + std::to_string(i + 256);  // low 8 bits
    ASSERT_EQ(engine.Run("DmxQControllerControl", R"({"start_addr":10,"light_data":[)" + values + "]}").code, 0);
    // Control frames go out unanswered; the query's answer comes after them.
    CommandResult q = engine.Run("DmxQControllerQuery", R"({"start_addr":12,"light_data_length":3})");
    EXPECT_EQ(q.code, 0);
    ASSERT_EQ(q.Doc()["light_data"].Size(), 3u);
    EXPECT_EQ(q.Doc()["light_data"][2].GetInt(), 4);
    const auto channels = rig.sim.State().channels;
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(channels[10 + i], static_cast<uint8_t>(i)) << i;

    EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":7})").code, 0);
    EXPECT_EQ(rig.sim.State().keys, std::vector<uint16_t>{7});
    EXPECT_EQ(engine.Run("DmxQControllerEnableDecode", R"({"scene_index":-1})").code, 0);
    EXPECT_EQ(engine.Run("DmxQControllerDisableDecode").code, 0);
    EXPECT_EQ(rig.sim.Requests(0x0B).size(), 2u);

    CommandResult info = engine.Run("DmxQControllerQueryDeviceInfo");
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(info.Str("uuid"), "123456789ABC");
    EXPECT_EQ(engine.Run("DmxQControllerLinked").Int("linked"), 1);
    EXPECT_EQ(engine.Run("DmxQControllerConnected").Int("connected"), 1);
}

TEST_F(ControllerCommands, SelectionByUuid) {
    for (const char* command : {"DmxQControllerConnect", "DmxQControllerDisconnect"}) {
        EXPECT_EQ(engine.Run(command, R"({"uuid":"123456789ABC"})").code, 0) << command;
        EXPECT_EQ(engine.Run(command, "{}").code, 0) << command;
        EXPECT_EQ(engine.Run(command, R"({"uuid":"FFFF"})").code, zu::kNoLink) << command;
    }
    EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"uuid":"FFFF","key":1})").code, zu::kNoLink);
    EXPECT_TRUE(rig.sim.State().keys.empty());
    // A receiver's number under "uuid" still goes through the first controller; a top
    // bit set travels as a negative int.
    rig.sim.Configure([](SimControllerState& s) { s.online = {SimOnlineDevice{0xFFFFFFFBu, 3}}; });
    EXPECT_EQ(engine.Run("DmxQControllerAssignAddr", R"({"uuid":-5,"addr":10})").code, 0);
    CommandResult online = engine.Run("DmxQControllerQueryOnlineDevice");
    EXPECT_EQ(online.replies, std::vector<std::string>{R"({"uuids":[-5],"addrs":[10]})"});
}

TEST(ControllerCommandsDemo, EveryCommandNeedsAController) {
    TestEngine engine("demo");
    for (const char* command : {"DmxQControllerMngScan", "DmxQControllerConnect", "DmxQControllerDisconnect",
                                "DmxQControllerControl", "DmxQControllerUploadProjectFile"})
        EXPECT_EQ(engine.Run(command, R"({"start_addr":1,"light_data":[1],"path":"x"})").code, zu::kNoLink) << command;
}

TEST(ControllerCommandsUsb, ControllerPulledOutAndPluggedInAgain) {
    ControllerRig rig;
    TestEngine engine("usb");
    auto state = [&] {
        return std::to_string(engine.Run("DmxQControllerLinked").Int("linked")) + "/" +
               std::to_string(engine.Run("DmxQControllerConnected").Int("connected"));
    };
    EXPECT_EQ(state(), "1/1");

    // Pulled out: no longer linked; the stale link is open until disconnecting closes it.
    rig.UnplugUsb();
    EXPECT_EQ(state(), "0/1");
    EXPECT_EQ(engine.Run("DmxQControllerDisconnect").code, 0);
    EXPECT_EQ(state(), "0/0");
    EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":1})").code, zu::kNoLink);

    // Plugged in again: connecting opens a new link that reaches the controller.
    rig.PlugUsb();
    EXPECT_EQ(state(), "1/0");
    EXPECT_EQ(engine.Run("DmxQControllerConnect").code, 0);
    EXPECT_EQ(state(), "1/1");
    EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":2})").code, 0);
    EXPECT_EQ(rig.sim.State().keys, std::vector<uint16_t>{2});
}

TEST(ControllerCommandsUsb, FirmwareUpdateOverUsb) {
    ControllerRig rig;
    TestEngine engine("usb");
    const std::vector<uint8_t> firmware = RandomBytes(300, 11);
    TempFolder folder;
    const fs::path file = folder.path / "firmware.bin";
    PutFile(file, firmware);
    CommandResult r = engine.Run("DmxQControllerUpdateFirmware", "{\"uuid\":\"usb\",\"path\":\"" + file.string() + "\"}");
    fs::remove(file);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(rig.sim.State().firmware, firmware);
    EXPECT_EQ(rig.sim.State().firmware_end, 1);
    ASSERT_FALSE(r.replies.empty());
    EXPECT_EQ(r.Int("percent"), 0);
}

// A download waiting for the controller's answer to a block leaves the engine to other
// callers: another thread's command is answered meanwhile, a live frame is refused (7)
// without reaching the controller in the middle of the transfer, and the file arrives
// whole once the controller answers.
TEST(ControllerCommandsUsb, OtherCallersAreAnsweredWhileADownloadWaitsForTheController) {
    ControllerRig rig;
    TestEngine engine("usb");
    const std::vector<uint8_t> project = RandomBytes(3000, 12);
    TempFolder folder;
    const fs::path file = folder.path / "held.zpj";
    PutFile(file, project);

    rig.sim.Hold(VantoDevice::kSendBlock);
    std::future<int> download = std::async(std::launch::async, [&] {
        return engine.Run("DmxQControllerDownloadProjectFile", "{\"proj_path\":\"" + file.string() + "\"}").code;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rig.sim.Held() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(rig.sim.Held(), 1) << "the download never reached its first block";

    std::future<std::pair<int, int>> other = std::async(std::launch::async, [&] {
        const int area = engine.Run("AddArea", R"({"name":"side"})").Int("id");
        return std::pair{area, engine.Run("DmxQControllerControl", R"({"start_addr":1,"light_data":[9,9]})").code};
    });
    const bool answered = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const int held = rig.sim.Held();
    rig.sim.Release();
    EXPECT_TRUE(answered) << "the other caller waited for the transfer";
    EXPECT_EQ(held, 1);
    const auto [area, control] = other.get();
    EXPECT_EQ(area, 2);
    EXPECT_EQ(control, zu::kWriteFailed);

    EXPECT_EQ(download.get(), 0);
    fs::remove(file);
    EXPECT_EQ(rig.sim.State().received.at(0x80), project);
    EXPECT_TRUE(rig.sim.Requests(VantoDevice::kControl).empty());
    // The controller is free again once the transfer has ended.
    EXPECT_EQ(engine.Run("DmxQControllerControl", R"({"start_addr":1,"light_data":[9,9]})").code, 0);
    EXPECT_EQ(rig.sim.Requests(VantoDevice::kControl).size(), 1u);
}

}  // namespace
