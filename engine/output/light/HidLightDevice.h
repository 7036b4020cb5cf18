#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ZuHid.h"
#include "output/links/FrameReader.h"

// The USB light device: a controller on USB HID reached directly, without the
// controller manager. It speaks the device frames at address 0x01; every byte it reads
// goes through one frame reader, and every request through one exchange that waits for
// the whole frame answering it. Every operation returns a result code and gives 9 while
// the device is not open; out-parameters are written only on success.
class HidLightDevice {
public:
    static constexpr uint16_t kVendorId = 0x04D8;
    static constexpr uint16_t kProductId = 0x003F;
    static constexpr uint8_t kAddress = 0x01;
    static constexpr int kMaxValues = 512;     // channel values in one control frame
    static constexpr int kBlockBytes = 128;    // data bytes per download or upload block
    // The most one transfer carries: a device announcing a larger upload is refused, and so
    // is a larger file to download.
    static constexpr uint32_t kMaxTransferBytes = 16u << 20;

    // Asked with a percentage; true cancels the transfer.
    using Progress = std::function<bool(int)>;

    HidLightDevice() = default;
    ~HidLightDevice() = default;
    HidLightDevice(const HidLightDevice&) = delete;
    HidLightDevice& operator=(const HidLightDevice&) = delete;

    // Whether a device with these ids is attached, open or not.
    bool Linked() const;
    // Closes the handle, then opens the first attached device; false when none opens.
    bool Open();
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

    int Control(uint16_t start, const uint8_t* values, int count);
    int ControlWithAck(uint16_t start, const uint8_t* values, int count, uint8_t* status);
    int Query(uint16_t start, int count, std::vector<uint8_t>* values);
    int QueryTaskProgress(int* cur_task, int* percent, int* gear_num);
    int QueryOnlineDevice(std::vector<int>* uuids, std::vector<int>* addresses);
    int AssignAddr(uint32_t uuid, uint16_t address);
    int SetState(uint32_t uuid, uint8_t state, uint8_t* status);
    int Download(const uint8_t* data, uint32_t size, const Progress& progress);
    int Upload(std::vector<uint8_t>* data, const Progress& progress);
    // -1 resumes the device's own playback; any other index plays from that scene.
    int EnableDecode(int scene_index);
    int QueryDeviceInfo(int* device_code, int* software_version);
    int KeyPress(uint8_t key);

    // Asks for the online devices (command 4): 0 once its answer comes.
    int ScanOnlineDevice();
    // Switches the device's own playback off.
    int DisableDecode();

    // Writes one frame as output reports (7 when a write fails); no answer is awaited.
    int SendFrame(uint8_t command, const uint8_t* payload, int length);
    // Reads what waits, for up to 1000 ms, into the frame reader, then drops what it holds.
    int Flush();

    int SendBlock(uint32_t offset, const uint8_t* data, int length);

    uint16_t vendor_id = kVendorId;
    uint16_t product_id = kProductId;
    uint8_t log_frames = 1;  // every frame written is logged while set

    // How a request ends whose answer does not come whole within its limit: nothing came
    // (or only answers to other requests), a frame started and did not come whole, bytes
    // came but none of them a frame, or the request was not written.
    struct Misses {
        int silent;
        int incomplete;
        int no_frame;
        int unwritten;
    };

private:
    // The one exchange: sends the request, then reads, in slices, within limit_ms, until
    // the next whole frame answering it (command + 0x80) comes; frames of other commands
    // are dropped. 0 with the frame (start byte to checksum) in *answer; 7 when a read
    // fails; else the code `misses` gives.
    int Exchange(uint8_t command, const std::vector<uint8_t>& payload, int limit_ms, const Misses& misses,
                 std::vector<uint8_t>* answer);

    std::unique_ptr<ZuHidDevice> handle_;
    FrameReader reader_;  // every byte read from the device goes through it
};
