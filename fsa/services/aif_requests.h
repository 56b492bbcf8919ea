// AIF requests (FIB 700) the container layer sends: task lists of one
// container or device, and events addressed to every client of the adapter.
#ifndef FSA_SERVICES_AIF_REQUESTS_H
#define FSA_SERVICES_AIF_REQUESTS_H

#include <cstdint>

#include "vyx_wire.h"
#include "fsa_container.h"

struct FSAAPI_CONTEXT;

#pragma pack(push, 4)
// One task as task lists report it (36 bytes).
struct FSA_TASK_DESCRIPTOR {
    uint32_t taskId;
    uint32_t function;
    FSA_STORAGE_DEVICE device;      // first word 1: no device
    tag_FSA_CONTAINER container;    // id -1: no container
    uint32_t serial;
};
#pragma pack(pop)
static_assert(sizeof(FSA_TASK_DESCRIPTOR) == 36, "task descriptor is 36 bytes");

constexpr unsigned AIF_MAX_TASKS = 28;

// Builds the request header (Size 68), copies length bytes of request to
// data offset 0, sends without throwing and copies the whole answer to reply
// on success. throwFlag non-zero: a failure is thrown.
FSA_STATUS AIF_SendFIB(FSAAPI_CONTEXT* context, const void* request, unsigned length, _FIB* reply, int throwFlag);
// Request 107: the event bit and the first 60 bytes of the 320-byte details.
void AIF_SendEventToAllClients(FSAAPI_CONTEXT* context, uint32_t eventBit, const uint32_t details[80]);
// Requests 101 and 102: the number of tasks in the reply; at most 28
// descriptors are filled.
unsigned AIF_GetTaskListForContainer(FSAAPI_CONTEXT* context, uint32_t id, FSA_TASK_DESCRIPTOR* list);
unsigned AIF_GetTaskListForScsi(FSAAPI_CONTEXT* context, uint32_t id, FSA_TASK_DESCRIPTOR* list);
// Task function of an adapter job kind.
uint32_t AIF_TaskFunctionOfJobKind(uint32_t kind, int* object);  // object: 0 none, 1 device, 2 container

#endif
