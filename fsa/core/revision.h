// Revision numbers of the library and the compatibility rules between the
// calling program, the library, the driver and the adapter.
#ifndef FSA_CORE_REVISION_H
#define FSA_CORE_REVISION_H

#include <cstdint>

#include "fsa_adapter.h"

enum RevComponent : uint32_t {
    REV_COMPONENT_CALLER = 1,
    REV_COMPONENT_LIBRARY = 4,
    REV_COMPONENT_DRIVER = 6,
    REV_COMPONENT_FIRMWARE = 7,
};

enum : uint32_t { FSA_LIBRARY_EXTERNAL_REV = 0x01000400, FSA_LIBRARY_BUILD = 5263 };

uint32_t RevGetExternalRev();
uint32_t RevGetBuildNumber();
void RevGetFullRevision(FsaRevision* out);

// 1 when a component `asking` accepts `other` at build number `build`.
FSA_NODISCARD int RevCheckCompatibility(uint32_t asking, uint32_t other, unsigned long build);

#endif
