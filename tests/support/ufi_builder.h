// Builds user flash image files for tests: an image set with its headers
// and checksum, written as chunk files cut where the test says, and the
// images (a kernel with a flash directory, a BIOS) to put in it.
#ifndef TESTS_SUPPORT_UFI_BUILDER_H
#define TESTS_SUPPORT_UFI_BUILDER_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fsa/services/flash_image.h"

namespace ufitest {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t Sum(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s & 0xFFFF;
}

// The emulator's controller id (answer words 0x00030285, 0x02909005).
const uint32_t kControllerId[4] = {0x0285, 0x0003, 0x9005, 0x0290};

struct Image {
    uint32_t type;
    std::vector<uint8_t> bytes;
};

// An image set as the test writes it: the assembled file (header, image
// headers, padded images) and the chunk files cut from it.
struct UfiSet {
    UFI_FILE_HEADER header{};
    std::vector<UFI_IMAGE_HEADER> headers;
    std::vector<uint8_t> data;  // padded images

    std::vector<uint8_t> Assembled() const {
        std::vector<uint8_t> out(sizeof header);
        std::memcpy(out.data(), &header, sizeof header);
        for (const UFI_IMAGE_HEADER& h : headers) {
            const auto* p = reinterpret_cast<const uint8_t*>(&h);
            out.insert(out.end(), p, p + sizeof h);
        }
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
    // Recomputes the file checksum (and its complement) over everything.
    void Seal() {
        header.checksum = 0;
        header.complement = 0xFFFFFFFFu;
        std::vector<uint8_t> all = Assembled();
        header.checksum = Sum(all.data(), all.size());
        header.complement = ~header.checksum;
    }
    // Writes chunk files base01.ufi... with the data split after the given
    // byte counts.
    void Write(const std::string& stem, const std::vector<size_t>& cuts) const {
        size_t at = 0;
        for (size_t j = 0; j <= cuts.size(); ++j) {
            const size_t end = j < cuts.size() ? cuts[j] : data.size();
            UFI_FILE_HEADER h = header;
            h.chunkNumber = static_cast<uint32_t>(j + 1);
            std::vector<uint8_t> file(sizeof h);
            std::memcpy(file.data(), &h, sizeof h);
            for (const UFI_IMAGE_HEADER& ih : headers) {
                const auto* p = reinterpret_cast<const uint8_t*>(&ih);
                file.insert(file.end(), p, p + sizeof ih);
            }
            file.insert(file.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(end));
            char name[16];
            std::snprintf(name, sizeof name, "%02zu.ufi", j + 1);
            WriteFile(stem + name, file);
            at = end;
        }
    }
};

inline UfiSet MakeSet(const std::vector<Image>& images, uint32_t build, size_t chunks = 1) {
    UfiSet set;
    UfiTitle(build, set.header.title);
    std::memcpy(set.header.controllerId, kControllerId, sizeof kControllerId);
    const uint32_t headers = static_cast<uint32_t>(76 + 20 * images.size());
    uint32_t offset = headers;
    for (const Image& image : images) {
        UFI_IMAGE_HEADER h{};
        h.type = image.type;
        h.offset = offset;
        h.size = static_cast<uint32_t>(image.bytes.size());
        h.checksum = calcChecksum(image.bytes.data(), image.bytes.size());
        h.build = FlashDirectoryBuild(image.bytes.data(), image.bytes.size());
        set.headers.push_back(h);
        set.data.insert(set.data.end(), image.bytes.begin(), image.bytes.end());
        set.data.resize((set.data.size() + 3) & ~size_t{3}, 0);
        offset = headers + static_cast<uint32_t>(set.data.size());
    }
    set.header.totalSize = offset;
    set.header.chunkNumber = 1;
    set.header.chunkCount = static_cast<uint32_t>(chunks);
    set.header.imageCount = static_cast<uint32_t>(images.size());
    set.header.build = build;
    set.Seal();
    return set;
}

// A kernel image with a flash directory of that build.
inline std::vector<uint8_t> Kernel(size_t size, uint32_t build, uint8_t fill) {
    std::vector<uint8_t> k(size);
    for (size_t i = 0; i < size; ++i) k[i] = static_cast<uint8_t>(fill + i * 7);
    for (uint8_t& b : k)
        if (b == '*') b = '+';
    const char sig[] = "*** KORVANE FLASH DIRECTORY *** ";
    std::memcpy(k.data() + 0x200, sig, 32);
    std::memcpy(k.data() + 0x200 + 44, &build, 4);
    return k;
}

inline std::vector<uint8_t> Bios(size_t size, uint8_t fill) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(fill ^ (i * 13));
    return b;
}

}  // namespace ufitest

#endif
