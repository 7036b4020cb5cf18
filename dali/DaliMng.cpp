#include "DaliMng.h"

#include <algorithm>
#include <utility>

#include "Dali100Device.h"
#include "Dali100Simulator.h"
#include "DaliClock.h"
#include "DaliFrame.h"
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
    if (!transport_->Send(address, data)) throw DaliBusLost{};
    DaliClock::Sleep(ms);
}

namespace {

// Queries to one gear's short address (2A+1): the gear can echo a token to prove an answer.
bool ToShortAddress(uint8_t address) { return address <= 0x7F && (address & 1) != 0; }

// Queries that may be asked again as they are: not the DTR contents (the token overwrote
// DTR2; DTR0 and DTR1 are read back right after they were set) nor a device type's extended
// command (it needs ENABLE DEVICE TYPE just before).
bool Repeatable(uint8_t data) {
    return data != dali::frame::kQueryContentDtr0 && data != dali::frame::kQueryContentDtr1 &&
           data != dali::frame::kQueryContentDtr2 && data < 0xE0;
}

}  // namespace

void DaliMng::QueryFrame(uint8_t address, uint8_t data, uint8_t& answer, uint8_t& status) {
    answer = 0;
    status = 0;
    if (!transport_) return;
    const bool owed = transport_->AnswersOwed();
    if (!transport_->Query(address, data, answer, status)) throw DaliBusLost{};
    // Gear whose answers collide cannot echo a token alone: a collision counts as heard.
    if (!owed || status != dali::frame::kStatusAnswer || !ToShortAddress(address)) return;
    // Heard while an earlier query's answer may still come: it is taken only once the gear
    // has echoed a token after it, and asked again.
    const uint8_t heard = answer;
    answer = 0;
    status = 0;
    if (!InStep(address, heard)) {
        ++unproved_;
        return;
    }
    if (!Repeatable(data)) return;
    if (!transport_->Query(address, data, answer, status)) throw DaliBusLost{};
}

bool DaliMng::InStep(uint8_t address, uint8_t heard) {
    for (int i = 0; i < 2; ++i) {
        // A value the answer in doubt did not carry.
        if (++token_ == heard) ++token_;
        const uint8_t token = token_;
        if (!transport_->Send(dali::frame::kDtr2, token)) throw DaliBusLost{};
        DaliClock::Sleep(dali::frame::kFramePauseMs);
        uint8_t echo = 0, status = 0;
        if (!transport_->Query(address, dali::frame::kQueryContentDtr2, echo, status)) throw DaliBusLost{};
        // Answers come back in order: everything before the echo has been read or dropped.
        if (status == dali::frame::kStatusAnswer && echo == token) {
            transport_->InStep();
            return true;
        }
    }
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
