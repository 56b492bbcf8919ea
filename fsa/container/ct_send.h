// Container commands: numbered requests carried in FIBs of family 500, with
// replies longer than one block collected from continuation packets.
#ifndef FSA_CONTAINER_CT_SEND_H
#define FSA_CONTAINER_CT_SEND_H

#include <cstdint>

#include "fsa_types.h"

struct FSAAPI_CONTEXT;

enum : uint32_t {
    CT_PACKET_PAYLOAD = 432,
    VM_NameServe = 1,
    VM_ContainerConfig = 2,
};

// CT commands of this layer.
enum : uint32_t {
    CT_GET_PARTITION_COUNT = 2,
    CT_GET_CONTAINER_COUNT = 4,
    CT_READ_SERIAL_NUMBER = 13,
    CT_CONTAINER_OPTIONS = 73,
    CT_CONTINUE_DATA = 83,
    CT_STOP_DATA = 84,
    CT_GET_MISC_STATUS = 87,
    CT_OPEN_READ_WRITE = 155,
};

// CT statuses the exchange and the adapter queries look at.
enum : uint32_t {
    CT_PARAMETERS_OK = 192,
    CT_CONTINUATION_STOP_OK = 198,
    CT_CONTINUATION_DATA = 201,
    CT_MISC_STATUS_OK = 205,
};

enum : FSA_STATUS {
    FSA_STS_FIB_REFUSED = 37,
    FSA_STS_PACKET_TOO_LARGE = 110,
    FSA_STS_CONTAINER_PARAMS_FAILED = 117,
    FSA_STS_MISC_STATUS_FAILED = 118,
    FSA_STS_TOO_MANY_PARTITIONS = 528,
};

#pragma pack(push, 1)
struct _ContainerParametersT {
    uint32_t block[8][9];
};
struct MiscAdapterStatus {
    uint32_t word[10];
};
struct SerialNumberT {
    uint32_t word[2];
};
struct _MNTOBJ {
    uint32_t word[22];
};
#pragma pack(pop)
static_assert(sizeof(_ContainerParametersT) == 288, "container parameters are 288 bytes");
static_assert(sizeof(MiscAdapterStatus) == 40, "misc status is 40 bytes");
static_assert(sizeof(SerialNumberT) == 8, "serial number is 8 bytes");
static_assert(sizeof(_MNTOBJ) == 88, "name-service object is 88 bytes");

// Sends one container command. Null word pointers send 0 and receive
// nothing; the payload is copied when set with a non-zero length; the
// destination receives reply payload (never more than destLength bytes).
// throwFlag non-zero: a status other than 1 is thrown. A reply whose word 0
// is CT_CONTINUATION_DATA is fetched as a continued answer, except for the
// commands whose answer is a number in word 0 (vyxct::CtAnswerIsNumber):
// their word 0 is the number, whatever its value.
FSA_NODISCARD FSA_STATUS CT_SendReceiveFIB(FSAAPI_CONTEXT* context, uint32_t ctCommand, uint32_t* word0, uint32_t* word1,
                             uint32_t* word2, const void* payload, uint32_t payloadLength, void* destination,
                             uint32_t destLength, int throwFlag);

FSA_NODISCARD int CT_GetNameSrvObj(FSAAPI_CONTEXT* context, uint32_t objectNumber, _MNTOBJ* object);

// Name of a CT status, or null for one without a name.
const char* CT_StatusName(uint32_t ctStatus);
void CT_DebugPrintStatus(uint32_t ctStatus);
// The container layer's debug print: it takes its arguments and writes
// nothing.
void CT_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

uint32_t CT_GetFsaCtrType(uint32_t adapterCode);

void CT_ContainerParams(FSAAPI_CONTEXT* context, _ContainerParametersT* params);
void CT_GetMiscStatus(FSAAPI_CONTEXT* context, MiscAdapterStatus* status);
FSA_NODISCARD FSA_STATUS CT_GetSerialNumber(FSAAPI_CONTEXT* context, SerialNumberT* serial);
// Container numbers fit a byte (the snapshot and family fields of a
// partition hold them): a container count above this is an inconsistent
// reply (38, thrown), so that no walk asks for numbers nobody can hold.
constexpr uint32_t CT_MAX_CONTAINERS = 256;
FSA_NODISCARD uint32_t CT_GetContainerCount(FSAAPI_CONTEXT* context, uint32_t* word1, uint32_t* word2);
uint32_t CT_GetPartitionTableSize(FSAAPI_CONTEXT* context);
void CT_UpdateEvents(FSAAPI_CONTEXT* context);

#endif
