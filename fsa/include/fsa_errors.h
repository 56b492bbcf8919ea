// Status texts: the catalogue text of every library status.
#ifndef FSA_ERRORS_H
#define FSA_ERRORS_H

#include "fsa_types.h"

// text must hold 320 bytes (320 wide characters for the wide forms).
int FsaGetErrorTextA(FSA_STATUS status, char* text);
int FsaGetErrorTextW(FSA_STATUS status, wchar_t* text);
int FsaPutErrorTextA(FSA_STATUS status, char* text);
int FsaPutErrorTextW(FSA_STATUS status, wchar_t* text);

#endif
