// Container commands about the adapter itself: the queries an open makes,
// the serial number and the read-write notice.
#ifndef VYXEMU_CT_ADAPTER_H
#define VYXEMU_CT_ADAPTER_H

#include "ct_dispatch.h"

namespace vyxemu {

void CtGetContainerCount(const CtRequest& request, CtReply& reply);  // 4
void CtReadSerialNumber(const CtRequest& request, CtReply& reply);   // 13
void CtContainerOptions(const CtRequest& request, CtReply& reply);   // 73
void CtGetMiscStatus(const CtRequest& request, CtReply& reply);      // 87
void CtGetMemory(const CtRequest& request, CtReply& reply);          // 96

// The adapter's memory as GET_MEMORY reads it: a fixed pattern of the
// address, so a reader can check every byte it got.
std::uint8_t AdapterMemoryByte(std::uint32_t address);
// GET_MEMORY answers at most this many bytes per request.
constexpr std::uint32_t kMaxMemoryRead = 65536;
void CtOpenReadWrite(const CtRequest& request, CtReply& reply);      // 155

}  // namespace vyxemu

#endif
