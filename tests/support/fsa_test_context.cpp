/*
 * Gives each test a fresh directory under $TMPDIR (or /tmp) with dev and tmp subdirectories,
 * points VYX_ROOT at it, and on destruction restores the previous VYX_ROOT and deletes the tree.
 */
#include "fsa_test_context.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

TempRoot::TempRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/vyxroot.XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    path_ = made != nullptr ? made : "";
    mkdir((path_ + "/dev").c_str(), 0755);
    mkdir((path_ + "/tmp").c_str(), 0777);
    if (const char* old = std::getenv("VYX_ROOT")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    setenv("VYX_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
    if (hadPrevious_)
        setenv("VYX_ROOT", previous_.c_str(), 1);
    else
        unsetenv("VYX_ROOT");
    if (!path_.empty()) {
        // chmod runs first so that a subtree a test left unreadable or unwritable can still be
        // removed by rm.
        std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
        int rc = std::system(command.c_str());
        (void)rc;
    }
}
