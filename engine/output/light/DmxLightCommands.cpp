// The "DmxLight" commands: the USB light device driven directly over USB HID.

#include "core/manager/DmxMng.h"
#include "output/light/HidLightDevice.h"
#include "output/links/ByteBuffer.h"

namespace {

// Capacity given to the buffer that BuildAndDownloadImage fills. It bounds the compiled image
// only; a file sent by path is bounded by HidLightDevice::kMaxTransferBytes instead.
constexpr int kImageBufferBytes = 65535;

// Progress that the caller hears as {"percent": p} and cannot stop.
HidLightDevice::Progress ReportOnly(EventData* ed) {
    // The lambda keeps the bare pointer, so it must not outlive the event; the transfers here
    // finish before their handler returns. Each handler passing it has already refused a null
    // event. Returning false tells Download and Upload to carry on.
    return [ed](int percent) {
        JsonReply reply;
        reply.AddInt("percent", percent);
        reply.SendTo(ed);
        return false;
    };
}

// A null event counts as a missing key, so handlers can test both with one call.
bool ReadInt(EventData* ed, const char* key, int& out) { return ed != nullptr && ed->GetInt(key, out); }

}  // namespace

// Linked looks the device up among those attached, so this can answer 1 while the device is not
// open.
int DmxMng::OnDmxLightLinked(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    JsonReply reply;
    reply.AddInt("linked", light_device->Linked() ? 1 : 0);
    reply.SendTo(ed);
    return zu::kOk;
}

// Reports only whether a handle is held and sends nothing to the device. A failed exchange leaves
// the handle in place, so this stays 1 until a disconnect or a new connect.
int DmxMng::OnDmxLightConnected(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    JsonReply reply;
    reply.AddInt("connected", light_device->IsOpen() ? 1 : 0);
    reply.SendTo(ed);
    return zu::kOk;
}

// Connecting again is allowed: Open drops the old handle first. If that attempt fails, the earlier
// connection is gone too.
int DmxMng::OnDmxLightConnect(EventData*) {
    if (light_device == nullptr) return zu::kNoLink;
    return light_device->Open() ? zu::kOk : zu::kUsbOpen;
}

int DmxMng::OnDmxLightDisconnect(EventData*) {
    if (light_device == nullptr) return zu::kNoLink;
    light_device->Close();
    return zu::kOk;
}

// Success means only that the frame was written, since Control waits for no answer. The device
// class sends at most 512 values, so 600 values go out as the first 512.
int DmxMng::OnDmxLightControl(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    int start = 0;
    std::vector<uint8_t> values;
    if (ed != nullptr) ed->GetLightData(values);
    if (!ReadInt(ed, "start_addr", start) || values.empty()) return zu::kFail;
    return light_device->Control(static_cast<uint16_t>(start), values.data(), static_cast<int>(values.size()));
}

// The reply goes out even when the exchange fails, with status still 0. The caller has to check
// the result code before it reads the status.
int DmxMng::OnDmxLightControlWithAck(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    int start = 0;
    std::vector<uint8_t> values;
    if (ed != nullptr) ed->GetLightData(values);
    if (!ReadInt(ed, "start_addr", start) || values.empty()) return zu::kFail;
    uint8_t status = 0;
    const int r = light_device->ControlWithAck(static_cast<uint16_t>(start), values.data(),
                                               static_cast<int>(values.size()), &status);
    JsonReply reply;
    reply.AddInt("status", status);
    reply.SendTo(ed);
    return r;
}

// A failed query still replies, with an empty light_data, because Query fills the vector only on
// success.
int DmxMng::OnDmxLightQuery(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    int start = 0;
    int length = 0;
    if (!ReadInt(ed, "start_addr", start) || !ReadInt(ed, "light_data_length", length)) return zu::kFail;
    std::vector<uint8_t> values;
    const int r = light_device->Query(static_cast<uint16_t>(start), length, &values);
    JsonReply reply;
    reply.AddIntArray("light_data", std::vector<int>(values.begin(), values.end()));
    reply.SendTo(ed);
    return r;
}

int DmxMng::OnDmxLightScanOnlineDevice(EventData*) {
    if (light_device == nullptr || !light_device->IsOpen()) return zu::kNoLink;
    return light_device->ScanOnlineDevice();
}

int DmxMng::OnDmxLightQueryTaskProgress(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    // These stay at -1 when the query fails and are sent that way, next to the failing result
    // code. A real answer holds bytes, 0 to 255, so -1 cannot be mistaken for one.
    int cur_task = -1, percent = -1, gear_num = -1;
    const int r = light_device->QueryTaskProgress(&cur_task, &percent, &gear_num);
    JsonReply reply;
    reply.AddInt("cur_task", cur_task).AddInt("percent", percent).AddInt("gear_num", gear_num);
    reply.SendTo(ed);
    return r;
}

int DmxMng::OnDmxLightQueryOnlineDevice(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    std::vector<int> uuids;
    std::vector<int> addrs;
    const int r = light_device->QueryOnlineDevice(&uuids, &addrs);
    JsonReply reply;
    reply.AddIntArray("uuids", uuids).AddIntArray("addrs", addrs);
    reply.SendTo(ed);
    return r;
}

// The uuid arrives as a signed int, the form in which QueryOnlineDevice reports it. The cast
// restores the same 32 bits: -2 becomes 0xFFFFFFFE.
int DmxMng::OnDmxLightAssignAddr(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    int uuid = 0;
    int addr = 0;
    if (!ReadInt(ed, "uuid", uuid) || !ReadInt(ed, "addr", addr)) return zu::kFail;
    return light_device->AssignAddr(static_cast<uint32_t>(uuid), static_cast<uint16_t>(addr));
}

int DmxMng::OnDmxLightSetState(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    int uuid = 0;
    int state = 0;
    if (!ReadInt(ed, "uuid", uuid) || !ReadInt(ed, "state", state)) return zu::kFail;
    uint8_t status = 0;
    const int r = light_device->SetState(static_cast<uint32_t>(uuid), static_cast<uint8_t>(state), &status);
    JsonReply reply;
    reply.AddInt("status", status);
    reply.SendTo(ed);
    return r;
}

int DmxMng::OnDmxLightCompileAndDownload(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    int area_id = 0;
    if (!ReadInt(ed, "area_id", area_id)) return zu::kFail;
    // The universe is optional: the result of its read is ignored, so a request without that key
    // is not refused as one without area_id is.
    int universe_id = 1;
    ReadInt(ed, "universe_id", universe_id);
    return BuildAndDownloadImage(area_id, universe_id, ReportOnly(ed));
}

// Unlike the handlers, it takes the caller's own progress function, which can cancel the download
// by returning true.
int DmxMng::BuildAndDownloadImage(int area_id, int universe_id, std::function<bool(int)> progress) {
    if (light_device == nullptr) return zu::kNoLink;
    ByteBuffer image(kImageBufferBytes);
    const int built = BuildDeviceImage(area_id, universe_id, image, {});
    // A build failure is returned under its own code before anything is sent, so the device keeps
    // what it had.
    if (built != zu::kOk) return built;
    return light_device->Download(image.Data(), static_cast<uint32_t>(image.Unread()), progress);
}

int DmxMng::OnDmxLightDownload(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    std::string path;
    if (ed == nullptr || !ed->GetString("path", path)) return zu::kFail;
    std::string content;
    // Any reading failure becomes 1, and the whole file is in memory before the first block is
    // sent.
    if (ReadFile(path, HidLightDevice::kMaxTransferBytes, content) != zu::kOk) return zu::kFail;
    return light_device->Download(reinterpret_cast<const uint8_t*>(content.data()),
                                  static_cast<uint32_t>(content.size()), ReportOnly(ed));
}

int DmxMng::OnDmxLightUpload(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    std::string path;
    if (ed == nullptr || !ed->GetString("path", path)) return zu::kFail;
    std::vector<uint8_t> bytes;
    // The file is written only after the complete upload, so a transfer that fails halfway leaves
    // an existing file at that path as it was.
    const int r = light_device->Upload(&bytes, ReportOnly(ed));
    if (r != zu::kOk) return r;
    return WriteFile(path, std::string(bytes.begin(), bytes.end())) ? zu::kOk : zu::kFail;
}

int DmxMng::OnDmxLightEnableDecode(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    int scene_index = 0;
    if (!ReadInt(ed, "scene_index", scene_index)) return zu::kFail;
    return light_device->EnableDecode(scene_index);
}

int DmxMng::OnDmxLightDisableDecode(EventData*) {
    if (light_device == nullptr || !light_device->IsOpen()) return zu::kNoLink;
    return light_device->DisableDecode();
}

// Unlike the other queries here, this one sends no reply on failure; the caller gets only the
// result code. A null event is refused before the device is asked.
int DmxMng::OnDmxLightQueryDeviceInfo(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    if (ed == nullptr) return zu::kFail;
    int device_code = -1;
    int software_version = -1;
    const int r = light_device->QueryDeviceInfo(&device_code, &software_version);
    if (r != zu::kOk) return r;
    JsonReply reply;
    reply.AddInt("device_code", device_code).AddInt("software_version", software_version);
    reply.SendTo(ed);
    return zu::kOk;
}

int DmxMng::OnDmxLightEnableLogRWBuffer(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    int enable = 0;
    if (!ReadInt(ed, "enable", enable)) return zu::kFail;
    // Any nonzero value is stored as 1. The flag may be changed while the device is closed, and
    // SendFrame looks at it for each frame.
    light_device->log_frames = enable != 0 ? 1 : 0;
    return zu::kOk;
}

int DmxMng::OnDmxLightKeyPress(EventData* ed) {
    if (light_device == nullptr) return zu::kNoLink;
    int key = 0;
    if (!ReadInt(ed, "key", key)) return zu::kFail;
    return light_device->KeyPress(static_cast<uint8_t>(key));
}
