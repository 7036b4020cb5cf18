#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Well-formed UTF-8: what every text the system stores and writes is. Overlong forms,
// surrogates, code points above U+10FFFF and cut sequences are not.
namespace zu::utf8 {

bool Valid(std::string_view text);

// `text` with each ill-formed part (the longest start of a sequence that cannot go on,
// or a single stray byte) replaced by U+FFFD; well-formed text comes back unchanged.
std::string Repaired(std::string_view text);

// The length of the longest start of well-formed `text` that holds at most `max` bytes
// and cuts no character.
size_t FitPrefix(std::string_view text, size_t max);

}  // namespace zu::utf8
