#include "BallastFile.h"

#include "AtomicFile.h"

#include <fcntl.h>
#include "JsonTypes.h"
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "JsonDepth.h"
#include "JsonRead.h"

namespace {

// The positions of the unknown items, as a member named `key`; nothing when all are known.
template <typename Items>
void WriteUnknown(zu::json::Writer& w, const char* key, const Items& items) {
    // A recorded item is saved as the record, whatever the gear was found holding.
    const auto unknown = [](const auto& item) { return !dali::IsKnown(item.known) && !item.set; };
    bool any = false;
    for (const auto& item : items) any = any || unknown(item);
    if (!any) return;
    w.Key(key);
    w.StartArray();
    for (size_t i = 0; i < items.size(); ++i)
        if (unknown(items[i])) w.Int(static_cast<int>(i));
    w.EndArray();
}

// Marks the items whose positions `entry[key]` lists (ints 0..15) as unknown; one that was
// unknown before the load (`before`) stays as it was, a clash a clash.
template <typename Items>
void ReadUnknown(const zu::json::Value& entry, const char* key, const Items& before, Items& items) {
    std::vector<int> list;
    zu::json::AppendIntArray(entry, key, list);
    for (int i : list) {
        if (i < 0 || i > 15) continue;
        const dali::Known was = before[static_cast<size_t>(i)].known;
        items[static_cast<size_t>(i)].known = dali::IsKnown(was) ? dali::Known::kNo : was;
        items[static_cast<size_t>(i)].set = false;
    }
}

// The ints 0..most of `entry[key]` into `out` by position (at most 16; others skipped):
// whether the member is an array.
bool ReadInts(const zu::json::Value& entry, const char* key, int most, std::array<int, 16>& out) {
    const auto member = entry.FindMember(key);
    if (member == entry.MemberEnd() || !member->value.IsArray()) return false;
    const auto list = member->value.GetArray();
    for (rapidjson::SizeType i = 0; i < list.Size() && i < 16; ++i)
        if (list[i].IsInt() && list[i].GetInt() >= 0 && list[i].GetInt() <= most) out[i] = list[i].GetInt();
    return true;
}

// What a file gives is set, unless the table read that very value from the gear.
dali::Known Given(dali::Known now, bool same) {
    return now == dali::Known::kRead && same ? dali::Known::kRead : dali::Known::kSet;
}

}  // namespace

std::string BallastFile::ToText(const Table& table) {
    zu::json::StringBuffer buffer;
    zu::json::Writer w(buffer);
    w.StartObject();
    w.Key("ballasts");
    w.StartArray();
    for (size_t a = 0; a < table.size(); ++a) {
        const dali::BallastItem& item = table[a];
        w.StartObject();
        w.Key("addr");
        w.Int(static_cast<int>(a));
        w.Key("online");
        w.Bool(item.online);
        w.Key("groups");
        w.StartArray();
        for (const auto& g : item.groups) w.Bool(g.member);
        w.EndArray();
        // One int of every scene, as the member `key`.
        const auto scene_ints = [&](const char* key, int dali::SceneItem::*field) {
            w.Key(key);
            w.StartArray();
            for (const auto& s : item.scenes) w.Int(s.*field);
            w.EndArray();
        };
        scene_ints("scenes", &dali::SceneItem::level);
        WriteUnknown(w, "unknown_groups", item.groups);
        WriteUnknown(w, "unknown_scenes", item.scenes);
        bool colour = false;
        for (const auto& s : item.scenes) colour = colour || s.HasKnownColour();
        if (colour) {
            scene_ints("scenes_type", &dali::SceneItem::type);
            scene_ints("scenes_color_temp", &dali::SceneItem::color_temp);
        }
        // Owed to a gear that answers; an entry listed offline is written whenever its gear
        // answers a "Write" again, and a loaded table asks for it no further.
        if (item.unwritten && item.online) {
            w.Key("unwritten");
            w.Bool(true);
        }
        w.EndObject();
    }
    w.EndArray();
    w.Key("doctype");
    w.String("");
    w.Key("versioncode");
    w.Int(1);
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool BallastFile::Apply(const std::string& text, Table& table, bool* colours, std::array<bool, 64>* named) {
    zu::json::Document doc;
    if (zu::json::ParseLimited(doc, text.data(), text.size(), zu::json::LoneSurrogates::kReplace) !=
            zu::json::ParseOutcome::kOk ||
        !doc.IsObject())
        return false;
    const zu::json::Value* ballasts = zu::json::Member(doc, "ballasts");
    if (ballasts == nullptr || !ballasts->IsArray()) return false;

    // Applied to a copy: a file refused halfway leaves the table as it was.
    Table loaded = table;
    std::array<bool, 64> names{};
    if (colours != nullptr) *colours = false;
    for (const auto& entry : ballasts->GetArray()) {
        if (!entry.IsObject()) continue;
        // An entry without "addr" is short address 0; one whose "addr" is anything but a
        // short address names no entry, and the file is not taken.
        int a = 0;
        if (auto addr = entry.FindMember("addr"); addr != entry.MemberEnd()) {
            if (!addr->value.IsInt()) return false;
            a = addr->value.GetInt();
            if (a < 0 || a > 63) return false;
        }
        dali::BallastItem& item = loaded[static_cast<size_t>(a)];
        const dali::BallastItem before = item;
        names[static_cast<size_t>(a)] = true;
        auto online = entry.FindMember("online");
        item.online = online != entry.MemberEnd() && online->value.IsTrue();
        auto unwritten = entry.FindMember("unwritten");
        item.unwritten = item.online && unwritten != entry.MemberEnd() && unwritten->value.IsTrue();
        if (auto g = entry.FindMember("groups"); g != entry.MemberEnd() && g->value.IsArray()) {
            const auto list = g->value.GetArray();
            for (rapidjson::SizeType i = 0; i < list.Size() && i < 16; ++i) {
                if (!list[i].IsBool()) continue;
                dali::GroupItem& group = item.groups[i];
                group.known = Given(group.known, group.member == list[i].IsTrue());
                group.member = list[i].IsTrue();
                group.set = true;
            }
        }
        // Each scene's type and colour, where the file gives them.
        std::array<int, 16> types{}, temps{};
        types.fill(-1);
        temps.fill(-1);
        const bool typed = ReadInts(entry, "scenes_type", 255, types);
        const bool coloured = ReadInts(entry, "scenes_color_temp", 0xFFFF, temps);
        if (colours != nullptr) *colours = *colours || typed || coloured;
        for (size_t n = 0; n < 16; ++n) {
            dali::SceneItem& scene = item.scenes[n];
            const int type = types[n] >= 0 ? types[n] : scene.type;
            const int tc = temps[n] >= 0 ? temps[n] : scene.color_temp;
            if (types[n] < 0 && temps[n] < 0) continue;
            scene.set = true;
            if (type == scene.type && tc == scene.color_temp) continue;
            scene.type = type;
            scene.color_temp = tc;
            scene.colour_known = type == 255;
            // A colour to write: the scene is given.
            if (scene.known == dali::Known::kRead) scene.known = dali::Known::kSet;
        }
        if (auto s = entry.FindMember("scenes"); s != entry.MemberEnd() && s->value.IsArray()) {
            const auto list = s->value.GetArray();
            for (rapidjson::SizeType n = 0; n < list.Size() && n < 16; ++n) {
                if (!list[n].IsInt()) continue;
                const int level = list[n].GetInt();
                if (level < 0 || level > 255) continue;
                dali::SceneItem& scene = item.scenes[n];
                scene.known = Given(scene.known, scene.level == level);
                scene.level = level;
                scene.set = true;
            }
        }
        ReadUnknown(entry, "unknown_groups", before.groups, item.groups);
        ReadUnknown(entry, "unknown_scenes", before.scenes, item.scenes);
    }
    table = loaded;
    if (named != nullptr) *named = names;
    return true;
}

bool BallastFile::Save(const std::string& path, const std::string& text) {
    return zu::WriteFileAtomic(path, text);
}

bool BallastFile::Read(const std::string& path, std::string& text) {
    text.clear();
    if (path.empty()) return false;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > kMaxBytes) {
        ::close(fd);
        return false;
    }
    // Read one byte beyond the size, to see a file that grew meanwhile.
    std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    bool ok = true;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok || got > static_cast<size_t>(st.st_size)) return false;
    data.resize(got);
    text = std::move(data);
    return true;
}
