// The show-file commands: compile an area into image files, play an image file's first
// section back, and dump every section of an image file as tick text.
#include <cstdint>
#include <cstdio>
#include <string>

#include "AtomicFile.h"
#include "core/manager/DmxMng.h"
#include "output/links/ByteBuffer.h"
#include "output/showimage/ShowFileReader.h"
#include "output/showimage/TickFileWriter.h"

namespace {

const unsigned char* Bytes(const std::string& data) { return reinterpret_cast<const unsigned char*>(data.data()); }

int Length(const std::string& data) {
    return data.size() > static_cast<size_t>(INT32_MAX) ? 0 : static_cast<int>(data.size());
}

// Writes one section's dump in place of `path`, whole or not at all. False when the file
// cannot be created or written.
bool WriteTickFile(ShowFileReader& reader, const std::string& image, int section, const std::string& path) {
    return zu::WriteFileAtomic(path, [&](const zu::AtomicPut& put) {
        TickFileWriter writer(put);
        if (reader.Open(Bytes(image), Length(image), section, writer.Callback()))
            while (reader.HasMore() && writer.ok()) reader.NextFrame();
        reader.Reset();
        return writer.Flush();
    });
}

}  // namespace

int DmxMng::OnCompileToFile(EventData* ed) {
    int version = 0, area_id = 0;
    std::string path;
    if (ed == nullptr || !ed->GetInt("version", version) || !ed->GetInt("area_id", area_id) ||
        !ed->GetString("path", path))
        return zu::kFail;
    if (version == 2) return zu::kOk;
    if (version != 1) return zu::kFail;

    zuvaro::dmx::Area* area = nullptr;
    if (FindArea(area_id, area) != zu::kOk) return zu::kFail;
    for (const auto& [universe_id, universe] : universes) {
        ByteBuffer image(100000);
        if (int rc = BuildDeviceImage(area_id, universe_id, image, {}); rc != zu::kOk) return rc;
        const std::string data(reinterpret_cast<const char*>(image.Data()), static_cast<size_t>(image.Unread()));
        if (!WriteFile(path + "." + std::to_string(universe_id), data)) return zu::kFileWrite;
    }
    return zu::kOk;
}

int DmxMng::OnPlayHexFile(EventData* ed) {
    std::string path;
    if (ed == nullptr || !ed->GetString("path", path) || show_reader == nullptr) return zu::kFail;
    std::string image;
    if (ReadFile(path, ShowFileReader::kLargestImage, image) != zu::kOk) return zu::kFail;
    ShowFileReader& reader = *show_reader;
    if (!reader.Open(Bytes(image), Length(image), 0, ed->callback)) {
        reader.Reset();
        return zu::kFail;
    }
    while (reader.HasMore()) reader.NextFrame();
    // The image goes with this command: the reader must not point at it afterwards.
    reader.Reset();
    return zu::kOk;
}

int DmxMng::OnHexFile2TickFile(EventData* ed) {
    std::string path;
    if (ed == nullptr || !ed->GetString("path", path) || show_reader == nullptr) return zu::kFail;
    std::string image;
    if (ReadFile(path, ShowFileReader::kLargestImage, image) != zu::kOk) return zu::kFail;
    int sections = 0;
    // Only a show image is dumped: a file of another kind would give one empty dump
    // per whatever its header bytes count.
    if (!ShowFileReader::SectionCount(Bytes(image), Length(image), sections) || sections == 0 ||
        image.compare(0, 4, std::string("ZUS\0", 4)) != 0)
        return zu::kFail;
    for (int n = 0; n < sections; ++n)
        if (!WriteTickFile(*show_reader, image, n, path + "_" + std::to_string(n) + ".tick")) return zu::kFileWrite;
    return zu::kOk;
}
