/*
 * Wraps one adapter container command per function. Each function loads the words it sends into
 * locals w0 to w2 and hands them, with any payload and reply buffer, to CT_SendReceiveFIB. The
 * adapter's CT status comes back in w0. Most calls pass kThrow, so the sender raises transport
 * failures. Where a single success status is known, Expect checks the CT status that remains;
 * other functions return w0 unjudged for the caller. Only CT_ReleaseIo invalidates the container
 * cache. CT_DoBreak skips this path and builds its FIB directly.
 */
#include "fsa/container/ct_ops.h"

#include <cstring>

#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/status.h"

namespace {

// Last argument of CT_SendReceiveFIB. kThrow has the sender throw transport failures, while
// kReturn hands them back as the result; only CT_SetPanicOnTakeABreak uses kReturn.
constexpr int kThrow = 1;
constexpr int kReturn = 0;

// The common shape of a row: a status other than the success status is
// printed and thrown as the row's failure.
void Expect(uint32_t status, uint32_t success, FSA_STATUS failure) {
    if (status == success) return;
    // The raw CT status is printed before throwing, so the debug output keeps the adapter's own
    // code while the caller sees only the mapped FSA status.
    CT_DebugPrintStatus(status);
    FsaThrowStatus(failure);
}

}  // namespace

// w1 carries *value out and the reply back; a null value sends 0 and drops the reply. The CT
// status in w0 is not checked, so only the sender's result comes back.
FSA_STATUS CT_Get(FSAAPI_CONTEXT* context, uint32_t id, uint32_t* value) {
    uint32_t w0 = id;
    uint32_t w1 = value != nullptr ? *value : 0;
    FSA_STATUS result = CT_SendReceiveFIB(context, CT_GET, &w0, &w1, nullptr, nullptr, 0, nullptr, 0, kThrow);
    if (value != nullptr) *value = w1;
    return result;
}

// w0 goes out as 0 and comes back holding the reply, which is returned with no comparison against
// any status.
uint32_t CT_GetScsiMethod(FSAAPI_CONTEXT* context) {
    uint32_t w0 = 0;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_GET_SCSI_METHOD, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, kThrow);
    return w0;
}

FSA_STATUS CT_PauseIo(FSAAPI_CONTEXT* context, uint32_t a, uint32_t b, uint32_t c) {
    uint32_t w0 = a, w1 = b, w2 = c;
    FSA_STATUS result = CT_SendReceiveFIB(context, CT_PAUSE_IO, &w0, &w1, &w2, nullptr, 0, nullptr, 0, kThrow);
    // Runs only after a successful send. Any w0 other than CT_PAUSE_SUCCESS throws
    // FSA_STS_PAUSE_FAILED, and that includes CT_FAIL_ALREADY_PAUSED.
    Expect(w0, CT_PAUSE_SUCCESS, FSA_STS_PAUSE_FAILED);
    return result;
}

FSA_STATUS CT_ReleaseIo(FSAAPI_CONTEXT* context) {
    uint32_t w0 = 0;
    FSA_STATUS result = CT_SendReceiveFIB(context, CT_RELEASE_IO, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, kThrow);
    // Releasing when nothing was paused is not an error, and this early return also skips the
    // cache invalidation.
    if (w0 == CT_RELEASE_NOT_PAUSED) return result;
    Expect(w0, CT_RELEASE_SUCCESS, FSA_STS_RELEASE_FAILED);
    // Invalidation follows only a confirmed release, so the next container lookup re-reads the
    // adapter.
    CT_InvalidateCache(context);
    return result;
}

// param receives sizeof(NvParam), that is 8 bytes of reply; the returned w0 is the CT status, left
// for the caller to judge.
uint32_t CT_GetNvParam(FSAAPI_CONTEXT* context, uint32_t index, NvParam* param) {
    uint32_t w0 = index;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_GET_NV_PARAM, &w0, nullptr, nullptr, nullptr, 0, param, sizeof *param, kThrow);
    return w0;
}

// name receives CT_PARAM_NAME_SIZE (60) bytes, and value works as in CT_Get; the CT status is
// returned unjudged.
uint32_t CT_GetParam(FSAAPI_CONTEXT* context, uint32_t id, uint32_t* value, char* name) {
    uint32_t w0 = id;
    uint32_t w1 = value != nullptr ? *value : 0;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_GET_PARAM, &w0, &w1, nullptr, nullptr, 0, name, CT_PARAM_NAME_SIZE, kThrow);
    if (value != nullptr) *value = w1;
    return w0;
}

uint32_t CT_NvParamSize(FSAAPI_CONTEXT* context) {
    uint32_t w0 = 0;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_NV_PARAM_SIZE, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, kThrow);
    return w0;
}

uint32_t CT_CommonParamSize(FSAAPI_CONTEXT* context) {
    // w0 is preset to CT_GENERIC_ERROR, and the function returns whatever w0 holds after the send.
    uint32_t w0 = CT_GENERIC_ERROR;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_COMMON_PARAM_SIZE, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, kThrow);
    return w0;
}

uint32_t CT_PlatformParamSize(FSAAPI_CONTEXT* context) {
    uint32_t w0 = CT_GENERIC_ERROR;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_PLATFORM_PARAM_SIZE, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, kThrow);
    return w0;
}

FSA_STATUS CT_SetNvParam(FSAAPI_CONTEXT* context, uint32_t index, const NvParam* param) {
    uint32_t w0 = index;
    FSA_STATUS result =
        CT_SendReceiveFIB(context, CT_SET_NV_PARAM, &w0, nullptr, nullptr, param, sizeof *param, nullptr, 0, kThrow);
    Expect(w0, CT_PARAMETERS_OK, FSA_STS_NV_PARAM_FAILED);
    return result;
}

FSA_STATUS CT_GetMemory(FSAAPI_CONTEXT* context, uint32_t address, uint32_t length, void* buffer) {
    uint32_t w0 = address;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_GET_MEMORY, &w0, nullptr, nullptr, nullptr, 0, buffer, length, kThrow);
    // The CT status becomes a return code rather than a throw, so any status other than
    // CT_GET_MEMORY_DONE yields FSA_STS_GENERAL_FAILURE.
    return w0 == CT_GET_MEMORY_DONE ? FSA_STATUS{FSA_STS_SUCCESS} : FSA_STATUS{FSA_STS_GENERAL_FAILURE};
}

FSA_STATUS CT_SetSerialNumber(FSAAPI_CONTEXT* context, SerialNumberT* serial) {
    // The serial goes out as the payload; w0 is preset to CT_GENERIC_ERROR and never read back.
    uint32_t w0 = CT_GENERIC_ERROR;
    return CT_SendReceiveFIB(context, CT_SET_SERIAL_NUMBER, &w0, nullptr, nullptr, serial, sizeof *serial, nullptr, 0,
                             kThrow);
}

FSA_STATUS CT_ResetSerialNumber(FSAAPI_CONTEXT* context, SerialNumberT* serial) {
    uint32_t w0 = CT_GENERIC_ERROR;
    // Here the serial is the reply buffer, not the payload, so the adapter's answer lands in
    // *serial.
    return CT_SendReceiveFIB(context, CT_RESET_SERIAL_NUMBER, &w0, nullptr, nullptr, nullptr, 0, serial,
                             sizeof *serial, kThrow);
}

FSA_STATUS CT_SetPanicOnTakeABreak(FSAAPI_CONTEXT* context, int on) {
    // Any nonzero on is sent as 1. With kReturn, a transport failure comes back as the result.
    uint32_t w0 = on != 0 ? 1 : 0;
    return CT_SendReceiveFIB(context, CT_PANIC_ON_TAKE_A_BREAK, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, kReturn);
}

FSA_STATUS CT_DoBreak(FSAAPI_CONTEXT* context) {
    // Bypasses CT_SendReceiveFIB: the FIB is built here with a single data word of 0 and sent with
    // 1 as the last argument.
    _FIB fib = FsaBuildFib(FIB_CMD_TAKE_A_BREAK, 0);
    SetFibDataWord(fib, 0, 0);
    return FsaInternalSendReceiveFib(context, &fib, 1);
}
