// Answers of container commands that are being fetched in continuation
// pieces: kept per adapter under a cookie until the caller stops them (or
// its connection goes away).
#ifndef VYXEMU_CT_CONTINUATION_H
#define VYXEMU_CT_CONTINUATION_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vyxemu {

class CtContinuations {
public:
    // Pending answers beyond this drop the oldest: a caller that never stops
    // its answers must not grow the emulator without bound.
    static constexpr std::size_t kMaxPending = 32;

    struct Pending {
        std::uint32_t cookie;
        int client;
        std::uint32_t status;
        std::vector<std::uint8_t> data;
    };

    // Keeps an answer; returns its cookie (never 0).
    std::uint32_t Add(int client, std::uint32_t status, std::vector<std::uint8_t> data);
    // The client's pending answer with this cookie, or null.
    const Pending* Find(int client, std::uint32_t cookie) const;
    // False when the client has no pending answer with this cookie.
    bool Remove(int client, std::uint32_t cookie);
    void DropClient(int client);
    std::size_t Size() const { return pending_.size(); }

private:
    std::deque<Pending> pending_;
    std::uint32_t nextCookie_ = 0x1000;
};

}  // namespace vyxemu

#endif
