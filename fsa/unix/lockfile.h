// Adapter lock files: at most one process of the host has an adapter open
// read-write. The holder keeps an fcntl write lock on the first byte of
// "<tmp>/.<adapter>lock"; enumeration reads availability from the same file.
#ifndef FSA_UNIX_LOCKFILE_H
#define FSA_UNIX_LOCKFILE_H

#include <cstdint>
#include <string>

#include "fsa_adapter.h"
#include "fsa_types.h"

// Path of an adapter's lock file; empty for a name that is not an adapter name.
std::string faux_LockFilePath(const char* adapter);

// One lock file.
class CLock {
public:
    explicit CLock(const char* adapter);
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    // Opens the file read-write, creating it when absent. With wait set,
    // retries in 50 ms steps up to the wait limit; throws 475 (a symbolic
    // link, a directory or another non-regular file is refused without
    // waiting), 477 when it cannot be created.
    FSA_NODISCARD int OpenLock(const char* adapter, int wait = 1);
    void CreateLock();
    void CloseLock();
    // fcntl on byte 0: 3 when nobody else holds it (query) or the unlock
    // took effect, 2 when another process holds it or a lock was set.
    // *refused is set when the call failed because the lock is held.
    FSA_NODISCARD FSA_ADAPTER_AVAIL_TYPE fcntlLock(int command, int type, int* refused = nullptr);
    FSA_NODISCARD FSA_ADAPTER_AVAIL_TYPE QuerryLock(const char* adapter, int wait = 1);
    FSA_NODISCARD int TakeLock(const char* adapter);
    FSA_NODISCARD int ReleaseLock();

    uint32_t id;
    std::string path;
    int fd;
    CLock* next;
    unsigned users;  // read-write opens of this process sharing the lock
};

// The locks this process holds, one per adapter.
class CAdapterLockHandler {
public:
    CAdapterLockHandler() = default;
    ~CAdapterLockHandler();
    CAdapterLockHandler(const CAdapterLockHandler&) = delete;
    CAdapterLockHandler& operator=(const CAdapterLockHandler&) = delete;

    // 3 for an adapter this process holds; else what the lock file tells, or
    // 1 when the file cannot be read. Never waits.
    FSA_NODISCARD FSA_ADAPTER_AVAIL_TYPE QuerryAdapter(const char* adapter);
    // Read-write access takes (or shares) the lock: 1, or 0 when another
    // process holds it. Other access takes nothing and gives 1.
    FSA_NODISCARD int TakeAdapter(const char* adapter, FSA_ACCESS access);
    // Gives back what TakeAdapter took for the same access; the lock is
    // dropped when the last read-write open of the process releases it.
    void ReleaseAdapter(const char* adapter, FSA_ACCESS access);

    CLock* findAdapterInList(const CLock* lock, CLock** previous);
    CLock* addAdapter(CLock* lock);
    void delAdapter(CLock* lock);
    CLock* getLastAdapter();

private:
    CLock* head_ = nullptr;
    int busy_ = 0;
};

extern CAdapterLockHandler clsALH;

// Test hook: shortens the lock-file open wait (default 120000 ms).
void faux_SetLockWaitLimitForTest(unsigned ms);

#endif
