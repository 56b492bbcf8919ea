// The enclosure sender and the cluster helpers of enclosure management.
#ifndef FSA_SERVICES_ENCLOSURE_H
#define FSA_SERVICES_ENCLOSURE_H

#include <cstdint>

#include "fsa_enclosure.h"
#include "fsa_types.h"

struct FSAAPI_CONTEXT;

// Sends one enclosure command (command << 16 | sub-command) with up to three
// argument words (null: not written) and receives the answer: the answer
// words come back through the argument pointers, receiveLength bytes of the
// answer into receive (continued answers over 432 bytes are fetched in
// pieces). 1, the mapped enclosure status, 257 for a wrong echo or a
// one-packet exchange over 432 bytes, or the transport's status; throwFlag
// set: a result other than 1 is thrown.
FSA_NODISCARD FSA_STATUS ECM_SendReceiveFIB(FSAAPI_CONTEXT* context, uint32_t commandWord, uint32_t* arg0, uint32_t* arg1,
                              uint32_t* arg2, const void* send, uint32_t sendLength, void* receive,
                              uint32_t receiveLength, int throwFlag);
// 0 for enclosure status 0, else its library status (thrown with throwFlag).
FSA_NODISCARD FSA_STATUS ECM_CheckError(uint32_t enclosureStatus, int throwFlag);
// The number under which the adapter of otherHandle knows enclosure n of
// this adapter, or -1.
int32_t ECM_FindEnclId(FSAAPI_CONTEXT* context, uint32_t otherHandle, uint32_t enclosure);
// The handle of the clustered adapter owning the drive in that slot, or the
// context's own.
uint32_t ECM_GetOwnerAdapterHandle(FSAAPI_CONTEXT* context, uint32_t enclosure, uint32_t slot);
// The enclosure layer's debug print: it writes nothing.
void ECM_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
