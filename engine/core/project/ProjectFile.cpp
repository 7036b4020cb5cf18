#include "core/project/ProjectFile.h"

#include "JsonTypes.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <typeinfo>
#include <utility>
#include <vector>

#include "JsonDepth.h"
#include "JsonReply.h"
#include "JsonSurrogates.h"
#include "Utf8Text.h"
#include "core/effects/EffectClassFactory.h"
#include "core/effects/EffectForMatrix.h"
#include "core/manager/DmxMng.h"
#include "core/manager/FileReader.h"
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

using zu::json::Value;

constexpr char kDocType[] = "zudmxproj";
constexpr int kVersionCode = 1;
constexpr char kExtension[] = ".dmx";
// Channels of a universe: a fixture's channels end at the last one.
constexpr int kUniverseChannels = 512;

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
    zu::json::StringBuffer text_;
    JsonReply::Stream out_;
    JsonReply members_;
};

// ---- reading ----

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
bool IsIgnored(const char* key) { return std::strcmp(key, "object") == 0 || std::strcmp(key, "duration") == 0; }

// The channel count a file stored for a fixture at addr, kept within its universe: none
// below 0 and none past the last channel; a fixture outside the universe takes none.
int StoredChannelCount(int addr, int count) {
    if (addr < 1 || addr > kUniverseChannels || count < 0) return 0;
    return std::min(count, kUniverseChannels - addr + 1);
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
    for (const auto& member : std::as_const(written.Doc()).GetObject()) {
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

// Rectangle ids are read into the matrix effects of a scene: what a matrix effect paints
// comes from its area's rectangle, read again once the area's rectangles are all there.
void ReclampMatrices(Area& area) {
    const Value none(rapidjson::kObjectType);
    for (const auto& [scene_id, scene] : area.scenes)
        for (const auto& [effect_id, effect] : scene->effects)
            if (auto* matrix = dynamic_cast<EffectForMatrix*>(effect)) matrix->FromJson(none);
}

// The values of one object of the document, built as the parse hands them on and kept in
// a pool that the next object of the same level reuses.
class ValueBuilder {
public:
    ValueBuilder() : first_(kFirstChunk), pool_(first_.data(), first_.size()) {}
    ValueBuilder(const ValueBuilder&) = delete;
    ValueBuilder& operator=(const ValueBuilder&) = delete;

    void Reset() {
        open_.clear();
        keys_.clear();
        root_.SetNull();
        pool_.Clear();
    }
    // Arrays and objects open.
    size_t Depth() const { return open_.size(); }
    const Value& Root() const { return root_; }
    zu::json::Pool& Pool() { return pool_; }

    void Add(Value&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (open_.back().IsArray()) {
            open_.back().PushBack(value, pool_);
        } else {
            open_.back().AddMember(keys_.back(), value, pool_);
        }
    }
    void Key(const char* text, rapidjson::SizeType size) { keys_.back().SetString(text, size, pool_); }
    void Open(rapidjson::Type type) {
        open_.emplace_back(type);
        keys_.emplace_back();
    }
    void Close() {
        Value done(std::move(open_.back()));
        open_.pop_back();
        keys_.pop_back();
        Add(std::move(done));
    }

private:
    static constexpr size_t kFirstChunk = 64 * 1024;
    std::vector<char> first_;
    zu::json::Pool pool_;
    std::vector<Value> open_;
    std::vector<Value> keys_;
    Value root_;
};

// The lists of the document, each the member of an object of its own level.
enum class List { kFixtures, kUniverses, kAreas, kGroups, kTriggers, kTimeTriggers, kRects, kScenes, kEffects, kRoles, kRectRoles };

struct ListKey {
    const char* key;
    List list;
};
constexpr ListKey kRootLists[] = {{"fixtures", List::kFixtures}, {"universes", List::kUniverses}, {"areas", List::kAreas}};
constexpr ListKey kAreaLists[] = {{"groups", List::kGroups},
                                  {"triggers", List::kTriggers},
                                  {"time_triggers", List::kTimeTriggers},
                                  {"rect", List::kRects},
                                  {"scenes", List::kScenes}};
constexpr ListKey kSceneLists[] = {{"effects", List::kEffects}, {"roles", List::kRoles}, {"rectroles", List::kRectRoles}};

// The tracks of a scene's roles and rect roles as the file lists them, kept flat until
// the scene's effects and the project's fixtures are known: for each role its id, the
// count of its lists and each list as its length and its effect ids.
struct TrackLists {
    std::vector<int> roles;
    std::vector<int> rect_roles;
};

// Builds the project while the parse goes, object by object: each fixture, universe,
// group, trigger, rectangle and effect is built and read by its own reader when its
// object ends, and forgotten then; areas and scenes keep only their own members until
// they end. Tracks wait as flat lists of ids in their scene. No document of the whole
// file is ever held. Values nested deeper than the shared JSON limit are refused (by the
// parse's depth guard), and every number
// is read from its text here: correctly rounded, as the file's round trip needs, where
// the JSON library's own exact path misreads a zero significand with an exponent ("0e95").
class Loader {
public:
    Loader(DmxMng& mng, ProjectModel& out) : mng_(mng), out_(out) {}

    // Whether the whole document was read and is a project of this doctype and version.
    bool Done() const { return done_; }

    bool Null() { return Scalar([](ValueBuilder&) { return Value(); }); }
    bool Bool(bool b) { return Scalar([b](ValueBuilder&) { return Value(b); }); }
    bool Int(int i) { return Scalar([i](ValueBuilder&) { return Value(i); }); }
    bool Uint(unsigned u) { return Scalar([u](ValueBuilder&) { return Value(u); }); }
    bool Int64(int64_t i) { return Scalar([i](ValueBuilder&) { return Value(i); }); }
    bool Uint64(uint64_t u) { return Scalar([u](ValueBuilder&) { return Value(u); }); }
    bool Double(double d) { return Scalar([d](ValueBuilder&) { return Value(d); }); }
    // A text that is not UTF-8 is taken with each ill-formed part as U+FFFD, so that the
    // model holds, and every reply and file written from it carries, only well-formed text.
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return Scalar([s, n](ValueBuilder& values) {
            if (zu::utf8::Valid({s, n})) return Value(s, n, values.Pool());
            const std::string repaired = zu::utf8::Repaired({s, n});
            return Value(repaired.data(), static_cast<rapidjson::SizeType>(repaired.size()), values.Pool());
        });
    }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return Scalar([s, n](ValueBuilder&) { return Number(s, n); }); }

    bool StartObject() {
        if (frames_.empty()) return Begin(Frame::kRoot, List::kFixtures, root_values_);
        Frame& top = frames_.back();
        if (top.kind == Frame::kList) return StartElement(top.list);
        ValueBuilder* sink = Sink();
        if (sink == nullptr) return false;
        sink->Open(rapidjson::kObjectType);
        return true;
    }

    bool StartArray() {
        if (frames_.empty()) return false;
        Frame& top = frames_.back();
        if (top.kind == Frame::kList) return false;  // elements of the lists are objects
        if (top.kind != Frame::kElement && top.values->Depth() == 1 && top.pending) {
            const List list = *top.pending;
            top.pending.reset();
            frames_.push_back({Frame::kList, list, nullptr, std::nullopt, 0});
            return true;
        }
        ValueBuilder* sink = Sink();
        if (sink == nullptr) return false;
        sink->Open(rapidjson::kArrayType);
        return true;
    }

    bool Key(const char* s, rapidjson::SizeType n, bool) {
        Frame& top = frames_.back();
        if (top.kind != Frame::kElement && top.values->Depth() == 1) {
            for (const ListKey& known : ListsOf(top.kind)) {
                if (std::strlen(known.key) != n || std::memcmp(known.key, s, n) != 0) continue;
                // A list given twice is no document this program writes.
                const unsigned bit = 1u << static_cast<unsigned>(known.list);
                if ((top.seen & bit) != 0) return false;
                top.seen |= bit;
                top.pending = known.list;
                return true;
            }
        }
        top.values->Key(s, n);
        return true;
    }

    bool EndArray(rapidjson::SizeType) {
        Frame& top = frames_.back();
        if (top.kind == Frame::kList) {
            if (top.list == List::kFixtures) fixtures_read_ = true;
            frames_.pop_back();
            return true;
        }
        top.values->Close();
        return true;
    }

    bool EndObject(rapidjson::SizeType) {
        Frame& top = frames_.back();
        top.values->Close();
        if (top.kind == Frame::kElement) {
            if (top.values->Depth() != 0) return true;
            const List list = top.list;
            frames_.pop_back();
            return Element(list, element_values_.Root());
        }
        if (top.values->Depth() != 0) return true;
        const Frame::Kind kind = top.kind;
        frames_.pop_back();
        if (kind == Frame::kArea) return AreaEnded();
        if (kind == Frame::kScene) return SceneEnded();
        return RootEnded();
    }

private:
    struct Frame {
        enum Kind { kRoot, kArea, kScene, kList, kElement };
        Kind kind;
        List list;                     // of a list and its elements
        ValueBuilder* values;          // the object's own members; null for a list
        std::optional<List> pending;   // the list whose key came last
        unsigned seen = 0;             // the lists met so far
    };

    static std::span<const ListKey> ListsOf(Frame::Kind kind) {
        if (kind == Frame::kRoot) return kRootLists;
        if (kind == Frame::kArea) return kAreaLists;
        if (kind == Frame::kScene) return kSceneLists;
        return {};
    }

    bool Begin(Frame::Kind kind, List list, ValueBuilder& values) {
        values.Reset();
        values.Open(rapidjson::kObjectType);
        frames_.push_back({kind, list, &values, std::nullopt, 0});
        return true;
    }

    // Where a value goes now; null when it is refused here.
    ValueBuilder* Sink() {
        if (frames_.empty()) return nullptr;  // the document is an object
        Frame& top = frames_.back();
        if (top.kind == Frame::kList) return nullptr;
        // A list's member is an array.
        if (top.kind != Frame::kElement && top.values->Depth() == 1 && top.pending) return nullptr;
        return top.values;
    }

    template <class Make>
    bool Scalar(const Make& make) {
        ValueBuilder* sink = Sink();
        if (sink == nullptr) return false;
        sink->Add(make(*sink));
        return true;
    }

    static Value Number(const char* s, rapidjson::SizeType n) {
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
            if (magnitude <= uint64_t{1} << 31) return Value(static_cast<int>(0 - static_cast<int64_t>(magnitude)));
            if (magnitude <= uint64_t{1} << 63) return Value(static_cast<int64_t>(0 - magnitude));
        } else if (integer) {
            return magnitude <= UINT32_MAX ? Value(static_cast<unsigned>(magnitude)) : Value(magnitude);
        }
        double d = 0.0;
        const auto [stop, error] = std::from_chars(s, end, d);
        // Beyond the range of a double: strtod gives the infinity or the tiny value.
        if (error != std::errc() || stop != end) d = std::strtod(std::string(s, n).c_str(), nullptr);
        return Value(d);
    }

    bool StartElement(List list) {
        if (list == List::kAreas) {
            area_ = std::make_unique<Area>(&mng_);
            return Begin(Frame::kArea, list, area_values_);
        }
        if (list == List::kScenes) {
            scene_ = std::make_unique<Scene>(area_.get());
            tracks_.roles.clear();
            tracks_.rect_roles.clear();
            return Begin(Frame::kScene, list, scene_values_);
        }
        return Begin(Frame::kElement, list, element_values_);
    }

    // One object of a list, read whole.
    bool Element(List list, const Value& element) {
        switch (list) {
            case List::kFixtures: return FixtureOf(element);
            case List::kUniverses: return UniverseOf(element);
            case List::kGroups: return ReadInto(element, false, area_->groups, new Group, forms_) != nullptr;
            // Port triggers are keyed by the port as it is, 0 and -1 included.
            case List::kTriggers: return ReadInto(element, true, area_->triggers, new Trigger, forms_) != nullptr;
            case List::kTimeTriggers:
                return ReadInto(element, false, area_->time_triggers, new TimeTrigger, forms_) != nullptr;
            case List::kRects:
                // A matrix effect takes its rectangle from the area: scenes read before a
                // rectangle read it again when the area ends.
                reclamp_ = reclamp_ || !area_->scenes.empty() || scene_ != nullptr;
                return ReadInto(element, false, area_->rects, new RectObj, forms_) != nullptr;
            case List::kEffects: return EffectOf(element);
            case List::kRoles: return TracksOf(element, "id", true, tracks_.roles);
            case List::kRectRoles: return TracksOf(element, "rectid", false, tracks_.rect_roles);
            case List::kAreas:
            case List::kScenes: break;
        }
        return false;
    }

    // A fixture keeps the channel count its file stored until BindModels finds its model:
    // while the model is not registered here its channels stay taken.
    bool FixtureOf(const Value& element) {
        Fixture* fixture = ReadInto(element, false, out_.fixtures, new Fixture(&mng_), forms_);
        if (fixture == nullptr) return false;
        if (const Value* count = MemberOf(element, "channel_count"))
            fixture->channel_count = StoredChannelCount(fixture->addr, count->GetInt());
        return true;
    }

    bool UniverseOf(const Value& element) {
        int id = 0;
        if (!ReadId(element, "id", false, id) || out_.universes.count(id) != 0) return false;
        auto* universe = new Universe(&mng_);
        out_.universes[id] = universe;
        universe->id = id;
        if (const Value* ip = MemberOf(element, "ip_addr")) {
            if (!ip->IsString()) return false;
            universe->ip_addr.assign(ip->GetString(), ip->GetStringLength());
        }
        return true;
    }

    // Effects of a class this engine does not know are left out.
    bool EffectOf(const Value& element) {
        const Value* class_name = MemberOf(element, "class_name");
        if (class_name == nullptr) return true;
        if (!class_name->IsString()) return false;
        const std::string name(class_name->GetString(), class_name->GetStringLength());
        Effect* effect = EffectClassFactory::Make(name, scene_.get());
        if (effect == nullptr) return true;
        return ReadInto(element, false, scene_->effects, effect, forms_) != nullptr;
    }

    static bool TracksOf(const Value& element, const char* id_key, bool any_id, std::vector<int>& out) {
        int id = 0;
        if (!ReadId(element, id_key, any_id, id)) return false;
        const Value* metas = nullptr;
        if (!OptionalArray(element, "metas", metas)) return false;
        out.push_back(id);
        const size_t count_at = out.size();
        out.push_back(0);
        if (metas == nullptr) return true;
        for (const Value& ids : metas->GetArray()) {
            if (!IsIntArray(ids)) return false;
            out.push_back(static_cast<int>(ids.Size()));
            for (const Value& item : ids.GetArray()) out.push_back(item.GetInt());
            ++out[count_at];
        }
        return true;
    }

    bool SceneEnded() {
        Scene* scene = ReadInto(scene_values_.Root(), false, area_->scenes, scene_.release(), forms_);
        if (scene == nullptr) return false;
        // Roles name fixtures: they are made once the project's fixtures are all read.
        if (fixtures_read_) return LinkTracks(*scene, tracks_);
        waiting_.emplace_back(scene, std::move(tracks_));
        tracks_ = TrackLists();
        return true;
    }

    bool AreaEnded() {
        Area* area = ReadInto(area_values_.Root(), false, out_.areas, area_.release(), forms_);
        if (area == nullptr) return false;
        if (reclamp_) ReclampMatrices(*area);
        reclamp_ = false;
        return true;
    }

    bool RootEnded() {
        const Value& root = root_values_.Root();
        const Value* doctype = MemberOf(root, "doctype");
        const Value* version = MemberOf(root, "versioncode");
        if (doctype == nullptr || !IsText(*doctype, kDocType)) return false;
        if (version == nullptr || !version->IsInt() || version->GetInt() != kVersionCode) return false;
        for (auto& [scene, tracks] : waiting_)
            if (!LinkTracks(*scene, tracks)) return false;
        waiting_.clear();

        // Area 1 is always there: a document without it gets a fresh one listing every fixture.
        if (out_.areas.count(1) == 0) {
            auto* global = new Area(&mng_);
            global->id = 1;
            global->name = "Global area";
            for (const auto& [id, fixture] : out_.fixtures) global->fixture_ids.push_back(id);
            out_.areas[1] = global;
        }
        done_ = true;
        return true;
    }

    // The roles and rect roles of the scene from their lists: a track keeps every id that
    // names an effect of the scene, as both slot and effect id; a role of a fixture that
    // the project does not hold drives nothing and is left out; a rect role keeps its last
    // list. Then the links are counted and what no track links goes.
    bool LinkTracks(Scene& scene, const TrackLists& lists) {
        const EffectsById effects(scene.effects);
        const auto read_track = [&](const int*& at, Track& track) {
            const int count = *at++;
            track.clear();
            track.reserve(static_cast<size_t>(count));
            for (const int* end = at + count; at < end; ++at)
                if (effects.Find(*at) != nullptr) track.emplace_hint(track.end(), *at, *at);
        };

        // A role is listed once.
        std::vector<int> role_ids;
        for (const int *at = lists.roles.data(), *end = at + lists.roles.size(); at < end;) {
            role_ids.push_back(*at++);
            for (int count = *at++; count > 0; --count) at += 1 + *at;
        }
        std::sort(role_ids.begin(), role_ids.end());
        if (std::adjacent_find(role_ids.begin(), role_ids.end()) != role_ids.end()) return false;
        scene.roles.reserve(role_ids.size());

        for (const int *at = lists.roles.data(), *end = at + lists.roles.size(); at < end;) {
            const int fixture_id = *at++;
            const int count = *at++;
            auto fixture = out_.fixtures.find(fixture_id);
            if (fixture == out_.fixtures.end()) {
                for (int group_index = 0; group_index < count; ++group_index) at += 1 + *at;
                continue;
            }
            auto* role = new Role(&scene);
            scene.roles.emplace(fixture_id, role);
            role->id = fixture_id;
            role->fixture_id = fixture_id;
            role->model_id = fixture->second->model_id;
            role->tracks.reserve(static_cast<size_t>(count));
            for (int group_index = 0; group_index < count; ++group_index)
                read_track(at, role->tracks.emplace(group_index).first->second);
        }
        for (const auto& [fixture_id, role] : scene.roles)
            for (const auto& [group_index, track] : role->tracks)
                for (const auto& [slot, effect_id] : track) ++effects.Find(effect_id)->link_count;

        for (const int *at = lists.rect_roles.data(), *end = at + lists.rect_roles.size(); at < end;) {
            const int rect_id = *at++;
            const int count = *at++;
            if (scene.rect_roles.count(rect_id) != 0) return false;
            auto* rect_role = new RectRole(&scene);
            scene.rect_roles.emplace(rect_id, rect_role);
            rect_role->id = rect_id;
            rect_role->rect_id = rect_id;
            for (int i = 0; i < count; ++i) read_track(at, rect_role->track);
        }
        for (const auto& [rect_id, rect_role] : scene.rect_roles)
            for (const auto& [slot, effect_id] : rect_role->track) ++effects.Find(effect_id)->link_count;

        scene.PurgeUnlinkedEffects();
        return true;
    }

    DmxMng& mng_;
    ProjectModel& out_;
    Forms forms_;
    std::vector<Frame> frames_;
    ValueBuilder root_values_;
    ValueBuilder area_values_;
    ValueBuilder scene_values_;
    ValueBuilder element_values_;
    // The area and scene being read; the scene goes first, as it belongs to the area.
    std::unique_ptr<Area> area_;
    std::unique_ptr<Scene> scene_;
    TrackLists tracks_;
    std::vector<std::pair<Scene*, TrackLists>> waiting_;
    bool fixtures_read_ = false;
    bool reclamp_ = false;
    bool done_ = false;
};

// A project file read in pieces, never held whole.
class FileStream {
public:
    using Ch = char;
    explicit FileStream(FileReader& file) : file_(file), buffer_(kPiece) { Fill(); }

    Ch Peek() const { return at_ < end_ ? *at_ : '\0'; }
    Ch Take() {
        if (at_ >= end_) return '\0';
        const Ch c = *at_++;
        if (at_ == end_) Fill();
        return c;
    }
    size_t Tell() const { return taken_ + static_cast<size_t>(at_ - buffer_.data()); }

    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    static constexpr size_t kPiece = 256 * 1024;

    void Fill() {
        taken_ += static_cast<size_t>(end_ - buffer_.data());
        at_ = end_ = buffer_.data();
        end_ += file_.Read(buffer_.data(), buffer_.size());
    }

    FileReader& file_;
    std::vector<char> buffer_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    size_t taken_ = 0;
};

// Parses the stream into the model; a byte order mark is skipped, as far as it goes, and
// the text ends at its first NUL, as the end of a string is one.
template <class Stream>
bool Parse(Stream& in, DmxMng& mng, ProjectModel& out) {
    for (const unsigned char mark : {0xEFu, 0xBBu, 0xBFu}) {
        if (static_cast<unsigned char>(in.Peek()) != mark) break;
        in.Take();
    }
    auto loader = std::make_unique<Loader>(mng, out);
    zu::json::DepthLimit<Loader> guard(*loader);
    zu::json::LoneSurrogatesReplaced<Stream> text(in);
    zu::json::Reader reader;
    return !reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(text, guard).IsError() && loader->Done();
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
    return FileReader::ReadWhole(path, LargestFile(), out) == FileRead::kRead;
}

uint64_t ProjectFile::LargestFile() {
    // A project takes more memory than its file: one larger than the machine's memory
    // cannot be loaded.
    return FileReader::MemoryBytes();
}

int ProjectFile::Read(const std::string& text, DmxMng& mng, ProjectModel& out) {
    try {
        rapidjson::StringStream in(text.c_str());
        return Parse(in, mng, out) ? zu::kOk : zu::kBadDocument;
    } catch (const std::bad_alloc&) {
        return zu::kBadDocument;
    }
}

int ProjectFile::ReadFile(const std::string& path, DmxMng& mng, ProjectModel& out) {
    // A file larger than a project can be, or one that changes while it is read, is no project.
    FileReader file;
    if (file.Open(path, LargestFile()) != FileRead::kRead) return zu::kBadDocument;
    bool ok = false;
    try {
        FileStream in(file);
        ok = Parse(in, mng, out) && file.Finish() == FileRead::kRead;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    return ok ? zu::kOk : zu::kBadDocument;
}

void ProjectFile::BindModels(const DmxMng& mng, ProjectModel& model) {
    // Channel count from the registered model; a fixture whose model is unknown keeps the
    // count its file stored.
    for (const auto& [id, fixture] : model.fixtures) mng.UpdateChannelCount(fixture);
}

}  // namespace zuvaro::dmx
