/*
 * Passes the command to the relay client, or answers kNoRelay without one.
 */
#include "DaliMng.h"
#include "DaliResult.h"
#include "NetClient.h"

// The relay client's command.

int DaliMng::OnNetActive(EventData*) {
    if (!relay_) return dali::kNoRelay;
    relay_->Activate();
    return dali::kOk;
}
