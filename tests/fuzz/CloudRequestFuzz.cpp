// The HTTP API's request head (method, target, query, Content-Length) and query text.
#include "FuzzInput.h"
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
    return 0;
}
