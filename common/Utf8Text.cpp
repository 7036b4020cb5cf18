#include "Utf8Text.h"

namespace zu::utf8 {

namespace {
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the well-formed sequence at the start of `s` (n bytes, n > 0), or 0 when
// it is ill-formed; `taken` is then the length of its longest start that could still have
// gone on (at least 1).
size_t Sequence(const unsigned char* s, size_t n, size_t& taken) {
    const unsigned char lead = s[0];
    taken = 1;
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;        // overlong
        else if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;        // overlong
        else if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (i >= n) return 0;
        const unsigned char c = s[i];
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
        taken = i + 1;
    }
    return length;
}
}  // namespace

bool Valid(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t taken = 0;
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t length = Sequence(s + i, n - i, taken);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string Repaired(std::string_view text) {
    if (Valid(text)) return std::string(text);
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::string out;
    out.reserve(n + n / 2);
    size_t taken = 0;
    for (size_t i = 0; i < n;) {
        const size_t length = Sequence(s + i, n - i, taken);
        if (length == 0) {
            out += kReplacement;
            i += taken;
        } else {
            out.append(text.data() + i, length);
            i += length;
        }
    }
    return out;
}

size_t FitPrefix(std::string_view text, size_t max) {
    if (text.size() <= max) return text.size();
    size_t cut = max;
    // Back to the first byte of the character the cut falls in.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace zu::utf8
