/*
 * Checks when the items of the pane's two lists can be dragged and what a finished drag reports.
 * The pane learns its state from two facade callbacks, from the rows-built notice and from tab
 * changes, which the tests drive through rectsPage, rectIds, RowsBuilt and the tab bar. Results
 * are read from the icons, from Draggable, from the recorded drops and from the listener's events.
 * The pane is really shown, because visibility and item positions are part of what is compared.
 */
#include "PaneTestProject.h"
#include "QStringPrinter.h"

#include <client/IPanelObserver.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>
#include <timeline/CEffectsPane.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "TestPicture.h"

namespace {

// Whether an item shows its grey (cannot be dragged) icon.
bool ShowsGrey(const QListWidgetItem* item)
{
    const QImage image = item->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    // An item without an icon does not count as grey, so a missing picture cannot pass for a
    // disabled one.
    if (image.isNull())
        return false;
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Mostly transparent edge pixels are skipped, and channels may differ by up to 24
            // before a pixel counts as coloured, so a slightly tinted grey is still grey.
            if (c.alpha() > 128 && (std::abs(c.red() - c.green()) > 24 || std::abs(c.green() - c.blue()) > 24))
                ++coloured;
        }
    return coloured == 0;
}

// One call of the pane's dropEffect: the release point in global pixels, the item's text as shown,
// and its key, which does not depend on the language.
struct Drop {
    QPoint point;
    QString text;
    std::string key;
};

// The pane on a facade without engine; the groups pane's page and rectangles are set by
// the test.
class EffectsPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseEnglishTexts());
        // Both callbacks read the members when they are called, so a test can change rectsPage or
        // rectIds at any time without installing them again.
        facade.windows.groupsPaneShowsRects = [this] { return rectsPage; };
        facade.windows.mainGridRects = [this](std::vector<int>& ids, int& selected) {
            ids = rectIds;
            selected = -1;
        };
        facade.AddObserver(&listener);
        pane.CreatePane();
        pane.ApplyLanguage();
        pane.dropEffect = [this](QPoint point, const QString& text, const std::string& key) {
            drops.push_back({point, text, key});
        };
        pane.resize(520, 300);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }
    // The listener is declared after the facade and so is destroyed before it; it has to be taken
    // off the facade while it still exists.
    void TearDown() override { facade.RemoveObserver(&listener); }

    void RowsBuilt(bool hasRows)
    {
        // The notice carries the address of this local flag, which is valid only until
        // NotifyObservers returns.
        bool flag = hasRows;
        facade.NotifyObservers(&listener, PanelEvent::TimelineRowsBuilt, reinterpret_cast<intptr_t>(&flag));
    }

    std::vector<bool> GreyItems(CEffectList* list)
    {
        std::vector<bool> grey;
        for (int i = 0; i < list->count(); ++i)
            grey.push_back(ShowsGrey(list->item(i)));
        return grey;
    }

    static void Mouse(CEffectList* list, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        // Item views receive their mouse input on the viewport, so the events go there and `at` is
        // in its coordinates. A move names no button of its own; the ones held down are in
        // `buttons`.
        QWidget* target = list->viewport();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // Presses on the item, moves away and releases at `to` (list viewport pixels).
    void DragItem(CEffectList* list, int row, QPoint to, bool pressAgain = false)
    {
        const QPoint from = list->visualItemRect(list->item(row)).center();
        Mouse(list, QEvent::MouseButtonPress, from, Qt::LeftButton);
        // A first move near the item, so the list sees the pointer travel before it reaches `to`.
        Mouse(list, QEvent::MouseMove, from + QPoint(30, 30), Qt::LeftButton);
        Mouse(list, QEvent::MouseMove, to, Qt::LeftButton);
        if (pressAgain)
            Mouse(list, QEvent::MouseButtonPress, to, Qt::LeftButton);
        Mouse(list, QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    UIDataServer facade;
    PanelListener listener;
    // Constructed with the facade, so it must be declared after it; it is then also destroyed
    // first.
    CEffectsPane pane{facade};
    bool rectsPage = false;
    std::vector<int> rectIds;
    std::vector<Drop> drops;
};

TEST_F(EffectsPaneTest, StartsGreyWithTheEffectsListShownAndNothingDraggable)
{
    EXPECT_EQ(pane.Tabs()->tabText(0), QStringLiteral("Effects"));
    EXPECT_EQ(pane.Tabs()->tabText(1), QStringLiteral("Matrix Effects"));
    EXPECT_TRUE(pane.EffectsList()->isVisible());
    EXPECT_FALSE(pane.MatrixList()->isVisible());
    std::vector<QString> texts;
    for (int i = 0; i < pane.EffectsList()->count(); ++i)
        texts.push_back(pane.EffectsList()->item(i)->text());
    EXPECT_EQ(texts, (std::vector<QString>{"Static", "Gradient", "Curve", "Color Mixing"}));
    EXPECT_EQ(pane.MatrixList()->item(0)->text(), QStringLiteral("Matrix"));
    EXPECT_EQ(GreyItems(pane.EffectsList()), std::vector<bool>(4, true));
    EXPECT_EQ(GreyItems(pane.MatrixList()), std::vector<bool>{true});

    pane.EffectsList()->setCurrentRow(0);
    // The same gesture that succeeds on an enabled list has to leave no drop here.
    DragItem(pane.EffectsList(), 0, QPoint(200, 200));
    EXPECT_TRUE(drops.empty());
}

// What the timeline's rows-built notice does on each tab.
TEST_F(EffectsPaneTest, RowsBuiltEnablesTheListOfTheShownTab)
{
    // On the Effects tab, rows free the effects list. On the Matrix tab, the matrix list is freed
    // when there are no rows and the groups pane shows rectangles. The other two cases leave both
    // lists grey.
    const struct {
        int tab;
        bool hasRows;
        bool rectsPage;
        std::vector<bool> effectsGrey;
        bool matrixGrey;
    } cases[] = {
        {0, true, false, {false, false, false, false}, true},
        {0, false, true, {true, true, true, true}, true},
        {1, false, true, {true, true, true, true}, false},
        {1, true, false, {true, true, true, true}, true},
    };
    for (const auto& c : cases) {
        // The pane is shared by all cases, so both lists are put back to disabled first.
        pane.SetEffectsListEnabled(false);
        pane.SetMatrixListEnabled(false);
        rectIds.clear();  // the tab change itself enables nothing
        pane.Tabs()->setCurrentIndex(c.tab);
        // Set only after the tab change, so that the notice alone accounts for the result.
        rectsPage = c.rectsPage;
        RowsBuilt(c.hasRows);
        const std::string at = "tab " + std::to_string(c.tab) + " rows " + std::to_string(c.hasRows);
        EXPECT_EQ(GreyItems(pane.EffectsList()), c.effectsGrey) << at;
        EXPECT_EQ(GreyItems(pane.MatrixList()), std::vector<bool>{c.matrixGrey}) << at;
        EXPECT_EQ(pane.EffectsList()->Draggable().size(), c.effectsGrey[0] ? 0u : 4u) << at;
        EXPECT_EQ(pane.MatrixList()->Draggable().size(), c.matrixGrey ? 0u : 1u) << at;
        // Cleared before going back, because returning to the Effects tab with rectangles shown
        // would itself enable the effects list.
        rectsPage = false;
        pane.Tabs()->setCurrentIndex(0);
    }
}

TEST_F(EffectsPaneTest, MatrixTabEnablesAndAnnouncesOnlyWithRectangles)
{
    // Without rectangles the change of tab neither enables the matrix list nor tells the
    // observers.
    pane.Tabs()->setCurrentIndex(1);
    EXPECT_FALSE(pane.EffectsList()->isVisible());
    EXPECT_TRUE(pane.MatrixList()->isVisible());
    EXPECT_TRUE(GreyItems(pane.MatrixList())[0]);
    EXPECT_TRUE(listener.events.empty());

    // QTabBar reports only a change of index, so the test has to leave the Matrix tab before it
    // can enter it again.
    pane.Tabs()->setCurrentIndex(0);
    rectIds = {4, 9};
    pane.Tabs()->setCurrentIndex(1);
    EXPECT_FALSE(GreyItems(pane.MatrixList())[0]);
    EXPECT_EQ(listener.events, (std::vector<PanelListener::Event>{{PanelEvent::FixtureSelectionChanged, 0}}));

    // Back on the Effects tab while the groups pane shows its rectangles: the effects
    // list can be dragged from even after the timeline reported no rows.
    RowsBuilt(false);
    // With rectsPage still false the return enables nothing; the second return below differs only
    // in that flag.
    pane.Tabs()->setCurrentIndex(0);
    EXPECT_EQ(GreyItems(pane.EffectsList()), std::vector<bool>(4, true));
    pane.Tabs()->setCurrentIndex(1);
    rectsPage = true;
    pane.Tabs()->setCurrentIndex(0);
    EXPECT_EQ(GreyItems(pane.EffectsList()), std::vector<bool>(4, false));
}

TEST_F(EffectsPaneTest, DraggingAnEnabledItemDropsItsTextKeyAndReleasePoint)
{
    RowsBuilt(true);
    const QPoint release(300, 120);
    pane.EffectsList()->setCurrentRow(1);
    DragItem(pane.EffectsList(), 1, release);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].text, QStringLiteral("Gradient"));
    EXPECT_EQ(drops[0].key, "ID_EFFECT_GRADIENT");
    // The drag was given in viewport pixels, but the drop has to report the global position.
    EXPECT_EQ(drops[0].point, pane.EffectsList()->viewport()->mapToGlobal(release));
    EXPECT_FALSE(pane.EffectsList()->IsDragging());

    // A second press during the drag cancels it.
    pane.EffectsList()->setCurrentRow(3);
    // The count stays at 1: after the second press, the release at the same point must not produce
    // a drop.
    DragItem(pane.EffectsList(), 3, release, true);
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_FALSE(pane.EffectsList()->IsDragging());

    // The matrix list drags its one item once it is enabled.
    rectIds = {7};
    // Entering the tab with a rectangle present is what enables the matrix list; no rows notice is
    // needed.
    pane.Tabs()->setCurrentIndex(1);
    pane.MatrixList()->setCurrentRow(0);
    DragItem(pane.MatrixList(), 0, release);
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[1].key, "ID_EFFECT_MATRIX");
}

TEST_F(EffectsPaneTest, TextsFollowTheLanguage)
{
    const struct {
        const char* language;
        std::vector<QString> items;
        QString matrixTab;
    } cases[] = {
        {"chinese", {"静态", "渐变", "曲线", "混色", "矩阵"}, "矩阵效果"},
        {"english", {"Static", "Gradient", "Curve", "Color Mixing", "Matrix"}, "Matrix Effects"},
    };
    for (const auto& c : cases) {
        LanguageTexts::Instance().SetLanguage(c.language);
        // Setting the language changes only the shared texts; the pane's items and tabs are
        // compared after it has been told to apply them.
        pane.ApplyLanguage();
        std::vector<QString> items;
        for (int i = 0; i < pane.EffectsList()->count(); ++i)
            items.push_back(pane.EffectsList()->item(i)->text());
        // The matrix item is appended, so the fifth expected text belongs to the other list.
        items.push_back(pane.MatrixList()->item(0)->text());
        EXPECT_EQ(items, c.items) << c.language;
        EXPECT_EQ(pane.Tabs()->tabText(1), c.matrixTab) << c.language;
    }
}

// The pane as a person sees it (build tree: effects-pane.png): coloured icons with their
// texts under them, the tab bar above.
TEST_F(EffectsPaneTest, Screenshot)
{
    // Enables the effects list, as the icons would otherwise be grey and the colour check below
    // would fail.
    RowsBuilt(true);
    QApplication::processEvents();
    const QImage image = pane.grab().toImage();
    EXPECT_TRUE(KeepTestPicture(image, "effects-pane.png"));
    const QRect staticIcon = pane.EffectsList()->visualItemRect(pane.EffectsList()->item(0));
    // The icon sits above the text, so the sample is taken at half the item's width and 20 pixels
    // below its top.
    const QPoint centre = pane.EffectsList()->viewport()->mapTo(&pane, staticIcon.topLeft()) +
                          QPoint(staticIcon.width() / 2, 20);
    // The position is in logical pixels while the grabbed image is in device pixels, hence the
    // factor on scaled displays.
    const QColor c = image.pixelColor(centre * image.devicePixelRatio());
    EXPECT_GT(c.red(), c.green() + 60) << "the static icon is red";
}

}  // namespace
