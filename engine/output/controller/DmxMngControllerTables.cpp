// The controller tables of an area: time triggers, port triggers, scene links and
// scene names. Scenes are named by their index among the area's scenes (ascending id).
#include <string>

#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"
#include "output/links/ByteBuffer.h"

using zuvaro::dmx::Area;
using zuvaro::dmx::Scene;
using zuvaro::dmx::TimeTrigger;
using zuvaro::dmx::Trigger;

namespace {

// The tables are read line by line: a line break inside a text would forge a line.
bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool AppendText(ByteBuffer& out, const std::string& text) {
    return out.Append(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace

int DmxMng::WriteTimeTriggerTable(int area_id, ByteBuffer& out) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != zu::kOk) return zu::kFail;
    std::string text;
    ForEachTimeTriggerOfArea(area_id, [&](TimeTrigger* trigger) {
        const int index = trigger == nullptr ? -1 : area->SceneIndexOf(trigger->scene_id);
        if (index == -1 || HasLineBreak(trigger->cron)) return false;
        text += trigger->cron;
        text += ' ';
        text += std::to_string(index);
        text += '\n';
        return false;
    });
    if (!text.empty() && !AppendText(out, text)) return zu::kFail;
    return zu::kOk;
}

int DmxMng::WritePortTriggerTable(int area_id, ByteBuffer& out) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != zu::kOk) return zu::kFail;
    std::string text;
    // Keyed by the input port; the trigger's own id field is not the key.
    for (const auto& [port, trigger] : area->triggers) {
        if (trigger == nullptr || port <= 0) continue;
        const int index = area->SceneIndexOf(trigger->scene_id);
        if (index == -1) continue;
        text += std::to_string(static_cast<long long>(port) - 1);
        text += ' ';
        text += std::to_string(index);
        text += '\n';
    }
    if (!text.empty() && !AppendText(out, text)) return zu::kFail;
    return zu::kOk;
}

bool DmxMng::WriteSceneLinkEntry(Scene* scene, uint16_t& count, ByteBuffer& entries, const Area& area) {
    ++count;
    const int next = scene == nullptr ? -1 : area.SceneIndexOf(scene->next_scene_id);
    entries.AppendU16(static_cast<uint16_t>(next));
    entries.AppendU16(static_cast<uint16_t>(scene == nullptr ? 0 : scene->cycles));
    return false;
}

int DmxMng::WriteSceneLinkTable(int area_id, ByteBuffer& out) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != zu::kOk) return zu::kFail;
    ByteBuffer entries(1024);
    uint16_t count = 0;
    ForEachSceneOfArea(area_id, [&](Scene* scene) { return WriteSceneLinkEntry(scene, count, entries, *area); });
    if (!out.AppendU32(static_cast<uint32_t>(entries.Length()) + 6) || !out.AppendU16(count) ||
        !out.Append(entries.Bytes(), entries.Length()))
        return zu::kFail;
    return zu::kOk;
}

int DmxMng::WriteSceneNameTable(int area_id, std::string& out) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != zu::kOk) return zu::kFail;
    // Names are held as UTF-8 already; a line break inside a name becomes a blank so that
    // each scene keeps one line.
    int n = 0;
    for (const auto& [id, scene] : area->scenes) {
        std::string name = scene == nullptr ? std::string() : scene->name;
        for (char& c : name)
            if (c == '\r' || c == '\n') c = ' ';
        out += std::to_string(++n);
        out += '.';
        out += name;
        out += "\r\n";
    }
    return zu::kOk;
}
