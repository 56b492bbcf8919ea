// A scripted stand-in for the adapter driver: an ordered list of expected
// requests (opens, ioctls, closes; for FIBs the Command, StructType, Size and
// selected bytes) each with a canned reply or an errno. A request that does
// not match the next entry fails the test with "got X, expected Y"; End()
// fails when entries were left unused.
#ifndef TESTS_SUPPORT_SCRIPTED_DRIVER_H
#define TESTS_SUPPORT_SCRIPTED_DRIVER_H

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vyx_wire.h"
#include "fsa/unix/driver_seam.h"

class ScriptedDriver : public VyxDriverBackend {
public:
    struct Entry {
        enum Kind { Open, Ioctl, Close } kind = Ioctl;
        std::string pathSuffix;           // Open: the path must end with it
        int openFd = 100;                 // Open: descriptor handed out
        unsigned long request = 0;        // Ioctl
        bool isFib = false;               // Ioctl FSACTL_SENDFIB with checks below
        int command = -1, structType = -1, size = -1;
        std::vector<std::pair<size_t, std::vector<uint8_t>>> bytes;  // offset in the block
        bool fails = false;               // the call fails with errno err (which may be 0)
        int err = 0;
        bool repeated = false;            // stays until a request does not match it
        std::function<void(void*)> reply;
        unsigned matched = 0;

        Entry& Bytes(size_t offset, std::vector<uint8_t> expected);
        Entry& Word(size_t byteOffset, uint32_t expected);
        Entry& DataWord(unsigned index, uint32_t expected) { return Word(32 + 4 * index, expected); }
        Entry& Fail(int error) { fails = true; err = error; return *this; }
        Entry& Reply(std::function<void(void*)> fn) { reply = std::move(fn); return *this; }
        Entry& ReplyFib(std::function<void(_FIB&)> fn);
        // Sets data words of the reply in place.
        Entry& ReplyDataWords(std::vector<std::pair<unsigned, uint32_t>> words);
        Entry& Repeatedly() { repeated = true; return *this; }
    };

    ScriptedDriver();   // installs itself as the driver backend
    ~ScriptedDriver() override;  // restores the default backend

    Entry& ExpectOpen(const std::string& pathSuffix, int fd = 100);
    Entry& ExpectOpenFails(const std::string& pathSuffix, int error);
    Entry& ExpectIoctl(unsigned long request);
    Entry& ExpectFib(int command, int size = -1, int structType = 1);
    Entry& ExpectClose();

    // Fails the test when entries other than repeated ones remain.
    void End();

    std::vector<_FIB> sentFibs;     // every block received, as received
    unsigned calls = 0;

    int Open(const char* path, int flags) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    int Close(int fd) override;

private:
    Entry* Next(const std::string& got, const std::function<bool(const Entry&)>& matches);
    std::string Describe(const Entry& e) const;
    std::deque<Entry> entries_;
};

#endif
