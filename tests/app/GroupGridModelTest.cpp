#include "QStringPrinter.h"

#include <layout/CGroupGridModel.h>

#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaDimmer.h"
#include "core/model/FixtureModelMetaRGB.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using zuvaro::dmx::Fixture;
using zuvaro::dmx::FixtureModel;

namespace {

// Fixtures owned by the test, shown on a model grid.
class GridModel : public testing::Test {
protected:
    Fixture* Add(int id, float x, float y, float w = 30, float h = 30)
    {
        auto f = std::make_unique<Fixture>(nullptr);
        f->id = id;
        f->pos_x = x;
        f->pos_y = y;
        f->width = w;
        f->height = h;
        fixtures.push_back(std::move(f));
        entries.push_back({id, {fixtures.back().get(), nullptr}});
        grid.ResetCells(entries);
        return fixtures.back().get();
    }

    std::vector<std::unique_ptr<Fixture>> fixtures;
    std::vector<std::pair<int, std::pair<Fixture*, FixtureModel*>>> entries;
    CGroupGridModel grid;
};

TEST_F(GridModel, ContentExtentFollowsTheFarthestFixture)
{
    EXPECT_EQ(grid.contentExtent, (GridRect{0, 0, 1000, 1000}));
    Add(1, 100, 100);
    EXPECT_EQ(grid.contentExtent, (GridRect{0, 0, 1000, 1000}));
    Add(2, 900, 40);
    EXPECT_EQ(grid.contentExtent, (GridRect{0, 0, 1130, 1000}));
    Add(3, 10.9f, 870.7f, 30.9f, 30);  // truncated: bottom 870 + 30
    EXPECT_EQ(grid.contentExtent, (GridRect{0, 0, 1130, 1100}));
    // A repeated id keeps one cell, the one made last; an entry without a fixture none.
    entries.push_back({2, {fixtures[0].get(), nullptr}});
    entries.push_back({9, {nullptr, nullptr}});
    grid.ResetCells(entries);
    EXPECT_EQ(grid.cells.size(), 3u);
    EXPECT_EQ(grid.cells.at(2).fixture, fixtures[0].get());
}

TEST_F(GridModel, ZoomAndScrollConvertBothWays)
{
    struct Case {
        int zoom, sx, sy;
        QPoint content, client;
    } cases[] = {
        {0, 0, 0, {100, 50}, {100, 50}},
        {1, 0, 0, {100, 50}, {40, 20}},
        {2, 0, 0, {100, 55}, {20, 11}},
        {0, 200, 30, {250, 40}, {50, 10}},
        {7, 0, 0, {100, 50}, {100, 50}},  // an unknown index counts as 1.0
    };
    for (const Case& c : cases) {
        grid.zoomIndex = c.zoom;
        grid.scrollX = c.sx;
        grid.scrollY = c.sy;
        EXPECT_EQ(grid.ToClient(c.content), c.client) << c.zoom;
        EXPECT_EQ(grid.ToContent(c.client), c.content) << c.zoom;
    }
    grid.zoomIndex = 1;
    grid.scrollX = grid.scrollY = 0;
    EXPECT_EQ(grid.VisibleContent(QSize(400, 200)), (GridRect{0, 0, 1000, 500}));
    // A scroll box at 455 shows content from 450.
    EXPECT_EQ(CGroupGridModel::OriginForPosition(455), 450);
    EXPECT_EQ(CGroupGridModel::OriginForPosition(0), 0);
}

TEST_F(GridModel, HitsAndBandsTakeEdgesAsTheGridDoes)
{
    Add(1, 100, 100);
    Add(2, 120, 110);  // overlaps 1
    Add(3, 300, 300);
    EXPECT_EQ(grid.HitTest({100, 100}), 1);  // left and top edges inside
    EXPECT_EQ(grid.HitTest({125, 115}), 1);  // the first in id order
    EXPECT_EQ(grid.HitTest({130, 115}), 2);  // right edge of 1 is outside
    EXPECT_EQ(grid.HitTest({299, 300}), -1);

    struct Case {
        GridRect band;  // client pixels, zoom 1
        std::vector<int> selected;
    } cases[] = {
        {{100, 100, 100, 100}, {1}},          // a click on the corner
        {{330, 330, 360, 360}, {}},           // touches 3 from outside
        {{340, 340, 290, 290}, {3}},          // dragged up and left
        {{90, 90, 320, 305}, {1, 2, 3}},
        {{0, 0, 10, 10}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.SelectInBand(c.band), c.selected) << c.band.left;
}

TEST_F(GridModel, SelectionOperationsWalkInIdOrder)
{
    for (int id : {5, 1, 3, 4, 2})
        Add(id, 40.0f * id, 10);
    EXPECT_EQ(grid.SelectAllCells(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(grid.UnselectAllCells(), (std::vector<int>{}));
    EXPECT_EQ(grid.HalfCells(), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(grid.InvertCells(), (std::vector<int>{2, 4}));
    EXPECT_EQ(grid.UnselectedIds(), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(grid.SelectOnly({4, 99, 1}), (std::vector<int>{1, 4}));
}

TEST_F(GridModel, DraggingMovesEachSelectedFixtureAndStopsAtTheEdge)
{
    // What the engine does with the grid's moves.
    const CGroupGridModel::PlaceFixture place = [this](const zuvaro::dmx::Fixture& fixture, float x, float y) {
        for (auto& moved : fixtures)
            if (moved->id == fixture.id) {
                moved->pos_x = x;
                moved->pos_y = y;
            }
    };
    Add(1, 5, 50);
    Add(2, 40, 60);
    Add(3, 100, 70);
    Add(4, 200, 200);  // not selected
    grid.SelectOnly({1, 2, 3});
    // A 1-pixel jitter moves nothing.
    EXPECT_FALSE(grid.DragSelectedTo({150, 150}, {151, 150}, place));
    EXPECT_FLOAT_EQ(fixtures[0]->pos_x, 5);
    EXPECT_TRUE(grid.DragSelectedTo({150, 150}, {135, 150}, place));
    EXPECT_FLOAT_EQ(fixtures[0]->pos_x, 0);  // clamped on its own
    EXPECT_FLOAT_EQ(fixtures[1]->pos_x, 25);
    EXPECT_FLOAT_EQ(fixtures[2]->pos_x, 85);
    EXPECT_FLOAT_EQ(fixtures[3]->pos_x, 200);
    // Further moves count from where the drag began; a drop resets the origins.
    EXPECT_TRUE(grid.DragSelectedTo({150, 150}, {160, 140}, place));
    EXPECT_FLOAT_EQ(fixtures[0]->pos_x, 15);
    EXPECT_FLOAT_EQ(fixtures[0]->pos_y, 40);
    grid.ResetDragOrigins();
    EXPECT_EQ(grid.cells.at(1).dragOriginX, -1);
    // At zoom 0.4 a pixel is 2.5 units.
    grid.zoomIndex = 1;
    EXPECT_TRUE(grid.DragSelectedTo({100, 100}, {104, 100}, place));
    EXPECT_FLOAT_EQ(fixtures[1]->pos_x, 60);
}

TEST_F(GridModel, NewRectanglesSnapToWholeCells)
{
    struct Case {
        QPoint start, end;
        GridRect rect;
    } cases[] = {
        {{100, 100}, {170, 125}, {100, 100, 160, 130}},
        {{100, 100}, {100, 100}, {100, 100, 130, 130}},
        {{100, 100}, {191, 219}, {100, 100, 190, 190}},
        {{100, 100}, {35, 65}, {100, 100, 40, 70}},  // leftwards and up: negative sizes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CGroupGridModel::SnappedRect(c.start, c.end), c.rect) << c.end.x();
        EXPECT_EQ(CGroupGridModel::SnappedRect(c.start, c.end).Normalized().Width() % 30, 0);
    }
}

TEST_F(GridModel, RectangleCellsStartAtTheTopLeftCorner)
{
    grid.rects = {{0, 0, 30, 30}, {60, 90, 150, 150}};
    grid.rectIds = {4, 7};
    EXPECT_EQ(grid.RectAt({70, 100}), 1);
    EXPECT_EQ(grid.RectAt({150, 100}), -1);
    const auto rows = grid.BuildRectCells(7, 2, 3);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].size(), 3u);
    EXPECT_EQ(rows[0][0], (GridRect{60, 90, 90, 120}));
    EXPECT_EQ(rows[1][2], (GridRect{120, 120, 150, 150}));
    EXPECT_TRUE(grid.BuildRectCells(5, 2, 2).empty());
    EXPECT_EQ(CGroupGridModel::RectLabelText(7, grid.rects[1]), "\n Rect 7 \n\n [2 x 3]");

    // A picture colours its cells; a rectangle without one gets black cells of its size.
    cv::Mat picture(2, 3, CV_8UC3, cv::Scalar(0, 0, 0));
    picture.at<cv::Vec3b>(1, 2) = cv::Vec3b(10, 20, 30);
    CGroupGridModel::FrameImages images{{7, &picture}};
    grid.ApplyRectImages(images);
    EXPECT_EQ(grid.rectColorRows.at(7)[1][2], GridRgb(10, 20, 30));
    EXPECT_EQ(grid.rectCellRows.at(4).size(), 1u);
    EXPECT_EQ(grid.rectColorRows.at(4)[0][0], 0u);
}

// A frame with the given levels in universe 1 from address 10 on.
CGroupGridModel::UniverseTable Frame(const std::vector<int>& levels, int universe = 1, int first = 10)
{
    CGroupGridModel::UniverseTable table(257, std::vector<ChannelStep>(513));
    for (size_t i = 0; i < levels.size(); ++i)
        table[static_cast<size_t>(universe)][static_cast<size_t>(first) + i] = ChannelStep::Level(levels[i]);
    return table;
}

TEST(GridLiveColour, FollowsTheModelName)
{
    struct Case {
        std::string model;
        int channels;
        std::vector<int> levels;
        uint32_t colour;
    } cases[] = {
        {"rgb", 3, {255, 0, 128}, GridRgb(255, 0, 128)},
        {"rgb", 4, {1, 2, 3, 4}, GridRgb(1, 2, 4)},         // blue from the last channel
        {"single", 1, {77}, GridRgb(77, 77, 77)},
        {"rgbw", 4, {10, 20, 30, 200}, GridRgb(200, 200, 200)},
        {"rgbw", 4, {250, 20, 30, 200}, GridRgb(250, 20, 30)},
        {"wwcw", 2, {10, 90}, GridRgb(90, 90, 90)},
        {"wwcw", 2, {120, 90}, GridRgb(120, 120, 90)},
        {"RGB", 4, {1, 2, 3, 4}, GridRgb(1, 2, 3)},         // case counts: the other rule
        {"par", 3, {5, 6, 7}, GridRgb(5, 6, 7)},
    };
    for (const Case& c : cases) {
        Fixture fixture(nullptr);
        fixture.universe_id = 1;
        fixture.addr = 10;
        fixture.channel_count = c.channels;
        FixtureModel model(nullptr);
        model.name = c.model;
        EXPECT_EQ(CGroupGridModel::FixtureColor(fixture, &model, Frame(c.levels)), c.colour) << c.model;
    }
    // Past the end of a universe, or in an unknown one, there is nothing to read.
    Fixture edge(nullptr);
    edge.universe_id = 1;
    edge.addr = 511;
    edge.channel_count = 3;
    EXPECT_EQ(CGroupGridModel::FixtureColor(edge, nullptr, Frame({9, 8}, 1, 511)), GridRgb(9, 8, 0));
    edge.universe_id = 300;
    EXPECT_EQ(CGroupGridModel::FixtureColor(edge, nullptr, Frame({9, 8}, 1, 511)), 0u);
}

// The shipped models whose names no rule knows show the colour of their own RGB group,
// wherever it lies; a model of single channels shows the grey of its first.
TEST(GridLiveColour, FollowsTheModelsColourGroup)
{
    struct Case {
        const char* model;
        std::vector<int> groups;  // 3 RGB, 1 single
        std::vector<int> levels;  // from the fixture's first channel on
        uint32_t colour;
    } cases[] = {
        {"Par RGB Dimmer Strobe", {1, 3, 1}, {200, 255, 0, 0, 90}, GridRgb(255, 0, 0)},
        {"Par RGBW Dimmer", {1, 3, 1, 1}, {180, 10, 20, 30, 40, 50}, GridRgb(10, 20, 30)},
        {"Dimmer RGB", {1, 3}, {255, 0, 0, 255}, GridRgb(0, 0, 255)},
        {"Dimmer", {1}, {140, 9, 9}, GridRgb(140, 140, 140)},  // not its neighbours' channels
        {"RGB", {3}, {1, 2, 3}, GridRgb(1, 2, 3)},
        {"LED Bar 4xRGBW", {3, 1, 3, 1}, {4, 5, 6, 7, 8, 9, 10, 11}, GridRgb(4, 5, 6)},
        {"rgbw", {3, 1}, {10, 20, 30, 200}, GridRgb(200, 200, 200)},  // the named rules stay
    };
    for (const Case& c : cases) {
        Fixture fixture(nullptr);
        fixture.universe_id = 1;
        fixture.addr = 10;
        fixture.channel_count = static_cast<int>(c.levels.size());
        FixtureModel model(nullptr);
        model.name = c.model;
        for (int kind : c.groups) {
            if (kind == 3)
                model.metas.push_back(new zuvaro::dmx::FixtureModelMetaRGB);
            else
                model.metas.push_back(new zuvaro::dmx::FixtureModelMetaDimmer);
        }
        EXPECT_EQ(CGroupGridModel::FixtureColor(fixture, &model, Frame(c.levels)), c.colour) << c.model;
    }
}

}  // namespace
