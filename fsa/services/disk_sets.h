// The disk-set layer's internal calls: cluster commands on the context of an
// open adapter, disk-set identity and the read-only queries. They return a
// status and never throw.
#ifndef FSA_SERVICES_DISK_SETS_H
#define FSA_SERVICES_DISK_SETS_H

#include <cstdint>

#include "fsa_disksets.h"

struct FSAAPI_CONTEXT;

// The synchronous path of the transport: 66 on this platform.
FSA_NODISCARD FSA_STATUS DS_SendReceiveSynchFIB(FSAAPI_CONTEXT* context, uint32_t code, const void* request,
                                  uint32_t requestLength, void* reply, uint32_t replyLength);

// A disk-set number from the local time of day; sleeps a second afterwards
// so that two numbers made in a row differ.
uint64_t GenerateDiskSetNumber();
// Shortens the sleep for tests (the default is 1000 ms).
void DS_SetNumberSleepForTest(unsigned ms);

FSA_NODISCARD FSA_STATUS DS_Rescan(FSAAPI_CONTEXT* context, uint32_t kind);
// Command 11: 1 with the record; 1 with a zeroed record when the set does
// not lie on shared channels.
FSA_NODISCARD FSA_STATUS DS_GetDiskSetInfo(FSAAPI_CONTEXT* context, const FSA_DISK_SET* set, FSA_DISK_SET_INFO* info);
// The raw 120-byte record of a set (command 11).
FSA_NODISCARD FSA_STATUS DS_ReadRecord(FSAAPI_CONTEXT* context, const FSA_DISK_SET* set, uint8_t* record);
// The most disk sets an adapter holds.
constexpr uint32_t DS_MAX_SETS = 32;

// Every disk set the adapter knows: at most room of them are copied; *count
// receives how many were copied. A count past DS_MAX_SETS, or past the sets
// the reply carries, is an inconsistent reply (38).
FSA_NODISCARD FSA_STATUS DS_GetAllDiskSets(FSAAPI_CONTEXT* context, FSA_DISK_SET* list, uint32_t room, uint32_t* count);
FSA_NODISCARD FSA_STATUS DS_FindDiskSet(FSAAPI_CONTEXT* context, const FSA_DISK_SET* set);
// Command 12 with selector 1 (a device number) or 0 (a drive handle); the
// 140-byte record is copied to record.
FSA_NODISCARD FSA_STATUS DS_GetDriveInfoByDevT(FSAAPI_CONTEXT* context, uint32_t deviceNumber, uint8_t* record);
FSA_NODISCARD FSA_STATUS DS_GetDriveInfoByHandle(FSAAPI_CONTEXT* context, uint32_t handle, uint8_t* record);
// The containers on a set (numbers 0-23, 0-63 with all); at most room.
FSA_NODISCARD FSA_STATUS DS_GetContainersByDiskSet(FSAAPI_CONTEXT* context, const FSA_DISK_SET* set, uint32_t* count,
                                     tag_FSA_CONTAINER* containers, uint32_t room, int all);
// Member drive handles (command 15); at most 64.
FSA_NODISCARD FSA_STATUS DS_GetMembers(FSAAPI_CONTEXT* context, const FSA_DISK_SET* set, uint32_t* handles, uint32_t* count);
// Owner id of the adapter of a context, and of its partner (0 without one).
uint64_t DS_OwnerId(FSAAPI_CONTEXT* context);
uint64_t DS_PartnerOwnerId(FSAAPI_CONTEXT* context);
// 511 when a disk set of the adapter carries the label, 1 when none does.
FSA_NODISCARD FSA_STATUS DS_CheckDiskSetName(FSAAPI_CONTEXT* context, const char* name);

#endif
