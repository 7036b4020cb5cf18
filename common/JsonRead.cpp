/*
 * Reads typed values out of parsed JSON without trusting its shape. Each keyed reader looks the
 * member up through Member and checks its type before taking the value, so a missing member and
 * one of the wrong type look the same to the caller. The Read functions leave `out` untouched on
 * failure, and the Or functions turn that failure into a fallback.
 */
#include "JsonRead.h"

#include "Utf8Text.h"

#include <algorithm>
#include <cstring>

namespace zu::json {

namespace {
// Room for `more` elements: exactly that for a list read into an empty vector, at least
// double the old room for one appended to, so that repeated appends stay linear.
template <class T>
void MakeRoom(std::vector<T>& out, size_t more) {
    // With 4 elements in a capacity of 4, one more reserves 8; three for a vector without capacity
    // reserve exactly 3.
    const size_t need = out.size() + more;
    if (need > out.capacity()) out.reserve(std::max(need, 2 * out.capacity()));
}
}  // namespace

// The pointer leads into `obj` and holds only as long as that value is neither changed nor
// destroyed.
const Value* Member(const Value& obj, const char* key) {
    if (!obj.IsObject() || key == nullptr) return nullptr;
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd()) return nullptr;
    return &it->value;
}

// A member whose value is JSON null still counts as present.
bool Has(const Value& obj, const char* key) { return Member(obj, key) != nullptr; }

// No conversion takes place: 2147483648 is too large and 3.0 is a fraction type, so both are
// refused.
bool AsInt(const Value& v, int& out) {
    if (!v.IsInt()) return false;
    out = v.GetInt();
    return true;
}

// Integers are taken too; beyond 2^53 they may be rounded.
bool AsDouble(const Value& v, double& out) {
    if (!v.IsNumber()) return false;
    out = v.GetDouble();
    return true;
}

bool ReadInt(const Value& obj, const char* key, int& out) {
    const Value* v = Member(obj, key);
    return v != nullptr && AsInt(*v, out);
}

// A negative number or one above 32 bits counts as missing.
bool ReadUint(const Value& obj, const char* key, unsigned& out) {
    const Value* v = Member(obj, key);
    if (v == nullptr || !v->IsUint()) return false;
    out = v->GetUint();
    return true;
}

bool ReadInt64(const Value& obj, const char* key, int64_t& out) {
    const Value* v = Member(obj, key);
    if (v == nullptr || !v->IsInt64()) return false;
    out = v->GetInt64();
    return true;
}

bool ReadDouble(const Value& obj, const char* key, double& out) {
    const Value* v = Member(obj, key);
    return v != nullptr && AsDouble(*v, out);
}

// Goes through double, so the value is rounded to the nearest precision a float has.
bool ReadFloat(const Value& obj, const char* key, float& out) {
    double d;
    if (!ReadDouble(obj, key, d)) return false;
    out = static_cast<float>(d);
    return true;
}

bool ReadString(const Value& obj, const char* key, std::string& out) {
    const Value* v = Member(obj, key);
    if (v == nullptr || !v->IsString()) return false;
    // Copied by length, so a NUL inside the text does not cut it short.
    out.assign(v->GetString(), v->GetStringLength());
    return true;
}

bool HoldsNul(const Value& v) {
    return v.IsString() && std::memchr(v.GetString(), '\0', v.GetStringLength()) != nullptr;
}

// Walks the whole tree, member names included, and stops at the first bad string. Numbers,
// booleans and null pass. It recurses once per level, so the nesting of `v` bounds the stack it
// needs.
bool AllTextUtf8(const Value& v) {
    if (v.IsString()) return utf8::Valid({v.GetString(), v.GetStringLength()});
    if (v.IsArray()) {
        for (const auto& e : v.GetArray())
            if (!AllTextUtf8(e)) return false;
    } else if (v.IsObject()) {
        for (const auto& m : v.GetObject())
            if (!AllTextUtf8(m.name) || !AllTextUtf8(m.value)) return false;
    }
    return true;
}

bool ReadBool(const Value& obj, const char* key, bool& out) {
    const Value* v = Member(obj, key);
    if (v == nullptr || !v->IsBool()) return false;
    out = v->GetBool();
    return true;
}

int IntOr(const Value& obj, const char* key, int fallback) {
    int v;
    return ReadInt(obj, key, v) ? v : fallback;
}

double DoubleOr(const Value& obj, const char* key, double fallback) {
    double v;
    return ReadDouble(obj, key, v) ? v : fallback;
}

std::string StringOr(const Value& obj, const char* key, const std::string& fallback) {
    std::string v;
    return ReadString(obj, key, v) ? v : fallback;
}

// True means the member is an array, not that something was appended: [1, "x", 2.5, 3] adds 1 and
// 3, and [] adds nothing. Skipped elements leave no gap, so positions in `out` may differ from
// those in the JSON.
bool AppendIntArray(const Value& obj, const char* key, std::vector<int>& out) {
    const Value* v = Member(obj, key);
    if (v == nullptr || !v->IsArray()) return false;
    MakeRoom(out, v->Size());
    for (const auto& e : v->GetArray()) {
        int i;
        if (AsInt(e, i)) out.push_back(i);
    }
    return true;
}

// Integers in the array are converted; other kinds of element are skipped.
bool AppendDoubleArray(const Value& obj, const char* key, std::vector<double>& out) {
    const Value* v = Member(obj, key);
    if (v == nullptr || !v->IsArray()) return false;
    MakeRoom(out, v->Size());
    for (const auto& e : v->GetArray()) {
        double d;
        if (AsDouble(e, d)) out.push_back(d);
    }
    return true;
}

bool AppendStringArray(const Value& obj, const char* key, std::vector<std::string>& out) {
    const Value* v = Member(obj, key);
    if (v == nullptr || !v->IsArray()) return false;
    MakeRoom(out, v->Size());
    for (const auto& e : v->GetArray())
        if (e.IsString()) out.emplace_back(e.GetString(), e.GetStringLength());
    return true;
}

}  // namespace zu::json
