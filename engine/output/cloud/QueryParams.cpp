/*
 * Splits text into pairs at "&" and stores them in a map, which Get searches without changing it.
 */
#include "output/cloud/QueryParams.h"

void QueryParams::Parse(const std::string& text) {
    values_.clear();
    if (text.find('&') == std::string::npos) {
        if (!text.empty()) AddPair(text);
        return;
    }
    size_t start = 0;
    // For "a=1&b=2" (7 characters) the last pair ends at 7, start becomes 8 and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        if (end == start) return;  // an empty pair ends the parsing
        AddPair(text.substr(start, end - start));
        start = end + 1;
    }
}

void QueryParams::AddPair(const std::string& pair) {
    // Only the first "=" splits: "a=b=c" gives "b=c".
    size_t eq = pair.find('=');
    if (eq == std::string::npos) return;
    values_.emplace(pair.substr(0, eq), pair.substr(eq + 1));  // emplace keeps the first value
}

std::string QueryParams::Get(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}
