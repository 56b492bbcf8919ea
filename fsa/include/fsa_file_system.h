// The file system on a container as the host sees it. On this platform the
// host side keeps no such file system: the query answers 514.
#ifndef FSA_FILE_SYSTEM_H
#define FSA_FILE_SYSTEM_H

#include <cstdint>

#include "fsa_container.h"

struct FSA_FILE_SYSTEM_PARAMETERS {
    uint32_t FragmentSize;
    uint32_t BlockSize;
    uint64_t MaxExtension;  // bytes the file system can grow to
    uint32_t InodeDensity;
};

struct FSA_FILE_SYSTEM_INFO {
    uint32_t ContainerNumber;
    uint64_t TotalSize;  // bytes
    uint64_t FreeSpace;  // bytes
};

// The file-system data of a container; a container the cluster partner owns
// is asked of the partner.
FSA_NODISCARD FSA_STATUS FsaGetFileSystemData(void* handle, const tag_FSA_CONTAINER* container,
                                FSA_FILE_SYSTEM_PARAMETERS* parameters, FSA_FILE_SYSTEM_INFO* info);

#endif
