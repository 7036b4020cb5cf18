// Saving, loading and resetting a project through the engine's commands.
#include <gtest/gtest.h>
#include "JsonTypes.h"
#include <rapidjson/pointer.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <tuple>

#include "EngineHarness.h"
#include "ModelTestUtil.h"
#include "ReadGate.h"
#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaDimmer.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/Group.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"
#include "core/model/Universe.h"
#include "core/manager/FileReader.h"
#include "core/project/ProjectFile.h"

using namespace zuvaro::dmx;
namespace fs = std::filesystem;

namespace {

// Owns a fresh directory for one test and deletes it at the end. The tests declare it before their
// engine, so the engine is destroyed first and the folder outlives it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string. If it
        // fails, path_ stays empty.
        std::string pattern = (fs::temp_directory_path() / "zu_project-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor. The
        // check for an empty path covers a folder that was never made.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

    // Every file below the folder, as paths relative to it.
    std::set<std::string> Files() const {
        std::set<std::string> files;
        // Directories are walked but not listed, so a folder made by a test does not appear in the
        // set it compares.
        for (const auto& entry : fs::recursive_directory_iterator(path_))
            if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), path_).string());
        return files;
    }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, which is why GoldenShow's caller checks
// for that before comparing.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ToText(const zu::json::Value& value) {
    zu::json::StringBuffer text;
    zu::json::Writer writer(text);
    value.Accept(writer);
    return text.GetString();
}

// Replaces any earlier content. The stream is a temporary, so the bytes are flushed and the file
// closed before the next statement runs a command on it.
void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The path goes in without JSON escaping, so it must not contain quotes or backslashes.
std::string PathJson(const std::string& path) { return "{\"path\":\"" + path + "\"}"; }

// The file with every object address shown as "@": addresses are the only bytes that
// differ between two saves of equal projects held in different objects.
std::string Masked(const std::string& text) {
    static const std::regex address("\"object\":\"[^\"]*\"");
    return std::regex_replace(text, address, "\"object\":\"@\"");
}

// Registers the model straight in the manager's map. The order of metas matters: a group's
// position in it is the index that role tracks use, so in {RGB, Dimmer} group 0 is the colour and
// group 1 the dimmer.
FixtureModel* AddModel(DmxMng& mng, int id, const char* name, std::vector<FixtureModelMeta*> metas) {
    auto* model = new FixtureModel(&mng);
    model->id = id;
    model->name = name;
    model->metas = std::move(metas);
    mng.fixture_models[id] = model;
    return model;
}

Fixture* AddFixture(DmxMng& mng, int id, int model_id, int addr, const char* more = "{}") {
    auto* fixture = new Fixture(&mng);
    // The extra JSON is read first so that the arguments below win over any model_id, universe_id
    // or addr it might contain.
    ReadJson(*fixture, more);
    fixture->model_id = model_id;
    fixture->universe_id = 1;
    fixture->addr = addr;
    EXPECT_EQ(mng.AddFixture(fixture, &id), 0);
    // The count comes from the registered model, so AddModel has to run before this helper for the
    // fixture to get its channels.
    mng.UpdateChannelCount(fixture);
    return fixture;
}

template <class T>
T* AddEffect(Scene* scene, const std::string& json) {
    auto* effect = new T(scene);
    ReadJson(*effect, json);
    // An id of 0 asks the scene to pick one. Effects are numbered from 1 in the order they are
    // added, and the tests look them up by those numbers, so reordering the calls that use this
    // helper breaks them.
    int id = 0;
    EXPECT_EQ(scene->AddEffect(effect, &id), 0);
    return effect;
}

// Fills the track map directly instead of going through the scene, so it must raise link_count
// itself: saving deletes effects without links. Slots begin at 1 and then follow the largest one
// in use, so a second effect gets slot 2.
void LinkToRect(RectRole* rect_role, Effect* effect) {
    int slot = rect_role->track.empty() ? 1 : rect_role->track.rbegin()->first + 1;
    rect_role->track[slot] = effect->id;
    ++effect->link_count;
}

Scene* AddScene(DmxMng& mng, int area_id, const char* name, int next_scene_id = -1) {
    auto* scene = new Scene(nullptr);
    Area* area = nullptr;
    EXPECT_EQ(mng.FindArea(area_id, area), 0);
    // The scene is created without an owner and tied to its area before it is added.
    scene->SetOwner(area);
    scene->name = name;
    int id = 0;
    // The final 2 is the cycles value seen in the saved file. A next_scene_id of -1 ends up as the
    // scene's own id: SmallProjectIsWrittenInTheFileForm expects 1 for scene 1 and 2 for scene 2.
    EXPECT_EQ(mng.AddSceneToArea(area_id, scene, &id, &next_scene_id, 2), 0);
    return scene;
}

// Models: 1 = RGB + Single, 2 = Single. Fixtures 1, 2 of model 1 and 3 of model 2;
// area 2 holds a group, two port triggers, a time trigger, a rectangle and two scenes,
// the first with one effect of each of the eight kinds on fixture and rectangle tracks
// and one unlinked effect.
void BuildShow(DmxMng& mng) {
    // Models come first because the fixtures take their channel counts from them. With 4 channels
    // for model 1, the fixtures occupy channels 1-4, 5-8 and 9 without overlapping.
    AddModel(mng, 1, "rgbw", {new FixtureModelMetaRGB, new FixtureModelMetaDimmer});
    AddModel(mng, 2, "single", {new FixtureModelMetaDimmer});
    AddFixture(mng, 1, 1, 1, R"({"uuid":11,"pos_x":10.7,"pos_y":20,"width":-30})");
    AddFixture(mng, 2, 1, 5, R"({"uuid":12,"pos_x":50,"pos_y":20})");
    AddFixture(mng, 3, 2, 9, R"({"uuid":13,"pos_x":90,"pos_y":20,"height":60})");
    for (int id : {1, 2}) {
        auto* universe = new Universe(&mng);
        universe->ip_addr = id == 1 ? "node-a" : "";
        EXPECT_EQ(mng.AddUniverse(universe, &id), 0);
    }

    Area* global = nullptr;
    // Area 1 exists in a new engine before any area is added, so it is looked up here, not
    // created.
    EXPECT_EQ(mng.FindArea(1, global), 0);
    global->fixture_ids = {1, 2, 3};
    auto* stage = new Area(&mng);
    ReadJson(*stage, R"({"name":"Stage","fixture_ids":[1,2,3]})");
    int area_id = 0;
    EXPECT_EQ(mng.AddArea(stage, &area_id), 0);
    auto* empty = new Area(&mng);
    empty->name = "Empty";
    // Set back to 0 so that this area also gets a new id; the variable has just been used for
    // Stage, which became area 2.
    area_id = 0;
    EXPECT_EQ(mng.AddArea(empty, &area_id), 0);

    auto* group = new Group;
    ReadJson(*group, R"({"name":"Front","fixture_ids":[2,1]})");
    int id = 0;
    EXPECT_EQ(mng.AddGroupToArea(2, group, &id), 0);
    auto* rect = new RectObj;
    ReadJson(*rect, R"({"l":0,"t":0,"r":60.9,"b":30})");
    id = 0;
    EXPECT_EQ(mng.AddRectToArea(2, rect, &id), 0);

    Scene* intro = AddScene(mng, 2, "Intro");
    // The name exercises multi-byte UTF-8 and the JSON escapes for a quote and a backslash. The 1
    // makes the first scene follow this one.
    AddScene(mng, 2, "\xE4\xBD\xA0\xE5\xA5\xBD \"q\"\\", 1);  // Chinese, quotes, backslash

    // The id of a trigger is its port number, so it is chosen here, unlike the ids of groups and
    // rectangles, which are requested with 0.
    for (int port : {0, 3}) {
        auto* trigger = new Trigger;
        trigger->id = port;
        trigger->scene_id = port == 0 ? 1 : 2;
        EXPECT_EQ(mng.AddTriggerToArea(2, trigger, &port), 0);
    }
    auto* at_eight = new TimeTrigger;
    ReadJson(*at_eight, R"({"scene_id":1,"cron":"0 20 * * 1 2024"})");
    id = 0;
    EXPECT_EQ(mng.AddTimeTriggerToArea(2, at_eight, &id), 0);

    // The eight linked effects get ids 1 to 8 in this order: for example the RGB curve is 3,
    // colour mixing 4 and the single static 5. Later tests and the kept show file rely on these
    // numbers.
    auto* static_rgb = AddEffect<EffectStaticForRGB>(intro,
        R"({"type":"static","para":"p","tick_s":0,"tick_e":2000,"r":255,"g":128,"b":1,"prev_r":3,"fade_type":1,"fade_percent":25000})");
    auto* gradient_rgb = AddEffect<EffectGradientForRGB>(intro,
        R"({"tick_s":2000,"tick_e":4000,"r":[0,255],"g":[10,20],"b":[5,6],"t":[0,2000]})");
    auto* curve_rgb = AddEffect<EffectCurveForRGB>(intro,
        R"({"tick_s":4000,"tick_e":8000,"r_curve_type":2,"r_x_offset":1.5,"g_curve_type":6,"b_amplitude":100.25,"b_phasing":0.1,"fixture_ids":[1,2],"phasing":0.3})");
    auto* mixing = AddEffect<EffectColorMixing>(intro,
        R"({"tick_s":2000,"tick_e":6000,"color_mixing_type":3,"dir":1,"size":2,"speed_preview":4,"fixture_ids":[1,2],"rs":[255,0],"gs":[0,255],"bs":[0,0],"ws":[0,0]})");
    auto* static_single = AddEffect<EffectStaticForSingle>(intro,
        R"({"tick_s":0,"tick_e":1000,"v":200,"prev_v":10,"fade_type":2,"fade_percent":100000})");
    auto* gradient_single = AddEffect<EffectGradientForSingle>(intro,
        R"({"tick_s":1000,"tick_e":3000,"v":[0,128,255],"t":[0,1000,2000]})");
    auto* curve_single = AddEffect<EffectCurveForSingle>(intro,
        R"({"tick_s":3000,"tick_e":5000,"curve_type":4,"x_offset":0.7,"amplitude":200,"phasing":0.25,"fixture_ids":[1]})");
    auto* matrix = AddEffect<EffectForMatrix>(intro,
        R"({"tick_s":0,"tick_e":6000,"rect_id":1,"matrix_type":2,"dir":1,"size":3,"speed_preview":5,"rs":[255],"gs":[0],"bs":[0],"ws":[0]})");
    AddEffect<EffectStaticForRGB>(intro, R"({"tick_s":0,"tick_e":40})");  // linked nowhere
    curve_rgb->red.x_offset = 105.26943413487587;  // needs every digit when read back

    Role* role = nullptr;
    // The roles must exist before AddEffectToRole can put anything on their tracks.
    for (int fixture : {1, 2, 3}) EXPECT_EQ(mng.GetOrAddRole(2, intro->id, fixture, role), 0);
    int slot = 0;
    // The arguments are fixture, channel group and effect. On fixture 1 the colour effects go to
    // group 0 and the single-channel ones to group 1. Their times follow one another, such as
    // 0-2000, 2000-4000 and 4000-8000 ms.
    for (Effect* e : std::initializer_list<Effect*>{static_rgb, gradient_rgb, curve_rgb})
        EXPECT_EQ(intro->AddEffectToRole(1, 0, e, &slot), 0);
    for (Effect* e : std::initializer_list<Effect*>{static_single, gradient_single, curve_single})
        EXPECT_EQ(intro->AddEffectToRole(1, 1, e, &slot), 0);
    EXPECT_EQ(intro->AddEffectToRole(2, 0, static_rgb, &slot), 0);
    EXPECT_EQ(intro->AddEffectToRole(2, 0, mixing, &slot), 0);
    // Fixture 3 uses model 2, whose only group is the dimmer, so a single-channel effect belongs
    // in group 0 here.
    EXPECT_EQ(intro->AddEffectToRole(3, 0, static_single, &slot), 0);
    RectRole* rect_role = nullptr;
    EXPECT_EQ(mng.GetOrAddRectRole(2, intro->id, 1, rect_role), 0);
    // The static colour now has three links: fixtures 1 and 2 and this rectangle.
    LinkToRect(rect_role, static_rgb);
    LinkToRect(rect_role, matrix);
}

// A small project: one model, fixtures 1 and 2, universe 1; area 1 holds a group, two
// port triggers, a time trigger, a rectangle and scenes 1 and 2, scene 1 with two
// effects linked from role and rectangle tracks; area 2 is empty.
void BuildSmall(DmxMng& mng) {
    // Three channels per fixture put fixture 1 on channels 1-3 and fixture 2 on 4-6.
    AddModel(mng, 1, "rgb", {new FixtureModelMetaRGB});
    AddFixture(mng, 1, 1, 1, R"({"uuid":7,"pos_x":10,"pos_y":20})");
    AddFixture(mng, 2, 1, 4, R"({"uuid":8,"pos_x":40,"pos_y":20})");
    auto* universe = new Universe(&mng);
    int id = 1;
    EXPECT_EQ(mng.AddUniverse(universe, &id), 0);
    Area* global = nullptr;
    EXPECT_EQ(mng.FindArea(1, global), 0);
    global->fixture_ids = {1, 2};
    auto* stage = new Area(&mng);
    stage->name = "Stage";
    id = 0;
    EXPECT_EQ(mng.AddArea(stage, &id), 0);

    auto* group = new Group;
    ReadJson(*group, R"({"name":"Front","fixture_ids":[1,2]})");
    id = 0;
    EXPECT_EQ(mng.AddGroupToArea(1, group, &id), 0);
    for (int port : {2, 3}) {
        auto* trigger = new Trigger;
        trigger->id = port;
        trigger->scene_id = 1;
        EXPECT_EQ(mng.AddTriggerToArea(1, trigger, &port), 0);
    }
    auto* at_eight = new TimeTrigger;
    ReadJson(*at_eight, R"({"scene_id":1,"cron":"0 20 * * 1 2024"})");
    id = 0;
    EXPECT_EQ(mng.AddTimeTriggerToArea(1, at_eight, &id), 0);
    auto* rect = new RectObj;
    ReadJson(*rect, R"({"l":0,"t":0,"r":60,"b":30})");
    id = 0;
    EXPECT_EQ(mng.AddRectToArea(1, rect, &id), 0);

    Scene* scene = AddScene(mng, 1, "Intro");
    AddScene(mng, 1, "Outro");
    // Both effects cover the same two seconds but go on the tracks of different fixtures. They
    // receive ids 1 and 2.
    auto* red = AddEffect<EffectStaticForRGB>(scene, R"({"tick_s":0,"tick_e":2000,"r":255})");
    auto* fade = AddEffect<EffectGradientForRGB>(scene,
        R"({"tick_s":0,"tick_e":2000,"r":[0,255],"g":[0,0],"b":[0,0],"t":[0,2000]})");
    Role* role = nullptr;
    EXPECT_EQ(mng.GetOrAddRole(1, 1, 1, role), 0);
    EXPECT_EQ(mng.GetOrAddRole(1, 1, 2, role), 0);
    int slot = 0;
    EXPECT_EQ(scene->AddEffectToRole(1, 0, red, &slot), 0);
    EXPECT_EQ(scene->AddEffectToRole(2, 0, fade, &slot), 0);
    RectRole* rect_role = nullptr;
    EXPECT_EQ(mng.GetOrAddRectRole(1, 1, 1, rect_role), 0);
    // Together with the track of fixture 1 this gives the red effect two links.
    LinkToRect(rect_role, red);
}

Scene* SceneOf(DmxMng& mng, int area_id, int scene_id) {
    Scene* scene = nullptr;
    EXPECT_EQ(mng.FindScene(area_id, scene_id, scene), 0);
    return scene;
}

// The names as they stand in the file, including the leading word "class". The loader picks the
// effect type by this text, so renaming a C++ class must not change what is written.
const char* const kClassNames[] = {
    "class zuvaro::dmx::EffectStaticForRGB",    "class zuvaro::dmx::EffectGradientForRGB",
    "class zuvaro::dmx::EffectCurveForRGB",     "class zuvaro::dmx::EffectColorMixing",
    "class zuvaro::dmx::EffectStaticForSingle", "class zuvaro::dmx::EffectGradientForSingle",
    "class zuvaro::dmx::EffectCurveForSingle",  "class zuvaro::dmx::EffectForMatrix",
};

TEST(ProjectFile, SmallProjectIsWrittenInTheFileForm) {
    TempFolder dir;
    TestEngine engine;
    BuildSmall(*engine.handle());
    ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "small.dmx")).code, 0);

    // Fixture models are not part of the file, only their ids. Each role's metas holds one list of
    // effect ids per channel group, so [[1]] means effect 1 on group 0. The timeline_duration of
    // 2000 was never set by BuildSmall; it matches the end of the scene's effects.
    const std::string expected =
        R"({"doctype":"zudmxproj","versioncode":1,)"
        R"("fixtures":[)"
        R"({"object":"@","id":1,"universe_id":1,"addr":1,"channel_count":3,"model_id":1,"uuid":7,"pos_x":10,"pos_y":20,"width":30,"height":30},)"
        R"({"object":"@","id":2,"universe_id":1,"addr":4,"channel_count":3,"model_id":1,"uuid":8,"pos_x":40,"pos_y":20,"width":30,"height":30}],)"
        R"("universes":[{"id":1,"ip_addr":""}],)"
        R"("areas":[{"object":"@","id":1,"name":"Global area","fixture_ids":[1,2],)"
        R"("groups":[{"object":"@","id":1,"name":"Front","fixture_ids":[1,2]}],)"
        R"("triggers":[{"object":"@","id":2,"scene_id":1},{"object":"@","id":3,"scene_id":1}],)"
        R"("time_triggers":[{"object":"@","id":1,"scene_id":1,"cron":"0 20 * * 1 2024"}],)"
        R"("rect":[{"object":"@","id":1,"l":0,"t":0,"r":60,"b":30}],)"
        R"("scenes":[{"object":"@","id":1,"name":"Intro","timeline_duration":2000,"timeline_length":60000,"next_scene_id":1,"cycles":2,"port_id":-1,"fixture_ids":[1,2],)"
        R"("effects":[)"
        R"({"object":"@","id":1,"type":"","para":"","tick_s":0,"tick_e":2000,"fixture_ids":[],"phasing":0.0,"rect_id":0,)"
        R"("r":255,"g":0,"b":0,"prev_r":0,"prev_g":0,"prev_b":0,"fade_type":0,"fade_percent":50000,"fade_len":25,"class_name":"class zuvaro::dmx::EffectStaticForRGB"},)"
        R"({"object":"@","id":2,"type":"","para":"","tick_s":0,"tick_e":2000,"fixture_ids":[],"phasing":0.0,"rect_id":0,)"
        R"("r":[0,255],"g":[0,0],"b":[0,0],"t":[0,2000],"class_name":"class zuvaro::dmx::EffectGradientForRGB"}],)"
        R"("roles":[{"id":1,"metas":[[1]]},{"id":2,"metas":[[2]]}],)"
        R"("rectroles":[{"rectid":1,"metas":[[1]]}]},)"
        R"({"object":"@","id":2,"name":"Outro","timeline_duration":0,"timeline_length":60000,"next_scene_id":2,"cycles":2,"port_id":-1,"fixture_ids":[],)"
        R"("effects":[],"roles":[],"rectroles":[]}]},)"
        R"({"object":"@","id":2,"name":"Stage","fixture_ids":[],"groups":[],"triggers":[],"time_triggers":[],"rect":[],"scenes":[]}]})";
    EXPECT_EQ(Masked(Bytes(dir / "small.dmx")), expected);
}

TEST(ProjectFile, SaveResetLoadSaveGivesTheSameFile) {
    TempFolder dir;
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    BuildShow(mng);
    EXPECT_EQ(engine.Run("DumpState").code, 0);

    ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "show.dmx")).code, 0);
    const std::string first = Bytes(dir / "show.dmx");
    for (const char* name : kClassNames) EXPECT_NE(first.find(name), std::string::npos) << name;
    // Saving deletes the effect that no track links.
    EXPECT_EQ(SceneOf(mng, 2, 1)->effects.size(), 8u);

    // Reset leaves area 1 in place but empties its fixture list, and it keeps the registered
    // models. The load below depends on those models to restore the channel counts.
    ASSERT_EQ(engine.Run("Reset").code, 0);
    ASSERT_EQ(mng.areas.size(), 1u);
    EXPECT_EQ(mng.areas.at(1)->name, "Global area");
    EXPECT_TRUE(mng.areas.at(1)->fixture_ids.empty());
    EXPECT_TRUE(mng.fixtures.empty());
    EXPECT_TRUE(mng.universes.empty());
    EXPECT_EQ(mng.fixture_models.size(), 2u);

    ASSERT_EQ(engine.Run("LoadFromFile", PathJson(dir / "show.dmx")).code, 0);
    ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "again.dmx")).code, 0);
    // Masking is needed because the load created new objects, whose addresses differ from those in
    // the first file.
    EXPECT_EQ(Masked(Bytes(dir / "again.dmx")), Masked(first));

    // Links are recounted from the tracks: the static colour sits on two fixture tracks
    // and the rectangle's track.
    Scene* intro = SceneOf(mng, 2, 1);
    ASSERT_EQ(intro->effects.size(), 8u);
    EXPECT_EQ(intro->effects.at(1)->link_count, 3);
    EXPECT_EQ(intro->effects.at(5)->link_count, 2);
    EXPECT_EQ(mng.fixtures.at(1)->channel_count, 4);
    EXPECT_EQ(mng.fixtures.at(3)->channel_count, 1);
    // Loaded slots are the effect ids, so the next link takes the largest id plus 1.
    int slot = 0;
    EXPECT_EQ(intro->AddEffectToRole(1, 1, intro->effects.at(4), &slot), 0);
    // Fixture 1's dimmer track was loaded with effects 5, 6 and 7, so the new link lands in 7 + 1
    // = 8.
    EXPECT_EQ(slot, 8);
}

// The file of the show with every kind of object, as the engine has always written it
// (addresses shown as "@"), kept beside this test.
std::string GoldenShow() { return Bytes(std::string(ZU_ENGINE_TESTS_DIR) + "/core/project/show-masked.dmx"); }

// Any change to BuildShow or to the written form makes this comparison fail, so files saved
// earlier stay readable only as long as the kept text still passes.
TEST(ProjectFile, ShowIsWrittenAsEverAndReadsBackToTheSameBytes) {
    TempFolder dir;
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    BuildShow(mng);
    ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "show.dmx")).code, 0);
    const std::string golden = GoldenShow();
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(Masked(Bytes(dir / "show.dmx")), golden);

    // The kept file itself opens and saves to the same bytes.
    ASSERT_EQ(engine.Run("Reset").code, 0);
    // The golden text has "@" in place of every address, so loading it also shows that the reader
    // does not depend on the "object" member.
    Put(dir / "golden.dmx", golden);
    ASSERT_EQ(engine.Run("LoadFromFile", PathJson(dir / "golden.dmx")).code, 0);
    ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "again.dmx")).code, 0);
    EXPECT_EQ(Masked(Bytes(dir / "again.dmx")), golden);
}

TEST(ProjectFile, LoadRebuildsTracksAndKeepsOnlyWhatTheyLink) {
    TempFolder dir;
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    AddModel(mng, 1, "rgbw", {new FixtureModelMetaRGB, new FixtureModelMetaDimmer});
    // Ends right after "id": so that each use can append a number and the closing brace.
    const std::string effect = R"({"tick_s":0,"tick_e":400,"class_name":"class zuvaro::dmx::EffectStaticForRGB","id":)";
    Put(dir / "hand.dmx",
        R"({"doctype":"zudmxproj","versioncode":1,)"
        R"("fixtures":[{"id":-5,"model_id":1},{"id":1,"model_id":1},{"id":2,"model_id":99}],)"
        R"("areas":[{"id":5,"name":"Only","triggers":[{"id":0,"scene_id":1},{"id":-1,"scene_id":1}],)"
        R"("scenes":[{"id":1,"name":"S","effects":[)" +
            effect + "3}," + effect + "5}," + effect + "7}," + effect + "13}," +
            R"({"id":9,"class_name":"class zuvaro::dmx::EffectLaser"},{"id":11}],)"
            R"("roles":[{"id":1,"metas":[[7,3,42,9],[5]]},{"id":77,"metas":[[13]]}],)"
            R"("rectroles":[{"rectid":4,"metas":[[3]]}]},)"
            R"({"id":2,"name":"Bare","effects":[)" + effect + R"(1}]}]}]})");
    ASSERT_EQ(engine.Run("LoadFromFile", PathJson(dir / "hand.dmx")).code, 0);

    // Area 1 is put back, listing every fixture.
    ASSERT_EQ(mng.areas.size(), 2u);
    EXPECT_EQ(mng.areas.at(1)->name, "Global area");
    // A negative fixture id such as -5 loads, although 0 and -1 are refused, as
    // DamagedFileIsRefusedAndTheProjectStays checks.
    EXPECT_EQ(mng.areas.at(1)->fixture_ids, (std::vector<int>{-5, 1, 2}));
    // Triggers are looser than fixtures and areas about ids: 0 and -1 are both accepted.
    EXPECT_EQ(mng.areas.at(5)->triggers.size(), 2u);
    EXPECT_EQ(mng.fixtures.at(1)->channel_count, 4);
    EXPECT_EQ(mng.fixtures.at(2)->channel_count, 0);  // model not registered

    Scene* scene = SceneOf(mng, 5, 1);
    std::vector<int> kept;
    for (const auto& [id, e] : scene->effects) kept.push_back(id);
    // Effect 9 has an unknown class and 11 has none, so neither is created. Effect 13 exists but
    // is linked only by fixture 77's role, which is dropped, so it goes too. The track's entry 42
    // names no effect and is skipped.
    EXPECT_EQ(kept, (std::vector<int>{3, 5, 7}));
    ASSERT_EQ(scene->roles.size(), 1u);  // fixture 77 does not exist
    const Role* role = scene->roles.at(1);
    // The file does not store a model id in its roles; it comes from the role's fixture.
    EXPECT_EQ(role->model_id, 1);
    // Written as 7, 3, 42, 9, the track comes back as 3 and 7, because a loaded slot number equals
    // the effect id and the map sorts by it.
    EXPECT_EQ(role->tracks.at(0), (Track{{3, 3}, {7, 7}}));
    EXPECT_EQ(role->tracks.at(1), (Track{{5, 5}}));
    EXPECT_EQ(scene->rect_roles.at(4)->track, (Track{{3, 3}}));
    // Effect 3 is linked by fixture 1 and by rectangle 4, which counts as two even though the file
    // lists no such rectangle.
    EXPECT_EQ(scene->effects.at(3)->link_count, 2);
    EXPECT_EQ(scene->effects.at(7)->link_count, 1);
    // This scene has no roles at all, so nothing links its effect and it is not kept.
    EXPECT_TRUE(SceneOf(mng, 5, 2)->effects.empty());
    EXPECT_TRUE(SceneOf(mng, 5, 2)->rect_roles.empty());
}

// A show made where the heads' model 40 was registered, opened where only model 1 is:
// the heads keep the channels their file stored, patches onto them are refused, a save
// writes them back, and once model 40 is registered a load binds them to it.
TEST(ProjectFile, FixtureWhoseModelIsNotRegisteredKeepsItsStoredChannels) {
    TempFolder dir;
    TestEngine engine;
    // In this command metas repeats the model id and then gives one channel count per group: [1,3]
    // is a model of 3 channels, and [40,3,1] further down has 3 + 1 = 4.
    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel", R"({"id":1,"name":"rgb","metas":[1,3]})").code, 0);
    const std::string red = R"({"tick_s":0,"tick_e":4000,"r":255,"class_name":"class zuvaro::dmx::EffectStaticForRGB","id":)";
    Put(dir / "designer.dmx",
        R"({"doctype":"zudmxproj","versioncode":1,"fixtures":[)"
        R"({"id":1,"universe_id":1,"addr":1,"channel_count":3,"model_id":1},)"
        R"({"id":2,"universe_id":1,"addr":93,"channel_count":7,"model_id":40},)"
        R"({"id":3,"universe_id":1,"addr":100,"channel_count":7,"model_id":40}],)"
        R"("universes":[{"id":1,"ip_addr":""}],)"
        R"("areas":[{"id":1,"name":"Global area","fixture_ids":[1,2,3],"scenes":[{"id":1,"name":"Show","effects":[)" +
            red + "5}," + red + R"(6}],"roles":[{"id":2,"metas":[[5],[]]},{"id":3,"metas":[[],[6]]}]}]}]})");
    ASSERT_EQ(engine.Run("LoadFromFile", PathJson(dir / "designer.dmx")).code, 0);
    auto channels = [&](int id) { return engine.RunForInt("GetFixture", "{\"id\":" + std::to_string(id) + "}", "channel_count"); };
    EXPECT_EQ(channels(1), 3);
    EXPECT_EQ(channels(2), 7);
    EXPECT_EQ(channels(3), 7);

    // A batch of the 3-channel model onto channels 93-106 is refused; next to them it is not.
    auto batch = [&](int first) {
        return engine.Run("AddFixtureBatch", R"({"universe_id":1,"model_id":1,"count":1,"first_dmx_channel":)" +
                                                 std::to_string(first) + "}");
    };
    // The heads hold channels 93-99 and 100-106. A batch at 91 would need 91-93 and touches the
    // first one, 98 needs 98-100 and touches both, and 104 needs 104-106 and stays inside the
    // second.
    for (int first : {91, 93, 98, 104}) {
        const CommandResult refused = batch(first);
        // A refused patch is not an error code: the command succeeds and reports an empty list of
        // ids.
        EXPECT_EQ(refused.code, 0) << first;
        EXPECT_EQ(refused.replies, std::vector<std::string>{R"({"ids":[]})"}) << first;
    }
    const CommandResult beside = batch(107);
    EXPECT_EQ(beside.code, 0);
    EXPECT_EQ(beside.replies, std::vector<std::string>{R"({"ids":[4]})"});

    // The save writes the stored counts and keeps the heads' effects.
    ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "venue.dmx")).code, 0);
    zu::json::Document saved;
    saved.Parse(Bytes(dir / "venue.dmx").c_str());
    ASSERT_FALSE(saved.HasParseError());
    std::vector<int> counts;
    for (const auto& fixture : saved["fixtures"].GetArray()) counts.push_back(fixture["channel_count"].GetInt());
    // The last 3 belongs to fixture 4, the one added by the batch at channel 107.
    EXPECT_EQ(counts, (std::vector<int>{3, 7, 7, 3}));
    const zu::json::Value& show = saved["areas"][0]["scenes"][0];
    EXPECT_EQ(show["effects"].Size(), 2u);
    // Empty groups are written as [] and not left out, since a list's position tells which group
    // it belongs to: effect 6 must stay in group 1.
    EXPECT_EQ(ToText(show["roles"]), R"([{"id":2,"metas":[[5],[]]},{"id":3,"metas":[[],[6]]}])");

    // Model 40 registered (RGB + single, 4 channels): a load binds the heads to it.
    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel", R"({"id":40,"name":"head","metas":[40,3,1]})").code, 0);
    ASSERT_EQ(engine.Run("LoadFromFile", PathJson(dir / "venue.dmx")).code, 0);
    // A registered model takes precedence over the stored 7.
    EXPECT_EQ(channels(2), 4);
    EXPECT_EQ(channels(3), 4);
    // Each entry is fixture, channel group and the one effect id expected on that track.
    for (const auto& [fixture, group, effect] : {std::tuple{2, 0, 5}, std::tuple{3, 1, 6}}) {
        const CommandResult listed =
            engine.Run("ForEachEffect", R"({"area_id":1,"scene_id":1,"fixture_id":)" + std::to_string(fixture) +
                                            R"(,"meta_id":)" + std::to_string(group) + "}");
        ASSERT_EQ(listed.code, 0);
        ASSERT_EQ(listed.replies.size(), 1u);
        EXPECT_EQ(listed.Int("id"), effect);
    }
    // With 4 channels the first head now ends at 96 and the second still starts at 100, so a
    // 3-channel fixture fits exactly on 97-99. It gets id 5 because 4 is taken.
    EXPECT_EQ(batch(97).replies, std::vector<std::string>{R"({"ids":[5]})"});  // channels the model leaves free
}

// A stored count stays inside the universe; one of the wrong type is no project.
TEST(ProjectFile, StoredChannelCountIsBoundedByTheUniverse) {
    TempFolder dir;
    TestEngine engine;
    const struct {
        // Model 40 is not registered in this engine, so the stored count decides. It is cut at
        // channel 512: from address 510 only 510, 511 and 512 remain, which gives 3. An address
        // outside 1-512, or a negative count, leaves 0.
        const char* fixture;
        int code;
        int channels;
    } cases[] = {
        {R"("addr":1,"channel_count":512)", 0, 512},
        {R"("addr":1,"channel_count":600)", 0, 512},
        {R"("addr":510,"channel_count":7)", 0, 3},
        {R"("addr":512,"channel_count":1)", 0, 1},
        {R"("addr":513,"channel_count":1)", 0, 0},
        {R"("addr":0,"channel_count":7)", 0, 0},
        {R"("addr":-1,"channel_count":7)", 0, 0},
        {R"("addr":5,"channel_count":-2)", 0, 0},
        {R"("addr":5)", 0, 0},
        {R"("addr":5,"channel_count":"7")", 15, 0},
        {R"("addr":5,"channel_count":7.5)", 15, 0},
    };
    for (const auto& c : cases) {
        Put(dir / "edge.dmx", std::string(R"({"doctype":"zudmxproj","versioncode":1,"fixtures":[{"id":1,"model_id":40,"universe_id":1,)") +
                                  c.fixture + "}]}");
        // A refused load keeps the old project, so without the reset the fixture of the previous
        // case would still answer GetFixture.
        ASSERT_EQ(engine.Run("Reset").code, 0);
        EXPECT_EQ(engine.Run("LoadFromFile", PathJson(dir / "edge.dmx")).code, c.code) << c.fixture;
        if (c.code == 0) {
            EXPECT_EQ(engine.RunForInt("GetFixture", R"({"id":1})", "channel_count"), c.channels) << c.fixture;
        } else {
            // Code 1 here means there is no fixture 1, so the refused file has left nothing
            // behind.
            EXPECT_EQ(engine.Run("GetFixture", R"({"id":1})").code, 1) << c.fixture;
        }
    }
}

TEST(ProjectFile, SaveWritesTheNamedFileCollapsingOnlyARepeatedExtension) {
    TempFolder dir;
    TestEngine engine;
    // A dot in a folder name must not be taken for the start of the file's extension.
    fs::create_directory(dir / "v1.2");
    const struct {
        // Only a run of ".dmx" at the very end shrinks to one. "a.dmx.b.dmx" has none next to each
        // other and stays, "case.DMX.dmx" stays because letter case counts, and "plain" gets no
        // extension added.
        const char* given;
        const char* written;
    } cases[] = {
        {"show.dmx.dmx", "show.dmx"},
        {"twice.dmx.dmx.dmx", "twice.dmx"},
        {"plain", "plain"},
        {"a.dmx.b.dmx", "a.dmx.b.dmx"},
        {"a..b.dmx", "a..b.dmx"},
        {"case.DMX.dmx", "case.DMX.dmx"},
        {"v1.2/in.dmx.dmx", "v1.2/in.dmx"},
        {"v1.2/../up.dmx", "up.dmx"},
    };
    std::set<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(engine.Run("SaveToFile", PathJson(dir / c.given)).code, 0) << c.given;
        EXPECT_NE(Bytes(dir / c.written).find("\"doctype\":\"zudmxproj\""), std::string::npos) << c.given;
        expected.insert(c.written);
    }
    EXPECT_EQ(dir.Files(), expected);  // and nothing else, no temporary left over
}

// Limits the size of files this process writes, for a save that runs out of room.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Must come before the limit is set: by default SIGXFSZ ends the process, while with the
        // signal ignored the write merely returns an error.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Only the soft limit is lowered. A lowered hard limit could not be raised again by an
        // unprivileged process, and the destructor has to restore it.
        rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        // The old handler returns only after the limit has been lifted, the reverse of the
        // constructor's order.
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(ProjectFile, FailedSaveGivesThreeAndLeavesTheOldFile) {
    TempFolder dir;
    TestEngine engine;
    BuildSmall(*engine.handle());
    const std::string old_bytes = "old project, byte for byte";
    Put(dir / "show.dmx", old_bytes);
    {
        // The limit equals the size of the old file, 26 bytes, so a save of this project cannot
        // fit. The inner block lifts it again before the test goes on.
        FileSizeLimit limit(old_bytes.size());
        EXPECT_EQ(engine.Run("SaveToFile", PathJson(dir / "show.dmx")).code, 3);
    }
    EXPECT_EQ(Bytes(dir / "show.dmx"), old_bytes);
    EXPECT_EQ(dir.Files(), (std::set<std::string>{"show.dmx"}));

    // The target name is taken by a directory, and then by a path whose parent folders do not
    // exist. Both give the same code 3 as a full disk would.
    fs::create_directory(dir / "folder.dmx");
    EXPECT_EQ(engine.Run("SaveToFile", PathJson(dir / "folder.dmx")).code, 3);
    EXPECT_TRUE(fs::is_directory(dir / "folder.dmx"));
    EXPECT_EQ(engine.Run("SaveToFile", PathJson(dir / "no/such/dir.dmx")).code, 3);
    // A missing path or one of the wrong type is an argument error, code 1, and never reaches the
    // file system.
    EXPECT_EQ(engine.Run("SaveToFile", "{}").code, 1);
    EXPECT_EQ(engine.Run("SaveToFile", R"({"path":5})").code, 1);
    EXPECT_EQ(engine.Run("LoadFromFile", "{}").code, 1);
    EXPECT_EQ(dir.Files(), (std::set<std::string>{"show.dmx"}));
}

TEST(ProjectFile, NumberThatJsonCannotHoldFailsTheSaveAndKeepsTheOldFile) {
    TempFolder dir;
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    BuildShow(mng);
    ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "show.dmx")).code, 0);
    const std::string old_bytes = Bytes(dir / "show.dmx");

    // A file may carry a number just beyond a double's range: it reads as infinite.
    std::string bigger = old_bytes;
    // Must match the x_offset that BuildShow gives to the red curve, because the text replacement
    // below searches for these digits.
    const std::string digits = "105.26943413487587";
    ASSERT_NE(bigger.find(digits), std::string::npos);
    // The largest double is about 1.797e308, so 1.8e308 overflows to infinity. The load accepts
    // that value; only writing it back is impossible, as JSON has no infinity.
    bigger.replace(bigger.find(digits), digits.size(), "1.8e308");
    Put(dir / "bigger.dmx", bigger);
    ASSERT_EQ(engine.Run("LoadFromFile", PathJson(dir / "bigger.dmx")).code, 0);
    // Effect 3 is the RGB curve, the third one BuildShow adds.
    auto* curve = dynamic_cast<EffectCurveForRGB*>(SceneOf(mng, 2, 1)->effects.at(3));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->red.x_offset, HUGE_VAL);

    EXPECT_EQ(engine.Run("SaveToFile", PathJson(dir / "show.dmx")).code, 3);
    EXPECT_EQ(Bytes(dir / "show.dmx"), old_bytes);
    EXPECT_EQ(dir.Files(), (std::set<std::string>{"show.dmx", "bigger.dmx"}));
}

TEST(ProjectFile, NumbersKeepTheirJsonTypeAtTheEdges) {
    TempFolder dir;
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    AddModel(mng, 1, "rgb", {new FixtureModelMetaRGB});
    // The second argument is placed in front of the JSON text, which lets the cases below try a
    // byte order mark or parts of one.
    const auto file = [](const std::string& fixture, const char* before = "") {
        return std::string(before) + R"({"doctype":"zudmxproj","versioncode":1,"fixtures":[{"id":1,"model_id":1,)" +
               fixture + "}]}";
    };
    const struct {
        // Integers must fit in an int: 2147483647 loads and 2147483648 is refused with 15. A
        // number written with an exponent, like 5e0, counts as a fraction even though its value is
        // whole. A byte order mark is accepted only at the very start, not after a space.
        std::string text;
        int code;
        int addr;  // the fixture's address once loaded
    } cases[] = {
        {file(R"("addr":2147483647)"), 0, INT_MAX},
        {file(R"("addr":-2147483648)"), 0, INT_MIN},
        {file(R"("addr":2147483648)"), 15, 0},
        {file(R"("addr":-2147483649)"), 15, 0},
        {file(R"("addr":18446744073709551615)"), 15, 0},
        {file(R"("addr":18446744073709551616)"), 15, 0},
        {file(R"("addr":-9223372036854775809)"), 15, 0},
        {file(R"("addr":5e0)"), 15, 0},
        {file(R"("addr":0)"), 0, 0},
        {file(R"("addr":-0)"), 0, 0},
        {file(R"("addr":7)", "\xEF\xBB\xBF"), 0, 7},  // byte order mark
        {file(R"("addr":7)", "\xEF"), 0, 7},            // as much of one as there is
        {file(R"("addr":7)", " \xEF\xBB\xBF"), 15, 0},
    };
    for (const auto& c : cases) {
        Put(dir / "edge.dmx", c.text);
        ASSERT_EQ(engine.Run("Reset").code, 0);
        EXPECT_EQ(engine.Run("LoadFromFile", PathJson(dir / "edge.dmx")).code, c.code) << c.text;
        if (c.code == 0 && mng.fixtures.count(1) != 0) {
            EXPECT_EQ(mng.fixtures.at(1)->addr, c.addr) << c.text;
        }
    }

    // Fractions read to the nearest double, beyond the range of one included.
    const struct {
        // Some inputs leave the range of a double: 1e-400 is too small and reads as 0, -1.8e308 as
        // negative infinity. 18446744073709551616 is 2^64, one more than a 64-bit unsigned integer
        // holds, so it must be read as a double.
        const char* text;
        double value;
    } fractions[] = {
        {"105.26943413487587", 105.26943413487587},
        {"0e95", 0.0},
        {"-0.0", -0.0},
        {"4.9e-324", 4.9e-324},
        {"1e-400", 0.0},
        {"-1.8e308", -HUGE_VAL},
        {"18446744073709551616", 18446744073709551616.0},
        {"0.30000000000000004", 0.30000000000000004},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
    };
    for (const auto& f : fractions) {
        // The effect has to be linked or the load would drop it. A rectangle role does this
        // without needing a fixture in the file.
        Put(dir / "fraction.dmx", std::string(R"({"doctype":"zudmxproj","versioncode":1,"areas":[{"id":1,"scenes":[{"id":1,)"
                                              R"("effects":[{"id":1,"class_name":"class zuvaro::dmx::EffectCurveForSingle","x_offset":)") +
                                      f.text + R"(}],"roles":[],"rectroles":[{"rectid":1,"metas":[[1]]}]}]}]})");
        ASSERT_EQ(engine.Run("LoadFromFile", PathJson(dir / "fraction.dmx")).code, 0) << f.text;
        auto* curve = dynamic_cast<EffectCurveForSingle*>(SceneOf(mng, 1, 1)->effects.at(1));
        ASSERT_NE(curve, nullptr) << f.text;
        EXPECT_EQ(curve->params.x_offset, f.value) << f.text;
        // -0.0 == 0.0 is true, so the sign of zero needs a check of its own.
        EXPECT_EQ(std::signbit(curve->params.x_offset), std::signbit(f.value)) << f.text;
    }
}

// Every object of the value with its members in the opposite order.
void ReverseMembers(zu::json::Value& value, zu::json::Document::AllocatorType& pool) {
    // Arrays are only descended into; the order of their items has meaning and stays as it is.
    if (value.IsArray())
        for (zu::json::Value& item : value.GetArray()) ReverseMembers(item, pool);
    if (!value.IsObject()) return;
    zu::json::Value reversed(rapidjson::kObjectType);
    for (auto member = value.MemberEnd(); member != value.MemberBegin();) {
        --member;
        // The nested value is reversed before AddMember, which moves name and value out of the old
        // object and leaves nulls behind.
        ReverseMembers(member->value, pool);
        reversed.AddMember(member->name, member->value, pool);
    }
    // Assignment in RapidJSON moves too: the value takes over the new object and nothing is
    // copied.
    value = reversed;
}

// The reader takes the members of an object in any order: areas before fixtures, scenes
// before rectangles, tracks before the effects they link.
TEST(ProjectFile, MembersInAnyOrderReadAsWritten) {
    TempFolder dir;
    TestEngine engine;
    BuildShow(*engine.handle());  // for its fixture models
    const std::string golden = GoldenShow();
    zu::json::Document doc;
    // RapidJSON's default parser may miss the nearest double by a small error. Full precision is
    // needed for numbers like 105.26943413487587 to come out unchanged.
    doc.Parse<rapidjson::kParseFullPrecisionFlag>(golden.c_str());
    ASSERT_FALSE(doc.HasParseError());
    ReverseMembers(doc, doc.GetAllocator());
    Put(dir / "reversed.dmx", ToText(doc));
    ASSERT_EQ(engine.Run("LoadFromFile", PathJson(dir / "reversed.dmx")).code, 0);
    ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "again.dmx")).code, 0);
    EXPECT_EQ(Masked(Bytes(dir / "again.dmx")), golden);
}

TEST(ProjectFile, DamagedFileIsRefusedAndTheProjectStays) {
    TempFolder dir;
    TestEngine engine;
    BuildSmall(*engine.handle());
    ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "before.dmx")).code, 0);
    const std::string before = Bytes(dir / "before.dmx");

    // One member of the saved file changed (or removed, for an empty value).
    const struct {
        // The edits cover wrong types, numbers out of range such as 4294967296 (2^32), missing
        // required members, reserved ids 0 and -1, and ids repeated within a list, as when
        // /fixtures/1/id becomes 1. Each alone must make the load fail with 15.
        const char* pointer;
        const char* value;
    } edits[] = {
        {"/doctype", R"("ZUDMXPROJ")"},
        {"/doctype", "7"},
        {"/doctype", ""},
        {"/versioncode", "2"},
        {"/versioncode", R"("1")"},
        {"/versioncode", "1.0"},
        {"/versioncode", ""},
        {"/fixtures", "{}"},
        {"/fixtures/0", "5"},
        {"/fixtures/0/addr", R"("1")"},
        {"/fixtures/0/pos_x", R"("10")"},
        {"/fixtures/0/universe_id", "4294967296"},
        {"/fixtures/0/id", "0"},
        {"/fixtures/0/id", "-1"},
        {"/fixtures/0/id", ""},
        {"/fixtures/1/id", "1"},
        {"/universes/0/ip_addr", "5"},
        {"/areas/0/name", "5"},
        {"/areas/1/id", "1"},
        {"/areas/1/id", "0"},
        {"/areas/0/groups", "{}"},
        {"/areas/0/groups/0/fixture_ids", R"([1,"2"])"},
        {"/areas/0/triggers/1/id", "2"},
        {"/areas/0/triggers/0/scene_id", R"("1")"},
        {"/areas/0/time_triggers/0/cron", "[]"},
        {"/areas/0/rect/0/l", R"("0")"},
        {"/areas/0/scenes/1/id", "1"},
        {"/areas/0/scenes/0/timeline_length", "60000.5"},
        {"/areas/0/scenes/0/effects", "{}"},
        {"/areas/0/scenes/0/effects/0/tick_s", R"("0")"},
        {"/areas/0/scenes/0/effects/0/class_name", "3"},
        {"/areas/0/scenes/0/effects/1/t", R"([0,"x"])"},
        {"/areas/0/scenes/0/effects/1/id", "1"},
        {"/areas/0/scenes/0/roles/0/metas", R"([[1,"x"]])"},
        {"/areas/0/scenes/0/roles/0/metas", "[1]"},
        {"/areas/0/scenes/0/roles/1/id", "1"},
        {"/areas/0/rect/0/id", "-1"},
        {"/areas/0/scenes/0/rectroles/0/rectid", "0"},
        {"/areas/0/scenes/0/rectroles/0/metas", "{}"},
    };
    // Loads the given bytes, checks the code, then saves the engine's project and compares it with
    // the first save. The texts are deliberately not masked: rebuilt objects with equal contents
    // would have other addresses and fail.
    const auto try_load = [&](const std::string& label, const std::string& bytes, int code) {
        Put(dir / "damaged.dmx", bytes);
        EXPECT_EQ(engine.Run("LoadFromFile", PathJson(dir / "damaged.dmx")).code, code) << label;
        ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "after.dmx")).code, 0);
        // The same objects are still there: the same bytes, addresses included.
        EXPECT_EQ(Bytes(dir / "after.dmx"), before) << label;
    };
    for (const auto& edit : edits) {
        // Parsed anew for each edit, so the damage never adds up.
        zu::json::Document doc;
        doc.Parse(before.c_str());
        rapidjson::GenericPointer<zu::json::Value> pointer(edit.pointer);
        // Set would create a missing member instead of changing one, so a mistyped pointer has to
        // be caught here.
        ASSERT_NE(pointer.Get(doc), nullptr) << edit.pointer;
        if (*edit.value == '\0') {
            pointer.Erase(doc);
        } else {
            zu::json::Document value;
            value.Parse(edit.value);
            // The copy is made with the target document's allocator, because the small document
            // holding the parsed value ends with this block.
            zu::json::Value copy(value, doc.GetAllocator());
            pointer.Set(doc, copy);
        }
        try_load(std::string(edit.pointer) + " = " + edit.value, ToText(doc), 15);
    }

    // The nesting sits in a member "x" that a fixture does not have. Unknown members are otherwise
    // passed over, so this tests that skipping one copes with 100000 levels.
    const std::string head = R"({"doctype":"zudmxproj","versioncode":1,"fixtures":[{"id":1,"x":)";
    const std::string deep = head + std::string(100000, '[') + std::string(100000, ']') + "}]}";
    try_load("empty", "", 15);
    // Numbers keep their JSON type: a version written as a fraction or with an exponent is
    // no integer, and a zero significand with an exponent reads as a number like any other.
    for (const char* version : {"1.0", "1e0", "0e95", "10e-1", "-0"})
        try_load(std::string("versioncode ") + version,
                 std::string(R"({"doctype":"zudmxproj","versioncode":)") + version + "}", 15);
    try_load("truncated", before.substr(0, before.size() / 2), 15);
    // Nothing may follow the closing brace, even when the project before it is complete.
    try_load("trailing text", before + "x", 15);
    try_load("array", "[]", 15);
    try_load("a list given twice", R"({"doctype":"zudmxproj","versioncode":1,"fixtures":[],"fixtures":[]})", 15);
    try_load("deep nesting", deep, 15);

    // Sparse files: one larger than the machine's memory is not read at all; one of
    // nothing but zeros ends at its first byte. The engine answers the next command.
    for (const off_t size : {off_t{1} << 40, off_t{1} << 30}) {
        const std::string path = dir / ("sparse-" + std::to_string(size) + ".dmx");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // ftruncate extends the empty file without writing data, so 1 TiB and 1 GiB take almost no
        // disk space.
        const bool made = fd >= 0 && ::ftruncate(fd, size) == 0;
        if (fd >= 0) ::close(fd);
        if (!made) continue;  // no sparse file of that size on this file system
        EXPECT_EQ(engine.Run("LoadFromFile", PathJson(path)).code, 15) << size;
        // Reading the count through a command and comparing it with the engine's own map shows
        // that it still responds and still has its fixtures.
        EXPECT_EQ(engine.RunForInt("GetCountOfFixture", "{}", "count"), static_cast<int>(engine->fixtures.size()));
    }

    EXPECT_EQ(engine.Run("LoadFromFile", PathJson(dir / "missing.dmx")).code, 15);
    EXPECT_EQ(engine.Run("LoadFromFile", PathJson(dir.path().string())).code, 15);
    // An empty path is a string, so it passes the argument check and fails as an unreadable file:
    // 15, not the 1 given for a missing path.
    EXPECT_EQ(engine.Run("LoadFromFile", R"({"path":""})").code, 15);
    ASSERT_EQ(engine.Run("SaveToFile", PathJson(dir / "after.dmx")).code, 0);
    EXPECT_EQ(Bytes(dir / "after.dmx"), before);
}

}  // namespace

namespace {

// A project of `count` fixtures, written as text: large enough to be read in several pieces.
std::string ManyFixtures(int count) {
    // All fixtures share address 1 and name no model, as only their number matters. The "name"
    // member is not one a fixture has; it just adds bytes.
    std::string text = R"({"doctype":"zudmxproj","versioncode":1,"fixtures":[)";
    for (int id = 1; id <= count; ++id)
        text += (id > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(id) + R"(,"addr":1,"name":"Fixture )" +
                std::to_string(id) + "\"}";
    return text + "]}";
}


}  // namespace

TEST(ProjectFile, OtherCommandsAreAnsweredWhileAFileIsRead) {
    TempFolder dir;
    TestEngine engine;
    BuildSmall(*engine.handle());
    const int before = engine.RunForInt("GetCountOfFixture", "{}", "count");
    Put(dir / "many.dmx", ManyFixtures(20000));
    // The file must exceed two pieces of 256 KiB, so that the load can be stopped after the first
    // with more still to read.
    ASSERT_GT(fs::file_size(dir / "many.dmx"), 2u * 256 * 1024);

    testsupport::ReadGate& gate = testsupport::ReadGate::Instance();
    gate.Arm(1);  // after the first piece: the load is half-way through the file
    // Installed after the gate is armed, so the load started next cannot pass through it unheld.
    FileReader::SetHook(testsupport::ReadGate::Hook);
    auto load = std::async(std::launch::async, [&] { return engine.Run("LoadFromFile", PathJson(dir / "many.dmx")).code; });
    // Waits until the load has really stopped inside the file; otherwise the other command might
    // run before or after it and prove nothing.
    ASSERT_TRUE(gate.WaitHeld());
    // Another caller is answered while the load is held, and sees the project as it was.
    auto other = std::async(std::launch::async, [&] { return engine.RunForInt("GetCountOfFixture", "{}", "count"); });
    // The wait is bounded so that an engine which blocks commands during a load makes the test
    // fail instead of hang.
    const bool answered = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "a command waited for the load";
    // Has to come before load.get(), which would otherwise wait forever for a load that is still
    // held.
    gate.Release();
    EXPECT_EQ(load.get(), 0);
    // Removed only once the load has finished, so no reader is using the hook when it changes.
    FileReader::SetHook(nullptr);
    if (answered) {
        EXPECT_EQ(other.get(), before);
    }
    // The loaded project replaces the small one: 20000 fixtures, not 20000 plus the earlier two.
    EXPECT_EQ(engine.RunForInt("GetCountOfFixture", "{}", "count"), 20000);
}
