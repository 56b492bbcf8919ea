// SCSI requests: container-command blocks (FIB 500) of the device family,
// addressed to a drive by its internal id, with an operation code and a
// payload the adapter answers in place.
#ifndef FSA_SERVICES_SCSI_PORT_H
#define FSA_SERVICES_SCSI_PORT_H

#include <cstdint>

#include "fsa_types.h"

struct FSAAPI_CONTEXT;

enum : uint32_t {
    SCSI_FAMILY = 3,
    SCSI_REQUEST = 9,
    SCSI_PAYLOAD_MAX = 456,
    SCSI_OP_CHANNEL_INFO = 9,   // 32-byte channel reply
    SCSI_OP_RESET_BUS = 22,     // 4-byte bus number
};
enum : FSA_STATUS {
    FSA_STS_SCSI_COMMAND_TOO_LARGE = 71,
};

// The channel reply: a word, the channel count, the common word, one byte
// per channel and one kind byte per channel, for at most 10 channels.
#pragma pack(push, 1)
struct SCSI_CHANNEL_REPLY {
    uint32_t word0;
    uint32_t channelCount;
    uint32_t commonWord;
    uint8_t channelId[10];
    uint8_t channelKind[10];
};
#pragma pack(pop)
static_assert(sizeof(SCSI_CHANNEL_REPLY) == 32, "channel reply is 32 bytes");

// Sends one request: 1; 71 for a payload over 456 bytes; 72 when the device
// status of the reply is not 0; the transport's status when it fails. The
// answer (length bytes) is copied back over the payload on a delivered
// reply. throwFlag set: a result other than 1 is thrown.
FSA_NODISCARD FSA_STATUS SCSI_sendfib(FSAAPI_CONTEXT* context, uint32_t deviceId, uint32_t operation, void* payload,
                        uint32_t length, int throwFlag);

// As SCSI_sendfib, with the device status of a delivered reply in
// *deviceStatus (0 when the reply did not come or the device answered).
FSA_NODISCARD FSA_STATUS SCSI_SendForDeviceStatus(FSAAPI_CONTEXT* context, uint32_t deviceId, uint32_t operation, void* payload,
                                    uint32_t length, int throwFlag, uint32_t* deviceStatus);

// The channel reply (request 9); throws its failure.
void SCSI_GetChannelInfo(FSAAPI_CONTEXT* context, SCSI_CHANNEL_REPLY* reply);
// Resets one bus (request 22); throws its failure.
void SCSI_ResetBus(FSAAPI_CONTEXT* context, uint32_t bus);

#endif
