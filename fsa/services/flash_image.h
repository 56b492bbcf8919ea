// User flash image (UFI) files and the flash transfers behind
// FsaReadFlashToFile, FsaCreateUFIfromFile and FsaUpdateFlashImages.
//
// A UFI file is a 76-byte header, one 20-byte header per image, then the
// images, each padded to a multiple of 4 bytes; a large set is split over
// chunk files that each repeat the headers. Everything read from a file is
// checked against the file header and the caller's buffer before it is
// used, and the whole set is verified before anything is written to flash.
#ifndef FSA_SERVICES_FLASH_IMAGE_H
#define FSA_SERVICES_FLASH_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "fsa_types.h"

#pragma pack(push, 1)
struct UFI_FILE_HEADER {
    char title[32];
    uint32_t checksum;
    uint32_t complement;
    uint32_t controllerId[4];
    uint32_t totalSize;
    uint32_t chunkNumber;
    uint32_t chunkCount;
    uint32_t imageCount;
    uint32_t build;
};
struct UFI_IMAGE_HEADER {
    uint32_t type;
    uint32_t offset;
    uint32_t size;
    uint32_t checksum;
    uint32_t build;
};
#pragma pack(pop)
static_assert(sizeof(UFI_FILE_HEADER) == 76, "UFI file header is 76 bytes");
static_assert(sizeof(UFI_IMAGE_HEADER) == 20, "UFI image header is 20 bytes");

constexpr uint32_t UFI_MAX_IMAGES = 32;
constexpr uint32_t UFI_FIRST_CHUNK = 1000000;
constexpr uint32_t UFI_SAVE_CHUNK = 0x163000;
extern const char UFI_TITLE[];  // "Korvane User Flash Image"

// The chunk file name of base: the last "." of the file name (not of a
// directory) and the extension after it are dropped, with a previous chunk
// number ("0" and a digit) before it; then the number as "%02d" and ".ufi"
// or ".UFI".
std::string createFilename(const std::string& base, unsigned number, bool lowerCase);
// 16-bit wrapping byte sum.
uint16_t calcChecksum(const uint8_t* bytes, size_t length);
// Offset of the first flash directory in data, or -1.
long locateFlashDirectory(const uint8_t* data, size_t length);
// The build in data's flash directory, or 0 without one.
uint32_t FlashDirectoryBuild(const uint8_t* data, size_t length);
// The title of a file of that build (32 bytes, zero-filled).
void UfiTitle(uint32_t build, char title[32]);

// Checks a loaded image set (headers at the front of buffer, total bytes):
// counts, offsets, sizes and checksums. 1 or 595 (594 for an image count
// over 32).
FSA_NODISCARD FSA_STATUS UfiVerifySet(const uint8_t* buffer, size_t total);

#endif
