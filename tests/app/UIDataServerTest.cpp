/*
 * Checks how UIDataServer turns calls into JSON requests for an engine link and reads the replies
 * back. A test scripts the recorder's answer for a command, calls the facade, then compares the
 * result and often the exact requests recorded. Replies name objects by address, so the facade
 * hands back the very object the test holds. The facade keeps state between calls, such as the
 * current area and scene, the modified flag and the UDP ports, so later steps of a test build on
 * earlier ones. One name test runs on a DemoEngineLink instead, with areas added to the engine
 * itself.
 */
#include "QStringPrinter.h"
#include "RecordingEngine.h"

#include <JsonReply.h>
#include <client/IPanelObserver.h>
#include <client/UIDataServer.h>

#include "core/model/Area.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMeta.h"
#include "core/model/Scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Request = RecordingEngine::Request;

// The address travels as text and becomes a pointer again in the facade, so the object must live
// as long as the answer may be used. The id is 1 for whatever object is passed.
std::string ObjectReply(const void* object)
{
    return std::string(R"({"object":")") + PointerText(object) + R"(","id":1})";
}

// The name goes in without escaping, so it must hold no quote or backslash.
std::string NameReply(const std::string& name) { return R"({"name":")" + name + R"("})"; }

class Facade : public testing::Test {
protected:
    // The link has to be set before Init, which creates the engine through it. A failed assertion
    // here keeps the test body from running.
    void SetUp() override
    {
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
    }

    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
};

TEST(FacadeInit, CreatesTheUsbEngineAndGoesOnWithoutOne)
{
    auto engine = std::make_shared<RecordingEngine>();
    int providers = 0;
    {
        UIDataServer facade;
        facade.SetEngineLink(engine);
        // The provider it returns is empty; Init still gives 0, and the test only counts how often
        // it is asked for one.
        facade.makeCalendarProvider = [&] {
            ++providers;
            return std::shared_ptr<KitCalendarDataProvider>();
        };
        EXPECT_EQ(facade.Init(), 0);
        EXPECT_EQ(engine->createdMode, "usb");
        EXPECT_EQ(engine->createdLink, "");
        EXPECT_EQ(facade.engine, &engine->handle);
        EXPECT_EQ(providers, 1);
        ASSERT_NE(facade.deviceTask, nullptr);
        EXPECT_EQ(facade.deviceTask->firstUniverse, 1);
        EXPECT_TRUE(facade.deviceTask->stepProjectFile && facade.deviceTask->stepSceneLinks);
        EXPECT_FALSE(facade.deviceTask->running);
    }
    // The facade ended with the block above and gave its engine back once. The test's own shared
    // pointer keeps the recorder alive to be asked.
    EXPECT_EQ(engine->destroyed, 1);

    auto failing = std::make_shared<RecordingEngine>();
    failing->createResult = 6;
    // GetArea is given a good answer on purpose: the null expected below then shows that the
    // request was not sent, not that an answer was lacking.
    failing->AnswerWith("GetArea", {ObjectReply(&failing->handle)});
    UIDataServer facade;
    facade.SetEngineLink(failing);
    facade.makeCalendarProvider = [&] {
        ++providers;
        return std::shared_ptr<KitCalendarDataProvider>();
    };
    EXPECT_EQ(facade.Init(), 6);
    EXPECT_EQ(facade.engine, nullptr);
    // The count is still the one from the first facade, so a failed engine creation ends Init
    // before a calendar provider is made.
    EXPECT_EQ(providers, 1);
    // Without an engine every request gives 1 and nothing reaches the library.
    EXPECT_EQ(facade.GetArea(1), nullptr);
    EXPECT_EQ(facade.Send("AddArea", R"({"name":"A"})"), 1);
    EXPECT_FALSE(facade.IsModified());
    EXPECT_TRUE(failing->Requests().empty());
}

// One row of the Get family: the call, the request it must send.
struct GetCase {
    const char* name;
    // Returns void* so that getters with different result types fit in one table.
    std::function<void*(UIDataServer&)> call;
    Request request;
};

// GoogleTest finds this by its name and shows the row's name in failures instead of the raw bytes
// of the struct.
void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

class GetFamily : public Facade, public testing::WithParamInterface<GetCase> {};

TEST_P(GetFamily, ReturnsTheObjectOfTheReplyOrNull)
{
    const GetCase& c = GetParam();
    // Only its address is compared, so one Area can serve as the answer for the scene, group,
    // trigger and fixture getters too.
    zuvaro::dmx::Area engineObject(nullptr);

    engine->AnswerWith(c.request.command, {ObjectReply(&engineObject)});
    EXPECT_EQ(c.call(facade), &engineObject);
    EXPECT_EQ(engine->Requests(), (std::vector<Request>{c.request}));

    // An unknown id: the engine answers nothing and gives 1.
    engine->AnswerWith(c.request.command, {}, 1);
    EXPECT_EQ(c.call(facade), nullptr);
    // A reply whose "object" is not an address.
    engine->AnswerWith(c.request.command, {R"({"object":"none"})"});
    EXPECT_EQ(c.call(facade), nullptr);
    EXPECT_FALSE(facade.IsModified());
}

// The rows include the ids 0 and -1 to show that the facade passes them on as they are and leaves
// the refusal to the engine. GetScene sends its id as "scene_id", the others as "id". The last
// argument names each test after its row, so the names must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, GetFamily,
    testing::Values(
        GetCase{"GetScene", [](UIDataServer& f) { return (void*)f.GetScene(2, 7); },
                {"GetScene", R"({"area_id":2,"scene_id":7})"}},
        GetCase{"GetGroup", [](UIDataServer& f) { return (void*)f.GetGroup(2, 3); },
                {"GetGroup", R"({"area_id":2,"id":3})"}},
        GetCase{"GetTrigger", [](UIDataServer& f) { return (void*)f.GetTrigger(4, 0); },
                {"GetTrigger", R"({"area_id":4,"id":0})"}},
        GetCase{"GetArea", [](UIDataServer& f) { return (void*)f.GetArea(-1); }, {"GetArea", R"({"id":-1})"}},
        GetCase{"GetFixture", [](UIDataServer& f) { return (void*)f.GetFixture(12); },
                {"GetFixture", R"({"id":12})"}},
        GetCase{"GetFixtureModel", [](UIDataServer& f) { return (void*)f.GetFixtureModel(30001); },
                {"GetFixtureModel", R"({"id":30001})"}}),
    [](const testing::TestParamInfo<GetCase>& info) { return std::string(info.param.name); });

TEST_F(Facade, CurrentAreaAndSceneAreFetchedOnceAndKept)
{
    zuvaro::dmx::Area area(nullptr);
    zuvaro::dmx::Scene scene(nullptr);
    engine->AnswerWith("GetArea", {ObjectReply(&area)});
    engine->AnswerWith("GetScene", {ObjectReply(&scene)});
    // The area comes first: changing to another area leaves no scene current, so the opposite
    // order could lose the scene.
    facade.SetCurrentArea(4);
    facade.SetCurrentScene(9);

    EXPECT_EQ(facade.GetCurrentArea(), &area);
    EXPECT_EQ(facade.GetCurrentScene(), &scene);
    EXPECT_EQ(facade.GetCurrentArea(), &area);
    EXPECT_EQ(facade.GetCurrentScene(), &scene);
    // Four getter calls above made two requests, since the second pair was served from the kept
    // pointers. The scene request carries the current area's id, 4.
    EXPECT_EQ(engine->Requests(), (std::vector<Request>{{"GetArea", R"({"id":4})"},
                                                       {"GetScene", R"({"area_id":4,"scene_id":9})"}}));
}

TEST_F(Facade, SameFixturesOnlyWhenTheEngineSaysOne)
{
    engine->AnswerWith("SceneJudgeSameFixtures", {R"({"same":1})"});
    EXPECT_TRUE(facade.IsSameFixtures(1, 2, 5, 6));
    EXPECT_EQ(engine->Requests(),
              (std::vector<Request>{{"SceneJudgeSameFixtures", R"({"area_id":1,"scene_id":2,"fixture_ids":[5,6]})"}}));

    // The number 1 is the one value that counts as yes. The text "1" is refused like 0 and 2, so
    // the type of the reply matters as well as its value.
    for (const char* reply : {R"({"same":0})", R"({"same":2})", R"({"same":"1"})"}) {
        engine->AnswerWith("SceneJudgeSameFixtures", {reply});
        EXPECT_FALSE(facade.IsSameFixtures(1, 2, 5, 6)) << reply;
    }
    // A refused request without a reply counts as not the same.
    engine->AnswerWith("SceneJudgeSameFixtures", {}, 1);
    EXPECT_FALSE(facade.IsSameFixtures(1, 2, 5, 6));
}

TEST_F(Facade, RectangleSizeInGridCells)
{
    struct Case {
        const char* reply;
        int rows;
        int cells;
    };
    // Sizes count whole steps of 30. From 0 to 89 there are 2 rows and from 0 to 90 there are 3;
    // with 3 columns that makes 6 and 9 cells. In the last row the width 59 - 30 = 29 gives no
    // column, so there are 0 cells although 120 / 30 gives 4 rows.
    const Case cases[] = {
        {R"({"id":3,"l":0,"t":0,"r":90,"b":89})", 2, 6},
        {R"({"id":3,"l":0,"t":0,"r":90,"b":90})", 3, 9},
        {R"({"id":3,"l":30,"t":60,"r":59,"b":180})", 4, 0},
    };
    facade.SetCurrentArea(5);
    for (const Case& c : cases) {
        engine->AnswerWith("GetRect", {c.reply});
        EXPECT_EQ(facade.GetRectRowCount(3), c.rows) << c.reply;
        EXPECT_EQ(facade.GetRectCellCount(3), c.cells) << c.reply;
    }
    EXPECT_EQ(engine->Requests().back(), (Request{"GetRect", R"({"area_id":5,"id":3})"}));

    // When the engine refuses, the row count falls back to 1 but the cell count to 0.
    engine->AnswerWith("GetRect", {}, 1);
    EXPECT_EQ(facade.GetRectRowCount(3), 1);
    EXPECT_EQ(facade.GetRectCellCount(3), 0);
}

TEST_F(Facade, RectangleIdsFollowTheMainGridSelection)
{
    // The 99 shows whether a call touches the list: without a grid callback it stays, and with one
    // it is replaced by the grid's ids.
    std::vector<int> out{99};
    facade.GetRectIds(out);  // no grid yet
    EXPECT_EQ(out, std::vector<int>{99});

    std::vector<int> gridIds{4, 7, 9};
    // With -1 no rectangle is selected, and the whole list comes back.
    int selected = -1;
    facade.windows.mainGridRects = [&](std::vector<int>& ids, int& index) {
        ids = gridIds;
        index = selected;
    };
    facade.GetRectIds(out);
    EXPECT_EQ(out, (std::vector<int>{4, 7, 9}));

    // Index 1 picks the id 7 out of 4, 7, 9. The 1 already in the list stays in front, so this
    // call appends.
    out = {1};
    selected = 1;
    facade.GetGroupsPaneFixtureIds(out);
    EXPECT_EQ(out, (std::vector<int>{1, 7}));

    // The list has three ids, so 3 is the first index past its end. The list is emptied beforehand
    // so that the check shows nothing was added.
    selected = 3;  // outside the list
    out.clear();
    facade.GetRectIds(out);
    EXPECT_TRUE(out.empty());
}

TEST_F(Facade, NameMakersTakeTheFirstFreeNumber)
{
    // The numbers 1 and 3 are taken, so the gap at 2 is used rather than 4. "Global area" has no
    // number and takes none.
    engine->AnswerWith("ForEachArea", {NameReply("Global area"), NameReply("Area 1"), NameReply("Area 3")});
    EXPECT_EQ(facade.MakeNewAreaName(), "Area 2");
    EXPECT_EQ(engine->Requests().back(), (Request{"ForEachArea", "{}"}));

    engine->AnswerWith("ForEachScene", {}, 0);
    EXPECT_EQ(facade.MakeNewSceneName(6), "Scenes1");
    EXPECT_EQ(engine->Requests().back(), (Request{"ForEachScene", R"({"area_id":6})"}));
    engine->AnswerWith("ForEachScene", {NameReply("Scenes1"), NameReply("scenes2")});
    EXPECT_EQ(facade.MakeNewSceneName(6), "Scenes2");  // case matters

    struct CopyCase {
        std::string copied;
        std::vector<std::string> names;
        QString expected;
    };
    // The copied name is cut at its first " Copy " and the first free number is put behind the
    // rest. "A Copy B Copy 3" is cut to "A", and as "A Copy 1" exists the result is "A Copy 2".
    // "Show Copy 2" gives "Show Copy 1", since 1 is free. "Copy 1" has nothing before the word, so
    // it is kept whole and becomes "Copy 1 Copy 1".
    const CopyCase cases[] = {
        {"Show", {"Show"}, "Show Copy 1"},
        {"Show Copy 1", {"Show", "Show Copy 1"}, "Show Copy 2"},
        {"Show Copy 2", {"Show", "Show Copy 2"}, "Show Copy 1"},
        {"A Copy B Copy 3", {"A Copy B Copy 3", "A Copy 1"}, "A Copy 2"},
        {"Copy 1", {"Copy 1"}, "Copy 1 Copy 1"},
    };
    for (const CopyCase& c : cases) {
        zuvaro::dmx::Scene scene(nullptr);
        scene.name = c.copied;
        engine->AnswerWith("GetScene", {ObjectReply(&scene)});
        std::vector<std::string> replies;
        for (const std::string& name : c.names)
            replies.push_back(NameReply(name));
        engine->AnswerWith("ForEachScene", replies);
        // Cleared for each row so that the comparison below sees just the two requests of this one
        // call: the scene for its name, then the names in its area.
        engine->ClearRequests();
        EXPECT_EQ(facade.MakeSceneCopyName(6, 2), c.expected) << c.copied;
        EXPECT_EQ(engine->Requests(), (std::vector<Request>{{"GetScene", R"({"area_id":6,"scene_id":2})"},
                                                           {"ForEachScene", R"({"area_id":6})"}}));
    }
}

TEST(FacadeOnDemoEngine, AreaNamesComeFromTheEnginesAreas)
{
    UIDataServer facade;
    facade.SetEngineLink(std::make_shared<DemoEngineLink>());
    ASSERT_EQ(facade.Init(), 0);
    EXPECT_EQ(facade.MakeNewAreaName(), "Area 1");  // only "Global area"

    // The lower-case "area 2" does not take the number 2, so the expected name fills the gap
    // between 1 and 3.
    for (const char* name : {"Area 1", "Area 3", "area 2"}) {
        auto* area = new zuvaro::dmx::Area(facade.engine);
        area->name = name;
        int id = -1;
        ASSERT_EQ(facade.engine->AddArea(area, &id), 0);
    }
    EXPECT_EQ(facade.MakeNewAreaName(), "Area 2");
}

TEST_F(Facade, DeviceScanFillsBothLists)
{
    // Old entries in both lists show that a scan replaces them and does not add to them.
    facade.networkDevices = {"old"};
    facade.usbDevices = {"old"};
    engine->AnswerWith("ScanConnectedDevice",
                       {R"({"usb":["/dev/hidraw3"],"network":["192.168.1.20","192.168.1.21"]})"});
    facade.ScanConnectedDevice();
    EXPECT_EQ(facade.usbDevices, std::vector<std::string>{"/dev/hidraw3"});
    EXPECT_EQ(facade.networkDevices, (std::vector<std::string>{"192.168.1.20", "192.168.1.21"}));
    EXPECT_EQ(engine->Requests(), (std::vector<Request>{{"ScanConnectedDevice", "{}"}}));

    // A failed scan empties both lists too, so devices found earlier do not linger.
    engine->AnswerWith("ScanConnectedDevice", {}, 9);
    facade.ScanConnectedDevice();
    EXPECT_TRUE(facade.usbDevices.empty());
    EXPECT_TRUE(facade.networkDevices.empty());
}

TEST_F(Facade, DeviceSelectionByConnectionKind)
{
    struct Case {
        int type;
        std::string address;
        int engineResult;
        bool selected;
        std::vector<Request> sent;
    };
    // Demo and USB are accepted without asking the engine, even when an address is given. A
    // network selection without an address, and kind 4, are refused without a request. For a
    // network address the engine's result for SetCurrentDevice decides, and the second command is
    // sent even after a refusal.
    const Case cases[] = {
        {kConnectDemo, "", 0, true, {}},
        {kConnectUsb, "10.0.0.2", 0, true, {}},
        {kConnectNetwork, "", 0, false, {}},
        {4, "10.0.0.2", 0, false, {}},
        {kConnectNetwork, "10.0.0.2", 0, true,
         {{"SetCurrentDevice", R"({"type":"network","path":"10.0.0.2"})"}, {"DmxQControllerDisableDecode", "{}"}}},
        {kConnectNetwork, "10.0.0.3", 1, false,
         {{"SetCurrentDevice", R"({"type":"network","path":"10.0.0.3"})"}, {"DmxQControllerDisableDecode", "{}"}}},
    };
    for (const Case& c : cases) {
        engine->AnswerWith("SetCurrentDevice", {}, c.engineResult);
        engine->AnswerWith("DmxQControllerDisableDecode", {}, 9);
        engine->ClearRequests();
        EXPECT_EQ(facade.SetCurrentDevice(c.type, c.address), c.selected) << c.type << " " << c.address;
        EXPECT_EQ(engine->Requests(), c.sent) << c.type << " " << c.address;
    }
}

// The network selection's reply tells the UDP port it speaks from and the one another
// program holds; a reply that does not read as numbers is refused and changes nothing, and
// no reply (nothing bound) clears it.
TEST_F(Facade, NetworkSelectionKeepsWhatItLearntOfTheUdpPort)
{
    engine->AnswerWith("DmxQControllerDisableDecode", {}, 0);
    // The rows run in order on one facade and build on each other. The second reply has its port
    // as text, so the whole reply is dropped and 40123 from the first row stays; the selection
    // itself still succeeds. The last row has no reply and sets both values to 0.
    const struct {
        std::vector<std::string> replies;
        int taken, port;
    } cases[] = {
        {{R"({"udp_port":40123,"udp_port_taken":8890})"}, 8890, 40123},
        {{R"({"udp_port":"40124","udp_port_taken":8890})"}, 8890, 40123},
        {{R"({"udp_port":8890,"udp_port_taken":0})"}, 0, 8890},
        {{R"({"udp_port":40125,"udp_port_taken":8890})"}, 8890, 40125},
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        engine->AnswerWith("SetCurrentDevice", c.replies, 0);
        EXPECT_TRUE(facade.SetCurrentDevice(kConnectNetwork, "10.0.0.2"));
        EXPECT_EQ(facade.udpPortTaken, c.taken) << (c.replies.empty() ? "no reply" : c.replies[0]);
        EXPECT_EQ(facade.udpPort, c.port) << (c.replies.empty() ? "no reply" : c.replies[0]);
    }
}

TEST(FacadeHelpers, FormatTextChannelOffsetAndVersion)
{
    UIDataServer facade;
    // The result refers to a text the facade keeps, so the next FormatText call changes it under
    // the caller. A caller that needs both texts must copy the first.
    const QString& text = facade.FormatText("Group %d", 12);
    EXPECT_EQ(text, "Group 12");
    facade.FormatText("%s", std::string(3000, 'x').c_str());
    EXPECT_EQ(text.size(), 1023);  // the same buffer, cut to fit

    zuvaro::dmx::FixtureModel model(nullptr);
    // An offset is the sum of the channels of the metas in front. With widths 3, 1 and 3 the
    // offsets are 0, 3 and 3 + 1 = 4. An index outside the list, here 3 or -1, and a null model
    // give -1.
    model.metas = {new zuvaro::dmx::FixtureModelMeta(3, 3, "RGB"), new zuvaro::dmx::FixtureModelMeta(1, 1, "Single"),
                   new zuvaro::dmx::FixtureModelMeta(3, 3, "RGB")};
    EXPECT_EQ(GetMetaChannelOffset(&model, 0), 0);
    EXPECT_EQ(GetMetaChannelOffset(&model, 1), 3);
    EXPECT_EQ(GetMetaChannelOffset(&model, 2), 4);
    EXPECT_EQ(GetMetaChannelOffset(&model, 3), -1);
    EXPECT_EQ(GetMetaChannelOffset(&model, -1), -1);
    EXPECT_EQ(GetMetaChannelOffset(nullptr, 0), -1);

    EXPECT_EQ(ProductVersionText("1.2.3.4"), "1.2.4");
    EXPECT_EQ(ProductVersionText("1..2.3.4"), "1.2.4");
    EXPECT_EQ(ProductVersionText("2.1.0"), "0.0.0s");
    EXPECT_EQ(ProductVersionText(""), "0.0.0s");
    EXPECT_EQ(GetProductVersionText(), ZU_TEST_PROJECT_VERSION);  // the title shows the build's version
}

TEST_F(Facade, LoadAndResetForgetTheCurrentAreaAndScene)
{
    zuvaro::dmx::Area area(nullptr);
    zuvaro::dmx::Scene scene(nullptr);
    engine->AnswerWith("GetArea", {ObjectReply(&area)});
    engine->AnswerWith("GetScene", {ObjectReply(&scene)});
    // Called again before each command, because a successful reset or load has cleared the
    // selection.
    auto select = [&] {
        facade.SetCurrentArea(3);
        facade.SetCurrentScene(2);
    };
    // The engine would still answer GetArea and GetScene with objects, so the nulls show that the
    // kept pointers are gone and that nothing is fetched for the id -1.
    auto forgotten = [&] {
        return facade.CurrentAreaId() == -1 && facade.GetCurrentArea() == nullptr && facade.CurrentSceneId() == -1 &&
               facade.GetCurrentScene() == nullptr;
    };

    engine->AnswerWith("Reset", {});
    select();
    EXPECT_EQ(facade.Send("Reset"), 0);
    EXPECT_TRUE(forgotten());

    engine->AnswerWith("LoadFromFile", {});
    select();
    EXPECT_EQ(facade.Send("LoadFromFile", R"({"path":"show.dmx"})"), 0);
    EXPECT_TRUE(forgotten());

    // A refused file leaves the project, and so the selection, as it was.
    engine->AnswerWith("LoadFromFile", {}, 15);
    select();
    EXPECT_EQ(facade.Send("LoadFromFile", R"({"path":"other.dmx"})"), 15);
    EXPECT_EQ(facade.GetCurrentArea(), &area);
    EXPECT_EQ(facade.CurrentSceneId(), 2);
    EXPECT_EQ(facade.GetCurrentScene(), &scene);
    // The selection that survived the refused file is dropped once a load succeeds, which shows
    // that the result decides and not the command alone.
    engine->AnswerWith("LoadFromFile", {});
    facade.Send("LoadFromFile", R"({"path":"show.dmx"})");
    EXPECT_TRUE(forgotten());
    EXPECT_FALSE(facade.IsModified());
}

TEST_F(Facade, EverySuccessfulEditMarksTheProjectModified)
{
    struct Case {
        const char* command;
        int result;
        bool marks;
    };
    // Both the command and its result count. Edits mark the project only when they give 0, so
    // AddRect with 1 and SceneAddEffect with 20 do not. Queries, playback, file commands and the
    // DmxQController commands do not mark it even on success, not even the one with "Add" in its
    // name.
    const Case cases[] = {
        {"AddFixture", 0, true},        {"UpdateArea", 0, true},        {"DelScene", 0, true},
        {"MoveUpArea", 0, true},        {"SceneAddEffect", 0, true},    {"UpdateTimeTrigger", 0, true},
        {"LayoutFixtures", 0, true},    {"UpdateScene", 0, true},       {"AddRect", 1, false},
        {"SceneAddEffect", 20, false},  {"GetArea", 0, false},          {"ForEachScene", 0, false},
        {"ScenePlay", 0, false},        {"DmxQControllerControl", 0, false},
        {"DmxQControllerAddFixtureModel", 0, false},                    {"SaveToFile", 0, false},
        {"LoadFromFile", 0, false},     {"Reset", 0, false},
    };
    engine->AnswerWith("SaveToFile", {});
    for (const Case& c : cases) {
        engine->AnswerWith(c.command, {}, c.result);
        // Saving first clears the flag left by the row before, so each row starts from an
        // unmodified project.
        facade.Send("SaveToFile");
        ASSERT_FALSE(facade.IsModified());
        EXPECT_EQ(facade.Send(c.command), c.result);
        EXPECT_EQ(facade.IsModified(), c.marks) << c.command;
    }
    // Unknown to the engine (14): nothing changed.
    facade.Send("SaveToFile");
    EXPECT_EQ(facade.Send("CopyScene", R"({"area_id":1})"), 14);
    EXPECT_FALSE(facade.IsModified());
    // A save that fails keeps the changes unsaved.
    facade.Send("AddFixture");
    // AddFixture still has its successful answer from the table, so the project is modified by the
    // time this save is refused.
    engine->AnswerWith("SaveToFile", {}, 15);
    EXPECT_EQ(facade.Send("SaveToFile"), 15);
    EXPECT_TRUE(facade.IsModified());
}

// What the facade's observers hear, as "code parameter" (the current area's id for
// CurrentAreaChanged).
class Listener : public IPanelObserver {
public:
    void Notify(IPanelObserver*, int code, intptr_t parameter) override
    {
        // For this event the parameter is the address of the id. It is read during the call, so
        // the list holds the id itself and not a pointer that could change or go.
        if (code == PanelEvent::CurrentAreaChanged)
            parameter = *reinterpret_cast<const int*>(parameter);
        heard.push_back(std::to_string(code) + " " + std::to_string(parameter));
    }
    std::vector<std::string> heard;
};

// Only the facade changes the current area, the current scene and the modified flag, and
// it tells every observer but the one that asked for the change.
TEST_F(Facade, TellsItsObserversWhatChanged)
{
    zuvaro::dmx::Area stage(nullptr), hall(nullptr);
    zuvaro::dmx::Scene scene(nullptr);
    engine->Answer("GetArea", [&](EventData* request) {
        // Area 2 is the stage until the areas are renumbered; then it is 3.
        const int id = request->GetInt("id");
        RecordingEngine::Reply(request, ObjectReply(id == 7 ? &hall : &stage));
        return 0;
    });
    engine->AnswerWith("GetScene", {ObjectReply(&scene)});
    Listener pane, asker;
    facade.AddObserver(&pane);
    facade.AddObserver(&asker);

    facade.SetCurrentArea(2, &asker);
    facade.SetCurrentScene(4, &asker);
    // Each entry is the event code and then the parameter: the area change is heard with the new
    // id 2, the scene change as code 5 with 0. The asker passed itself along with both calls and
    // so hears neither.
    EXPECT_EQ(pane.heard, (std::vector<std::string>{"2 2", "5 0"}));
    EXPECT_TRUE(asker.heard.empty());
    EXPECT_EQ(facade.GetCurrentScene(), &scene);

    // The same area under a new id keeps its scene; another area leaves none current.
    facade.SetCurrentArea(3);
    // The ids 2 and 3 are both answered with the stage object, so the facade goes by the object
    // and not by the id: the scene 4 stays. Id 7 gives the hall, a different object, and the scene
    // goes.
    EXPECT_EQ(facade.CurrentAreaId(), 3);
    EXPECT_EQ(facade.CurrentSceneId(), 4);
    facade.SetCurrentArea(7);
    EXPECT_EQ(facade.GetCurrentArea(), &hall);
    EXPECT_EQ(facade.CurrentSceneId(), -1);
    EXPECT_EQ(facade.GetCurrentScene(), nullptr);

    // The flag is told when it changes, not on every change of the project.
    const std::string set = std::to_string(PanelEvent::ModifiedChanged) + " 1";
    const std::string clear = std::to_string(PanelEvent::ModifiedChanged) + " 0";
    // Forgets the area and scene events so that the lists below start with the first edit.
    pane.heard.clear();
    engine->AnswerWith("UpdateArea", {});
    engine->AnswerWith("SaveToFile", {});
    engine->AnswerWith("UpdateScene", {});
    facade.Send("UpdateArea", R"({"id":7,"name":"Hall"})");
    facade.Send("UpdateArea", R"({"id":7,"name":"Big hall"})");
    facade.Send("SaveToFile", R"({"path":"show.dmx"})");
    // Recomputing a scene's duration changes nothing that is saved.
    facade.UpdateScene();
    // Two edits give a single "set" because the flag was already up after the first; the save
    // gives "clear". UpdateScene is heard as code 6 but brings no second "set".
    EXPECT_EQ(pane.heard, (std::vector<std::string>{set, clear, "6 0"}));
    EXPECT_FALSE(facade.IsModified());

    // Work undone entirely gives the flag back.
    facade.Send("UpdateArea", R"({"id":7,"name":"Hall"})");
    facade.ChangesUndone(false);
    EXPECT_FALSE(facade.IsModified());
    // The list goes on from the check above: the edit after the save raises the flag again, and
    // ChangesUndone with false lowers it and tells the observers, without any save.
    EXPECT_EQ(pane.heard, (std::vector<std::string>{set, clear, "6 0", set, clear}));
}

}  // namespace
