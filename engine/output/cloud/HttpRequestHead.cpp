/*
 * Turns the header text of one request into method, target parts and declared body length.
 * ParseHttpRequestHead reads the first line itself, then passes the whole block to
 * HttpContentLength, which walks the lines after it. No state is kept between calls.
 */
#include "output/cloud/HttpRequestHead.h"

#include <cctype>
#include <cstring>

namespace {

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

long long HttpContentLength(const std::string& header) {
    long long found = -1;
    // Starting at the first line break keeps the request line out of the search, even if its
    // target holds a colon.
    size_t pos = header.find("\r\n");
    while (pos != std::string::npos) {
        size_t start = pos + 2;
        size_t end = header.find("\r\n", start);
        std::string line = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Advanced before the checks below, so each continue moves to the next line.
        pos = end;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (!EqualsNoCase(name, "content-length")) continue;
        size_t v = line.find_first_not_of(" \t", colon + 1);
        size_t ve = line.find_last_not_of(" \t");
        if (v == std::string::npos) return -2;
        std::string value = line.substr(v, ve - v + 1);
        // At most 18 digits always fit in long long, so stoll cannot throw; "+5" and "5, 5" give
        // -2.
        if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
            return -2;
        long long n = std::stoll(value);
        // Compared as numbers: "5" and "05" agree.
        if (found >= 0 && found != n) return -2;
        found = n;
    }
    return found;
}

bool ParseHttpRequestHead(const std::string& header, HttpRequestHead& head) {
    size_t skip;
    if (header.compare(0, 3, "GET") == 0) {
        skip = 3;
        head.is_post = false;
    } else if (header.compare(0, 4, "POST") == 0) {
        skip = 4;
        head.is_post = true;
    } else {
        return false;
    }
    size_t start = header.find_first_not_of(" \t", skip);
    // Without a target, substr at size() yields an empty path instead of throwing.
    if (start == std::string::npos) start = header.size();
    size_t end = header.find_first_of(" \r\n", start);
    std::string target = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t q = target.find('?');
    head.path = target.substr(0, q);
    head.query = q == std::string::npos ? std::string() : target.substr(q + 1);
    head.content_length = HttpContentLength(header);
    return head.content_length != -2;
}
