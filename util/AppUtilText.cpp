/*
 * Converts between UTF-8 and UTF-16 and offers small text and byte helpers. Both conversions go
 * through single code points: DecodeUtf8 feeds AppendUtf16 in one direction, and Utf16ToUtf8 joins
 * surrogate pairs and feeds AppendUtf8 in the other. The public converters build the whole result
 * in a string first and copy it to the caller's buffer only when it fits with its NUL, so a text
 * is never cut in the middle of a character.
 */
#include "AppUtil.h"

#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at s[i], advancing i. Each maximal ill-formed subpart
// gives one U+FFFD.
char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& i) {
    unsigned char b = s[i++];
    if (b < 0x80) return b;
    int need = 0;
    char32_t cp = 0;
    // These bounds apply to the next continuation byte; the lead byte may narrow them for the
    // first one.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        // A smaller second byte would spell a value below 0x800 in three bytes, an overlong form.
        // The 0xF0 case below does the same for values under 0x10000, and 0xF4 stops at U+10FFFF.
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 to 0xFF end here, with just this one byte
        // consumed.
        return kReplacement;
    }
    for (int k = 0; k < need; ++k) {
        // The byte that does not fit is left unread, so it starts the next code point: E2 82 41
        // gives U+FFFD and then 'A'.
        if (i >= n || s[i] < lo || s[i] > hi) return kReplacement;
        cp = (cp << 6) | (s[i++] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // The remaining 20 bits are split in two halves of ten. U+1F600 leaves 0xF600, which gives
        // the pair D83D DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16 units to UTF-8; an unpaired surrogate becomes '?' and sets `replaced`.
std::string Utf16ToUtf8(const char16_t* text, size_t n, bool& replaced) {
    std::string out;
    out.reserve(n);
    replaced = false;
    for (size_t i = 0; i < n; ++i) {
        char32_t u = text[i];
        // The check of i + 1 comes before the look at the next unit, so a high surrogate at the
        // end of the range counts as unpaired.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back('?');
            replaced = true;
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

size_t Utf16Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

std::string AppUtil::tcharToString(const char16_t* text, int count) {
    if (text == nullptr || count == 0 || count < -1) return {};
    // A positive count is taken at its word: all those units are read, even past a NUL, so the
    // caller's array must hold them.
    size_t n = count == -1 ? Utf16Length(text) : static_cast<size_t>(count);
    bool replaced = false;
    std::string out = Utf16ToUtf8(text, n, replaced);
    // In UTF-8 a zero byte comes only from U+0000, so cutting after the conversion gives the same
    // text as cutting before it.
    size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    return out;
}

int AppUtil::Utf8ToUnicode16(const char* utf8, char16_t* out, int size) {
    if (size < 1 || out == nullptr) return 0;
    std::u16string wide;
    if (utf8 != nullptr) {
        const auto* s = reinterpret_cast<const unsigned char*>(utf8);
        size_t n = std::strlen(utf8);
        for (size_t i = 0; i < n;) AppendUtf16(wide, DecodeUtf8(s, n, i));
    }
    // The extra unit is the NUL: four units of text need a size of at least 5.
    if (wide.size() + 1 > static_cast<size_t>(size)) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return 1;
}

int AppUtil::Unicode16ToAnsi(const char16_t* text, char* out, int size) {
    if (size < 1 || out == nullptr) return 0;
    bool replaced = false;
    std::string narrow = text != nullptr ? Utf16ToUtf8(text, Utf16Length(text), replaced) : std::string();
    if (narrow.size() + 1 > static_cast<size_t>(size)) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, narrow.c_str(), narrow.size() + 1);
    return replaced ? 0 : 1;
}

void AppUtil::string_replace(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Stepping over the inserted text keeps the loop finite when `to` contains `from`:
        // replacing "a" by "aa" turns "aba" into "aabaa".
        pos += to.size();
    }
}

int AppUtil::SplitString(const std::string& text, char separator, std::vector<std::string>& parts) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        // Neighbouring, leading and trailing separators leave empty runs, which are dropped:
        // "a,,b," split at ',' gives "a" and "b".
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}

unsigned char AppUtil::toHex(unsigned char value) {
    if (value <= 9) return static_cast<unsigned char>('0' + value);
    return static_cast<unsigned char>(value + 55);
}

unsigned char AppUtil::fromHex(unsigned char digit) {
    if (digit >= '0' && digit <= '9') return static_cast<unsigned char>(digit - '0');
    if (digit >= 'A' && digit <= 'Z') return static_cast<unsigned char>(digit - 'A' + 10);
    if (digit >= 'a' && digit <= 'z') return static_cast<unsigned char>(digit - 'a' + 10);
    return 0xFF;
}

unsigned char AppUtil::CalcCRC(const unsigned char* data, int length) {
    if (data == nullptr || length <= 0) return 0;
    unsigned char sum = 0;
    for (int i = 0; i < length; ++i) sum = static_cast<unsigned char>(sum + data[i]);
    // Bytes 01 and 02 sum to 3 and give 0xFD; a sum of 0 gives 0x100, which the cast turns into 0.
    return static_cast<unsigned char>(0x100 - sum);
}
