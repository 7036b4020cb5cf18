#include "output/controller/LiveWatch.h"

#include <string>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/links/ByteBuffer.h"
#include "output/links/DeviceFrame.h"
#include "output/links/IOPipe.h"

namespace {

constexpr uint8_t kQuestion = VantoDevice::kQueryDeviceInfo;
constexpr uint8_t kAnswer = VantoDevice::kQueryDeviceInfo | DeviceFrame::kAnswerBit;
// Questions whose answers are remembered as owed at most.
constexpr size_t kMaxOwed = 16;

// The command byte of an answer to a request a controller link sends.
bool AnswerLike(uint8_t command) {
    return (command & DeviceFrame::kAnswerBit) != 0 && VantoDevice::AnswerLike(command);
}

// The device information answer (read past its command byte) names the record's
// controller: its identifier, where the record knows one.
bool IdentityFits(const VantoDevice& device, ByteBuffer& payload) {
    const std::string uuid = device.Uuid();
    if (uuid.empty() || uuid == "usb") return true;
    if (!payload.Skip(3)) return false;
    return BytesToHex(payload.Data(), payload.Unread()) == uuid;
}

}  // namespace

void LiveWatch::Read(VantoDevice& device, bool* answered, bool* stray) {
    // What came since the last frame, taken without waiting, frame by frame from the
    // link's reader.
    std::vector<uint8_t> f;
    while (device.TakeFrame(0, &f) == zu::kOk && !f.empty()) {
        ByteBuffer frame(static_cast<int>(f.size()));
        if (!ParseDeviceFrame(f.data(), static_cast<int>(f.size()), &frame)) continue;
        const uint8_t command = frame.ReadU8();
        if (command == kAnswer && !owed_.empty() && IdentityFits(device, frame)) {
            owed_.erase(owed_.begin());  // the controller answers in the order asked
            *answered = true;
        } else if (AnswerLike(command)) {
            *stray = true;
        }
    }
}

std::optional<LiveWatch::Finding> LiveWatch::AfterFrame(VantoDevice& device, Clock::time_point now) {
    if (device_ != &device) {
        HandOver();
        device_ = &device;
    }
    IOPipe* pipe = device.Pipe();
    if (pipe == nullptr) return std::nullopt;

    // An answer not come by now is not coming.
    std::erase_if(owed_, [&](Clock::time_point asked) {
        return now - asked > std::chrono::milliseconds(LinkStep::kOwedForMs);
    });
    bool answered = false;
    bool stray = false;
    Read(device, &answered, &stray);
    if (stray) {
        DmxLog(kLogInfo, "VantoMng", "live output: a frame that no question awaits: out of step with the controller");
        LinkStep step = device.Step();
        step.Stray();
        device.TakeStep(step);
    }

    std::optional<Finding> finding;
    if (answered) {
        asking_ = false;
        misses_ = 0;
        silent_ = false;
        finding = Finding::kReached;
    } else if (asking_ && now - asked_at_ >= std::chrono::milliseconds(kAnswerLimitMs)) {
        // Missed; its answer stays owed.
        asking_ = false;
        if (++misses_ >= kMissesToSilence) {
            if (!silent_) DmxLog(kLogError, "VantoMng", "live output: the controller does not answer");
            silent_ = true;
            finding = Finding::kSilent;
        }
    }

    const bool flowing =
        last_frame_ != Clock::time_point{} && now - last_frame_ <= std::chrono::milliseconds(kFlowGapMs);
    last_frame_ = now;
    const bool due = flowing && !asking_ &&
                     (asked_at_ == Clock::time_point{} || now - asked_at_ >= std::chrono::milliseconds(kAskEveryMs));
    // A question that could not go out now (a link that cannot take it) owes nothing.
    if (due && pipe->SendLive(kQuestion, nullptr, 0) == zu::kOk) {
        asking_ = true;
        asked_at_ = now;
        if (owed_.size() >= kMaxOwed) owed_.erase(owed_.begin());
        owed_.push_back(now);
    }
    return finding;
}

void LiveWatch::HandOver() {
    if (device_ != nullptr && !owed_.empty()) {
        // A frame cut short stays in the link's reader: the exchange finds it there.
        LinkStep step = device_->Step();
        for (const Clock::time_point& asked : owed_) step.Lost(kAnswer, asked);
        device_->TakeStep(step);
    }
    Forget();
}

void LiveWatch::Forget() {
    device_ = nullptr;
    owed_.clear();
    asking_ = false;
    asked_at_ = {};
    last_frame_ = {};
    misses_ = 0;
    silent_ = false;
}
