// The adapter's firmware and user flash image files: save (read the flash
// into chunk files), load (assemble an image set from them) and update or
// compare (write the set into the flash, read it back).
#include "fsa/services/flash_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/status.h"
#include "fsa/services/scsi_port.h"
#include "fsa/unix/trace.h"
#include "fsa_enclosure.h"
#include "vyx_encl_wire.h"

// Load compares only the first strlen(UFI_TITLE) bytes of a chunk's title with this, so the build
// digits that UfiTitle appends do not affect the match.
const char UFI_TITLE[] = "Korvane User Flash Image";

namespace {

// Returned when an allocation fails in writeUFIToFile, Load or Save.
constexpr FSA_STATUS kStsNoMemory = 91;
// A set's header block is kHeader plus kImageHeader for each image.
constexpr size_t kHeader = sizeof(UFI_FILE_HEADER);
constexpr size_t kImageHeader = sizeof(UFI_IMAGE_HEADER);
// Save reads this many bytes (64 KiB and 2 MiB), and Update writes no larger BIOS or kernel image.
constexpr uint32_t kBiosBytes = 65536;
constexpr uint32_t kKernelBytes = 2097152;
// Build that Save records when the kernel image has no flash directory, which FlashDirectoryBuild
// reports as 0.
constexpr uint32_t kNoDirectoryBuild = 9999;
// Load reads chunk data in blocks of this many bytes.
constexpr size_t kReadBlock = 1024;

const char kDirectorySignature[] = "*** KORVANE FLASH DIRECTORY *** ";  // 32 bytes
// Byte offsets of the directory's recorded checksum and build fields, counted from the start of
// the directory signature.
constexpr size_t kDirectoryChecksum = 36;
constexpr size_t kDirectoryBuild = 44;

// Names of the image types, for the progress texts.
const char* const ImageIDDescription[23] = {
    "Unknown Image",
    "Vyx 1100 Flash Image", "Vyx 1100 BIOS Image", "Vyx 1200 Boot Image", "Vyx 2100 Flash Image",
    "Vyx 2200 Flash Image", "Vyx 2200 BIOS Image", "Vyx 3200S Flash Image", "Vyx 3400S Flash Image",
    "Vyx 3400S 4ch Flash Image", "Vyx 3400S 2ch Flash Image", "Vyx 5400S Flash Image", "Vyx 4200S Flash Image",
    "Vyx 4200S Boot Image", "Vyx 2120S Flash Image", "Vyx 2200S Flash Image", "Vyx 2230S Flash Image",
    "Vyx 2410SA Flash Image", "Vyx 2410SA BIOS Image", "Vyx 2420SA Flash Image", "Vyx 2810SA Flash Image",
    "Vyx 2820SA Flash Image",
    "TBD Flash Image",
};

// Types of 23 or more fall back to entry 0, so any value yields a printable name.
const char* ImageName(uint32_t type) { return type < 23 ? ImageIDDescription[type] : ImageIDDescription[0]; }

// The firmware layer's debug print: it takes its arguments and writes
// nothing.
void FW_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FW_DebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_end(args);
}

// One image of the set being saved. data is not owned: in Save it points into the SavedImage
// buffers and is cleared before they are freed.
struct ImageRecord {
    char name[256];
    uint32_t type;
    uint32_t length;
    const uint8_t* data;
};

// The process-wide image set: one at a time, shared by the three entry
// points.
struct ImageSet {
    // header and headers are written at the front of every chunk file. Save fills images; Load
    // fills only header and headers.
    UFI_FILE_HEADER header;
    UFI_IMAGE_HEADER headers[UFI_MAX_IMAGES];
    ImageRecord images[UFI_MAX_IMAGES];
    // Number of valid entries in headers and images, at most UFI_MAX_IMAGES.
    uint32_t count;
    uint32_t build;
    // Room of the first chunk file, header block included. Later chunks use the chunk size passed
    // to createHeader and writeUFIToFile.
    uint32_t firstChunkSize = UFI_FIRST_CHUNK;
    // The buffer the last successful load filled (null when none).
    const uint8_t* loaded;
    // Size that the last load verified. Update checks the buffer again against it.
    size_t loadedSize;
};
// The empty braces zero every field except firstChunkSize, which keeps its default.
ImageSet g_set = {};

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. Images are laid out at 4-byte aligned
// offsets.
uint32_t Pad4(uint32_t n) { return (n + 3u) & ~3u; }

// ---- flash transfer requests ----------------------------------------------------------------

#pragma pack(push, 1)
struct FlashRequest {
    // Packed, so the struct is exactly the transfer payload. The 236 bytes leave 224 data bytes
    // after the three words. The adapter writes its answer into the same struct.
    uint32_t offset;
    uint32_t length;
    uint32_t subCommand;
    uint8_t data[VYX_FLASH_PIECE];
};
#pragma pack(pop)
static_assert(sizeof(FlashRequest) == VYX_FLASH_PAYLOAD, "flash request is 236 bytes");

// The request buffer is both the outgoing payload and the place where the answer lands.
void FlashSend(FSAAPI_CONTEXT* context, FlashRequest& request) {
    // A failure is thrown; only success returns.
    (void)SCSI_sendfib(context, VYX_FLASH_DEVICE_ID, VYX_SCSI_OP_FLASH, &request, sizeof request, 1);
}

// The adapter answers in the offset and length fields. Save splits each of these words into its
// low and high 16 bits.
void ReadControllerId(FSAAPI_CONTEXT* context, uint32_t answer[2]) {
    FlashRequest request = {};
    request.subCommand = VYX_FLASH_CONTROLLER_ID;
    FlashSend(context, request);
    std::memcpy(&answer[0], &request.offset, 4);
    std::memcpy(&answer[1], &request.length, 4);
}

// Asks for the flash piece by piece at increasing offsets. With 224-byte pieces, 600 bytes take
// pieces of 224, 224 and 152.
FSA_NODISCARD uint32_t ReadImage(FSAAPI_CONTEXT* context, uint8_t* buffer, uint32_t length, uint32_t subCommand) {
    uint32_t done = 0;
    while (done < length) {
        FlashRequest request = {};
        request.offset = done;
        request.length = std::min<uint32_t>(length - done, VYX_FLASH_PIECE);
        request.subCommand = subCommand;
        // Saved before the send, because the answer may overwrite the length field.
        const uint32_t piece = request.length;
        FlashSend(context, request);
        std::memcpy(buffer + done, request.data, piece);
        done += piece;
    }
    return done;
}

FSA_NODISCARD uint32_t readBIOS(FSAAPI_CONTEXT* context, uint8_t* buffer, uint32_t length) {
    return ReadImage(context, buffer, length, VYX_FLASH_READ_BIOS);
}
FSA_NODISCARD uint32_t readFLASH(FSAAPI_CONTEXT* context, uint8_t* buffer, uint32_t length) {
    return ReadImage(context, buffer, length, VYX_FLASH_READ_KERNEL);
}

// Writes the image at increasing offsets, then sends VYX_FLASH_COMPLETE to end the transfer that
// Update's start request opened. The return value is the number of bytes not sent.
FSA_NODISCARD uint32_t flash_chunks(const uint8_t* data, uint32_t length, FSAAPI_CONTEXT* context) {
    uint32_t done = 0;
    while (done < length) {
        FlashRequest request = {};
        request.offset = done;
        request.length = std::min<uint32_t>(length - done, VYX_FLASH_PIECE);
        request.subCommand = VYX_FLASH_WRITE;
        std::memcpy(request.data, data + done, request.length);
        const uint32_t piece = request.length;
        FlashSend(context, request);
        done += piece;
    }
    FlashRequest complete = {};
    complete.subCommand = VYX_FLASH_COMPLETE;
    FlashSend(context, complete);
    return length - done;
}

// Reads the flash back with readSubCommand in the same pieces. Returns -1 at the first piece that
// differs and 0 when every byte matched.
FSA_NODISCARD int compare_chunks(const uint8_t* data, uint32_t length, uint32_t readSubCommand, FSAAPI_CONTEXT* context) {
    uint32_t done = 0;
    while (done < length) {
        FlashRequest request = {};
        request.offset = done;
        request.length = std::min<uint32_t>(length - done, VYX_FLASH_PIECE);
        request.subCommand = readSubCommand;
        const uint32_t piece = request.length;
        FlashSend(context, request);
        if (std::memcmp(request.data, data + done, piece) != 0) {
            FW_DebugPrint("Compare Error in block starting at offset: %d (%#x)\n", static_cast<int>(done), done);
            return -1;
        }
        done += piece;
    }
    return 0;
}

// ---- writing files ----------------------------------------------------------------------------

void createHeader(const uint32_t controllerId[4], uint32_t chunkSize) {
    // Builds g_set.header and g_set.headers from g_set.count, g_set.build and g_set.images. It
    // must run before writeUFIToFile, which takes sizes and offsets from them.
    UFI_FILE_HEADER& h = g_set.header;
    std::memset(&h, 0, sizeof h);
    UfiTitle(g_set.build, h.title);
    // Checksum 0 and complement all ones act as placeholders. Their bytes add up to the same sum
    // as any checksum c and its complement ~c, because each byte pair totals 255. So the sum taken
    // over this header later still matches the header with its real fields.
    h.checksum = 0;
    h.complement = 0xFFFFFFFFu;
    std::memcpy(h.controllerId, controllerId, sizeof h.controllerId);
    const uint32_t headers = static_cast<uint32_t>(kHeader + kImageHeader * g_set.count);
    uint32_t data = 0;
    for (uint32_t i = 0; i < g_set.count; ++i) data += Pad4(g_set.images[i].length);
    // Example: images of 5 and 8 bytes sit at offsets headers and headers+8, so totalSize is
    // headers+16.
    h.totalSize = headers + data;
    h.chunkNumber = 1;
    h.chunkCount = 1;
    // Every chunk repeats the header block. The first chunk holds firstChunkSize minus headers of
    // data, each later one chunkSize minus headers. With headers 100, both sizes 1000 and 2000
    // data bytes, the first chunk takes 900, the remaining 1100 need two more, so chunkCount is 3.
    // A zero chunkSize keeps one chunk.
    if (chunkSize != 0) {
        const uint32_t first = g_set.firstChunkSize - headers;
        if (data > first) {
            const uint32_t room = chunkSize - headers;
            h.chunkCount = 1 + (data - first + room - 1) / room;
        }
    }
    h.imageCount = g_set.count;
    h.build = g_set.build;
    uint32_t offset = headers;
    for (uint32_t i = 0; i < g_set.count; ++i) {
        const ImageRecord& image = g_set.images[i];
        UFI_IMAGE_HEADER& ih = g_set.headers[i];
        ih.type = image.type;
        ih.offset = offset;
        ih.size = image.length;
        ih.checksum = calcChecksum(image.data, image.length);
        ih.build = FlashDirectoryBuild(image.data, image.length);
        const long dir = locateFlashDirectory(image.data, image.length);
        // The comparison runs only when the directory's checksum field lies inside the image. Only
        // its low 16 bits are compared, and a mismatch only reaches the debug print.
        if (dir >= 0 && static_cast<size_t>(dir) + kDirectoryChecksum + 4 <= image.length) {
            uint32_t recorded;
            std::memcpy(&recorded, image.data + dir + kDirectoryChecksum, 4);
            if ((recorded & 0xFFFF) != ih.checksum)
                FW_DebugPrint(" WARNING:Image %s calculates to checksum %04X,\nflash dir contains %04X", image.name,
                              ih.checksum, recorded);
        }
        // The next image starts after this one's padded length, which matches the data total
        // summed above.
        offset += Pad4(image.length);
    }
}

// Each chunk file begins with the file header and then all image headers.
FSA_NODISCARD bool writeUFIHeader(FILE* file) {
    if (std::fwrite(&g_set.header, kHeader, 1, file) != 1) return false;
    return g_set.count == 0 || std::fwrite(g_set.headers, kImageHeader, g_set.count, file) == g_set.count;
}

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool Exists(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

// Writes the chunk files createFilename(base, 1), (base, 2) and so on until all data is out.
FSA_NODISCARD FSA_STATUS writeUFIToFile(const char* base, uint32_t chunkSize, int overwrite) {
    const uint32_t headers = static_cast<uint32_t>(kHeader + kImageHeader * g_set.count);
    const uint32_t data = g_set.header.totalSize - headers;
    // Zero-filled below, so the padding between images is zero and adds nothing to the checksum.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[data + 4]);
    if (!buffer) {
        std::printf("Failed to allocate %d bytes for output buffer\n", static_cast<int>(g_set.header.totalSize + 4));
        return kStsNoMemory;
    }
    std::memset(buffer.get(), 0, data + 4);
    // Header offsets count from the start of the file, so the header block is subtracted to place
    // each image in the data buffer.
    for (uint32_t i = 0; i < g_set.count; ++i)
        std::memcpy(buffer.get() + (g_set.headers[i].offset - headers), g_set.images[i].data, g_set.images[i].length);

    // The set checksum is the 16-bit byte sum of header, image headers and data. It is taken while
    // the header holds chunkNumber 1, which is the header Load later places at the front of the
    // buffer it verifies.
    uint32_t sum = calcChecksum(reinterpret_cast<const uint8_t*>(&g_set.header), kHeader);
    sum += calcChecksum(reinterpret_cast<const uint8_t*>(g_set.headers), kImageHeader * g_set.count);
    sum += calcChecksum(buffer.get(), data);
    g_set.header.checksum = sum & 0xFFFF;
    g_set.header.complement = ~g_set.header.checksum;

    uint32_t written = 0;
    for (uint32_t j = 1; written < data; ++j) {
        const std::string name = createFilename(base, j, true);
        // Without overwrite, an existing name stops the write with FSA_STS_UFI_EXISTS. Chunks
        // already written stay on disk.
        if (!overwrite && Exists(name)) {
            FW_DebugPrint("Error: File %s already exists and will not be overwritten. Please try again with another "
                          "directory.\n",
                          name.c_str());
            return FSA_STS_UFI_EXISTS;
        }
        FILE* file = faux_OpenFixedStream(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, "wb");
        if (file == nullptr) {
            FW_DebugPrint("Error: Unable to open %s for output\n", name.c_str());
            return FSA_STS_FLASH_FILE_WRITE_FAILED;
        }
        g_set.header.chunkNumber = j;
        uint32_t room = data - written;
        // Each file takes the rest of the data, capped by its room less the header block. This
        // gives the same chunk count that createHeader computed.
        if (chunkSize != 0) room = std::min(room, (j == 1 ? g_set.firstChunkSize : chunkSize) - headers);
        bool ok = writeUFIHeader(file) && std::fwrite(buffer.get() + written, 1, room, file) == room;
        // A failed close also fails the write, since buffered data may not have reached the file.
        if (std::fclose(file) != 0) ok = false;
        if (!ok) {
            // chunkNumber returns to 1, here and after the loop, so g_set.header again holds the
            // value the checksum was taken over.
            g_set.header.chunkNumber = 1;
            return FSA_STS_FLASH_FILE_WRITE_FAILED;
        }
        written += room;
    }
    g_set.header.chunkNumber = 1;
    return FSA_STS_SUCCESS;
}

// ---- reading files ----------------------------------------------------------------------------

// Opens chunk j of base for reading: the lower-case name, else the upper
// case one. 592 when neither exists, 591 when it cannot be opened.
FSA_NODISCARD FSA_STATUS OpenChunk(const char* base, unsigned j, FILE** out) {
    // The lower-case name is tried first.
    std::string name = createFilename(base, j, true);
    if (!Exists(name)) {
        name = createFilename(base, j, false);
        if (!Exists(name)) return FSA_STS_UFI_MISSING;
    }
    *out = faux_OpenFixedStream(name.c_str(), O_RDONLY, "rb");
    if (*out == nullptr) return FSA_STS_UFI_OPEN_FAILED;
    return FSA_STS_SUCCESS;
}

// Deleter for File: closes the stream on reset or at scope exit.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A zero length succeeds without reading.
FSA_NODISCARD bool ReadExactly(FILE* file, void* out, size_t length) { return length == 0 || std::fread(out, 1, length, file) == length; }

// Assembles a set from chunk files into buffer: the first chunk's file header and image headers,
// then each chunk's data in order. g_set keeps the headers and the buffer only after every check
// and UfiVerifySet have passed.
FSA_NODISCARD FSA_STATUS Load(const char* base, uint8_t* buffer, size_t bufferSize) {
    // Cleared first, so a failed load leaves no buffer that Update would accept.
    g_set.loaded = nullptr;
    g_set.loadedSize = 0;
    g_set.count = 0;
    if (base == nullptr || buffer == nullptr) return FSA_STS_UFI_MISSING;

    FILE* raw = nullptr;
    FSA_STATUS opened = OpenChunk(base, 1, &raw);
    if (opened != FSA_STS_SUCCESS) return opened;
    File file(raw);

    UFI_FILE_HEADER first;
    if (!ReadExactly(file.get(), &first, kHeader)) return FSA_STS_UFI_MISSING;
    // Only the title prefix is compared. Later chunks are matched to the first by the build field.
    if (std::memcmp(first.title, UFI_TITLE, std::strlen(UFI_TITLE)) != 0) {
        FW_DebugPrint("Invalid RXT data file in current directory\n. Please try again with different directory\n");
        return FSA_STS_UFI_OPEN_FAILED;
    }
    // The set must start at chunk 1, and the image count bounds the local header tables below.
    if (first.imageCount > UFI_MAX_IMAGES || first.chunkNumber != 1) return FSA_STS_UFI_BAD_CHUNK;
    const size_t headers = kHeader + kImageHeader * first.imageCount;
    // The announced size must hold the headers and fit the caller's buffer.
    if (first.totalSize < headers || first.totalSize > bufferSize || first.chunkCount == 0 ||
        first.chunkCount > first.totalSize) {
        FW_DebugPrint("File Size Error: Expected %ld bytes of data, found %ld\n", static_cast<long>(first.totalSize),
                      0L);
        return FSA_STS_UFI_CORRUPT;
    }
    const size_t total = first.totalSize;
    g_set.build = first.build;
    // The buffer starts with the first chunk's header, which the set checksum covers.
    std::memcpy(buffer, &first, kHeader);
    UFI_IMAGE_HEADER table[UFI_MAX_IMAGES];
    for (uint32_t i = 0; i < first.imageCount; ++i)
        if (!ReadExactly(file.get(), &table[i], kImageHeader)) return FSA_STS_UFI_BAD_CHUNK;
    std::memcpy(buffer + kHeader, table, kImageHeader * first.imageCount);

    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kReadBlock]);
    if (!block) return kStsNoMemory;

    // Bytes placed in buffer so far, counted from the start, header block included.
    size_t have = headers;
    uint32_t files = 1;
    for (uint32_t j = 1;;) {
        for (;;) {
            const size_t n = std::fread(block.get(), 1, kReadBlock, file.get());
            if (n == 0) break;
            // Data beyond the announced size: the set is inconsistent.
            if (n > total - have) return FSA_STS_UFI_CORRUPT;
            // have never passes total, and total was checked against bufferSize, so the copy stays
            // inside the buffer.
            std::memcpy(buffer + have, block.get(), n);
            have += n;
        }
        // A read error, as opposed to end of file, fails the load.
        if (std::ferror(file.get())) return FSA_STS_UFI_MISSING;
        file.reset();
        ++j;
        // Stops after the last announced chunk or once all data is in. If chunkCount is 3 and the
        // data is complete after chunk 2, files is 2 and the count check below rejects the set.
        if (j > first.chunkCount || have >= total) break;
        opened = OpenChunk(base, j, &raw);
        if (opened != FSA_STS_SUCCESS) return opened;
        file.reset(raw);
        UFI_FILE_HEADER next;
        if (!ReadExactly(file.get(), &next, kHeader)) return FSA_STS_UFI_MISSING;
        if (std::memcmp(next.title, UFI_TITLE, std::strlen(UFI_TITLE)) != 0) return FSA_STS_UFI_OPEN_FAILED;
        // Each later chunk must carry the first chunk's build and its own place in the sequence.
        if (next.build != first.build) {
            FW_DebugPrint("This file is from build B%4ld, expecting B%4ld.\n", static_cast<long>(next.build),
                          static_cast<long>(first.build));
            return FSA_STS_UFI_OTHER_BUILD;
        }
        if (next.chunkNumber != j) {
            FW_DebugPrint("This file is disk %ld, looking for file on disk %ld.\n", static_cast<long>(next.chunkNumber),
                          static_cast<long>(j));
            return FSA_STS_UFI_BAD_CHUNK;
        }
        // Every chunk repeats the same image headers.
        if (next.imageCount != first.imageCount) return FSA_STS_UFI_BAD_CHUNK;
        // Read only to move the stream past this chunk's header block to its data.
        UFI_IMAGE_HEADER again[UFI_MAX_IMAGES];
        for (uint32_t i = 0; i < next.imageCount; ++i)
            if (!ReadExactly(file.get(), &again[i], kImageHeader)) return FSA_STS_UFI_MISSING;
        // Chunks opened, the first one included.
        ++files;
    }
    if (files != first.chunkCount) {
        FW_DebugPrint("File Format Error: Expected %d file chunks, found only %d\n", static_cast<int>(first.chunkCount),
                      static_cast<int>(files));
        return FSA_STS_UFI_CORRUPT;
    }
    if (have != total) {
        FW_DebugPrint("File Size Error: Expected %ld bytes of data, found %ld\n", static_cast<long>(total),
                      static_cast<long>(have));
        return FSA_STS_UFI_CORRUPT;
    }
    // Checks sizes, the set checksum and every image checksum over the assembled buffer before
    // anything is kept.
    const FSA_STATUS verified = UfiVerifySet(buffer, total);
    if (verified != FSA_STS_SUCCESS) return verified;

    g_set.header = first;
    g_set.count = first.imageCount;
    std::memcpy(g_set.headers, table, kImageHeader * first.imageCount);
    g_set.loaded = buffer;
    g_set.loadedSize = total;
    return FSA_STS_SUCCESS;
}

// ---- update and compare -----------------------------------------------------------------------

bool BuildAccepted(uint32_t adapterType, uint32_t build) {
    // Adapter types not listed accept any build. For the listed ones, the set's build must reach a
    // minimum for that type.
    switch (adapterType) {
    case 12: return build >= 4527;
    case 8:
    case 10: return build >= 3061;
    case 9:
    case 13:
    case 14: return build > 2971;
    default: return true;
    }
}

// Transfer start and compare read of an image type; false: skipped.
bool ImageRequests(uint32_t type, uint32_t* start, uint32_t* read) {
    // Types 2 and 6 use the BIOS requests, and 1, 4, 5, 7 to 12 and 14 to 16 the kernel ones.
    // Every other type (0, 3, 13 and 17 up) is skipped.
    switch (type) {
    case 2:
    case 6: *start = VYX_FLASH_START_BIOS; *read = VYX_FLASH_READ_BIOS; return true;
    case 1: case 4: case 5: case 7: case 8: case 9: case 10: case 11: case 12: case 14: case 15: case 16:
        *start = VYX_FLASH_START_KERNEL;
        *read = VYX_FLASH_READ_KERNEL;
        return true;
    default: return false;
    }
}

// With mode bit 0 set, each image is written and then read back to compare. Otherwise the images
// are only compared. The first difference ends the call.
FSA_NODISCARD FSA_STATUS Update(FSAAPI_CONTEXT* context, const uint8_t* imageSet, unsigned mode) {
    // The image set must be the one the last load verified: its headers and
    // its data belong together.
    if (imageSet == nullptr || imageSet != g_set.loaded) return FSA_STS_UFI_CORRUPT;
    // Verified again, since the caller's buffer may have changed since the load.
    if (UfiVerifySet(imageSet, g_set.loadedSize) != FSA_STS_SUCCESS) return FSA_STS_UFI_CORRUPT;
    const bool write = (mode & 1) != 0;
    // Writing the flash changes the adapter: it needs an open that may.
    if (write && !FsaAccessAllowed(FsaAccessSet::Change, context->access)) return FSA_STS_ACCESS_DENIED_WRITE;
    // Every image to be written must fit its flash before the first is
    // written, so a bad set never leaves the flash half updated.
    if (write) {
        for (uint32_t i = 0; i < g_set.count; ++i) {
            uint32_t start = 0, read = 0;
            if (!ImageRequests(g_set.headers[i].type, &start, &read)) continue;
            // A BIOS image of 70000 bytes, for example, exceeds its 65536-byte room and rejects
            // the whole set, as an empty image does.
            const uint32_t room = start == VYX_FLASH_START_BIOS ? kBiosBytes : kKernelBytes;
            if (g_set.headers[i].size == 0 || g_set.headers[i].size > room) return FSA_STS_UFI_CORRUPT;
        }
    }

    uint32_t answer[2];
    ReadControllerId(context, answer);
    const uint32_t* id = g_set.header.controllerId;
    // The header keeps four 16-bit values, and each pair is packed back into one answer word, low
    // value first: {1, 2, 3, 4} gives 0x00020001 and 0x00040003.
    const bool same = answer[0] == ((id[1] << 16) | (id[0] & 0xFFFF)) && answer[1] == ((id[3] << 16) | (id[2] & 0xFFFF));
    if (!same) {
        // A mismatch stops only a write. A compare goes on after the warning.
        if (write) {
            FW_DebugPrint("Firmware Update: Error file does not match controller type:\n");
            return FSA_STS_FLASH_WRONG_CONTROLLER;
        }
        FW_DebugPrint("Firmware Update: Warning file does not match controller type:\n");
    }
    if (write && !BuildAccepted(context->generalInfo.AdapterType, g_set.header.build))
        return FSA_STS_FLASH_BUILD_TOO_OLD;

    for (uint32_t i = 0; i < g_set.count; ++i) {
        const UFI_IMAGE_HEADER& h = g_set.headers[i];
        uint32_t start = 0, read = 0;
        if (!ImageRequests(h.type, &start, &read)) {
            FW_DebugPrint("Unknown ImageID %d.  Skipping...\n", static_cast<int>(h.type));
            continue;
        }
        // Header offsets index the whole set buffer, which starts with the file header.
        const uint8_t* data = imageSet + h.offset;
        if (write) {
            // The start request announces the image's size before its pieces follow.
            FlashRequest begin = {};
            begin.length = h.size;
            begin.subCommand = start;
            FlashSend(context, begin);
            if (flash_chunks(data, h.size, context) != 0) {
                FW_DebugPrint("Firmware Update: Error writing data, skipping image\n");
                continue;
            }
        }
        // In compare-only mode images are read back at their header sizes, without the room check
        // that writing makes.
        if (compare_chunks(data, h.size, read, context) != 0)
            return static_cast<FSA_STATUS>(write ? FSA_STS_FLASH_UPDATE_DIFFERS : FSA_STS_FLASH_COMPARE_DIFFERS);
    }
    return FSA_STS_SUCCESS;
}

// ---- save -------------------------------------------------------------------------------------

struct SavedImage {
    std::unique_ptr<uint8_t[]> data;
    uint32_t length = 0;
    uint32_t type = 0;
};

// Reads one or two images from the adapter's flash into local buffers, builds a header for them
// and writes chunk files, all within this call.
FSA_NODISCARD FSA_STATUS Save(FSAAPI_CONTEXT* context, const char* base, int overwrite) {
    FW_DebugPrint("Reading flash image from controller...");
    uint32_t answer[2];
    ReadControllerId(context, answer);
    // Splits the answer into four 16-bit values, low half first. Update packs them back the same
    // way.
    const uint32_t controllerId[4] = {answer[0] & 0xFFFF, answer[0] >> 16, answer[1] & 0xFFFF, answer[1] >> 16};

    const uint32_t type = context->generalInfo.AdapterType;
    SavedImage bios, kernel;
    bool withBios = false;
    // The adapter type decides whether a BIOS image is read and which image types are recorded.
    // Type 14 with controllerId[3] equal to 217 records kernel type 15; values not listed give 7.
    switch (type) {
    case 7: case 8: case 10: case 11: case 12:
        withBios = true;
        bios.type = (type == 7 || type == 8) ? 2 : 6;
        kernel.type = (type == 7 || type == 8) ? 1 : 5;
        break;
    case 9: kernel.type = 4; break;
    case 13: kernel.type = 11; break;
    case 14:
        kernel.type = controllerId[3] == 209 ? 14 : controllerId[3] == 217 ? 15 : controllerId[3] == 262 ? 16 : 7;
        break;
    case 15: kernel.type = 8; break;
    case 16: kernel.type = 9; break;
    case 17: kernel.type = 10; break;
    case 18: kernel.type = 12; break;
    default:
        // Nothing can be read from this adapter: no file is written, and
        // the caller hears so instead of a success.
        return FSA_STS_FLASH_READ_FAILED;
    }
    if (withBios) {
        // nothrow, so a failed allocation returns kStsNoMemory instead of throwing.
        bios.data.reset(new (std::nothrow) uint8_t[kBiosBytes]);
        if (!bios.data) {
            FW_DebugPrint("Firmware Save: Error, cannot allocate space for BIOS read (64K)\n");
            return kStsNoMemory;
        }
        bios.length = readBIOS(context, bios.data.get(), kBiosBytes);
        if (bios.length == 0) {
            FW_DebugPrint("Firmware Save: Error, cannot read BIOS\n");
            return FSA_STS_FLASH_READ_FAILED;
        }
    }
    kernel.data.reset(new (std::nothrow) uint8_t[kKernelBytes]);
    if (!kernel.data) {
        FW_DebugPrint("Firmware Save: Error, cannot allocate space for KERNEL read (2MB)\n");
        return kStsNoMemory;
    }
    kernel.length = readFLASH(context, kernel.data.get(), kKernelBytes);
    if (kernel.length == 0) {
        FW_DebugPrint("Firmware Save: Error, cannot read KERNEL\n");
        return FSA_STS_FLASH_READ_FAILED;
    }

    // A save replaces g_set's headers, so an earlier loaded buffer no longer matches them and
    // Update must reject it.
    g_set.loaded = nullptr;
    g_set.loadedSize = 0;
    g_set.count = 0;
    // Records go in BIOS first, then kernel, so count reaches at most 2.
    auto add = [](const SavedImage& image) {
        ImageRecord& r = g_set.images[g_set.count++];
        std::snprintf(r.name, sizeof r.name, "%s", ImageName(image.type));
        r.type = image.type;
        r.length = image.length;
        r.data = image.data.get();
    };
    if (withBios) add(bios);
    add(kernel);
    const uint32_t build = FlashDirectoryBuild(kernel.data.get(), kernel.length);
    g_set.build = build != 0 ? build : kNoDirectoryBuild;
    createHeader(controllerId, UFI_SAVE_CHUNK);
    const FSA_STATUS status = writeUFIToFile(base, UFI_SAVE_CHUNK, overwrite);
    // The records point into bios and kernel, which are freed on return. Clearing them leaves no
    // dangling pointers in g_set.
    for (uint32_t i = 0; i < g_set.count; ++i) g_set.images[i].data = nullptr;
    return status;
}

}  // namespace

// Drops base's extension, and a "0d" tail just before it as an old chunk number, then appends the
// number and extension. "dir/fw01.ufi" with 2 gives "dir/fw02.ufi"; "dir/fw.bin" with 1 gives
// "dir/fw01.ufi".
std::string createFilename(const std::string& base, unsigned number, bool lowerCase) {
    const size_t slash = base.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = base.rfind('.');
    std::string stem = base;
    // The dot must leave at least two name characters in front of it. Otherwise the whole base is
    // kept, so "a.x" becomes "a.x01.ufi". A dot in a directory lies before nameStart and never
    // qualifies.
    if (dot != std::string::npos && dot >= nameStart + 2) {
        stem = base.substr(0, dot);
        if (base[dot - 2] == '0' && base[dot - 1] >= '0' && base[dot - 1] <= '9') stem = base.substr(0, dot - 2);
    }
    char suffix[32];
    // %02u pads to two digits; 123 would still print three.
    std::snprintf(suffix, sizeof suffix, "%02u%s", number, lowerCase ? ".ufi" : ".UFI");
    return stem + suffix;
}

// The byte sum is cut to 16 bits, so byte order does not matter and zero bytes add nothing.
uint16_t calcChecksum(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

// Returns the offset of the first occurrence of the 32-byte signature, or -1 when it is absent or
// the data is shorter. The first-byte test skips the full compare at most positions.
long locateFlashDirectory(const uint8_t* data, size_t length) {
    if (data == nullptr || length < 32) return -1;
    for (size_t i = 0; i + 32 <= length; ++i)
        if (data[i] == static_cast<uint8_t>(kDirectorySignature[0]) && std::memcmp(data + i, kDirectorySignature, 32) == 0)
            return static_cast<long>(i);
    return -1;
}

uint32_t FlashDirectoryBuild(const uint8_t* data, size_t length) {
    const long at = locateFlashDirectory(data, length);
    // Returns 0 when there is no directory or its build field would run past the data.
    if (at < 0 || static_cast<size_t>(at) + kDirectoryBuild + 4 > length) return 0;
    uint32_t build;
    std::memcpy(&build, data + at + kDirectoryBuild, 4);
    return build;
}

void UfiTitle(uint32_t build, char title[32]) {
    std::memset(title, 0, 32);
    // The title is UFI_TITLE, " B", the build modulo 10000 in four digits and a trailing 0x1A
    // byte, so build 12345 appears as B2345.
    std::snprintf(title, 32, "%s B%04u\x1A", UFI_TITLE, build % 10000);
}

FSA_STATUS UfiVerifySet(const uint8_t* buffer, size_t total) {
    if (buffer == nullptr || total < kHeader) return FSA_STS_UFI_CORRUPT;
    UFI_FILE_HEADER h;
    std::memcpy(&h, buffer, kHeader);
    if (h.imageCount > UFI_MAX_IMAGES) return FSA_STS_UFI_BAD_CHUNK;
    const size_t headers = kHeader + kImageHeader * h.imageCount;
    // The announced size must equal the given size exactly and hold the header block.
    if (h.totalSize != total || total < headers) return FSA_STS_UFI_CORRUPT;
    const uint16_t sum = calcChecksum(buffer, total);
    // The byte sum of the whole buffer, stored checksum and complement included, must equal the
    // checksum. A written set passes because those two fields add up to the same sum as the
    // placeholders they replaced. The checksum must also fit in 16 bits, and the complement must
    // be its exact bitwise not.
    if (sum != (h.checksum & 0xFFFF) || h.checksum > 0xFFFF || h.complement != ~h.checksum) {
        FW_DebugPrint("Checksum Error: Expected checksum %04X, data checksums to %04X\n", h.checksum, sum);
        return FSA_STS_UFI_CORRUPT;
    }
    for (uint32_t i = 0; i < h.imageCount; ++i) {
        UFI_IMAGE_HEADER ih;
        std::memcpy(&ih, buffer + kHeader + kImageHeader * i, kImageHeader);
        // Written as size > total - offset so that a large size cannot wrap the sum. Each image
        // must start after the header block.
        if (ih.offset < headers || ih.offset > total || ih.size > total - ih.offset) return FSA_STS_UFI_CORRUPT;
        const uint16_t imageSum = calcChecksum(buffer + ih.offset, ih.size);
        if (imageSum != (ih.checksum & 0xFFFF)) {
            FW_DebugPrint("Checksum Error: Image %i checksum %04X expected, %04X found\n", static_cast<int>(i),
                          ih.checksum, imageSum);
            return FSA_STS_UFI_CORRUPT;
        }
    }
    return FSA_STS_SUCCESS;
}

// Runs under read access to the handle. A null base is rejected before any adapter request.
FSA_STATUS FsaReadFlashToFile(void* handle, const char* base, int overwrite) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        if (base == nullptr) return 7;
        return Save(context, base, overwrite);
    });
}

// Needs no handle, since loading only reads files into the caller's buffer of bufferSize bytes.
FSA_STATUS FsaCreateUFIfromFileEx(const char* base, unsigned char* buffer, size_t bufferSize) {
    return Load(base, buffer, bufferSize);
}

// The caller's buffer must hold FSA_UFI_BUFFER_SIZE bytes.
FSA_STATUS FsaCreateUFIfromFile(const char* base, unsigned char* buffer) {
    return Load(base, buffer, FSA_UFI_BUFFER_SIZE);
}

// Entered with read access only. Update itself demands change access before it writes.
FSA_STATUS FsaUpdateFlashImages(const unsigned char* imageSet, unsigned mode, void* handle) {
    return FsaGuardedCall(handle, FsaAccessSet::Read,
                          [&](FSAAPI_CONTEXT* context) { return Update(context, imageSet, mode); });
}
