// container list: the containers of the open adapter, one row per top-level
// container with its members, snapshot pairs through their base container
// and reconfigurations with their partners.
//
// The command first collects what it shows from the library (the rows, in
// the order they print, with the partition and task facts each row needs),
// then formats them: the formatters below are pure functions of the
// collected rows and the layout facts.
#ifndef CLI_COMMANDS_CONTAINER_LIST_H
#define CLI_COMMANDS_CONTAINER_LIST_H

#include <cstdint>
#include <string>
#include <vector>

#include "framework/param_values.h"
#include "fsa_container.h"
#include "fsa_tasks.h"
#include "fsa_types.h"

class CVornCmdCLI;

FSA_NODISCARD int DoContainerList(CVornCmdCLI* cli, CParamValueArray& params);

// ---- row-kind word -------------------------------------------------------------------------
enum : int {
    VC_ROW_CONTAINER = 1,       // top-level multilevel container, reconfiguration row or partner
    VC_ROW_PRIMARY = 2,         // top-level container of partitions
    VC_ROW_MEMBER = 3,          // member row under a multilevel container
    VC_ROW_KIND_MASK = 0xF,
    VC_ROW_FULL = 0x10,         // state, task, date and flag columns
    VC_ROW_SNAPPED = 0x100,     // shows a container that has a snapshot through its base
    VC_ROW_SNAPSHOT = 0x200,    // shows a snapshot through its base
    VC_ROW_PAIR_MASK = 0x300,
    VC_ROW_PAIR_SHIFT = 16,     // bits 16-23: the number of that container
};

// ---- what shapes the layout ------------------------------------------------------------------
struct VC_CTR_LIST_LAYOUT {
    int ntHost = 0;              // host OS type is an NT type
    int clusteringAdapter = 0;   // the open adapter supports clustering
    unsigned oemFlavour = 1;     // FSA_OEM_* of the open adapter
    int unixHost = 1;            // host OS type is a Unix type
    int qaTesting = 0;           // QA testing mode hides host special files
    std::vector<uint32_t> clusteredSerials;  // the command line's clustered adapters
};

// ---- collected rows -------------------------------------------------------------------------
// One container row: the container's record and what its columns need
// besides it.
struct VC_CTR_ROW {
    FSA_CONTAINER_INFO info{};                 // the fixed part (members below)
    std::vector<FSA_CONTAINER_MEMBER> members; // MemberCount entries
    std::vector<uint8_t> deadMember;           // per member: its partition is dead
    int rowKind = 0;
    int withLabel = 0;
    int dynamicDisk = 0;                       // NT hosts only
    unsigned taskCount = 0;                    // tasks of the container's task owner
    uint32_t taskFunction = 0;                 // of the first listed task
    int taskProgressKnown = 0;
    uint32_t taskProgress = 0;                 // thousandths
};

struct VC_CTR_LIST_ITEM {
    enum Kind { HEADING, ROW, TEXT } kind = TEXT;
    VC_CTR_ROW row;
    std::string text;
};

// ---- pure formatters -----------------------------------------------------------------------
const char* VcContainerUsageWord(unsigned usage);
const char* VcContainerTaskWord(unsigned function);
// The seven-character state word of a row (full listing).
const char* VcContainerStateWord(const VC_CTR_ROW& row);
// The three heading lines.
std::string VcFormatContainerListHeading(const VC_CTR_LIST_LAYOUT& layout, int full);
// One container's row, its continuation lines and its label line. A row of
// a container made of containers ends without a line end (the listing
// writes it).
std::string VcFormatContainerRow(const VC_CTR_LIST_LAYOUT& layout, const VC_CTR_ROW& row);
std::string VcFormatContainerList(const VC_CTR_LIST_LAYOUT& layout, int full,
                                  const std::vector<VC_CTR_LIST_ITEM>& items);

// ---- collection ----------------------------------------------------------------------------
// The library calls the listing makes, on one open adapter.
class VcContainerListSource {
public:
    virtual ~VcContainerListSource() = default;
    FSA_NODISCARD virtual FSA_STATUS ContainerInfo(int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                                     unsigned length) = 0;
    FSA_NODISCARD virtual FSA_STATUS PartitionInfo(const FSA_PARTITION& partition, FSA_PARTITION_INFO* info) = 0;
    FSA_NODISCARD virtual FSA_STATUS TaskList(const tag_FSA_CONTAINER& owner, FSA_TASK_DESCRIPTOR* list, unsigned* count,
                                unsigned length) = 0;
    FSA_NODISCARD virtual FSA_STATUS TaskDetails(uint32_t taskId, FSA_TASK_INFO* info) = 0;
};

// The library itself, on the adapter with that handle.
class VcLibraryContainerSource : public VcContainerListSource {
public:
    explicit VcLibraryContainerSource(unsigned handle) : handle_(handle) {}
    FSA_NODISCARD FSA_STATUS ContainerInfo(int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                             unsigned length) override;
    FSA_NODISCARD FSA_STATUS PartitionInfo(const FSA_PARTITION& partition, FSA_PARTITION_INFO* info) override;
    FSA_NODISCARD FSA_STATUS TaskList(const tag_FSA_CONTAINER& owner, FSA_TASK_DESCRIPTOR* list, unsigned* count,
                        unsigned length) override;
    FSA_NODISCARD FSA_STATUS TaskDetails(uint32_t taskId, FSA_TASK_INFO* info) override;

private:
    unsigned handle_;
};

struct VC_CTR_LIST_RESULT {
    std::vector<VC_CTR_LIST_ITEM> items;  // in printing order
    FSA_STATUS failure = 1;               // a failed query to report after the items; 1 none
    // The failure says that a container or partition the listing followed
    // went while it was read: the adapter changed under the listing.
    bool changed = false;
};

// Collects the listing: every container (container null) or the one given,
// with the full columns or not.
VC_CTR_LIST_RESULT VcCollectContainerList(VcContainerListSource& source, const tag_FSA_CONTAINER* container,
                                          int full);

#endif
