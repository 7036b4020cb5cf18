#pragma once

#include <cstddef>

// JSON's grammar lets a text escape half of a surrogate pair alone ("\ud800"), as a tool that
// cuts a UTF-16 string writes it; no UTF-8 text can hold such a half. A file is read whatever
// its text holds: this stream hands the parser each such escape, high or low, as "\ufffd",
// and every other character as it stands. Requests do not read through it: they are refused.
namespace zu::json {

template <class Stream>
class LoneSurrogatesReplaced {
public:
    using Ch = char;

    explicit LoneSurrogatesReplaced(Stream& in) : in_(in) {}

    // Every escape the parser is handed begins with the backslash that opened it in the text,
    // so a peek never needs to look ahead.
    Ch Peek() { return at_ < size_ ? out_[at_] : in_.Peek(); }

    Ch Take() {
        if (at_ < size_) {
            const Ch c = out_[at_++];
            if (at_ == size_ && carried_ != kNone) Expand();
            return c;
        }
        const Ch c = in_.Take();
        ++taken_;
        if (c == '"') {
            in_string_ = !in_string_;
        } else if (c == '\\' && in_string_) {
            Expand();
            ++at_;  // the backslash just taken
        }
        return c;
    }

    // Where the parse stands in the text read (an error's offset).
    size_t Tell() const { return taken_; }

    // Reading only.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    static constexpr unsigned kNone = 0x110000;

    static int HexValue(Ch c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    static bool High(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
    static bool Low(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

    void Put(const char* s) {
        while (*s != '\0') out_[size_++] = *s++;
    }
    void PutEscape(unsigned u) {
        static const char kHex[] = "0123456789abcdef";
        Put("\\u");
        for (int shift = 12; shift >= 0; shift -= 4) out_[size_++] = kHex[(u >> shift) & 0xF];
    }
    // Takes "u" and four hex digits into `u`, after a backslash already in the buffer. Takes as
    // far as they fit; what was taken goes out as it stood when they do not.
    bool TakeUnicodeEscape(unsigned& u) {
        const size_t from = size_ - 1;
        if (in_.Peek() != 'u') {
            if (in_.Peek() != '\0') TakeOne();
            return false;
        }
        TakeOne();
        u = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(in_.Peek());
            if (digit < 0) return false;
            TakeOne();
            u = u * 16 + static_cast<unsigned>(digit);
        }
        size_ = from;
        return true;
    }
    void TakeOne() {
        out_[size_++] = in_.Take();
        ++taken_;
    }

    // Fills the buffer with the escape whose backslash was just taken (or the one carried) as
    // the parser is to see it. A high half followed by a unicode escape that is no low half is
    // replaced, and that escape is carried to the next fill, as it may open a pair itself.
    void Expand() {
        at_ = size_ = 0;
        unsigned u = carried_;
        carried_ = kNone;
        if (u == kNone) {
            out_[size_++] = '\\';
            if (!TakeUnicodeEscape(u)) return;
        }
        if (Low(u)) return Put("\\ufffd");
        if (!High(u)) return PutEscape(u);
        Put("\\ufffd");
        if (in_.Peek() != '\\') return;
        TakeOne();
        unsigned next = 0;
        if (!TakeUnicodeEscape(next)) return;  // not a unicode escape: it follows as taken
        if (Low(next)) {
            size_ = 0;
            PutEscape(u);
            return PutEscape(next);
        }
        carried_ = next;
    }

    Stream& in_;
    char out_[16] = {};
    size_t at_ = 0;
    size_t size_ = 0;
    size_t taken_ = 0;
    unsigned carried_ = kNone;
    bool in_string_ = false;
};

}  // namespace zu::json
