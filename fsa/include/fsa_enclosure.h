// Enclosure management (FsaEnclosureMgt), the adapter's firmware in user
// flash image files (save, load, update and compare), and the benchmark
// option.
#ifndef FSA_ENCLOSURE_H
#define FSA_ENCLOSURE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fsa_types.h"

// Statuses of these services.
enum : FSA_STATUS {
    FSA_STS_ENCL_FAILED = 257,
    FSA_STS_ENCL_BAD_SUBCOMMAND = 262,
    FSA_STS_ENCL_BAD_ARGUMENT = 263,
    FSA_STS_ENCL_BAD_COMMAND = 264,
    FSA_STS_ENCL_BUSY = 265,
    FSA_STS_ENCL_NOT_INSTALLED = 266,
    FSA_STS_SCSI_ID_IN_USE = 298,
    FSA_STS_FLASH_READ_FAILED = 585,
    FSA_STS_FLASH_FILE_WRITE_FAILED = 586,
    FSA_STS_FLASH_COMPARE_DIFFERS = 587,
    FSA_STS_FLASH_UPDATE_DIFFERS = 588,
    FSA_STS_FLASH_WRONG_CONTROLLER = 590,
    FSA_STS_UFI_OPEN_FAILED = 591,
    FSA_STS_UFI_MISSING = 592,
    FSA_STS_UFI_OTHER_BUILD = 593,
    FSA_STS_UFI_BAD_CHUNK = 594,
    FSA_STS_UFI_CORRUPT = 595,
    FSA_STS_UFI_EXISTS = 596,
    FSA_STS_FLASH_BUILD_TOO_OLD = 603,
};

#pragma pack(push, 4)

// One enclosure request. data receives the answer for the transfer kinds 0,
// 0x40 and 0x80; for the kinds 0x4000 (receive) and 0x8000 (send) its first
// bytes instead hold a pointer to the caller's buffer of bufferLength bytes
// (FsaEnclosureSetBuffer / FsaEnclosureGetBuffer).
struct FSA_ENCLOSURE_MGT {
    int32_t command;          // 0 to 101 (component kind)
    uint32_t subCommand;      // below 0x8003 (request code)
    uint32_t argument[3];     // enclosure, component (-1: all), argument
    uint32_t notSent[2];
    uint32_t bufferLength;
    uint32_t transferKind;    // written by the library
    uint8_t data[332];
};

#pragma pack(pop)
static_assert(sizeof(FSA_ENCLOSURE_MGT) == 368, "enclosure request is 368 bytes");
static_assert(offsetof(FSA_ENCLOSURE_MGT, data) == 36, "data area at 36");

inline void FsaEnclosureSetBuffer(FSA_ENCLOSURE_MGT* request, void* buffer) {
    std::memcpy(request->data, &buffer, sizeof buffer);
}
inline void* FsaEnclosureGetBuffer(const FSA_ENCLOSURE_MGT* request) {
    void* buffer;
    std::memcpy(&buffer, request->data, sizeof buffer);
    return buffer;
}

FSA_NODISCARD FSA_STATUS FsaEnclosureMgt(void* handle, FSA_ENCLOSURE_MGT* request);

// Saves the adapter's flash images to the chunk files of base (base with
// the chunk number and ".ufi" appended); overwrite 0 refuses existing files.
FSA_NODISCARD FSA_STATUS FsaReadFlashToFile(void* handle, const char* base, int overwrite);
// Loads the image set of the chunk files of base into buffer, which holds
// bufferSize bytes (the total size the files announce must fit).
FSA_NODISCARD FSA_STATUS FsaCreateUFIfromFileEx(const char* base, unsigned char* buffer, size_t bufferSize);
// As FsaCreateUFIfromFileEx with a buffer of FSA_UFI_BUFFER_SIZE bytes.
FSA_NODISCARD FSA_STATUS FsaCreateUFIfromFile(const char* base, unsigned char* buffer);
constexpr size_t FSA_UFI_BUFFER_SIZE = 3145728;
// Writes (mode 1: write, then compare) or compares (mode 0) the image set
// the last load left in imageSet.
FSA_NODISCARD FSA_STATUS FsaUpdateFlashImages(const unsigned char* imageSet, unsigned mode, void* handle);

#endif
