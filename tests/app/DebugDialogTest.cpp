// The Debug pane's panel: the engine requests behind its buttons.

#include "QStringPrinter.h"
#include "RecordingEngine.h"
#include "TaskLines.h"

#include <devices/CDebugDialog.h>
#include <kit/KitBrowseEdit.h>
#include <kit/KitFileDialog.h>
#include <kit/KitMessageBox.h>
#include <client/IPanelObserver.h>
#include <client/UIDataServer.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Keeps notice codes in the order they arrive, so a test can compare the whole list and catch a
// second or unwanted notice.
class CodeRecorder : public IPanelObserver {
public:
    void Notify(IPanelObserver*, int code, intptr_t) override
    {
        if (code != PanelEvent::ModifiedChanged)  // the facade's own notice of the flag
            codes.push_back(code);
    }
    std::vector<int> codes;
};

class DebugPanel : public testing::Test {
protected:
    void SetUp() override
    {
        UseShippedEnglishTexts();
        // In place before Init, so whatever the facade asks while starting already goes to the
        // recording engine.
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        facade.AddObserver(&observer);
        facade.projectPath = QStringLiteral("/shows/a.dmx");
    }
    // A button's object name is its id in decimal. click() runs directly connected handlers before
    // it returns, so the requests can be checked straight after.
    void Click(CDebugDialog& panel, int id) { panel.findChild<QPushButton*>(QString::number(id))->click(); }

    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    CodeRecorder observer;
    std::vector<QString> messages;
    // Answers message boxes with OK for as long as the fixture lives and keeps their texts. It is
    // declared after messages, which it writes to, so that it is destroyed first.
    KitMessageBox::Scope answers{[this](const KitMessageBox::Request& r) {
        messages.push_back(r.text);
        return int(KitMessageBox::AnswerOk);
    }};
};

TEST_F(DebugPanel, ButtonsSendTheirCommandsWithTheChosenValues)
{
    CDebugDialog panel(facade);
    EXPECT_EQ(panel.OutputDirectory(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(panel.SceneList()->count(), 101);
    panel.OutputDirectoryEdit()->SetText(QStringLiteral("/out"));
    panel.SceneList()->setCurrentIndex(7);
    panel.UniverseList()->setCurrentIndex(1);

    struct Case {
        int button;
        RecordingEngine::Request request;
        const char* message;  // "" for none
    };
    // The chosen indexes do not reach the engine alike: universe index 1 goes out as 2 when
    // compiling a scene but as 1 when downloading the project, and resuming sends scene -1 even
    // though scene 7 is selected. No answer is set for these commands, so the messages follow from
    // the recording engine's default results.
    const Case cases[] = {
        {CDebugDialog::IDC_STOP_DECODE, {"DmxQControllerDisableDecode", "{}"}, ""},
        {CDebugDialog::IDC_RESUME_DECODE, {"DmxQControllerEnableDecode", R"({"scene_index":-1})"}, ""},
        {CDebugDialog::IDC_PLAY_SCENE, {"DmxQControllerEnableDecode", R"({"scene_index":7})"}, ""},
        {CDebugDialog::IDC_CREATE_SCENE_BIN,
         {"DmxQControllerCompileToFile", R"({"area_id":1,"universe_id":2,"path":"/out/SCENE1.BIN"})"}, "Finished"},
        {CDebugDialog::IDC_BIN_TO_TICK, {"HexFile2TickFile", R"({"path":"/out/SCENE1.BIN"})"}, ""},
        {CDebugDialog::IDC_CREATE_CRON_BIN,
         {"DmxQControllerCompileToFileTimeTrigger", R"({"area_id":1,"path":"/out/CRON.BIN"})"}, "Finished"},
        {CDebugDialog::IDC_DOWNLOAD_PROJECT,
         {"DmxQControllerDownloadProjectFile", R"({"universe_id":1,"proj_path":"/shows/a.dmx"})"}, "download failed"},
    };
    for (const Case& c : cases) {
        // Cleared for each button, so the comparison below proves that one click sends exactly one
        // request.
        engine->ClearRequests();
        messages.clear();
        Click(panel, c.button);
        EXPECT_EQ(engine->Requests(), std::vector<RecordingEngine::Request>{c.request}) << c.button;
        EXPECT_EQ(messages, c.message[0] ? std::vector<QString>{QString::fromUtf8(c.message)} : std::vector<QString>{})
            << c.button;
    }

    // An empty output directory compiles nothing.
    panel.OutputDirectoryEdit()->SetText(QString());
    engine->ClearRequests();
    for (int id : {CDebugDialog::IDC_CREATE_SCENE_BIN, CDebugDialog::IDC_BIN_TO_TICK, CDebugDialog::IDC_CREATE_CRON_BIN})
        Click(panel, id);
    EXPECT_TRUE(engine->Requests().empty());
}

TEST_F(DebugPanel, PlayingAShowImageAsksForTheFileAndSendsItsPath)
{
    CDebugDialog panel(facade);
    QString chosen;
    std::vector<KitFileDialog::Kind> asked;
    // Reads chosen at the moment the dialog is asked for, so setting it later changes the next
    // answer; an empty path stands for Cancel.
    KitFileDialog::Scope files([&](const KitFileDialog::Request& r) {
        asked.push_back(r.kind);
        return chosen;
    });
    // Cancelled: nothing is played.
    Click(panel, CDebugDialog::IDC_PLAY_BIN);
    EXPECT_EQ(asked, std::vector<KitFileDialog::Kind>{KitFileDialog::OpenFile});
    EXPECT_TRUE(engine->Requests().empty());

    chosen = QStringLiteral("/cards/SCENE1.BIN");
    Click(panel, CDebugDialog::IDC_PLAY_BIN);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(engine->Requests(), (std::vector<RecordingEngine::Request>{
                                      {"PlayHexFile", R"({"version":1,"area_id":1,"path":"/cards/SCENE1.BIN"})"}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(DebugPanel, DownloadAndUploadShowTheFileOnlyWhenTheControllerTookIt)
{
    CDebugDialog panel(facade);
    panel.UniverseList()->setCurrentIndex(1);
    KitFileDialog::Scope files([](const KitFileDialog::Request&) { return QStringLiteral("/data/u.bin"); });
    // The refusal comes first, while both edits are still empty; after the successful round they
    // would already hold the path. Zero is success.
    for (int result : {1, 0}) {
        engine->Answer("DmxQControllerDownload", [result](EventData*) { return result; });
        engine->Answer("DmxQControllerUpload", [result](EventData*) { return result; });
        engine->ClearRequests();
        Click(panel, CDebugDialog::IDC_DOWNLOAD);
        Click(panel, CDebugDialog::IDC_UPLOAD);
        const std::vector<RecordingEngine::Request> expected = {
            {"DmxQControllerDownload", R"({"path":"/data/u.bin","universe_id":1})"},
            {"DmxQControllerUpload", R"({"path":"/data/u.bin","universe_id":1})"}};
        EXPECT_EQ(engine->Requests(), expected);
        const QString shown = result == 0 ? QStringLiteral("/data/u.bin") : QString();
        EXPECT_EQ(panel.DownloadedEdit()->text(), shown);
        EXPECT_EQ(panel.UploadedEdit()->text(), shown);
    }
}

TEST_F(DebugPanel, AddFixturesFillsAreaOneOrStopsAtTheFirstRefusal)
{
    // 0 refuses no fixture; 7 is the third address asked for, as fixtures of 3 channels start at
    // 1, 4, 7.
    for (int refuseAt : {0, 7}) {
        int added = 0;
        // added is shared by reference with the ForEachFixture answer below, which therefore lists
        // just as many fixtures as this one accepted.
        engine->Answer("AddFixture", [&added, refuseAt](EventData* request) {
            if (refuseAt != 0 && request->GetInt("addr") == refuseAt)
                return 1;
            ++added;
            return 0;
        });
        engine->Answer("ForEachFixture", [&added](EventData* request) {
            // Ids are ten times the running number, so their list differs from the addresses and
            // from a plain count; the area gets them right only by using what the engine lists.
            for (int id = 1; id <= added; ++id)
                RecordingEngine::Reply(request, "{\"id\":" + std::to_string(id * 10) + "}");
            return 0;
        });
        engine->Answer("UpdateArea", [](EventData*) { return 0; });
        engine->ClearRequests();
        observer.codes.clear();
        CDebugDialog panel(facade);
        Click(panel, CDebugDialog::IDC_ADD_FIXTURES);

        std::vector<int> addrs;
        std::string update;
        // Other commands are passed over. update stays empty unless an UpdateArea request was
        // sent, which the refused round relies on.
        for (const RecordingEngine::Request& r : engine->Requests()) {
            if (r.command == "AddFixture") {
                EventData request(r.json);
                EXPECT_EQ(request.GetInt("channel_count"), 3);
                addrs.push_back(request.GetInt("addr"));
            }
            if (r.command == "UpdateArea")
                update = r.json;
        }
        if (refuseAt != 0) {
            // The refused address 7 is in the list because it was requested; after it comes no
            // further fixture, no area update and no notice.
            EXPECT_EQ(addrs, (std::vector<int>{1, 4, 7}));
            EXPECT_TRUE(update.empty());
            EXPECT_TRUE(observer.codes.empty());
            continue;
        }
        ASSERT_EQ(addrs.size(), 96u);
        // The 96th fixture starts at 1 + 95 * 3 = 286 and so ends at channel 288.
        EXPECT_EQ(addrs.back(), 286);
        EventData area(update);
        std::vector<int> ids;
        area.GetIntArray("fixture_ids", ids);
        EXPECT_EQ(area.GetInt("id"), 1);
        ASSERT_EQ(ids.size(), 96u);
        EXPECT_EQ(ids.back(), 960);
        // One notice for the whole batch, not one per fixture.
        EXPECT_EQ(observer.codes, std::vector<int>{PanelEvent::FixturesChanged});
    }
}

}  // namespace
