#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "BallastItem.h"

// The ballast-table file: one compact JSON text with the online flag, the 16 group flags
// and the 16 scene levels of every short address, then "doctype" "" and "versioncode" 1.
// An entry with unknown items lists their positions in "unknown_groups" and
// "unknown_scenes" (their flags and levels are what the table last held); an entry without
// these lists knows every item it gives; "unwritten": true marks an entry a "Write" left
// (BallastItem::unwritten). Scene types and colour temperatures are not part of it.
class BallastFile {
public:
    using Table = std::array<dali::BallastItem, 64>;
    // Larger files are not read.
    static constexpr size_t kMaxBytes = 1u << 20;

    static std::string ToText(const Table& table);
    // Applies the entries of a file's text to the table. False, with the table untouched,
    // for text that does not parse, nests deeper than the JSON limit, has no "ballasts"
    // array or an entry whose "addr" is there but not an int 0..63 (a missing one is 0).
    // Group flags that are not true or false and scene levels outside 0..255 are skipped. A flag or level the table read from the
    // gear stays marked as read when the file gives the same value.
    static bool Apply(const std::string& text, Table& table);

    // Writes `text` to a temporary file beside `path` and renames it over `path`; on
    // failure the old file stays as it was.
    static bool Save(const std::string& path, const std::string& text);
    // The whole content of a regular file of at most kMaxBytes.
    static bool Read(const std::string& path, std::string& text);
};
