/*
 * Walks the text once, from dot to dot.
 */
#include "core/model/SplitAtDots.h"

void SplitAtDots(const std::string& text, std::vector<std::string>& out) {
    size_t start = 0;
    while (start < text.size()) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) dot = text.size();
        // "a..b" gives "a" and "b": the second dot equals start.
        if (dot > start) out.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}
