// Texts of the diagnostic dumps that tests check on their own.
#ifndef FSA_SERVICES_DIAGNOSTICS_TEXT_H
#define FSA_SERVICES_DIAGNOSTICS_TEXT_H

#include <cstdint>
#include <string>

// A size in 512-byte blocks as the dumps show it: "%4dKB" up to 1024 KB,
// "%4.1fMB" or "%4dMB" up to 1 GB, "%4.1fGB" or "%4dGB" above.
std::string SizeString(uint64_t blocks);

#endif
