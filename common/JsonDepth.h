#pragma once

#include "JsonTypes.h"

#include <cstddef>
#include <cstdint>

// How deep JSON read from outside may nest. The parser recurses once per array or object,
// so text nested without bound would overflow the stack; no document the system writes or
// takes comes near this depth.
namespace zu::json {

constexpr int kMaxDepth = 32;

// Hands the events of a parse on to `inner` and stops the parse at a value nested deeper
// than kMaxDepth (the outermost value lies at depth 1).
template <class Inner>
class DepthLimit {
public:
    explicit DepthLimit(Inner& inner) : inner_(inner) {}

    bool TooDeep() const { return too_deep_; }

    bool Null() { return Fits() && inner_.Null(); }
    bool Bool(bool b) { return Fits() && inner_.Bool(b); }
    bool Int(int i) { return Fits() && inner_.Int(i); }
    bool Uint(unsigned u) { return Fits() && inner_.Uint(u); }
    bool Int64(int64_t i) { return Fits() && inner_.Int64(i); }
    bool Uint64(uint64_t u) { return Fits() && inner_.Uint64(u); }
    bool Double(double d) { return Fits() && inner_.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
        return Fits() && inner_.RawNumber(s, n, copy);
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) {
        return Fits() && inner_.String(s, n, copy);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return inner_.Key(s, n, copy); }
    bool StartObject() { return Open() && inner_.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        --depth_;
        return inner_.EndObject(n);
    }
    bool StartArray() { return Open() && inner_.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --depth_;
        return inner_.EndArray(n);
    }

private:
    bool Fits() {
        if (depth_ < kMaxDepth) return true;
        too_deep_ = true;
        return false;
    }
    bool Open() {
        if (!Fits()) return false;
        ++depth_;
        return true;
    }

    Inner& inner_;
    int depth_ = 0;
    bool too_deep_ = false;
};

// kNoMemory: the memory ran out before the text was parsed. kNotUtf8: an escape names half
// of a surrogate pair without the other half, which no UTF-8 text can hold.
enum class ParseOutcome { kOk, kBadText, kTooDeep, kNoMemory, kNotUtf8 };

// How an escaped half of a surrogate pair without its other half is read: a request is
// refused for it (kNotUtf8), a file reads it as U+FFFD.
enum class LoneSurrogates { kRefuse, kReplace };

// Parses `length` bytes of text into `doc` within the depth limit. On failure `doc` is null.
// Every JSON text from outside the process is parsed here.
ParseOutcome ParseLimited(Document& doc, const char* text, size_t length,
                          LoneSurrogates lone = LoneSurrogates::kRefuse);

}  // namespace zu::json
