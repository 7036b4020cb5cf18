#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ByteText.h"
#include "EventData.h"
#include "JsonReply.h"
#include "core/model/ChannelStep.h"
#include "output/links/ByteBuffer.h"
#include "output/showimage/DeviceImage.h"
#include "output/showimage/SectionEncoder.h"
#include "output/showimage/ShowFileReader.h"

// One tick of a universe: 513 steps, index = channel.
using Row = std::vector<ChannelStep>;

// A row in which the given channels are driven at the given levels.
inline Row Levels(const std::map<int, int>& levels) {
    Row row(513);
    for (const auto& [ch, v] : levels) row[static_cast<size_t>(ch)] = ChannelStep::Level(v);
    return row;
}

// A channel at position `pos` of a fading segment of `len` ticks.
inline ChannelStep Fading(int value, int len, int pos) {
    ChannelStep s = ChannelStep::Level(value);
    s.flags = ChannelStep::kDriven | ChannelStep::kFading;
    s.segment_length = static_cast<uint16_t>(len);
    s.position = static_cast<uint16_t>(pos);
    return s;
}

// The section bytes of a sequence of ticks.
inline std::vector<uint8_t> EncodeSection(const std::vector<Row>& ticks, uint32_t* records = nullptr) {
    ByteBuffer out(64);
    SectionEncoder encoder(out);
    for (const Row& row : ticks) encoder.AddTick(row.data());
    encoder.Finish();
    if (records != nullptr) *records = encoder.RecordCount();
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Unread());
}

// The records of a section after its 56-byte pattern block.
inline std::vector<uint8_t> RecordsOf(const std::vector<uint8_t>& section) {
    return std::vector<uint8_t>(section.begin() + 56, section.end());
}

// A section: the 56-byte pattern block (slots given as hex, the rest zero) and records.
inline std::vector<uint8_t> Section(const std::string& records, const std::string& patterns = "") {
    std::vector<uint8_t> s = Bytes(patterns);
    s.resize(56, 0);
    const auto r = Bytes(records);
    s.insert(s.end(), r.begin(), r.end());
    return s;
}

// A whole image of the given sections.
inline std::vector<uint8_t> ImageOf(const std::vector<std::vector<uint8_t>>& sections) {
    ByteBuffer out(64);
    DeviceImage image(out, static_cast<int>(sections.size()));
    for (const auto& s : sections) {
        out.Append(s.data(), static_cast<int>(s.size()));
        image.EndSection(0);
    }
    image.Finish();
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Unread());
}

// One record as the reader reports it.
struct PlayedRecord {
    int fade_ms = 0;
    int hold_ms = 0;
    std::array<uint8_t, 513> levels{};
};

// Every record of a section, read with a fresh reader; empty when it does not open.
inline std::vector<PlayedRecord> Play(const std::vector<uint8_t>& image, int section = 0) {
    std::vector<PlayedRecord> out;
    ShowFileReader reader;
    auto callback = [&](EventData* reply) {
        PlayedRecord r;
        r.fade_ms = reply->GetInt("fade_time");
        r.hold_ms = reply->GetInt("hold_time");
        const auto* levels = static_cast<const uint8_t*>(PointerFromText(reply->GetString("frame")));
        if (levels != nullptr) std::copy(levels, levels + 513, r.levels.begin());
        out.push_back(r);
    };
    if (!reader.Open(image.data(), static_cast<int>(image.size()), section, callback)) return out;
    while (reader.HasMore()) reader.NextFrame();
    return out;
}
