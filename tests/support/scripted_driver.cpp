/*
 * Implements a scripted driver backend. Each Expect call appends an entry to a deque, and every
 * Open, Ioctl or Close is checked against the head entry through Next. On a mismatch Next records
 * a gtest failure. On a match the caller pops the entry (unless it is repeated), then fails with
 * its errno or runs its reply. End reports entries left unmatched.
 */
#include "scripted_driver.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

ScriptedDriver::Entry& ScriptedDriver::Entry::Bytes(size_t offset, std::vector<uint8_t> expected) {
    bytes.emplace_back(offset, std::move(expected));
    return *this;
}

ScriptedDriver::Entry& ScriptedDriver::Entry::Word(size_t byteOffset, uint32_t expected) {
    std::vector<uint8_t> b(4);
    // The word is stored in host byte order, so on a little-endian host Word(4, 1) expects bytes
    // 01 00 00 00 at offset 4.
    std::memcpy(b.data(), &expected, 4);
    return Bytes(byteOffset, b);
}

ScriptedDriver::Entry& ScriptedDriver::Entry::ReplyFib(std::function<void(_FIB&)> fn) {
    reply = [fn](void* arg) { fn(*static_cast<_FIB*>(arg)); };
    return *this;
}

ScriptedDriver::Entry& ScriptedDriver::Entry::ReplyDataWords(std::vector<std::pair<unsigned, uint32_t>> words) {
    return ReplyFib([words](_FIB& fib) {
        // Data word w.first lies 4*w.first bytes into fib.data; the caller keeps the index inside
        // the block's data area.
        for (const auto& w : words) std::memcpy(fib.data + 4 * w.first, &w.second, 4);
    });
}

ScriptedDriver::ScriptedDriver() { faux_SetDriverBackend(this); }
ScriptedDriver::~ScriptedDriver() { faux_SetDriverBackend(nullptr); }

ScriptedDriver::Entry& ScriptedDriver::ExpectOpen(const std::string& pathSuffix, int fd) {
    Entry e;
    e.kind = Entry::Open;
    e.pathSuffix = pathSuffix;
    e.openFd = fd;
    entries_.push_back(e);
    // push_back on a deque keeps references to existing elements valid, so a test can keep
    // chaining on the returned entry after later Expect calls.
    return entries_.back();
}

ScriptedDriver::Entry& ScriptedDriver::ExpectOpenFails(const std::string& pathSuffix, int error) {
    return ExpectOpen(pathSuffix).Fail(error);
}

ScriptedDriver::Entry& ScriptedDriver::ExpectIoctl(unsigned long request) {
    Entry e;
    e.kind = Entry::Ioctl;
    e.request = request;
    entries_.push_back(e);
    return entries_.back();
}

ScriptedDriver::Entry& ScriptedDriver::ExpectFib(int command, int size, int structType) {
    Entry& e = ExpectIoctl(FSACTL_SENDFIB);
    e.isFib = true;
    e.command = command;
    e.size = size;
    e.structType = structType;
    return e;
}

ScriptedDriver::Entry& ScriptedDriver::ExpectClose() {
    Entry e;
    e.kind = Entry::Close;
    entries_.push_back(e);
    return entries_.back();
}

std::string ScriptedDriver::Describe(const Entry& e) const {
    std::ostringstream out;
    switch (e.kind) {
    case Entry::Open: out << "open(..." << e.pathSuffix << ")"; break;
    case Entry::Close: out << "close()"; break;
    case Entry::Ioctl:
        out << "ioctl(0x" << std::hex << e.request << std::dec;
        if (e.isFib) out << ", FIB Command=" << e.command << " StructType=" << e.structType << " Size=" << e.size;
        out << ")";
        break;
    }
    return out.str();
}

ScriptedDriver::Entry* ScriptedDriver::Next(const std::string& got, const std::function<bool(const Entry&)>& matches) {
    // Every request is counted, whether it matches or not.
    ++calls;
    while (!entries_.empty()) {
        Entry& head = entries_.front();
        if (matches(head)) {
            ++head.matched;
            return &head;
        }
        // A repeated entry that has matched at least once is dropped at the first request that
        // does not match it, and the next entry is tried; one that never matched fails.
        if (head.repeated && head.matched > 0) {
            entries_.pop_front();
            continue;
        }
        // The mismatched entry stays at the head, so later requests are checked against it too.
        ADD_FAILURE() << "got " << got << ", expected " << Describe(head);
        return nullptr;
    }
    ADD_FAILURE() << "got " << got << ", expected nothing more";
    return nullptr;
}

int ScriptedDriver::Open(const char* path, int) {
    std::string p(path);
    Entry* e = Next("open(" + p + ")", [&](const Entry& x) {
        return x.kind == Entry::Open && p.size() >= x.pathSuffix.size() &&
               p.compare(p.size() - x.pathSuffix.size(), x.pathSuffix.size(), x.pathSuffix) == 0;
    });
    if (e == nullptr) {
        errno = EPROTO;
        return -1;
    }
    // The entry is copied before pop_front, since popping destroys the entry e points to.
    Entry copy = *e;
    if (!copy.repeated) entries_.pop_front();
    if (copy.fails) {
        errno = copy.err;
        return -1;
    }
    return copy.openFd;
}

int ScriptedDriver::Ioctl(int, unsigned long request, void* arg) {
    std::ostringstream got;
    got << "ioctl(0x" << std::hex << request << std::dec;
    const _FIB* fib = nullptr;
    // Each SENDFIB block is recorded before matching, including one that then fails to match.
    if (request == FSACTL_SENDFIB && arg != nullptr) {
        fib = static_cast<const _FIB*>(arg);
        sentFibs.push_back(*fib);
        got << ", FIB Command=" << fib->Header.Command << " StructType=" << int(fib->Header.StructType)
            << " Size=" << fib->Header.Size;
    }
    got << ")";
    const std::string gotBase = got.str();
    std::string gotText = gotBase;  // Next reports it; a byte mismatch adds to it
    Entry* e = Next(gotText, [&](const Entry& x) {
        // The matcher runs once for every repeated head that is skipped, so the text is reset on
        // each run and only the last entry's byte mismatch is reported.
        gotText = gotBase;
        if (x.kind != Entry::Ioctl || x.request != request) return false;
        if (!x.isFib) return true;
        if (fib == nullptr) return false;
        // A value of -1 leaves that field unchecked; ExpectFib defaults structType to 1 and size
        // to -1.
        if (x.command >= 0 && fib->Header.Command != x.command) return false;
        if (x.structType >= 0 && fib->Header.StructType != x.structType) return false;
        if (x.size >= 0 && fib->Header.Size != x.size) return false;
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(fib);
        for (const auto& b : x.bytes) {
            for (size_t i = 0; i < b.second.size(); ++i) {
                // A byte expected past the end of the block counts as a mismatch.
                if (b.first + i >= sizeof(_FIB) || raw[b.first + i] != b.second[i]) {
                    std::ostringstream m;
                    m << " with byte " << b.first + i << " = " << int(raw[b.first + i]) << ", expected "
                      << int(b.second[i]);
                    gotText += m.str();
                    return false;
                }
            }
        }
        return true;
    });
    if (e == nullptr) {
        errno = EPROTO;
        return -1;
    }
    Entry copy = *e;
    if (!copy.repeated) entries_.pop_front();
    if (copy.fails) {
        errno = copy.err;
        return -1;
    }
    // The reply runs only on success and rewrites the caller's argument in place.
    if (copy.reply) copy.reply(arg);
    return 0;
}

int ScriptedDriver::Close(int) {
    Entry* e = Next("close()", [](const Entry& x) { return x.kind == Entry::Close; });
    if (e == nullptr) {
        errno = EPROTO;
        return -1;
    }
    Entry copy = *e;
    if (!copy.repeated) entries_.pop_front();
    if (copy.fails) {
        errno = copy.err;
        return -1;
    }
    return 0;
}

void ScriptedDriver::End() {
    for (const Entry& e : entries_) {
        // Repeated entries that matched at least once count as satisfied; the list is then
        // cleared, so a second End reports nothing.
        if (e.repeated && e.matched > 0) continue;
        ADD_FAILURE() << "expected request never came: " << Describe(e);
    }
    entries_.clear();
}
