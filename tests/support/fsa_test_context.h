// A hand-built open adapter for unit tests: a context with a Unix channel on
// a made-up descriptor, registered in the handle table.
#ifndef TESTS_SUPPORT_FSA_TEST_CONTEXT_H
#define TESTS_SUPPORT_FSA_TEST_CONTEXT_H

#include <cstdint>
#include <string>

#include "fsa/core/context.h"
#include "fsa/core/handle_table.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/faos.h"

class TestAdapterContext {
public:
    explicit TestAdapterContext(uint32_t access = FSA_ACC_READ_WRITE, int fd = 7) {
        context.access = access;
        context.apiMutex = faos_CreateMutex("OzmWrapperMutexvyx0");
        context.unixChannel = new FAUX_COMM_CONTEXT;
        context.unixChannel->fd = fd;
        context.handle = UtilCreateHandle(&context);
    }
    ~TestAdapterContext() {
        UtilDeleteHandle(context.handle);
        delete context.unixChannel;
        // 0 only for a null mutex; a failure is thrown.
        (void)faos_DestroyMutex(context.apiMutex);
        context.apiMutex = nullptr;  // the context's destructor must not destroy it again
    }
    TestAdapterContext(const TestAdapterContext&) = delete;
    TestAdapterContext& operator=(const TestAdapterContext&) = delete;

    void* Handle() const { return FsaHandlePointer(context.handle); }

    FSAAPI_CONTEXT context;
};

// A temporary directory used as VYX_ROOT for one test, removed afterwards.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

#endif
