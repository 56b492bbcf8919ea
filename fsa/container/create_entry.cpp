// The entry points that make containers: from free space, from existing
// containers, by growing a volume set, and mirrors of volume sets.
#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <vector>

#include "fsa/container/create_records.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/ctr_ops_entry.h"
#include "fsa/container/dead_partitions.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/container/phantom.h"
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/drive_owner.h"
#include "fsa/services/device_query.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/host_containers.h"
#include "fsa_cache_nvram.h"
#include "fsa_open.h"
#include "vyx_ct_wire.h"


namespace {

// The pause after a mirror is made from a volume (tests shorten it).
unsigned g_mirrorSettleMs = 1000;

// The member numbers of the container last built from containers.
std::vector<uint32_t> g_joinedMembers;

enum : FSA_STATUS {
    kStsCountZero = 7,
    kStsSizesDiffer = 25,
    kStsTooManyDrives = 27,
    kStsTableFull = 89,
    kStsFewerDrives = 154,
    kStsNotEnoughDevices = 211,
    kStsGrowTooSmall = 310,
    kStsNoHiddenNumber = 388,
    kStsUsageNotAllowed = 420,
    kStsSwapSpace = 421,
    kStsLockedSource = 495,
    kStsVolumeManager = 547,
};

constexpr uint64_t kMinGrowBytes = 32ull << 20;
constexpr uint32_t kMaxMirrorDrives = 32;

uint32_t HostOsType(const FSAAPI_CONTEXT* ctx) {
    return ctx->generalInfo.OsType2 != 0 ? ctx->generalInfo.OsType2 : ctx->generalInfo.OsType;
}

void* Handle(const FSAAPI_CONTEXT* ctx) { return FsaHandlePointer(ctx->handle); }

tag_FSA_CONTAINER StandardId(FSAAPI_CONTEXT* ctx, uint32_t number) {
    tag_FSA_CONTAINER id{};
    CT_GetStandardID(ctx, &id, number);
    return id;
}

void Expose(FSAAPI_CONTEXT* ctx, uint32_t number) {
    const FSA_STATUS st = FsaExposeCtrToOs(Handle(ctx), number, 0);
    if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
}

// How a given creation type is built and what follows the build.
struct Recipe {
    FSA_CONTAINER_TYPE built;
    uint32_t minimum;
    enum After { Nothing, Scrub, Clear } after;
};

FSA_NODISCARD bool RecipeOf(FSA_CONTAINER_TYPE type, Recipe& out) {
    switch (type) {
    case 2: case 3: out = {type, 0, Recipe::Nothing}; return true;
    case 4: out = {4, 3, Recipe::Scrub}; return true;
    case 7: out = {4, 3, Recipe::Nothing}; return true;
    case 8: out = {4, 3, Recipe::Clear}; return true;
    case 1: case 13: case 15: case 26: out = {type, 0, Recipe::Scrub}; return true;
    case 23: out = {1, 0, Recipe::Clear}; return true;
    case 24: out = {15, 0, Recipe::Clear}; return true;
    case 25: out = {13, 0, Recipe::Clear}; return true;
    case 27: out = {26, 0, Recipe::Clear}; return true;
    default: return false;
    }
}

// The step after the build: the scrub of the new container, or its clear
// (on host OS type 10 the clear command itself).
FSA_NODISCARD FSA_STATUS AfterBuild(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER& id, Recipe::After after) {
    if (after == Recipe::Nothing) return FSA_STS_SUCCESS;
    if (after == Recipe::Clear && HostOsType(ctx) == 10)
        return FsaCatchStatus([&]() -> FSA_STATUS {
            CT_Zero(ctx, id.id);
            return FSA_STS_SUCCESS;
        });
    return FsaContainer(Handle(ctx), &id, after == Recipe::Scrub ? FSA_CO_SCRUB : FSA_CO_CLEAR, nullptr);
}

// The label as typed, for the command that writes it.
std::string LabelText(const char* name) {
    std::string label(name, strnlen(name, 16));
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

// The steps that finish a new container: its label, its file-system area
// and its host disk, each done or noted as undone.
void FinishNewContainer(CtFinishing& finish, FSAAPI_CONTEXT* ctx, uint32_t number, const char* name, bool expose,
                        bool labelFirst) {
    const std::string n = std::to_string(number);
    const auto clear = [&] {
        finish.Step("the clearing of its file-system area", "", [&] { CT_ClearFileSystem(ctx, number, 0); });
    };
    if (!labelFirst) clear();
    if (name != nullptr) {
        const std::string label = LabelText(name);
        finish.Step(
            "its label", label.empty() ? "" : "container set label " + n + " " + label,
            [&] {
                const FSA_STATUS st = CT_SetName(ctx, number, name);
                if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
            },
            [&] {
                char now[16] = {};
                const FSA_STATUS st = CT_GetName(ctx, number, now);
                if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
                return std::memcmp(now, name, 16) == 0;
            },
            // The same label written twice is the label written once: a
            // write whose outcome could not be read back is sent again, so
            // the bytes the creation stores (the command line pads with
            // blanks) land whatever the first write did.
            true);
    }
    if (labelFirst) clear();
    if (expose) finish.Step("its host disk", "", [&] { Expose(ctx, number); });
}

FSA_NODISCARD FSA_STATUS ApplyCache(void* handle, const tag_FSA_CONTAINER& id, const tag_FSA_CONTAINER_PARAMS* params) {
    if (params == nullptr || (params->ReadCache == 0 && params->WriteCache == 0)) return FSA_STS_SUCCESS;
    return FsaContainerSetCacheParams(handle, &id, params);
}

FSA_NODISCARD FSA_STATUS CreatePrimary(FSAAPI_CONTEXT* ctx, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type, const char* name,
                         unsigned count, const FSA_STORAGE_DEVICE_SPACE* spaces, unsigned chunk,
                         const tag_FSA_CONTAINER_PARAMS* params) {
    if (ctx->connectionType == FSA_CONNECTION_REMOTE) {
        tag_FSA_CONTAINER_PARAMS copy{};
        if (params != nullptr) copy = *params;
        return NetworkCreatePrimaryContainer(ctx, out, type, name, count, spaces, chunk, &copy);
    }
    if (count > 0) {
        if (uint32_t partner = GetRelevantAdapterForScsi(ctx, &spaces[0].device.scsi)) {
            std::vector<FSA_STORAGE_DEVICE_SPACE> mapped = FsaMapDevicesToPartner(ctx, spaces, count);
            return FsaCreatePrimaryContainer(FsaHandlePointer(partner), out, type, name, count, mapped.data(), chunk,
                                             params);
        }
    }
    FSA_STATUS st = CT_CheckDisksInSameDiskSet(ctx, count, spaces);
    if (st != FSA_STS_SUCCESS) return st;
    const bool shared = count > 0 && SCD_BUS_SHARED(ctx, &spaces[0].device.scsi);
    if (count > ctx->generalInfo.LargestContainerLimit) {
        CT_DebugPrint("FsaCreatePrimaryContainer: Too many partition requested\n");
        return FSA_STS_TOO_MANY_MEMBERS;
    }
    // The partition table must have room for the new container's
    // partitions: those the adapter holds and the new ones are weighed
    // against the table's limit. The container slots are not partitions:
    // a number free below them is found next (none left: 17).
    if (static_cast<uint64_t>(CT_CountPartitionsHeld(ctx)) + count > CT_PARTITION_LIMIT) return kStsTableFull;
    const uint32_t number = CT_GetNextFreeContainer(ctx, 0, shared ? 0 : 1);
    PCK_ValidateFreeSpace(ctx, spaces, count, 0);
    // The creation writes every drive it takes space on: a drive of a set
    // another node owns is refused before anything is sent.
    for (unsigned i = 0; i < count; ++i) DS_ThrowIfDriveNotWrittenHere(ctx, spaces[i].device);
    Recipe recipe{};
    if (!RecipeOf(type, recipe)) return FSA_STS_BAD_CONTAINER_TYPE;
    if (count < recipe.minimum) return kStsNotEnoughDevices;
    // The build: an answer that does not say is followed by a look at the
    // number, which was free before.
    const CtStep built = CT_RunStep(ctx,
        [&] { CT_CreateNewContainer(ctx, number, recipe.built, spaces, count, chunk, recipe.after == Recipe::Clear ? 0 : 1); },
        [&] { return CT_HoldsNumber(ctx, number); });
    if (built.outcome == CtOutcome::NotDone) FsaThrowStatus(built.failure);
    if (built.outcome == CtOutcome::Unknown) CT_ThrowBuildUnknown(number, built.failure);
    CtFinishing finish(ctx, number);
    const std::string n = std::to_string(number);
    finish.Step("the configuration re-read", "", [&] { CT_ReConfig(ctx, 1); });
    FinishNewContainer(finish, ctx, number, name,
                       !(HostOsType(ctx) == 10 && recipe.after == Recipe::Clear) &&
                           number < ctx->generalInfo.MaxAccessibleContainers,
                       true);
    const tag_FSA_CONTAINER id = StandardId(ctx, number);
    if (out != nullptr) *out = id;
    const FSA_STATUS cache = ApplyCache(Handle(ctx), id, params);
    if (recipe.after == Recipe::Scrub)
        finish.Step(
            "its scrub", "container scrub " + n,
            [&] {
                const FSA_STATUS st = AfterBuild(ctx, id, recipe.after);
                if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
            },
            [&] { return CT_TaskRuns(ctx, number, {CT_TASK_SCRUB, CT_TASK_PARITY_SCRUB}); },
            // A scrub asked for while the container's scrub runs starts no
            // second one: a start that could not be read back is asked for
            // once more, and its own answer then says.
            true);
    else if (recipe.after == Recipe::Clear) {
        // A clear that started while the host's disk of the container could
        // not be withdrawn leaves the withdrawal as a step of its own: a
        // clear of the container while its clear runs withdraws it.
        bool hostDiskLeft = false;
        finish.Step(
            "its clear", "container clear /always " + n,
            [&] {
                const FSA_STATUS st = AfterBuild(ctx, id, recipe.after);
                if (st == FSA_STS_LEFT_PART_DONE) {
                    hostDiskLeft = true;
                    return;
                }
                if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
            },
            [&] { return CT_TaskRuns(ctx, number, {CT_TASK_CLEAR}); });
        if (hostDiskLeft)
            finish.Step("the removal of its host disk", "container clear /always " + n, [&] {
                const FSA_STATUS st = AfterBuild(ctx, id, recipe.after);
                if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
            });
    }
    finish.Report();
    return cache;
}

FSA_NODISCARD FSA_STATUS VerifySourceContainers(FSAAPI_CONTEXT* ctx, FSA_CONTAINER_TYPE type, unsigned count,
                                  const tag_FSA_CONTAINER* sources) {
    const uint64_t mask = type == 2 ? 0x4010400cull : type == 3 ? 0x4000404cull : 0x4000400cull;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t id = CT_GetInternalID(&sources[i]);
        if (CT_CheckConflicts(ctx, id) == 0 || PCK_ContainerIs(ctx, id, mask, FSA_RETURN_IT)) return kStsSwapSpace;
    }
    return FSA_STS_SUCCESS;
}

// True when the adapter holds the container as a member of a container
// made of containers (read from the adapter, not from the caches; a failed
// read throws).
bool HeldAsMember(FSAAPI_CONTEXT* ctx, uint32_t number) { return PCK_ContainerIs(ctx, number, 0x8, FSA_RETURN_IT) != 0; }

// Sources the adapter holds as members by now stay at their hidden numbers
// when the others go back: a host-visible number would expose a member of a
// container. A source that cannot be read is tried.
std::function<bool(uint32_t)> SkipMembers(FSAAPI_CONTEXT* ctx) {
    return [ctx](uint32_t hidden) {
        bool held = false;
        // A source that cannot be read stays not held, as said above.
        (void)FsaCatchStatus([&] { held = HeldAsMember(ctx, hidden); });
        return held;
    };
}

// True when the adapter holds a container at number made of exactly the
// given member containers (a failed read throws).
bool HoldsContainerOf(FSAAPI_CONTEXT* ctx, uint32_t number, std::vector<uint32_t> members) {
    std::vector<uint32_t> tree(members.size() + 2, 0);
    uint8_t d[vyxct::CTTYPE_SIZE];
    uint32_t kind = 0;
    if (!CT_DescribedNow(ctx, number, d, &kind)) return false;
    const unsigned n = GetContainerTree(ctx, number, tree.data(), static_cast<unsigned>(tree.size()));
    if (n == 0) return false;
    tree.resize(n - 1);  // the last is the container itself
    std::sort(tree.begin(), tree.end());
    std::sort(members.begin(), members.end());
    return tree == members;
}

// Whether the adapter has a free number the host does not address for every
// source it does address: 388 when it has fewer (the next free number from
// the top lies below the host-addressable count), the status of a failed
// read, or 17 when no number at all is free.
FSA_NODISCARD FSA_STATUS HiddenRoomFor(FSAAPI_CONTEXT* ctx, const std::vector<uint32_t>& ids, bool shared) {
    const uint32_t addressable = ctx->generalInfo.MaxAccessibleContainers;
    const int localOnly = shared ? 0 : 1;
    return FsaCatchStatus([&]() -> FSA_STATUS {
        const size_t needed =
            static_cast<size_t>(std::count_if(ids.begin(), ids.end(), [&](uint32_t id) { return id < addressable; }));
        if (needed == 0) return FSA_STS_SUCCESS;
        if (CT_GetNextFreeContainer(ctx, 1, localOnly) < addressable) return kStsNoHiddenNumber;
        size_t free = 0;
        for (uint32_t n = ctx->generalInfo.HighestContainer; n >= addressable && free < needed; --n) {
            if (!CT_PhantomOrRealExists(ctx, n, localOnly) && faos_CtrValid(ctx, n)) ++free;
            if (n == 0) break;
        }
        return free < needed ? FSA_STATUS{kStsNoHiddenNumber} : FSA_STATUS{FSA_STS_SUCCESS};
    });
}

FSA_NODISCARD FSA_STATUS FinishCreateSecondaryContainer(FSAAPI_CONTEXT* ctx, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type,
                                          const char* name, unsigned count, const tag_FSA_CONTAINER* sources,
                                          unsigned chunk) {
    if (count == 0) return kStsCountZero;
    if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, &sources[0]))
        return FsaCreateSecondaryContainer(FsaHandlePointer(partner), out, type, name, count, sources, chunk);
    const uint32_t os = HostOsType(ctx);
    uint32_t number = os == 3 ? CT_GetNextFreeContainer(ctx, 0, 0) : 0;
    if (type != 2 && type != 3 && type != 4) return FSA_STS_BAD_CONTAINER_TYPE;
    if (count > ctx->generalInfo.LargestContainerLimit) return FSA_STS_TOO_MANY_MEMBERS;
    std::vector<uint32_t> listed;
    listed.reserve(count);
    uint32_t lowest = 0xFFFFFFFFu;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t id = CT_GetInternalID(&sources[i]);
        PCK_ThrowIfContainerIs(ctx, id, 0x4000404cull);
        lowest = std::min(lowest, id);
    }
    const bool shared = CTR_BUS_SHARED(ctx, &sources[0]);
    // The hidden numbers the sources move to are looked for before the host
    // is told of any removal, as the extension of a volume does: an adapter
    // without them refuses the creation with the host's disks untouched.
    std::vector<uint32_t> ids;
    for (unsigned i = 0; i < count; ++i) ids.push_back(CT_GetInternalID(&sources[i]));
    const FSA_STATUS room = HiddenRoomFor(ctx, ids, shared);
    if (room != FSA_STS_SUCCESS) return room;
    const uint32_t addressable = ctx->generalInfo.MaxAccessibleContainers;
    // Every source moved to a hidden number goes back when a later step
    // fails, also one whose move was answered otherwise.
    CtHiddenMoves moved(ctx);
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t id = CT_GetInternalID(&sources[i]);
        FAOS_CTR_REMOVE_BASE* record = nullptr;
        FSA_STATUS st = FsaCatchStatus([&] {
            const FSA_STATUS begun = FsaPrepareCtrForRemoval(Handle(ctx), id, 1, 0, &record);
            if (begun != FSA_STS_SUCCESS) FsaThrowStatus(begun);
        });
        if (st != FSA_STS_SUCCESS) moved.UndoAndThrow(st);
        uint32_t now = id;
        st = FsaCatchStatus([&]() -> FSA_STATUS {
            const uint32_t hidden = CT_GetNextFreeContainer(ctx, 1, shared ? 0 : 1);
            // A source the host addresses goes only to a number it does not
            // (another client may have taken the numbers looked for).
            if (id < addressable && hidden < addressable) return kStsNoHiddenNumber;
            if (id < hidden) {
                moved.Move(id, hidden);
                now = hidden;
            }
            return FSA_STS_SUCCESS;
        });
        // No number is free: a source the host does not address keeps its
        // own; one it does cannot become a member.
        if (st == FSA_STS_NO_FREE_NUMBER) {
            CT_InvalidateCache(ctx);
            st = id < addressable ? FSA_STATUS{kStsNoHiddenNumber} : FSA_STATUS{FSA_STS_SUCCESS};
        }
        if (st != FSA_STS_SUCCESS) {
            // The step's own failure is the one reported; this only ends the removal.
            (void)FsaCtrRemovalComplete(Handle(ctx), id, 1, record);
            // A move that was not carried out has undone the others.
            if (st != FSA_STS_LEFT_PART_DONE) moved.UndoAndThrow(st);
            FsaThrowStatus(st);
        }
        listed.push_back(now);
        st = FsaCtrRemovalComplete(Handle(ctx), id, 0, record);
        if (st != FSA_STS_SUCCESS) moved.UndoAndThrow(st);
        if (os == 10) faos_Sleep(3000);
    }
    // A read that fails between the last move and the build puts the
    // sources back (or names where they are) like any later step.
    const FSA_STATUS numbered = FsaCatchStatus([&] {
        CT_InvalidateCache(ctx);
        if (os == 10) number = CT_GetNextFreeContainer(ctx, 0, 0);
        else if (os != 3) number = std::min(CT_GetNextFreeContainer(ctx, 0, 0), lowest);
        return FSA_STS_SUCCESS;
    });
    if (numbered != FSA_STS_SUCCESS) moved.UndoAndThrow(numbered);
    // An adapter that built the container as asked and answered another
    // status has made it: the creation goes on. Otherwise what it did not
    // build is undone.
    const CtStep built = CT_RunStep(ctx, [&] { CT_GenerateSecondary(ctx, number, type, listed.data(), count, chunk); },
                                    [&] {
                                        CT_InvalidateCache(ctx);
                                        return HoldsContainerOf(ctx, number, listed);
                                    });
    if (built.outcome == CtOutcome::NotDone) moved.UndoAndThrow(built.failure, "", SkipMembers(ctx));
    if (built.outcome == CtOutcome::Unknown)
        CT_ThrowBuildUnknown(number, built.failure, moved.moves().empty() ? "" : "then " + moved.Remedy());
    g_joinedMembers = listed;
    CtFinishing finish(ctx, number);
    if (!moved.moves().empty()) finish.AfterDelete(moved.Remedy());
    FinishNewContainer(finish, ctx, number, name, true, false);
    if (out != nullptr) *out = StandardId(ctx, number);
    finish.Report();
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS CreateSecondary(FSAAPI_CONTEXT* ctx, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type, const char* name,
                           unsigned count, const tag_FSA_CONTAINER* sources, unsigned chunk) {
    FSA_STATUS st = CheckMContainerValidity(Handle(ctx), sources, count, type);
    if (st != FSA_STS_SUCCESS) return st;
    if (ctx->connectionType == FSA_CONNECTION_REMOTE)
        return NetworkCreateSecondaryContainer(ctx, out, type, name, count, sources, chunk);
    const uint32_t os = HostOsType(ctx);
    if (os == 3) {
        st = VerifySourceContainers(ctx, type, count, sources);
        if (st != FSA_STS_SUCCESS) return st;
    }
    if ((type == 2 || type == 4) && count > 0) {
        const uint64_t first = CT_GetContainerSize(ctx, CT_GetInternalID(&sources[0]));
        for (unsigned i = 1; i < count; ++i)
            if (CT_GetContainerSize(ctx, CT_GetInternalID(&sources[i])) != first) {
                CT_DebugPrint("CT_GenerateSecondary: Sizes of primary containers are different\n");
                return kStsSizesDiffer;
            }
    }
    if (os == 3 || FsaIsUnixOS(static_cast<int>(os))) {
        for (unsigned i = 0; i < count; ++i) {
            const uint32_t id = CT_GetInternalID(&sources[i]);
            const uint32_t usage = CT_GetContainerUsage(ctx, id);
            if (FsaIsUnixOS(static_cast<int>(os))) {
                if (usage == FSA_CU_UX_OPEN) return kStsVolumeManager;
                if (usage == FSA_CU_UX_UNMAPPED) return kStsSwapSpace;
            }
            if (os == 3 && usage != 0 && usage != 4) return kStsUsageNotAllowed;
            if (PCK_ContainerIs(ctx, id, 0x40000000ull, FSA_RETURN_IT)) return kStsLockedSource;
        }
    }
    return FinishCreateSecondaryContainer(ctx, out, type, name, count, sources, chunk);
}

// The number of partitions the adapter's description of the container
// lists (a failed read throws).
uint32_t PartitionCount(FSAAPI_CONTEXT* ctx, uint32_t id) {
    uint8_t d[vyxct::CTTYPE_SIZE];
    if (!CT_GetContainer(ctx, id, d, nullptr)) FsaThrowStatus(FSA_STS_NO_SUCH_CONTAINER);
    return vyxct::Get32(d, vyxct::cttype::PartitionCount);
}

// True when the adapter describes the container as a mirror.
bool IsMirror(FSAAPI_CONTEXT* ctx, uint32_t id) {
    uint8_t d[vyxct::CTTYPE_SIZE];
    uint32_t kind = 0;
    return CT_DescribedNow(ctx, id, d, &kind) && kind == vyxct::CTT_MIRROR;
}

FSA_NODISCARD FSA_STATUS GrowPrimary(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* volume, const FSA_STORAGE_DEVICE_SPACE* space,
                       int partnerArgument) {
    if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, volume)) {
        std::vector<FSA_STORAGE_DEVICE_SPACE> mapped = FsaMapDevicesToPartner(ctx, space, 1);
        return FsaGrowPrimaryVolumeSet(FsaHandlePointer(partner), volume, mapped.data(), partnerArgument);
    }
    const uint32_t id = CT_GetInternalID(volume);
    PCK_ThrowIfContainerIs(ctx, id, 0x400008dcull);
    PCK_ValidateFreeSpace(ctx, space, 1, 1);
    DS_ThrowIfDriveNotWrittenHere(ctx, space->device);
    if (space->size < kMinGrowBytes) return kStsGrowTooSmall;
    if (space->size / 512 > 0xFFFFFFFFull) return FSA_STS_BEYOND_ADDRESSABLE;
    const uint32_t slice = CT_GetSliceFromDriveHandle(ctx, SCSI_GetInternalID(ctx, &space->device), 1, nullptr);
    // An addition answered otherwise is read back: the volume holds one
    // partition more when the adapter added the extent. An addition whose
    // outcome stays unknown is the one step no command puts right either
    // way (a volume gives no space back, and another addition on the drive
    // takes a second space), so a read-back that fails is tried once more.
    const uint32_t before = PartitionCount(ctx, id);
    const CtStep added = CT_RunStep(ctx, [&] { CT_VolumeAdd(ctx, id, slice, static_cast<uint32_t>(space->size / 512)); },
                                    [&] {
                                        uint32_t now = 0;
                                        const FSA_STATUS read =
                                            FsaCatchStatus([&] { now = PartitionCount(ctx, id); });
                                        // The first failure says why the
                                        // adapter could not be asked.
                                        if (read != FSA_STS_SUCCESS) {
                                            CT_InvalidateCache(ctx);
                                            if (FsaCatchStatus([&] { now = PartitionCount(ctx, id); }) !=
                                                FSA_STS_SUCCESS)
                                                FsaThrowStatus(read);
                                        }
                                        return now == before + 1;
                                    });
    if (added.outcome == CtOutcome::NotDone) return added.failure;
    if (added.outcome == CtOutcome::Unknown)
        CT_ThrowPartDone("The controller did not confirm that container " + std::to_string(id) +
                         " took in the space on " + CT_DriveText(space->device) +
                         " and could not be asked; \"container list\" shows it.", added.failure);
    faos_ExposeExtendedContainer(ctx, id);
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS GrowSecondary(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* volume, const tag_FSA_CONTAINER* added,
                         int partnerArgument) {
    if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, volume))
        return FsaGrowSecondaryVolumeSet(FsaHandlePointer(partner), volume, added, partnerArgument);
    const bool shared = CTR_BUS_SHARED(ctx, added);
    const uint32_t addedId = CT_GetInternalID(added), volumeId = CT_GetInternalID(volume);
    PCK_ThrowIfContainerIs(ctx, addedId, 0x4000405cull);
    PCK_ThrowIfContainerIs(ctx, volumeId, 0x400008d2ull);
    if (CT_GetNextFreeContainer(ctx, 1, shared ? 0 : 1) < ctx->generalInfo.MaxAccessibleContainers)
        return kStsNoHiddenNumber;
    FAOS_CTR_REMOVE_BASE* record = nullptr;
    FSA_STATUS st = FsaPrepareCtrForRemoval(Handle(ctx), addedId, 1, 0, &record);
    if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
    uint32_t now = addedId;
    CtHiddenMoves moved(ctx);
    st = FsaCatchStatus([&]() -> FSA_STATUS {
        const uint32_t hidden = CT_GetNextFreeContainer(ctx, 1, shared ? 0 : 1);
        if (addedId < hidden) {
            moved.Move(addedId, hidden);
            now = hidden;
        }
        const FSA_STATUS done = FsaCtrRemovalComplete(Handle(ctx), addedId, 0, record);
        record = nullptr;
        if (done != FSA_STS_SUCCESS) FsaThrowStatus(done);
        return FSA_STS_SUCCESS;
    });
    if (st != FSA_STS_SUCCESS) {
        // The step's own failure is the one reported; this only ends the removal.
        if (record != nullptr) (void)FsaCtrRemovalComplete(Handle(ctx), addedId, 1, record);
        // A move that was not carried out has been undone and thrown.
        if (st == FSA_STS_LEFT_PART_DONE) return st;
        return FsaCatchStatus([&] { moved.UndoAndThrow(st); });
    }
    // An adapter that added the container while answering otherwise has
    // grown the volume; one that did not gets the container back at its
    // number.
    const CtStep grown = CT_RunStep(ctx, [&] { CT_VolumeAdd2(ctx, volumeId, now); },
                                    [&] {
                                        CT_InvalidateCache(ctx);
                                        return HeldAsMember(ctx, now);
                                    });
    if (grown.outcome == CtOutcome::NotDone) return FsaCatchStatus([&] { moved.UndoAndThrow(grown.failure); });
    if (grown.outcome == CtOutcome::Unknown) {
        const std::string v = std::to_string(volumeId);
        std::string text = "The controller did not confirm that container " + v + " took in container " +
                           std::to_string(now) + " and could not be asked. \"container list\" shows it";
        if (!moved.moves().empty()) text += "; if container " + v + " did not take it in, " + moved.Remedy();
        else text += ".";
        text = CT_WithCause(text, grown.failure);
        return FsaCatchStatus([&] { CT_ThrowPartDone(text); });
    }
    if (ctx->connectionType == FSA_CONNECTION_LOCAL || ctx->generalInfo.OsType2 == 1)
        faos_ExposeExtendedContainer(ctx, volumeId);
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS MirrorFromVolume(FSAAPI_CONTEXT* ctx, tag_FSA_CONTAINER* volume, unsigned count,
                            const FSA_STORAGE_DEVICE* drives) {
    if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, volume)) {
        std::vector<FSA_STORAGE_DEVICE> mapped = FsaMapDevicesToPartner(ctx, drives, count);
        return FsaCreateMirrorFromVolume(FsaHandlePointer(partner), volume, count, mapped.data());
    }
    const uint32_t id = CT_GetInternalID(volume);
    PCK_ThrowIfContainerIs(ctx, id, 0x40000000ull);
    if (CT_CheckConflicts(ctx, id) == 0) return FSA_STS_NO_SUCH_CONTAINER;
    if (count > kMaxMirrorDrives) return kStsTooManyDrives;
    const uint32_t limit = CT_GetMaxNumberOfCtrPartitions(ctx);
    for (unsigned i = 0; i < count; ++i) {
        uint32_t same = 0;
        for (unsigned j = 0; j < count; ++j)
            if (drives[j].scsi.bus == drives[i].scsi.bus && drives[j].scsi.target == drives[i].scsi.target &&
                drives[j].scsi.lun == drives[i].scsi.lun && drives[j].scsi.serial == drives[i].scsi.serial)
                ++same;
        if (same + CT_GetNumberOfPartitionsAlreadyOnDevice(ctx, &drives[i].scsi) > limit)
            return FSA_STS_DEVICE_FULL;
    }
    for (unsigned i = 0; i < count; ++i) PCK_ThrowIfDriveTaskRuns(ctx, SCSI_GetInternalID(ctx, &drives[i]));
    // The mirror's new halves are written: a drive of a set another node
    // owns is refused before anything is sent.
    for (unsigned i = 0; i < count; ++i) DS_ThrowIfDriveNotWrittenHere(ctx, drives[i]);
    std::vector<uint32_t> slices;
    for (unsigned i = 0; i < count; ++i)
        slices.push_back(CT_GetSliceFromDriveHandle(ctx, SCSI_GetInternalID(ctx, &drives[i]), 1, nullptr));
    uint8_t d[vyxct::CTTYPE_SIZE];
    if (!CT_GetContainer(ctx, id, d, nullptr)) return FSA_STS_NO_SUCH_CONTAINER;
    const uint32_t partitions = vyxct::Get32(d, vyxct::cttype::PartitionCount);
    uint8_t first[vyxct::PARTITION_SIZE] = {};
    const uint32_t firstIndex = vyxct::Get32(d, vyxct::cttype::Members);
    if (firstIndex != 0) CT_GetPartitionInMemory(ctx, firstIndex, first);
    const bool multilevel = firstIndex != 0 && vyxct::Get32(first, vyxct::par::StartSector) == 0 &&
                            vyxct::Get32(first, vyxct::par::FirstType) != vyxct::CTT_LEGACY;
    CtStep made;
    if (!multilevel) {
        if (partitions > 1) return FSA_STS_TOO_MANY_MEMBERS;
        if (count != 1) return kStsTooManyDrives;
        made = CT_RunStep(ctx, [&] { CT_GenerateMirror(ctx, id, slices[0]); }, [&] { return IsMirror(ctx, id); });
    } else {
        if (count < partitions) return kStsFewerDrives;
        if (count > partitions) return kStsTooManyDrives;
        uint8_t command[vyxct::mirror2::SIZE] = {};
        vyxct::Set16(command, vyxct::mirror2::Count, static_cast<uint16_t>(count));
        vyxct::Set32(command, vyxct::mirror2::Volume, id);
        for (unsigned i = 0; i < count; ++i) vyxct::Set32(command, vyxct::mirror2::Slices + 4 * i, slices[i]);
        // Every member volume becomes a mirror.
        made = CT_RunStep(ctx, [&] { CT_GenerateMirror2(ctx, command); },
                          [&] {
                              std::vector<uint32_t> tree(partitions + 2, 0);
                              const unsigned n = GetContainerTree(ctx, id, tree.data(), static_cast<unsigned>(tree.size()));
                              if (n < 2) return false;
                              for (unsigned i = 0; i + 1 < n; ++i)
                                  if (!IsMirror(ctx, tree[i])) return false;
                              return true;
                          });
    }
    // A mirror the adapter made while answering otherwise is copying its
    // data: the creation stands.
    if (made.outcome == CtOutcome::NotDone) return made.failure;
    if (made.outcome == CtOutcome::Unknown)
        CT_ThrowPartDone("The controller did not confirm the mirror of container " + std::to_string(id) +
                         " and could not be asked; \"container list\" shows whether it is one.", made.failure);
    faos_Sleep(g_mirrorSettleMs);
    CT_GetStandardID(ctx, volume, id);
    return FSA_STS_SUCCESS;
}

}  // namespace

void CT_SetMirrorSettleForTest(unsigned ms) { g_mirrorSettleMs = ms; }

std::vector<uint32_t> CT_TakeJoinedMembers() {
    std::vector<uint32_t> members;
    members.swap(g_joinedMembers);
    return members;
}

FSA_STATUS FsaCreatePrimaryContainer(void* handle, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type, const char* name,
                                     unsigned count, const FSA_STORAGE_DEVICE_SPACE* spaces, unsigned chunk,
                                     const tag_FSA_CONTAINER_PARAMS* params) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) {
        if (spaces == nullptr && count != 0) return FSA_STATUS{FSA_STS_NULL_ARGUMENT};
        SCSI_ThrowIfAnyAddressPastField(spaces, count);
        return CreatePrimary(ctx, out, type, name, count, spaces, chunk, params);
    });
}

FSA_STATUS FsaCreateSecondaryContainer(void* handle, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type,
                                       const char* name, unsigned count, const tag_FSA_CONTAINER* sources,
                                       unsigned chunk) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) {
        return CreateSecondary(ctx, out, type, name, count, sources, chunk);
    });
}

FSA_STATUS FsaGrowPrimaryVolumeSet(void* handle, const tag_FSA_CONTAINER* volume, const FSA_STORAGE_DEVICE_SPACE* space,
                                   int partnerArgument) {
    return FsaGuardedCall(handle, FsaAccessSet::Change,
                          [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
                              if (volume == nullptr || space == nullptr) return FSA_STS_NULL_ARGUMENT;
                              SCSI_ThrowIfAnyAddressPastField(space, 1);
                              return GrowPrimary(ctx, volume, space, partnerArgument);
                          });
}

FSA_STATUS FsaGrowSecondaryVolumeSet(void* handle, const tag_FSA_CONTAINER* volume, const tag_FSA_CONTAINER* added,
                                     int partnerArgument) {
    return FsaGuardedCall(handle, FsaAccessSet::Change,
                          [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
                              if (volume == nullptr || added == nullptr) return FSA_STS_NULL_ARGUMENT;
                              return GrowSecondary(ctx, volume, added, partnerArgument);
                          });
}

FSA_STATUS FsaCreateMirrorFromVolume(void* handle, tag_FSA_CONTAINER* volume, unsigned count,
                                     const FSA_STORAGE_DEVICE* drives) {
    return FsaGuardedCall(handle, FsaAccessSet::Change,
                          [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
                              if (volume == nullptr || (drives == nullptr && count != 0)) return FSA_STS_NULL_ARGUMENT;
                              SCSI_ThrowIfAnyAddressPastField(drives, count);
                              return MirrorFromVolume(ctx, volume, count, drives);
                          });
}
