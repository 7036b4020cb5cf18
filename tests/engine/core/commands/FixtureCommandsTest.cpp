/*
 * Drives the fixture, fixture model and universe commands by name with JSON requests, then checks
 * the return code, the replies and the state left in the engine. Each test builds its own
 * TestEngine, so ids start afresh and the literal ids in later requests depend on the order of the
 * adds before them. Most tests register the models first, because a fixture takes its channel
 * count from its registered model. Area 1 exists from the start and lists the added fixtures, so
 * it serves as a second witness beside the registry. Where a reply cannot show the effect of a
 * command, the tests reach through the engine handle to areas, scenes, roles and effects.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "CommandTestUtil.h"
#include "JsonReply.h"
#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/model/Area.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "TempFolder.h"

using namespace zuvaro::dmx;

namespace {

// Model 12: an RGB group then a single channel (4 channels); model 3: one RGB group.
void RegisterModels(TestEngine& engine) {
    // ASSERT macros need a void function, and a failure here returns from this helper only, so the
    // calling test would carry on without its models. The first element of metas adds no channels:
    // [12,3,1,2] gives 3 + 1 = 4, and [3,3] gives 3.
    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel", R"({"name":"m","id":12,"metas":[12,3,1,2]})").code, 0);
    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel", R"({"name":"rgb","id":3,"metas":[3,3]})").code, 0);
}

// Returns the id the engine assigned, read from the reply, so callers can leave the id out of the
// request or check which one was picked.
int AddFixture(TestEngine& engine, const std::string& json) {
    return engine.RunForInt("AddFixture", json, "id");
}

// Reads the position back through GetFixture instead of the engine's objects, as "x,y", so that
// one string comparison covers both coordinates.
std::string Position(TestEngine& engine, int id) {
    CommandResult r = engine.Run("GetFixture", "{\"id\":" + std::to_string(id) + "}");
    return std::to_string(r.Int("pos_x")) + "," + std::to_string(r.Int("pos_y"));
}

// Lists area 1's fixtures in stored order, with a space after each id, the last included: fixtures
// 1 and 8 give "1 8 ", and an empty list gives an empty string.
std::string GlobalFixtures(TestEngine& engine) {
    CommandResult r = engine.Run("GetArea", R"({"id":1})");
    // The parsed document needs a name of its own, because the values in the loop refer into it
    // and must not outlive it.
    zu::json::Document d = r.Doc();
    std::string out;
    for (const auto& v : d["fixture_ids"].GetArray()) out += std::to_string(v.GetInt()) + " ";
    return out;
}

}  // namespace

// Pins the full GetFixtureModel reply, key order included. The channel count is the sum over the
// groups, here 3 for RGB plus 1 for Single.
TEST(FixtureModelCommands, ChannelGroupsFollowTheFirstElement) {
    TestEngine engine;
    CommandResult add = engine.Run("DmxQControllerAddFixtureModel", R"({"name":"m","id":12,"metas":[12,3,1,2]})");
    EXPECT_EQ(add.code, 0);
    EXPECT_TRUE(add.replies.empty());
    EXPECT_EQ(ReplyOf(engine, "GetFixtureModel", R"({"id":12})"),
              R"({"object":"@","id":12,"name":"m","channel_count":4,)"
              R"("metas":[{"channel_count":3,"name":"RGB"},{"channel_count":1,"name":"Single"}]})");

    // Only the leading element: a model without channel groups.
    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel", R"({"name":"bare","id":-1,"metas":[3]})").code, 0);
    EXPECT_EQ(ReplyOf(engine, "GetFixtureModel", R"({"id":-1})"),
              R"({"object":"@","id":-1,"name":"bare","channel_count":0,"metas":[]})");

    // The walk sends one reply per model in ascending id order, so the model with id -1 comes
    // before 12. Negative ids are thus ordinary keys here.
    CommandResult walk = engine.Run("ForEachFixtureModel");
    EXPECT_EQ(walk.code, 0);
    ASSERT_EQ(walk.replies.size(), 2u);
    EXPECT_EQ(walk.Int("id", 0), -1);
    // A walk reply carries the same handle under two keys, "object" and "obj".
    EXPECT_EQ(walk.Str("object", 1), walk.Str("obj", 1));
    EXPECT_EQ(ReplyOf(engine, "GetCountOfFixtureModel", "{}"), R"({"count":2})");
}

// Registering under a used id is no error, unlike AddFixture and AddUniverse, which refuse a taken
// id.
TEST(FixtureModelCommands, ASecondModelUnderAnIdReplacesTheFirst) {
    TestEngine engine;
    RegisterModels(engine);
    const int fixture = AddFixture(engine, R"({"model_id":12})");
    // Kept as text, to show below that the id then leads to a different object and a handle read
    // earlier no longer matches it.
    const std::string old_model = engine.Run("GetFixtureModel", R"({"id":12})").Str("object");

    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel", R"({"name":"w","id":12,"metas":[12,1]})").code, 0);
    CommandResult model = engine.Run("GetFixtureModel", R"({"id":12})");
    EXPECT_EQ(model.Str("name"), "w");
    EXPECT_EQ(model.Int("channel_count"), 1);
    EXPECT_NE(model.Str("object"), old_model);
    // Still the two models of RegisterModels: the replacement took the place of model 12 and was
    // not counted beside it.
    EXPECT_EQ(ReplyOf(engine, "GetCountOfFixtureModel", "{}"), R"({"count":2})");

    // A patched fixture takes the new count when it is next updated.
    const std::string get = "{\"id\":" + std::to_string(fixture) + "}";
    // Replacing the model does not touch fixtures already patched: this one keeps 4 channels until
    // an UpdateFixture, even one with nothing but the id, reads the model again and finds 1.
    EXPECT_EQ(engine.Run("GetFixture", get).Int("channel_count"), 4);
    ASSERT_EQ(engine.Run("UpdateFixture", get).code, 0);
    EXPECT_EQ(engine.Run("GetFixture", get).Int("channel_count"), 1);
}

// One fixture and one universe are set up first so that both have id 1. The requests that add id 1
// again are then refused as duplicates, and the counts afterwards have something to lose.
TEST(FixtureCommands, RefusalsChangeNothingAndSendNoReply) {
    TestEngine engine;
    RegisterModels(engine);
    AddFixture(engine, R"({"model_id":12})");
    engine.RunForInt("AddUniverse", "{}", "id");
    // The requests leave out one required key at a time, give a key the wrong JSON type, or name
    // an id that does not exist. "DelteFixtureFromProject" is the name the command answers to, so
    // its spelling must stay as it is.
    ExpectRefused(engine, {
        {"DmxQControllerAddFixtureModel", R"({"id":1,"metas":[1,1]})"},
        {"DmxQControllerAddFixtureModel", R"({"name":"x","metas":[1,1]})"},
        {"DmxQControllerAddFixtureModel", R"({"name":"x","id":1})"},
        {"DmxQControllerAddFixtureModel", R"({"name":5,"id":1,"metas":[1,1]})"},
        {"DmxQControllerAddFixtureModel", R"({"name":"x","id":"1","metas":[1,1]})"},
        {"DmxQControllerAddFixtureModel", R"({"name":"x","id":1,"metas":"1,3"})"},
        {"GetFixtureModel", R"({"id":99})"},
        {"AddFixture", "{}"},
        {"AddFixture", R"({"model_id":99})"},
        {"AddFixture", R"({"model_id":12,"id":1})"},
        {"AddFixtureBatch", R"({"first_dmx_channel":1,"model_id":12,"count":2})"},
        {"AddFixtureBatch", R"({"universe_id":1,"model_id":12,"count":2})"},
        {"AddFixtureBatch", R"({"universe_id":1,"first_dmx_channel":1,"count":2})"},
        {"AddFixtureBatch", R"({"universe_id":1,"first_dmx_channel":1,"model_id":12})"},
        {"AddFixtureBatch", R"({"universe_id":1,"first_dmx_channel":1,"model_id":12,"count":"2"})"},
        {"AddFixtureBatch", R"({"universe_id":1,"first_dmx_channel":1,"model_id":99,"count":2})"},
        {"UpdateFixture", R"({"addr":5})"},
        {"UpdateFixture", R"({"id":99,"addr":5})"},
        {"GetFixture", "{}"},
        {"GetFixture", R"({"id":99})"},
        {"DelFixture", "{}"},
        {"DelFixture", R"({"id":99})"},
        {"DelteFixtureFromProject", "{}"},
        {"DelteFixtureFromProject", R"({"id":"1"})"},
        {"AddUniverse", R"({"id":1})"},
        {"GetUniverse", R"({"id":9})"},
        {"DelUniverse", R"({"id":9})"},
    });
    // The refused adds must leave no half-made entry: two models, one fixture, one universe, and
    // only fixture 1 in area 1.
    EXPECT_EQ(ReplyOf(engine, "GetCountOfFixtureModel", "{}"), R"({"count":2})");
    EXPECT_EQ(ReplyOf(engine, "GetCountOfFixture", "{}"), R"({"count":1})");
    EXPECT_EQ(ReplyOf(engine, "GetCountOfUniverse", "{}"), R"({"count":1})");
    EXPECT_EQ(GlobalFixtures(engine), "1 ");
    // A request that is no JSON object reads as one without keys.
    EXPECT_EQ(engine.Run("UpdateFixture", "not json").code, 1);
}

// The channel_count of 9 in the request is ignored in favour of model 12's 4, while address, uuid,
// width and height are taken as sent. The position comes from the grid.
TEST(FixtureCommands, AddReadsTheFixtureAndTakesTheModelsChannels) {
    TestEngine engine;
    RegisterModels(engine);
    CommandResult add = engine.Run(
        "AddFixture", R"({"model_id":12,"universe_id":2,"addr":17,"uuid":99,"width":40,"height":20,"channel_count":9})");
    EXPECT_EQ(add.code, 0);
    ASSERT_EQ(add.replies, std::vector<std::string>{R"({"id":1})"});
    EXPECT_EQ(ReplyOf(engine, "GetFixture", R"({"id":1})"),
              R"({"object":"@","id":1,"universe_id":2,"addr":17,"channel_count":4,"model_id":12,)"
              R"("uuid":99,"pos_x":10,"pos_y":10,"width":40,"height":20})");
    // A free id in the request is used as given, and the next automatic id is one past the
    // highest, so 8 is followed by 9 and the gap from 2 to 7 stays open.
    EXPECT_EQ(engine.RunForInt("AddFixture", R"({"model_id":3,"id":8})", "id"), 8);
    EXPECT_EQ(engine.RunForInt("AddFixture", R"({"model_id":3})", "id"), 9);
    EXPECT_EQ(GlobalFixtures(engine), "1 8 9 ");

    // The callback's answer ends the walk after the first of three fixtures although end_sign is
    // 0, so here the walk stops whatever the number says.
    CommandResult walk = engine.Run("ForEachFixture", "{}", [](size_t, const std::string&) {
        return std::string(R"({"end_sign":0})");
    });
    EXPECT_EQ(walk.code, 0);
    ASSERT_EQ(walk.replies.size(), 1u);
    EXPECT_EQ(walk.Str("object"), walk.Str("obj"));
    EXPECT_EQ(ReplyOf(engine, "GetCountOfFixture", "{}"), R"({"count":3})");
}

TEST(FixtureCommands, NewFixturesTakeTheFirstFreeGridSpot) {
    TestEngine engine;
    RegisterModels(engine);
    AddFixture(engine, R"({"model_id":3})");
    // The position in an AddFixture request is not used: this fixture lands at 50,10, not 500,500.
    // Only UpdateFixture can put a fixture at a chosen spot.
    AddFixture(engine, R"({"model_id":3,"pos_x":500,"pos_y":500})");
    EXPECT_EQ(Position(engine, 1), "10,10");
    EXPECT_EQ(Position(engine, 2), "50,10");

    // A fixture at (-1, -1) blocks -3 to 31: the next spot is 40.
    ASSERT_EQ(engine.Run("UpdateFixture", R"({"id":1,"pos_x":-1,"pos_y":-1})").code, 0);
    // Moved out of the top row so that fixture 1 alone decides where the next one goes. By the
    // same margins as above, a fixture at 10 blocks 8 to 42, which is why the second one went to
    // 50.
    ASSERT_EQ(engine.Run("UpdateFixture", R"({"id":2,"pos_x":500,"pos_y":500})").code, 0);
    EXPECT_EQ(Position(engine, 1), "-1,-1");  // an update does not place
    AddFixture(engine, R"({"model_id":3})");
    EXPECT_EQ(Position(engine, 3), "40,10");

    // Other fixtures count as 30 wide whatever their width; a full row wraps to the next
    // free row.
    ASSERT_EQ(engine.Run("UpdateFixture", R"({"id":3,"width":200})").code, 0);
    // These get ids 4 to 27. Fixture 3 at 40 blocks up to 72 when counted as 30 wide, so id 4 goes
    // to 80. From there each step is 40, and id 26 reaches 80 + 22 * 40 = 960, the last spot of
    // the row.
    for (int i = 0; i < 24; ++i) AddFixture(engine, R"({"model_id":3})");
    EXPECT_EQ(Position(engine, 4), "80,10");
    EXPECT_EQ(Position(engine, 26), "960,10");
    // Had the real width of 200 counted, fixture 4 would not have fitted at 80. The new row starts
    // again at 10, below the 30-high fixtures of the first.
    EXPECT_EQ(Position(engine, 27), "10,50");

    // Area 1's list is rebuilt from the registry on every add.
    ASSERT_EQ(engine.Run("DelFixture", R"({"id":1})").code, 0);
    // This add is what triggers the rebuild: id 1 is gone from the list, and 30 stands at the end
    // because the registry is walked in id order.
    AddFixture(engine, R"({"model_id":3,"id":30})");
    std::string expected;
    for (int id = 2; id <= 27; ++id) expected += std::to_string(id) + " ";
    EXPECT_EQ(GlobalFixtures(engine), expected + "30 ");
}

// Area 1 must exist for a fixture to be added, since each add also rewrites that area's list.
TEST(FixtureCommands, WithoutAreaOneNothingIsAdded) {
    TestEngine engine;
    RegisterModels(engine);
    // The map holds plain pointers, so erasing the entry does not destroy the area. The test takes
    // over the pointer and deletes it at the end.
    Area* global = engine->areas.at(1);
    engine->areas.erase(1);

    ExpectRefused(engine, {{"AddFixture", R"({"model_id":3})"}});
    // Unlike the single add, a batch that fails here still sends its reply, with an empty id list,
    // next to the return code 1. The count of 0 shows that no fixture stayed registered without an
    // area.
    CommandResult batch = engine.Run("AddFixtureBatch", R"({"universe_id":1,"first_dmx_channel":1,"model_id":3,"count":3})");
    EXPECT_EQ(batch.code, 1);
    EXPECT_EQ(batch.replies, std::vector<std::string>{R"({"ids":[]})"});
    EXPECT_EQ(ReplyOf(engine, "GetCountOfFixture", "{}"), R"({"count":0})");
    delete global;
}

// A batch gives each fixture the address after the previous one's last channel and lays the new
// ones out as a block beside those already there. Finding no room is not an error: the code stays
// 0 and the id list is just shorter or empty.
TEST(FixtureCommands, BatchPatchesConsecutiveAddressesAsABlock) {
    struct Case {
        const char* what;
        std::vector<std::string> before;  // AddFixture requests
        const char* batch;
        const char* reply;
        std::vector<std::string> added;  // "addr@x,y" of each new fixture
    };
    // Model 3 covers three channels, so addresses run 1, 4, 7, 10. A fixture at 3 already meets
    // the first range 1 to 3, whereas one at 1 ends at 3 and leaves 4 free. With a fixture at 10,
    // a batch of five stops after 1, 4 and 7. Its three columns follow from the five asked for:
    // four fixtures make only two columns, which would have put address 7 in a second row.
    const Case cases[] = {
        {"empty universe, two columns", {},
         R"({"universe_id":1,"first_dmx_channel":1,"model_id":3,"count":4})", R"({"ids":[1,2,3,4]})",
         {"1@10,10", "4@50,10", "7@10,50", "10@50,50"}},
        {"right of the other fixtures", {R"({"model_id":3,"universe_id":1,"addr":100})"},
         R"({"universe_id":1,"first_dmx_channel":1,"model_id":3,"count":2})", R"({"ids":[2,3]})",
         {"1@50,10", "4@90,10"}},
        {"first range taken", {R"({"model_id":3,"universe_id":1,"addr":3})"},
         R"({"universe_id":1,"first_dmx_channel":1,"model_id":3,"count":4})", R"({"ids":[]})", {}},
        {"starts right after a fixture", {R"({"model_id":3,"universe_id":1,"addr":1})"},
         R"({"universe_id":1,"first_dmx_channel":4,"model_id":3,"count":1})", R"({"ids":[2]})", {"4@50,10"}},
        {"other universes do not collide", {R"({"model_id":3,"universe_id":2,"addr":1})"},
         R"({"universe_id":1,"first_dmx_channel":1,"model_id":3,"count":1})", R"({"ids":[2]})", {"1@50,10"}},
        {"stops at a collision, columns from the count asked", {R"({"model_id":3,"universe_id":1,"addr":10})"},
         R"({"universe_id":1,"first_dmx_channel":1,"model_id":3,"count":5})", R"({"ids":[2,3,4]})",
         {"1@50,10", "4@90,10", "7@130,10"}},
        {"count 0", {}, R"({"universe_id":1,"first_dmx_channel":1,"model_id":3,"count":0})", R"({"ids":[]})", {}},
        {"negative count", {}, R"({"universe_id":1,"first_dmx_channel":1,"model_id":3,"count":-2})",
         R"({"ids":[]})", {}},
        {"past the last channel", {}, R"({"universe_id":1,"first_dmx_channel":513,"model_id":3,"count":2})",
         R"({"ids":[]})", {}},
    };
    for (const Case& c : cases) {
        // A fresh engine for each case keeps ids and occupied channels from leaking into the next,
        // so the expected ids can be written out. No universe is registered: a batch accepts a
        // universe id without AddUniverse.
        TestEngine engine;
        RegisterModels(engine);
        for (const std::string& f : c.before) AddFixture(engine, f);
        CommandResult r = engine.Run("AddFixtureBatch", c.batch);
        EXPECT_EQ(r.code, 0) << c.what;
        ASSERT_EQ(r.replies.size(), 1u) << c.what;
        EXPECT_EQ(r.replies[0], c.reply) << c.what;
        zu::json::Document d = r.Doc();
        std::vector<std::string> added;
        // The new fixtures are read back by the ids in the reply, in reply order, so the
        // comparison also checks that ids and addresses rise together.
        for (const auto& id : d["ids"].GetArray()) {
            CommandResult f = engine.Run("GetFixture", "{\"id\":" + std::to_string(id.GetInt()) + "}");
            EXPECT_EQ(f.Int("channel_count"), 3) << c.what;
            EXPECT_EQ(f.Int("universe_id"), 1) << c.what;
            added.push_back(std::to_string(f.Int("addr")) + "@" + Position(engine, id.GetInt()));
        }
        EXPECT_EQ(added, c.added) << c.what;
    }
}

// Without an upper limit, a huge count could keep the batch adding fixtures for as long as it
// finds no collision.
TEST(FixtureCommands, BatchStaysInsideOneUniverse) {
    TestEngine engine;
    RegisterModels(engine);
    // A model without channel groups never collides: the count is held to 512.
    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel", R"({"name":"none","id":7,"metas":[7]})").code, 0);
    CommandResult none = engine.Run("AddFixtureBatch",
                                    R"({"universe_id":1,"first_dmx_channel":1,"model_id":7,"count":2000000000})");
    EXPECT_EQ(none.code, 0);
    zu::json::Document d = none.Doc();
    EXPECT_EQ(d["ids"].Size(), 512u);

    // No fixture starts after channel 512: 1, 4, ... 511.
    CommandResult rgb = engine.Run("AddFixtureBatch", R"({"universe_id":2,"first_dmx_channel":1,"model_id":3,"count":400})");
    EXPECT_EQ(rgb.code, 0);
    d = rgb.Doc();
    // The last start is 1 + 170 * 3 = 511, which makes 171 fixtures out of the 400 asked for. The
    // next start would be 514, past the limit. The limit applies to the start address.
    ASSERT_EQ(d["ids"].Size(), 171u);
    const int last = d["ids"][170].GetInt();
    EXPECT_EQ(engine.Run("GetFixture", "{\"id\":" + std::to_string(last) + "}").Int("addr"), 511);
}

// An update must be all or nothing. The refused request carries a valid address and position
// beside the unknown model, so applying keys as they are read would show up as a changed reply.
TEST(FixtureCommands, UpdateChecksTheModelBeforeChangingAnything) {
    TestEngine engine;
    RegisterModels(engine);
    AddFixture(engine, R"({"model_id":12,"addr":1})");
    const std::string before = ReplyOf(engine, "GetFixture", R"({"id":1})");

    ExpectRefused(engine, {{"UpdateFixture", R"({"id":1,"addr":50,"pos_x":300,"model_id":99})"}});
    EXPECT_EQ(ReplyOf(engine, "GetFixture", R"({"id":1})"), before);

    CommandResult update = engine.Run("UpdateFixture", R"({"id":1,"addr":50,"pos_x":300,"model_id":3})");
    EXPECT_EQ(update.code, 0);
    EXPECT_TRUE(update.replies.empty());
    // Keys missing from the request keep their values: the universe is still -1 and pos_y still 10
    // from the grid. The channel count follows the new model, from 4 down to 3.
    EXPECT_EQ(ReplyOf(engine, "GetFixture", R"({"id":1})"),
              R"({"object":"@","id":1,"universe_id":-1,"addr":50,"channel_count":3,"model_id":3,)"
              R"("uuid":-1,"pos_x":300,"pos_y":10,"width":30,"height":30})");
}

// A show made where the heads' model 40 was registered, opened where it is not: the heads
// move and are edited like any fixture, keeping the channel count their file stored; their
// channels go with them, and a save writes the new address and the count. Only a change to
// another model that is not registered is refused.
TEST(FixtureCommands, UpdateMovesAFixtureWhoseModelIsNotRegistered) {
    // The registered models are 12 and 3, so fixture 1 has a known model, while the two heads name
    // model 40, which the engine does not know.
    TestEngine engine;
    RegisterModels(engine);
    TempFolder folder;
    const std::filesystem::path file = folder.path / "designer.dmx";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadFromFile opens it. Head 2 covers channels 93 to 99 and head 3 covers 100 to
    // 106.
    std::ofstream(file, std::ios::binary)
        << R"({"doctype":"zudmxproj","versioncode":1,"fixtures":[)"
           R"({"id":1,"universe_id":1,"addr":1,"channel_count":3,"model_id":3},)"
           R"({"id":2,"universe_id":1,"addr":93,"channel_count":7,"model_id":40},)"
           R"({"id":3,"universe_id":1,"addr":100,"channel_count":7,"model_id":40}],)"
           R"("areas":[{"id":1,"name":"Global area","fixture_ids":[1,2,3]}]})";
    // JsonReply builds the request so that characters such as backslashes in the path are escaped.
    const std::string path = JsonReply().AddString("path", file.string()).ToString();
    ASSERT_EQ(engine.Run("LoadFromFile", path).code, 0);
    auto fixture = [&](int id) { return ReplyOf(engine, "GetFixture", "{\"id\":" + std::to_string(id) + "}"); };
    // A batch of one three-channel fixture probes the address: it yields an id if the channels are
    // free and an empty list if they are taken. A successful probe leaves its fixture behind and
    // so occupies those channels.
    auto batchAt = [&](int first) {
        return engine.Run("AddFixtureBatch", R"({"universe_id":1,"model_id":3,"count":1,"first_dmx_channel":)" +
                                                 std::to_string(first) + "}")
            .replies;
    };

    // A move, with a count in the request that the head does not take.
    ASSERT_EQ(engine.Run("UpdateFixture", R"({"id":2,"addr":200,"channel_count":1,"pos_x":300})").code, 0);
    // The count stays 7 despite the 1 in the request. pos_y is -1 because the file gave no
    // position and loading does not place fixtures on the grid.
    EXPECT_EQ(fixture(2), R"({"object":"@","id":2,"universe_id":1,"addr":200,"channel_count":7,"model_id":40,)"
                          R"("uuid":-1,"pos_x":300,"pos_y":-1,"width":30,"height":30})");
    // Naming its own model is no change of model.
    ASSERT_EQ(engine.Run("UpdateFixture", R"({"id":3,"addr":300,"model_id":40,"uuid":77})").code, 0);
    EXPECT_EQ(engine.Run("GetFixture", R"({"id":3})").Int("addr"), 300);
    EXPECT_EQ(engine.Run("GetFixture", R"({"id":3})").Int("uuid"), 77);

    // The channels are taken where the heads stand now, and free where they stood.
    for (int first : {198, 203, 206, 298, 306})
        EXPECT_EQ(batchAt(first), std::vector<std::string>{R"({"ids":[]})"}) << first;
    // Channels 93 to 95 were freed by the move, and 207 is the first one after head 2. The ids 4
    // and 5 show that the failed probes used up none.
    EXPECT_EQ(batchAt(93), std::vector<std::string>{R"({"ids":[4]})"});
    EXPECT_EQ(batchAt(207), std::vector<std::string>{R"({"ids":[5]})"});

    // A change to a model that is not registered either changes nothing; to a registered
    // one, the head takes that model's count.
    const std::string before = fixture(2);
    ExpectRefused(engine, {{"UpdateFixture", R"({"id":2,"addr":400,"model_id":41})"}});
    EXPECT_EQ(fixture(2), before);

    // The save holds the heads' new addresses and their counts, and they load back so.
    ASSERT_EQ(engine.Run("SaveToFile", path).code, 0);
    // Loading into the same engine must bring back what was saved. The comparison with the earlier
    // reply works because ReplyOf shows the object handle as "@", so a new object at another
    // address does not matter.
    ASSERT_EQ(engine.Run("LoadFromFile", path).code, 0);
    EXPECT_EQ(fixture(2), before);
    EXPECT_EQ(engine.Run("GetFixture", R"({"id":3})").Int("channel_count"), 7);
    EXPECT_EQ(engine.Run("GetFixture", R"({"id":3})").Int("addr"), 300);

    // Model 12 is still registered after the load, so the head can change to it and gives up its
    // stored count of 7 for the model's 4.
    ASSERT_EQ(engine.Run("UpdateFixture", R"({"id":2,"model_id":12})").code, 0);
    EXPECT_EQ(engine.Run("GetFixture", R"({"id":2})").Int("channel_count"), 4);
}

// Follows one removal through area lists, roles, effect links and the timeline length. It is set
// up on the engine's own objects, since link counts and roles are checked directly.
TEST(FixtureCommands, RemovingFromTheProjectFreesTheRolesAndTheirEffects) {
    TestEngine engine;
    RegisterModels(engine);
    AddFixture(engine, R"({"model_id":12})");
    AddFixture(engine, R"({"model_id":12})");
    DmxMng& mng = *engine.handle();
    // The repeated id 1 is kept when the area is created, which matters for the list checked after
    // the removal.
    ASSERT_EQ(engine.RunForInt("AddArea", R"({"name":"stage","fixture_ids":[1,2,1]})", "id"), 2);

    // A scene of area 2: effect a only on fixture 1's RGB track, effect b on both fixtures.
    Area* area = mng.areas.at(2);
    auto* scene = new Scene(area);
    int scene_id = -1, next = -1;
    ASSERT_EQ(mng.AddSceneToArea(2, scene, &scene_id, &next, 0), 0);
    Role* role = nullptr;
    // A role ties one fixture to the scene, and it must exist before an effect can be linked to
    // that fixture.
    ASSERT_EQ(mng.GetOrAddRole(2, scene_id, 1, role), 0);
    ASSERT_EQ(mng.GetOrAddRole(2, scene_id, 2, role), 0);
    // Ids are assigned by the scene on AddEffect. The end tick is set before that, because the
    // timeline length is worked out from the effects' ends.
    auto add_effect = [&](int end_tick) {
        auto* e = new EffectStaticForRGB(scene);
        e->tick_e = end_tick;
        int id = -1;
        EXPECT_EQ(scene->AddEffect(e, &id), 0);
        return e;
    };
    EffectStaticForRGB* a = add_effect(100);
    EffectStaticForRGB* b = add_effect(50);
    int slot = 0;
    // Effect a gets one link and b gets two, on both fixtures. The timeline is 100 long because a
    // ends last.
    ASSERT_EQ(scene->AddEffectToRole(1, 0, a, &slot), 0);
    ASSERT_EQ(scene->AddEffectToRole(1, 1, b, &slot), 0);
    ASSERT_EQ(scene->AddEffectToRole(2, 0, b, &slot), 0);
    ASSERT_EQ(scene->timeline_duration, 100);
    // Read before the removal, so the lookup afterwards needs neither effect pointer.
    const int b_id = b->id;

    CommandResult del = engine.Run("DelteFixtureFromProject", R"({"id":1})");
    EXPECT_EQ(del.code, 0);
    EXPECT_TRUE(del.replies.empty());
    EXPECT_EQ(GlobalFixtures(engine), "2 ");
    // The list [1,2,1] becomes [2,1]: the first occurrence goes and the second stays.
    EXPECT_EQ(engine.Run("GetArea", R"({"id":2})").replies[0].find(R"("fixture_ids":[2,1])") != std::string::npos,
              true);
    EXPECT_EQ(scene->FindRole(1), nullptr);
    ASSERT_NE(scene->FindRole(2), nullptr);
    ASSERT_EQ(scene->effects.size(), 1u);  // a had no other link and is gone
    // Effect b loses the link through fixture 1 and lives on through fixture 2. With a gone, b's
    // end at 50 sets the timeline length.
    EXPECT_EQ(scene->effects.at(b_id)->link_count, 1);
    EXPECT_EQ(scene->timeline_duration, 50);
    // The fixture itself stays registered until DelFixture.
    EXPECT_EQ(engine.Run("GetFixture", R"({"id":1})").code, 0);

    // An id in no area and without roles changes nothing.
    EXPECT_EQ(engine.Run("DelteFixtureFromProject", R"({"id":42})").code, 0);
    EXPECT_EQ(scene->effects.size(), 1u);
    EXPECT_EQ(GlobalFixtures(engine), "2 ");
}

// Fixture ids are reused, so a group keeping a removed id would take in the next fixture.
TEST(FixtureCommands, RemovingFromTheProjectTakesTheIdOutOfEveryGroup) {
    TestEngine engine;
    RegisterModels(engine);
    for (int i = 0; i < 3; ++i) AddFixture(engine, R"({"model_id":3})");
    ASSERT_EQ(engine.RunForInt("AddArea", R"({"name":"stage","fixture_ids":[1,2]})", "id"), 2);
    // Group ids count per area, so the first group of each area gets id 1. Fixture 2 is listed
    // twice here to show that every occurrence is taken out of a group.
    ASSERT_EQ(ReplyOf(engine, "AddGroup", R"({"area_id":1,"fixture_ids":[2,3,2]})"), R"({"id":1})");
    ASSERT_EQ(ReplyOf(engine, "AddGroup", R"({"area_id":2,"fixture_ids":[1,2]})"), R"({"id":1})");
    ASSERT_EQ(ReplyOf(engine, "AddGroup", R"({"area_id":2,"fixture_ids":[3]})"), R"({"id":2})");

    // The fixture is unregistered first, so the project cleanup has to work from the id alone.
    ASSERT_EQ(engine.Run("DelFixture", R"({"id":2})").code, 0);
    ASSERT_EQ(engine.Run("DelteFixtureFromProject", R"({"id":2})").code, 0);
    // A fixture patched under the freed id joins no group.
    ASSERT_EQ(AddFixture(engine, R"({"id":2,"model_id":3})"), 2);
    EXPECT_EQ(ReplyOf(engine, "GetGroup", R"({"area_id":1,"id":1})"), R"({"object":"@","id":1,"name":"","fixture_ids":[3]})");
    EXPECT_EQ(ReplyOf(engine, "GetGroup", R"({"area_id":2,"id":1})"), R"({"object":"@","id":1,"name":"","fixture_ids":[1]})");
    EXPECT_EQ(ReplyOf(engine, "GetGroup", R"({"area_id":2,"id":2})"), R"({"object":"@","id":2,"name":"","fixture_ids":[3]})");
}

// The three adds cover an automatic id, a given one and the next automatic one, which is one past
// the highest: 1, 5, 6. An ip_addr that is not a string is stored as empty and not refused.
TEST(UniverseCommands, AddReadWalkAndDelete) {
    TestEngine engine;
    EXPECT_TRUE(engine.Run("ForEachUniverse").replies.empty());
    EXPECT_EQ(ReplyOf(engine, "AddUniverse", R"({"ip_addr":"127.0.0.1"})"), R"({"id":1})");
    EXPECT_EQ(ReplyOf(engine, "AddUniverse", R"({"id":5,"ip_addr":7})"), R"({"id":5})");
    EXPECT_EQ(ReplyOf(engine, "AddUniverse", "{}"), R"({"id":6})");
    EXPECT_EQ(ReplyOf(engine, "GetUniverse", R"({"id":1})"), R"({"id":1,"ip_addr":"127.0.0.1"})");
    EXPECT_EQ(ReplyOf(engine, "GetUniverse", R"({"id":5})"), R"({"id":5,"ip_addr":""})");

    // An empty answer lets the walk go on, and the answer to the second item ends it, so universe
    // 6 is not sent.
    CommandResult walk = engine.Run("ForEachUniverse", "{}", [](size_t i, const std::string&) {
        return i == 1 ? std::string(R"({"end_sign":1})") : std::string();
    });
    EXPECT_EQ(walk.code, 0);
    EXPECT_EQ(Masked(walk.replies),
              (std::vector<std::string>{R"({"id":1,"ip_addr":"127.0.0.1","obj":"@"})", R"({"id":5,"ip_addr":"","obj":"@"})"}));

    CommandResult del = engine.Run("DelUniverse", R"({"id":1})");
    EXPECT_EQ(del.code, 0);
    EXPECT_TRUE(del.replies.empty());
    EXPECT_EQ(engine.Run("GetUniverse", R"({"id":1})").code, 1);
    EXPECT_EQ(ReplyOf(engine, "GetCountOfUniverse", "{}"), R"({"count":2})");
}

// Calls ZuDmxMagic directly, because a null request cannot be passed as a string. Commands that
// need a key must return 1, while the walks and counts over a whole registry need none and return
// 0.
TEST(ModelCommands, NullRequestsChangeNothing) {
    TestEngine engine;
    RegisterModels(engine);
    // ForEachGroup and GetCountOfGroup belong here although they walk or count, because groups
    // live in an area and the request has to name it.
    const char* reading_keys[] = {
        "AddFixture", "AddFixtureBatch", "UpdateFixture", "GetFixture", "DelFixture", "DelteFixtureFromProject",
        "AddUniverse", "GetUniverse", "DelUniverse", "DmxQControllerAddFixtureModel", "GetFixtureModel",
        "AddArea", "InsertArea", "UpdateArea", "GetArea", "DelArea", "MoveUpArea", "MoveDownArea",
        "AddGroup", "UpdateGroup", "GetGroup", "DelGroup", "ForEachGroup", "GetCountOfGroup",
        "AddRect", "UpdateRect", "GetRect", "DelRect", "ForEachRect", "GetCountOfRect", "GetFixtureIntersectRect",
        "AddTrigger", "UpdateTrigger", "GetTrigger", "DelTrigger", "ForEachTrigger",
        "AddTimeTrigger", "UpdateTimeTrigger", "GetTimeTrigger", "DelTimeTrigger", "ForEachTimeTrigger",
    };
    for (const char* name : reading_keys) EXPECT_EQ(ZuDmxMagic(engine.handle(), name, nullptr), 1) << name;
    for (const char* name : {"ForEachFixture", "GetCountOfFixture", "ForEachUniverse", "GetCountOfUniverse",
                             "ForEachFixtureModel", "GetCountOfFixtureModel", "ForEachArea", "GetCountOfArea"})
        EXPECT_EQ(ZuDmxMagic(engine.handle(), name, nullptr), 0) << name;
    EXPECT_EQ(ReplyOf(engine, "GetCountOfFixture", "{}"), R"({"count":0})");
    EXPECT_EQ(ReplyOf(engine, "GetCountOfUniverse", "{}"), R"({"count":0})");
    // The one area is the global one every engine starts with, so neither AddArea nor DelArea
    // changed anything.
    EXPECT_EQ(ReplyOf(engine, "GetCountOfArea", "{}"), R"({"count":1})");
    EXPECT_EQ(ReplyOf(engine, "GetCountOfFixtureModel", "{}"), R"({"count":2})");
}

// An effect that stays in a scene after a fixture left the project names only the fixtures
// that are still there: in its own list and in the list its pattern or curves run over.
TEST(FixtureCommands, RemovingFromTheProjectTakesTheIdOutOfEveryEffectOfTheSavedFile) {
    TestEngine engine;
    RegisterModels(engine);
    // Model 12 has an RGB group 0 and a single-channel group 1, so both curve classes can be made
    // from the same three fixtures.
    for (int i = 0; i < 3; ++i) AddFixture(engine, R"({"model_id":12})");
    const int scene = engine.RunForInt("AddScene", R"({"area_id":1})", "id");
    // Left without its closing brace on purpose: each request below appends its own keys and
    // closes the object.
    const std::string at = R"({"area_id":1,"scene_id":)" + std::to_string(scene);
    struct Kind {
        const char* type;
        int group;
    } kinds[] = {{"colormixing", 0}, {"curve", 0}, {"curve", 1}, {"static", 0}};
    for (const Kind& kind : kinds) {
        // All kinds get the same keys. The colour arrays are read by column, so rs, gs and bs
        // together describe red (255,0,0) and blue (0,0,255). The order [3,2,1] puts the fixture
        // to be removed in the middle and differs from id order, so a list sorted on the way would
        // be noticed.
        const int effect = engine.RunForInt(
            "SceneAddEffect",
            at + R"(,"fixture_model_id":12,"meta_id":)" + std::to_string(kind.group) + R"(,"effect_type":")" +
                kind.type + R"(","tick_s":0,"tick_e":4000,"fixture_ids":[3,2,1],"color_mixing_type":1,"rs":[255,0],"gs":[0,0],"bs":[0,255]})",
            "id");
        ASSERT_GT(effect, 0) << kind.type;
        // Linking each effect to all three fixtures keeps it in the scene when fixture 2 goes,
        // since two links remain.
        for (int fixture : {1, 2, 3})
            ASSERT_EQ(engine.Run("AddEffect", at + R"(,"fixture_id":)" + std::to_string(fixture) + R"(,"meta_id":)" +
                                                  std::to_string(kind.group) + R"(,"effect_id":)" +
                                                  std::to_string(effect) + "}")
                          .code,
                      0);
    }
    ASSERT_EQ(engine.Run("DelFixture", R"({"id":2})").code, 0);
    ASSERT_EQ(engine.Run("DelteFixtureFromProject", R"({"id":2})").code, 0);

    TempFolder folder;
    const std::filesystem::path file = folder.path / "forget.dmx";
    ASSERT_EQ(engine.Run("SaveToFile", JsonReply().AddString("path", file.string()).ToString()).code, 0);
    std::ifstream in(file, std::ios::binary);
    // Copied whole into a string so that the file can be removed before any later check fails and
    // ends the test.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    zu::json::Document doc;
    ASSERT_FALSE(doc.Parse(text.c_str()).HasParseError());
    int effects = 0;
    for (const auto& area : doc["areas"].GetArray())
        for (const auto& saved : area["scenes"].GetArray())
            for (const auto& effect : saved["effects"].GetArray()) {
                ++effects;
                std::vector<int> ids;
                for (const auto& id : effect["fixture_ids"].GetArray()) ids.push_back(id.GetInt());
                EXPECT_EQ(ids, (std::vector<int>{3, 1})) << effect["class_name"].GetString();
            }
    // Guards against the loops above passing because the file held no effects: one is expected for
    // each kind.
    EXPECT_EQ(effects, 4);

    // What the pattern and the curves run over follows: the fixture after the gap moves up.
    Scene* kept = engine.handle()->areas.at(1)->scenes.at(scene);
    for (const auto& [id, effect] : kept->effects) {
        EXPECT_EQ(effect->IndexOfFixture(2), -1) << effect->ClassName();
        if (auto* mixing = dynamic_cast<EffectColorMixing*>(effect)) {
            // In [3,2,1] fixture 1 stood at position 2. With fixture 2 gone the list is [3,1], so
            // it moves to 1, and the removed id answers -1.
            EXPECT_EQ(mixing->pattern.PositionOf(1), 1);
            EXPECT_EQ(mixing->pattern.PositionOf(2), -1);
        }
        if (auto* curve = dynamic_cast<EffectCurveForRGB*>(effect)) {
            // Each colour curve holds its own copy of the fixture list, so a removal that missed
            // one would leave the channels running over different fixtures.
            for (const EffectCurveParams* c : {&curve->red, &curve->green, &curve->blue}) {
                EXPECT_EQ(c->fixture_ids, (std::vector<int>{3, 1}));
            }
        }
        if (auto* curve = dynamic_cast<EffectCurveForSingle*>(effect)) {
            EXPECT_EQ(curve->params.fixture_ids, (std::vector<int>{3, 1}));
        }
    }
}
