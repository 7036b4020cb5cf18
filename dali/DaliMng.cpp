#include "DaliMng.h"

#include <algorithm>
#include <utility>

#include "Dali100Device.h"
#include "Dali100Simulator.h"
#include "DaliClock.h"
#include "DaliFrame.h"
#include "DaliFrameTable.h"
#include "DaliLog.h"
#include "DmxLog.h"
#include "IDaliListener.h"
#include "JsonRead.h"
#include "NetClient.h"
#include "DaliResult.h"
#include "ZuOS.h"

DaliMng::DaliMng() { InitCommands(); }

DaliMng::~DaliMng() {
    // First, and without the command lock: the relay's socket thread may be waiting for
    // that lock to run a server command, and stopping the client waits for that thread.
    relay_.reset();
    std::lock_guard<std::recursive_mutex> lock(lock_);
    transport_.reset();
    listeners_.clear();
}

int DaliMng::Init(const std::string& mode) {
    const char* sn = ZuOSGetSN();
    serial_ = sn != nullptr ? sn : "";
    DaliLog(kLogInfo, "--", "**** Gateway SN: %s ****", serial_.c_str());

    int result = dali::kOk;
    if (mode == "demo") transport_ = std::make_unique<Dali100Simulator>();
    else if (mode == "device") transport_ = std::make_unique<Dali100Device>();
    if (transport_) result = transport_->Init();

    // The relay client, configured from its settings; it connects only after "NetActive".
    relay_ = std::make_unique<NetClient>(this, serial_);
    relay_->LoadSettings();
    return result;
}

int DaliMng::Magic(const std::string& command, EventData* request, int not_found) {
    auto it = commands_.find(command);
    if (it == commands_.end()) return not_found;
    if (!RequestFits(request, keys_.at(command))) {
        DaliLog(kLogError, "DaliMng", "%s refused: the request holds a member it does not take",
                command.c_str());
        return dali::kFail;
    }
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A command's frames start no sequence left off by another.
    EndSequence();
    try {
        return (this->*(it->second))(request);
    } catch (const DaliBusLost&) {
        DaliLog(kLogError, "DaliMng", "%s ended: the DALI interface failed", command.c_str());
        return dali::kNoTransport;
    } catch (...) {
        // Nothing thrown by a handler or a reply callback leaves the library.
        DaliLog(kLogError, "DaliMng", "%s failed with an exception", command.c_str());
        return dali::kFail;
    }
}

void DaliMng::AddListener(IDaliListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void DaliMng::RemoveListener(IDaliListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    listeners_.remove(listener);
}

void DaliMng::NotifyListeners(const std::string& event, const std::string& json) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A listener may add or remove listeners while it is called: walk a copy.
    const std::list<IDaliListener*> targets = listeners_;
    for (IDaliListener* listener : targets) {
        if (listener == nullptr) continue;
        EventData data(json);
        try {
            listener->OnEvent(event, &data);
        } catch (...) {
            return;
        }
    }
}

dali::BallastItem* DaliMng::GetBallast(int a) {
    if (a < 0 || a > 63) return nullptr;
    return &ballasts_[static_cast<size_t>(a)];
}

void DaliMng::SendFrame(uint8_t address, uint8_t data) {
    SendPause(address, data, dali::frame::kFramePauseMs);
}

void DaliMng::SendPause(uint8_t address, uint8_t data, int ms) {
    if (!transport_) return;
    EnableFor(address, data, ms);
    EnterFrame(address, data);
    if (!transport_->Send(address, data)) throw DaliBusLost{};
    DaliClock::Sleep(ms);
}

namespace {

// Rounds of proof and question again before a report is left unproved.
constexpr int kProofRounds = 2;

}  // namespace

bool DaliMng::EnterFrame(uint8_t address, uint8_t data) {
    const dali::frame::FrameKind kind = dali::frame::Kind(address, data, enabled_type_);
    const bool inside = dali::frame::InSequence(sequence_open_, kind);
    sequence_open_ = dali::frame::SequenceOpenAfter(sequence_open_, kind);
    const std::pair<uint8_t, uint8_t> frame{address, data};
    last_enabled_ = kind.needs_enable && (enabled_type_ >= 0 || (last_enabled_ && last_frame_ == frame));
    last_frame_ = frame;
    enabled_type_ = kind.enables ? data : -1;
    return inside;
}

void DaliMng::EndSequence() {
    sequence_open_ = false;
    enabled_type_ = -1;
    last_enabled_ = false;
}

void DaliMng::EnableFor(uint8_t address, uint8_t data, int pause_ms) {
    if (!dali::frame::Kind(address, data).needs_enable) return;
    if (enabled_type_ == dali::frame::kDeviceTypeColour || (last_enabled_ && last_frame_ == std::make_pair(address, data)))
        return;
    SendPause(dali::frame::kEnableDeviceType, dali::frame::kDeviceTypeColour, pause_ms);
}

void DaliMng::QueryFrame(uint8_t address, uint8_t data, uint8_t& answer, uint8_t& status, int enable_pause_ms) {
    answer = 0;
    status = 0;
    if (!transport_) return;
    // Answers that collide at a short address: gear there disagree (a write's verdict).
    struct CountClash {
        const uint8_t& status;
        int* count;
        ~CountClash() {
            if (count != nullptr && status == dali::frame::kStatusCollision) ++*count;
        }
    };
    const int at = dali::frame::ShortAddressOf(address);
    CountClash clash{status, at >= 0 ? &clashes_[static_cast<size_t>(at)] : nullptr};
    EnableFor(address, data, enable_pause_ms);
    // An answer read before the line was proved in step, where the query asked again finds
    // silence, was an earlier query's: late.
    bool answer_before = false;
    const bool inside = EnterFrame(address, data);
    for (int round = 0;; ++round) {
        if (!transport_->Query(address, data, answer, status)) throw DaliBusLost{};
        // Nothing read (no answer, in step or not), or the link is in step: taken as read.
        if (!transport_->Reported() || !transport_->AnswersOwed()) {
            if (answer_before && !dali::frame::Heard(status)) ++unproved_;
            return;
        }
        // What is owed can only be a gear's answer: on a line where no gear answered the
        // last token, a report without one is taken as it is.
        if (silent_ && !dali::frame::Heard(status)) return;
        // A report read while an earlier query's may still come may be that one's, whatever
        // its status: taken only once the line has echoed a token after it, then asked again.
        const uint8_t heard = answer, heard_status = status;
        answer = 0;
        status = 0;
        // Inside a sequence no proof may go out: the sequence is in doubt.
        if (inside) {
            ++sequence_doubts_;
            if (heard_status == dali::frame::kStatusAnswer) ++unproved_;
            return;
        }
        if (round < kProofRounds && ProveInStep(address, heard)) {
            if (!dali::frame::MayAskAgain(address, data)) return;
            answer_before = answer_before || dali::frame::Heard(heard_status);
            continue;
        }
        if (heard_status == dali::frame::kStatusAnswer) ++unproved_;
        // No gear echoed: an answer stays unproved (no answer); a collision counts as heard.
        if (heard_status == dali::frame::kStatusCollision) status = heard_status;
        return;
    }
}

void DaliMng::Settle() {
    if (!transport_ || sequence_open_ || !transport_->AnswersOwed()) return;
    // No report is in doubt: any token will do.
    ProveInStep(dali::frame::kBroadcast, static_cast<uint8_t>(token_ + 1));
}

bool DaliMng::ProveInStep(uint8_t address, uint8_t heard) {
    // Asked of every gear (they hold the same token, and equal answers make one frame); when
    // they collide, of the gear the query was for or of one known online.
    // Its DTR2 load ends whatever device type was enabled.
    enabled_type_ = -1;
    last_enabled_ = false;
    int target = dali::frame::ShortAddressOf(address);
    for (int a = 0; a < 64 && target < 0; ++a)
        if (ballasts_[static_cast<size_t>(a)].online) target = a;
    bool collided = false;
    silent_ = false;
    bool answered = false;
    uint8_t sent[kProofTries] = {};
    for (int i = 0; i < kProofTries; ++i) {
        // A value the report in doubt did not carry.
        if (++token_ == heard) ++token_;
        const uint8_t token = token_;
        sent[i] = token;
        if (!transport_->Send(dali::frame::kDtr2, token)) throw DaliBusLost{};
        DaliClock::Sleep(dali::frame::kFramePauseMs);
        const uint8_t to = collided && target >= 0 ? dali::frame::ShortCommand(target) : dali::frame::kBroadcast;
        uint8_t echo = 0, status = 0;
        if (!transport_->Query(to, dali::frame::kQueryContentDtr2, echo, status)) throw DaliBusLost{};
        bool read = transport_->Reported();
        collided = false;
        // Reports come in order: once the token's comes, every earlier one has been read.
        for (int r = 0; read && r < kProofReads; ++r) {
            if (status == dali::frame::kStatusAnswer && echo == token) {
                transport_->ClearOwed();
                return true;
            }
            collided = status == dali::frame::kStatusCollision;
            answered = answered || dali::frame::Heard(status);
            // An answer that is no token sent here, or a collision with a report behind it, is
            // some query's, late.
            const bool other_answer =
                status == dali::frame::kStatusAnswer && std::find(sent, sent + i + 1, echo) == sent + i + 1;
            const bool collision = status == dali::frame::kStatusCollision;
            const int n = transport_->Await(echo, status);
            if (n < 0) throw DaliBusLost{};
            read = n > 0;
            if (other_answer || (collision && read)) ++unproved_;
        }
        // Gear that collide on the token are answering now: the last report was theirs.
        if (collided && (i + 1 == kProofTries || target < 0)) {
            transport_->ClearOwed();
            return true;
        }
    }
    silent_ = !answered;
    return false;
}

int DaliMng::Doubts() const {
    return unproved_ + (transport_ ? transport_->LateAnswers() : 0);
}

void DaliMng::FlushInput() {
    if (transport_) transport_->Flush();
}

bool DaliMng::RequestFits(EventData* request, const std::vector<Key>& keys) {
    if (request == nullptr) return true;
    if (request->Malformed()) return false;
    if (!request->doc.IsObject()) return true;
    for (const auto& member : std::as_const(request->doc).GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        auto key = std::find_if(keys.begin(), keys.end(),
                                [&](const Key& k) { return name == k.name; });
        if (key == keys.end()) return false;
        const zu::json::Value& v = member.value;
        switch (key->kind) {
            case KeyKind::kInt:
                if (!v.IsInt()) return false;
                break;
            case KeyKind::kFileName:
                if (!v.IsString() || zu::json::HoldsNul(v) || !zu::json::AllTextUtf8(v)) return false;
                break;
            case KeyKind::kIntList:
                if (!v.IsArray()) return false;
                for (const auto& e : v.GetArray())
                    if (!e.IsInt()) return false;
                break;
        }
    }
    return true;
}

bool DaliMng::ReadKey(EventData* request, const char* key, int& out) {
    return request != nullptr && request->GetInt(key, out);
}

int DaliMng::KeyOr0(EventData* request, const char* key) {
    int v = 0;
    return ReadKey(request, key, v) ? v : 0;
}

std::vector<int> DaliMng::ReadArray(EventData* request, const char* key) {
    std::vector<int> out;
    if (request != nullptr) request->GetIntArray(key, out);
    return out;
}

bool DaliMng::ReadText(EventData* request, const char* key, std::string& out) {
    return request != nullptr && request->GetString(key, out);
}

int DaliMng::NotBuilt(EventData*) { return dali::kFail; }
