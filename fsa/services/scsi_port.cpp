/*
 * Builds and sends SCSI container-command FIBs. SCSI_SendForDeviceStatus lays out the family,
 * request, method, device and operation words, follows them with the payload, and sends the block.
 * It then copies the answer back over the payload and reads the device status from the first data
 * word. SCSI_sendfib drops that status. The channel-info and bus-reset requests go through
 * SCSI_sendfib with throwing on.
 */
#include "fsa/services/scsi_port.h"

#include <cstring>

#include "fsa/container/ct_send.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/status.h"

namespace {
// Byte offsets inside the data area.
enum : unsigned { kFamily = 0, kRequest = 4, kMethod = 8, kDevice = 12, kOperation = 16, kPayload = 20 };
}

FSA_STATUS SCSI_sendfib(FSAAPI_CONTEXT* context, uint32_t deviceId, uint32_t operation, void* payload,
                        uint32_t length, int throwFlag) {
    uint32_t deviceStatus = 0;
    return SCSI_SendForDeviceStatus(context, deviceId, operation, payload, length, throwFlag, &deviceStatus);
}

FSA_STATUS SCSI_SendForDeviceStatus(FSAAPI_CONTEXT* context, uint32_t deviceId, uint32_t operation, void* payload,
                                    uint32_t length, int throwFlag, uint32_t* deviceStatus) {
    *deviceStatus = 0;
    FSA_STATUS result;
    // A payload over 456 bytes fails with 71 before any FIB is built. Otherwise the data area is
    // 20 word bytes plus the payload, so a 32-byte channel reply gives 52.
    if (length > SCSI_PAYLOAD_MAX) {
        result = FSA_STS_SCSI_COMMAND_TOO_LARGE;
    } else {
        _FIB fib = FsaBuildFib(FIB_CMD_CONTAINER, static_cast<uint16_t>(length + 20));
        fib.Header.Reserved2 = deviceId;
        SetFibDataWord(fib, kFamily / 4, SCSI_FAMILY);
        SetFibDataWord(fib, kRequest / 4, SCSI_REQUEST);
        SetFibDataWord(fib, kMethod / 4, context->scsiMethod);
        SetFibDataWord(fib, kDevice / 4, deviceId);
        SetFibDataWord(fib, kOperation / 4, operation);
        if (payload != nullptr && length != 0) std::memcpy(fib.data + kPayload, payload, length);
        result = FsaInternalSendReceiveFib(context, &fib, 0);
        if (result == FSA_STS_SUCCESS) {
            if (payload != nullptr && length != 0) std::memcpy(payload, fib.data + kPayload, length);
            *deviceStatus = FibDataWord(fib, kFamily / 4);
            if (*deviceStatus != 0) result = FSA_STS_SCSI_DEVICE_FAILED;
        }
    }
    if (throwFlag && result != FSA_STS_SUCCESS) FsaThrowStatus(result);
    return result;
}

void SCSI_GetChannelInfo(FSAAPI_CONTEXT* context, SCSI_CHANNEL_REPLY* reply) {
    // The whole struct is sent as the payload and the answer comes back over it. Zeroing it first
    // means fields the adapter leaves alone read as 0.
    std::memset(reply, 0, sizeof *reply);
    // A failure is thrown; only success returns.
    (void)SCSI_sendfib(context, 0, SCSI_OP_CHANNEL_INFO, reply, sizeof *reply, 1);
    // The reply holds ten channels: a larger count is no bus count to size
    // anything by.
    if (reply->channelCount > sizeof reply->channelId) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
}

// The bus number travels as a 4-byte payload in host byte order.
void SCSI_ResetBus(FSAAPI_CONTEXT* context, uint32_t bus) {
    // A failure is thrown; only success returns.
    (void)SCSI_sendfib(context, 0, SCSI_OP_RESET_BUS, &bus, sizeof bus, 1);
}
