#include "ct_adapter.h"

#include "adapter_model.h"

namespace vyxemu {

namespace {
constexpr std::uint32_t CT_PARAMETERS_OK = 192;
constexpr std::uint32_t CT_MISC_STATUS_OK = 205;
constexpr std::uint32_t CT_OK = 218;
constexpr std::uint32_t CT_GET_MEMORY_DONE = 214;
constexpr std::uint32_t CT_INVALID_ARGUMENT = 219;
}  // namespace

// Word 0: container slots of the adapter; word 1: how many the host can
// address.
void CtGetContainerCount(const CtRequest& request, CtReply& reply) {
    const ControllerConfig& c = request.adapter.Config().controller;
    reply.status = c.containerSlots;
    reply.word1 = c.hostContainers;
}

void CtReadSerialNumber(const CtRequest& request, CtReply& reply) {
    const AdapterConfig& a = request.adapter.Config();
    reply.status = CT_OK;
    reply.AppendWord(a.serial[0]);
    reply.AppendWord(a.serial[1]);
}

void CtContainerOptions(const CtRequest& request, CtReply& reply) {
    reply.status = CT_PARAMETERS_OK;
    for (std::uint32_t w : request.adapter.Config().controller.containerParams) reply.AppendWord(w);
}

// Ten words; 4 and 5 are the adapter's serial number.
void CtGetMiscStatus(const CtRequest& request, CtReply& reply) {
    const AdapterConfig& a = request.adapter.Config();
    reply.status = CT_MISC_STATUS_OK;
    for (std::size_t i = 0; i < ControllerConfig::kMiscWords; ++i) {
        std::uint32_t w = a.controller.miscWords[i];
        if (i == 4) w = a.serial[0];
        if (i == 5) w = a.serial[1];
        reply.AppendWord(w);
    }
}

std::uint8_t AdapterMemoryByte(std::uint32_t address) {
    std::uint32_t x = address * 2654435761u;
    return static_cast<std::uint8_t>((x >> 24) ^ address);
}

// Word 0: the address; the caller's destination length: how many bytes.
void CtGetMemory(const CtRequest& request, CtReply& reply) {
    if (request.destLength > kMaxMemoryRead) {
        reply.status = CT_INVALID_ARGUMENT;
        return;
    }
    reply.status = CT_GET_MEMORY_DONE;
    reply.payload.resize(request.destLength);
    for (std::uint32_t i = 0; i < request.destLength; ++i)
        reply.payload[i] = AdapterMemoryByte(request.word0 + i);
}

void CtOpenReadWrite(const CtRequest&, CtReply& reply) { reply.status = CT_OK; }

}  // namespace vyxemu
