#include "DaliFrame.h"
#include "DaliMng.h"
#include "DaliResult.h"

// Commands on the transport and on raw frames.

int DaliMng::OnConnect(EventData*) {
    if (!transport_) return dali::kNoDevice;
    const int result = transport_->Connect();
    // A search or detection the interface left halfway ends now that it is back.
    if (result == dali::kOk && initialised_) {
        try {
            Terminate({});
        } catch (const DaliBusLost&) {
            // Gone again: the next "Connect" tries once more.
        }
    }
    return result;
}

int DaliMng::OnDisconnect(EventData*) {
    if (!transport_) return dali::kNoDevice;
    transport_->Disconnect();
    return dali::kOk;
}

int DaliMng::OnHasConnected(EventData* ed) {
    JsonReply reply;
    reply.AddInt("connected", transport_ && transport_->IsPresent() ? 1 : 0);
    Reply(ed, reply);
    return dali::kOk;
}

namespace {

// The two bytes of a raw forward frame: both keys present and each a byte. A frame made
// up from a missing key or a wrapped value could reach every gear.
bool ReadRawFrame(EventData* ed, uint8_t& address, uint8_t& data) {
    int a = 0, d = 0;
    if (!DaliMng::ReadKey(ed, "dali_address", a) || !DaliMng::ReadKey(ed, "dali_command", d) ||
        a < 0 || a > 255 || d < 0 || d > 255)
        return false;
    address = static_cast<uint8_t>(a);
    data = static_cast<uint8_t>(d);
    return true;
}

void ReplyResponse(EventData* ed, uint8_t answer, uint8_t status) {
    JsonReply reply;
    reply.AddInt("dali_response", answer).AddInt("dali_response_status", status);
    DaliMng::Reply(ed, reply);
}

}  // namespace

int DaliMng::OnWriteToDali(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    uint8_t address = 0, data = 0;
    if (!ReadRawFrame(ed, address, data)) return dali::kFail;
    // Exactly the caller's frame: nothing of the library's goes before it.
    if (!transport_->Send(address, data)) throw DaliBusLost{};
    // An interface that reports every frame may still send this one's report.
    report_may_follow_ = true;
    return dali::kOk;
}

void DaliMng::RawQuery(uint8_t address, uint8_t data, uint8_t& answer, uint8_t& status) {
    answer = 0;
    status = 0;
    if (!transport_) return;
    // Exactly the caller's frame, once: a report still owed from before, or one of a frame
    // sent just before, is dropped first (waiting as Flush does), and nothing of the
    // library's own goes on the bus.
    if (transport_->AnswersOwed() || report_may_follow_) transport_->Flush();
    report_may_follow_ = false;
    if (!transport_->Query(address, data, answer, status)) throw DaliBusLost{};
}

int DaliMng::OnWriteToDaliReturnResponse(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    uint8_t address = 0, data = 0;
    if (!ReadRawFrame(ed, address, data)) return dali::kFail;
    uint8_t answer = 0, status = 0;
    RawQuery(address, data, answer, status);
    ReplyResponse(ed, answer, status);
    return dali::kOk;
}

int DaliMng::OnQueryBallastVersion(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    // Beyond 63 the address byte would wrap into another command.
    const int addr = KeyOr0(ed, "addr");
    if (addr < 0 || addr > 63) return dali::kFail;
    uint8_t answer = 0, status = 0;
    RawQuery(dali::frame::ShortCommand(addr), dali::frame::kQueryVersionNumber, answer, status);
    ReplyResponse(ed, answer, status);
    return dali::kOk;
}
