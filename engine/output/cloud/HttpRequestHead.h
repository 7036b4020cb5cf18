#pragma once

#include <string>

// The head of one HTTP request as the API reads it: GET or POST, the target split into
// path and query, and the declared body length.
struct HttpRequestHead {
    bool is_post = false;
    std::string path;
    std::string query;
    long long content_length = -1;  // -1: none declared
};

// Reads the header block (without the blank line). False for another method, or a
// Content-Length that is malformed or repeated with another value.
bool ParseHttpRequestHead(const std::string& header, HttpRequestHead& head);

// The Content-Length of a header block: -1 when absent, -2 when malformed or repeated
// with another value.
long long HttpContentLength(const std::string& header);
