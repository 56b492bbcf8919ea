// Status texts: the catalogue text of every library status.
#ifndef FSA_ERRORS_H
#define FSA_ERRORS_H

#include "fsa_types.h"

// Statuses of steps that could not be carried out whole.
enum : FSA_STATUS {
    // The container's file system was cleared before its destroy failed.
    FSA_STS_FS_CLEARED_NOT_DELETED = 618,
    // An offset or a size that 32 bits of 512-byte blocks cannot carry.
    FSA_STS_OFFSET_BEYOND_WORD = 619,
    FSA_STS_SIZE_BEYOND_WORD = 620,
};

// text must hold 320 bytes (320 wide characters for the wide forms).
FSA_NODISCARD int FsaGetErrorTextA(FSA_STATUS status, char* text);
FSA_NODISCARD int FsaGetErrorTextW(FSA_STATUS status, wchar_t* text);
FSA_NODISCARD int FsaPutErrorTextA(FSA_STATUS status, char* text);
FSA_NODISCARD int FsaPutErrorTextW(FSA_STATUS status, wchar_t* text);

#endif
