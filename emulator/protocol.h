// Framing of the socket protocol of vyx_wire.h on the emulator's side.
#ifndef VYXEMU_PROTOCOL_H
#define VYXEMU_PROTOCOL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vyxemu {

// The errno a fault gives a request that is not to be answered at all (a
// hung adapter): WireReply::Fail turns it into a reply that is never sent.
constexpr int kNoReply = -2;

struct WireReply {
    std::int32_t result = 0;
    std::int32_t errnoValue = 0;
    std::vector<std::uint8_t> bytes;  // written back (success only)
    // Nothing goes back, now or later: the server answers nothing more on
    // the connection (a reply sent later would be read as the answer to the
    // client's next request). Callers without a connection see what the
    // client would after its reply time-out: -1 with ETIMEDOUT.
    bool noReply = false;
    // With noReply: held because the adapter hangs (not by a fault on this
    // request): the adapter's reset once it answers again fails it.
    bool heldByHang = false;
    // The reply goes back this long after the request was served (a slow
    // answer); 0: at once.
    long delayMs = 0;

    static WireReply Fail(int e) {
        if (e == kNoReply) return WireReply{-1, ETIMEDOUT, {}, true};
        return WireReply{-1, e, {}};
    }
};

// Collects bytes from a connection and cuts them into request frames.
class FrameReader {
public:
    enum class Status { NeedMore, Frame, Bad };

    void Append(const void* data, std::size_t length);
    // Frame: request and arg hold the next request. Bad: the stream cannot
    // be trusted (wrong magic, or a length over the protocol's limit); the
    // connection must be closed. why names the violation.
    Status Next(std::uint32_t& request, std::vector<std::uint8_t>& arg, std::string& why);
    std::size_t Buffered() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
};

std::vector<std::uint8_t> EncodeReply(const WireReply& reply);
std::vector<std::uint8_t> EncodeRequest(std::uint32_t request, const void* arg, std::uint32_t length);

}  // namespace vyxemu

#endif
