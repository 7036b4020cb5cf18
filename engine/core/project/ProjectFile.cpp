#include "core/project/ProjectFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "EventData.h"
#include "JsonReply.h"
#include "core/effects/EffectClassFactory.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Effect.h"
#include "core/model/Fixture.h"
#include "core/model/Group.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"
#include "core/model/Universe.h"
#include "core/project/ProjectModel.h"

namespace zuvaro::dmx {

namespace {

using rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

constexpr char kDocType[] = "zudmxproj";
constexpr int kVersionCode = 1;
constexpr char kExtension[] = ".dmx";

// ---- writing ----

// The object's own JSON form, copied into the document's allocator.
template <class T>
Value FormOf(const T& obj, Allocator& alloc) {
    JsonReply form;
    obj.ToJson(form);
    return Value(form.Doc(), alloc);
}

Value Text(const std::string& text, Allocator& alloc) {
    return Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), alloc);
}

// A track's effect ids in slot order.
Value TrackIds(const Track& track, Allocator& alloc) {
    Value ids(rapidjson::kArrayType);
    ids.Reserve(static_cast<rapidjson::SizeType>(track.size()), alloc);
    for (const auto& [slot, effect_id] : track) ids.PushBack(effect_id, alloc);
    return ids;
}

Value SceneElement(Scene& scene, Allocator& alloc) {
    scene.PurgeUnlinkedEffects();
    Value element = FormOf(scene, alloc);

    Value effects(rapidjson::kArrayType);
    for (const auto& [id, effect] : scene.effects) effects.PushBack(FormOf(*effect, alloc), alloc);
    element.AddMember("effects", effects, alloc);

    // Sized up front: an array or object grown from rapidjson's default room of 16 entries
    // leaves that room unused in the document's pool, for every role.
    Value roles(rapidjson::kArrayType);
    roles.Reserve(static_cast<rapidjson::SizeType>(scene.roles.size()), alloc);
    for (const auto& [fixture_id, role] : scene.roles) {
        Value metas(rapidjson::kArrayType);
        metas.Reserve(static_cast<rapidjson::SizeType>(role->tracks.size()), alloc);
        for (const auto& [group_index, track] : role->tracks) metas.PushBack(TrackIds(track, alloc), alloc);
        Value item(rapidjson::kObjectType);
        item.AddMember("id", fixture_id, alloc);
        item.AddMember("metas", metas, alloc);
        roles.PushBack(item, alloc);
    }
    element.AddMember("roles", roles, alloc);

    Value rect_roles(rapidjson::kArrayType);
    for (const auto& [rect_id, rect_role] : scene.rect_roles) {
        Value metas(rapidjson::kArrayType);
        metas.PushBack(TrackIds(rect_role->track, alloc), alloc);
        Value item(rapidjson::kObjectType);
        item.AddMember("rectid", rect_id, alloc);
        item.AddMember("metas", metas, alloc);
        rect_roles.PushBack(item, alloc);
    }
    element.AddMember("rectroles", rect_roles, alloc);
    return element;
}

Value AreaElement(Area& area, Allocator& alloc) {
    Value element = FormOf(area, alloc);

    Value groups(rapidjson::kArrayType);
    for (const auto& [id, group] : area.groups) groups.PushBack(FormOf(*group, alloc), alloc);
    element.AddMember("groups", groups, alloc);

    Value triggers(rapidjson::kArrayType);
    for (const auto& [port, trigger] : area.triggers) triggers.PushBack(FormOf(*trigger, alloc), alloc);
    element.AddMember("triggers", triggers, alloc);

    Value time_triggers(rapidjson::kArrayType);
    for (const auto& [id, trigger] : area.time_triggers) time_triggers.PushBack(FormOf(*trigger, alloc), alloc);
    element.AddMember("time_triggers", time_triggers, alloc);

    Value rects(rapidjson::kArrayType);
    for (const auto& [id, rect] : area.rects) {
        Value item(rapidjson::kObjectType);
        item.AddMember("object", Text(PointerText(rect), alloc), alloc);
        item.AddMember("id", id, alloc);
        Value corners = FormOf(*rect, alloc);
        for (auto& member : corners.GetObject()) item.AddMember(member.name, member.value, alloc);
        rects.PushBack(item, alloc);
    }
    element.AddMember("rect", rects, alloc);

    Value scenes(rapidjson::kArrayType);
    for (const auto& [id, scene] : area.scenes) scenes.PushBack(SceneElement(*scene, alloc), alloc);
    element.AddMember("scenes", scenes, alloc);
    return element;
}

// ---- reading ----

// Deeper than any project document goes; a deeper file is damaged, and refusing it
// keeps the copying and checking below from recursing without bound.
constexpr int kMaxDepth = 32;

bool WithinDepth(const Value& root) {
    std::vector<std::pair<const Value*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxDepth) return false;
        if (value->IsArray()) {
            for (const Value& item : value->GetArray()) pending.emplace_back(&item, depth + 1);
        } else if (value->IsObject()) {
            for (const auto& member : value->GetObject()) pending.emplace_back(&member.value, depth + 1);
        }
    }
    return true;
}

bool IsText(const Value& value, const char* text) {
    return value.IsString() && value.GetStringLength() == std::strlen(text) &&
           std::memcmp(value.GetString(), text, value.GetStringLength()) == 0;
}

const Value* MemberOf(const Value& obj, const char* key) {
    auto it = obj.FindMember(key);
    return it == obj.MemberEnd() ? nullptr : &it->value;
}

// A member that must be an array when present; `out` is null when it is absent.
bool OptionalArray(const Value& obj, const char* key, const Value*& out) {
    out = MemberOf(obj, key);
    return out == nullptr || out->IsArray();
}

bool IsIntArray(const Value& value) {
    if (!value.IsArray()) return false;
    for (const Value& item : value.GetArray())
        if (!item.IsInt()) return false;
    return true;
}

// The id of an element: an int, and for maps under the id rule neither 0 nor -1, which
// that rule would turn into a fresh id on every later lookup.
bool ReadId(const Value& element, const char* key, bool any_value, int& id) {
    const Value* value = MemberOf(element, key);
    if (value == nullptr || !value->IsInt()) return false;
    id = value->GetInt();
    return any_value || (id != 0 && id != -1);
}

// The element as a request of its own, as a command's parameters would arrive. The
// element itself becomes the request's document, so numbers keep every bit.
std::unique_ptr<EventData> RequestOf(const Value& element) {
    auto request = std::make_unique<EventData>();
    request->doc.CopyFrom(element, request->doc.GetAllocator());
    return request;
}

// Members that the loader does not read back.
bool IsIgnored(const char* key) {
    return std::strcmp(key, "object") == 0 || std::strcmp(key, "channel_count") == 0 ||
           std::strcmp(key, "duration") == 0;
}

// Every member of the element that the object writes must have the JSON type the
// object writes for it: the readers skip a member of another type, which would load
// a project that differs from its file without a word. (Lists in these forms are
// lists of ints.)
template <class T>
bool TypesMatch(const Value& element, const T& obj) {
    JsonReply form;
    obj.ToJson(form);
    const Value& written = form.Doc();
    for (const auto& member : element.GetObject()) {
        const char* key = member.name.GetString();
        const Value* out = IsIgnored(key) ? nullptr : MemberOf(written, key);
        if (out == nullptr) continue;
        const Value& in = member.value;
        bool same = true;
        if (out->IsString())
            same = in.IsString();
        else if (out->IsInt())
            same = in.IsInt();
        else if (out->IsNumber())
            same = in.IsNumber();
        else if (out->IsArray())
            same = IsIntArray(in);
        if (!same) return false;
    }
    return true;
}

// Reads one element into `obj` and stores it in the collection, which owns it from
// then on (a refused element's object is deleted at once). The element must be an
// object with a valid id not seen before in the collection; the object reads it with
// its own reader and takes the id. Null when the element is refused.
template <class T>
T* ReadInto(const Value& element, bool any_id, std::map<int, T*>& into, T* obj) {
    int id = 0;
    if (!element.IsObject() || !ReadId(element, "id", any_id, id) || into.count(id) != 0) {
        delete obj;
        return nullptr;
    }
    into[id] = obj;
    obj->FromJson(*RequestOf(element));
    obj->id = id;
    return TypesMatch(element, *obj) ? obj : nullptr;
}

// A track from a list of effect ids: every id that names an effect of the scene, as
// both slot and effect id.
bool ReadTrack(const Value& ids, const Scene& scene, Track& track) {
    if (!IsIntArray(ids)) return false;
    track.clear();
    for (const Value& item : ids.GetArray()) {
        const int effect_id = item.GetInt();
        if (scene.effects.count(effect_id) != 0) track[effect_id] = effect_id;
    }
    return true;
}

class Reader {
public:
    Reader(DmxMng& mng, ProjectModel& out) : mng_(mng), out_(out) {}

    bool Project(const Value& doc) {
        const Value* list = nullptr;
        if (!OptionalArray(doc, "fixtures", list)) return false;
        if (list != nullptr)
            for (const Value& element : list->GetArray())
                if (!FixtureOf(element)) return false;

        if (!OptionalArray(doc, "universes", list)) return false;
        if (list != nullptr)
            for (const Value& element : list->GetArray())
                if (!UniverseOf(element)) return false;

        if (!OptionalArray(doc, "areas", list)) return false;
        if (list != nullptr)
            for (const Value& element : list->GetArray())
                if (!AreaOf(element)) return false;

        // Area 1 is always there: a document without it gets a fresh one listing every fixture.
        if (out_.areas.count(1) == 0) {
            auto* global = new Area(&mng_);
            global->id = 1;
            global->name = "Global area";
            for (const auto& [id, fixture] : out_.fixtures) global->fixture_ids.push_back(id);
            out_.areas[1] = global;
        }
        return true;
    }

private:
    bool FixtureOf(const Value& element) {
        Fixture* fixture = ReadInto(element, false, out_.fixtures, new Fixture(&mng_));
        if (fixture == nullptr) return false;
        // Channel count from the registered model; 0 while the model is unknown.
        mng_.UpdateChannelCount(fixture);
        return true;
    }

    bool UniverseOf(const Value& element) {
        int id = 0;
        if (!element.IsObject() || !ReadId(element, "id", false, id) || out_.universes.count(id) != 0)
            return false;
        auto* universe = new Universe(&mng_);
        out_.universes[id] = universe;
        universe->id = id;
        if (const Value* ip = MemberOf(element, "ip_addr")) {
            if (!ip->IsString()) return false;
            universe->ip_addr.assign(ip->GetString(), ip->GetStringLength());
        }
        return true;
    }

    bool AreaOf(const Value& element) {
        Area* area = ReadInto(element, false, out_.areas, new Area(&mng_));
        if (area == nullptr) return false;

        const Value* list = nullptr;
        if (!OptionalArray(element, "groups", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray())
                if (ReadInto(item, false, area->groups, new Group) == nullptr) return false;

        // Port triggers are keyed by the port as it is, 0 and -1 included.
        if (!OptionalArray(element, "triggers", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray())
                if (ReadInto(item, true, area->triggers, new Trigger) == nullptr) return false;

        if (!OptionalArray(element, "time_triggers", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray())
                if (ReadInto(item, false, area->time_triggers, new TimeTrigger) == nullptr) return false;

        // Rectangles before scenes: a matrix effect takes its rectangle from the area.
        if (!OptionalArray(element, "rect", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray())
                if (ReadInto(item, false, area->rects, new RectObj) == nullptr) return false;

        if (!OptionalArray(element, "scenes", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray()) {
                Scene* scene = ReadInto(item, false, area->scenes, new Scene(area));
                if (scene == nullptr || !SceneContent(item, *scene)) return false;
            }
        return true;
    }

    bool SceneContent(const Value& element, Scene& scene) {
        const Value* list = nullptr;

        // Effects of a class this engine does not know are left out.
        if (!OptionalArray(element, "effects", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray()) {
                if (!item.IsObject()) return false;
                const Value* class_name = MemberOf(item, "class_name");
                if (class_name == nullptr) continue;
                if (!class_name->IsString()) return false;
                const std::string name(class_name->GetString(), class_name->GetStringLength());
                Effect* effect = EffectClassFactory::Make(name, &scene);
                if (effect == nullptr) continue;
                if (ReadInto(item, false, scene.effects, effect) == nullptr) return false;
            }

        // Roles: a role of a fixture that the project does not hold drives nothing and
        // is left out.
        if (!OptionalArray(element, "roles", list)) return false;
        std::set<int> role_ids;
        if (list != nullptr)
            for (const Value& item : list->GetArray()) {
                int fixture_id = 0;
                if (!item.IsObject() || !ReadId(item, "id", true, fixture_id)) return false;
                if (!role_ids.insert(fixture_id).second) return false;
                std::map<int, Track> tracks;
                const Value* metas = nullptr;
                if (!OptionalArray(item, "metas", metas)) return false;
                if (metas != nullptr) {
                    int group_index = 0;
                    for (const Value& ids : metas->GetArray())
                        if (!ReadTrack(ids, scene, tracks[group_index++])) return false;
                }
                auto fixture = out_.fixtures.find(fixture_id);
                if (fixture == out_.fixtures.end()) continue;
                auto* role = new Role(&scene);
                role->id = fixture_id;
                role->fixture_id = fixture_id;
                role->model_id = fixture->second->model_id;
                role->tracks = std::move(tracks);
                scene.roles[fixture_id] = role;
            }
        for (const auto& [fixture_id, role] : scene.roles)
            for (const auto& [group_index, track] : role->tracks)
                for (const auto& [slot, effect_id] : track) ++scene.effects[effect_id]->link_count;

        if (!OptionalArray(element, "rectroles", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray()) {
                int rect_id = 0;
                if (!item.IsObject() || !ReadId(item, "rectid", false, rect_id)) return false;
                if (scene.rect_roles.count(rect_id) != 0) return false;
                auto* rect_role = new RectRole(&scene);
                scene.rect_roles[rect_id] = rect_role;
                rect_role->id = rect_id;
                rect_role->rect_id = rect_id;
                const Value* metas = nullptr;
                if (!OptionalArray(item, "metas", metas)) return false;
                if (metas != nullptr)
                    for (const Value& ids : metas->GetArray())
                        if (!ReadTrack(ids, scene, rect_role->track)) return false;
            }
        for (const auto& [rect_id, rect_role] : scene.rect_roles)
            for (const auto& [slot, effect_id] : rect_role->track) ++scene.effects[effect_id]->link_count;

        scene.PurgeUnlinkedEffects();
        return true;
    }

    DmxMng& mng_;
    ProjectModel& out_;
};

// Forwards a parse into a document, with every number read from its text here: glibc's
// strtod rounds correctly, as the file's round trip needs, where the JSON library's own
// exact path misreads a zero significand with an exponent ("0e95").
class ExactNumbers {
public:
    explicit ExactNumbers(rapidjson::Document& doc) : doc_(doc) {}

    bool Null() { return doc_.Null(); }
    bool Bool(bool b) { return doc_.Bool(b); }
    bool Int(int i) { return doc_.Int(i); }
    bool Uint(unsigned u) { return doc_.Uint(u); }
    bool Int64(int64_t i) { return doc_.Int64(i); }
    bool Uint64(uint64_t u) { return doc_.Uint64(u); }
    bool Double(double d) { return doc_.Double(d); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc_.String(s, n, copy); }
    bool StartObject() { return doc_.StartObject(); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc_.Key(s, n, copy); }
    bool EndObject(rapidjson::SizeType members) { return doc_.EndObject(members); }
    bool StartArray() { return doc_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return doc_.EndArray(elements); }

    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        const std::string text(s, n);
        char* end = nullptr;
        errno = 0;
        if (text.find_first_of(".eE") == std::string::npos) {
            // Integers take the narrowest type that holds them, as the library types them.
            if (text[0] == '-') {
                const long long v = std::strtoll(text.c_str(), &end, 10);
                if (errno == 0 && end == text.c_str() + text.size())
                    return v >= INT32_MIN ? doc_.Int(static_cast<int>(v)) : doc_.Int64(v);
            } else {
                const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
                if (errno == 0 && end == text.c_str() + text.size())
                    return v <= UINT32_MAX ? doc_.Uint(static_cast<unsigned>(v)) : doc_.Uint64(v);
            }
            errno = 0;
        }
        const double d = std::strtod(text.c_str(), &end);
        return doc_.Double(d);
    }

private:
    rapidjson::Document& doc_;
};

bool ParseExact(const std::string& text, rapidjson::Document& doc) {
    bool ok = false;
    auto generate = [&](rapidjson::Document& target) {
        rapidjson::MemoryStream bytes(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
        ExactNumbers handler(target);
        rapidjson::Reader reader;
        ok = !reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(in, handler)
                  .IsError();
        return ok;
    };
    doc.Populate(generate);
    return ok;
}

}  // namespace

std::string ProjectFile::SavePath(const std::string& path) {
    const std::string twice = std::string(kExtension) + kExtension;
    const size_t slash = path.rfind('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::string target = path;
    while (target.size() - name_start >= twice.size() &&
           target.compare(target.size() - twice.size(), twice.size(), twice) == 0)
        target.resize(target.size() - (sizeof(kExtension) - 1));
    return target;
}

std::string ProjectFile::Write(DmxMng& mng) {
    rapidjson::Document doc;
    doc.SetObject();
    Allocator& alloc = doc.GetAllocator();
    doc.AddMember("doctype", rapidjson::StringRef(kDocType), alloc);
    doc.AddMember("versioncode", kVersionCode, alloc);

    Value fixtures(rapidjson::kArrayType);
    for (const auto& [id, fixture] : mng.fixtures) fixtures.PushBack(FormOf(*fixture, alloc), alloc);
    doc.AddMember("fixtures", fixtures, alloc);

    Value universes(rapidjson::kArrayType);
    for (const auto& [id, universe] : mng.universes) {
        Value item(rapidjson::kObjectType);
        item.AddMember("id", universe->id, alloc);
        item.AddMember("ip_addr", Text(universe->ip_addr, alloc), alloc);
        universes.PushBack(item, alloc);
    }
    doc.AddMember("universes", universes, alloc);

    Value areas(rapidjson::kArrayType);
    for (const auto& [id, area] : mng.areas) areas.PushBack(AreaElement(*area, alloc), alloc);
    doc.AddMember("areas", areas, alloc);

    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    doc.Accept(writer);
    return std::string(text.GetString(), text.GetSize());
}

bool ProjectFile::ReadText(const std::string& path, std::string& out) {
    out.clear();
    // Non-blocking open, so that a FIFO does not hang the engine; only regular files load.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

int ProjectFile::Read(const std::string& text, DmxMng& mng, ProjectModel& out) {
    rapidjson::Document doc;
    if (!ParseExact(text, doc) || !doc.IsObject() || !WithinDepth(doc)) return zu::kBadDocument;
    const Value* doctype = MemberOf(doc, "doctype");
    const Value* version = MemberOf(doc, "versioncode");
    if (doctype == nullptr || !IsText(*doctype, kDocType)) return zu::kBadDocument;
    if (version == nullptr || !version->IsInt() || version->GetInt() != kVersionCode) return zu::kBadDocument;
    Reader reader(mng, out);
    return reader.Project(doc) ? zu::kOk : zu::kBadDocument;
}

}  // namespace zuvaro::dmx
