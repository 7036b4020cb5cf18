#pragma once

// Escaped halves of surrogate pairs, as a file written by another tool may hold them: each
// case as it stands inside a JSON string, and the UTF-8 text a file reads it as (every half
// without its other half is U+FFFD).

#include <string>
#include <vector>

namespace lone_surrogates {

struct Case {
    const char* what;
    std::string json;
    std::string read;
};

inline const std::string kFffd = "\xEF\xBF\xBD";

inline std::vector<Case> Cases() {
    return {
        {"high alone", R"(Hall \ud800 x)", "Hall " + kFffd + " x"},
        {"low alone", R"(Hall \udc00 x)", "Hall " + kFffd + " x"},
        {"high at the end of the string", R"(Hall \uD83C)", "Hall " + kFffd},
        {"high followed by another high", R"(\ud800\ud83c\udfad)", kFffd + "\xF0\x9F\x8E\xAD"},
        {"two highs alone", R"(\ud800\udbff.)", kFffd + kFffd + "."},
        {"low before its high", R"(\udfad\ud83c)", kFffd + kFffd},
        {"a proper pair", R"(Hall \ud83c\udfad)", "Hall \xF0\x9F\x8E\xAD"},
        {"a pair split by a unicode escape", R"(\ud83c\u0041\udfad)", kFffd + "A" + kFffd},
        {"a pair split by an escaped quote", R"(\ud83c\"\udfad)", kFffd + "\"" + kFffd},
        {"an escaped backslash before u", R"(\\ud800)", "\\ud800"},
    };
}

}  // namespace lone_surrogates
