// The handles this process opened and has not closed, for the server's
// ping check.
#ifndef FSA_CORE_OPEN_REGISTRY_H
#define FSA_CORE_OPEN_REGISTRY_H

#include <cstdint>
#include <vector>

void FsaRegisterOpenContext(uint32_t handle);
void FsaUnregisterOpenContext(uint32_t handle);
std::vector<uint32_t> FsaOpenHandles();

#endif
