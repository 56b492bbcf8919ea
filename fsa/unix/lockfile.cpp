#include "fsa/unix/lockfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "fsa/core/status.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/adapter_device.h"
#include "fsa/unix/trace.h"
#include "fsa/unix/vyx_root.h"

CAdapterLockHandler clsALH;

namespace {

unsigned nGlobalLockCount = 0;
unsigned lockWaitLimit = 120000;

[[noreturn]] void ThrowLockFailure(FAUX_DETAIL detail, FSA_STATUS status, int err) {
    FsaUxDbgFilePrintf(FAUX_MOD_LOCK, 3, "-- CLock: throw %u, errno=%d:%s\n", status, err, faux_ErrnoText(err));
    (void)faux_FmtErrnoDetail(detail, err);  // the detail only adds to the status thrown
    FsaThrowStatus(status);
}

// A lock file is used only when it is a regular file we could open without
// following a link.
bool IsRegularFile(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void faux_SetLockWaitLimitForTest(unsigned ms) { lockWaitLimit = ms; }

std::string faux_LockFilePath(const char* adapter) {
    if (!faux_IsAdapterNameValid(adapter)) return std::string();
    std::string name(adapter);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return VyxRootedPath("/tmp") + "/." + name + "lock";
}

CLock::CLock(const char* adapter) : id(nGlobalLockCount), path(faux_LockFilePath(adapter)), fd(-1), next(nullptr), users(0) {
    nGlobalLockCount = nGlobalLockCount >= 9999 ? 0 : nGlobalLockCount + 1;
}

CLock::~CLock() {
    try {
        CloseLock();
    } catch (const FSA_THROWN_STATUS&) {
    }
}

int CLock::OpenLock(const char*, int wait) {
    if (path.empty()) ThrowLockFailure(FAUX_DETAIL_LOCK_OPEN, FSA_STS_UX_LOCK_OPEN_FAILED, EINVAL);
    int err = 0;
    for (unsigned waited = 0;;) {
        int opened = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0 && errno == ENOENT) {
            CreateLock();
            opened = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        }
        if (opened >= 0) {
            if (IsRegularFile(opened)) {
                fd = opened;
                return 1;
            }
            close(opened);
            ThrowLockFailure(FAUX_DETAIL_LOCK_OPEN, FSA_STS_UX_LOCK_OPEN_FAILED, EINVAL);
        }
        err = errno;
        // A symbolic link at the lock path is refused, never followed; nor
        // does waiting turn a directory into a lock file.
        if (err == ELOOP || err == EISDIR) ThrowLockFailure(FAUX_DETAIL_LOCK_OPEN, FSA_STS_UX_LOCK_OPEN_FAILED, err);
        waited += 50;
        if (!wait || waited >= lockWaitLimit) break;
        faos_Sleep(50);
    }
    ThrowLockFailure(FAUX_DETAIL_LOCK_OPEN, FSA_STS_UX_LOCK_OPEN_FAILED, err);
}

void CLock::CreateLock() {
    int created = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (created < 0) {
        if (errno == EEXIST) return;  // another process created it meanwhile
        ThrowLockFailure(FAUX_DETAIL_LOCK_CREATE, FSA_STS_UX_LOCK_CREATE_FAILED, errno);
    }
    // Every user may open it, whatever the umask.
    bool ok = fchmod(created, 0666) == 0;
    int err = errno;
    if (ok) {
        ssize_t written = write(created, path.data(), path.size());
        ok = written == static_cast<ssize_t>(path.size());
        err = written < 0 ? errno : EIO;
    }
    close(created);
    if (!ok) ThrowLockFailure(FAUX_DETAIL_LOCK_CREATE, FSA_STS_UX_LOCK_CREATE_FAILED, err);
}

void CLock::CloseLock() {
    if (fd == -1) return;
    int closing = fd;
    fd = -1;
    if (close(closing) != 0) ThrowLockFailure(FAUX_DETAIL_LOCK_CLOSE, FSA_STS_UX_LOCK_CLOSE_FAILED, errno);
}

FSA_ADAPTER_AVAIL_TYPE CLock::fcntlLock(int command, int type, int* refused) {
    if (refused != nullptr) *refused = 0;
    if (fd == -1) return 1;
    struct flock record;
    std::memset(&record, 0, sizeof record);
    record.l_type = static_cast<short>(type);
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 1;
    if (fcntl(fd, command, &record) != 0) {
        // Linux refuses a held lock with EACCES as well as EAGAIN.
        if (errno == EAGAIN || errno == EACCES) {
            if (refused != nullptr) *refused = 1;
            return FSA_AVL_READ_ONLY;
        }
        ThrowLockFailure(FAUX_DETAIL_LOCK_FCNTL, FSA_STS_UX_LOCK_FCNTL_FAILED, errno);
    }
    return record.l_type == F_UNLCK ? FSA_AVL_READ_WRITE : FSA_AVL_READ_ONLY;
}

FSA_ADAPTER_AVAIL_TYPE CLock::QuerryLock(const char* adapter, int wait) {
    if (fd != -1) return fcntlLock(F_GETLK, F_WRLCK);
    // Only 1 returns: a lock file that cannot be opened is thrown.
    (void)OpenLock(adapter, wait);
    FSA_ADAPTER_AVAIL_TYPE result;
    try {
        result = fcntlLock(F_GETLK, F_WRLCK);
    } catch (...) {
        CloseLock();
        throw;
    }
    CloseLock();
    return result;
}

int CLock::TakeLock(const char* adapter) {
    if (QuerryLock(adapter) != FSA_AVL_READ_WRITE) return 0;
    // Only 1 returns: a lock file that cannot be opened is thrown.
    if (fd == -1) (void)OpenLock(adapter);
    int refused = 0;
    // The outcome is in refused; any other failure is thrown.
    (void)fcntlLock(F_SETLK, F_WRLCK, &refused);
    // Another process may have set the lock since the query.
    if (refused) {
        CloseLock();
        return 0;
    }
    return 1;
}

int CLock::ReleaseLock() {
    FSA_ADAPTER_AVAIL_TYPE result = fcntlLock(F_SETLK, F_UNLCK);
    CloseLock();
    return result == FSA_AVL_READ_WRITE ? 1 : 0;
}

CAdapterLockHandler::~CAdapterLockHandler() {
    while (head_ != nullptr) {
        CLock* lock = head_;
        head_ = lock->next;
        delete lock;  // closing the descriptor drops the lock
    }
}

FSA_ADAPTER_AVAIL_TYPE CAdapterLockHandler::QuerryAdapter(const char* adapter) {
    CLock probe(adapter);
    if (probe.path.empty()) return FSA_AVL_UNKNOWN;
    if (findAdapterInList(&probe, nullptr) != nullptr) return FSA_AVL_READ_WRITE;
    try {
        // Enumeration must not stall on a file it cannot read: one attempt,
        // and "unknown" when that fails.
        return probe.QuerryLock(adapter, 0);
    } catch (const FSA_THROWN_STATUS&) {
        return FSA_AVL_UNKNOWN;
    }
}

int CAdapterLockHandler::TakeAdapter(const char* adapter, FSA_ACCESS access) {
    if (access != FSA_ACC_READ_WRITE) return 1;
    // Opens of this process run one at a time here: the open of a lock file
    // may sleep, letting another thread in.
    while (busy_) faos_Sleep(50);
    busy_ = 1;
    struct Unbusy {
        int& flag;
        ~Unbusy() { flag = 0; }
    } unbusy{busy_};

    std::unique_ptr<CLock> lock(new CLock(adapter));
    if (lock->path.empty()) return 0;
    if (CLock* listed = findAdapterInList(lock.get(), nullptr)) {
        ++listed->users;
        return 1;
    }
    if (!lock->TakeLock(adapter)) return 0;
    lock->users = 1;
    addAdapter(lock.release());
    return 1;
}

void CAdapterLockHandler::ReleaseAdapter(const char* adapter, FSA_ACCESS access) {
    if (access != FSA_ACC_READ_WRITE) return;
    CLock probe(adapter);
    CLock* listed = findAdapterInList(&probe, nullptr);
    if (listed == nullptr) return;
    if (listed->users > 1) {
        --listed->users;
        return;
    }
    delAdapter(listed);
    std::unique_ptr<CLock> owned(listed);
    owned->CloseLock();
}

CLock* CAdapterLockHandler::findAdapterInList(const CLock* lock, CLock** previous) {
    CLock* before = nullptr;
    for (CLock* p = head_; p != nullptr; before = p, p = p->next) {
        if (p->path == lock->path) {
            if (previous != nullptr) *previous = before;
            return p;
        }
    }
    if (previous != nullptr) *previous = nullptr;
    return nullptr;
}

CLock* CAdapterLockHandler::addAdapter(CLock* lock) {
    if (CLock* listed = findAdapterInList(lock, nullptr)) return listed;
    lock->next = nullptr;
    if (head_ == nullptr)
        head_ = lock;
    else
        getLastAdapter()->next = lock;
    return lock;
}

void CAdapterLockHandler::delAdapter(CLock* lock) {
    CLock* previous = nullptr;
    CLock* listed = findAdapterInList(lock, &previous);
    if (listed == nullptr) return;
    if (previous == nullptr)
        head_ = listed->next;
    else
        previous->next = listed->next;
    listed->next = nullptr;
}

CLock* CAdapterLockHandler::getLastAdapter() {
    CLock* p = head_;
    while (p != nullptr && p->next != nullptr) p = p->next;
    return p;
}
