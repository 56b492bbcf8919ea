// The remote open. The network service that would reach the host is absent
// on this platform, so the remote context lives only for the attempt.
#include <new>

#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/open.h"
#include "fsa/core/status.h"
#include "fsa/unix/adapter_device.h"

namespace {

// Asking the network service for the adapter's general information is
// the first thing a remote open does; here it answers 514.
FSA_NODISCARD FSA_STATUS NetworkOpen(FSAAPI_CONTEXT* context) {
    return FsaCatchStatus([&] { return NetworkGetGeneralInformation(context); });
}

FSA_STATUS (*g_networkOpen)(FSAAPI_CONTEXT*) = NetworkOpen;

}  // namespace

void FsaSetRemoteOpenForTest(FSA_STATUS (*open)(FSAAPI_CONTEXT* context)) {
    g_networkOpen = open != nullptr ? open : NetworkOpen;
}

FSA_STATUS FsaOpenAndSetRemoteAdapter(const wchar_t* adapter, const wchar_t* host, const wchar_t* domain,
                                      unsigned apiRevision, FSA_ACCESS access, FSA_PASSWORD_CALLBACK_W passwordCallback,
                                      void* callbackData, void** handle) {
    (void)adapter;
    (void)host;
    (void)domain;
    (void)apiRevision;
    (void)passwordCallback;
    (void)callbackData;
    FSAAPI_CONTEXT* context = new (std::nothrow) FSAAPI_CONTEXT;
    if (context == nullptr) return FSA_STS_NO_MEMORY;
    context->connectionType = FSA_CONNECTION_REMOTE;
    context->access = access;
    context->handle = UtilCreateHandle(context);
    if (context->handle == 0) {
        delete context;
        return FSA_STS_NO_HANDLE;
    }
    const FSA_STATUS status = g_networkOpen(context);
    if (status == FSA_STS_SUCCESS) {
        if (handle != nullptr) *handle = FsaHandlePointer(context->handle);
        return status;
    }
    UtilDeleteHandle(context->handle);
    delete context;
    return status;
}
