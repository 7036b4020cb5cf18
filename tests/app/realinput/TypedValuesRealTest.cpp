// What is typed is what is stored, through the X server: a level typed beyond its range and
// emptied length fields are told in the framework's message and change nothing; OK on an
// untouched length keeps a 17.4 s block at 17.4 s; one Escape closes the colour gradient's
// dialog as Cancel; Enter on a focused OK or Cancel presses it in the patch manager and the
// Areas editor. Pictures: realinput-typed-*.png in the test output folder.
#include "ProgramGestures.h"
#include "RealInput.h"

#include "AppTestFiles.h"
#include "PaneTestProject.h"
#include "DemoProgramTest.h"
#include "QStringPrinter.h"

#include <client/LanguageTexts.h>
#include <kit/KitIds.h>
#include <kit/KitReportGrid.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CEditArea.h>
#include <layout/CPatchManager.h>
#include <layout/CScenesPane.h>
#include <shell/CMainFrame.h>
#include <timeline/CDurationDialogV2.h>
#include <timeline/CGradientColorDialog.h>
#include <timeline/CStaticSingleV2Dialog.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/CZuColorPageForSingle.h>
#include <timeline/CZuColorSingle.h>
#include <timeline/RgbColorEditor.h>
#include <timeline/TimelineBlockKey.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>

#include "core/model/Fixture.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

using realinput::Driver;

// Waits until the modal window on top is of the type (a box that just closed may still be).
template <class T>
T* WaitForModalOf(Driver& d)
{
    T* found = nullptr;
    d.WaitUntil([&] { return (found = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; });
    return found && d.WaitForModal() == found ? found : nullptr;
}

// The message box on top: its text, after which its OK button is clicked.
std::optional<QString> AnswerMessage(Driver& d)
{
    auto* box = WaitForModalOf<QMessageBox>(d);
    if (!box)
        return std::nullopt;
    const QString text = d.Gui([&] { return box->text(); });
    QAbstractButton* ok = d.Gui([&]() -> QAbstractButton* {
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::AcceptRole)
                return b;
        return nullptr;
    });
    if (!ok)
        return std::nullopt;
    d.Click(ok);
    return text;
}

// Empties the edit with the keyboard: a click into it, Ctrl+A and Backspace.
void Empty(Driver& d, QLineEdit* edit)
{
    d.Click(edit);
    d.Key(XK_a, Qt::ControlModifier);
    d.Key(XK_BackSpace);
}

// Two RGB fixtures and a dimmer in the area "Stage" with the scene "One": a white static
// colour of 17.4 s (435 frames) on the first, a red-to-blue gradient of 10 s on the second
// and a static level of 30 on the dimmer.
class RealTypedValues : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.ok);
        ASSERT_TRUE(UseEnglishTexts());
        const int rgbA = project.AddFixture(PaneTestProject::kRgb, 1);
        const int rgbB = project.AddFixture(PaneTestProject::kRgb, 4);
        const int dimmer = project.AddFixture(PaneTestProject::kDimmer, 7);
        int x = 40;
        for (int id : {rgbA, rgbB, dimmer}) {
            facade.GetFixture(id)->pos_x = float(x);
            facade.GetFixture(id)->pos_y = 40.0f;
            x += 60;
        }
        area = project.AddArea("Stage", {rgbA, rgbB, dimmer});
        scene = project.AddScene(area, "One");
        staticId = AddEffect(PaneTestProject::kRgb, "static", 17400, rgbA, [](JsonRequest& keys) {
            for (const char* key : {"r", "g", "b"})
                keys.AddInt(key, 255);
        });
        gradientId = AddEffect(PaneTestProject::kRgb, "gradient", 10000, rgbB, [](JsonRequest& keys) {
            keys.AddIntArray("t", {0, 10000});
            keys.AddIntArray("r", {255, 0});
            keys.AddIntArray("g", {0, 0});
            keys.AddIntArray("b", {0, 255});
        });
        levelId = AddEffect(PaneTestProject::kDimmer, "static", 10000, dimmer,
                            [](JsonRequest& keys) { keys.AddInt("v", 30); });
        facade.SetCurrentArea(area);
        frame = std::make_unique<CMainFrame>(facade);
        frame->ApplyLanguage();
        frame->move(0, 0);
        frame->resize(1400, 900);
        frame->show();
    }

    // An effect of the model's first channel group from 0 to the length, on the fixture.
    int AddEffect(int model, const char* type, int lengthMs, int fixture,
                  const std::function<void(JsonRequest&)>& keys)
    {
        const int id = project.AddLinkedEffect(area, scene, model, fixture, type, 0, lengthMs, keys);
        EXPECT_NE(id, -1);
        return id;
    }

    // The effect as the engine gives it.
    EventData Effect(int id)
    {
        JsonRequest request;
        request.AddInt("area_id", area);
        request.AddInt("scene_id", scene);
        request.AddInt("id", id);
        std::string json;
        facade.Send("SceneGetEffect", request, [&json](EventData* reply) { json = reply->json; });
        return EventData(json);
    }
    int LengthMs(int id)
    {
        const EventData effect = Effect(id);
        return effect.GetInt("tick_e") - effect.GetInt("tick_s");
    }

    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    TimelineTrackControl* Track() const { return Timelines()->TrackControl(); }
    // The block of the effect on the timeline (GUI thread), null when none shows it.
    TimelineTrackBlock* BlockOf(int effectId, int* row = nullptr) const
    {
        KitTrackModel& rows = Track()->Model();
        for (int r = 0; r < rows.RecordCount(); ++r) {
            KitTrackItem* item = rows.Record(r)->Item();
            for (int b = 0; b < item->BlockCount(); ++b) {
                auto* block = static_cast<TimelineTrackBlock*>(item->Block(b));
                if (TimelineBlockKey::Parse(block->description).effectId == effectId) {
                    if (row)
                        *row = r;
                    return block;
                }
            }
        }
        return nullptr;
    }

    // ---- steps (driver thread) ----
    void ShowScene(Driver& d)
    {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, frame.get()));
        ASSERT_NO_FATAL_FAILURE(
            realinput::ClickNamedRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), QStringLiteral("Stage")));
        KitReportGrid* scenes = d.Gui([&] { return frame->ScenesPane()->Report(); });
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItemCount() == 1; }));
        realinput::ClickGridRow(d, scenes, 0, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] {
            return facade.CurrentSceneId() == scene && Timelines()->ShowsCurrentScene() && BlockOf(staticId) && BlockOf(gradientId) && BlockOf(levelId);
        }));
    }
    // A double click on the effect's block; the dialog it opens.
    template <class T>
    T* OpenEffect(Driver& d, int effectId)
    {
        const QPoint at = d.Gui([&] {
            int row = -1;
            TimelineTrackBlock* block = BlockOf(effectId, &row);
            KitTrackModel& rows = Track()->Model();
            return block->LayoutRect(rows, rows.CellRect(row, 2)).center();
        });
        d.DoubleClick(d.Gui([&] { return static_cast<QWidget*>(Track()); }), at);
        return WaitForModalOf<T>(d);
    }
    void Picture(Driver& d, const char* name, QWidget* window)
    {
        EXPECT_TRUE(Driver::SavePicture(d.Screen(window), QStringLiteral("realinput-typed-%1.png").arg(name)));
    }

    UIDataServer facade;
    PaneTestProject project{facade};
    int area = -1, scene = -1, staticId = -1, gradientId = -1, levelId = -1;
    std::unique_ptr<CMainFrame> frame;
};

// "300" typed in V (a 0 after the 30 it shows): the range message; the level, its bar and
// the edit stay at 30, and OK keeps 30.
TEST_F(RealTypedValues, RealLevelTypedBeyondItsRangeIsToldAndKept)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(ShowScene(d));
        auto* dialog = OpenEffect<CStaticSingleV2Dialog>(d, levelId);
        ASSERT_NE(dialog, nullptr);
        CZuColorPageForSingle* page = d.Gui([&] { return dialog->Page(); });
        QLineEdit* v = d.Gui([&] { return page->Edit(); });
        ASSERT_EQ(d.Gui([&] { return v->text(); }), QStringLiteral("30"));
        const int cursor = d.Gui([&] { return page->Bar()->CursorY(); });

        d.Click(v);
        d.Key(XK_End);
        d.Type(QStringLiteral("0"));
        auto* box = WaitForModalOf<QMessageBox>(d);
        ASSERT_NE(box, nullptr);
        Picture(d, "level-range", box);
        EXPECT_EQ(AnswerMessage(d), QStringLiteral("Please enter an integer between 0 and 255."));
        ASSERT_EQ(WaitForModalOf<CStaticSingleV2Dialog>(d), dialog);
        EXPECT_EQ(d.Gui([&] { return v->text(); }), QStringLiteral("30"));
        EXPECT_EQ(d.Gui([&] { return page->m_value; }), 30);
        EXPECT_EQ(d.Gui([&] { return page->Bar()->CursorY(); }), cursor);
        EXPECT_EQ(d.Gui([&] { return dialog->GetValue(); }), 30);

        d.Click(d.Gui([&] { return static_cast<QWidget*>(dialog->OkButton()); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_EQ(d.Gui([&] { return Effect(levelId).GetInt("v"); }), 30);
    });
}

// OK on the untouched length, then on the dialog: the 17.4 s block stays 17,400 ms (435
// frames). Then H, M and S emptied: OK tells that a field is no number and the length stays;
// a click on the hundredths takes the focus there. R emptied in the colour: OK tells the same and Escape leaves
// the effect as it was.
TEST_F(RealTypedValues, RealUntouchedLengthIsKeptAndEmptiedFieldsAreTold)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(ShowScene(d));
        EXPECT_EQ(d.Gui([&] { return BlockOf(staticId)->length; }), 435);
        auto* dialog = OpenEffect<CustomColorV2Dialog>(d, staticId);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(d.Gui([&] { return dialog->m_durationMs; }), 17400);
        QWidget* sizeButton = d.Gui([&] { return dialog->ToolBar()->widgetForAction(dialog->Action(32844)); });
        d.Click(sizeButton);
        auto* duration = WaitForModalOf<CDurationDialogV2>(d);
        ASSERT_NE(duration, nullptr);
        EXPECT_EQ(d.Gui([&] {
            return QStringList{duration->HoursEdit()->text(), duration->MinutesEdit()->text(),
                               duration->SecondsEdit()->text(), duration->HundredthsEdit()->text()};
        }),
                  (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("17"), QStringLiteral("40")}));
        d.Click(d.Gui([&] { return static_cast<QWidget*>(duration->OkButton()); }));
        ASSERT_EQ(WaitForModalOf<CustomColorV2Dialog>(d), dialog);
        EXPECT_EQ(d.Gui([&] { return dialog->m_durationMs; }), 17400);
        d.Click(d.Gui([&] { return static_cast<QWidget*>(dialog->OkButton()); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_EQ(d.Gui([&] { return LengthMs(staticId); }), 17400);
        EXPECT_EQ(d.Gui([&] { return BlockOf(staticId)->length; }), 435);

        const std::string before = d.Gui([&] { return Effect(staticId).json; });
        dialog = OpenEffect<CustomColorV2Dialog>(d, staticId);
        ASSERT_NE(dialog, nullptr);
        d.Click(d.Gui([&] { return dialog->ToolBar()->widgetForAction(dialog->Action(32844)); }));
        duration = WaitForModalOf<CDurationDialogV2>(d);
        ASSERT_NE(duration, nullptr);
        QLineEdit* hundredths = d.Gui([&] { return duration->HundredthsEdit(); });
        d.Click(hundredths);
        EXPECT_TRUE(d.WaitUntil([&] { return hundredths->hasFocus(); }));
        for (QLineEdit* edit : d.Gui([&] {
                 return std::vector<QLineEdit*>{duration->HoursEdit(), duration->MinutesEdit(), duration->SecondsEdit()};
             }))
            Empty(d, edit);
        Picture(d, "duration-emptied", duration);
        d.Click(d.Gui([&] { return static_cast<QWidget*>(duration->OkButton()); }));
        EXPECT_EQ(AnswerMessage(d), QStringLiteral("Please enter an integer."));
        ASSERT_EQ(WaitForModalOf<CDurationDialogV2>(d), duration);
        EXPECT_TRUE(d.Gui([&] { return duration->HoursEdit()->hasFocus(); }));
        EXPECT_EQ(d.Gui([&] { return duration->m_frames; }), 435);
        d.Key(XK_Escape);
        ASSERT_EQ(WaitForModalOf<CustomColorV2Dialog>(d), dialog);
        EXPECT_EQ(d.Gui([&] { return dialog->m_durationMs; }), 17400);

        QLineEdit* red = d.Gui([&] { return dialog->Editor()->Edit(0); });
        Empty(d, red);
        d.Click(d.Gui([&] { return static_cast<QWidget*>(dialog->OkButton()); }));
        EXPECT_EQ(AnswerMessage(d), QStringLiteral("Please enter an integer."));
        ASSERT_EQ(WaitForModalOf<CustomColorV2Dialog>(d), dialog);
        EXPECT_TRUE(d.Gui([&] { return red->hasFocus(); }));
        EXPECT_EQ(d.Gui([&] { return dialog->m_red; }), 255);
        d.Key(XK_Escape);
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_EQ(d.Gui([&] { return Effect(staticId).json; }), before);
    });
}

// Each field of the length clicked, then digits typed: they land in the field clicked, and
// the read-only hundredths take them in nowhere. 8 in the seconds, then "500" after a click
// on the hundredths, leaves 8.40 s (not the room's bound); OK sets the last length shown on
// the effect.
TEST_F(RealTypedValues, RealDigitsTypedAfterAClickOnALengthFieldLandThere)
{
    struct Step {
        int field;  // 0 hours, 1 minutes, 2 seconds, 3 hundredths
        const char* typed;
        QStringList shown;  // hours, minutes, seconds, hundredths afterwards
    };
    // A 0 typed into hours or minutes shows only where it landed: in the seconds it would
    // make them 0.
    const Step steps[] = {
        {2, "8", {"0", "0", "8", "40"}},  {3, "500", {"0", "0", "8", "40"}}, {2, "12", {"0", "0", "12", "40"}},
        {0, "0", {"0", "0", "12", "40"}}, {1, "0", {"0", "0", "12", "40"}},  {3, "3", {"0", "0", "12", "40"}},
    };
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(ShowScene(d));
        auto* dialog = OpenEffect<CustomColorV2Dialog>(d, staticId);
        ASSERT_NE(dialog, nullptr);
        d.Click(d.Gui([&] { return dialog->ToolBar()->widgetForAction(dialog->Action(32844)); }));
        auto* duration = WaitForModalOf<CDurationDialogV2>(d);
        ASSERT_NE(duration, nullptr);
        const std::vector<QLineEdit*> fields = d.Gui([&] {
            return std::vector<QLineEdit*>{duration->HoursEdit(), duration->MinutesEdit(), duration->SecondsEdit(),
                                           duration->HundredthsEdit()};
        });
        auto shown = [&] {
            return d.Gui([&] {
                QStringList texts;
                for (QLineEdit* field : fields)
                    texts.append(field->text());
                return texts;
            });
        };
        for (const Step& step : steps) {
            QLineEdit* field = fields[size_t(step.field)];
            d.Click(field);
            ASSERT_TRUE(d.WaitUntil([&] { return field->hasFocus(); })) << step.field;
            d.SelectAllAndType(QString::fromLatin1(step.typed));
            d.Settle();
            EXPECT_EQ(shown(), step.shown) << step.field << " " << step.typed;
        }
        Picture(d, "duration-typed-fields", duration);
        d.Click(d.Gui([&] { return static_cast<QWidget*>(duration->OkButton()); }));
        ASSERT_EQ(WaitForModalOf<CustomColorV2Dialog>(d), dialog);
        d.Click(d.Gui([&] { return static_cast<QWidget*>(dialog->OkButton()); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_TRUE(d.WaitUntil([&] { return LengthMs(staticId) == 12400; })) << d.Gui([&] { return LengthMs(staticId); });
    });
}

// The 10 s gradient dragged 1 s to the right, then made 5 s long in its dialog (Edit on the
// block's menu, Size, OK, OK): Ctrl+Z leaves the block where the drag put it with the 5 s the
// dialog set, on the timeline and in the engine. A later drag is undone alone, and a second
// Ctrl+Z then changes nothing.
TEST_F(RealTypedValues, RealCtrlZAfterADialogKeepsWhatTheDialogSet)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(ShowScene(d));
        d.Gui([&] { Track()->Model().SetViewRange(0, 600); });
        auto onBlock = [&] {
            return d.Gui([&] {
                int row = -1;
                TimelineTrackBlock* block = BlockOf(gradientId, &row);
                KitTrackModel& rows = Track()->Model();
                return block->LayoutRect(rows, rows.CellRect(row, 2)).center();
            });
        };
        auto dragRight = [&](int frames) {
            const QPoint from = onBlock();
            const int pixels = d.Gui([&] { return qRound(frames * Track()->Model().PixelsPerFrame()); });
            d.MoveTo(Track(), from);
            d.Press();
            for (int step = 1; step <= 5; ++step)
                d.MoveTo(Track(), from + QPoint(pixels * step / 5, 0));
            d.Release();
        };
        auto blockSpan = [&] { return d.Gui([&] { return std::pair{int(BlockOf(gradientId)->position), int(BlockOf(gradientId)->length)}; }); };
        auto engineSpan = [&] {
            return d.Gui([&] {
                const EventData effect = Effect(gradientId);
                return std::pair{effect.GetInt("tick_s"), effect.GetInt("tick_e")};
            });
        };
        ASSERT_EQ(blockSpan(), (std::pair{0, 250}));

        dragRight(25);
        ASSERT_TRUE(d.WaitUntil([&] { return BlockOf(gradientId)->position == 25; }));
        EXPECT_EQ(engineSpan(), (std::pair{1000, 11000}));

        d.Click(d.Gui([&] { return static_cast<QWidget*>(Track()); }), onBlock(), Driver::Right);
        auto* menu = qobject_cast<QMenu*>(d.WaitForPopup());
        ASSERT_NE(menu, nullptr);
        const QPoint edit = d.Gui([&] {
            for (QAction* action : menu->actions())
                if (action->text() == LanguageTexts::Instance().GetText("ID_BLOCK_EDIT"))
                    return menu->actionGeometry(action).center();
            return QPoint(-1, -1);
        });
        ASSERT_NE(edit, QPoint(-1, -1));
        d.Click(menu, edit);
        auto* dialog = WaitForModalOf<CGradientColorDialog>(d);
        ASSERT_NE(dialog, nullptr);
        QWidget* size = d.Gui([&] { return dialog->ToolBar()->widgetForAction(dialog->Action(32849)); });
        ASSERT_NE(size, nullptr);
        d.Click(size);
        auto* duration = WaitForModalOf<CDurationDialogV2>(d);
        ASSERT_NE(duration, nullptr);
        QLineEdit* seconds = d.Gui([&] { return duration->SecondsEdit(); });
        Empty(d, seconds);
        d.Type(QStringLiteral("5"));
        d.Click(d.Gui([&] { return static_cast<QWidget*>(duration->OkButton()); }));
        ASSERT_EQ(WaitForModalOf<CGradientColorDialog>(d), dialog);
        d.Click(d.Gui([&] { return static_cast<QWidget*>(dialog->OkButton()); }));
        ASSERT_TRUE(d.WaitForNoModal());
        ASSERT_TRUE(d.WaitUntil([&] { return BlockOf(gradientId)->length == 125; }));
        EXPECT_EQ(engineSpan(), (std::pair{1000, 6000}));

        d.Click(d.Gui([&] { return static_cast<QWidget*>(Track()); }), d.Gui([&] { return Track()->Model().RowsRect().bottomRight() - QPoint(5, 5); }));
        d.Key(XK_z, Qt::ControlModifier);
        d.Settle();
        EXPECT_EQ(blockSpan(), (std::pair{25, 125}));
        EXPECT_EQ(engineSpan(), (std::pair{1000, 6000}));

        dragRight(25);
        ASSERT_TRUE(d.WaitUntil([&] { return BlockOf(gradientId)->position == 50; }));
        EXPECT_EQ(engineSpan(), (std::pair{2000, 7000}));
        d.Key(XK_z, Qt::ControlModifier);
        EXPECT_TRUE(d.WaitUntil([&] { return BlockOf(gradientId)->position == 25; }));
        d.Key(XK_z, Qt::ControlModifier);
        d.Settle();
        EXPECT_EQ(blockSpan(), (std::pair{25, 125}));
        EXPECT_EQ(engineSpan(), (std::pair{1000, 6000}));
        Picture(d, "undo-keeps-dialog-length", frame.get());
    });
}

// A colour typed into the gradient's chooser, then one Escape: the dialog is gone and the
// effect is as it was.
TEST_F(RealTypedValues, RealEscapeClosesTheGradientDialogAsCancel)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(ShowScene(d));
        const std::string before = d.Gui([&] { return Effect(gradientId).json; });
        auto* dialog = OpenEffect<CGradientColorDialog>(d, gradientId);
        ASSERT_NE(dialog, nullptr);
        QColorDialog* chooser = d.Gui([&] { return dialog->Chooser(); });
        QSpinBox* field = d.Gui([&]() -> QSpinBox* {
            for (QSpinBox* spin : chooser->findChildren<QSpinBox*>())
                if (spin->isVisible())
                    return spin;
            return nullptr;
        });
        ASSERT_NE(field, nullptr);
        d.Click(field);
        d.SelectAllAndType(QStringLiteral("77"));
        ASSERT_TRUE(d.WaitUntil([&] { return chooser->currentColor() != QColor(255, 0, 0); }));
        Picture(d, "gradient-before-escape", dialog);
        d.Key(XK_Escape);
        EXPECT_TRUE(d.WaitForNoModal(3000)) << "the dialog stayed open";
        EXPECT_EQ(d.Gui([&] { return Effect(gradientId).json; }), before);
    });
}

// The whole program with the "RGB wash rig" template, for the patch manager and the Areas
// editor of its ribbon.
class RealDialogKeys : public DemoProgramTest {
protected:
    void SetUp() override { StartDemo(true); }

};

// Enter on the focused Cancel, and on the focused OK, of each dialog presses that button.
TEST_F(RealDialogKeys, RealEnterPressesTheFocusedOkOrCancel)
{
    const struct {
        int command;
        int okId;
        int cancelId;
    } dialogs[] = {
        {CMainFrame::ID_ADD_FIXTURE, CPatchManager::IdOkButton, CPatchManager::IdCancelButton},
        {CMainFrame::ID_EDIT_AREA_FIXTURE, CEditArea::kOkId, CEditArea::kCancelId},
    };
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, frame));
        for (const auto& dialog : dialogs) {
            for (const auto& [buttonId, expected] :
                 {std::pair{dialog.cancelId, int(QDialog::Rejected)}, std::pair{dialog.okId, int(QDialog::Accepted)}}) {
                ASSERT_NO_FATAL_FAILURE(realinput::ClickRibbonButton(d, frame->RibbonBar(), dialog.command));
                auto* window = qobject_cast<QDialog*>(d.WaitForModal());
                ASSERT_NE(window, nullptr) << dialog.command;
                auto result = std::make_shared<int>(-1);
                QPushButton* button = d.Gui([&] {
                    QObject::connect(window, &QDialog::finished, [result](int r) { *result = r; });
                    return KitIds::Find<QPushButton>(window, buttonId);
                });
                ASSERT_NE(button, nullptr) << buttonId;
                d.Gui([&] { button->setFocus(Qt::TabFocusReason); });
                ASSERT_TRUE(d.WaitUntil([&] { return button->hasFocus(); }));
                d.Key(XK_Return);
                EXPECT_TRUE(d.WaitForNoModal()) << dialog.command << " " << buttonId;
                EXPECT_EQ(d.Gui([&] { return *result; }), expected) << dialog.command << " " << buttonId;
            }
        }
    });
}

}  // namespace
