#pragma once

#include "RecordingEngine.h"

#include <kit/KitApplication.h>
#include <kit/KitReportGrid.h>
#include <client/IPanelObserver.h>
#include <client/JsonRequest.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>

#include "core/model/Area.h"
#include "core/model/Scene.h"
#include "core/model/Trigger.h"

#include <QString>
#include <QTreeWidgetItem>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A project on the engine in demo mode, built through the engine's own commands: the
// models RGB (three channels, id 1) and Dimmer (one channel, id 2), fixtures, areas and
// scenes.
class PaneTestProject {
public:
    static constexpr int kRgb = 1;
    static constexpr int kDimmer = 2;

    explicit PaneTestProject(UIDataServer& facade) : facade_(facade)
    {
        facade_.SetEngineLink(std::make_shared<DemoEngineLink>());
        ok = facade_.Init() == 0 &&
             facade_.Send("DmxQControllerAddFixtureModel", R"({"id":1,"name":"RGB","metas":[1,3]})") == 0 &&
             facade_.Send("DmxQControllerAddFixtureModel", R"({"id":2,"name":"Dimmer","metas":[2,1]})") == 0;
    }

    int AddFixture(int model, int addr)
    {
        JsonRequest request;
        request.AddInt("universe_id", 1);
        request.AddInt("addr", addr);
        request.AddInt("model_id", model);
        return ReplyId("AddFixture", request);
    }

    int AddArea(const std::string& name, const std::vector<int>& fixtures = {})
    {
        JsonRequest request;
        request.AddInt("id", -1);
        request.AddString("name", name);
        request.AddIntArray("fixture_ids", fixtures);
        return ReplyId("AddArea", request);
    }

    int AddScene(int area, const std::string& name)
    {
        JsonRequest request;
        request.AddInt("area_id", area);
        request.AddInt("id", -1);
        request.AddString("name", name);
        return ReplyId("AddScene", request);
    }

    // An effect of the type with the model's channel group 0, from startMs to endMs with the
    // keys given, linked to the fixture; its id, -1 when it was not added.
    int AddLinkedEffect(int area, int scene, int model, int fixture, const char* type, int startMs, int endMs,
                        const std::function<void(JsonRequest&)>& keys)
    {
        auto inScene = [&](JsonRequest& request) {
            request.AddInt("area_id", area);
            request.AddInt("scene_id", scene);
        };
        JsonRequest add;
        inScene(add);
        add.AddInt("fixture_model_id", model);
        add.AddInt("meta_id", 0);
        add.AddString("effect_type", type);
        const int id = ReplyId("SceneAddEffect", add);
        if (id < 0)
            return -1;
        JsonRequest update;
        inScene(update);
        update.AddInt("id", id);
        update.AddInt("tick_s", startMs);
        update.AddInt("tick_e", endMs);
        keys(update);
        JsonRequest link;
        inScene(link);
        link.AddInt("fixture_id", fixture);
        link.AddInt("meta_id", 0);
        link.AddInt("effect_id", id);
        if (facade_.Send("SceneUpdateEffect", update) != 0 || facade_.Send("AddEffect", link) != 0)
            return -1;
        return id;
    }

    zuvaro::dmx::Area* Area(int id) { return facade_.GetArea(id); }
    zuvaro::dmx::Scene* Scene(int area, int id) { return facade_.GetScene(area, id); }

    // Port → scene id of the area's port triggers.
    std::vector<std::pair<int, int>> Ports(int area)
    {
        std::vector<std::pair<int, int>> ports;
        if (const zuvaro::dmx::Area* a = Area(area))
            for (const auto& [port, trigger] : a->triggers)
                ports.emplace_back(port, trigger ? trigger->scene_id : -1);
        return ports;
    }

    // Id → name of the engine's areas, or of an area's scenes, in id order.
    std::vector<std::pair<int, std::string>> Areas()
    {
        return Walk("ForEachArea", "{}");
    }
    std::vector<std::pair<int, std::string>> Scenes(int area)
    {
        return Walk("ForEachScene", "{\"area_id\":" + std::to_string(area) + "}");
    }

    bool ok = false;

private:
    int ReplyId(const char* command, JsonRequest& request)
    {
        int id = -1;
        if (facade_.Send(command, request, [&id](EventData* reply) { id = reply->GetInt("id"); }) != 0)
            return -1;
        return id;
    }
    std::vector<std::pair<int, std::string>> Walk(const char* command, const std::string& json)
    {
        std::vector<std::pair<int, std::string>> out;
        facade_.Send(command, json, [&out](EventData* reply) { out.emplace_back(reply->GetInt("id"), reply->GetString("name")); });
        return out;
    }

    UIDataServer& facade_;
};

// The program's language file, in English.
inline bool UseEnglishTexts()
{
    LanguageTexts& texts = LanguageTexts::Instance();
    if (texts.Load(std::filesystem::path(KitApplication::ProgramDirectory().toStdString()) / "language.ini") != 0)
        return false;
    texts.SetLanguage("english");
    return true;
}

// Records the notifications that reach it (the code and, for a current-area notice, the id).
class PanelListener : public IPanelObserver {
public:
    struct Event {
        int code;
        int value;
        bool operator==(const Event&) const = default;
    };
    void Notify(IPanelObserver*, int code, intptr_t parameter) override
    {
        const int value = code == PanelEvent::CurrentAreaChanged && parameter ? *reinterpret_cast<const int*>(parameter)
                                                                                : int(parameter);
        events.push_back({code, value});
    }
    std::vector<Event> events;
};

inline void PrintTo(const PanelListener::Event& e, std::ostream* os) { *os << "{" << e.code << "," << e.value << "}"; }

// What a report grid shows: one line per row in display order, children indented by two
// blanks per level, the cells of all columns joined by '|'.
inline std::vector<std::string> ShownRows(const KitReportGrid& grid)
{
    std::vector<std::string> lines;
    std::function<void(QTreeWidgetItem*, int)> add = [&](QTreeWidgetItem* row, int depth) {
        std::string line(size_t(depth) * 2, ' ');
        for (int c = 0; c < grid.ColumnCount(); ++c)
            line += (c ? "|" : "") + row->text(c).toStdString();
        lines.push_back(line);
        for (int i = 0; i < row->childCount(); ++i)
            add(row->child(i), depth + 1);
    };
    for (int i = 0; i < grid.topLevelItemCount(); ++i)
        add(grid.topLevelItem(i), 0);
    return lines;
}

// The in-place editor open in the grid now (closed ones linger until deleted).
template <typename T>
T* OpenEditor(const KitReportGrid& grid)
{
    for (T* editor : grid.viewport()->findChildren<T*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}
