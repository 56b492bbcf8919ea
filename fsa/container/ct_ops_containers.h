// Container-command operations: one function per adapter command, each
// filling the three command words and the payload, sending through the
// container-command sender and turning the answer's CT status into its
// result or a thrown FSA status. (Pause/release of I/O, NV parameters,
// serial numbers, adapter memory and the take-a-break switch are in
// ct_ops.h.)
#ifndef FSA_CONTAINER_CT_OPS_CONTAINERS_H
#define FSA_CONTAINER_CT_OPS_CONTAINERS_H

#include <cstdint>

#include "fsa/container/ct_ops.h"
#include "fsa_types.h"

// Forward declarations let these prototypes take pointers without pulling in the context and
// generation definitions; a caller that reads their members must include the full types itself.
struct FSAAPI_CONTEXT;
struct tag_FSA_GENERATION;

constexpr uint32_t CT_FAKE_SIM_SIGNATURE = 0x12346789;

FSA_NODISCARD uint32_t CT_WriteMBR(FSAAPI_CONTEXT* ctx, uint32_t a, uint32_t b);
// The 160 in partition[160] is not checked by C++: the parameter is a plain pointer, so the caller
// must supply at least 160 readable bytes, and CT_GetContainerUIDFromPartition takes a buffer of
// the same size.
FSA_NODISCARD uint32_t CT_WritePartitionToDisk(FSAAPI_CONTEXT* ctx, uint32_t a, uint32_t b, const uint8_t partition[160]);
void CT_DestroyContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b, int flag);
void CT_MoveContainer(FSAAPI_CONTEXT* ctx, uint32_t from, uint32_t to);
FSA_NODISCARD uint32_t CT_WriteLastDrive(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_UnMirror(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_SetMirrorDelay(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t delay);
void CT_GenerateMirror(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b);
// mirrorCommand also decays to a plain pointer, so the compiler does not check the 136-byte size.
void CT_GenerateMirror2(FSAAPI_CONTEXT* ctx, const uint8_t mirrorCommand[136]);
void CT_Split(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t newCtr);
void CT_SplitTwo(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t newCtr);
void CT_SplitBroken(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_SplitBrokenTwo(FSAAPI_CONTEXT* ctx, uint32_t ctr);
FSA_NODISCARD uint32_t CT_AssignFailover(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b);
FSA_NODISCARD uint32_t CT_ClearFailover(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b);
// failoverSlices, like every sized output array in this list (mirrorStatus 44, entry 61, info 68,
// traceResult 16, profile 24, name 16), is written through a plain pointer, so each must point at
// a writable buffer of at least the stated size.
FSA_NODISCARD uint32_t CT_GetFailover(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint8_t failoverSlices[260]);
void CT_VolumeAdd(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b, uint32_t c);
void CT_VolumeAdd2(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b);
FSA_NODISCARD uint32_t CT_MirrorStatus(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint8_t mirrorStatus[44]);
FSA_NODISCARD uint32_t CT_Copy(FSAAPI_CONTEXT* ctx, uint32_t source, uint32_t target);
void CT_UnlockContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_LockContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_MakeReadOnly(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_MakeReadWrite(FSAAPI_CONTEXT* ctx, uint32_t ctr);
FSA_NODISCARD uint32_t CT_AbortMirror(FSAAPI_CONTEXT* ctx, uint32_t ctr);
FSA_NODISCARD uint32_t CT_Set(FSAAPI_CONTEXT* ctx, uint32_t id, uint32_t value);
void CT_GetNvLogEntry(FSAAPI_CONTEXT* ctx, uint32_t a, uint32_t b, uint8_t entry[61]);
void CT_GetContainerDelay(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t* delay);
void CT_ClearFileSystem(FSAAPI_CONTEXT* ctx, uint32_t ctr, int announce);
void CT_Zero(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_ScrubContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_Scrub2Container(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_Promote(FSAAPI_CONTEXT* ctx, uint32_t ctr);
FSA_NODISCARD uint32_t CT_SetDead(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b);
FSA_NODISCARD int CT_ReadData(FSAAPI_CONTEXT* ctx, void* buffer, uint32_t length, uint32_t a, uint32_t b);
// The size appears only in the parameter's name; the pointer carries no length, so nothing at
// compile time ties the caller's buffer to it.
void CT_GetNvram(FSAAPI_CONTEXT* ctx, uint8_t* buffer65536);
void CT_AddLevel(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_MakeSnapshot(FSAAPI_CONTEXT* ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t signature);
void CT_RemoveSnapshot(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_WriteUserFlags(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint16_t flags);
// The 16-bit flags come back through the pointer, the same width CT_WriteUserFlags takes by value.
void CT_ReadUserFlags(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint16_t* flags);
void CT_GetSnapshotInfo(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint8_t info[68]);
void CT_SetDumpContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr);
FSA_NODISCARD uint32_t CT_TraceStop(FSAAPI_CONTEXT* ctx, uint8_t traceResult[16]);
void CT_ForceDump(FSAAPI_CONTEXT* ctx);
FSA_NODISCARD int CT_EnableRaid5(FSAAPI_CONTEXT* ctx, uint32_t ctr);
FSA_NODISCARD uint32_t CT_ClearValidDumpFlag(FSAAPI_CONTEXT* ctx);
FSA_NODISCARD uint32_t CT_GetDumpSize(FSAAPI_CONTEXT* ctx);
void CT_StopDumps(FSAAPI_CONTEXT* ctx);
// Unlike most entries, CT_GetName and CT_SetName return an FSA_STATUS rather than a raw 32-bit
// value, as do the serial-number and partition UID lookups below.
FSA_NODISCARD FSA_STATUS CT_GetName(FSAAPI_CONTEXT* ctx, uint32_t ctr, char name[16]);
FSA_NODISCARD FSA_STATUS CT_SetName(FSAAPI_CONTEXT* ctx, uint32_t ctr, const char name[16]);
void CT_LockDrainContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_OfflineContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_CheckContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_Check2Container(FSAAPI_CONTEXT* ctx, uint32_t ctr);
FSA_NODISCARD uint32_t CT_FlushContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr);
FSA_NODISCARD uint32_t CT_RestartMorph(FSAAPI_CONTEXT* ctx, uint32_t ctr);
FSA_NODISCARD uint32_t CT_GetProfileStruct(FSAAPI_CONTEXT* ctx, uint8_t profile[24]);
// Guarded: entered with an adapter handle. 1, 11 (no such container) or the
// transport's status.
FSA_NODISCARD FSA_STATUS CT_GetContainerSerialNumber(void* handle, uint32_t ctr, uint32_t* serial);
// The same exchange inside an entry point that already holds the guard.
FSA_NODISCARD FSA_STATUS CT_ContainerUidFromAdapter(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t* serial);
FSA_NODISCARD FSA_STATUS CT_GetContainerUIDFromPartition(FSAAPI_CONTEXT* ctx, const uint8_t partition[160], uint32_t* uid, uint32_t b);
void CT_UseAutoFailover(FSAAPI_CONTEXT* ctx, uint32_t on);
void CT_GetAutoFailover(FSAAPI_CONTEXT* ctx, uint32_t* on);
void CT_StartContainerVerify(FSAAPI_CONTEXT* ctx, int on);
int CT_IsContainerDead(FSAAPI_CONTEXT* ctx, uint32_t ctr);
int CT_VerifyTaskOn(FSAAPI_CONTEXT* ctx);
FSA_NODISCARD uint32_t CT_GetUnusedSSSpace(FSAAPI_CONTEXT* ctx, uint32_t* amount);
FSA_NODISCARD uint32_t CT_ClearSSSpace(FSAAPI_CONTEXT* ctx);

// Without a command of their own.
void CT_SetDumpContainerFlag(FSAAPI_CONTEXT* ctx, uint32_t ctr);
void CT_SetDumpActiveFlag(FSAAPI_CONTEXT* ctx, uint32_t ctr);
uint32_t CT_GetFakeSimSignature();
// holder is untyped and length is a pointer, so the length is reported back through the caller's
// variable.
void CT_SaveDumpToBuffer(FSAAPI_CONTEXT* ctx, void* holder, uint32_t* length);
// Both generations are taken by const pointer, so a comparison cannot change either; the int
// result carries the answer.
int CT_IsGenerationEqual(const tag_FSA_GENERATION* a, const tag_FSA_GENERATION* b);
// Unlike CT_IsGenerationEqual this one takes the context, so the generation is judged against
// state reached through ctx rather than against a second argument.
int CT_IsGenerationCurrent(FSAAPI_CONTEXT* ctx, const tag_FSA_GENERATION* generation);
// The size is 64-bit while CT_GetContainerUsage below returns 32 bits; storing the size in a
// uint32_t would cut off its upper half.
uint64_t CT_GetContainerSize(FSAAPI_CONTEXT* ctx, uint32_t ctr);
uint32_t CT_GetContainerUsage(FSAAPI_CONTEXT* ctx, uint32_t ctr);

#endif
