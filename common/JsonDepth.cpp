#include "JsonDepth.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>

#include <new>

namespace zu::json {

ParseOutcome ParseLimited(Document& doc, const char* text, size_t length) {
    ParseOutcome outcome = ParseOutcome::kBadText;
    auto parse = [&](Document& into) {
        rapidjson::MemoryStream bytes(text, length);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
        DepthLimit<Document> guard(into);
        Reader reader;
        const bool ok = !reader.Parse(in, guard).IsError();
        outcome = ok ? ParseOutcome::kOk
                     : guard.TooDeep() ? ParseOutcome::kTooDeep : ParseOutcome::kBadText;
        return ok;
    };
    doc.SetNull();
    if (text == nullptr) return outcome;
    try {
        doc.Populate(parse);
    } catch (const std::bad_alloc&) {
        doc.SetNull();
        return ParseOutcome::kNoMemory;
    }
    return outcome;
}

}  // namespace zu::json
