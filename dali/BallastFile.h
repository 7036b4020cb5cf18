#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "BallastItem.h"

// The ballast-table file: one compact JSON text with the online flag, the 16 group flags
// and the 16 scene levels of every short address, then "doctype" "" and "versioncode" 1.
// An entry with unknown items lists their positions in "unknown_groups" and
// "unknown_scenes" (their flags and levels are what the table last held); an entry without
// these lists knows every item it gives; "unwritten": true marks an entry listed online
// that a "Write" left (BallastItem::unwritten). An entry with a scene carrying a colour
// gives every scene's type and colour temperature in "scenes_type" and "scenes_color_temp"
// (16 ints each, as "GetBallastInfo" replies them).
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
    // gear stays marked as read when the file gives the same value (and colour). The mark
    // "unwritten" counts only for an entry listed online. A scene type outside 0..255 or a
    // colour temperature outside 0..65535 is skipped; an entry without them keeps the scene
    // types and colours the table held. `colours`, when given: whether any entry gave them.
    // What a file gives is the installer's record (SceneItem::set, GroupItem::set); `named`,
    // when given: the entries the file named.
    static bool Apply(const std::string& text, Table& table, bool* colours = nullptr,
                      std::array<bool, 64>* named = nullptr);

    // Writes `text` to a temporary file beside `path` and renames it over `path`; on
    // failure the old file stays as it was.
    static bool Save(const std::string& path, const std::string& text);
    // The whole content of a regular file of at most kMaxBytes.
    static bool Read(const std::string& path, std::string& text);
};
