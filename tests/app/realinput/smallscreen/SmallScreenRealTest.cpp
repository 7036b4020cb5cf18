// The program on a 1024 x 600 screen (a small laptop's, a projector's at a low resolution),
// with the mouse of the X server, in both languages: the patch manager keeps every control
// on the screen, its model tree and grid scroll, and a fixture is patched and kept with OK;
// the areas pane in the main window shows the areas' names, and a name too long for it is
// cut and shows whole as its tooltip. Pictures: realinput-small-*.png in the output folder.
#include "ProgramGestures.h"
#include "RealInput.h"

#include "ProgramFolder.h"

#include <client/JsonRequest.h>
#include <client/UIDataServer.h>
#include <kit/KitIds.h>
#include <kit/KitReportGrid.h>
#include <kit/KitRibbonBar.h>
#include <layout/CAreasPane.h>
#include <layout/CPatchGrid.h>
#include <layout/CPatchListCtrl.h>
#include <layout/CPatchManager.h>
#include <layout/PatchGridLogic.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

const QRect kScreen(0, 0, 1024, 600);

// Dark pixels of a picture within a rectangle: text drawn there.
int Ink(const QImage& image, const QRect& part)
{
    int count = 0;
    for (int y = std::max(0, part.top()); y <= std::min(image.height() - 1, part.bottom()); ++y)
        for (int x = std::max(0, part.left()); x <= std::min(image.width() - 1, part.right()); ++x)
            count += qGray(image.pixel(x, y)) < 100;
    return count;
}

// The program in Demo on the shipped "RGB wash rig" template (eight RGB fixtures, the area
// "Global area"), its main window taking the screen as the program gives it.
class SmallScreen : public testing::TestWithParam<const char*>, protected program_folder::RunningProgram {
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_EQ(QApplication::primaryScreen()->geometry(), kScreen);
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(folder, GetParam(), true);
        ASSERT_TRUE(StartProgramIn(folder, std::make_shared<EngineLink>(), program_folder::Demo));
        ASSERT_TRUE(commands->LoadProject(
            QString::fromStdString((folder.path / "template" / "RGB wash rig.dmx").string()), true));
        frame->setGeometry(frame->screen()->availableGeometry());
        frame->show();
    }
    void TearDown() override
    {
        CloseProgram();
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }
    void Picture(Driver& d, const char* name)
    {
        const QString file =
            QStringLiteral("realinput-small-%1-%2.png").arg(QString::fromUtf8(name), QString::fromUtf8(GetParam()));
        EXPECT_TRUE(Driver::SavePicture(d.Screen(), file));
    }
    int FixtureCount()
    {
        int count = -1;
        facade->Send("GetCountOfFixture", "{}", [&](EventData* reply) { count = reply->GetInt("count"); });
        return count;
    }
    // The widget's whole rectangle on the screen.
    static QRect OnScreen(QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

    TempFolder folder;
    const QString outputFolder = QDir::currentPath();
};

TEST_P(SmallScreen, RealPatchManagerKeepsEveryControlOnTheScreen)
{
    const int before = FixtureCount();
    ASSERT_EQ(before, 8);
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        realinput::ClickRibbonButton(d, d.Gui([&] { return frame->RibbonBar(); }), CMainFrame::ID_ADD_FIXTURE);
        auto* patch = qobject_cast<CPatchManager*>(d.WaitForModal());
        ASSERT_NE(patch, nullptr);
        d.Settle();
        Picture(d, "patchmanager");
        auto* ok = d.Gui([&] { return KitIds::Find<QPushButton>(patch, CPatchManager::IdOkButton); });
        auto* cancel = d.Gui([&] { return KitIds::Find<QPushButton>(patch, CPatchManager::IdCancelButton); });
        d.Gui([&] {
            EXPECT_TRUE(kScreen.contains(patch->frameGeometry())) << patch->frameGeometry().width() << "x"
                                                                  << patch->frameGeometry().height();
            for (QWidget* child : patch->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible()) {
                    EXPECT_TRUE(kScreen.contains(OnScreen(child)))
                        << child->metaObject()->className() << " " << child->accessibleName().toStdString();
                }
            }
            // Nothing lies over OK and Cancel.
            for (QPushButton* button : {ok, cancel}) {
                EXPECT_TRUE(button->isVisible() && kScreen.contains(OnScreen(button)));
                EXPECT_EQ(button->visibleRegion(), QRegion(button->rect()));
            }
        });

        // The model tree scrolls under the wheel to its last model, which is chosen and patched.
        CPatchListCtrl* tree = d.Gui([&] { return patch->ModelTree(); });
        QTreeWidgetItem* model = d.Gui([&] {
            QTreeWidgetItem* folder = tree->topLevelItem(tree->topLevelItemCount() - 1);
            return folder->child(folder->childCount() - 1);
        });
        ASSERT_NE(model, nullptr);
        QWidget* treeView = d.Gui([&] { return tree->viewport(); });
        auto modelShown = [&] { return treeView->rect().contains(tree->visualItemRect(model)); };
        EXPECT_FALSE(d.Gui(modelShown));
        for (int turn = 0; turn < 40 && !d.Gui(modelShown); ++turn)
            d.Wheel(treeView, d.Gui([&] { return treeView->rect().center(); }), -1);
        ASSERT_TRUE(d.Gui(modelShown));
        d.Click(treeView, d.Gui([&] { return tree->visualItemRect(model).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return tree->currentItem() == model; }));
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(patch, CPatchManager::IdPatchButton); }));
        EXPECT_TRUE(d.WaitUntil([&] { return FixtureCount() == before + 1; }));

        // The grid scrolls to its last channel: its last row under the wheel, its last
        // column with the scroll bar's slider dragged to the end.
        CPatchGrid* grid = d.Gui([&] { return patch->Grid(); });
        QScrollArea* scroller = d.Gui([&] { return patch->GridView(); });
        QWidget* gridView = d.Gui([&] { return scroller->viewport(); });
        const QRect last = PatchGridLogic::CellRect(511, 1);
        auto lastRowShown = [&] { return grid->ShownRect().bottom() >= last.bottom(); };
        EXPECT_FALSE(d.Gui(lastRowShown));
        for (int turn = 0; turn < 40 && !d.Gui(lastRowShown); ++turn)
            d.Wheel(gridView, d.Gui([&] { return gridView->rect().center(); }), -1);
        EXPECT_TRUE(d.Gui(lastRowShown));
        QScrollBar* sideways = d.Gui([&] { return scroller->horizontalScrollBar(); });
        ASSERT_TRUE(d.Gui([&] { return sideways->isVisible(); }));
        const QRect slider = d.Gui([&] {
            QStyleOptionSlider option;
            option.initFrom(sideways);
            option.orientation = Qt::Horizontal;
            option.minimum = sideways->minimum();
            option.maximum = sideways->maximum();
            option.sliderPosition = option.sliderValue = sideways->value();
            option.pageStep = sideways->pageStep();
            option.singleStep = sideways->singleStep();
            return sideways->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                                     sideways);
        });
        const int end = d.Gui([&] { return sideways->width() + 40; });
        d.Drag(d.ToScreen(sideways, slider.center()), d.ToScreen(sideways, QPoint(end, slider.center().y())));
        EXPECT_TRUE(d.WaitUntil([&] { return grid->ShownRect().contains(last); }));
        Picture(d, "patchmanager-scrolled");

        d.Click(ok);
        ASSERT_TRUE(d.WaitForNoModal());
    });
    EXPECT_EQ(FixtureCount(), before + 1);
    EXPECT_TRUE(facade->IsModified());
}

TEST_P(SmallScreen, RealAreasPaneShowsTheAreasNames)
{
    const QString longName = QStringLiteral("Front of house truss and balcony rail");
    JsonRequest rename;
    rename.AddInt("id", 1);
    rename.AddString("name", longName.toStdString());
    JsonRequest insert;
    insert.AddInt("id", -1);
    insert.AddString("name", "Stage");
    ASSERT_EQ(facade->Send("InsertArea", insert), 0);
    ASSERT_EQ(facade->Send("UpdateArea", rename), 0);
    frame->AreasPane()->Refresh();
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        d.Settle();
        Picture(d, "main");
        KitReportGrid* rows = d.Gui([&] { return frame->AreasPane()->Report(); });
        QWidget* view = d.Gui([&] { return rows->viewport(); });
        QTreeWidgetItem* stage = d.Gui([&] { return rows->topLevelItem(1); });
        QTreeWidgetItem* front = d.Gui([&] { return rows->topLevelItem(0); });
        ASSERT_EQ(d.Gui([&] { return stage->text(0); }), QStringLiteral("Stage"));
        // "Stage" stands whole beside its arrow: its text has room and ink.
        const QRect stageText = d.Gui([&] { return rows->visualRect(rows->indexFromItem(stage, 0)); });
        const int stageWidth = d.Gui([&] { return rows->fontMetrics().horizontalAdvance(QStringLiteral("Stage")); });
        EXPECT_GE(stageText.width(), stageWidth + 8);
        const QImage shown = d.Screen(view);
        EXPECT_GT(Ink(shown, stageText), 20);
        // The long name is cut with an ellipsis; resting the pointer on it shows it whole.
        const QRect frontText = d.Gui([&] { return rows->visualRect(rows->indexFromItem(front, 0)); });
        EXPECT_LT(frontText.width(), d.Gui([&] { return rows->fontMetrics().horizontalAdvance(longName); }));
        EXPECT_GT(Ink(shown, frontText), 20);
        d.MoveTo(view, frontText.center());
        d.MoveTo(view, frontText.center() + QPoint(2, 0));
        EXPECT_TRUE(d.WaitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == longName; }))
            << d.Gui([&] { return QToolTip::text().toStdString(); });
        Picture(d, "areas-tooltip");
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, SmallScreen, testing::Values("english", "chinese"));

}  // namespace
