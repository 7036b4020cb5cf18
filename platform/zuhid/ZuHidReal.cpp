/*
 * Reaches USB HID devices through hidapi on Linux and selects the back end in use. Enumerate
 * copies hidapi's device list, and Open tries the matching paths through OpenPath, which wraps the
 * handle together with the report lengths found in sysfs. Those lengths come from
 * ZuHidParseReportLengths and decide how far Write pads a report. ZuHidGetBackend returns the
 * installed back end or, without one, the static hidapi one.
 */
#include <hidapi/hidapi.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "ZuHid.h"

namespace {

// Characters outside ASCII become a question mark each, and a null string becomes an empty one.
std::string Narrow(const wchar_t* w) {
    std::string out;
    if (w == nullptr) return out;
    for (; *w; ++w) out.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
    return out;
}

// hidraw paths look like /dev/hidrawN; the descriptor is in sysfs.
ZuHidReportLengths LengthsForPath(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    // If the file cannot be opened, no bytes are read and the parser returns its defaults of 65.
    std::ifstream in("/sys/class/hidraw/" + name + "/device/report_descriptor", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ZuHidParseReportLengths(bytes.data(), bytes.size());
}

// Owns the hidapi handle and closes it on destruction. The report lengths are fixed when the
// device is opened.
class RealDevice : public ZuHidDevice {
public:
    RealDevice(hid_device* dev, ZuHidReportLengths lengths) : dev_(dev), lengths_(lengths) {}
    ~RealDevice() override { hid_close(dev_); }

    int Write(const uint8_t* data, size_t length) override {
        // Short output reports are padded with zeros to the declared report length.
        if (length < static_cast<size_t>(lengths_.output)) {
            std::vector<uint8_t> padded(static_cast<size_t>(lengths_.output), 0);
            std::memcpy(padded.data(), data, length);
            int n = hid_write(dev_, padded.data(), padded.size());
            // Reports the caller's length, not the padded one, so that a caller comparing the
            // result with what it passed sees a complete write.
            return n < 0 ? -1 : static_cast<int>(length);
        }
        return hid_write(dev_, data, length);
    }
    int ReadTimeout(uint8_t* buffer, size_t length, int timeout_ms) override {
        return hid_read_timeout(dev_, buffer, length, timeout_ms);
    }
    int InputReportLength() const override { return lengths_.input; }
    int OutputReportLength() const override { return lengths_.output; }

private:
    hid_device* dev_;
    ZuHidReportLengths lengths_;
};

class RealBackend : public ZuHidBackend {
public:
    std::vector<ZuHidDeviceInfo> Enumerate(uint16_t vid, uint16_t pid) override {
        Init();
        std::vector<ZuHidDeviceInfo> out;
        hid_device_info* list = hid_enumerate(vid, pid);
        for (hid_device_info* it = list; it != nullptr; it = it->next) {
            ZuHidDeviceInfo info;
            // hidapi may leave strings null, and building a std::string from null is undefined.
            info.path = it->path ? it->path : "";
            info.vendor_id = it->vendor_id;
            info.product_id = it->product_id;
            info.serial_number = Narrow(it->serial_number);
            info.manufacturer = Narrow(it->manufacturer_string);
            info.product = Narrow(it->product_string);
            info.interface_number = it->interface_number;
            out.push_back(std::move(info));
        }
        // The list belongs to hidapi; the entries were copied into out above, so nothing returned
        // points into it.
        hid_free_enumeration(list);
        return out;
    }

    std::unique_ptr<ZuHidDevice> Open(uint16_t vid, uint16_t pid) override {
        // A device that cannot be opened, for instance for lack of permission, does not end the
        // search; the next match is tried.
        for (const auto& info : Enumerate(vid, pid)) {
            if (auto dev = OpenPath(info.path)) return dev;
        }
        return nullptr;
    }

    std::unique_ptr<ZuHidDevice> OpenPath(const std::string& path) override {
        Init();
        hid_device* dev = hid_open_path(path.c_str());
        if (dev == nullptr) return nullptr;
        return std::make_unique<RealDevice>(dev, LengthsForPath(path));
    }

private:
    void Init() {
        // Enumerate and OpenPath both come through here, possibly from several threads; hid_init
        // still runs once per back end.
        std::call_once(once_, [] { hid_init(); });
    }
    std::once_flag once_;
};

RealBackend g_real;
std::atomic<ZuHidBackend*> g_backend{nullptr};

}  // namespace

ZuHidBackend& ZuHidGetBackend() {
    // Loaded once, so the null test and the returned reference concern the same pointer even if
    // another thread installs a back end meanwhile.
    ZuHidBackend* b = g_backend.load();
    return b != nullptr ? *b : g_real;
}

void ZuHidSetBackend(ZuHidBackend* backend) { g_backend.store(backend); }

// Walks the descriptor item by item, keeping the current size, count and id, and adds up bits per
// report id and direction.
ZuHidReportLengths ZuHidParseReportLengths(const uint8_t* d, size_t n) {
    // Short items only: sums report size x count per main Input/Output item; report ids
    // add their byte. The largest report of each direction wins.
    ZuHidReportLengths result;
    if (d == nullptr || n == 0) return result;
    uint32_t report_size = 0, report_count = 0;
    bool has_ids = false;
    std::vector<uint32_t> in_bits(256, 0), out_bits(256, 0);
    uint32_t report_id = 0;
    size_t i = 0;
    while (i < n) {
        uint8_t prefix = d[i];
        if (prefix == 0xFE) {  // long item
            if (i + 1 >= n) break;
            // A long item has a prefix, a size byte and a tag byte before its data, so one with 4
            // data bytes moves on by 7.
            i += 3 + d[i + 1];
            continue;
        }
        size_t size = prefix & 0x03;
        // The two size bits encode 0, 1, 2 or 4 data bytes; code 3 stands for 4.
        if (size == 3) size = 4;
        // An item cut off by the end stops the walk, and the sums gathered so far still count.
        if (i + 1 + size > n) break;
        uint32_t value = 0;
        for (size_t k = 0; k < size; ++k) value |= static_cast<uint32_t>(d[i + 1 + k]) << (8 * k);
        // Without the size bits, an item matches its case whatever its data length: 0x75 and 0x76
        // both set the report size.
        uint8_t tag = prefix & 0xFC;
        switch (tag) {
            case 0x74: report_size = value; break;    // Report Size
            case 0x94: report_count = value; break;   // Report Count
            case 0x84: report_id = value & 0xFF; has_ids = true; break;  // Report ID
            // Size 8 and count 64 add 512 bits, which come out below as 64 bytes plus the id byte,
            // 65. Fields before any Report ID item gather under id 0.
            case 0x80: in_bits[report_id] += report_size * report_count; break;   // Input
            case 0x90: out_bits[report_id] += report_size * report_count; break;  // Output
            default: break;
        }
        i += 1 + size;
    }
    uint32_t max_in = 0, max_out = 0;
    for (int id = 0; id < 256; ++id) {
        max_in = std::max(max_in, in_bits[id]);
        max_out = std::max(max_out, out_bits[id]);
    }
    (void)has_ids;
    // The report-id byte is always counted, as hidapi's callers expect (64 + 1).
    if (max_in > 0) result.input = static_cast<int>((max_in + 7) / 8) + 1;
    // Part of a byte takes a whole one: 12 bits give 2 bytes, plus 1 for the id.
    if (max_out > 0) result.output = static_cast<int>((max_out + 7) / 8) + 1;
    return result;
}
