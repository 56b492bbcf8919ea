/*
 * Answers the container commands that concern the adapter itself, taking each reply from the
 * adapter's configuration reached through the request. Queries read request.adapter.Config() and
 * fill CtReply, either with a status and word1, with appended words or with a byte payload.
 * Several commands return the answer in the status word itself, not a success code: the container
 * count, the SCSI method and the three parameter counts. Commands that change state write through
 * MutableConfig or the adapter's pause calls, then call emulator.NotifyChanged. Boot parameters
 * are found by number through FindParam, with the 0x80 bit choosing the platform list.
 */
#include "ct_adapter.h"

#include "adapter_model.h"
#include "emulator.h"

#include <algorithm>
#include <cstring>

namespace vyxemu {

namespace {
constexpr std::uint32_t CT_PARAMETERS_OK = 192;
constexpr std::uint32_t CT_MISC_STATUS_OK = 205;
constexpr std::uint32_t CT_OK = 218;
constexpr std::uint32_t CT_GET_MEMORY_DONE = 214;
constexpr std::uint32_t CT_INVALID_ARGUMENT = 219;
constexpr std::uint32_t CT_FAIL_ALREADY_PAUSED = 172;
constexpr std::uint32_t CT_PAUSE_SUCCESS = 173;
constexpr std::uint32_t CT_RELEASE_NOT_PAUSED = 174;
constexpr std::uint32_t CT_RELEASE_SUCCESS = 175;
constexpr std::uint32_t CT_PARAM_BAD_OFFSET = 193;
constexpr std::uint32_t kPlatformBit = 0x80;
// 59 name characters plus a terminating zero byte, matching the name limit the configuration
// parser enforces.
constexpr std::size_t kParamNameSize = 60;

// The boot parameter of a number: common i, platform 0x80 | i.
const BootParam* FindParam(const ControllerConfig& c, std::uint32_t number) {
    // Example: number 0x81 selects platformParams[1], and number 3 selects commonParams[3].
    const std::vector<BootParam>& list = (number & kPlatformBit) ? c.platformParams : c.commonParams;
    const std::uint32_t i = number & ~kPlatformBit;
    // i is computed before the range check, but a number above 0xFF is refused here anyway, so
    // 0x100 never reaches commonParams[0x100].
    if (number > 0xFF || i >= list.size()) return nullptr;
    return &list[i];
}
}  // namespace

// Word 0: container slots of the adapter; word 1: how many the host can
// address.
void CtGetContainerCount(const CtRequest& request, CtReply& reply) {
    const ControllerConfig& c = request.adapter.Config().controller;
    // The count itself is the status, not CT_OK.
    reply.status = c.containerSlots;
    reply.word1 = c.hostContainers;
}

void CtReadSerialNumber(const CtRequest& request, CtReply& reply) {
    // The serial comes from AdapterConfig, not from the controller block, so CT 118 and CT 119
    // change what this returns.
    const AdapterConfig& a = request.adapter.Config();
    reply.status = CT_OK;
    reply.AppendWord(a.serial[0]);
    reply.AppendWord(a.serial[1]);
}

void CtContainerOptions(const CtRequest& request, CtReply& reply) {
    reply.status = CT_PARAMETERS_OK;
    // All 72 container-parameter words, in array order.
    for (std::uint32_t w : request.adapter.Config().controller.containerParams) reply.AppendWord(w);
}

// Ten words; 4 and 5 are the adapter's serial number.
void CtGetMiscStatus(const CtRequest& request, CtReply& reply) {
    const AdapterConfig& a = request.adapter.Config();
    reply.status = CT_MISC_STATUS_OK;
    for (std::size_t i = 0; i < ControllerConfig::kMiscWords; ++i) {
        std::uint32_t w = a.controller.miscWords[i];
        // Words 4 and 5 are replaced by the live serial, so whatever the controller holds in those
        // words is never sent.
        if (i == 4) w = a.serial[0];
        if (i == 5) w = a.serial[1];
        reply.AppendWord(w);
    }
}

std::uint8_t AdapterMemoryByte(std::uint32_t address) {
    // Each byte depends only on its address: the address times a fixed constant, whose top byte is
    // XORed with the address and cut to eight bits. Address 0 therefore reads as 0.
    std::uint32_t x = address * 2654435761u;
    return static_cast<std::uint8_t>((x >> 24) ^ address);
}

// Word 0: the address; the caller's destination length: how many bytes.
void CtGetMemory(const CtRequest& request, CtReply& reply) {
    // The length check comes first, so a request that is too long gets no payload at all.
    if (request.destLength > kMaxMemoryRead) {
        reply.status = CT_INVALID_ARGUMENT;
        return;
    }
    reply.status = CT_GET_MEMORY_DONE;
    // A destLength of 0 gives an empty payload that still carries the done status.
    reply.payload.resize(request.destLength);
    for (std::uint32_t i = 0; i < request.destLength; ++i)
        reply.payload[i] = AdapterMemoryByte(request.word0 + i);
}

void CtGet(const CtRequest& request, CtReply& reply) {
    const BootParam* p = FindParam(request.adapter.Config().controller, request.word0);
    reply.status = p != nullptr ? CT_OK : CT_INVALID_ARGUMENT;
    // word1 is 0 for an unknown number, so only the status tells a real zero value from a miss.
    reply.word1 = p != nullptr ? p->value : 0;
}

void CtGetScsiMethod(const CtRequest& request, CtReply& reply) {
    reply.status = request.adapter.Config().controller.scsiMethod;
}

// Words: seconds, resume flag, flag. A pause while paused is refused unless
// it is the one a resume sends first (resume flag set).
void CtPauseIo(const CtRequest& request, CtReply& reply) {
    // Zero seconds and anything over kMaxPauseSeconds are refused before the paused state is
    // looked at.
    if (request.word0 == 0 || request.word0 > kMaxPauseSeconds) {
        reply.status = CT_INVALID_ARGUMENT;
        return;
    }
    // Word 1 is the resume flag: when it is set, a pause while already paused goes through.
    if (request.adapter.Config().paused && request.word1 == 0) {
        reply.status = CT_FAIL_ALREADY_PAUSED;
        return;
    }
    // A change is reported only when PauseIo says it made one, but the reply is success either
    // way.
    if (request.adapter.PauseIo(request.word0)) request.emulator.NotifyChanged();
    reply.status = CT_PAUSE_SUCCESS;
}

void CtReleaseIo(const CtRequest& request, CtReply& reply) {
    // Release works only while paused, so a second release gets CT_RELEASE_NOT_PAUSED.
    if (!request.adapter.Config().paused) {
        reply.status = CT_RELEASE_NOT_PAUSED;
        return;
    }
    request.adapter.ResumeIo();
    request.emulator.NotifyChanged();
    reply.status = CT_RELEASE_SUCCESS;
}

// Word 0: the slot; payload {parameter byte, 3 bytes 0, value}.
void CtGetNvParam(const CtRequest& request, CtReply& reply) {
    const std::vector<NvSlot>& slots = request.adapter.Config().controller.nvSlots;
    if (request.word0 >= slots.size()) {
        reply.status = CT_PARAM_BAD_OFFSET;
        return;
    }
    const NvSlot& s = slots[request.word0];
    reply.status = CT_OK;
    // Masked to one byte, so the reply carries only the low byte even if a larger number were
    // stored.
    reply.AppendWord(s.param & 0xFF);
    reply.AppendWord(s.value);
}

// Word 0: the parameter number; word 1 its value, payload its 60-byte name.
void CtGetParam(const CtRequest& request, CtReply& reply) {
    const BootParam* p = FindParam(request.adapter.Config().controller, request.word0);
    if (p == nullptr) {
        reply.status = CT_INVALID_ARGUMENT;
        return;
    }
    reply.status = CT_OK;
    reply.word1 = p->value;
    reply.payload.assign(kParamNameSize, 0);
    // At most 59 bytes are copied into a zero-filled 60-byte buffer, so the name always ends with
    // a zero byte.
    std::memcpy(reply.payload.data(), p->name.data(), std::min(p->name.size(), kParamNameSize - 1));
}

void CtNvParamSize(const CtRequest& request, CtReply& reply) {
    // Like the next two commands, the count is returned as the status.
    reply.status = static_cast<std::uint32_t>(request.adapter.Config().controller.nvSlots.size());
}

void CtCommonParamSize(const CtRequest& request, CtReply& reply) {
    reply.status = static_cast<std::uint32_t>(request.adapter.Config().controller.commonParams.size());
}

void CtPlatformParamSize(const CtRequest& request, CtReply& reply) {
    reply.status = static_cast<std::uint32_t>(request.adapter.Config().controller.platformParams.size());
}

void CtSetNvParam(const CtRequest& request, CtReply& reply) {
    std::vector<NvSlot>& slots = request.adapter.MutableConfig().controller.nvSlots;
    // Only slots that already exist can be written; the number of slots never changes here.
    if (request.word0 >= slots.size()) {
        reply.status = CT_PARAM_BAD_OFFSET;
        return;
    }
    std::uint32_t value;
    // Byte 0 of the payload is the parameter and bytes 4 to 7 the value, copied in host byte
    // order; bytes 1 to 3 are not read.
    std::memcpy(&value, request.payload + 4, 4);
    slots[request.word0] = NvSlot{request.payload[0], value};
    request.emulator.NotifyChanged();
    reply.status = CT_PARAMETERS_OK;
}

void CtSetSerialNumber(const CtRequest& request, CtReply& reply) {
    std::uint32_t words[2];
    // The first eight payload bytes become the two serial words, which are echoed back as the
    // reply.
    std::memcpy(words, request.payload, sizeof words);
    request.adapter.MutableConfig().serial = {words[0], words[1]};
    request.emulator.NotifyChanged();
    reply.status = CT_OK;
    reply.AppendWord(words[0]);
    reply.AppendWord(words[1]);
}

void CtResetSerialNumber(const CtRequest& request, CtReply& reply) {
    AdapterConfig& a = request.adapter.MutableConfig();
    // The serial is set back to the configured factory value and reported after the change.
    a.serial = a.controller.factorySerial;
    request.emulator.NotifyChanged();
    reply.status = CT_OK;
    reply.AppendWord(a.serial[0]);
    reply.AppendWord(a.serial[1]);
}

void CtPanicOnTakeABreak(const CtRequest& request, CtReply& reply) {
    // Any nonzero word 0 turns the setting on.
    request.adapter.MutableConfig().controller.panicOnBreak = request.word0 != 0;
    request.emulator.NotifyChanged();
    reply.status = CT_OK;
}

// Only acknowledges; nothing is recorded.
void CtOpenReadWrite(const CtRequest&, CtReply& reply) { reply.status = CT_OK; }

}  // namespace vyxemu
