#include "ProjectFlag.h"
#include "AppTestFiles.h"
#include "PatchGridMouse.h"
#include "QStringPrinter.h"
#include "RecordingEngine.h"

#include <kit/KitComboBox.h>
#include <kit/KitCommandRegistry.h>
#include <kit/KitIds.h>
#include <kit/KitMessageBox.h>
#include <kit/KitTabStrip.h>
#include <layout/CPatchGrid.h>
#include <layout/CPatchListCtrl.h>
#include <layout/CPatchManager.h>
#include <shell/AppSettings.h>
#include <shell/CMainFrame.h>
#include <shell/FixtureLibraryLoader.h>
#include <client/IPanelObserver.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>
#include <ZuOS.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "TestPicture.h"

namespace fs = std::filesystem;

namespace {

QString Text(const char* key) { return LanguageTexts::Instance().GetText(key); }

struct Observer : IPanelObserver {
    std::vector<int> codes;
    void Notify(IPanelObserver*, int code, intptr_t) override { codes.push_back(code); }
};

// One fixture as the engine holds it: "universe:addr+count".
std::string Describe(int universe, int addr, int count)
{
    return std::to_string(universe) + ":" + std::to_string(addr) + "+" + std::to_string(count);
}



// The patch manager over the engine in demo mode with a small library of an RGB model
// (id 2, 3 channels) and a single-channel model (id 1), and a settings file of its own.
class PatchManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LanguageTexts::Instance().Load(fs::path(ZuOSAppDir()) / "language.ini"), 0);
        LanguageTexts::Instance().SetLanguage("english");
        folder.Write("ScanLibrary/Generic/Dimmer.fmd", "ID:1E1");
        folder.Write("ScanLibrary/Generic/RGB.fmd", "ID:2E3");
        folder.Write("ScanLibrary/Par/Par RGBW.fmd", "ID:3E31");
        facade.SetEngineLink(std::make_shared<DemoEngineLink>());
        ASSERT_EQ(facade.Init(), 0);
        FixtureLibraryLoader::Load(FixtureLibraryLoader::EngineRegistrar(facade.engine), LibraryPattern());
        facade.AddObserver(&observer);
        settingsFile = folder.path / AppSettings::kFileName;
    }
    void TearDown() override { facade.RemoveObserver(&observer); }

    std::string LibraryPattern() const { return (folder.path / "ScanLibrary" / "*").string(); }

    void WriteUniverseSetting(const std::string& value)
    {
        folder.Write(AppSettings::kFileName, value.empty() ? "" : "[Universe]\nnum=" + value + "\n");
        settings.Load(settingsFile);
    }

    std::unique_ptr<CPatchManager> Open()
    {
        settings.Load(settingsFile);
        auto dialog = std::make_unique<CPatchManager>(facade, settings, nullptr, LibraryPattern());
        dialog->show();
        return dialog;
    }

    int AddFixture(int universe, int addr, int model)
    {
        int id = -1;
        facade.Send("AddFixture",
                    "{\"id\":-1,\"universe_id\":" + std::to_string(universe) + ",\"addr\":" + std::to_string(addr) +
                        ",\"model_id\":" + std::to_string(model) + ",\"uuid\":-1}",
                    [&](EventData* reply) { id = reply->GetInt("id"); });
        return id;
    }

    // Every fixture of the engine, by id.
    std::map<int, std::string> Fixtures()
    {
        std::map<int, std::string> all;
        facade.Send("ForEachFixture", "{}", [&](EventData* r) {
            all[r->GetInt("id")] = Describe(r->GetInt("universe_id"), r->GetInt("addr"), r->GetInt("channel_count"));
        });
        return all;
    }
    std::vector<std::string> FixtureSpans()
    {
        std::vector<std::string> spans;
        for (const auto& [id, span] : Fixtures())
            spans.push_back(span);
        std::sort(spans.begin(), spans.end());
        return spans;
    }
    std::vector<int> GlobalAreaIds()
    {
        std::vector<int> ids;
        facade.Send("GetArea", "{\"id\":1}", [&](EventData* r) { r->GetIntArray("fixture_ids", ids); });
        return ids;
    }

    QTreeWidgetItem* ModelItem(CPatchManager& dialog, const QString& name)
    {
        const auto items = dialog.ModelTree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.first();
    }
    void ChooseModel(CPatchManager& dialog, const QString& name)
    {
        QTreeWidgetItem* item = ModelItem(dialog, name);
        ASSERT_NE(item, nullptr);
        dialog.ModelTree()->setCurrentItem(item);
    }
    template <typename W>
    W* Control(CPatchManager& dialog, int id)
    {
        return KitIds::Find<W>(&dialog, id);
    }
    void PatchWithForm(CPatchManager& dialog, const QString& model, int count, const QString& first = QString())
    {
        ChooseModel(dialog, model);
        Control<QSpinBox>(dialog, CPatchManager::IdCountEdit)->setValue(count);
        if (!first.isEmpty()) {
            auto* list = Control<KitComboBox>(dialog, CPatchManager::IdFirstChannelList);
            list->setItemText(0, first);
        }
        Control<QPushButton>(dialog, CPatchManager::IdPatchButton)->click();
    }

    TempFolder folder;
    fs::path settingsFile;
    AppSettings settings;
    UIDataServer facade;
    Observer observer;
    std::vector<QString> messages;
    KitMessageBox::Scope answer{[this](const KitMessageBox::Request& r) {
        messages.push_back(r.text);
        return int(KitMessageBox::AnswerOk);
    }};
};

// Dark pixels on the lower half of a cell, where a strip's label stands.
int DarkPixelsOnLabelLine(const QImage& picture, QRect part)
{
    int ink = 0;
    for (int y = part.top() + part.height() / 2; y < part.bottom() - 1; ++y)
        for (int x = part.left() + 2; x < part.right() - 1; ++x)
            ink += qGray(picture.pixel(x, y)) < 128;
    return ink;
}

}  // namespace

TEST_F(PatchManagerTest, UniverseTabsFollowTheSettingAndTheFixturesInUse)
{
    const struct {
        const char* setting;
        int fixtureUniverse;  // 0: none
        int tabs;
    } cases[] = {{"", 0, 3}, {"0", 0, 3}, {"-4", 0, 3}, {"300", 0, 255}, {"5", 0, 5}, {"2", 7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("setting '") + c.setting + "'");
        facade.Send("Reset");
        if (c.fixtureUniverse > 0)
            AddFixture(c.fixtureUniverse, 1, 2);
        WriteUniverseSetting(c.setting);
        auto dialog = Open();
        EXPECT_EQ(dialog->Tabs()->Count(), c.tabs);
        EXPECT_EQ(Control<KitComboBox>(*dialog, CPatchManager::IdUniverseList)->count(), c.tabs);
        EXPECT_EQ(dialog->Tabs()->Caption(c.tabs - 1), Text("IDC_STATICUNIVERSE") + QString::number(c.tabs));
        if (c.tabs >= 10) {  // the list stays in universe order
            EXPECT_EQ(Control<KitComboBox>(*dialog, CPatchManager::IdUniverseList)->itemText(9), "DMX universe10");
        }
    }
}

TEST_F(PatchManagerTest, FormPatchesBatchesAndSuggestsTheNextChannel)
{
    auto dialog = Open();
    auto* first = Control<KitComboBox>(*dialog, CPatchManager::IdFirstChannelList);
    auto* count = Control<QSpinBox>(*dialog, CPatchManager::IdCountEdit);

    // A folder disables the form; a model enables it and suggests channel 1.
    dialog->ModelTree()->setCurrentItem(ModelItem(*dialog, "Generic"));
    EXPECT_FALSE(first->isEnabled());
    ChooseModel(*dialog, "RGB");
    EXPECT_TRUE(first->isEnabled());
    EXPECT_EQ(first->currentText(), "1");
    EXPECT_EQ(Control<QLineEdit>(*dialog, CPatchManager::IdModelName)->text(), "RGB");

    PatchWithForm(*dialog, "RGB", 4);
    EXPECT_EQ(FixtureSpans(), (std::vector<std::string>{"1:1+3", "1:10+3", "1:4+3", "1:7+3"}));
    EXPECT_EQ(first->currentText(), "13");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(dialog->Grid()->Logic().records.size(), 4u);

    // A single-channel fixture at 22 cuts the next batch after three fixtures.
    AddFixture(1, 22, 1);
    dialog->Grid()->LoadOccupancy();
    PatchWithForm(*dialog, "RGB", 4);
    EXPECT_EQ(messages, (std::vector<QString>{Text("ID_PATCH_CHANNEL")}));
    EXPECT_EQ(count->value(), 3);
    EXPECT_EQ(Fixtures().size(), 8u);
    EXPECT_EQ(first->currentText(), "23");
    EXPECT_EQ(Control<QPushButton>(*dialog, CPatchManager::IdPatchButton)->text(), Text("IDC_PATCHUUID"));
    EXPECT_TRUE(Control<QPushButton>(*dialog, CPatchManager::IdPatchButton)->isEnabled());

    // The drop-down lists every free channel of the universe.
    first->showPopup();
    EXPECT_EQ(first->itemText(0), "23");
    EXPECT_EQ(first->count(), 512 - 22);
    first->hidePopup();
}

TEST_F(PatchManagerTest, BadFirstChannelIsRefusedWithoutARequest)
{
    auto dialog = Open();
    for (const QString& typed : {QString(), QString("abc"), QString("0")}) {
        messages.clear();
        ChooseModel(*dialog, "RGB");
        auto* first = Control<KitComboBox>(*dialog, CPatchManager::IdFirstChannelList);
        first->clear();
        if (!typed.isEmpty())
            first->addItem(typed);
        Control<QPushButton>(*dialog, CPatchManager::IdPatchButton)->click();
        EXPECT_EQ(messages, (std::vector<QString>{Text("ID_PATCH_UNIVE")})) << typed.toStdString();
        EXPECT_TRUE(Fixtures().empty());
    }
}

TEST_F(PatchManagerTest, CancelEscapeAndCloseRollBackOnlyWhatWasAdded)
{
    enum Way { CancelButton, EscapeKey, CloseBox };
    for (Way way : {CancelButton, EscapeKey, CloseBox}) {
        SCOPED_TRACE(way);
        facade.Send("Reset");
        const int kept = AddFixture(1, 100, 2);
        const int deleted = AddFixture(1, 200, 2);
        auto dialog = Open();
        PatchWithForm(*dialog, "RGB", 2);
        ASSERT_EQ(Fixtures().size(), 4u);

        // Select the old fixture at 200 with a click and delete it with the Delete key
        // while the count edit has the focus: its text stays.
        CPatchGrid* grid = dialog->Grid();
        SendMouse(grid, QEvent::MouseButtonPress, CellCentre(201), Qt::LeftButton);
        SendMouse(grid, QEvent::MouseButtonRelease, CellCentre(201), Qt::NoButton);
        auto* count = Control<QSpinBox>(*dialog, CPatchManager::IdCountEdit);
        count->setFocus();
        const QString countText = count->text();
        QTest::keyClick(count, Qt::Key_Delete);
        EXPECT_EQ(count->text(), countText);
        ASSERT_EQ(Fixtures().count(deleted), 0u);

        // Enter does not close the dialog.
        QTest::keyClick(dialog.get(), Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(Fixtures().size(), 3u);

        observer.codes.clear();
        if (way == CancelButton)
            Control<QPushButton>(*dialog, CPatchManager::IdCancelButton)->click();
        else if (way == EscapeKey)
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        else
            dialog->close();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(Fixtures(), (std::map<int, std::string>{{kept, "1:100+3"}}));
        EXPECT_EQ(GlobalAreaIds(), (std::vector<int>{kept}));
        EXPECT_EQ(observer.codes, (std::vector<int>{PanelEvent::FixturesChanged}));
        dialog.reset();  // destroying does not roll back a second time
        EXPECT_EQ(observer.codes.size(), 1u);
    }
}

// A closing that takes back everything the dialog did leaves the project's modified flag as
// it found it; a fixture deleted meanwhile stays deleted, and that is a change.
TEST_F(PatchManagerTest, CancelEscapeAndCloseKeepTheModifiedFlagUnlessAChangeStays)
{
    enum Way { CancelButton, EscapeKey, CloseBox };
    enum Work { Nothing, AddOnly, AddAndDelete };
    for (Way way : {CancelButton, EscapeKey, CloseBox})
        for (Work work : {Nothing, AddOnly, AddAndDelete})
            for (bool before : {false, true}) {
                SCOPED_TRACE(testing::Message() << "way " << way << ", work " << work << ", before " << before);
                facade.Send("Reset");
                AddFixture(1, 100, 2);
                AddFixture(1, 200, 2);
                SetProjectModified(facade, before);
                auto dialog = Open();
                if (work != Nothing)
                    PatchWithForm(*dialog, "RGB", 2);
                if (work == AddAndDelete) {
                    CPatchGrid* grid = dialog->Grid();
                    SendMouse(grid, QEvent::MouseButtonPress, CellCentre(201), Qt::LeftButton);
                    SendMouse(grid, QEvent::MouseButtonRelease, CellCentre(201), Qt::NoButton);
                    QTest::keyClick(grid, Qt::Key_Delete);
                    ASSERT_EQ(Fixtures().size(), 3u);
                }
                if (way == CancelButton)
                    Control<QPushButton>(*dialog, CPatchManager::IdCancelButton)->click();
                else if (way == EscapeKey)
                    QTest::keyClick(dialog.get(), Qt::Key_Escape);
                else
                    dialog->close();
                EXPECT_EQ(dialog->result(), QDialog::Rejected);
                dialog.reset();
                EXPECT_EQ(Fixtures().size(), work == AddAndDelete ? 1u : 2u);
                EXPECT_EQ(facade.IsModified(), before || work == AddAndDelete);
            }
}

TEST_F(PatchManagerTest, ClosingTabsRenumbersLaterUniverses)
{
    WriteUniverseSetting("3");
    const int inThird = AddFixture(3, 5, 2);
    auto dialog = Open();
    KitTabStrip* tabs = dialog->Tabs();

    // The first universe stays even when empty; a universe with fixtures is refused.
    tabs->CloseButton()->click();
    EXPECT_EQ(tabs->Count(), 3);
    tabs->Select(2);
    tabs->CloseButton()->click();
    EXPECT_EQ(messages, (std::vector<QString>{Text("ID_PATCHMANAGER_MSG")}));
    EXPECT_EQ(tabs->Count(), 3);

    tabs->Select(1);
    tabs->CloseButton()->click();
    EXPECT_EQ(tabs->Count(), 2);
    EXPECT_EQ(Fixtures().at(inThird), "2:5+3");
    EXPECT_EQ(tabs->Caption(1), Text("IDC_STATICUNIVERSE") + "2");
    EXPECT_EQ(tabs->Data(1).toInt(), 1);
    auto* universes = Control<KitComboBox>(*dialog, CPatchManager::IdUniverseList);
    EXPECT_EQ(universes->count(), 2);
    EXPECT_EQ(universes->itemText(1), "DMX universe2");
    tabs->Select(1);
    ASSERT_EQ(dialog->Grid()->Logic().records.size(), 1u);
    EXPECT_EQ(dialog->Grid()->Logic().records[0].fixtureId, inThird);

    // Adding goes on after the last universe, up to 255.
    tabs->AddButton()->click();
    EXPECT_EQ(tabs->Caption(2), Text("IDC_STATICUNIVERSE") + "3");
    while (tabs->Count() < CPatchManager::kMaxUniverses)
        tabs->AddButton()->click();
    messages.clear();
    tabs->AddButton()->click();
    EXPECT_EQ(tabs->Count(), 255);
    EXPECT_EQ(messages, (std::vector<QString>{Text("ID_OUTMAXUNIVERSENUM")}));
}

TEST_F(PatchManagerTest, OkKeepsFixturesWritesTheUniverseCountAndMarksChanges)
{
    for (bool patch : {false, true}) {
        SCOPED_TRACE(patch);
        facade.Send("Reset");
        const int old = AddFixture(2, 1, 1);
        SetProjectModified(facade, false);
        WriteUniverseSetting("2");
        auto dialog = Open();
        dialog->Tabs()->AddButton()->click();
        if (patch)
            PatchWithForm(*dialog, "Dimmer", 2);
        observer.codes.clear();
        Control<QPushButton>(*dialog, CPatchManager::IdOkButton)->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(facade.IsModified(), patch);
        EXPECT_EQ(observer.codes, (std::vector<int>{PanelEvent::FixturesChanged}));
        dialog.reset();
        EXPECT_EQ(Fixtures().size(), patch ? 3u : 1u);
        std::vector<int> all;
        for (const auto& [id, span] : Fixtures())
            all.push_back(id);
        EXPECT_EQ(GlobalAreaIds(), all);
        EXPECT_NE(std::find(all.begin(), all.end(), old), all.end());
        AppSettings written;
        ASSERT_TRUE(written.Load(settingsFile));
        EXPECT_EQ(written.UniverseCount(), 3);
    }
}

TEST_F(PatchManagerTest, GridSelectsMovesAndPutsBackRefusedMoves)
{
    const int a = AddFixture(1, 1, 2);   // 1-3
    const int b = AddFixture(1, 10, 2);  // 10-12
    auto dialog = Open();
    CPatchGrid* grid = dialog->Grid();

    // A click on a fixture selects it; dragging it three cells right moves it.
    SendMouse(grid, QEvent::MouseButtonPress, CellCentre(2), Qt::LeftButton);
    EXPECT_EQ(grid->Logic().SelectedIds(), (std::vector<int>{a}));
    SendMouse(grid, QEvent::MouseMove, CellCentre(5), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseButtonRelease, CellCentre(5), Qt::NoButton);
    EXPECT_EQ(Fixtures().at(a), "1:4+3");

    // Onto the other fixture: the move is put back.
    SendMouse(grid, QEvent::MouseButtonPress, CellCentre(5), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseMove, CellCentre(11), Qt::LeftButton);
    EXPECT_EQ(Fixtures().at(a), "1:10+3");  // follows the pointer while dragged
    SendMouse(grid, QEvent::MouseButtonRelease, CellCentre(11), Qt::NoButton);
    EXPECT_EQ(Fixtures().at(a), "1:4+3");

    // A step before channel 1 moves nothing; released outside the grid, the drag is undone.
    SendMouse(grid, QEvent::MouseButtonPress, CellCentre(6), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseMove, CellCentre(2), Qt::LeftButton);
    EXPECT_EQ(Fixtures().at(a), "1:4+3");
    SendMouse(grid, QEvent::MouseMove, CellCentre(3), Qt::LeftButton);
    EXPECT_EQ(Fixtures().at(a), "1:5+3");
    SendMouse(grid, QEvent::MouseMove, QPoint(-30, 10), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseButtonRelease, QPoint(-30, 10), Qt::NoButton);
    EXPECT_EQ(Fixtures().at(a), "1:4+3");

    // A rubber band over both selects both; dragging one drags both; an empty click starts a band.
    SendMouse(grid, QEvent::MouseButtonPress, CellCentre(64), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseMove, QPoint(2, 2), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::NoButton);
    EXPECT_EQ(grid->Logic().SelectedIds(), (std::vector<int>{a, b}));
    SendMouse(grid, QEvent::MouseButtonPress, CellCentre(11), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseMove, CellCentre(13), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseButtonRelease, CellCentre(13), Qt::NoButton);
    EXPECT_EQ(Fixtures().at(a), "1:6+3");
    EXPECT_EQ(Fixtures().at(b), "1:12+3");
    EXPECT_EQ(grid->Logic().Shown()[11], 1);
    EXPECT_EQ(grid->Logic().Shown()[9], 0);
}

TEST_F(PatchManagerTest, ModelDraggedFromTheTreeBecomesAFixtureWhereItFits)
{
    const int blocker = AddFixture(1, 40, 1);
    auto dialog = Open();
    CPatchGrid* grid = dialog->Grid();
    CPatchListCtrl* tree = dialog->ModelTree();
    auto treePoint = [&](int channel) {
        return tree->viewport()->mapFromGlobal(grid->mapToGlobal(CellCentre(channel)));
    };

    ChooseModel(*dialog, "RGB");
    tree->BeginDrag();
    tree->DragMoveTo(treePoint(20));
    ASSERT_NE(grid->Logic().temporaryFixture, -1);
    tree->DragMoveTo(treePoint(24));  // follows the pointer
    tree->DropOnTree(treePoint(24));
    const int kept = grid->Logic().SelectedIds().at(0);
    EXPECT_EQ(Fixtures().at(kept), "1:24+3");
    EXPECT_EQ(dialog->AddedFixtures(0)[0], kept);

    // Dropped over the single-channel fixture at 40: removed again.
    tree->BeginDrag();
    tree->DragMoveTo(treePoint(30));
    tree->DragMoveTo(treePoint(39));
    tree->DropOnTree(treePoint(39));
    EXPECT_EQ(Fixtures().size(), 2u);
    // Dragged out of the grid again: removed too.
    tree->BeginDrag();
    tree->DragMoveTo(treePoint(100));
    tree->DragMoveTo(QPoint(-500, -500));
    tree->DropOnTree(QPoint(-500, -500));
    EXPECT_EQ(Fixtures().size(), 2u);
    EXPECT_EQ(Fixtures().count(blocker), 1u);
    EXPECT_EQ(dialog->AddedFixtures(0)[1], -1);
}

TEST_F(PatchManagerTest, GridPaintsStripsSelectionAndSavesAPicture)
{
    WriteUniverseSetting("2");
    // A dozen fixtures over two universes, one crossing a row end and one on a device.
    for (int k = 0; k < 8; ++k)
        AddFixture(1, 1 + 3 * k, 2);
    AddFixture(1, 30, 3);
    AddFixture(1, 70, 1);
    AddFixture(2, 1, 2);
    AddFixture(2, 4, 2);
    facade.Send("UpdateFixture", "{\"id\":" + std::to_string(Fixtures().rbegin()->first) + ",\"uuid\":4660}");
    auto dialog = Open();
    CPatchGrid* grid = dialog->Grid();
    SendMouse(grid, QEvent::MouseButtonPress, CellCentre(5), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseButtonRelease, CellCentre(5), Qt::NoButton);

    const QImage picture = grid->grab().toImage();
    const QRect selected = PatchGridLogic::CellRect(3, 3);
    EXPECT_EQ(QColor(picture.pixel(selected.center().x(), selected.top())), QColor(255, 128, 0));
    const QRect other = PatchGridLogic::CellRect(6, 3);
    EXPECT_EQ(QColor(picture.pixel(other.center().x(), other.top())), QColor(125, 125, 125));
    EXPECT_EQ(QColor(picture.pixel(other.left() + 4, other.bottom() - 3)), QColor(240, 240, 240));
    const QRect empty = PatchGridLogic::CellRect(200, 1);
    EXPECT_EQ(QColor(picture.pixel(empty.left() + 3, empty.bottom() - 3)), QColor(Qt::white));
    // The strip of channels 30 to 33 goes on at the start of the second row.
    const QRect rest = PatchGridLogic::CellRect(32, 1);
    EXPECT_EQ(QColor(picture.pixel(rest.left() + 4, rest.bottom() - 3)), QColor(240, 240, 240));
    // Its label stands whole on the first row: the line under the numbers stays empty there.
    auto inkOnLabelLine = [&picture](QRect part) { return DarkPixelsOnLabelLine(picture, part); };
    EXPECT_EQ(inkOnLabelLine(rest), 0);
    EXPECT_GT(inkOnLabelLine(PatchGridLogic::CellRect(29, 3)), 0);
    // Where one strip ends and the next begins (3|4, 6|7, 9|10, ..., 21|22) the two numbers
    // stand apart: no ink on the number line within two pixels of the cells' border, and
    // ink on either side.
    for (int last = 3; last <= 21; last += 3) {
        const QRect cell = PatchGridLogic::CellRect(last - 1, 1);
        const int border = cell.left() + PatchGridLogic::kCellWidth;
        auto inkBetween = [&](int x0, int x1) {
            int ink = 0;
            for (int x = x0; x < x1; ++x)
                for (int y = cell.top() + 1; y < cell.top() + 13; ++y)
                    ink += qGray(picture.pixel(x, y)) < 90;
            return ink;
        };
        EXPECT_EQ(inkBetween(border - 2, border + 2), 0) << last;
        EXPECT_GT(inkBetween(border - 12, border - 2), 0) << last;
        EXPECT_GT(inkBetween(border + 2, border + 12), 0) << last;
    }

    // Universe 2 shows its two fixtures, the device marker in the first cell of the second.
    dialog->Tabs()->Select(1);
    EXPECT_EQ(dialog->Grid()->Logic().records.size(), 2u);
    const QImage second = grid->grab().toImage();
    const QColor marker(second.pixel(PatchGridLogic::CellRect(3, 1).left() + 10, 17));
    EXPECT_LT(marker.red(), 235);
    EXPECT_EQ(marker.red(), marker.blue());
    dialog->Tabs()->Select(0);

    ChooseModel(*dialog, "RGB");
    // Each form label shows its whole text left of its field, in both languages.
    for (const char* language : {"chinese", "english"}) {
        LanguageTexts::Instance().SetLanguage(language);
        auto texted = Open();
        const std::pair<int, int> rows[] = {{CPatchManager::IdModelLabel, CPatchManager::IdModelName},
                                            {CPatchManager::IdUniverseLabel, CPatchManager::IdUniverseList},
                                            {CPatchManager::IdFirstChannelLabel, CPatchManager::IdFirstChannelList},
                                            {CPatchManager::IdCountLabel, CPatchManager::IdCountEdit}};
        for (const auto& [labelId, fieldId] : rows) {
            auto* label = Control<QLabel>(*texted, labelId);
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
            EXPECT_LT(label->geometry().right(), Control<QWidget>(*texted, fieldId)->x()) << label->text().toStdString();
        }
    }
    const QImage whole = dialog->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(whole, "patchmanager.png"));
}

// A fixture of 75 channels at 45 takes channels 45 to 119 over three rows of the grid: every
// one of its cells is drawn taken, its label stands in the first row's part, and 120 is free.
TEST_F(PatchManagerTest, GridDrawsEveryRowAStripCrosses)
{
    folder.Write("Extra/Pixel/Matrix 5x5 RGB.fmd", "ID:41E" + std::string(25, '3'));
    FixtureLibraryLoader::Load(FixtureLibraryLoader::EngineRegistrar(facade.engine),
                               (folder.path / "Extra" / "*").string());
    ASSERT_NE(AddFixture(1, 45, 41), -1);
    ASSERT_EQ(FixtureSpans(), (std::vector<std::string>{"1:45+75"}));
    auto dialog = Open();
    const QImage picture = dialog->Grid()->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(picture, "patchgrid-three-rows.png"));
    // Below the channel number, where only a strip's fill or a free cell's white shows.
    auto cellColour = [&picture](int channel) {
        const QRect cell = PatchGridLogic::CellRect(channel - 1, 1);
        return QColor(picture.pixel(cell.left() + 4, cell.bottom() - 3));
    };
    for (int channel = 45; channel <= 119; ++channel)
        EXPECT_EQ(cellColour(channel), QColor(240, 240, 240)) << channel;
    for (int channel : {44, 120, 121})
        EXPECT_EQ(cellColour(channel), QColor(Qt::white)) << channel;
    // The frame runs along the top of every row the strip covers.
    for (int channel : {45, 64, 65, 96, 97, 119}) {
        const QRect cell = PatchGridLogic::CellRect(channel - 1, 1);
        EXPECT_EQ(QColor(picture.pixel(cell.center().x(), cell.top())), QColor(125, 125, 125)) << channel;
    }
    auto inkOnLabelLine = [&picture](QRect part) { return DarkPixelsOnLabelLine(picture, part); };
    EXPECT_GT(inkOnLabelLine(PatchGridLogic::CellRect(44, 20)), 0);
    EXPECT_EQ(inkOnLabelLine(PatchGridLogic::CellRect(64, 32)), 0);
    EXPECT_EQ(inkOnLabelLine(PatchGridLogic::CellRect(96, 23)), 0);
}

// The dialog keeps its size where the screen has room and fits a smaller screen; on a
// 1366 x 768 screen every control stays inside it and the whole grid shows
// (patchmanager-1366.png).
TEST_F(PatchManagerTest, FitsTheScreenItOpensOn)
{
    const struct {
        QRect area;
        QSize size;
    } cases[] = {
        {QRect(0, 0, 1920, 1050), QSize(1375, 650)},
        {QRect(0, 0, 1366, 738), QSize(1358, 650)},
        {QRect(0, 30, 1280, 680), QSize(1272, 648)},
        {QRect(), QSize(1375, 650)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPatchManager::FittedSize(c.area), c.size) << c.area.width();

    const QRect screen(0, 0, 1366, 738);  // 768 less a 30-pixel panel
    const std::function<QRect()> desktop = CPatchManager::ScreenAreaSource();
    CPatchManager::ScreenAreaSource() = [screen] { return screen; };
    AddFixture(1, 1, 2);
    AddFixture(1, 4, 3);
    auto dialog = Open();
    CPatchManager::ScreenAreaSource() = desktop;
    EXPECT_EQ(dialog->size(), QSize(1358, 650));
    EXPECT_TRUE(screen.contains(QRect(dialog->pos(), dialog->size() + QSize(CPatchManager::kFrameRoomX,
                                                                           CPatchManager::kFrameRoomY))));
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible())
            continue;
        EXPECT_TRUE(dialog->rect().contains(child->geometry())) << child->objectName().toStdString();
    }
    auto* devices = Control<QWidget>(*dialog, CPatchManager::IdDeviceList);
    EXPECT_GT(devices->x(), dialog->GridView()->geometry().right());
    // The whole grid, without scroll bars, once the dialog has settled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->Grid()->ShownRect() == dialog->Grid()->rect(); }))
        << dialog->Grid()->ShownRect().width() << "x" << dialog->Grid()->ShownRect().height();
    EXPECT_GE(devices->width(), 200);
    const QImage picture = dialog->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(picture, "patchmanager-1366.png"));
}

TEST_F(PatchManagerTest, AddFixtureCommandOfTheMainFrameOpensThePatchManager)
{
    CMainFrame frame(facade);
    frame.SetSettings(&settings);
    settings.Load(settingsFile);
    QString seen;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<CPatchManager*>(QApplication::activeModalWidget())) {
            seen = dialog->windowTitle();
            dialog->reject();
        }
    });
    frame.Commands()->Action(CMainFrame::ID_ADD_FIXTURE)->trigger();
    EXPECT_EQ(seen, Text("IDD_PATCHMANAGER"));
}
