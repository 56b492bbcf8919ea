/*
 * Models the adapter's two flash images, BIOS and kernel, and the flash requests that read them
 * and write new ones. Images are generated from a build and a seed, cached, and held behind shared
 * pointers, so an unchanged image costs no copy. The configuration JSON stores build, seed and
 * only the byte runs that differ from the generated image. A write is a session owned by one
 * client: a start, pieces in strict order, then complete, which copies the data over the front of
 * the stored image.
 */
#include "flash_store.h"

#include "config.h"
#include "config_values.h"
#include "emulator.h"
#include "scsi_dispatch.h"
#include "vyx_encl_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <sstream>

namespace vyxemu {

using nlohmann::json;

namespace {

const char kSignature[] = "*** KORVANE FLASH DIRECTORY *** ";  // 32 bytes
// Offsets inside the kernel's directory: the 32-byte signature comes first, then words at 32, 36
// (checksum), 40 and 44 (build).
constexpr std::size_t kDirChecksum = 36;
constexpr std::size_t kDirBuild = 44;

// Device statuses of refused flash requests.
constexpr std::uint32_t kFlashBadRequest = 2;
constexpr std::uint32_t kFlashNoSession = 3;

// memcpy copies in host byte order and works at any alignment of p.
void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
std::uint32_t Get32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Applies one image object onto base, so keys left out keep base's values. The patches apply to
// the bytes generated from the final build and seed, because shared is reset before bytes() is
// read.
FlashImage ParseImage(const json& v, const std::string& where, bool kernel, FlashImage base) {
    if (!v.is_object()) ConfigFail(where, "expected an object");
    const json* patches = nullptr;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string at = where + "." + it.key();
        if (it.key() == "build") base.build = ConfigU32(it.value(), at);
        else if (it.key() == "seed") base.seed = ConfigU32(it.value(), at);
        else if (it.key() == "patches") patches = &it.value();
        else ConfigFail(at, "unknown key");
    }
    // Only the kernel image's build is bounded.
    if (kernel && base.build > 9999) ConfigFail(where + ".build", "at most 9999");
    base.isKernel = kernel;
    // Resetting drops any patched bytes inherited from base, so an object without patches yields
    // the plain generated image.
    base.shared.reset();  // the generated image of the build and seed, made when read
    if (patches == nullptr) return base;
    std::vector<std::uint8_t> bytes = base.bytes();
    const std::string at = where + ".patches";
    if (!patches->is_array()) ConfigFail(at, "expected an array of {\"at\": offset, \"hex\": bytes}");
    for (std::size_t i = 0; i < patches->size(); ++i) {
        const std::string pat = at + "[" + std::to_string(i) + "]";
        const json& p = (*patches)[i];
        if (!p.is_object() || !p.contains("at") || !p.contains("hex") || p.size() != 2 || !p["hex"].is_string())
            ConfigFail(pat, "expected {\"at\": offset, \"hex\": bytes}");
        const std::uint32_t offset = ConfigU32(p["at"], pat + ".at");
        const std::string hex = p["hex"].get<std::string>();
        // The offset is compared with the size before the byte count is compared with the room
        // left, so offset plus length is never computed and cannot overflow. In a 4-byte image,
        // "at": 3 with two bytes of hex fails because 2 > 4 - 3.
        if (hex.size() % 2 != 0 || offset > bytes.size() || hex.size() / 2 > bytes.size() - offset)
            ConfigFail(pat, "bytes outside the image");
        for (std::size_t k = 0; k < hex.size() / 2; ++k) {
            const int hi = HexDigit(hex[2 * k]);
            const int lo = HexDigit(hex[2 * k + 1]);
            if (hi < 0 || lo < 0) ConfigFail(pat + ".hex", "not hexadecimal");
            // Each pair of digits becomes one byte, high digit first: "A5" gives 10 * 16 + 5 =
            // 165.
            bytes[offset + k] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
    }
    base.SetBytes(std::move(bytes));
    return base;
}

// Writes build and seed, and a patch list only when the bytes differ from the generated image.
// ParseImage applies that list back to give the same bytes.
json ImageToJson(const FlashImage& image, bool kernel) {
    json out = {{"build", image.build}, {"seed", image.seed}};
    if (image.Untouched()) return out;
    const std::shared_ptr<const std::vector<std::uint8_t>> generated =
        GeneratedFlashImage(kernel, image.build, image.seed);
    // Bytes still shared with the generated image need no comparison.
    if (image.shared == generated) return out;
    const std::vector<std::uint8_t>& base = *generated;
    const std::vector<std::uint8_t>& bytes = image.bytes();
    json patches = json::array();
    const std::size_t n = std::min(base.size(), bytes.size());
    for (std::size_t i = 0; i < n;) {
        if (base[i] == bytes[i]) {
            ++i;
            continue;
        }
        // A run ends after eight equal bytes in a row.
        std::size_t end = i + 1, same = 0;
        while (end < n && same < 8) {
            same = base[end] == bytes[end] ? same + 1 : 0;
            ++end;
        }
        end -= same;
        patches.push_back({{"at", i}, {"hex", Hex(bytes.data() + i, end - i)}});
        i = end;
    }
    if (!patches.empty()) out["patches"] = patches;
    return out;
}

}  // namespace

// The first read fills shared from the cache, even on a const image, so images with the same build
// and seed read one vector.
const std::vector<std::uint8_t>& FlashImage::bytes() const {
    if (!shared) shared = GeneratedFlashImage(isKernel, build, seed);
    return *shared;
}

bool FlashImage::operator==(const FlashImage& o) const {
    if (isKernel != o.isKernel || build != o.build || seed != o.seed) return false;
    // Equal pointers mean equal bytes, and two untouched images with equal build and seed generate
    // the same bytes. The address test below catches both reading the same cached vector.
    if (shared == o.shared || (Untouched() && o.Untouched())) return true;
    const std::vector<std::uint8_t>& mine = bytes();
    const std::vector<std::uint8_t>& theirs = o.bytes();
    return &mine == &theirs || mine == theirs;
}

void FlashImage::SetBytes(std::vector<std::uint8_t> bytes) {
    // A new vector each time, so images that shared the previous bytes keep them.
    shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

std::shared_ptr<const std::vector<std::uint8_t>> GeneratedFlashImage(bool kernel, std::uint32_t build,
                                                                     std::uint32_t seed) {
    // Each copy of a configuration that reads its flash, and each save of
    // one that did, would otherwise generate the 2 MiB kernel image again. Few builds and seeds are in use at a time;
    // the cache starts over when it holds more.
    static std::mutex lock;
    static std::map<std::tuple<bool, std::uint32_t, std::uint32_t>, std::shared_ptr<const std::vector<std::uint8_t>>>
        made;
    const std::lock_guard<std::mutex> hold(lock);
    const auto key = std::make_tuple(kernel, build, seed);
    const auto found = made.find(key);
    if (found != made.end()) return found->second;
    // The whole cache is cleared rather than one entry. Vectors already handed out stay alive
    // through their shared pointers, and only later lookups generate again.
    if (made.size() >= 8) made.clear();
    auto image = std::make_shared<const std::vector<std::uint8_t>>(GenerateFlashImage(kernel, build, seed));
    made[key] = image;
    return image;
}

FlashConfig::FlashConfig() {
    bios.build = 3172;
    bios.seed = 1;
    kernel.isKernel = true;
    kernel.build = 3172;
    kernel.seed = 1;
}

bool FlashConfig::operator==(const FlashConfig& o) const {
    return controllerId[0] == o.controllerId[0] && controllerId[1] == o.controllerId[1] && bios == o.bios &&
           kernel == o.kernel;
}

// The cast keeps the low 16 bits of the byte sum: bytes 0xFF and 0x02 sum to 0x101, and 0xFF and
// 0x01 to 0x100.
std::uint16_t FlashSum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += data[i];
    return static_cast<std::uint16_t>(sum);
}

std::vector<std::uint8_t> GenerateFlashImage(bool kernel, std::uint32_t build, std::uint32_t seed) {
    std::vector<std::uint8_t> out(kernel ? FlashConfig::kKernelSize : FlashConfig::kBiosSize);
    // This seeds a xorshift generator, which needs a nonzero state: from 0 every shift and xor
    // stays 0.
    std::uint32_t x = seed * 2654435761u + (kernel ? 0x9E3779B9u : 0x7F4A7C15u) + build;
    if (x == 0) x = 1;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(out.data() + i, &x, 4);
    }
    // No stray signature byte before the directory: the code never holds '*'.
    for (std::uint8_t& b : out)
        if (b == '*') b = '+';
    if (kernel) {
        std::uint8_t* dir = out.data() + FlashConfig::kDirectoryOffset;
        std::memcpy(dir, kSignature, 32);
        // The checksum field is zeroed before the sum is taken over the whole image and then
        // stored. The stored sum therefore counts the field as zero.
        Put32(dir + 32, 0);
        Put32(dir + kDirChecksum, 0);
        Put32(dir + 40, 0);
        Put32(dir + kDirBuild, build);
        Put32(dir + kDirChecksum, FlashSum(out.data(), out.size()));
    }
    return out;
}

// Scans byte by byte for the signature and returns the build word 44 bytes into the first hit. It
// gives 0 when no signature is found, as for a BIOS image or a kernel whose directory was
// overwritten. The i + 48 bound keeps the build word inside the image.
std::uint32_t FlashDirectoryBuild(const std::vector<std::uint8_t>& image) {
    for (std::size_t i = 0; i + 48 <= image.size(); ++i)
        if (image[i] == '*' && std::memcmp(image.data() + i, kSignature, 32) == 0) return Get32(image.data() + i + kDirBuild);
    return 0;
}

// Like ParseImage, applies the keys present onto base, so a partial object changes only what it
// names.
FlashConfig ParseFlashConfig(const json& v, const std::string& where, FlashConfig base) {
    if (!v.is_object()) ConfigFail(where, "expected an object");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string at = where + "." + it.key();
        if (it.key() == "controllerId") {
            if (!it.value().is_array() || it.value().size() != 2) ConfigFail(at, "expected two numbers");
            base.controllerId[0] = ConfigU32(it.value()[0], at + "[0]");
            base.controllerId[1] = ConfigU32(it.value()[1], at + "[1]");
        } else if (it.key() == "bios") {
            base.bios = ParseImage(it.value(), at, false, base.bios);
        } else if (it.key() == "kernel") {
            base.kernel = ParseImage(it.value(), at, true, base.kernel);
        } else {
            ConfigFail(at, "unknown key");
        }
    }
    return base;
}

json FlashConfigToJson(const FlashConfig& flash) {
    return {{"controllerId", {flash.controllerId[0], flash.controllerId[1]}},
            {"bios", ImageToJson(flash.bios, false)},
            {"kernel", ImageToJson(flash.kernel, true)}};
}

std::uint32_t ScsiFlashRequest(ScsiRequest& request) {
    // The payload holds offset at byte 0, length at 4, sub-request at 8 and data from 12. Any
    // other device, or a payload shorter than VYX_FLASH_PAYLOAD, is refused before any field is
    // read.
    if (request.deviceId != VYX_FLASH_DEVICE_ID || request.payloadLength < VYX_FLASH_PAYLOAD) return kFlashBadRequest;
    std::uint8_t* p = request.payload;
    const std::uint32_t offset = Get32(p);
    const std::uint32_t length = Get32(p + 4);
    const std::uint32_t sub = Get32(p + 8);
    AdapterModel& adapter = request.fib.adapter;
    const FlashConfig& flash = adapter.Config().flash;
    FlashSession& session = adapter.Flash();
    const int client = request.fib.client;

    switch (sub) {
    case VYX_FLASH_CONTROLLER_ID:
        Put32(p, flash.controllerId[0]);
        Put32(p + 4, flash.controllerId[1]);
        return 0;
    case VYX_FLASH_READ_KERNEL:
    case VYX_FLASH_READ_BIOS: {
        const std::vector<std::uint8_t>& image = sub == VYX_FLASH_READ_KERNEL ? flash.kernel.bytes() : flash.bios.bytes();
        // Reads check bounds in the same order as the patch check to avoid overflow. The full
        // piece area is zeroed, so a short last piece carries no stale bytes past its length.
        if (length > VYX_FLASH_PIECE || offset > image.size() || length > image.size() - offset) return kFlashBadRequest;
        std::memset(p + 12, 0, VYX_FLASH_PIECE);
        std::memcpy(p + 12, image.data() + offset, length);
        return 0;
    }
    case VYX_FLASH_START_KERNEL:
    case VYX_FLASH_START_BIOS: {
        // A new start drops any transfer in progress.
        session = FlashSession();
        const bool kernel = sub == VYX_FLASH_START_KERNEL;
        const std::uint32_t size = kernel ? FlashConfig::kKernelSize : FlashConfig::kBiosSize;
        // Even a refused start has already cleared the previous session.
        if (offset != 0 || length == 0 || length > size) return kFlashBadRequest;
        session.client = client;
        session.kernel = kernel;
        session.length = length;
        session.data.assign(length, 0);
        return 0;
    }
    case VYX_FLASH_WRITE:
        // A piece from a client that does not own the session gets kFlashNoSession and leaves the
        // owner's session untouched; when no session is open every client gets it.
        if (session.client != client) return kFlashNoSession;
        // Each piece must begin where the last one ended. Any out-of-order, empty or oversized
        // piece aborts the whole session. A 10000-byte start takes pieces at 0, 4096 and 8192, the
        // last of 1808 bytes, if VYX_FLASH_PIECE is 4096.
        if (offset != session.next || length == 0 || length > VYX_FLASH_PIECE || length > session.length - session.next) {
            session = FlashSession();
            return kFlashBadRequest;
        }
        std::memcpy(session.data.data() + offset, p + 12, length);
        session.next += length;
        return 0;
    case VYX_FLASH_COMPLETE: {
        if (session.client != client) return kFlashNoSession;
        // Completing before every byte arrived also aborts the session.
        if (session.next != session.length) {
            session = FlashSession();
            return kFlashBadRequest;
        }
        FlashConfig& written = adapter.MutableConfig().flash;
        FlashImage& image = session.kernel ? written.kernel : written.bios;
        std::vector<std::uint8_t> bytes = image.bytes();
        // Only the first session.length bytes are replaced. Writing 1000 bytes to the kernel keeps
        // the stored bytes from offset 1000 on, the directory included if it lies past them.
        std::copy(session.data.begin(), session.data.end(), bytes.begin());
        image.SetBytes(std::move(bytes));
        session = FlashSession();
        request.fib.emulator.NotifyChanged();
        return 0;
    }
    default: return kFlashBadRequest;
    }
}

std::string FlashControl(Emulator& emulator, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    if (t.size() < 3) return "error usage: flash N info|session";
    char* end = nullptr;
    errno = 0;
    const unsigned long index = std::strtoul(t[1].c_str(), &end, 10);
    // strtoul turns a leading minus into a large value, which the kMaxAdapters bound then refuses.
    if (t[1].empty() || *end != '\0' || errno != 0 || index >= static_cast<unsigned long>(kMaxAdapters))
        return "error bad adapter: " + t[1];
    AdapterModel* a = emulator.Adapter(static_cast<int>(index));
    if (a == nullptr) return "error no adapter " + t[1];
    const FlashConfig& flash = a->Config().flash;
    if (t[2] == "info" && t.size() == 3) {
        char buf[160];
        // The checksums print as four hexadecimal digits. The build is read from the directory
        // found in the current kernel bytes, not from the configured build.
        std::snprintf(buf, sizeof buf, "ok kernel build %u sum %04X bios sum %04X",
                      static_cast<unsigned>(FlashDirectoryBuild(flash.kernel.bytes())),
                      FlashSum(flash.kernel.bytes().data(), flash.kernel.bytes().size()),
                      FlashSum(flash.bios.bytes().data(), flash.bios.bytes().size()));
        return buf;
    }
    if (t[2] == "session" && t.size() == 3) {
        const FlashSession& s = a->Flash();
        // A default session has a negative client; an open one reports its bytes written over its
        // total, as in "ok kernel 4096/10000".
        if (s.client < 0) return "ok none";
        return "ok " + std::string(s.kernel ? "kernel " : "bios ") + std::to_string(s.next) + "/" +
               std::to_string(s.length);
    }
    return "error usage: flash N info|session";
}

}  // namespace vyxemu
