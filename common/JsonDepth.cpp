#include "JsonDepth.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>

namespace zu::json {

ParseOutcome ParseLimited(rapidjson::Document& doc, const char* text, size_t length) {
    ParseOutcome outcome = ParseOutcome::kBadText;
    auto parse = [&](rapidjson::Document& into) {
        rapidjson::MemoryStream bytes(text, length);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
        DepthLimit<rapidjson::Document> guard(into);
        rapidjson::Reader reader;
        const bool ok = !reader.Parse(in, guard).IsError();
        outcome = ok ? ParseOutcome::kOk
                     : guard.TooDeep() ? ParseOutcome::kTooDeep : ParseOutcome::kBadText;
        return ok;
    };
    doc.SetNull();
    if (text != nullptr) doc.Populate(parse);
    return outcome;
}

}  // namespace zu::json
