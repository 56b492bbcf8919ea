/*
 * Reads, checks, writes, loads and saves the emulator's JSON configuration. ParseConfig first
 * turns hex-encoded raw texts back into strings, then builds each adapter from DefaultAdapter with
 * the listed keys applied, checks that adapter indices and host instances are unique, and reads
 * the cluster setup last because it refers to the adapters already parsed. ConfigToJson is the
 * reverse and encodes raw texts as its last step. LoadConfigFile reads only a regular file and
 * prefixes every error with its path; SaveConfigFile writes a synced temporary file and renames it
 * over the target. Parse errors are thrown as ConfigError with "where: what" messages.
 */
#include "config.h"
#include "config_values.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <set>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace vyxemu {

using nlohmann::json;

// Equality compares the listed fields through std::tie.
bool DiskConfig::operator==(const DiskConfig& o) const {
    return std::tie(bus, target, lun, size, vendor, product, revision, serial, model) ==
           std::tie(o.bus, o.target, o.lun, o.size, o.vendor, o.product, o.revision, o.serial, o.model);
}

bool HostDiskConfig::operator==(const HostDiskConfig& o) const {
    return std::tie(container, instance, bus, target, lun, valid, locked, deleted, unmapped, name) ==
           std::tie(o.container, o.instance, o.bus, o.target, o.lun, o.valid, o.locked, o.deleted,
                    o.unmapped, o.name);
}

bool AdapterConfig::operator==(const AdapterConfig& o) const {
    return std::tie(index, platform, state, stateDetail, monitorRevision, biosRevision,
                    hardwareRevision, clusterMode, clusterFlag, clusterWords, featureFlags, oem,
                    infoWords, firmwareRevision, firmwareCompatible, driverRevision,
                    driverCompatible, serial, paused, pauseUntil, hostInstance, buses, disks, hostDisks, containers, configAge, controller, jobs,
                    cache, spares, nvram, enclosures, flash, softErrorState) ==
           std::tie(o.index, o.platform, o.state, o.stateDetail, o.monitorRevision, o.biosRevision,
                    o.hardwareRevision, o.clusterMode, o.clusterFlag, o.clusterWords,
                    o.featureFlags, o.oem, o.infoWords, o.firmwareRevision, o.firmwareCompatible,
                    o.driverRevision, o.driverCompatible, o.serial, o.paused, o.pauseUntil, o.hostInstance, o.buses, o.disks,
                    o.hostDisks, o.containers, o.configAge, o.controller, o.jobs, o.cache, o.spares, o.nvram,
                    o.enclosures, o.flash, o.softErrorState);
}

namespace {

// Disk sizes are kept in bytes and must be whole 512-byte sectors.
constexpr std::uint64_t kSector = 512;
// The latest pause deadline (milliseconds since 1970) the adapter can time:
// the last whole millisecond a count of nanoseconds since 1970 holds. No
// request can set one as late (a pause lasts at most 150 s); only a file can.
constexpr std::uint64_t kLatestPauseUntilMs = 9223372036854ull;

// Builds a default disk at LUN 0, its size given in sectors: 35843670 sectors give 35843670 × 512
// = 18351959040 bytes.
DiskConfig Disk(int bus, int target, std::uint64_t sectors, const char* vendor,
                const char* product, const char* revision, const char* serial) {
    DiskConfig d;
    d.bus = bus;
    d.target = target;
    d.lun = 0;
    d.size = sectors * kSector;
    d.vendor = vendor;
    d.product = product;
    d.revision = revision;
    d.serial = serial;
    return d;
}

// Marked [[noreturn]] so the parsers below may end in Fail without a return statement.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { ConfigFail(where, what); }

std::uint32_t ToU32(const json& v, const std::string& where) { return ConfigU32(v, where); }

// Only JSON unsigned numbers pass; the JSON parser stores non-negative integers that way, so
// negatives and strings are rejected, unlike the cluster reader's ToU64 that also takes strings.
std::uint64_t ToU64(const json& v, const std::string& where) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    Fail(where, "expected a non-negative integer");
}

// Accepts any JSON integer and checks it against the inclusive range lo..hi after reading it as
// 64-bit signed.
int ToInt(const json& v, const std::string& where, int lo, int hi) {
    if (!v.is_number_integer()) Fail(where, "expected an integer");
    auto n = v.get<std::int64_t>();
    if (n < lo || n > hi)
        Fail(where, "must be " + std::to_string(lo) + " to " + std::to_string(hi));
    return static_cast<int>(n);
}

bool ToBool(const json& v, const std::string& where) {
    if (!v.is_boolean()) Fail(where, "expected true or false");
    return v.get<bool>();
}

// The limit counts bytes, and only bytes 0x20 to 0x7E are allowed, so a vendor text takes at most
// 8 such characters.
std::string ToText(const json& v, const std::string& where, std::size_t maxLength) {
    if (!v.is_string()) Fail(where, "expected a string");
    std::string s = v.get<std::string>();
    if (s.size() > maxLength) Fail(where, "longer than " + std::to_string(maxLength) + " characters");
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) Fail(where, "only printable ASCII is allowed");
    return s;
}

Revision ToRevision(const json& v, const std::string& where) {
    if (!v.is_object()) Fail(where, "expected {\"external\": ..., \"build\": ...}");
    Revision r;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it.key() == "external")
            r.external = ToU32(it.value(), where + ".external");
        else if (it.key() == "build")
            r.build = ToU32(it.value(), where + ".build");
        else
            Fail(where + "." + it.key(), "unknown key");
    }
    return r;
}

json RevisionJson(const Revision& r) { return json{{"external", r.external}, {"build", r.build}}; }

// Keys may come in any order; keys not named here are offered to ParseDiskModelKey and fail only
// if it does not take them. The bus is checked only against kMaxBuses here; ParseAdapter checks it
// against the adapter's own bus count.
DiskConfig ParseDisk(const json& v, const std::string& where) {
    if (!v.is_object()) Fail(where, "expected an object");
    DiskConfig d;
    bool haveSize = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        const std::string at = where + "." + k;
        if (k == "bus") d.bus = ToInt(it.value(), at, 0, kMaxBuses - 1);
        else if (k == "target") d.target = ToInt(it.value(), at, 0, kMaxTargets - 1);
        else if (k == "lun") d.lun = ToInt(it.value(), at, 0, kMaxLuns - 1);
        else if (k == "size") { d.size = ToU64(it.value(), at); haveSize = true; }
        else if (k == "vendor") d.vendor = ToText(it.value(), at, 8);
        else if (k == "product") d.product = ToText(it.value(), at, 16);
        else if (k == "revision") d.revision = ToText(it.value(), at, 4);
        else if (k == "serial") d.serial = ToText(it.value(), at, 20);
        else if (!ParseDiskModelKey(k, it.value(), at, d.model)) Fail(at, "unknown key");
    }
    // Example: a size of 1000 fails because it is not a multiple of 512; 1024 passes.
    if (!haveSize || d.size == 0 || d.size % kSector != 0)
        Fail(where + ".size", "required, a non-zero multiple of 512 bytes");
    return d;
}

// Instance, bus, target and LUN may be -1; "container" is required, and ParseAdapter rejects two
// entries for one container.
HostDiskConfig ParseHostDisk(const json& v, const std::string& where) {
    if (!v.is_object()) Fail(where, "expected an object");
    HostDiskConfig h;
    bool haveContainer = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        const std::string at = where + "." + k;
        if (k == "container") { h.container = ToU32(it.value(), at); haveContainer = true; }
        else if (k == "instance") h.instance = ToInt(it.value(), at, -1, 99);
        else if (k == "bus") h.bus = ToInt(it.value(), at, -1, 255);
        else if (k == "target") h.target = ToInt(it.value(), at, -1, 255);
        else if (k == "lun") h.lun = ToInt(it.value(), at, -1, 255);
        else if (k == "valid") h.valid = ToBool(it.value(), at);
        else if (k == "locked") h.locked = ToBool(it.value(), at);
        else if (k == "deleted") h.deleted = ToBool(it.value(), at);
        else if (k == "unmapped") h.unmapped = ToBool(it.value(), at);
        else if (k == "name") h.name = ToText(it.value(), at, 10);
        else Fail(at, "unknown key");
    }
    if (!haveContainer) Fail(where + ".container", "required");
    return h;
}

// Texts an adapter keeps may hold any bytes (a container label written by
// the host, a disk set's label), while JSON strings are UTF-8. A text that
// is not valid UTF-8 is written as {"bytes": "<hex>"} and read back as the
// same bytes; every other text stays a plain string.
bool ValidUtf8(const std::string& s) {
    // A lead byte gives the number of continuation bytes n: 110xxxxx one, 1110xxxx two, 11110xxx
    // three; any other byte at or above 0x80 is invalid.
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1Fu;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0Fu;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07u;
        else return false;
        // The lead byte and its n continuation bytes must all fit: a lone 0xC3 at the end leaves 1
        // byte, not more than n = 1, and fails.
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Example: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80 and so
            // passes the overlong check below; 0xC0 0x80 gives 0 and fails it.
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Walks arrays and objects recursively and replaces only string values, not keys, that are not
// valid UTF-8 with a one-key "bytes" object holding their hex.
void EncodeRawTexts(json& v) {
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (ValidUtf8(s)) return;
        v = json{{"bytes", Hex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())}};
    } else if (v.is_structured()) {
        for (json& x : v) EncodeRawTexts(x);
    }
}

// Any object whose only key is "bytes" is taken as an encoded text, wherever it stands in the
// document.
void DecodeRawTexts(json& v, const std::string& where) {
    if (v.is_object() && v.size() == 1 && v.contains("bytes")) {
        const json& h = v.at("bytes");
        const std::string hex = h.is_string() ? h.get<std::string>() : std::string();
        std::string bytes;
        // Decoding stops at the first non-hex digit; the length check below then rejects it, as it
        // does an odd length. Example: "4g" yields no bytes, 0 × 2 differs from 2, and the text
        // fails.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0) break;
            bytes += static_cast<char>(hi * 16 + lo);
        }
        if (!h.is_string() || bytes.size() * 2 != hex.size()) Fail(where + ".bytes", "expected pairs of hex digits");
        v = bytes;
        return;
    }
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) DecodeRawTexts(it.value(), where + "." + it.key());
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i) DecodeRawTexts(v[i], where + "[" + std::to_string(i) + "]");
    }
}

// The adapter starts as DefaultAdapter for its index, so every key not given keeps its default.
// Containers, jobs and spares are only remembered in the loop and parsed after it, because they
// depend on the final disks and buses whatever order the keys come in.
AdapterConfig ParseAdapter(const json& v, const std::string& where) {
    if (!v.is_object()) Fail(where, "expected an object");
    if (!v.contains("index")) Fail(where + ".index", "required");
    AdapterConfig a = DefaultAdapter(ToInt(v.at("index"), where + ".index", 0, kMaxAdapters - 1));
    bool haveDisks = false;
    const json* containerList = nullptr;
    const json* jobList = nullptr;
    const json* sparesValue = nullptr;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        const std::string at = where + "." + k;
        const json& x = it.value();
        if (k == "index") continue;
        else if (k == "platform") a.platform = ToU32(x, at);
        else if (k == "state") a.state = ToU32(x, at);
        else if (k == "stateDetail") a.stateDetail = ToU32(x, at);
        else if (k == "monitorRevision") a.monitorRevision = ToRevision(x, at);
        else if (k == "biosRevision") a.biosRevision = ToRevision(x, at);
        else if (k == "hardwareRevision") a.hardwareRevision = ToRevision(x, at);
        else if (k == "clusterMode") a.clusterMode = ToU32(x, at);
        else if (k == "clusterFlag") a.clusterFlag = ToU32(x, at);
        else if (k == "clusterWords") {
            if (!x.is_array() || x.size() != 2) Fail(at, "expected two numbers");
            a.clusterWords = {ToU32(x[0], at + "[0]"), ToU32(x[1], at + "[1]")};
        }
        else if (k == "featureFlags") a.featureFlags = ToU32(x, at);
        else if (k == "oem") a.oem = ToU32(x, at);
        else if (k == "infoWords") {
            if (!x.is_object()) Fail(at, "expected an object of word number to value");
            for (auto w = x.begin(); w != x.end(); ++w) {
                static const std::set<std::string> allowed{"3", "4", "5", "6", "7", "8", "19"};
                if (!allowed.count(w.key()))
                    Fail(at + "." + w.key(), "only words 3 to 8 and 19 are set here");
                // Listed words replace the defaults one by one; default words not listed stay.
                // std::stoi is given only keys from the allowed set.
                a.infoWords[std::stoi(w.key())] = ToU32(w.value(), at + "." + w.key());
            }
        }
        else if (k == "firmwareRevision") a.firmwareRevision = ToRevision(x, at);
        else if (k == "firmwareCompatible") a.firmwareCompatible = ToBool(x, at);
        else if (k == "driverRevision") a.driverRevision = ToRevision(x, at);
        else if (k == "driverCompatible") a.driverCompatible = ToBool(x, at);
        else if (k == "serial") {
            if (!x.is_array() || x.size() != 2) Fail(at, "expected two numbers");
            a.serial = {ToU32(x[0], at + "[0]"), ToU32(x[1], at + "[1]")};
        }
        else if (k == "paused") a.paused = ToBool(x, at);
        else if (k == "hostInstance") a.hostInstance = ToInt(x, at, 0, 99);
        else if (k == "pauseUntil") {
            a.pauseUntil = ToU64(x, at);
            if (a.pauseUntil > kLatestPauseUntilMs)
                Fail(at, "after 2262-04-11 23:47:16 UTC, the latest deadline the adapter can time");
        }
        else if (k == "softErrorState") {
            a.softErrorState = ToU32(x, at);
            if (a.softErrorState > 2) ConfigFail(at, "0, 1 or 2");
        }
        else if (k == "buses") a.buses = ToInt(x, at, 1, kMaxBuses);
        else if (k == "disks") {
            if (!x.is_array()) Fail(at, "expected an array");
            haveDisks = true;
            a.disks.clear();
            for (std::size_t i = 0; i < x.size(); ++i)
                a.disks.push_back(ParseDisk(x[i], at + "[" + std::to_string(i) + "]"));
        }
        else if (k == "controller") a.controller = ParseControllerConfig(x, at, a.controller);
        else if (k == "hostDisks") {
            if (!x.is_array()) Fail(at, "expected an array");
            for (std::size_t i = 0; i < x.size(); ++i)
                a.hostDisks.push_back(ParseHostDisk(x[i], at + "[" + std::to_string(i) + "]"));
        }
        else if (k == "containers") containerList = &x;
        else if (k == "jobs") jobList = &x;
        else if (k == "configAge") a.configAge = ToU32(x, at);
        else if (k == "cache") a.cache = ParseCacheConfig(x, at);
        else if (k == "spares") sparesValue = &x;
        else if (k == "nvram") a.nvram = ParseNvramConfig(x, at);
        else if (k == "enclosures") a.enclosures = ParseEnclosures(x, at);
        else if (k == "flash") a.flash = ParseFlashConfig(x, at, a.flash);
        else Fail(at, "unknown key");
    }
    // Without a disk list the adapter keeps the default disks its buses hold.
    if (!haveDisks) {
        // Example: "buses": 2 without a disk list drops the default disk on bus 2.
        std::vector<DiskConfig> kept;
        for (const DiskConfig& d : a.disks)
            if (d.bus < a.buses) kept.push_back(d);
        a.disks = kept;
    }
    std::set<std::tuple<int, int, int>> seen;
    for (std::size_t i = 0; i < a.disks.size(); ++i) {
        const DiskConfig& d = a.disks[i];
        const std::string at = where + ".disks[" + std::to_string(i) + "]";
        // Checked after the loop so that a "buses" key takes effect whichever order it comes in.
        if (d.bus >= a.buses) Fail(at + ".bus", "adapter has only " + std::to_string(a.buses) + " buses");
        if (!seen.insert({d.bus, d.target, d.lun}).second) Fail(at, "two disks at one address");
    }
    // Containers: as listed; without a list the default layout stays on the
    // default disks, and an adapter given its own disks starts with none.
    if (containerList != nullptr) a.containers = ParseContainers(*containerList, where + ".containers", a.disks, ContainerSlots(a));
    else if (haveDisks) a.containers.clear();
    else a.containers = DefaultContainers(a.disks);
    // Jobs are checked against the containers just settled above.
    if (jobList != nullptr) a.jobs = ParseJobs(*jobList, where + ".jobs", a.disks, a.containers);
    if (sparesValue != nullptr) a.spares = ParseSparesConfig(*sparesValue, where + ".spares");
    std::set<std::uint32_t> containers;
    for (std::size_t i = 0; i < a.hostDisks.size(); ++i)
        if (!containers.insert(a.hostDisks[i].container).second)
            Fail(where + ".hostDisks[" + std::to_string(i) + "]", "container listed twice");
    return a;
}

}  // namespace

// Every parse error becomes a ConfigError reading "where: what".
void ConfigFail(const std::string& where, const std::string& what) { throw ConfigError(where + ": " + what); }

// Two lower-case digits per byte, high nibble first: 0xA5 gives "a5".
std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Accepts both cases and gives -1 for anything else, which DecodeRawTexts uses to stop.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts a JSON unsigned number up to 0xFFFFFFFF or a string read by strtoull with base 0, so
// "0x1F" gives 31 and "017" is read as octal, giving 15. A negative JSON integer has its own
// message; floats and other types fall through to "expected a number".
std::uint32_t ConfigU32(const json& v, const std::string& where) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > 0xFFFFFFFFull) ConfigFail(where, "value out of range");
        return static_cast<std::uint32_t>(n);
    }
    if (v.is_number_integer()) ConfigFail(where, "negative value");
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        errno = 0;
        char* end = nullptr;
        unsigned long long n = std::strtoull(s.c_str(), &end, 0);
        if (s.empty() || s[0] == '-' || *end != '\0' || errno != 0 || n > 0xFFFFFFFFull)
            ConfigFail(where, "not a 32-bit number: \"" + s + "\"");
        return static_cast<std::uint32_t>(n);
    }
    ConfigFail(where, "expected a number");
}

// The host instance equals the index and the first serial word is a fixed base plus the index, so
// default adapters of different indices differ in both and pass ParseConfig's uniqueness checks;
// the second serial word is 0. The factory serial copies the serial, and the default containers
// are laid out on the default disks.
AdapterConfig DefaultAdapter(int index) {
    AdapterConfig a;
    a.index = index;
    a.hostInstance = index;
    a.platform = 19;
    a.oem = 1;
    a.state = 1;
    a.featureFlags = 0x1 | 0x4 | 0x100 | 0x200;
    a.infoWords = {{3, 1}, {4, 100}, {5, 64u << 20}, {6, 0}};  // word 5: memory in bytes
    a.monitorRevision = {0x02000300, 3172};
    a.biosRevision = {0x02000300, 3172};
    a.hardwareRevision = {0x01000000, 1};
    a.firmwareRevision = {0x02000300, 3172};
    a.driverRevision = {0x01000400, 5263};
    a.serial = {0x0A1B2C00u + static_cast<std::uint32_t>(index), 0};
    a.controller.factorySerial = a.serial;
    a.buses = 3;
    a.disks = {
        Disk(0, 0, 35843670, "SEAGATE", "ST318452LW", "0005", "3EV0K2TD"),
        Disk(0, 1, 35843670, "SEAGATE", "ST318452LW", "0005", "3EV0K4QP"),
        Disk(0, 2, 71687372, "IBM", "IC35L036UCD210-0", "S5BA", "E3V1T8LM"),
        Disk(1, 0, 71721820, "QUANTUM", "ATLAS10K3_36_WLS", "020W", "183209411224"),
        Disk(1, 1, 71132959, "FUJITSU", "MAN3367MP", "0107", "UGJ0P3A00712"),
        Disk(2, 4, 143666192, "MAXTOR", "ATLAS10K4_73WLS", "DFL0", "J209N4PK"),
    };
    // Each disk gets its defects from its position in the list.
    for (std::size_t i = 0; i < a.disks.size(); ++i) DefaultDiskDefects(a.disks[i], static_cast<unsigned>(i));
    a.containers = DefaultContainers(a.disks);
    a.enclosures = DefaultEnclosures();
    return a;
}

// One adapter with index 0 and an empty cluster setup.
EmulatorConfig DefaultConfig() {
    EmulatorConfig c;
    c.adapters.push_back(DefaultAdapter(0));
    return c;
}

EmulatorConfig ParseConfig(const json& raw) {
    if (!raw.is_object()) Fail("config", "expected an object");
    // Decoding works on a copy, so the caller's document is left unchanged, and every parser below
    // sees plain strings.
    json doc = raw;
    for (auto it = doc.begin(); it != doc.end(); ++it) DecodeRawTexts(it.value(), it.key());
    EmulatorConfig c;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "adapters" && it.key() != "clusters" && it.key() != "diskSets") Fail(it.key(), "unknown key");
    if (!doc.contains("adapters") || !doc.at("adapters").is_array())
        Fail("adapters", "required, an array");
    const json& list = doc.at("adapters");
    std::set<int> indices, hostInstances;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = "adapters[" + std::to_string(i) + "]";
        AdapterConfig a = ParseAdapter(list[i], at);
        if (!indices.insert(a.index).second) Fail(at + ".index", "adapter index used twice");
        // Two adapters of one host instance would name one host disk alike.
        if (!hostInstances.insert(a.hostInstance).second)
            Fail(at + ".hostInstance", "host instance " + std::to_string(a.hostInstance) + " used twice");
        c.adapters.push_back(std::move(a));
    }
    // Runs after all adapters exist, since clusters name adapters by index and ShareDisks changes
    // the second adapter's disk list.
    ParseClusterSetup(doc, c);
    return c;
}

// Writes every adapter field; softErrorState and pauseUntil are written only when non-zero. The
// cluster section is added next, and raw texts are encoded last so disk-set labels are covered
// too.
json ConfigToJson(const EmulatorConfig& config) {
    json adapters = json::array();
    for (const AdapterConfig& a : config.adapters) {
        json words = json::object();
        for (const auto& [n, v] : a.infoWords) words[std::to_string(n)] = v;
        json disks = json::array();
        for (const DiskConfig& d : a.disks)
        {
            json disk = {{"bus", d.bus}, {"target", d.target}, {"lun", d.lun}, {"size", d.size},
                         {"vendor", d.vendor}, {"product", d.product},
                         {"revision", d.revision}, {"serial", d.serial}};
            DiskModelToJson(d.model, disk);
            disks.push_back(disk);
        }
        json hostDisks = json::array();
        for (const HostDiskConfig& h : a.hostDisks)
            hostDisks.push_back({{"container", h.container}, {"instance", h.instance},
                                 {"bus", h.bus}, {"target", h.target}, {"lun", h.lun},
                                 {"valid", h.valid}, {"locked", h.locked},
                                 {"deleted", h.deleted}, {"unmapped", h.unmapped},
                                 {"name", h.name}});
        adapters.push_back({
            {"index", a.index},
            {"platform", a.platform},
            {"state", a.state},
            {"stateDetail", a.stateDetail},
            {"monitorRevision", RevisionJson(a.monitorRevision)},
            {"biosRevision", RevisionJson(a.biosRevision)},
            {"hardwareRevision", RevisionJson(a.hardwareRevision)},
            {"clusterMode", a.clusterMode},
            {"clusterFlag", a.clusterFlag},
            {"clusterWords", {a.clusterWords[0], a.clusterWords[1]}},
            {"featureFlags", a.featureFlags},
            {"oem", a.oem},
            {"infoWords", words},
            {"firmwareRevision", RevisionJson(a.firmwareRevision)},
            {"firmwareCompatible", a.firmwareCompatible},
            {"driverRevision", RevisionJson(a.driverRevision)},
            {"driverCompatible", a.driverCompatible},
            {"serial", {a.serial[0], a.serial[1]}},
            {"paused", a.paused},
            {"hostInstance", a.hostInstance},
            {"buses", a.buses},
            {"disks", disks},
            {"hostDisks", hostDisks},
            {"containers", ContainersToJson(a.containers)},
            {"configAge", a.configAge},
            {"controller", ControllerConfigToJson(a.controller)},
            {"jobs", JobsToJson(a.jobs)},
            {"cache", CacheConfigToJson(a.cache)},
            {"spares", SparesConfigToJson(a.spares)},
            {"nvram", NvramConfigToJson(a.nvram)},
            {"enclosures", EnclosuresToJson(a.enclosures)},
            {"flash", FlashConfigToJson(a.flash)},
        });
        if (a.softErrorState != 0) adapters.back()["softErrorState"] = a.softErrorState;
        if (a.pauseUntil != 0) adapters.back()["pauseUntil"] = a.pauseUntil;
    }
    json doc{{"adapters", adapters}};
    ClusterSetupToJson(config.cluster, doc);
    EncodeRawTexts(doc);
    return doc;
}

// O_NONBLOCK keeps opening a FIFO or device from blocking before fstat rejects it.
EmulatorConfig LoadConfigFile(const std::string& path) {
    // Read whole through the descriptor: only a regular file is a
    // configuration, and a failing read is an error naming the file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw ConfigError(path + ": cannot be read: " + std::strerror(errno));
    struct stat st {};
    // When fstat fails, st stays zeroed, S_ISDIR is false and the message is "not a regular file".
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool dir = S_ISDIR(st.st_mode);
        close(fd);
        throw ConfigError(path + (dir ? ": is a directory, not a file" : ": not a regular file"));
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried instead of being reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            close(fd);
            throw ConfigError(path + ": cannot be read: " + std::strerror(e));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    // A file of only whitespace gets its own message instead of a JSON parser error.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) throw ConfigError(path + ": the file is empty");
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        throw ConfigError(path + ": not a whole JSON document (" + e.what() + ")");
    }
    // Errors from ParseConfig, and any other standard exception it throws, are rethrown as
    // ConfigError carrying the file path.
    try {
        return ParseConfig(doc);
    } catch (const ConfigError& e) {
        throw ConfigError(path + ": " + e.what());
    } catch (const std::exception& e) {
        throw ConfigError(path + ": " + e.what());
    }
}

// Returns false with errno describing the first failure, and leaves no temporary file behind on
// any failure.
bool SaveConfigFile(const std::string& path, const EmulatorConfig& config) {
    const std::string text = ConfigToJson(config).dump(2) + "\n";
    // The temporary name sits next to the target, so the final rename stays within one directory;
    // the process id keeps two processes from sharing one name.
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    // O_NOFOLLOW makes the open fail when the temporary name is a symbolic link.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop continues from where it stopped.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            close(fd);
            unlink(temp.c_str());
            errno = saved;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    int synced = fsync(fd);
    int saved = errno;
    // A close error is reported only when fsync succeeded, so errno keeps the first failure.
    if (close(fd) != 0 && synced == 0) {
        synced = -1;
        saved = errno;
    }
    if (synced != 0) {
        unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // Only after a successful sync does rename replace the target, so readers find either the old
    // file or the whole new one.
    if (rename(temp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return false;
    }
    return true;
}

}  // namespace vyxemu
