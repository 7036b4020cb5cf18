#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/controller/LinkStep.h"
#include "output/links/VantoLimits.h"
#include "output/controller/VantoLink.h"
#include "output/controller/VantoRequest.h"
#include "output/controller/VantoTransfer.h"
#include "output/links/ByteBuffer.h"
#include "output/links/IOPipe.h"

// One controller: its identifier and every controller command, each a request through its
// link's one exchange (VantoLink); transfers go through VantoTransfer. Results are the
// engine's result codes; out-parameters are written only on success.
class VantoDevice {
public:
    using Command = vanto::Command;
    using enum device_command::Command;

    static constexpr int kControlChunk = vanto::kControlChunk;
    static constexpr int kMaxControlValues = 1024;
    // The channels a u16 start names: a Query never asks beyond them.
    static constexpr int kChannelSpace = 65536;
    static constexpr int kDownloadBlock = VantoTransfer::kDownloadBlock;
    static constexpr int kUploadBlock = VantoTransfer::kUploadBlock;
    static constexpr int kFirmwareBlock = 128;     // data bytes per firmware block
    // The firmware exchange numbers its blocks in 16 bits: no larger image can be sent.
    static constexpr uint32_t kMaxFirmwareBytes = 0xFFFFu * kFirmwareBlock;

    VantoDevice(std::unique_ptr<IOPipe> pipe, std::string uuid);
    ~VantoDevice();
    VantoDevice(const VantoDevice&) = delete;
    VantoDevice& operator=(const VantoDevice&) = delete;

    // The link and its exchange.
    VantoLink& Link() { return link_; }
    IOPipe* Pipe() const { return link_.Pipe(); }
    bool LinkOpen() const { return link_.LinkOpen(); }
    bool LinkSeenOpen() const { return link_.LinkSeenOpen(); }
    // The link check of every command (VantoLink::EnsureLink). A controller whose identity
    // is not known yet (it was away when chosen) is asked for it once its link opens, unless
    // wait_ms is 0.
    bool EnsureLink(int wait_ms = vanto_limits::kReopenWaitMs) { return link_.EnsureLink(wait_ms); }
    int ClearLink(int wait_ms = vanto_limits::kReopenWaitMs, const std::function<bool()>& stop = {}) {
        return link_.ClearLink(wait_ms, stop);
    }
    // The record stands for a controller chosen but not reached yet: its device code and
    // identifier are learnt once its link opens.
    void LearnIdentity() { identity_known_ = false; }

    using Finding = VantoLink::Finding;
    using EchoAnswers = VantoLink::EchoAnswers;
    using DownloadOutcome = VantoTransfer::DownloadOutcome;
    EchoAnswers Echoes() const { return link_.Echoes(); }
    const LinkStep& Step() const { return link_.Step(); }
    void TakeStep(const LinkStep& step) { link_.TakeStep(step); }
    int TakeFrame(int limit_ms, std::vector<uint8_t>* frame, const std::function<bool()>& stop = {}) {
        return link_.TakeFrame(limit_ms, frame, stop);
    }
    // Hears what each exchange found.
    std::function<void(Finding)> on_reach;

    // "usb" for the USB controller, else the hexadecimal text of its identifier bytes.
    // Learnt by the thread that uses the link (a transfer may run without the engine
    // lock) while others look the record up by it, so it is kept under a lock of its own.
    std::string Uuid() const;
    bool HasUuid(const std::string& uuid) const;

    // Live channel values: at most 1024, sent in frames of 512 with advancing start.
    int Control(uint16_t start, const uint8_t* values, int count);
    // As Control, each frame acknowledged; the status of the last answer is handed back.
    int ControlWithAck(uint16_t start, const uint8_t* values, int count, uint8_t* status);
    // Channel values from start (count cut to 512).
    int Query(uint16_t start, int count, std::vector<uint8_t>* values);
    int ScanOnlineDevice();
    int QueryTaskProgress(int* cur_task, int* percent, int* gear_num);
    // The receivers on the DMX line; addresses read as signed 16-bit values.
    int QueryOnlineDevice(std::vector<int>* uuids, std::vector<int>* addresses);
    int AssignAddr(uint32_t receiver, uint16_t address);
    int SetState(uint32_t receiver, uint8_t state, uint8_t* status);

    // Transfers (VantoTransfer).
    int Download(uint8_t kind, const uint8_t* data, uint32_t size, VantoProgress progress,
                 DownloadOutcome* outcome = nullptr, VantoTransfer::BlockProof blocks = VantoTransfer::BlockProof::kEach) {
        return VantoTransfer(link_).Download(kind, data, size, progress, outcome, blocks);
    }
    int Upload(uint8_t kind, std::vector<uint8_t>* data, VantoProgress progress) {
        return VantoTransfer(link_).Upload(kind, data, progress);
    }
    int UploadEach(uint8_t kind, const std::function<bool(uint32_t total)>& total,
                   const std::function<bool(const uint8_t* bytes, int length)>& take, const VantoProgress& progress) {
        return VantoTransfer(link_).UploadEach(kind, total, take, progress);
    }

    // -1 resumes the controller's own playback; any other index plays that scene.
    int EnableDecode(int scene_index);
    int DisableDecode();
    int KeyPress(uint16_t key);
    // Device code, software version and identifier text, each written when the answer
    // carries it.
    int QueryDeviceInfo(int* device_code, int* software_version, std::string* identifier);

    int UpdateFirmware(const uint8_t* data, uint32_t size, VantoProgress progress);
    int WritePortTrigger(uint16_t port_index, uint16_t scene_index);

    int FirmwareStart(uint32_t size);
    int FirmwareData(uint32_t offset, const uint8_t* data, int length);
    // Ends an update (1 finish, 2 abort). The abort goes out whatever the link's step, with
    // nothing before it: a controller in its update may answer nothing else.
    int FirmwareEnd(uint8_t flag);

private:
    int Decode(uint8_t mode, uint16_t scene);
    // As the link's exchange for the update's requests: the bytes after the answer's
    // command go to `answer`; a link that stays closed gives kFirmwareNoLink.
    int Ask(const vanto::Request& request, ByteBuffer* answer);
    // A link check found the link open: the identity is asked for once when not known.
    void Identify();

    VantoLink link_;
    mutable std::mutex uuid_mutex_;
    std::string uuid_;
    bool identity_known_ = true;
};
