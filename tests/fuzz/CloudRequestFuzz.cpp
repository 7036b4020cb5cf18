// The HTTP API's request head (method, target, query, Content-Length), query text and the
// body's JSON as the "Magic" path check reads it.
#include "FuzzInput.h"
#include "output/cloud/CloudPathGuard.h"
#include "output/cloud/HttpRequestHead.h"
#include "output/cloud/QueryParams.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = AsText(data, size);
    HttpRequestHead head;
    if (ParseHttpRequestHead(text, head)) {
        if (head.content_length < -1) std::abort();
        QueryParams params(head.query);
        for (const char* key : {"command", "token", "user", "password", "event_data", "path"})
            params.Get(key);
    }
    QueryParams direct(text);
    direct.Get("command");
    // Without a data folder no path resolves, so nothing on the disk is looked at.
    const size_t blank = text.find("\r\n\r\n");
    std::string request;
    CloudPathGuard::GuardRequest("", "LoadFromFile", blank == std::string::npos ? text : text.substr(blank + 4),
                                 request);
    return 0;
}
