#pragma once

#include <map>
#include <string>

// The parsed query of one API request: key=value pairs joined by "&", values taken as
// they stand (no percent-decoding).
class QueryParams {
public:
    QueryParams() = default;
    explicit QueryParams(const std::string& text) { Parse(text); }

    // Replaces the content. An empty pair ("&&", a leading "&") ends the parsing; a pair
    // without "=" is skipped; a repeated key keeps its first value.
    void Parse(const std::string& text);

    // The value of `key`, or "" when it is absent.
    std::string Get(const std::string& key) const;
    bool Has(const std::string& key) const { return values_.count(key) != 0; }

private:
    void AddPair(const std::string& pair);

    std::map<std::string, std::string> values_;
};
