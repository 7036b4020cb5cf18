/*
 * Flat C entry points over one heap-allocated manager, which belongs to the caller from a
 * successful create until destroy; a null manager gets kFail before anything is touched.
 */
#include "ZuDali.h"

#include "DaliMng.h"
#include "DaliResult.h"

extern "C" {

int ZuDaliCreate(DaliMng** out) {
    if (out == nullptr) return dali::kFail;
    *out = nullptr;
    auto* mng = new DaliMng();
    int rc = mng->Init("device");
    if (rc != dali::kOk) {
        // A manager whose Init failed is never handed out: *out stays null.
        delete mng;
        return rc;
    }
    *out = mng;
    return dali::kOk;
}

int ZuDaliMagic(DaliMng* mng, std::string command, EventData* data) {
    if (mng == nullptr) return dali::kFail;
    return mng->Magic(command, data, dali::kUnknownCommand);
}

// Starts no thread here: it differs from ZuDaliMagic only in Magic's third argument, kFail instead
// of kUnknownCommand.
int ZuDaliMagicInThread(DaliMng* mng, std::string command, EventData* data) {
    if (mng == nullptr) return dali::kFail;
    return mng->Magic(command, data, dali::kFail);
}

int ZuDaliDestory(DaliMng* mng) {
    if (mng == nullptr) return dali::kFail;
    delete mng;
    return dali::kOk;
}

int ZuDaliAddListener(DaliMng* mng, IDaliListener* listener) {
    if (mng == nullptr) return dali::kFail;
    mng->AddListener(listener);
    return dali::kOk;
}

int ZuDaliRemoveListener(DaliMng* mng, IDaliListener* listener) {
    if (mng == nullptr) return dali::kFail;
    mng->RemoveListener(listener);
    return dali::kOk;
}

}  // extern "C"
