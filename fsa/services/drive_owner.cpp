#include "fsa/services/drive_owner.h"

#include <cstring>

#include "fsa/core/context.h"
#include "fsa/core/open.h"
#include "fsa/core/status.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_query.h"
#include "fsa_disksets.h"

DsDriveWriter DS_DriveWriter(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE& drive) {
    // Only a clustered adapter has buses it shares; asking nothing of any
    // other keeps its writers as they are.
    if (!IsAdapterClustering(ctx)) return DsDriveWriter::Here;
    FSA_DISK_SET_INFO info;
    std::memset(&info, 0, sizeof info);
    uint64_t owner = 0;
    const FSA_STATUS inSet = DS_GetDriveInfo(ctx, SCSI_GetInternalID(ctx, &drive), &info, nullptr, &owner);
    // Whose drive it is could not be read: writing it here could wipe a
    // drive another node owns.
    if (inSet != FSA_STS_SUCCESS && inSet != FSA_STS_DS_NOT_IN_SET) FsaThrowStatus(inSet);
    // A drive in no set, or of a set on buses only this adapter sees (read
    // as no set) that this adapter owns or nobody does, is written here.
    if (inSet == FSA_STS_DS_NOT_IN_SET && (owner == 0 || owner == DS_OwnerIdOf(ctx))) return DsDriveWriter::Here;
    if (inSet == FSA_STS_SUCCESS) owner = info.owner;
    if (owner != 0 && owner == DS_OwnerIdOf(ctx)) return DsDriveWriter::Here;
    uint32_t sharedMask = 0;
    uint64_t partnerId = 0;
    const FSA_STATUS cluster = DS_GetClusterInfo(ctx, nullptr, nullptr, &partnerId, &sharedMask, nullptr, nullptr);
    if (cluster != FSA_STS_SUCCESS) FsaThrowStatus(cluster);
    // A set a node outside the pair owns is that node's, on whatever bus
    // its drives are.
    if (owner != 0 && owner != partnerId) FsaThrowStatus(FSA_STS_DS_NOT_IN_SET);
    // Any other set on a bus only this adapter sees is this adapter's.
    if (inSet == FSA_STS_DS_NOT_IN_SET || ((sharedMask >> (drive.scsi.bus % 32)) & 1) == 0) return DsDriveWriter::Here;
    if (owner == 0) FsaThrowStatus(FSA_STS_DS_NOT_IN_SET);
    if (ctx->partnerHandle == 0) FsaThrowStatus(FSA_STS_DS_PARTNERS_DRIVE);
    return DsDriveWriter::Partner;
}

void DS_ThrowIfDriveNotWrittenHere(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE& drive) {
    if (DS_DriveWriter(ctx, drive) == DsDriveWriter::Partner) FsaThrowStatus(FSA_STS_DS_PARTNERS_DRIVE);
}
