/*
 * Checks the commands for two kinds of trigger, each of which ties a scene to something that
 * starts it. Plain triggers are stored under the port number that the caller supplies, while time
 * triggers get their id from the engine and carry a cron text. Both tests add entries, read them
 * back singly and by walking the area, update and delete them, and send requests that must be
 * refused. Later expectations rely on the entries left by earlier steps, so the steps cannot be
 * reordered freely.
 */
#include <gtest/gtest.h>

#include "CommandTestUtil.h"

// The port is the key itself, so 0 and -1 are valid ports and not signs for "none". Adding to a
// taken port is refused, whereas updating replaces what is there.
TEST(TriggerCommands, PortsAreKeysAsGivenAndUpdateReplacesTheTrigger) {
    TestEngine engine;
    for (const char* add : {R"({"area_id":1,"id":3,"scene_id":30})", R"({"area_id":1,"id":0,"scene_id":10})",
                            R"({"area_id":1,"id":-1,"scene_id":5})"}) {
        CommandResult r = engine.Run("AddTrigger", add);
        EXPECT_EQ(r.code, 0) << add;
        EXPECT_TRUE(r.replies.empty()) << add;
    }
    EXPECT_EQ(ReplyOf(engine, "GetTrigger", R"({"area_id":1,"id":0})"), R"({"object":"@","id":0,"scene_id":10})");
    // Added as 3, 0, -1 but reported as -1, 0, 3: the walk goes by port number, not by the order
    // of adding.
    EXPECT_EQ(Masked(engine.Run("ForEachTrigger", R"({"area_id":1})").replies),
              (std::vector<std::string>{R"({"object":"@","id":-1,"scene_id":5})", R"({"object":"@","id":0,"scene_id":10})",
                                        R"({"object":"@","id":3,"scene_id":30})"}));

    // A taken port keeps its trigger.
    ExpectRefused(engine, {{"AddTrigger", R"({"area_id":1,"id":3,"scene_id":31})"}});
    EXPECT_EQ(engine.Run("GetTrigger", R"({"area_id":1,"id":3})").Int("scene_id"), 30);

    // Remembers which object serves port 3. The update puts a new one in its place, so an object
    // value fetched before an update no longer stands for the port's trigger.
    const std::string old_object = engine.Run("GetTrigger", R"({"area_id":1,"id":3})").Str("object");
    CommandResult update = engine.Run("UpdateTrigger", R"({"area_id":1,"id":3,"scene_id":32})");
    EXPECT_EQ(update.code, 0);
    EXPECT_TRUE(update.replies.empty());
    CommandResult now = engine.Run("GetTrigger", R"({"area_id":1,"id":3})");
    EXPECT_EQ(now.Int("scene_id"), 32);
    EXPECT_NE(now.Str("object"), old_object);
    // Updating a free port adds a trigger there. Time triggers differ: updating an unknown id is
    // refused in the test below.
    ASSERT_EQ(engine.Run("UpdateTrigger", R"({"area_id":1,"id":8,"scene_id":2})").code, 0);  // creates
    EXPECT_EQ(ReplyOf(engine, "GetTrigger", R"({"area_id":1,"id":8})"), R"({"object":"@","id":8,"scene_id":2})");

    ASSERT_EQ(engine.Run("DelTrigger", R"({"area_id":1,"id":-1})").code, 0);
    CommandResult stopped = engine.Run("ForEachTrigger", R"({"area_id":1})", [](size_t, const std::string&) {
        return std::string(R"({"end_sign":1})");
    });
    EXPECT_EQ(stopped.code, 0);
    EXPECT_EQ(stopped.replies.size(), 1u);
    // Port -1 was deleted just before, so the walk now begins at port 0 and ends there because of
    // the end_sign.
    EXPECT_EQ(stopped.Int("id"), 0);

    // Port and scene are both required, and a port given as the text "4" is not converted. Port -1
    // appears as unknown because it was deleted above.
    ExpectRefused(engine, {
        {"AddTrigger", R"({"area_id":1,"id":4})"},
        {"AddTrigger", R"({"area_id":1,"scene_id":4})"},
        {"AddTrigger", R"({"id":4,"scene_id":4})"},
        {"AddTrigger", R"({"area_id":1,"id":"4","scene_id":4})"},
        {"AddTrigger", R"({"area_id":99,"id":4,"scene_id":4})"},
        {"UpdateTrigger", R"({"area_id":1,"id":3})"},
        {"UpdateTrigger", R"({"area_id":99,"id":3,"scene_id":1})"},
        {"GetTrigger", R"({"area_id":1})"},
        {"GetTrigger", R"({"area_id":1,"id":-1})"},
        {"GetTrigger", R"({"area_id":99,"id":0})"},
        {"DelTrigger", R"({"area_id":1,"id":-1})"},
        {"DelTrigger", R"({"id":0})"},
        {"ForEachTrigger", "{}"},
        {"ForEachTrigger", R"({"area_id":99})"},
    });
    // Ports 0, 3 and 8 remain, so no refused request added or removed a trigger.
    EXPECT_EQ(engine.Run("ForEachTrigger", R"({"area_id":1})").replies.size(), 3u);
}

// The engine numbers time triggers itself, and the cron text is stored as it comes, without a
// check of its form.
TEST(TimeTriggerCommands, AddTakesTheNextIdAndKeepsTheCronText) {
    TestEngine engine;
    // The "id" of 5 has no effect; the reply names 1, which the following requests must use.
    CommandResult add = engine.Run("AddTimeTrigger", R"({"area_id":1,"id":5,"scene_id":4,"cron":"0 8 * * 1 *"})");
    EXPECT_EQ(add.code, 0);
    EXPECT_EQ(Masked(add.replies), std::vector<std::string>{R"({"id":1,"object":"@"})"});
    CommandResult get = engine.Run("GetTimeTrigger", R"({"area_id":1,"id":1})");
    EXPECT_EQ(Masked(get.replies), std::vector<std::string>{R"({"object":"@","id":1,"scene_id":4,"cron":"0 8 * * 1 *"})"});
    EXPECT_EQ(get.Str("object"), add.Str("object"));
    // Text that is no cron expression is accepted. Only a missing cron or one that is not a string
    // is refused.
    EXPECT_EQ(engine.RunForInt("AddTimeTrigger", R"({"area_id":1,"scene_id":2,"cron":"not a cron"})", "id"), 2);

    CommandResult update = engine.Run("UpdateTimeTrigger", R"({"area_id":1,"id":1,"scene_id":6,"cron":"30 9 1 1 * 2030"})");
    EXPECT_EQ(update.code, 0);
    EXPECT_TRUE(update.replies.empty());
    EXPECT_EQ(ReplyOf(engine, "GetTimeTrigger", R"({"area_id":1,"id":1})"),
              R"({"object":"@","id":1,"scene_id":6,"cron":"30 9 1 1 * 2030"})");

    ExpectRefused(engine, {
        {"AddTimeTrigger", R"({"area_id":1,"scene_id":4})"},
        {"AddTimeTrigger", R"({"area_id":1,"scene_id":4,"cron":5})"},
        {"AddTimeTrigger", R"({"area_id":1,"cron":"* * * * * *"})"},
        {"AddTimeTrigger", R"({"area_id":99,"scene_id":4,"cron":"* * * * * *"})"},
        {"UpdateTimeTrigger", R"({"area_id":1,"id":1,"cron":"* * * * * *"})"},
        {"UpdateTimeTrigger", R"({"area_id":1,"scene_id":1,"cron":"* * * * * *"})"},
        {"UpdateTimeTrigger", R"({"area_id":1,"id":9,"scene_id":1,"cron":"* * * * * *"})"},
        {"GetTimeTrigger", R"({"area_id":1,"id":9})"},
        {"GetTimeTrigger", R"({"id":1})"},
        {"DelTimeTrigger", R"({"area_id":1,"id":9})"},
        {"DelTimeTrigger", R"({"area_id":1})"},
        {"ForEachTimeTrigger", R"({"area_id":99})"},
    });
    // The refused update without a scene carried a valid new cron text. The old text still being
    // there shows that nothing is stored from an incomplete request.
    EXPECT_EQ(engine.Run("GetTimeTrigger", R"({"area_id":1,"id":1})").Str("cron"), "30 9 1 1 * 2030");

    ASSERT_EQ(engine.Run("DelTimeTrigger", R"({"area_id":1,"id":1})").code, 0);
    CommandResult walk = engine.Run("ForEachTimeTrigger", R"({"area_id":1})");
    EXPECT_EQ(walk.code, 0);
    EXPECT_EQ(Masked(walk.replies), std::vector<std::string>{R"({"object":"@","id":2,"scene_id":2,"cron":"not a cron"})"});
    // Id 1 is free again but is not reused while trigger 2 exists, so the new one gets 3. An empty
    // cron text is accepted as well.
    EXPECT_EQ(engine.RunForInt("AddTimeTrigger", R"({"area_id":1,"scene_id":2,"cron":""})", "id"), 3);
}
