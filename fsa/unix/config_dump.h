// The configuration dump file: the adapter's slice count, serial number,
// NVRAM and the first 64 KB of every slice, for engineers to read offline.
#ifndef FSA_UNIX_CONFIG_DUMP_H
#define FSA_UNIX_CONFIG_DUMP_H

#include <cstdint>

#include "fsa_types.h"

struct FSAAPI_CONTEXT;

enum : FSA_STATUS {
    FSA_STS_DUMP_NO_MEMORY = 91,
    FSA_STS_DUMP_CREATE = 162,
    FSA_STS_DUMP_SEEK = 163,
    FSA_STS_DUMP_WRITE = 164,
    FSA_STS_DUMP_READ = 165,
};

// File layout (little-endian): the slice count at 0, the 8-byte serial
// number record at 4, 8192 bytes of NVRAM at 512, then slice i's first
// 65536 bytes at 8704 + i x 65536. Bytes not written are 0.
constexpr uint32_t kDumpSerialOffset = 4;
constexpr uint32_t kDumpNvramOffset = 512;
constexpr uint32_t kDumpNvramBytes = 8192;
constexpr uint32_t kDumpSlicesOffset = kDumpNvramOffset + kDumpNvramBytes;
constexpr uint32_t kDumpSliceBytes = 65536;

// Writes the dump to path; failures are thrown: 91 no memory for the image,
// 162 the file cannot be created, 165 a slice cannot be read, 163 / 164 the
// file cannot be rewound / written. A symbolic link at path is refused
// (162) rather than followed.
void faos_MiscDumpConfigData(FSAAPI_CONTEXT* context, const char* path);

#endif
