#include "DaliFrame.h"
#include "DaliMng.h"
#include "DaliResult.h"

// Commands on the transport and on raw frames.

int DaliMng::OnConnect(EventData*) {
    if (!transport_) return dali::kNoDevice;
    return transport_->Connect();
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

int DaliMng::OnWriteToDali(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    SendPause(dali::frame::LowByte(KeyOr0(ed, "dali_address")),
              dali::frame::LowByte(KeyOr0(ed, "dali_command")), 0);
    return dali::kOk;
}

namespace {
void ReplyResponse(EventData* ed, uint8_t answer, uint8_t status) {
    JsonReply reply;
    reply.AddInt("dali_response", answer).AddInt("dali_response_status", status);
    DaliMng::Reply(ed, reply);
}
}  // namespace

int DaliMng::OnWriteToDaliReturnResponse(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    uint8_t answer = 0, status = 0;
    QueryFrame(dali::frame::LowByte(KeyOr0(ed, "dali_address")),
               dali::frame::LowByte(KeyOr0(ed, "dali_command")), answer, status);
    ReplyResponse(ed, answer, status);
    return dali::kOk;
}

int DaliMng::OnQueryBallastVersion(EventData* ed) {
    if (!transport_) return dali::kNoTransport;
    // Beyond 63 the address byte would wrap into another command.
    const int addr = KeyOr0(ed, "addr");
    if (addr < 0 || addr > 63) return dali::kFail;
    uint8_t answer = 0, status = 0;
    QueryFrame(dali::frame::ShortCommand(addr), dali::frame::kQueryVersionNumber,
               answer, status);
    ReplyResponse(ed, answer, status);
    return dali::kOk;
}
