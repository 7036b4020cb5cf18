/*
 * Gives the grid tests a facade and a grid over an engine whose fixtures, models and areas live in
 * maps that the test fills. A request from the grid is answered from those maps with a pointer to
 * the stored object, so the test and the grid work on the same data. GridTest wires the engine,
 * the facade, a listener for selections and the grid together, and PumpGridUntil runs the event
 * loop while a test waits for something.
 */
#pragma once

#include "RecordingEngine.h"

#include <layout/CGroupGrid.h>
#include <client/IPanelObserver.h>
#include <JsonReply.h>
#include <client/UIDataServer.h>

#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A recording engine that serves fixtures, models and areas kept by the test.
class GridEngine : public RecordingEngine {
public:
    // The answers look into the maps when a request comes, so objects added after the facade has
    // started are found too. An unknown id returns 1 without a reply.
    GridEngine()
    {
        Answer("GetFixture", [this](EventData* r) {
            auto it = fixtures.find(r->GetInt("id"));
            if (it == fixtures.end())
                return 1;
            const zuvaro::dmx::Fixture& f = *it->second;
            // The object travels as a pointer text. It stays valid while the entry is in the map,
            // as the unique_ptr keeps the object in place when the map grows.
            Reply(r, "{\"object\":\"" + PointerText(&f) + "\",\"id\":" + std::to_string(f.id) +
                         ",\"model_id\":" + std::to_string(f.model_id) + ",\"addr\":" + std::to_string(f.addr) +
                         ",\"uuid\":" + std::to_string(f.uuid) + "}");
            return 0;
        });
        // A fixture moved on the grid.
        Answer("UpdateFixture", [this](EventData* r) {
            auto it = fixtures.find(r->GetInt("id"));
            if (it == fixtures.end())
                return 1;
            // Changes the stored object itself, so pointers handed out earlier see the new values.
            it->second->FromJson(r->doc);
            return 0;
        });
        Answer("GetFixtureModel", [this](EventData* r) {
            auto it = models.find(r->GetInt("id"));
            if (it == models.end())
                return 1;
            // The name goes into the JSON as it is, so a model name must not hold quotes or
            // backslashes.
            Reply(r, "{\"object\":\"" + PointerText(it->second.get()) + "\",\"name\":\"" + it->second->name + "\"}");
            return 0;
        });
        Answer("GetArea", [this](EventData* r) {
            auto it = areas.find(r->GetInt("id"));
            if (it == areas.end())
                return 1;
            std::string ids;
            // Joins the ids with commas, {1, 2} to "1,2"; an area without fixtures gives an empty
            // array.
            for (int id : it->second->fixture_ids)
                ids += (ids.empty() ? "" : ",") + std::to_string(id);
            Reply(r, "{\"object\":\"" + PointerText(it->second.get()) + "\",\"id\":" + std::to_string(it->first) +
                         ",\"fixture_ids\":[" + ids + "]}");
            return 0;
        });
    }

    int Model(int id, const std::string& name)
    {
        auto model = std::make_unique<zuvaro::dmx::FixtureModel>(nullptr);
        model->id = id;
        model->name = name;
        models[id] = std::move(model);
        return id;
    }
    // The map owns the fixture and the returned pointer is only for looking at it. Using an id
    // again destroys the former fixture, and pointers to it with it. The default model 1 is the
    // one GridTest registers.
    zuvaro::dmx::Fixture* Fixture(int id, float x, float y, int modelId = 1, int universe = 1, int addr = 1,
                                  int channels = 3)
    {
        auto f = std::make_unique<zuvaro::dmx::Fixture>(nullptr);
        f->id = id;
        f->pos_x = x;
        f->pos_y = y;
        f->model_id = modelId;
        f->universe_id = universe;
        f->addr = addr;
        f->channel_count = channels;
        auto* raw = f.get();
        fixtures[id] = std::move(f);
        return raw;
    }
    zuvaro::dmx::Area* Area(int id, std::vector<int> fixtureIds)
    {
        auto area = std::make_unique<zuvaro::dmx::Area>(nullptr);
        area->id = id;
        area->fixture_ids = std::move(fixtureIds);
        auto* raw = area.get();
        areas[id] = std::move(area);
        return raw;
    }
    // The JSON texts of every request of one command, in order.
    std::vector<std::string> Sent(const std::string& command) const
    {
        std::vector<std::string> texts;
        for (const Request& r : Requests())
            if (r.command == command)
                texts.push_back(r.json);
        return texts;
    }

    std::map<int, std::unique_ptr<zuvaro::dmx::Fixture>> fixtures;
    std::map<int, std::unique_ptr<zuvaro::dmx::FixtureModel>> models;
    std::map<int, std::unique_ptr<zuvaro::dmx::Area>> areas;
};

// What the panes heard of the grid: the selections reported with code 8.
class SelectionListener : public IPanelObserver {
public:
    void Notify(IPanelObserver*, int code, intptr_t parameter) override
    {
        // The parameter is the address of the sender's vector, so the ids are copied here rather
        // than the pointer kept. A zero parameter carries no list and is skipped.
        if (code == PanelEvent::FixtureSelectionChanged && parameter != 0)
            heard.push_back(*reinterpret_cast<const std::vector<int>*>(parameter));
    }
    std::vector<std::vector<int>> heard;
};

// A grid of 400 x 300 client pixels on a facade with a GridEngine.
class GridTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Must come before Init, so that the facade's first requests already go to the recording
        // engine.
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        facade.AddObserver(&listener);
        // Reads the member at each call, so a test can change scenesListed at any time.
        facade.windows.scenesListHasRows = [this] { return scenesListed; };
        facade.SetCurrentArea(1);
        engine->Model(1, "rgb");
        grid = std::make_unique<CGroupGrid>(facade);
        grid->resize(400 + 16, 300 + 16);
        // The hook belongs to the grid and can only be set once it exists, so buttons holds
        // nothing from the grid's construction. Later it keeps the last state for each index.
        grid->host.enableGroupButton = [this](int index, bool enabled) { buttons[index] = enabled; };
    }
    // The grid goes first, while the facade it was built on and the members that hooks write to
    // still exist. The listener is taken off before it is destroyed, as the facade was given only
    // its address.
    void TearDown() override
    {
        grid.reset();
        facade.RemoveObserver(&listener);
    }

    // QColor drops the alpha of a pixel value, so the result compares equal to a plain QColor(r,
    // g, b).
    static QColor Pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

    std::shared_ptr<GridEngine> engine = std::make_shared<GridEngine>();
    UIDataServer facade;
    SelectionListener listener;
    bool scenesListed = true;
    std::map<int, bool> buttons;
    std::unique_ptr<CGroupGrid> grid;
};

// Runs the event loop until done() holds; false after a generous time.
inline bool PumpGridUntil(const std::function<bool()>& done, int patienceMs = 20000)
{
    // The condition is tested before the first pass, so one that already holds returns at once
    // without handling events. Passing one that is always false runs the loop for the whole of
    // patienceMs.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < patienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Leaves the processor to the engine's threads between passes.
        QThread::msleep(1);
    }
    // Asked once more, so a condition met during the last pass still counts; done() must therefore
    // bear being called repeatedly.
    return done();
}
