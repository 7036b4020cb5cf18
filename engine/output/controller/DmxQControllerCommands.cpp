// The "DmxQController" commands that select a controller and speak one exchange with it:
// link state, live control, queries, addressing, decode and keys.

#include "DmxLog.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Trigger.h"
#include "output/controller/VantoDevice.h"
#include "output/controller/VantoMng.h"

#include <utility>
#include <vector>

using zuvaro::dmx::Area;

namespace {

bool ReadInt(EventData* ed, const char* key, int& out) { return ed != nullptr && ed->GetInt(key, out); }

// Answers {"status": status} and passes the device's result on.
int ReplyStatus(EventData* ed, uint8_t status, int result) {
    JsonReply reply;
    reply.AddInt("status", status);
    reply.SendTo(ed);
    return result;
}

}  // namespace

int DmxMng::SelectController(EventData* ed, bool by_uuid, VantoDevice*& out) {
    out = nullptr;
    if (controller_manager == nullptr) return zu::kNoLink;
    std::string uuid;
    if (by_uuid && ed != nullptr && ed->GetString("uuid", uuid)) out = controller_manager->FindDevice(uuid);
    else out = controller_manager->FirstDevice();
    return out != nullptr ? zu::kOk : zu::kNoLink;
}

int DmxMng::OnDmxQControllerMngScan(EventData* ed) {
    if (controller_manager == nullptr) return zu::kNoLink;
    std::vector<std::string> clients;
    std::vector<std::string> uuids;
    const int r = controller_manager->ScanNetwork(clients, uuids);
    JsonReply reply;
    reply.AddStringArray("clients", clients).AddStringArray("uuids", uuids);
    reply.SendTo(ed);
    return r;
}

int DmxMng::OnDmxQControllerLinked(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    // The USB controller's record outlives the controller: linked means attached there.
    const bool linked = device->Pipe() != nullptr &&
                        (controller_manager->kind() != VantoMng::kUsb || controller_manager->UsbAttached());
    JsonReply reply;
    reply.AddInt("linked", linked ? 1 : 0);
    reply.SendTo(ed);
    return zu::kOk;
}

// While a transfer of another thread uses the link, the answer is what that transfer
// last found of it.
int DmxMng::OnDmxQControllerConnected(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    const bool open = HoldsControllerLink() ? device->LinkOpen() : device->LinkSeenOpen();
    JsonReply reply;
    reply.AddInt("connected", open ? 1 : 0);
    reply.SendTo(ed);
    return zu::kOk;
}

// Each request with a callback is a watch of its own: the callback hears {"connected": 0}
// once a command finds the controller gone, {"connected": 0, "answers": 0} once the link is
// there but the controller answers no probe, and {"connected": 1} once one reaches it
// again, after that command has released the engine lock (during a transfer's exchange
// at once). Answering a reply with "end_sign" ends that watch only; no request can end
// or replace another's. The HTTP API asks "DmxQControllerConnected" instead, since its
// requests end with their answer.
int DmxMng::OnDmxQControllerWatchLink(EventData* ed) {
    if (controller_manager == nullptr) return zu::kNoLink;
    if (ed == nullptr || !ed->HasCallback()) return zu::kFail;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    controller_manager->AddLinkWatch(
        [this, callback = ed->callback, ended](VantoDevice::Finding finding) {
            RunAfterCommand([callback, finding, ended] {
                if (ended->load()) return;
                JsonReply reply;
                reply.AddInt("connected", finding == VantoDevice::Finding::kReached ? 1 : 0);
                if (finding == VantoDevice::Finding::kSilent) reply.AddInt("answers", 0);
                EndSignReader end;
                EventData event(reply.ToString(), end.Callback());
                try {
                    callback(&event);
                } catch (...) {
                    DmxLog(kLogError, "DmxMng", "link watch failed");
                }
                if (end.stopped()) ended->store(true);
            });
        },
        ended);
    return zu::kOk;
}

// Network links belong to the manager, so connecting and disconnecting only check that
// the controller exists. The USB controller's link is opened afresh when it is not open
// (it was pulled out and plugged in again) and closed on disconnecting.
int DmxMng::OnDmxQControllerConnect(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    if (controller_manager->kind() == VantoMng::kUsb && !device->LinkOpen()) controller_manager->ReopenUsb();
    return zu::kOk;
}

int DmxMng::OnDmxQControllerDisconnect(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    controller_manager->CloseUsb();
    return zu::kOk;
}

int DmxMng::OnDmxQControllerControl(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int start = 0;
    std::vector<uint8_t> values;
    if (ed != nullptr) ed->GetLightData(values);
    if (!ReadInt(ed, "start_addr", start) || values.empty()) return zu::kFail;
    return controller_manager->Live(*device, static_cast<uint16_t>(start), values.data(),
                                    static_cast<int>(values.size()));
}

int DmxMng::OnDmxQControllerControlWithAck(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int start = 0;
    std::vector<uint8_t> values;
    if (ed != nullptr) ed->GetLightData(values);
    if (!ReadInt(ed, "start_addr", start) || values.empty()) return zu::kFail;
    uint8_t status = 0;
    const int r = device->ControlWithAck(static_cast<uint16_t>(start), values.data(),
                                         static_cast<int>(values.size()), &status);
    return ReplyStatus(ed, status, r);
}

int DmxMng::OnDmxQControllerQuery(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int start = 0;
    int length = 0;
    if (!ReadInt(ed, "start_addr", start) || !ReadInt(ed, "light_data_length", length)) return zu::kFail;
    std::vector<uint8_t> values;
    const int r = device->Query(static_cast<uint16_t>(start), length, &values);
    JsonReply reply;
    reply.AddIntArray("light_data", std::vector<int>(values.begin(), values.end()));
    reply.SendTo(ed);
    return r;
}

int DmxMng::OnDmxQControllerScanOnlineDevice(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    return device->ScanOnlineDevice();
}

int DmxMng::OnDmxQControllerQueryTaskProgress(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int cur_task = -1, percent = -1, gear_num = -1;
    const int r = device->QueryTaskProgress(&cur_task, &percent, &gear_num);
    JsonReply reply;
    reply.AddInt("cur_task", cur_task).AddInt("percent", percent).AddInt("gear_num", gear_num);
    reply.SendTo(ed);
    return r;
}

int DmxMng::OnDmxQControllerQueryOnlineDevice(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    std::vector<int> uuids;
    std::vector<int> addrs;
    const int r = device->QueryOnlineDevice(&uuids, &addrs);
    JsonReply reply;
    reply.AddIntArray("uuids", uuids).AddIntArray("addrs", addrs);
    reply.SendTo(ed);
    return r;
}

int DmxMng::OnDmxQControllerAssignAddr(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, false, device); r != zu::kOk) return r;
    int uuid = 0;
    int addr = 0;
    if (!ReadInt(ed, "uuid", uuid) || !ReadInt(ed, "addr", addr)) return zu::kFail;
    return device->AssignAddr(static_cast<uint32_t>(uuid), static_cast<uint16_t>(addr));
}

int DmxMng::OnDmxQControllerSetState(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, false, device); r != zu::kOk) return r;
    int uuid = 0;
    int state = 0;
    if (!ReadInt(ed, "uuid", uuid) || !ReadInt(ed, "state", state)) return zu::kFail;
    uint8_t status = 0;
    const int r = device->SetState(static_cast<uint32_t>(uuid), static_cast<uint8_t>(state), &status);
    return ReplyStatus(ed, status, r);
}

int DmxMng::OnDmxQControllerEnableDecode(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int scene_index = 0;
    if (!ReadInt(ed, "scene_index", scene_index)) return zu::kFail;
    return device->EnableDecode(scene_index);
}

int DmxMng::OnDmxQControllerDisableDecode(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    return device->DisableDecode();
}

int DmxMng::OnDmxQControllerKeyPress(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int key = 0;
    if (!ReadInt(ed, "key", key)) return zu::kFail;
    return device->KeyPress(static_cast<uint16_t>(key));
}

// The program's watch asks this of a controller that has gone quiet: the question and
// its answer go back and forth with the engine let go, so that a silent controller keeps
// no other caller waiting (the record stays, as the command holds the controller's link).
int DmxMng::OnDmxQControllerQueryDeviceInfo(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int device_code = -1;
    int software_version = -1;
    std::string uuid;
    const int r = ShortExchangeWithoutEngine([&]() -> int {
        if (!device->EnsureLink()) return zu::kNoLink;
        if (ed == nullptr) return zu::kFail;
        return device->QueryDeviceInfo(&device_code, &software_version, &uuid);
    });
    if (r != zu::kOk) return r;
    JsonReply reply;
    reply.AddInt("device_code", device_code).AddInt("software_version", software_version).AddString("uuid", uuid);
    reply.SendTo(ed);
    return zu::kOk;
}

int DmxMng::OnDmxQControllerEnableLogRWBuffer(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int enable = 0;
    return ReadInt(ed, "enable", enable) ? zu::kOk : zu::kFail;
}

int DmxMng::OnDmxQControllerWritePortTrigger(EventData* ed) {
    VantoDevice* device = nullptr;
    if (const int r = SelectController(ed, true, device); r != zu::kOk) return r;
    int area_id = 0;
    if (!ReadInt(ed, "area_id", area_id)) return zu::kFail;
    // (port - 1, scene index) keyed by input port, ascending; the controller has ports 1 to 4.
    std::vector<std::pair<int, int>> writes;
    const int found = BuildOnProject(ed, [&](DmxMng& project) -> int {
        Area* area = nullptr;
        if (project.FindArea(area_id, area) != zu::kOk) return zu::kFail;
        for (const auto& [port, trigger] : area->triggers)
            if (trigger != nullptr && port >= 1 && port <= 4)
                writes.emplace_back(port - 1, area->SceneIndexOf(trigger->scene_id));
        return zu::kOk;
    });
    if (found != zu::kOk) return found;
    for (const auto& [port, index] : writes) {
        const int r = device->WritePortTrigger(static_cast<uint16_t>(port), static_cast<uint16_t>(index));
        if (r != zu::kOk) return r;
    }
    return zu::kOk;
}
