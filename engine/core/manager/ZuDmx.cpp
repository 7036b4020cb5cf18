/*
 * Exposes the manager through C-linkage functions: create yields a handle, the others take it, and
 * ZuDmxDestory ends its life, so no call may follow. A null handle gives kFail.
 */
#include "core/manager/ZuDmx.h"

#include "core/manager/DmxMng.h"

extern "C" {

int ZuDmxCreate(DmxMng** out, std::string mode, std::string link) {
    if (out == nullptr) return zu::kFail;
    *out = nullptr;
    auto* mng = new DmxMng();
    int rc = mng->Init(std::move(mode), std::move(link));
    // A manager that failed to initialise is freed here and *out stays null, leaving the caller
    // nothing to release.
    if (rc != zu::kOk) {
        delete mng;
        return rc;
    }
    *out = mng;
    return zu::kOk;
}

int ZuDmxMagic(DmxMng* handle, std::string command, EventData* data) {
    if (handle == nullptr) return zu::kFail;
    return handle->Magic(command, data);
}

int ZuDmxDestory(DmxMng* handle) {
    if (handle == nullptr) return zu::kFail;
    delete handle;
    return zu::kOk;
}

int ZuDmxAddListener(DmxMng* handle, void* listener) {
    if (handle == nullptr) return zu::kFail;
    handle->AddListener(listener);
    return zu::kOk;
}

int ZuDmxRemoveListener(DmxMng* handle, void* listener) {
    if (handle == nullptr) return zu::kFail;
    handle->RemoveListener(listener);
    return zu::kOk;
}

}  // extern "C"
