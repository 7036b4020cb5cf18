#include "GridTestSupport.h"
#include "ListeningAccessibility.h"
#include "QStringPrinter.h"

#include <kit/KitAccessible.h>
#include <kit/KitMessageBox.h>

#include <QAccessible>

#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <utility>
#include "TestPicture.h"

namespace {

const QColor kCell(105, 105, 200);
const QColor kYellow(255, 255, 0);
const QColor kBackground(83, 83, 83);
const QColor kGridLine(100, 100, 100);

TEST_F(GridTest, LoadingSkipsUnknownFixturesAndReportsAnEmptySelection)
{
    engine->Fixture(1, 100, 100);
    engine->Fixture(3, 200, 100);
    grid->SetFixtures({3, 99, 3, 1});  // 99 was deleted since; 3 is listed twice
    EXPECT_EQ(grid->cells.size(), 2u);
    EXPECT_NE(grid->Cell(1), nullptr);
    EXPECT_EQ(grid->Cell(99), nullptr);
    EXPECT_EQ(listener.heard, (std::vector<std::vector<int>>{{}}));
    EXPECT_TRUE(grid->HoverTimerActive());

    // An unknown area leaves the grid as it was; a known one shows its fixtures.
    grid->ShowArea(5);
    EXPECT_EQ(grid->cells.size(), 2u);
    engine->Area(5, {1});
    grid->ShowArea(5);
    EXPECT_EQ(grid->cells.size(), 1u);
}

TEST_F(GridTest, SelectionIsReportedAndSetsTheGroupToolbar)
{
    for (int id = 1; id <= 5; ++id)
        engine->Fixture(id, 40.0f * id, 40);
    grid->SetFixtures({1, 2, 3, 4, 5});
    listener.heard.clear();

    struct Case {
        std::function<void()> act;
        std::vector<int> reported;
        bool add, line;
    } cases[] = {
        {[&] { grid->SelectFixtures({3, 1, 2}); }, {3, 1, 2}, true, false},
        {[&] { grid->SelectFixtures({1, 2, 3, 4}); }, {1, 2, 3, 4}, true, true},
        {[&] { grid->SelectFixtures({2, 99}); }, {2, 99}, true, false},  // reported as given
        {[&] { grid->SelectAll(); }, {1, 2, 3, 4, 5}, true, true},
        {[&] { grid->HalfSelect(); }, {1, 3, 5}, true, false},
        {[&] { grid->InvertSelection(); }, {2, 4}, true, false},
        {[&] { grid->UnselectAll(); }, {}, false, false},
    };
    for (const Case& c : cases) {
        listener.heard.clear();
        buttons.clear();
        c.act();
        ASSERT_EQ(listener.heard.size(), 1u);
        EXPECT_EQ(listener.heard[0], c.reported);
        EXPECT_EQ(buttons[CGroupGrid::ButtonAdd], c.add);
        EXPECT_EQ(buttons[CGroupGrid::ButtonLine], c.line);
        EXPECT_EQ(buttons[CGroupGrid::ButtonMatrix], c.line);
    }
    EXPECT_FALSE(buttons.at(CGroupGrid::ButtonRename));  // none selected: Delete, Rename, Order off too
    grid->layoutLocked = true;
    grid->UpdateGroupToolbar(4);
    EXPECT_TRUE(buttons[CGroupGrid::ButtonAdd]);
    EXPECT_FALSE(buttons[CGroupGrid::ButtonCricle]);

    // Without scenes the toolbar follows but no pane hears of it; while the fixture-order
    // dialog is open nothing happens at all.
    listener.heard.clear();
    buttons.clear();
    scenesListed = false;
    grid->SelectAll();
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_TRUE(buttons[CGroupGrid::ButtonAdd]);
    buttons.clear();
    facade.notifyGridSelection = false;
    grid->UnselectAll();
    EXPECT_TRUE(buttons.empty());
    std::vector<int> selected;
    grid->GetSelectedFixtureIds(selected);
    EXPECT_TRUE(selected.empty());
}

TEST_F(GridTest, MouseSelectsByClickAndBandAndDragsTheSelection)
{
    engine->Fixture(1, 100, 100);
    engine->Fixture(2, 200, 100);
    engine->Fixture(3, 300, 200);
    grid->SetFixtures({1, 2, 3});
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    std::vector<int> clicked;
    grid->orderOwner = [&](int id) { clicked.push_back(id); };
    listener.heard.clear();

    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(100, 100));  // on the corner of 1
    EXPECT_EQ(grid->SelectedIds(), (std::vector<int>{1}));
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(50, 250));  // empty space
    EXPECT_TRUE(grid->SelectedIds().empty());
    // A band from (150, 90) to (340, 215) takes 2 and 3.
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, QPoint(150, 90));
    QTest::mouseMove(grid.get(), QPoint(250, 150));
    QTest::mouseMove(grid.get(), QPoint(340, 215));
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, QPoint(340, 215));
    EXPECT_EQ(grid->SelectedIds(), (std::vector<int>{2, 3}));
    EXPECT_EQ(grid->rubberBand.left, -1);
    EXPECT_EQ(listener.heard.back(), (std::vector<int>{2, 3}));

    // Pressing a selected fixture drags the whole selection.
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, QPoint(210, 110));
    QTest::mouseMove(grid.get(), QPoint(190, 130));
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, QPoint(190, 130));
    EXPECT_FLOAT_EQ(engine->fixtures[2]->pos_x, 180);
    EXPECT_FLOAT_EQ(engine->fixtures[2]->pos_y, 120);
    EXPECT_FLOAT_EQ(engine->fixtures[3]->pos_x, 280);
    EXPECT_FLOAT_EQ(engine->fixtures[1]->pos_x, 100);
    EXPECT_EQ(grid->SelectedIds(), (std::vector<int>{2, 3}));
    // Locked, nothing moves.
    grid->layoutLocked = true;
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, QPoint(190, 130));
    QTest::mouseMove(grid.get(), QPoint(230, 170));
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, QPoint(230, 170));
    EXPECT_FLOAT_EQ(engine->fixtures[2]->pos_x, 180);

    EXPECT_TRUE(PumpGridUntil([&] { return clicked.size() >= 3; }));
    EXPECT_EQ(clicked, (std::vector<int>{1, 2, 2}));
    // The move went to the engine, once for each fixture; the locked drag sent nothing.
    EXPECT_EQ(engine->Sent("UpdateFixture"), (std::vector<std::string>{R"({"id":2,"pos_x":180.0,"pos_y":120.0})",
                                                                      R"({"id":3,"pos_x":280.0,"pos_y":220.0})"}));
}

TEST_F(GridTest, ClickInTheAreaEditorMovesTheFixtureBetweenAreas)
{
    for (int id = 1; id <= 5; ++id)
        engine->Fixture(id, 40.0f * id, 40);
    grid->SetFixtures({1, 2, 3, 4, 5});
    grid->areaEditorMode = true;
    grid->editedAreaId = 2;
    int reloads = 0;
    grid->host.loadAreaList = [&] { ++reloads; };
    std::vector<QString> boxes;
    KitMessageBox::Scope answer([&](const KitMessageBox::Request& r) {
        boxes.push_back(r.text);
        return int(KitMessageBox::AnswerOk);
    });
    engine->AnswerWith("ForEachArea", {R"({"id":1,"fixture_ids":[1,2,3,4,5]})", R"({"id":2,"fixture_ids":[4]})",
                                       R"({"id":3,"fixture_ids":[2,5]})"});
    engine->Answer("UpdateArea", [](EventData*) { return 0; });

    grid->LeftButtonDown({85, 45});  // fixture 2, not selected yet
    grid->LeftButtonUp({85, 45});
    EXPECT_EQ(engine->Sent("UpdateArea"),
              (std::vector<std::string>{R"({"id":3,"fixture_ids":[5]})", R"({"id":2,"fixture_ids":[2,4]})"}));
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(boxes.empty());

    engine->ClearRequests();
    engine->AnswerWith("ForEachArea", {}, 1);
    engine->Answer("UpdateArea", [](EventData*) { return 1; });
    grid->AddFixturesToEditedArea({3}, 2);
    EXPECT_EQ(boxes, (std::vector<QString>{"editArea ForEachArea error", "EditArea UpdateArea error"}));
    EXPECT_EQ(engine->Sent("UpdateArea"), (std::vector<std::string>{R"({"id":2,"fixture_ids":[3]})"}));
    grid->AddFixturesToEditedArea({3}, 0);  // no area edited: nothing
    EXPECT_EQ(engine->Sent("UpdateArea").size(), 1u);
}

TEST_F(GridTest, RectanglesAreDrawnInWholeCellsAndMoved)
{
    grid->fixtureMode = false;
    bool adding = true;
    int unchecked = 0;
    std::vector<int> chosen;
    grid->host.addRectToggleChecked = [&] { return adding; };
    grid->host.uncheckAddRectToggle = [&] { ++unchecked, adding = false; };
    grid->host.selectRectFromGrid = [&](int index) { chosen.push_back(index); };
    engine->AnswerWith("AddRect", {R"({"id":1})"});

    grid->LeftButtonDown({100, 100});
    grid->MouseMove({170, 125});
    EXPECT_EQ(grid->newRectBand, (GridRect{100, 100, 160, 130}));
    grid->LeftButtonUp({170, 125});
    EXPECT_EQ(engine->Sent("AddRect"), (std::vector<std::string>{R"({"area_id":1,"l":100,"t":100,"r":160,"b":130,"id":1})"}));
    EXPECT_EQ(grid->rects, (std::vector<GridRect>{{100, 100, 160, 130}}));
    EXPECT_EQ(grid->rectIds, (std::vector<int>{1}));
    EXPECT_EQ(grid->nextRectId, 2);
    EXPECT_EQ(unchecked, 1);
    EXPECT_TRUE(grid->newRectBand.IsZero());

    // Moving it: press inside, drag, release; a move after the release drags nothing.
    grid->LeftButtonDown({110, 110});
    EXPECT_EQ(chosen, (std::vector<int>{0}));
    grid->MouseMove({140, 170});
    EXPECT_TRUE(grid->rectDragging);
    grid->LeftButtonUp({140, 170});
    EXPECT_EQ(engine->Sent("UpdateRect"),
              (std::vector<std::string>{R"({"area_id":1,"id":1,"l":130,"t":160,"r":190,"b":190})"}));
    EXPECT_EQ(grid->rects[0], (GridRect{130, 160, 190, 190}));
    EXPECT_EQ(grid->selectedRect, -1);
    grid->MouseMove({10, 10});
    EXPECT_FALSE(grid->rectDragging);

    // Refused by the engine (the id is taken): the rectangle goes again.
    engine->AnswerWith("AddRect", {}, 1);
    adding = true;
    grid->LeftButtonDown({250, 50});
    grid->LeftButtonUp({250, 50});
    EXPECT_EQ(grid->rects.size(), 1u);
    EXPECT_EQ(grid->rectIds, (std::vector<int>{1}));
}

TEST_F(GridTest, PaintingShowsCellsSelectionAndPreviews)
{
    engine->Fixture(1, 100, 100);
    engine->Fixture(2, 200, 100);
    engine->Fixture(3, 300, 100);
    grid->SetFixtures({1, 2, 3});
    grid->SelectFixtures({1});

    const QImage& normal = grid->RenderBackBuffer();
    EXPECT_EQ(normal.size(), QSize(400, 300));
    EXPECT_EQ(Pixel(normal, 0, 50), kGridLine);      // the frame
    EXPECT_EQ(Pixel(normal, 10, 50), kGridLine);     // a grid line every 10 units
    EXPECT_EQ(Pixel(normal, 15, 55), kBackground);
    EXPECT_EQ(Pixel(normal, 115, 110), kCell);       // cell interior
    EXPECT_EQ(Pixel(normal, 100, 110), kYellow);     // selected: yellow outline
    EXPECT_EQ(Pixel(normal, 129, 110), kYellow);
    EXPECT_EQ(Pixel(normal, 200, 110), QColor(Qt::black));  // unselected: black outline
    EXPECT_EQ(Pixel(normal, 215, 110), kCell);
    EXPECT_NE(Pixel(normal, 205, 125), kCell);       // the number box under the top edge
    KeepTestPicture(normal, "groupgrid.png");

    // At zoom 0.4 the cells shrink and lose their number boxes.
    grid->zoomIndex = 1;
    const QImage& small = grid->RenderBackBuffer();
    EXPECT_EQ(Pixel(small, 82, 50), kCell);
    EXPECT_EQ(Pixel(small, 82, 45), kCell);
    grid->zoomIndex = 0;

    // An effect dialog: its fixtures in the preview colour, the others black, no cells.
    facade.drawGridCells = false;
    grid->previewFixtureIds = {2};
    grid->previewColor = GridRgb(128, 128, 128);
    grid->CollectUnselectedFixtureIds();
    EXPECT_EQ(grid->dimmedFixtureIds, (std::vector<int>{2, 3}));
    grid->dimmedFixtureIds = {3};
    const QImage& preview = grid->RenderBackBuffer();
    EXPECT_EQ(Pixel(preview, 115, 115), kBackground);  // no cell, no selection
    EXPECT_NE(Pixel(preview, 100, 115), kYellow);
    EXPECT_EQ(Pixel(preview, 215, 125), QColor(128, 128, 128));
    EXPECT_EQ(Pixel(preview, 315, 125), QColor(Qt::black));
    KeepTestPicture(preview, "groupgrid-preview.png");
    // On the groups pane's rectangles page the preview is left out.
    facade.windows.groupsPaneShowsRects = [] { return true; };
    EXPECT_EQ(Pixel(grid->RenderBackBuffer(), 215, 125), kBackground);
}

// Colour `c` laid with alpha `a` over `under`, as a translucent fill blends.
QColor Over(const QColor& under, const QColor& c, int a)
{
    auto mix = [a](int u, int v) { return (v * a + u * (255 - a) + 127) / 255; };
    return QColor(mix(under.red(), c.red()), mix(under.green(), c.green()), mix(under.blue(), c.blue()));
}

bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

TEST_F(GridTest, RectanglePageShowsRectanglesTheSelectedOneAndItsLabel)
{
    engine->Fixture(1, 30, 30);
    grid->SetFixtures({1});
    grid->fixtureMode = false;
    grid->rects = {{90, 90, 180, 150}, {240, 60, 300, 90}};
    grid->rectIds = {7, 8};
    grid->selectedRect = 1;  // chosen in the pane's list
    grid->rectChosenFromList = true;
    grid->MouseMove({120, 100});  // over the first: its label
    EXPECT_FALSE(grid->rectDragging);
    const QImage& image = grid->RenderBackBuffer();
    const QColor orange(229, 121, 72);
    const QColor glass = Over(kBackground, Qt::white, 100);
    EXPECT_EQ(Pixel(image, 90, 120), orange);  // frame
    EXPECT_TRUE(Near(Pixel(image, 175, 95), glass));
    EXPECT_TRUE(Near(Pixel(image, 255, 75), Over(glass, orange, 100)));  // the selected one
    EXPECT_EQ(grid->rectScreenBox, (GridRect{240, 60, 300, 90}));
    EXPECT_EQ(Pixel(image, 123, 150), QColor(Qt::white));  // the label below the mouse
    EXPECT_EQ(Pixel(image, 45, 40), kCell);                // fixtures stay visible
    KeepTestPicture(image, "groupgrid-rects.png");
    // While one is dragged it shows as its preview only, without a label.
    grid->rectDragging = true;
    grid->dragPreview = {20.0f, 200.0f, 60.0f, 30.0f};
    const QImage& dragged = grid->RenderBackBuffer();
    EXPECT_EQ(Pixel(dragged, 255, 75), kBackground);
    EXPECT_TRUE(Near(Pixel(dragged, 45, 215), Over(kBackground, orange, 100)));
    EXPECT_NE(Pixel(dragged, 123, 150), QColor(Qt::white));
}

TEST_F(GridTest, OrderMarksAndTheEditedAreaShowOnTheirFixtures)
{
    engine->Fixture(1, 100, 100);
    engine->Fixture(2, 200, 100);
    engine->Fixture(3, 300, 100);
    engine->Area(4, {3});
    grid->SetFixtures({1, 2, 3});
    grid->SelectFixtures({1});
    // The fixture-order dialog numbers the fixtures clicked so far.
    grid->orderCounter = 0;
    grid->ordering = true;
    grid->orderMarks = {{2, 0}};
    const QImage& ordered = grid->RenderBackBuffer();
    EXPECT_EQ(Pixel(ordered, 202, 125), QColor(43, 123, 229));
    EXPECT_EQ(Pixel(ordered, 202, 112), QColor(43, 123, 229));
    EXPECT_EQ(Pixel(ordered, 115, 110), kCell);
    KeepTestPicture(ordered, "groupgrid-order.png");
    grid->ordering = false;
    EXPECT_EQ(Pixel(grid->RenderBackBuffer(), 202, 112), kCell);

    // The area editor: the edited area's fixtures in translucent red, no selection marks.
    grid->areaEditorMode = true;
    grid->editedAreaId = 4;
    const QImage& editor = grid->RenderBackBuffer();
    EXPECT_TRUE(Near(Pixel(editor, 315, 110), Over(kCell, QColor(255, 0, 0), 128)));
    EXPECT_EQ(Pixel(editor, 215, 110), kCell);
    EXPECT_EQ(Pixel(editor, 100, 110), QColor(Qt::black));
    EXPECT_EQ(EventData(engine->Sent("GetArea").back()).GetInt("id"), 4);
}

TEST_F(GridTest, HoverLabelNamesTheFixture)
{
    engine->Fixture(12, 100, 100, 1, 1, 37);
    grid->SetFixtures({12});
    grid->MouseMove({110, 110});
    grid->HoverTick({110, 110});
    EXPECT_EQ(grid->hoverFixtureId, -1);  // the mouse has to rest
    grid->HoverTick({110, 110});
    EXPECT_EQ(grid->hoverFixtureId, 12);
    EXPECT_EQ(grid->HoverLabelText(), "\n rgb\n\n ID:12 @:37");
    const QImage& image = grid->RenderBackBuffer();
    EXPECT_EQ(Pixel(image, 110, 130), QColor(Qt::black));   // the label's frame
    EXPECT_EQ(Pixel(image, 215, 165), QColor(Qt::white));   // inside, right of the text
    KeepTestPicture(image, "groupgrid-hover.png");
    grid->HoverTick({300, 250});
    EXPECT_EQ(grid->hoverFixtureId, -1);
    engine->fixtures.erase(12);
    grid->hoverFixtureId = 12;
    EXPECT_EQ(grid->HoverLabelText(), "");
}

TEST_F(GridTest, EveryScrollRequestMovesTheView)
{
    engine->Fixture(1, 1500, 1400);
    grid->SetFixtures({1});
    ASSERT_EQ(grid->contentExtent, (GridRect{0, 0, 1730, 1630}));
    grid->VerticalBar()->setValue(455);
    EXPECT_EQ(grid->scrollY, 450);
    grid->VerticalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid->scrollY, 490);
    grid->HorizontalBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(grid->scrollX, 1330);  // 1730 wide, 400 shown
    grid->HorizontalBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(grid->scrollX, 0);

    // Each wheel scrolls its own axis by a line.
    QWheelEvent down(QPointF(50, 50), QPointF(50, 50), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid.get(), &down);
    EXPECT_EQ(grid->scrollY, 530);
    QWheelEvent right(QPointF(50, 50), QPointF(50, 50), {}, QPoint(-120, 0), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid.get(), &right);
    EXPECT_EQ(grid->scrollX, 40);
    EXPECT_EQ(grid->scrollY, 530);
    // The fixture at content (1500, 1400) is drawn where the view puts it.
    EXPECT_EQ(grid->ToClient(QPoint(1500, 1400)), QPoint(1460, 870));
}

TEST_F(GridTest, ContextMenuOffersSetUuidOnlyForADevice)
{
    engine->Fixture(1, 100, 100)->uuid = 77;
    engine->Fixture(2, 200, 100);
    grid->SetFixtures({1, 2});
    std::vector<bool> offered;
    int choose = CGroupGrid::kSetUuidCommand;
    grid->host.runContextMenu = [&](QPoint, bool enabled) {
        offered.push_back(enabled);
        EXPECT_FALSE(grid->HoverTimerActive());  // stopped while the menu is open
        return choose;
    };
    std::vector<QString> boxes;
    KitMessageBox::Scope answer([&](const KitMessageBox::Request& r) {
        boxes.push_back(r.text);
        return int(KitMessageBox::AnswerOk);
    });
    grid->ContextClick({110, 110});
    grid->ContextClick({210, 110});
    grid->ContextClick({10, 10});  // no fixture: no menu
    EXPECT_EQ(offered, (std::vector<bool>{true, false}));
    EXPECT_EQ(grid->contextFixtureId, 2);
    EXPECT_EQ(boxes, (std::vector<QString>{"DDDDD"}));
    EXPECT_TRUE(grid->HoverTimerActive());
}


// A screen reader on a grid of 3,000 fixtures: each cell is found by its place and under its
// point after fixtures come and go and the selection changes; the list the cells are found in
// is made once per change of the fixtures, however many questions; a change of the selection,
// "Select all" of 3,000 included, is heard as one event.
TEST_F(GridTest, AccessibilityFindsEachCellOfALargeGridByPlaceAndPoint)
{
    KitInstallAccessibleItems();
    const auto fixtures = [&](int from, int to) {
        std::vector<int> ids;
        for (int id = from; id <= to; ++id) {
            engine->Fixture(id, float(10 + 40 * ((id - 1) % 60)), float(10 + 40 * ((id - 1) / 60)));
            ids.push_back(id);
        }
        return ids;
    };
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_NE(tree, nullptr);
    const int widgets = tree->childCount();  // the scroll bars; no cell yet
    std::vector<QAccessible::Event> heard;
    ListeningAccessibility listening([&](QAccessibleEvent* event) {
        if (event->object() == grid.get())
            heard.push_back(event->type());
    });
    ASSERT_TRUE(listening.Listening());

    struct Cell {
        int place;
        QString name;
        bool selected;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        int count;
        std::vector<Cell> cells;
        int listsMade;  // the first, of the empty grid, made by the first question
    } steps[] = {
        {"loaded", [&] { grid->SetFixtures(fixtures(1, 3000)); }, 3000,
         {{0, "001", false}, {1499, "1500", false}, {2999, "3000", false}}, 2},
        {"select all", [&] { grid->SelectAll(); }, 3000, {{0, "001", true}, {1499, "1500", true}, {2999, "3000", true}}, 2},
        {"half", [&] { grid->HalfSelect(); }, 3000, {{0, "001", true}, {1, "002", false}, {2998, "2999", true}}, 2},
        {"fixtures 2..1000 gone, 3001..3010 come",
         [&] {
             std::vector<int> ids = fixtures(1001, 3010);
             ids.push_back(1);
             grid->SetFixtures(ids);
         },
         2011, {{0, "001", false}, {1, "1001", false}, {2000, "3000", false}, {2010, "3010", false}}, 3},
        {"one selected", [&] { grid->SelectFixtures({3005}); }, 2011, {{2004, "3004", false}, {2005, "3005", true}}, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(std::exchange(heard, {}), std::vector<QAccessible::Event>{QAccessible::SelectionWithin});
        // Many questions, as a screen reader asks them on every event.
        for (int round = 0; round < 20; ++round) {
            ASSERT_EQ(tree->childCount(), widgets + step.count);
            for (const Cell& c : step.cells) {
                QAccessibleInterface* cell = tree->child(widgets + c.place);
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->text(QAccessible::Name), c.name);
                EXPECT_EQ(cell->state().selected, c.selected);
                EXPECT_EQ(cell->parent(), tree);
                EXPECT_EQ(tree->indexOfChild(cell), widgets + c.place);
                const QPoint centre = cell->rect().center();
                EXPECT_EQ(tree->childAt(centre.x(), centre.y()), cell);
            }
        }
        EXPECT_EQ(tree->child(widgets + step.count), nullptr);
        EXPECT_EQ(grid->CaptionListBuilds(), step.listsMade);
    }
}

}  // namespace
