// The "DmxQController" commands that move files: compiled show images and tables,
// plain files, the project file and firmware, sent to the controller, fetched from it
// or written to a drive ("path") instead.

#include "AtomicFile.h"
#include "DmxLog.h"
#include "core/manager/DmxMng.h"
#include "core/manager/FileReader.h"
#include "output/controller/ControllerProgress.h"
#include "output/controller/DownloadProof.h"
#include "output/controller/VantoDevice.h"
#include "output/links/ByteBuffer.h"
#include "output/links/DeviceFrame.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using controller_progress::Answerable;
using zuvaro::dmx::FileRead;
using zuvaro::dmx::FileReader;
using controller_progress::ReportOnly;
using controller_progress::TellUnproved;
using controller_progress::TellNotReadBack;

namespace {

constexpr int kImageBufferBytes = 65535;
constexpr int kSceneLinkBufferBytes = 1024;

// Transfer kinds of the files that are not a universe's.
constexpr uint8_t kProjectFileKind = 0x80;
constexpr uint8_t kSceneLinkKind = 0x90;
constexpr uint8_t kTimeTriggerKind = 0x91;
constexpr uint8_t kPortTriggerKind = 0x92;
constexpr uint8_t kSceneNameKind = 0x93;

bool ReadInt(EventData* ed, const char* key, int& out) { return ed != nullptr && ed->GetInt(key, out); }
bool ReadString(EventData* ed, const char* key, std::string& out) { return ed != nullptr && ed->GetString(key, out); }

// Hands the regular file at path, of at most `largest` bytes, to `put` in pieces; false when
// it cannot be read, is larger, is empty, changes while read or `put` fails, which then sets
// `put_failed`.
bool PutFileInPieces(const std::string& path, uint64_t largest, const zu::AtomicPut& put, bool& put_failed) {
    FileReader file;
    if (file.Open(path, largest) != FileRead::kRead || file.Size() == 0) return false;
    std::vector<char> piece(1 << 20);
    while (const size_t n = file.Read(piece.data(), piece.size())) {
        if (!put(piece.data(), n)) {
            put_failed = true;
            return false;
        }
    }
    return file.Finish() == FileRead::kRead;
}

uint8_t KindOf(int value) { return static_cast<uint8_t>(static_cast<unsigned>(value) & 0xFFu); }

// A universe's kind that would land on the project file or a table.
bool Reserved(uint8_t kind) {
    return kind == kProjectFileKind || (kind >= kSceneLinkKind && kind <= kSceneNameKind);
}

// The drive file ("path") and the kind of the universe ("universe_id") a plain transfer
// moves; false when either is missing or the kind is not a universe's.
bool ReadUniverseFile(EventData* ed, std::string& path, uint8_t& kind) {
    int universe_id = 0;
    if (!ReadString(ed, "path", path) || !ReadInt(ed, "universe_id", universe_id)) return false;
    kind = KindOf(universe_id);
    return !Reserved(kind);
}

std::string Unread(const ByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.Data()), static_cast<size_t>(buffer.Unread()));
}

// Builds one of the controller's tables for an area and writes it to "path" or sends it
// as the given kind; an empty table is skipped with success when skip_empty is set.
int CompileTableAndDownload(DmxMng& mng, EventData* ed, int buffer_bytes, int (DmxMng::*write_table)(int, ByteBuffer&),
                            uint8_t kind, bool skip_empty) {
    VantoDevice* device = nullptr;
    if (const int r = mng.SelectController(ed, true, device); r != zu::kOk) return r;
    int area_id = 0;
    if (!ReadInt(ed, "area_id", area_id)) return zu::kFail;
    ByteBuffer table(buffer_bytes);
    if (const int r = mng.BuildOnProject(ed, [&](DmxMng& project) { return (project.*write_table)(area_id, table); });
        r != zu::kOk)
        return r;
    if (skip_empty && table.Unread() == 0) return zu::kOk;
    std::string path;
    if (ReadString(ed, "path", path)) return DmxMng::SaveForController(path, Unread(table));
    return mng.SendToController(device, kind, Unread(table), ReportOnly(ed), ed);
}

}  // namespace

namespace {

// A download proved by reading it back; the caller hears when it could not be, or when a
// table stands on the controller's acknowledgements alone.
int ProvedTo(VantoDevice& device, uint8_t kind, const std::string& data, const std::function<bool(int)>& progress,
             EventData* ed) {
    bool unproved = false;
    bool not_read_back = false;
    const int r = ProvedDownload(device, kind, reinterpret_cast<const uint8_t*>(data.data()),
                                 static_cast<uint32_t>(data.size()), progress, &unproved, &not_read_back);
    if (unproved) TellUnproved(ed);
    if (not_read_back) TellNotReadBack(ed);
    return r;
}

}  // namespace

int DmxMng::SendToController(VantoDevice* device, uint8_t kind, const std::string& data,
                             std::function<bool(int)> progress, EventData* ed) {
    if (data.empty()) return zu::kFail;
    // The transfer tells its size in 32 bits: a larger file is refused before a byte goes out.
    if (data.size() > UINT32_MAX) {
        DmxLog(kLogError, "DmxMng", "a file of %zu bytes is refused: a transfer carries at most %u bytes", data.size(),
               UINT32_MAX);
        return zu::kFail;
    }
    return ExchangeWithoutEngine([&] { return ProvedTo(*device, kind, data, progress, ed); });
}

int DmxMng::SaveForController(const std::string& path, const std::string& data) {
    DmxLog(kLogInfo, "DmxMng", "---- Save Data to %s----", path.c_str());
    return WriteFile(path, data) ? zu::kOk : zu::kFail;
}

int DmxMng::CopyForController(const std::string& from, const std::string& path) {
    DmxLog(kLogInfo, "DmxMng", "---- Save Data to %s----", path.c_str());
    const uint64_t largest = LargestProjectFile();
    // A source that is missing, empty or too large leaves the target alone.
    if (FileReader source; source.Open(from, largest) != FileRead::kRead || source.Size() == 0) return zu::kFail;
    bool source_failed = false;
    const bool written = zu::WriteFileAtomic(path, [&](const zu::AtomicPut& put) {
        bool put_failed = false;
        const bool whole = PutFileInPieces(from, largest, put, put_failed);
        source_failed = !whole && !put_failed;
        return whole;
    });
    if (written) return zu::kOk;
    // A source that changed while it was copied is refused; otherwise the copy could not
    // be written (a full drive, a folder that is not there).
    return source_failed ? zu::kFail : zu::kFileWrite;
}

int DmxMng::FetchToFile(VantoDevice* device, uint8_t kind, const std::string& path,
                        std::function<bool(int)> progress) {
    return ExchangeWithoutEngine([&]() -> int {
        std::vector<uint8_t> bytes;
        const int r = device->Upload(kind, &bytes, progress);
        if (r != zu::kOk) return r;
        return WriteFile(path, std::string(bytes.begin(), bytes.end())) ? zu::kOk : zu::kFail;
    });
}

int DmxMng::OnDmxQControllerCompileAndDownload(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int area_id = 0;
    if (!ReadInt(ed, "area_id", area_id)) return zu::kFail;
    int universe_id = 1;
    ReadInt(ed, "universe_id", universe_id);
    std::string path;
    const bool to_file = ReadString(ed, "path", path);
    const uint8_t kind = KindOf(universe_id - 1);
    if (!to_file && Reserved(kind)) return zu::kFail;

    ByteBuffer image(kImageBufferBytes);
    const int built = BuildOnProject(ed, [&](DmxMng& project) {
        return project.BuildDeviceImage(area_id, universe_id, image, Answerable(ed, [](int p) { return p / 2; }));
    });
    if (built != zu::kOk) return built;
    if (to_file) return SaveForController(path, Unread(image));
    return SendToController(device, kind, Unread(image), Answerable(ed, [](int q) { return q / 2 + 50; }), ed);
}

int DmxMng::OnDmxQControllerCompileAndDownloadTimeTrigger(EventData* ed) {
    return CompileTableAndDownload(*this, ed, kImageBufferBytes, &DmxMng::WriteTimeTriggerTable, kTimeTriggerKind,
                                   true);
}

int DmxMng::OnDmxQControllerCompileAndDownloadPortTrigger(EventData* ed) {
    return CompileTableAndDownload(*this, ed, kImageBufferBytes, &DmxMng::WritePortTriggerTable, kPortTriggerKind,
                                   true);
}

int DmxMng::OnDmxQControllerCompileAndDownloadSceneLink(EventData* ed) {
    return CompileTableAndDownload(*this, ed, kSceneLinkBufferBytes, &DmxMng::WriteSceneLinkTable, kSceneLinkKind,
                                   false);
}

int DmxMng::OnDmxQControllerDownloadScenesNameFile(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int area_id = 0;
    if (!ReadInt(ed, "area_id", area_id)) return zu::kFail;
    std::string names;
    if (const int r = BuildOnProject(ed, [&](DmxMng& project) { return project.WriteSceneNameTable(area_id, names); });
        r != zu::kOk)
        return r;
    std::string path;
    if (ReadString(ed, "path", path)) {
        // Written as it would be sent; the command succeeds whatever became of the file.
        SaveForController(path, names);
        return zu::kOk;
    }
    return ExchangeWithoutEngine([&] { return ProvedTo(*device, kSceneNameKind, names, Answerable(ed), ed); });
}

int DmxMng::OnDmxQControllerDownload(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    std::string path;
    uint8_t kind = 0;
    if (!ReadUniverseFile(ed, path, kind)) return zu::kFail;
    std::string data;
    if (ReadFile(path, DeviceFrame::kMaxTransferBytes, data) != zu::kOk) return zu::kFail;
    return SendToController(device, kind, data, ReportOnly(ed), ed);
}

int DmxMng::OnDmxQControllerUpload(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    std::string path;
    uint8_t kind = 0;
    if (!ReadUniverseFile(ed, path, kind)) return zu::kFail;
    return FetchToFile(device, kind, path, ReportOnly(ed));
}

int DmxMng::OnDmxQControllerDownloadProjectFile(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    std::string project_path;
    if (!ReadString(ed, "proj_path", project_path)) return zu::kFail;
    // To a path the file is copied piece by piece, never held whole, and with the engine
    // let go: the copy uses nothing of it.
    if (std::string path; ReadString(ed, "path", path))
        return WithoutEngine([&] { return CopyForController(project_path, path); });
    std::string data;
    if (ReadFile(project_path, std::min<uint64_t>(DeviceFrame::kMaxTransferBytes, LargestProjectFile()), data) !=
        zu::kOk)
        return zu::kFail;
    return SendToController(device, kProjectFileKind, data, Answerable(ed), ed);
}

int DmxMng::OnDmxQControllerUploadProjectFile(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    std::string path;
    if (!ReadString(ed, "path", path)) return zu::kFail;
    return FetchToFile(device, kProjectFileKind, path, Answerable(ed));
}

int DmxMng::OnDmxQControllerUpdateFirmware(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    std::string path;
    if (!ReadString(ed, "path", path)) return zu::kFail;
    std::string content;
    if (ReadFile(path, VantoDevice::kMaxFirmwareBytes, content) != zu::kOk || content.empty()) return zu::kFail;
    return ExchangeWithoutEngine([&] {
        return device->UpdateFirmware(reinterpret_cast<const uint8_t*>(content.data()),
                                      static_cast<uint32_t>(content.size()), ReportOnly(ed));
    });
}

int DmxMng::OnDmxQControllerCompileToFile(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int area_id = 0;
    std::string path;
    if (!ReadInt(ed, "area_id", area_id) || !ReadString(ed, "path", path)) return zu::kFail;
    int universe_id = 1;
    ReadInt(ed, "universe_id", universe_id);
    ByteBuffer image(kImageBufferBytes);
    if (const int r = BuildDeviceImage(area_id, universe_id, image, {}); r != zu::kOk) return r;
    return WriteFile(path, Unread(image)) ? zu::kOk : zu::kFail;
}

int DmxMng::OnDmxQControllerCompileToFileTimeTrigger(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int area_id = 0;
    std::string path;
    if (!ReadInt(ed, "area_id", area_id) || !ReadString(ed, "path", path)) return zu::kFail;
    ByteBuffer table(kImageBufferBytes);
    if (const int r = WriteTimeTriggerTable(area_id, table); r != zu::kOk) return r;
    return WriteFile(path, Unread(table)) ? zu::kOk : zu::kFail;
}
