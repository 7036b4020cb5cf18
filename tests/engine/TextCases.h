#pragma once

// Texts that are not UTF-8, the commands that store a text, and a small project for them to
// work on. Shared by the tests that send them through the test host and the HTTP API.

#include <string>
#include <vector>

namespace text_cases {

struct BadText {
    const char* what;
    std::string json;  // as it stands inside a JSON string
};

inline std::vector<BadText> BadTexts() {
    return {
        {"C3 28", "Stage \xC3\x28"},
        {"lone continuations A0 A1", "\xA0\xA1 left"},
        {"overlong C0 AF", "a\xC0\xAF" "b"},
        {"surrogate ED A0 80", "\xED\xA0\x80"},
        {"cut E2 82", "Front \xE2\x82"},
        {"escaped lone low surrogate", R"(x\udc00)"},
        {"escaped lone high surrogate", R"(\ud800y)"},
        {"escaped high surrogate at the end", R"(y\uDBFF)"},
        {"escaped high surrogate before a pair", R"(\ud800\ud83c\udfad)"},
        {"escaped pair split by an escape", R"(\ud83c\u0041\udfad)"},
    };
}

// Chinese, and a character of four bytes.
inline const std::string kGoodText = "舞台灯光 🎭";

struct StoringCommand {
    const char* command;
    std::string members;  // "@" stands for the text
    bool shown = true;    // whether a walk of the project shows the text it stores

    std::string Request(const std::string& text) const {
        std::string out;
        for (const char c : members) {
            if (c == '@') out += text;
            else out += c;
        }
        return "{" + out + "}";
    }
};

// Every command that stores a text of its request, on the project below ("AddGroup" takes
// no name: "UpdateGroup" gives it one).
inline std::vector<StoringCommand> StoringCommands() {
    return {
        {"AddArea", R"("id":-1,"name":"@")"},
        {"UpdateArea", R"("id":1,"name":"@")"},
        {"InsertArea", R"("id":1,"name":"@","fixture_ids":[])"},
        {"UpdateGroup", R"("area_id":1,"id":1,"name":"@")"},
        {"AddScene", R"("area_id":1,"name":"@")"},
        {"UpdateScene", R"("area_id":1,"scene_id":1,"name":"@")"},
        {"CopyScene", R"("area_id":1,"id":1,"scene_name":"@")"},
        {"AddTimeTrigger", R"("area_id":1,"scene_id":1,"cron":"@")"},
        {"UpdateTimeTrigger", R"("area_id":1,"id":1,"scene_id":1,"cron":"@")"},
        {"SceneAddEffect", R"("area_id":1,"scene_id":1,"fixture_model_id":1,"meta_id":0,"effect_type":"static","para":"@")"},
        {"SceneUpdateEffect", R"("area_id":1,"scene_id":1,"id":1,"type":"@")"},
        {"UpdateEffect", R"("area_id":1,"scene_id":1,"fixture_id":1,"meta_id":0,"effect_id":1,"para":"@")"},
        {"AddUniverse", R"("ip_addr":"@")"},
        {"DmxQControllerAddFixtureModel", R"("id":2,"name":"@","metas":[2,3])"},
        // A member name is text too.
        {"AddArea", R"("id":-1,"name":"Hall","@":1)", false},
    };
}

// The fixture model the project's fixture uses.
inline const char* kModel = R"({"id":1,"name":"RGB","metas":[1,3]})";

// Area 1 with fixture 1 in universe 1, group 1, time trigger 1 and scene 1, whose effect 1
// lies on the fixture's track.
inline std::string Project() {
    return R"({"doctype":"zudmxproj","versioncode":1,)"
           R"("fixtures":[{"id":1,"universe_id":1,"addr":1,"channel_count":3,"model_id":1,"uuid":-1,"pos_x":10,"pos_y":10,"width":30,"height":30}],)"
           R"("universes":[{"id":1,"ip_addr":"127.0.0.1"}],)"
           R"("areas":[{"id":1,"name":"Global area","fixture_ids":[1],)"
           R"("groups":[{"id":1,"name":"Front","fixture_ids":[1]}],"triggers":[],)"
           R"("time_triggers":[{"id":1,"scene_id":1,"cron":"0 30 8 * * *"}],"rect":[],)"
           R"("scenes":[{"id":1,"name":"Intro","timeline_duration":10000,"timeline_length":60000,"next_scene_id":1,)"
           R"("cycles":0,"port_id":-1,"fixture_ids":[1],"effects":[{"id":1,"type":"static","para":"p","tick_s":0,)"
           R"("tick_e":10000,"fixture_ids":[],"phasing":0.0,"rect_id":0,"r":255,"g":0,"b":0,"prev_r":0,"prev_g":0,)"
           R"("prev_b":0,"fade_type":0,"fade_percent":50000,"fade_len":125,"class_name":"class zuvaro::dmx::EffectStaticForRGB"}],)"
           R"("roles":[{"id":1,"metas":[[1]]}],"rectroles":[]}]}]})";
}

// The commands whose replies show every text the project holds.
struct Walk {
    const char* command;
    const char* json;
};
inline const Walk kWalks[] = {
    {"ForEachArea", "{}"},
    {"ForEachGroup", R"({"area_id":1})"},
    {"ForEachScene", R"({"area_id":1})"},
    {"ForEachTimeTrigger", R"({"area_id":1})"},
    {"SceneForEachEffect", R"({"area_id":1,"scene_id":1})"},
    {"ForEachUniverse", "{}"},
    {"ForEachFixtureModel", "{}"},
};

}  // namespace text_cases
