// The adapter's container cache and its failover spares: the global cache
// sizes and counters, each container's read and write cache settings and
// counters (CT 111, 112, 129, 132, 135), the spares assigned to a container
// or to every container (CT 41, 42, 43), the automatic-failover switch
// (CT 168, 169), marking partitions dead (CT 72), reconfiguring (CT 34),
// and the "member fail" control command that takes a spare in place of a
// failed member and rebuilds onto it.
//
// Kept under the adapter's "cache" and "spares" keys (see README.md).
#ifndef VYXEMU_CACHE_SPARES_H
#define VYXEMU_CACHE_SPARES_H

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vyxemu {

class Emulator;
struct AdapterConfig;
struct CtRequest;
struct CtReply;

// One container's cache entry: its settings (bit 0 of read: on; write bit
// 0: on while protected, bit 1: always), the raw buffers it holds and the
// nineteen statistics words of its entry (offsets 8 to 80; the words at 8,
// 16 and 20 are taken from rawBuffers, read and write).
struct CtrCacheConfig {
    std::uint32_t read = 1;
    std::uint32_t write = 1;
    std::uint32_t rawBuffers = 0;
    std::array<std::uint32_t, 19> words{};
    bool operator==(const CtrCacheConfig& o) const;
};

struct CacheConfig {
    std::uint32_t blockSize = 4096;   // statistics word at 76
    std::uint32_t readSize = 256;     // blocks
    std::uint32_t writeSize = 512;
    std::uint32_t minRead = 64, maxRead = 1024;
    std::uint32_t minWrite = 64, maxWrite = 2048;
    std::uint32_t word8 = 0, word28 = 0;   // passed through
    std::array<std::uint32_t, 10> counters{};  // offsets 36 to 72
    std::map<std::uint32_t, CtrCacheConfig> containers;  // by container number
    bool operator==(const CacheConfig& o) const;
};

using DiskAddress = std::array<int, 3>;  // bus, target, lun

struct SparesConfig {
    std::vector<DiskAddress> global;
    std::map<std::uint32_t, std::vector<DiskAddress>> containers;  // by container number
    std::uint32_t autoFailover = 0;
    bool operator==(const SparesConfig& o) const;
};

CacheConfig ParseCacheConfig(const nlohmann::json& v, const std::string& where);
nlohmann::json CacheConfigToJson(const CacheConfig& c);
SparesConfig ParseSparesConfig(const nlohmann::json& v, const std::string& where);
nlohmann::json SparesConfigToJson(const SparesConfig& s);

// The read and write settings of a container (the defaults when it has no
// entry): the partition records carry them.
void CtrCacheSettings(const AdapterConfig& a, std::uint32_t container, std::uint8_t* read, std::uint8_t* write);

// CT handlers (rows of ct_dispatch.cpp).
void CtCacheSet(const CtRequest& r, CtReply& reply);        // 111
void CtCacheStat(const CtRequest& r, CtReply& reply);       // 112
void CtFlushCache(const CtRequest& r, CtReply& reply);      // 129
void CtTossCache(const CtRequest& r, CtReply& reply);       // 132
void CtSetCacheSize(const CtRequest& r, CtReply& reply);    // 135
void CtAssignFailover(const CtRequest& r, CtReply& reply);  // 41
void CtClearFailover(const CtRequest& r, CtReply& reply);   // 42
void CtGetFailover(const CtRequest& r, CtReply& reply);     // 43
void CtSetDead(const CtRequest& r, CtReply& reply);         // 72
void CtReconfig(const CtRequest& r, CtReply& reply);        // 34
void CtSetFailoverOption(const CtRequest& r, CtReply& reply);  // 168
void CtGetFailoverOption(const CtRequest& r, CtReply& reply);  // 169

// "member N fail C [I]" (README.md).
std::string MemberControl(Emulator& emulator, const std::string& line);

}  // namespace vyxemu

#endif
