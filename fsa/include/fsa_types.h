// Basic types shared by the FSA library and the programs that link it.
#ifndef FSA_TYPES_H
#define FSA_TYPES_H

#include <cstdint>
#include <cwchar>

typedef uint32_t FSA_STATUS;

// On every function that returns a status, so that a status nobody looks at
// fails the build. A status dropped on purpose is cast to void, with a
// comment saying why that is safe there.
#define FSA_NODISCARD [[nodiscard]]

// A status thrown instead of returned. Inside the library every failure
// travels so and is caught at the entry point; the raw block call
// (FsaSendReceiveFib) lets a transport failure reach its caller this way,
// and the caller catches it by this type.
struct FSA_THROWN_STATUS {
    FSA_STATUS status;
};

// Status values that recur everywhere; the rest are used as plain numbers.
enum : FSA_STATUS {
    FSA_STS_SUCCESS = 1,
    FSA_STS_INVALID_HANDLE = 9,
    FSA_STS_ACCESS_DENIED_WRITE = 122,
    FSA_STS_ACCESS_DENIED_READ = 123,
    FSA_STS_ACCESS_DENIED_RAW = 124,
    FSA_STS_ADAPTER_PAUSED = 129,
    FSA_STS_PARTNER_CAME_ONLINE = 512,
};

// Statuses of a read of the adapter's configuration that may mean the
// configuration moved under the read; the library and the command line
// name them alike.
enum : FSA_STATUS {
    FSA_STS_NO_SUCH_CONTAINER = 11,
    FSA_STS_DRIVE_UNAVAILABLE = 12,
    FSA_STS_WRONG_RESPONSE = 38,
    FSA_STS_PARTITION_READ_FAILED = 39,
    FSA_STS_CONTAINER_MOVE_FAILED = 43,
    FSA_STS_SCSI_DEVICE_FAILED = 72,
    FSA_STS_CONFIGURATION_CHANGED = 330,
    FSA_STS_NAME_READ_FAILED = 349,
};

typedef enum {
    FSA_ACC_READ_ONLY = 0,
    FSA_ACC_READ_WRITE = 1,
    FSA_ACC_LL_READ_ONLY = 2,
    FSA_ACC_LL_READ_WRITE = 3,
    FSA_ACC_SNAPSHOT = 4,
    FSA_ACC_LL_SNAPSHOT = 5,
    FSA_ACC_UTILITY = 6,
    FSA_ACC_UNKNOWN = 7,
    FSA_VYX_CLUSTER_MANAGER = 8,
    FSA_VYX_LL_CLUSTER_MANAGER = 9,
} FSA_ACCESS;

typedef enum {
    FSA_CONNECTION_LOCAL = 0,
    FSA_CONNECTION_REMOTE = 1,
} FSA_CONNECTION_TYPE;

// 0: a checking function throws its failure status; any other value: it
// returns it.
typedef uint32_t FSA_THROW_MODE;
enum : FSA_THROW_MODE { FSA_THROW_IT = 0, FSA_RETURN_IT = 1 };

#endif
