// Internal operations that go with the container operations entry points.
#ifndef FSA_CONTAINER_CTR_OPS_ENTRY_H
#define FSA_CONTAINER_CTR_OPS_ENTRY_H

#include <cstdint>
#include <string>
#include <vector>

#include "fsa_container.h"

struct FSAAPI_CONTEXT;
struct FAOS_CTR_REMOVE_BASE;

// The number of the server's cache handle is invalidated (as
// UtilInvalidServerCache).
void CT_InvalidateServerCache(void* handle);
// The container's member containers that exist, then the container itself;
// returns how many were appended to out (at most capacity).
unsigned GetContainerTree(FSAAPI_CONTEXT* context, uint32_t id, uint32_t* out, unsigned capacity);
// Stops the host-run tasks (functions 15, 16, 18) on the container and its
// relatives and waits for each; with stopTasks 0 only the information is
// read.
void EndAllApiTasksOnContainer(FSAAPI_CONTEXT* context, uint32_t id, int stopTasks);

// Host-side brackets begun by an operation: completed with flag 0 when it
// succeeds, with flag 1 by the failure clean-up.
class HostBrackets {
public:
    explicit HostBrackets(FSAAPI_CONTEXT* context) : context_(context) {}
    ~HostBrackets();  // completes what is still open, as after a failure
    HostBrackets(const HostBrackets&) = delete;
    HostBrackets& operator=(const HostBrackets&) = delete;
    // True when the host handed back a removal record.
    bool BeginRemoval(uint32_t container, int permanent, int deleteAnyway);
    void BeginChange(uint32_t container);
    // Completes every open bracket in the order begun.
    void CompleteAll(int failed);

private:
    struct Removal {
        uint32_t container;
        FAOS_CTR_REMOVE_BASE* record;
    };
    FSAAPI_CONTEXT* context_;
    std::vector<Removal> removals_;
    std::vector<uint32_t> changes_;
};

// Removes the snapshot of the given container (2 or forced 5) inside an
// entry point that already holds the guard. then, when given, ends every
// report of a removal left part done (what the caller had yet to do and the
// command that does it).
void CT_SnapshotRemove(FSAAPI_CONTEXT* context, uint32_t operation, const tag_FSA_CONTAINER* container,
                       const std::string& then = "");

#endif
