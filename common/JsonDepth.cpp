/*
 * Parses bounded text into a document by sending the reader's events through the depth guard, then
 * sorts a failure by its cause. The document is filled only when the whole parse succeeds.
 */
#include "JsonDepth.h"

#include "JsonSurrogates.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>

#include <new>

namespace zu::json {

ParseOutcome ParseLimited(Document& doc, const char* text, size_t length, LoneSurrogates lone) {
    ParseOutcome outcome = ParseOutcome::kBadText;
    // Populate calls this with the document as event handler and takes over the built root only on
    // true.
    auto parse = [&](Document& into) {
        rapidjson::MemoryStream bytes(text, length);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
        DepthLimit<Document> guard(into);
        Reader reader;
        rapidjson::ParseResult result;
        if (lone == LoneSurrogates::kReplace) {
            LoneSurrogatesReplaced<decltype(in)> replaced(in);
            result = reader.Parse(replaced, guard);
        } else {
            result = reader.Parse(in, guard);
        }
        const bool ok = !result.IsError();
        if (ok) outcome = ParseOutcome::kOk;
        else if (guard.TooDeep()) outcome = ParseOutcome::kTooDeep;
        else if (result.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) outcome = ParseOutcome::kNotUtf8;
        else outcome = ParseOutcome::kBadText;
        return ok;
    };
    // Cleared first, so a failed parse cannot leave the previous content behind.
    doc.SetNull();
    if (text == nullptr) return outcome;
    try {
        doc.Populate(parse);
    } catch (const std::bad_alloc&) {
        // The exception skips the sorting of outcomes above, so this case is reported here.
        doc.SetNull();
        return ParseOutcome::kNoMemory;
    }
    return outcome;
}

}  // namespace zu::json
