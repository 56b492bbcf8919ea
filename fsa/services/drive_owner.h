// Who may write a drive: the one check every writer of a drive or of its
// partitions calls before it sends anything that changes the drive.
//
// A drive on a bus the cluster partners share belongs to the owner of its
// disk set: a set this adapter owns (attached or not) is written here, a
// set the partner owns is written by the partner, and a set owned by
// nobody or by a node outside the pair is written by neither. A set a node
// outside the pair owns is written by neither on any bus, shared or not. A
// drive in no disk set, any other drive on a bus that is not shared and any
// drive of an adapter that is not clustered are written here.
#ifndef FSA_SERVICES_DRIVE_OWNER_H
#define FSA_SERVICES_DRIVE_OWNER_H

#include "fsa_container.h"

struct FSAAPI_CONTEXT;

enum class DsDriveWriter { Here, Partner };

// Here or, when the partner owns the drive's set and this context holds
// the partner's handle, Partner (the caller hands the request over to the
// partner). Throws FSA_STS_DS_NOT_IN_SET for a set owned by neither adapter of the pair,
// 633 for the partner's set without a handle of the partner, and the
// failure of a read that could not tell who owns the drive.
DsDriveWriter DS_DriveWriter(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE& drive);

// For writers that write here only: Partner is refused with 633 as well.
void DS_ThrowIfDriveNotWrittenHere(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE& drive);

#endif
