#include "core/project/ProjectFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <system_error>
#include <typeinfo>
#include <utility>
#include <vector>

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

constexpr char kDocType[] = "zudmxproj";
constexpr int kVersionCode = 1;
constexpr char kExtension[] = ".dmx";

// ---- writing ----

// Writes the document in one pass: each object writes its own members through a
// streaming JsonReply into the object opened for it here, in the order of the file, and
// the text goes out in pieces of about kPiece bytes, so that it is never held whole.
class DocumentWriter {
public:
    explicit DocumentWriter(const ProjectFile::Put& put) : put_(put), out_(text_), members_(out_) {}

    bool Project(DmxMng& mng) {
        out_.StartObject();
        out_.Key("doctype");
        out_.String(kDocType);
        out_.Key("versioncode");
        out_.Int(kVersionCode);

        out_.Key("fixtures");
        out_.StartArray();
        for (const auto& [id, fixture] : mng.fixtures) Own(*fixture);
        out_.EndArray();

        out_.Key("universes");
        out_.StartArray();
        for (const auto& [id, universe] : mng.universes) {
            out_.StartObject();
            out_.Key("id");
            out_.Int(universe->id);
            out_.Key("ip_addr");
            Text(universe->ip_addr);
            out_.EndObject();
        }
        out_.EndArray();

        out_.Key("areas");
        out_.StartArray();
        for (const auto& [id, area] : mng.areas) AreaOf(*area);
        out_.EndArray();
        out_.EndObject();
        Spill(0);
        return members_.Streamed() && sent_;
    }

private:
    static constexpr size_t kPiece = 1 << 20;

    // Hands the text written so far to `put` once it holds at least `least` bytes.
    void Spill(size_t least) {
        if (text_.GetSize() < least || text_.GetSize() == 0) return;
        sent_ = sent_ && put_(text_.GetString(), text_.GetSize());
        text_.Clear();
    }

    // An object of the object's own members.
    template <class T>
    void Own(const T& obj) {
        out_.StartObject();
        obj.ToJson(members_);
        out_.EndObject();
        Spill(kPiece);
    }

    void Text(const std::string& text) { out_.String(text.data(), static_cast<rapidjson::SizeType>(text.size())); }

    // A track's effect ids in slot order.
    void TrackIds(const Track& track) {
        out_.StartArray();
        for (const auto& [slot, effect_id] : track) out_.Int(effect_id);
        out_.EndArray();
    }

    void AreaOf(Area& area) {
        out_.StartObject();
        area.ToJson(members_);

        out_.Key("groups");
        out_.StartArray();
        for (const auto& [id, group] : area.groups) Own(*group);
        out_.EndArray();

        out_.Key("triggers");
        out_.StartArray();
        for (const auto& [port, trigger] : area.triggers) Own(*trigger);
        out_.EndArray();

        out_.Key("time_triggers");
        out_.StartArray();
        for (const auto& [id, trigger] : area.time_triggers) Own(*trigger);
        out_.EndArray();

        out_.Key("rect");
        out_.StartArray();
        for (const auto& [id, rect] : area.rects) {
            out_.StartObject();
            members_.AddPointer("object", rect);
            out_.Key("id");
            out_.Int(id);
            rect->ToJson(members_);
            out_.EndObject();
        }
        out_.EndArray();

        out_.Key("scenes");
        out_.StartArray();
        for (const auto& [id, scene] : area.scenes) SceneOf(*scene);
        out_.EndArray();
        out_.EndObject();
    }

    void SceneOf(Scene& scene) {
        scene.PurgeUnlinkedEffects();
        out_.StartObject();
        scene.ToJson(members_);

        out_.Key("effects");
        out_.StartArray();
        for (const auto& [id, effect] : scene.effects) Own(*effect);
        out_.EndArray();

        out_.Key("roles");
        out_.StartArray();
        for (const auto& [fixture_id, role] : scene.roles) {
            out_.StartObject();
            out_.Key("id");
            out_.Int(fixture_id);
            out_.Key("metas");
            out_.StartArray();
            for (const auto& [group_index, track] : role->tracks) TrackIds(track);
            out_.EndArray();
            out_.EndObject();
            Spill(kPiece);
        }
        out_.EndArray();

        out_.Key("rectroles");
        out_.StartArray();
        for (const auto& [rect_id, rect_role] : scene.rect_roles) {
            out_.StartObject();
            out_.Key("rectid");
            out_.Int(rect_id);
            out_.Key("metas");
            out_.StartArray();
            TrackIds(rect_role->track);
            out_.EndArray();
            out_.EndObject();
        }
        out_.EndArray();
        out_.EndObject();
    }

    const ProjectFile::Put& put_;
    bool sent_ = true;
    rapidjson::StringBuffer text_;
    JsonReply::Stream out_;
    JsonReply members_;
};

// ---- reading ----

// Deeper than any project document goes; a deeper file is damaged, and refusing it
// keeps the reading below from recursing without bound.
constexpr int kMaxDepth = 32;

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

// Members that the loader does not read back.
bool IsIgnored(const char* key) {
    return std::strcmp(key, "object") == 0 || std::strcmp(key, "channel_count") == 0 ||
           std::strcmp(key, "duration") == 0;
}

// The JSON type that an object writes for one of its members. (Lists in these forms
// are lists of ints.)
enum class Kind { kAny, kString, kInt, kNumber, kIntArray };

struct FormMember {
    std::string key;
    Kind kind;
};

// The members that objects of one class write, in their order, with their types: the
// same for every object of the class.
using Form = std::vector<FormMember>;

template <class T>
Form FormOf(const T& obj) {
    JsonReply written;
    obj.ToJson(written);
    Form form;
    for (const auto& member : written.Doc().GetObject()) {
        const char* key = member.name.GetString();
        bool seen = false;
        for (const FormMember& earlier : form) seen = seen || earlier.key == key;
        if (seen) continue;
        const Value& out = member.value;
        Kind kind = Kind::kAny;
        if (IsIgnored(key))
            kind = Kind::kAny;
        else if (out.IsString())
            kind = Kind::kString;
        else if (out.IsInt())
            kind = Kind::kInt;
        else if (out.IsNumber())
            kind = Kind::kNumber;
        else if (out.IsArray())
            kind = Kind::kIntArray;
        form.push_back({key, kind});
    }
    return form;
}

// Every member of the element that the form lists must have the JSON type the form
// gives it: the readers skip a member of another type, which would load a project that
// differs from its file without a word. Elements list their members in the form's
// order, so each key is looked for first where the last one was found.
bool TypesMatch(const Value& element, const Form& form) {
    size_t next = 0;
    for (const auto& member : element.GetObject()) {
        const char* key = member.name.GetString();
        const FormMember* expected = nullptr;
        if (next < form.size() && form[next].key == key) {
            expected = &form[next++];
        } else {
            for (size_t i = 0; i < form.size() && expected == nullptr; ++i)
                if (form[i].key == key) {
                    expected = &form[i];
                    next = i + 1;
                }
        }
        if (expected == nullptr) continue;
        const Value& in = member.value;
        bool same = true;
        switch (expected->kind) {
            case Kind::kAny: break;
            case Kind::kString: same = in.IsString(); break;
            case Kind::kInt: same = in.IsInt(); break;
            case Kind::kNumber: same = in.IsNumber(); break;
            case Kind::kIntArray: same = IsIntArray(in); break;
        }
        if (!same) return false;
    }
    return true;
}

// The forms of the classes read so far, each made from the first object of its class.
class Forms {
public:
    template <class T>
    const Form& Of(const T& obj) {
        const std::type_info& type = typeid(obj);
        for (const auto& [known, form] : forms_)
            if (*known == type) return form;
        forms_.emplace_back(&type, FormOf(obj));
        return forms_.back().second;
    }

private:
    std::deque<std::pair<const std::type_info*, Form>> forms_;
};

// Reads one element into `obj` and stores it in the collection, which owns it from
// then on (a refused element's object is deleted at once). The element must be an
// object with a valid id not seen before in the collection; the object reads it with
// its own reader and takes the id. Null when the element is refused.
template <class T>
T* ReadInto(const Value& element, bool any_id, std::map<int, T*>& into, T* obj, Forms& forms) {
    int id = 0;
    if (!element.IsObject() || !ReadId(element, "id", any_id, id) || into.count(id) != 0) {
        delete obj;
        return nullptr;
    }
    into.emplace_hint(into.end(), id, obj);
    obj->FromJson(element);
    obj->id = id;
    return TypesMatch(element, forms.Of(*obj)) ? obj : nullptr;
}

// The effects of a scene by id, for the many lookups of its tracks: a table when the
// ids lie close together, as they do, else the scene's own map.
class EffectsById {
public:
    explicit EffectsById(const std::map<int, Effect*>& effects) : effects_(effects) {
        if (effects.empty()) return;
        lowest_ = effects.begin()->first;
        const int64_t span = static_cast<int64_t>(effects.rbegin()->first) - lowest_ + 1;
        if (span > 4 * static_cast<int64_t>(effects.size()) + 1024) return;
        table_.assign(static_cast<size_t>(span), nullptr);
        for (const auto& [id, effect] : effects) table_[static_cast<size_t>(id - lowest_)] = effect;
    }

    Effect* Find(int id) const {
        if (table_.empty()) {
            auto it = effects_.find(id);
            return it == effects_.end() ? nullptr : it->second;
        }
        const int64_t slot = static_cast<int64_t>(id) - lowest_;
        return slot >= 0 && slot < static_cast<int64_t>(table_.size()) ? table_[static_cast<size_t>(slot)] : nullptr;
    }

private:
    const std::map<int, Effect*>& effects_;
    int lowest_ = 0;
    std::vector<Effect*> table_;
};

// A track from a list of effect ids: every id that names an effect of the scene, as
// both slot and effect id.
bool ReadTrack(const Value& ids, const EffectsById& effects, Track& track) {
    if (!IsIntArray(ids)) return false;
    track.clear();
    for (const Value& item : ids.GetArray()) {
        const int effect_id = item.GetInt();
        if (effects.Find(effect_id) != nullptr) track.emplace_hint(track.end(), effect_id, effect_id);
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
        Fixture* fixture = ReadInto(element, false, out_.fixtures, new Fixture(&mng_), forms_);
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
        Area* area = ReadInto(element, false, out_.areas, new Area(&mng_), forms_);
        if (area == nullptr) return false;

        const Value* list = nullptr;
        if (!OptionalArray(element, "groups", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray())
                if (ReadInto(item, false, area->groups, new Group, forms_) == nullptr) return false;

        // Port triggers are keyed by the port as it is, 0 and -1 included.
        if (!OptionalArray(element, "triggers", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray())
                if (ReadInto(item, true, area->triggers, new Trigger, forms_) == nullptr) return false;

        if (!OptionalArray(element, "time_triggers", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray())
                if (ReadInto(item, false, area->time_triggers, new TimeTrigger, forms_) == nullptr) return false;

        // Rectangles before scenes: a matrix effect takes its rectangle from the area.
        if (!OptionalArray(element, "rect", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray())
                if (ReadInto(item, false, area->rects, new RectObj, forms_) == nullptr) return false;

        if (!OptionalArray(element, "scenes", list)) return false;
        if (list != nullptr)
            for (const Value& item : list->GetArray()) {
                Scene* scene = ReadInto(item, false, area->scenes, new Scene(area), forms_);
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
                if (ReadInto(item, false, scene.effects, effect, forms_) == nullptr) return false;
            }

        // Roles: a role of a fixture that the project does not hold drives nothing and
        // is left out.
        const EffectsById effects(scene.effects);
        if (!OptionalArray(element, "roles", list)) return false;
        std::set<int> role_ids;
        if (list != nullptr)
            for (const Value& item : list->GetArray()) {
                int fixture_id = 0;
                if (!item.IsObject() || !ReadId(item, "id", true, fixture_id)) return false;
                const size_t seen = role_ids.size();
                role_ids.emplace_hint(role_ids.end(), fixture_id);
                if (role_ids.size() == seen) return false;
                std::map<int, Track> tracks;
                const Value* metas = nullptr;
                if (!OptionalArray(item, "metas", metas)) return false;
                if (metas != nullptr) {
                    int group_index = 0;
                    for (const Value& ids : metas->GetArray()) {
                        Track& track = tracks.emplace_hint(tracks.end(), group_index++, Track())->second;
                        if (!ReadTrack(ids, effects, track)) return false;
                    }
                }
                auto fixture = out_.fixtures.find(fixture_id);
                if (fixture == out_.fixtures.end()) continue;
                auto* role = new Role(&scene);
                role->id = fixture_id;
                role->fixture_id = fixture_id;
                role->model_id = fixture->second->model_id;
                role->tracks = std::move(tracks);
                scene.roles.emplace_hint(scene.roles.end(), fixture_id, role);
            }
        for (const auto& [fixture_id, role] : scene.roles)
            for (const auto& [group_index, track] : role->tracks)
                for (const auto& [slot, effect_id] : track) ++effects.Find(effect_id)->link_count;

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
                        if (!ReadTrack(ids, effects, rect_role->track)) return false;
            }
        for (const auto& [rect_id, rect_role] : scene.rect_roles)
            for (const auto& [slot, effect_id] : rect_role->track) ++effects.Find(effect_id)->link_count;

        scene.PurgeUnlinkedEffects();
        return true;
    }

    DmxMng& mng_;
    ProjectModel& out_;
    Forms forms_;
};

// Forwards a parse into a document, refusing values nested deeper than kMaxDepth, with
// every number read from its text here: correctly rounded, as the file's round trip
// needs, where the JSON library's own exact path misreads a zero significand with an
// exponent ("0e95").
class ExactNumbers {
public:
    explicit ExactNumbers(rapidjson::Document& doc) : doc_(doc) {}

    bool Null() { return Enter() && doc_.Null(); }
    bool Bool(bool b) { return Enter() && doc_.Bool(b); }
    bool Int(int i) { return Enter() && doc_.Int(i); }
    bool Uint(unsigned u) { return Enter() && doc_.Uint(u); }
    bool Int64(int64_t i) { return Enter() && doc_.Int64(i); }
    bool Uint64(uint64_t u) { return Enter() && doc_.Uint64(u); }
    bool Double(double d) { return Enter() && doc_.Double(d); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return Enter() && doc_.String(s, n, copy); }
    bool StartObject() { return Open() && doc_.StartObject(); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc_.Key(s, n, copy); }
    bool EndObject(rapidjson::SizeType members) { return Close() && doc_.EndObject(members); }
    bool StartArray() { return Open() && doc_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return Close() && doc_.EndArray(elements); }

    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        if (!Enter()) return false;
        const char* const end = s + n;
        const bool negative = n > 0 && *s == '-';
        // Integers take the narrowest type that holds them, as the library types them;
        // one beyond 64 bits is read as a fraction.
        uint64_t magnitude = 0;
        bool integer = true;
        for (const char* p = negative ? s + 1 : s; p < end && integer; ++p) {
            const unsigned digit = static_cast<unsigned>(*p - '0');
            integer = digit <= 9 && !__builtin_mul_overflow(magnitude, 10u, &magnitude) &&
                      !__builtin_add_overflow(magnitude, digit, &magnitude);
        }
        if (integer && negative) {
            if (magnitude <= uint64_t{1} << 31) return doc_.Int(static_cast<int>(0 - static_cast<int64_t>(magnitude)));
            if (magnitude <= uint64_t{1} << 63) return doc_.Int64(static_cast<int64_t>(0 - magnitude));
        } else if (integer) {
            return magnitude <= UINT32_MAX ? doc_.Uint(static_cast<unsigned>(magnitude)) : doc_.Uint64(magnitude);
        }
        double d = 0.0;
        const auto [stop, error] = std::from_chars(s, end, d);
        // Beyond the range of a double: strtod gives the infinity or the tiny value.
        if (error != std::errc() || stop != end) d = std::strtod(std::string(s, n).c_str(), nullptr);
        return doc_.Double(d);
    }

private:
    // A value one level below the open arrays and objects.
    bool Enter() const { return depth_ < kMaxDepth; }
    bool Open() {
        if (!Enter()) return false;
        ++depth_;
        return true;
    }
    bool Close() {
        --depth_;
        return true;
    }

    rapidjson::Document& doc_;
    int depth_ = 0;  // arrays and objects open
};

bool ParseExact(const std::string& text, rapidjson::Document& doc) {
    // A byte order mark is skipped, as far as it goes.
    const char* start = text.c_str();
    for (const unsigned char mark : {0xEFu, 0xBBu, 0xBFu}) {
        if (static_cast<unsigned char>(*start) != mark) break;
        ++start;
    }
    bool ok = false;
    auto generate = [&](rapidjson::Document& target) {
        // The text ends at its first NUL, as the end of the string is one.
        rapidjson::StringStream in(start);
        ExactNumbers handler(target);
        rapidjson::Reader reader;
        ok = !reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(in, handler).IsError();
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

bool ProjectFile::Write(DmxMng& mng, const Put& put) {
    DocumentWriter writer(put);
    return writer.Project(mng);
}

bool ProjectFile::ReadText(const std::string& path, std::string& out) {
    out.clear();
    // Non-blocking open, so that a FIFO does not hang the engine; only regular files load.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Read in place into room for the whole file, growing only when it grows meanwhile.
    size_t used = 0;
    if (ok) out.resize(info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 65536);
    while (ok) {
        if (used == out.size()) out.resize(2 * out.size());
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(ok ? used : 0);
    return ok;
}

int ProjectFile::Read(const std::string& text, DmxMng& mng, ProjectModel& out) {
    rapidjson::Document doc;
    if (!ParseExact(text, doc) || !doc.IsObject()) return zu::kBadDocument;
    const Value* doctype = MemberOf(doc, "doctype");
    const Value* version = MemberOf(doc, "versioncode");
    if (doctype == nullptr || !IsText(*doctype, kDocType)) return zu::kBadDocument;
    if (version == nullptr || !version->IsInt() || version->GetInt() != kVersionCode) return zu::kBadDocument;
    Reader reader(mng, out);
    return reader.Project(doc) ? zu::kOk : zu::kBadDocument;
}

}  // namespace zuvaro::dmx
