// Cluster commands (FIB 550) the container layer reads: drive information
// with its disk set, the adapter's cluster information and the mapping of
// bus numbers between the two adapters of a clustered pair.
#ifndef FSA_SERVICES_CLUSTER_QUERY_H
#define FSA_SERVICES_CLUSTER_QUERY_H

#include <cstdint>

#include "fsa_container.h"
#include "fsa_disksets.h"

struct FSAAPI_CONTEXT;

enum : FSA_STATUS {
    FSA_STS_DS_PAYLOAD_TOO_LARGE = 423,
    FSA_STS_DS_FAILED = 427,
    FSA_STS_DS_NO_BUS_MAPPING = 433,
};

// One cluster command; never throws. A request or reply above 472 bytes
// gives 423 before anything is sent; the reply payload is copied (replyLength
// bytes) even when the cluster status is a failure.
FSA_NODISCARD FSA_STATUS DS_SendReceiveFIB(FSAAPI_CONTEXT* context, uint32_t code, const void* request, uint32_t requestLength,
                             void* reply, uint32_t replyLength);
FSA_NODISCARD FSA_STATUS DS_MapClusterStatus(uint32_t clusterStatus);

// Drive information by device number; channelKind (when given) always
// receives the reply's channel kind. FSA_STS_DS_NOT_IN_SET: the drive is in no disk set.
// owner, when given, is the owner of the drive's set as the adapter names
// it, also for a set on buses only this adapter sees (which reads as no set
// here): 0 for a drive in no set.
FSA_NODISCARD FSA_STATUS DS_GetDriveInfo(FSAAPI_CONTEXT* context, uint32_t device, FSA_DISK_SET_INFO* info,
                                         uint32_t* channelKind, uint64_t* owner = nullptr);

// The context's cluster information (all out-arguments optional).
FSA_NODISCARD FSA_STATUS DS_GetClusterInfo(FSAAPI_CONTEXT* context, char* name51, char* name16, uint64_t* partnerId,
                             uint32_t* sharedMask, uint32_t* busCount, uint32_t* busRecords);
int32_t DS_MapToPartnerBus(FSAAPI_CONTEXT* context, uint32_t bus);
int32_t DS_MapPartnerToLocalBus(FSAAPI_CONTEXT* context, uint32_t partnerBus);

// Creation stamp (packed as a disk-set number) to its eight 16-bit fields.
FSA_DISK_SET_TIME ConvertDiskSetCreationTimeStampToFsaTime(uint64_t stamp);
// A 120-byte disk-set record as the caller's information (attached 1).
void DS_RecordToInfo(const uint8_t* record, FSA_DISK_SET_INFO* info);

// The serial (low word) of a disk-set owner id.
inline uint32_t FsaGetSerialFromDSOwner(uint32_t ownerLow, uint32_t /*ownerHigh*/) { return ownerLow; }
uint64_t DS_OwnerIdOf(const FSAAPI_CONTEXT* context);

#endif
