// Fixed platform paths (/dev, /dev/rdsk, /tmp, /etc) are taken under the
// directory named by VYX_ROOT when it is set, so that tests and the emulator
// never touch the real paths.
#ifndef FSA_UNIX_VYX_ROOT_H
#define FSA_UNIX_VYX_ROOT_H

#include <string>

// VYX_ROOT joined with an absolute fixed path; the path itself when unset.
std::string VyxRootedPath(const std::string& fixedPath);

#endif
