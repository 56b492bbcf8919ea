// The adapter emulator inside the test process, installed as the driver
// backend: the library's requests reach a vyxemu::Emulator directly, without
// a daemon or sockets. Configured from the same JSON as vyxemu --config.
//
//   InProcessEmulator emu(R"({"adapters":[{"index":0}]})");
//   int fd = emu.Open("/dev/vyx0", O_RDWR);
#ifndef TESTS_SUPPORT_INPROC_EMULATOR_H
#define TESTS_SUPPORT_INPROC_EMULATOR_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fsa/unix/driver_seam.h"

namespace vyxemu {
class Emulator;
}

class InProcessEmulator : public VyxDriverBackend {
public:
    // Empty: the default configuration. Installs itself as the backend.
    explicit InProcessEmulator(const std::string& configJson = "");
    ~InProcessEmulator() override;

    int Open(const char* path, int flags) override;   // ".../vyxN"
    int Ioctl(int fd, unsigned long request, void* arg) override;
    int Close(int fd) override;

    std::string Control(const std::string& line);
    uint64_t FibCount(uint16_t command) const;
    void ResetCounters();
    // Called with every successful reply before the library sees it (the
    // request, the argument as written back): a test crafts replies here.
    std::function<void(unsigned long request, uint8_t* arg)> replyHook;
    vyxemu::Emulator& Emulator() { return *emu_; }

private:
    std::unique_ptr<vyxemu::Emulator> emu_;
    std::map<int, int> clients_;  // fd -> emulator client
    int nextFd_ = 200;
};

#endif
