/*
 * Creates, maps and removes the event page file of one adapter. Create replaces a regular file
 * left at the path with a new one sized to VYX_EVENT_PAGE_SIZE, maps it shared, sets the sequence
 * to 1 and stores the magic last. Remove unmaps and unlinks it, and Sequence hands out the mapped
 * counter word.
 */
#include "event_page.h"

#include "vyx_wire.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyxemu {

bool EventPage::Create(const std::string& path, std::string& error) {
    Remove();
    struct stat st;
    // lstat is used rather than stat, so a symbolic link at the path is refused as not a regular
    // file instead of being followed.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error = path + ": exists and is not a regular file";
            return false;
        }
        unlink(path.c_str());
    }
    // O_EXCL with O_NOFOLLOW makes the open fail if anything reappeared at the path after the
    // unlink, so an existing file is never written through.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // open applies the process umask to 0644; fchmod sets the mode exactly.
    fchmod(fd, 0644);
    void* map = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(VYX_EVENT_PAGE_SIZE)) == 0)
        map = mmap(nullptr, VYX_EVENT_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // errno is saved before close can change it, so the message names the ftruncate or mmap
    // failure.
    int err = errno;
    close(fd);
    if (map == MAP_FAILED) {
        unlink(path.c_str());
        error = path + ": " + std::strerror(err);
        return false;
    }
    page_ = static_cast<VYX_EVENT_PAGE*>(map);
    page_->Sequence = 1;
    // The release store comes after Sequence is set, so a reader that loads the magic with acquire
    // order also sees the starting sequence.
    __atomic_store_n(&page_->Magic, VYX_EVENT_PAGE_MAGIC, __ATOMIC_RELEASE);
    path_ = path;
    return true;
}

void EventPage::Remove() {
    if (page_ == nullptr) return;
    munmap(page_, VYX_EVENT_PAGE_SIZE);
    page_ = nullptr;
    unlink(path_.c_str());
    path_.clear();
}

std::uint64_t* EventPage::Sequence() { return page_ != nullptr ? &page_->Sequence : nullptr; }

}  // namespace vyxemu
