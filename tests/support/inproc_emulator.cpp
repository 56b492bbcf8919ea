/*
 * Routes the library's driver calls to an in-process vyxemu::Emulator. Open turns a path naming
 * vyxN into a new emulator client and hands out a made-up descriptor. Ioctl packs the argument
 * into wire bytes for that client and copies the reply back. Close drops the client. Construction
 * installs the object as the driver backend and destruction sets the backend to null.
 */
#include "inproc_emulator.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "config.h"
#include "emulator.h"
#include "vyx_wire.h"

InProcessEmulator::InProcessEmulator(const std::string& configJson) {
    vyxemu::EmulatorConfig config =
        configJson.empty() ? vyxemu::DefaultConfig() : vyxemu::ParseConfig(nlohmann::json::parse(configJson));
    emu_ = std::make_unique<vyxemu::Emulator>(config);
    faux_SetDriverBackend(this);
}

InProcessEmulator::~InProcessEmulator() { faux_SetDriverBackend(nullptr); }

int InProcessEmulator::Open(const char* path, int) {
    const char* p = std::strstr(path, "vyx");
    if (p == nullptr) {
        errno = ENOENT;
        return -1;
    }
    // atoi reads the digits after the first "vyx" in the path, so "/dev/vyx2" gives index 2, and
    // no digits give 0.
    const int index = std::atoi(p + 3);
    if (emu_->Adapter(index) == nullptr) {
        errno = ENOENT;
        return -1;
    }
    const int client = emu_->NewClient(index);
    uint32_t flags = 2;
    std::vector<uint8_t> arg(4);
    std::memcpy(arg.data(), &flags, 4);
    vyxemu::WireReply r = emu_->Handle(client, VYX_WIRE_OPEN, arg);
    if (r.result < 0) {
        // A refused open releases its client so it does not linger in the emulator.
        emu_->ClientGone(client);
        errno = r.errnoValue;
        return -1;
    }
    // Descriptors count up from 200 and are never reused, so a descriptor that was closed answers
    // EBADF.
    const int fd = nextFd_++;
    clients_[fd] = client;
    return fd;
}

int InProcessEmulator::Ioctl(int fd, unsigned long request, void* arg) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) {
        errno = EBADF;
        return -1;
    }
    if (request == FSACTL_DELETE_DISK) {
        // As the seam sends it: the three words with the record address 0.
        const auto* args = static_cast<const FSA_DELETE_DISK_ARGS*>(arg);
        VYX_WIRE_DELETE_DISK wire{args->Zero, args->ContainerNumber, 0};
        std::vector<uint8_t> bytes(sizeof wire);
        std::memcpy(bytes.data(), &wire, sizeof wire);
        vyxemu::WireReply r = emu_->Handle(it->second, static_cast<uint32_t>(request), bytes);
        if (r.result < 0) {
            errno = r.errnoValue;
            return -1;
        }
        return 0;
    }
    const VyxWireArgSpec* spec = VyxWireFindArgSpec(static_cast<uint32_t>(request));
    // A request with no argument spec is refused with ENOTTY, as an unknown ioctl would be, and so
    // are the two adapter-FIB fetch requests.
    if (spec == nullptr || request == FSACTL_GET_NEXT_ADAPTER_FIB || request == FSACTL_CLOSE_GET_ADAPTER_FIB) {
        errno = ENOTTY;
        return -1;
    }
    // Exactly SendLength bytes are read from arg, and the reply is written back cut to
    // ReplyLength, so arg must hold the larger of the two.
    std::vector<uint8_t> bytes(spec->SendLength);
    std::memcpy(bytes.data(), arg, spec->SendLength);
    vyxemu::WireReply r = emu_->Handle(it->second, static_cast<uint32_t>(request), bytes);
    if (r.result < 0) {
        errno = r.errnoValue;
        return -1;
    }
    if (!r.bytes.empty()) std::memcpy(arg, r.bytes.data(), std::min<size_t>(r.bytes.size(), spec->ReplyLength));
    // The hook sees only successful replies, after the emulator's bytes are in place.
    if (replyHook) replyHook(request, static_cast<uint8_t*>(arg));
    return 0;
}

int InProcessEmulator::Close(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) {
        errno = EBADF;
        return -1;
    }
    emu_->ClientGone(it->second);
    clients_.erase(it);
    return 0;
}

std::string InProcessEmulator::Control(const std::string& line) { return emu_->Control(line); }

uint64_t InProcessEmulator::FibCount(uint16_t command) const { return emu_->FibCount(-1, command); }

void InProcessEmulator::ResetCounters() { emu_->ResetCounters(); }
