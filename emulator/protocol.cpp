/*
 * Turns a connection's byte stream into request frames and builds the reply and request frames of
 * the wire protocol. FrameReader keeps every appended byte until Next finds a whole header plus
 * its argument, then hands that frame out and drops it from the buffer, so a partial frame carries
 * over between calls. EncodeReply and EncodeRequest each write the fixed header and then the
 * payload bytes.
 */
#include "protocol.h"

#include "vyx_wire.h"

#include <cstring>

namespace vyxemu {

void FrameReader::Append(const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + length);
}

FrameReader::Status FrameReader::Next(std::uint32_t& request, std::vector<std::uint8_t>& arg,
                                      std::string& why) {
    if (buffer_.size() < sizeof(VYX_WIRE_REQUEST)) return Status::NeedMore;
    VYX_WIRE_REQUEST header;
    // The header is copied out with memcpy because the byte buffer gives no alignment for the
    // struct.
    std::memcpy(&header, buffer_.data(), sizeof header);
    if (header.Magic != VYX_WIRE_MAGIC) {
        why = "bad frame magic";
        return Status::Bad;
    }
    // This is checked before waiting for the argument, so a corrupt length cannot make the reader
    // buffer without end.
    if (header.ArgLength > VYX_WIRE_MAX_ARG) {
        why = "argument length " + std::to_string(header.ArgLength) + " over the limit";
        return Status::Bad;
    }
    const std::size_t total = sizeof header + header.ArgLength;
    // Nothing is consumed until the whole frame is present. For example, an 8-byte argument needs
    // sizeof header + 8 bytes buffered.
    if (buffer_.size() < total) return Status::NeedMore;
    request = header.Request;
    arg.assign(buffer_.begin() + sizeof header, buffer_.begin() + static_cast<long>(total));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(total));
    return Status::Frame;
}

std::vector<std::uint8_t> EncodeReply(const WireReply& reply) {
    VYX_WIRE_REPLY header{VYX_WIRE_MAGIC, reply.result, reply.errnoValue,
                          static_cast<std::uint32_t>(reply.bytes.size())};
    std::vector<std::uint8_t> out(sizeof header + reply.bytes.size());
    std::memcpy(out.data(), &header, sizeof header);
    if (!reply.bytes.empty()) std::memcpy(out.data() + sizeof header, reply.bytes.data(), reply.bytes.size());
    return out;
}

std::vector<std::uint8_t> EncodeRequest(std::uint32_t request, const void* arg, std::uint32_t length) {
    VYX_WIRE_REQUEST header{VYX_WIRE_MAGIC, request, length};
    std::vector<std::uint8_t> out(sizeof header + length);
    std::memcpy(out.data(), &header, sizeof header);
    if (length > 0) std::memcpy(out.data() + sizeof header, arg, length);
    return out;
}

}  // namespace vyxemu
