#include "output/controller/LiveWatch.h"

#include <algorithm>
#include <string>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/links/ByteBuffer.h"
#include "output/links/DeviceFrame.h"
#include "output/links/IOPipe.h"

namespace {

constexpr uint8_t kQuestion = VantoDevice::kQueryDeviceInfo;
constexpr uint8_t kAnswer = VantoDevice::kQueryDeviceInfo | DeviceFrame::kAnswerBit;

// The command byte of an answer to a request a controller link sends.
bool AnswerLike(uint8_t command) {
    return (command & DeviceFrame::kAnswerBit) != 0 && VantoLink::AnswerLike(command);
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

void LiveWatch::Read(VantoDevice& device, Clock::time_point now, bool* answered, bool* stray) {
    // What came since the last frame, taken without waiting, frame by frame from the
    // link's reader.
    VantoLink& link = device.Link();
    VantoLink::TakenFrame taken;
    const std::vector<uint8_t>& f = taken.bytes;
    const auto missing = [&] {
        // The window behind the proof's answer passed without the answer: it may come late.
        late_proof_at_ = behind_.proof_at;
        behind_ = {};
    };
    const auto find = [&](uint32_t id) {
        return std::find_if(owed_.begin(), owed_.end(), [&](const Asked& a) {
            return (a.proof_sent && a.proof == id) || (a.later != 0 && a.later == id);
        });
    };
    while (link.TakeFrame(0, &taken) == zu::kOk && !f.empty()) {
        uint32_t id = 0;
        const Clock::time_point came = taken.WatchedAt();
        if (behind_.proof != 0 && taken.arrived_after > behind_.until) missing();
        if (link.ProofHeard(taken, &id)) {
            // A question's proof answered: the question is answered when its answer came
            // since the proof's answer before (the controller answers in the order asked).
            const auto asked = find(id);
            if (asked != owed_.end() && asked->together) {
                // The proof sent with the question answered, or the one sent after its
                // answer while the first was not: the controller holds more, or dropped it.
                if (id == asked->proof) link.LearnTogether(true);
                else if (answer_since_proof_) link.LearnTogether(false);
                asked->together = false;
            }
            if (asked != owed_.end() && answer_since_proof_) {
                if (asked == owed_.end() - 1) answer_at_ = {};
                owed_.erase(asked);
                *answered = true;
                link.SawBehind(Clock::duration::zero());
            } else if (asked != owed_.end() && behind_.proof == 0 && !took_late_) {
                // Nothing came before it: the answer is awaited behind it as far as the
                // network reorders (not at all on one never seen to). Where an earlier
                // question's late answer was taken in its wait, that may have been its own:
                // nothing more is owed.
                const auto window = link.StepWindow(false);
                behind_ = {id, came, came + window};
                if (window <= Clock::duration::zero()) missing();
            }
            answer_since_proof_ = false;
            took_late_ = false;
            continue;
        }
        ByteBuffer frame(static_cast<int>(f.size()));
        if (!ParseDeviceFrame(f.data(), static_cast<int>(f.size()), &frame)) continue;
        const uint8_t command = frame.ReadU8();
        if (command == kAnswer && IdentityFits(device, frame)) {
            if (behind_.proof != 0) {
                // Its question's answer, behind that question's proof's answer within the window.
                link.SawBehind(std::max(came - behind_.proof_at, Clock::duration{1}));
                if (const auto asked = find(behind_.proof); asked != owed_.end()) {
                    if (asked == owed_.end() - 1) answer_at_ = {};
                    owed_.erase(asked);
                    *answered = true;
                }
                behind_ = {};
                continue;
            }
            if (late_proof_at_ != Clock::time_point{}) {
                // The answer judged missing, come late: it counts for no later question, and
                // teaches the window where it came within the reordering the link learns.
                link.TeachLate(late_proof_at_, came);
                late_proof_at_ = {};
                took_late_ = true;
                continue;
            }
            answer_since_proof_ = true;
            if (owed_.empty()) continue;
            Asked& last = owed_.back();
            if (!last.proof_sent) {
                // A controller that holds one request: the last question's proof goes now.
                uint32_t proof = 0;
                if (link.PostProof(true, &proof) == zu::kOk) last = {last.at, proof, true};
            } else if (last.together && last.later == 0 && answer_at_ == Clock::time_point{}) {
                answer_at_ = now;
            }
        } else if (AnswerLike(command)) {
            *stray = true;
        }
    }
    if (behind_.proof != 0 && now > behind_.until) missing();
}

void LiveWatch::ProofAgain(VantoDevice& device, Clock::time_point now) {
    if (answer_at_ == Clock::time_point{} || owed_.empty()) return;
    Asked& last = owed_.back();
    if (!last.together || last.later != 0) {
        answer_at_ = {};
        return;
    }
    // The proof's answer comes right behind the question's from a controller that took
    // both: a round trip is ample, and the question's limit is not run out waiting.
    VantoLink& link = device.Link();
    const int wait_ms = std::min(link.RetryMs(), kAnswerLimitMs / 2);
    if (now - answer_at_ < std::chrono::milliseconds(wait_ms)) return;
    uint32_t proof = 0;
    if (link.PostProof(true, &proof) != zu::kOk) return;  // the next frame tries again
    last.later = proof;
    answer_at_ = {};
}

std::optional<LiveWatch::Finding> LiveWatch::AfterFrame(VantoDevice& device, Clock::time_point now) {
    if (device_ != &device) {
        HandOver();
        device_ = &device;
    }
    IOPipe* pipe = device.Pipe();
    if (pipe == nullptr) return std::nullopt;

    // An answer not come by now is not coming.
    std::erase_if(owed_, [&](const Asked& asked) {
        return now - asked.at > std::chrono::milliseconds(vanto_limits::kOwedForMs);
    });
    bool answered = false;
    bool stray = false;
    Read(device, now, &answered, &stray);
    ProofAgain(device, now);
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
    uint32_t proof = 0;
    if (due && device.Link().Post({.command = kQuestion, .proof = vanto::Proof::kEchoBehind, .changes = false,
                                   .live = true},
                                  &proof) == zu::kOk) {
        asking_ = true;
        asked_at_ = now;
        answer_at_ = {};
        took_late_ = false;
        if (owed_.size() >= vanto_limits::kWatchOwedKept) owed_.erase(owed_.begin());
        owed_.push_back({now, proof, proof != 0, proof != 0});
    }
    return finding;
}

void LiveWatch::HandOver() {
    if (device_ != nullptr && !owed_.empty()) {
        // A frame cut short stays in the link's reader: the exchange finds it there.
        LinkStep step = device_->Step();
        for (const Asked& asked : owed_) step.Lost(kAnswer, asked.at);
        device_->TakeStep(step);
    }
    Forget();
}

void LiveWatch::Forget() {
    device_ = nullptr;
    owed_.clear();
    answer_since_proof_ = false;
    answer_at_ = {};
    behind_ = {};
    late_proof_at_ = {};
    took_late_ = false;
    asking_ = false;
    asked_at_ = {};
    last_frame_ = {};
    misses_ = 0;
    silent_ = false;
}
