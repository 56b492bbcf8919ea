/*
 * Puts a fixed path under the VYX_ROOT directory with its trailing slashes trimmed, or returns the
 * path unchanged when VYX_ROOT is unset or empty.
 */
#include "fsa/unix/vyx_root.h"

#include <cstdlib>

std::string VyxRootedPath(const std::string& fixedPath) {
    const char* root = std::getenv("VYX_ROOT");
    if (root == nullptr || *root == '\0') return fixedPath;
    std::string joined(root);
    while (!joined.empty() && joined.back() == '/') joined.pop_back();
    // A slash is added only where the path lacks one: root "/srv/" and path "dev" give "/srv/dev".
    if (fixedPath.empty() || fixedPath.front() != '/') joined.push_back('/');
    return joined + fixedPath;
}
