// Container commands about the adapter itself: the queries an open makes,
// the serial number and the read-write notice.
#ifndef VYXEMU_CT_ADAPTER_H
#define VYXEMU_CT_ADAPTER_H

#include "ct_dispatch.h"

namespace vyxemu {

void CtGetContainerCount(const CtRequest& request, CtReply& reply);  // 4
void CtReadSerialNumber(const CtRequest& request, CtReply& reply);   // 13
void CtGet(const CtRequest& request, CtReply& reply);                // 56
void CtGetScsiMethod(const CtRequest& request, CtReply& reply);      // 64
void CtPauseIo(const CtRequest& request, CtReply& reply);            // 65
void CtReleaseIo(const CtRequest& request, CtReply& reply);          // 66
void CtContainerOptions(const CtRequest& request, CtReply& reply);   // 73
void CtGetNvParam(const CtRequest& request, CtReply& reply);         // 74
void CtGetParam(const CtRequest& request, CtReply& reply);           // 75
void CtNvParamSize(const CtRequest& request, CtReply& reply);        // 76
void CtCommonParamSize(const CtRequest& request, CtReply& reply);    // 77
void CtPlatformParamSize(const CtRequest& request, CtReply& reply);  // 78
void CtSetNvParam(const CtRequest& request, CtReply& reply);         // 79
void CtGetMiscStatus(const CtRequest& request, CtReply& reply);      // 87
void CtGetMemory(const CtRequest& request, CtReply& reply);          // 96

// The adapter's memory as GET_MEMORY reads it: a fixed pattern of the
// address, so a reader can check every byte it got.
std::uint8_t AdapterMemoryByte(std::uint32_t address);
// GET_MEMORY answers at most this many bytes per request.
constexpr std::uint32_t kMaxMemoryRead = 65536;
void CtSetSerialNumber(const CtRequest& request, CtReply& reply);    // 118
void CtResetSerialNumber(const CtRequest& request, CtReply& reply);  // 119
void CtPanicOnTakeABreak(const CtRequest& request, CtReply& reply);  // 126
void CtOpenReadWrite(const CtRequest& request, CtReply& reply);      // 155

// Pause I/O takes 1 to 150 seconds; the adapter resumes by itself after
// that time.
constexpr std::uint32_t kMaxPauseSeconds = 150;

}  // namespace vyxemu

#endif
