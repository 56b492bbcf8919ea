// container create volume|mvolume|stripe|raid5|mstripe|snapshot|mirror|
// mmirror: new containers from free space, from containers, as a snapshot,
// or as mirrors of single-entry volume sets.
#include "commands/container_create.h"

#include <cstring>
#include <memory>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "framework/program.h"
#include "fsa_api.h"
#include "fsa_cache_nvram.h"

namespace {

// 65536, the 64K that ChunkOf and the mstripe handler fall back to when no switch gives a chunk
// size.
const unsigned kDefaultChunk = 65536;
// Parameter limit for volume and stripe creates: the volume handler checks it itself before
// anything is resolved, the stripe handler through ResolveSpaces after the first free space is
// fixed up.
const unsigned kMaxFreeSpaces = 32;
// Counts every parameter of a RAID-5 create, the first free space included, so 16 allows the first
// space plus 15 devices.
const unsigned kMaxRaid5Spaces = 16;
// Limit on the containers of mvolume and mstripe; ResolveContainers checks it before any container
// is fixed up.
const unsigned kMaxMembers = 32;
// Limit on the devices of mmirror, counted only after every device parameter has been fixed up;
// the container parameter is not counted.
const unsigned kMaxMirrorDevices = 24;
// Width of the label field handed to the library; LabelField always writes all 16 bytes, so a
// label that fills the field has no terminating zero.
const unsigned kLabelSize = 16;
// Statuses shown through FsaCheckStatus: an /io_delay below 1 on mirror, a container not made of
// single volumes on mmirror, and a member volume with more than one member on mmirror.
const FSA_STATUS kStsBadIoDelay = 597;
const FSA_STATUS kStsNotSingleVolumes = 583;
const FSA_STATUS kStsMemberOfMany = 549;
// Task function that the RAID-5 /wait waits for on the new container.
const unsigned kParityScrubFunction = 9;
const unsigned kOperationIoDelay = 4;

// The mirror's I/O delay (container operation 4); its status is not
// reported.
void SetIoDelay(void* handle, const tag_FSA_CONTAINER& container, long long delay) {
    // Zeroed so that every field but the delay goes to the library as 0; the delay is cast to 32
    // bits.
    FSA_CONTAINER_ARGS args{};
    args.delay = static_cast<uint32_t>(delay);
    (void)FsaContainer(handle, &container, FSA_CO_IO_DELAY, &args);  // not reported, as said above
}

// The open adapter's handle from the common info; callers pass it through VcHandle before each
// library call.
unsigned Open(CVornCmdCLI* cli) { return cli->GetCommonInfo()->adapterHandle; }

// The open adapter's serial number, which names its drives.
uint32_t OwnSerial(CVornCmdCLI* cli) {
    uint32_t serial = 0;
    // A serial that cannot be read stays 0, which names the open adapter's own drives.
    VcStatusDropped(VcLibrary().serialFromIndex(Open(cli), 0, &serial));
    return serial;
}

// Copies the parameter's bus, ID and LUN, each cast to 8 bits, and its offset and size into a
// library space record, stamped with the adapter serial that names the drives.
FSA_STORAGE_DEVICE_SPACE SpaceOf(const CParamFreeSpace& p, uint32_t serial) {
    FSA_STORAGE_DEVICE_SPACE s{};
    s.device.scsi.bus = static_cast<uint8_t>(p.Device().Bus());
    s.device.scsi.target = static_cast<uint8_t>(p.Device().Id());
    s.device.scsi.lun = static_cast<uint8_t>(p.Device().Lun());
    s.device.scsi.serial = serial;
    unsigned long long v = 0;
    p.GetOffset(v);
    s.start = v;
    p.GetSize(v);
    s.size = v;
    return s;
}

// The same device fields as SpaceOf, with no offset or size, for the mirror creates.
FSA_STORAGE_DEVICE DeviceOf(const CParamScsiDevice& d, uint32_t serial) {
    FSA_STORAGE_DEVICE s{};
    s.scsi.bus = static_cast<uint8_t>(d.Bus());
    s.scsi.target = static_cast<uint8_t>(d.Id());
    s.scsi.lun = static_cast<uint8_t>(d.Lun());
    s.scsi.serial = serial;
    return s;
}

// Number, UID and serial of a container parameter that has already been fixed up, in the order of
// the library's container tag.
tag_FSA_CONTAINER ContainerOf(const CParamContainer& c) {
    return tag_FSA_CONTAINER{c.GetContainerNumber(), c.GetContainerUid(), c.GetContainerSerialNumber()};
}

// Copies the created tag into the identifier that the success display takes.
void Success(CVornCmdCLI* cli, const tag_FSA_CONTAINER& created) {
    VC_CONTAINER_ID id;
    id.number = created.id;
    id.uid = created.uid;
    id.serial = created.serial;
    vcos_displayCreateSuccess(cli, &id);
}

// Chunk size of stripes and RAID-5 sets: /stripe_size, else /chunk_size,
// else 64K.
unsigned ChunkOf(CParamValueArray& params) {
    // The inner Integer call is the outer one's default: /stripe_size 32768 with /chunk_size 16384
    // gives 32768, /chunk_size 16384 alone gives 16384, and neither gives 65536.
    return static_cast<unsigned>(
        VcSwitch(params, "/stripe_size").Integer(VcSwitch(params, "/chunk_size").Integer(kDefaultChunk)));
}

// Volume, stripe and RAID-5: the first parameter is a free space; the
// others free spaces (volume) or devices holding as much as the first.
FSA_NODISCARD int ResolveSpaces(CVornCmdCLI* cli, CParamValueArray& params, bool devicesFollow, unsigned limit,
                  const char* limitText, std::vector<FSA_STORAGE_DEVICE_SPACE>& out) {
    const unsigned n = params.GetParameterCount();
    const uint32_t serial = OwnSerial(cli);
    CParamFreeSpace& first = params.P(0);
    if (!FixUpFreeSpace(cli, first, 0)) return 0;
    // The first free space is fixed up before the limit test, so its errors are shown first; the
    // limit is tested here only when devices follow, because the volume handler tests its own.
    if (devicesFollow && n > limit) {
        cli->DisplayCommandError(limitText);
        return 0;
    }
    // The first space goes in first: every device after it takes its size from out.front().
    out.push_back(SpaceOf(first, serial));
    for (unsigned i = 1; i < n; ++i) {
        if (!devicesFollow) {
            CParamFreeSpace& space = params.P(i);
            if (!FixUpFreeSpace(cli, space, 1)) return 0;
            out.push_back(SpaceOf(space, serial));
            continue;
        }
        // Each device becomes a free space of the first space's size on that device and then goes
        // through FixUpFreeSpace. For example, a 2 GB first space followed by two devices gives
        // three 2 GB spaces. The devices are numbered from 0 for FixUpScsiDevice. On any failure
        // the partly filled vector is left for the caller to drop.
        CParamScsiDevice& device = params.P(i);
        if (!FixUpScsiDevice(cli, device, static_cast<int>(i - 1))) return 0;
        CParamFreeSpace space;
        space.Device().Set(device.Bus(), device.Id(), device.Lun());
        space.SetSize(out.front().size);
        if (!FixUpFreeSpace(cli, space, 1)) return 0;
        out.push_back(SpaceOf(space, serial));
    }
    return 1;
}

// Fixes up the containers in parameter order and stops at the first that fails; 33 or more fail
// before any is touched.
FSA_NODISCARD int ResolveContainers(CVornCmdCLI* cli, CParamValueArray& params, std::vector<tag_FSA_CONTAINER>& out) {
    const unsigned n = params.GetParameterCount();
    if (n > kMaxMembers) {
        cli->DisplayCommandError("CLI does not support more than 32 containers on container create.");
        return 0;
    }
    for (unsigned i = 0; i < n; ++i) {
        CParamContainer& c = params.P(i);
        if (!FixUpExistingContainer(cli, c)) return 0;
        out.push_back(ContainerOf(c));
    }
    return 1;
}

// The 16-byte label: its first characters, as many as fit whole, then
// spaces (or zero bytes).
void LabelField(const std::string& label, char* out, char fill) {
    // The fill comes first, so every byte after the label holds it: a label of "DATA" gives 4
    // label bytes and 12 bytes of fill.
    std::memset(out, fill, kLabelSize);
    std::memcpy(out, label.data(), VcWholeCharactersIn(label.data(), label.size(), kLabelSize));
}

FSA_NODISCARD int CreateFromSpaces(CVornCmdCLI* cli, CParamValueArray& params, FSA_CONTAINER_TYPE type,
                     const std::vector<FSA_STORAGE_DEVICE_SPACE>& spaces, unsigned chunk, tag_FSA_CONTAINER& created,
                     FSA_STATUS& status) {
    char label[kLabelSize];
    LabelField(VcSwitch(params, "/label").Text(), label, ' ');
    tag_FSA_CONTAINER_PARAMS cache{0, 0};  // read-cache flags, write-cache flags
    // Only /cache switched on changes the flags; otherwise both go as 0.
    if (VcSwitch(params, "/cache").On()) cache = {3, 1};
    // The chunk is 0 for a volume, as the volume handler passes it. The outcome goes back only
    // through status.
    status = FsaCreatePrimaryContainer(VcHandle(Open(cli)), &created, type, label, static_cast<unsigned>(spaces.size()),
                                       spaces.data(), chunk, &cache);
    return 1;
}

}  // namespace

int DoContainerCreateVolume(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // The count is checked here because ResolveSpaces gets no limit text for volumes; 33 free
    // spaces fail before any is fixed up.
    if (params.GetParameterCount() > kMaxFreeSpaces) {
        cli->DisplayCommandError("CLI does not support more than 32 free space elements on container create.");
        return 0;
    }
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    if (!ResolveSpaces(cli, params, false, kMaxFreeSpaces, nullptr, spaces)) return 0;
    tag_FSA_CONTAINER created{};
    FSA_STATUS status = 0;
    // Always 1: the outcome is in status.
    (void)CreateFromSpaces(cli, params, FSA_CT_VOLUME, spaces, 0, created, status);
    // Success is shown only for status 1; FsaCheckStatus then reports any other status and gives
    // the return value.
    if (status == 1) Success(cli, created);
    return FsaCheckStatus(status, cli);
}

int DoContainerCreateStripe(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // The chunk is read before the spaces; members after the first are devices, each sized like
    // the first space.
    const unsigned chunk = ChunkOf(params);
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    if (!ResolveSpaces(cli, params, true, kMaxFreeSpaces,
                       "CLI does not support more than 32 free space elements on container create.", spaces))
        return 0;
    tag_FSA_CONTAINER created{};
    FSA_STATUS status = 0;
    // Always 1: the outcome is in status.
    (void)CreateFromSpaces(cli, params, FSA_CT_STRIPE, spaces, chunk, created, status);
    if (status == 1) Success(cli, created);
    return FsaCheckStatus(status, cli);
}

int DoContainerCreateRaid5(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const VcSwitch clearSwitch(params, "/clear"), scrubSwitch(params, "/scrub");
    const bool clearGiven = clearSwitch.Given(), scrubGiven = scrubSwitch.Given();
    bool clear = clearSwitch.On(), scrub = scrubSwitch.On();
    const bool wait = VcSwitch(params, "/wait").On();
    // A switch that is not given takes the value opposite to the other one. Neither given gives
    // scrub on and clear off; /scrub off alone gives clear on; /clear on alone gives scrub off.
    // Only two given switches with equal values conflict.
    if (!clearGiven) clear = scrubGiven ? !scrub : false;
    if (!scrubGiven) scrub = !clear;
    if (clear == scrub) {
        cli->DisplayCommandError("Conflicting values specified for /clear and /scrub switches.");
        return 0;
    }
    const unsigned chunk = ChunkOf(params);
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    if (!ResolveSpaces(cli, params, true, kMaxRaid5Spaces,
                       "CLI does not support more than 16 free spaces for RAID-5 creation.", spaces))
        return 0;
    tag_FSA_CONTAINER created{};
    FSA_STATUS status = 0;
    // Always 1: the outcome is in status.
    (void)CreateFromSpaces(cli, params, scrub ? FSA_CONTAINER_TYPE{FSA_CT_RAID5} : FSA_CONTAINER_TYPE{FSA_CT_RAID5_CLEAR}, spaces, chunk, created, status);
    // Without /wait, waited stays 1, so the return then rests on the create status alone.
    int waited = 1;
    bool scrubFailed = false;
    if (wait) {
        (void)FsaPHSleep(2000);  // always 1
        VC_CONTAINER_ID id;
        id.number = created.id;
        id.uid = created.uid;
        id.serial = created.serial;
        // The scrub's task failure and VcCheckWait's result are kept apart, so the messages below
        // can tell a failed scrub from a failed wait.
        const VC_TASK_WAIT scrubbed = CliWaitForTask(cli, kParityScrubFunction, 0, &id, nullptr);
        scrubFailed = scrubbed.taskFailed;
        waited = VcCheckWait(scrubbed, cli);
    }
    // A set whose parity scrub failed is not announced as created: the
    // scrub's failure message is the command's report. One whose wait
    // failed (the controller stopped answering) is created, and its parity
    // not known to be built: said so after the wait's failure.
    if (status == 1 && !scrubFailed) Success(cli, created);
    if (status == 1 && wait && !scrubFailed && waited == 0)
        cli->DisplayOutputF("\nThe parity of container %d is not known to be built: \"task list\" shows its scrub.\n",
                            static_cast<int>(created.id));
    const int result = FsaCheckStatus(status, cli);
    // A failing create status wins. With status 1 the wait decides: a set that was created but
    // whose wait failed returns 0.
    return result != 0 ? waited : result;
}

int DoContainerCreateMvolume(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    std::vector<tag_FSA_CONTAINER> members;
    if (!ResolveContainers(cli, params, members)) return 0;
    char label[kLabelSize];
    // Padded with spaces, as for primary containers; the new volume spans the listed containers,
    // with chunk 0.
    LabelField(VcSwitch(params, "/label").Text(), label, ' ');
    tag_FSA_CONTAINER created{};
    const FSA_STATUS status = FsaCreateSecondaryContainer(VcHandle(Open(cli)), &created, FSA_CT_VOLUME, label,
                                                          static_cast<unsigned>(members.size()), members.data(), 0);
    if (status == 1) Success(cli, created);
    return FsaCheckStatus(status, cli);
}

int DoContainerCreateMstripe(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // Only /stripe_size is read here, not /chunk_size as ChunkOf reads; the default is 64K.
    const unsigned chunk = static_cast<unsigned>(VcSwitch(params, "/stripe_size").Integer(kDefaultChunk));
    std::vector<tag_FSA_CONTAINER> members;
    if (!ResolveContainers(cli, params, members)) return 0;
    char label[kLabelSize];
    // Unlike the other creates, the mstripe label is padded with zero bytes.
    LabelField(VcSwitch(params, "/label").Text(), label, '\0');
    tag_FSA_CONTAINER created{};
    const FSA_STATUS status = FsaCreateSecondaryContainer(VcHandle(Open(cli)), &created, FSA_CT_STRIPE, label,
                                                          static_cast<unsigned>(members.size()), members.data(), chunk);
    if (status == 1) Success(cli, created);
    return FsaCheckStatus(status, cli);
}

int WaitforMultiContainer(CVornCmdCLI* cli, tag_FSA_CONTAINER* container) {
    (void)FsaPHSleep(5000);  // always 1
    // A zeroed buffer sized for a whole record with its members; info views the same bytes.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[FSA_CONTAINER_INFO_BUFFER]());
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.get());
    void* handle = VcHandle(Open(cli));
    const FSA_STATUS status = FsaGetContainerInfo(handle, 0, container, info, FSA_CONTAINER_INFO_BUFFER);
    // A failed query is reported, and its FsaCheckStatus result returned, without any wait.
    if (status != 1) return FsaCheckStatus(status, cli);
    // Each wait's own failure (the adapter stopped answering) ends the
    // command with it; a task that ended badly is told as every wait tells
    // it.
    auto waitFor = [&](const tag_FSA_CONTAINER& c) {
        VC_TASK_WAIT waited;
        waited.status = FsaWaitForTaskComplete(handle, 0, &c, nullptr);
        if (waited.status != 1) return waited;
        const VC_CONTAINER_ID id{c.id, c.uid, c.serial};
        return VcReportFailedTasks(cli, &id);
    };
    // A container made of containers: the tasks of each member are awaited in order, up to the
    // record's member limit.
    if (!info->HasDeviceMembers) {
        const unsigned n = info->MemberCount < FSA_CONTAINER_INFO_MAX_MEMBERS ? info->MemberCount
                                                                               : FSA_CONTAINER_INFO_MAX_MEMBERS;
        // Every member is waited for; one whose task failed fails the
        // command once all have ended.
        bool taskFailed = false;
        for (unsigned i = 0; i < n; ++i) {
            const VC_TASK_WAIT waited = waitFor(info->Members[i].container);
            if (waited.status != 1) return FsaCheckStatus(waited.status, cli);
            taskFailed = taskFailed || waited.taskFailed;
        }
        return taskFailed ? 0 : 1;
    }
    // A container of partitions waits for its own tasks, and VcCheckWait turns that wait into the
    // return value.
    return VcCheckWait(waitFor(*container), cli);
}

int DoContainerCreateMirror(CVornCmdCLI* cli, CParamValueArray& params) {
    CParamContainer& c = params.P(0);
    if (!FixUpExistingContainer(cli, c)) return 0;
    const VcSwitch delaySwitch(params, "/io_delay");
    const bool delayGiven = delaySwitch.Given();
    // Integer(0) makes a missing switch 0, which is why the range test also needs delayGiven.
    const long long delay = delaySwitch.Integer(0);
    const bool wait = VcSwitch(params, "/wait").On();
    if (delayGiven && delay < 1) {
        // Shows the error; the command fails whatever it returns.
        (void)FsaCheckStatus(kStsBadIoDelay, cli);
        return 0;
    }
    CParamScsiDevice& d = params.P(1);
    // The device is fixed up as entry 0, the only device of a single mirror.
    if (!FixUpScsiDevice(cli, d, 0) || !CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER container = ContainerOf(c);
    void* handle = VcHandle(Open(cli));
    // The delay is set before the mirror is created, and its status is dropped.
    if (delayGiven) {
        SetIoDelay(handle, container, delay);
    }
    const FSA_STORAGE_DEVICE device = DeviceOf(d, OwnSerial(cli));
    const FSA_STATUS status = FsaCreateMirrorFromVolume(handle, &container, 1, &device);
    // The wait's result counts only when FsaCheckStatus of the create status is nonzero.
    const int waited = wait ? WaitforMultiContainer(cli, &container) : 1;
    const int result = FsaCheckStatus(status, cli);
    return result != 0 ? waited : result;
}

int DoContainerCreateMmirror(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamContainer& c = params.P(0);
    if (!FixUpExistingContainer(cli, c)) return 0;
    const uint32_t serial = OwnSerial(cli);
    std::vector<FSA_STORAGE_DEVICE> devices;
    const unsigned n = params.GetParameterCount();
    for (unsigned i = 1; i < n; ++i) {
        CParamScsiDevice& d = params.P(i);
        if (!FixUpScsiDevice(cli, d, static_cast<int>(i - 1))) return 0;
        devices.push_back(DeviceOf(d, serial));
    }
    // Counted after the loop, so fix-up errors of the devices are shown before the count error.
    if (devices.size() > kMaxMirrorDevices) {
        cli->DisplayCommandError("CLI does not support creation of secondary container with more then 48 elements.");
        return 0;
    }
    // Allocated with nothrow: if either buffer is missing, the command returns 0 with no message.
    std::unique_ptr<uint8_t[]> whole(new (std::nothrow) uint8_t[FSA_CONTAINER_INFO_BUFFER]());
    std::unique_ptr<uint8_t[]> part(new (std::nothrow) uint8_t[FSA_CONTAINER_INFO_BUFFER]());
    if (!whole || !part) return 0;
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(whole.get());
    auto* memberInfo = reinterpret_cast<FSA_CONTAINER_INFO*>(part.get());
    tag_FSA_CONTAINER container = ContainerOf(c);
    void* handle = VcHandle(Open(cli));
    FSA_STATUS status = FsaGetContainerInfo(handle, 0, &container, info, FSA_CONTAINER_INFO_BUFFER);
    if (status != 1) return FsaCheckStatus(status, cli);
    // The container must be made of containers; one made of partitions is refused as not single
    // volumes.
    if (info->HasDeviceMembers) return FsaCheckStatus(kStsNotSingleVolumes, cli);
    const unsigned members = info->MemberCount < FSA_CONTAINER_INFO_MAX_MEMBERS ? info->MemberCount
                                                                                : FSA_CONTAINER_INFO_MAX_MEMBERS;
    // Each member must be a volume with at most one member of its own, and the first that is not
    // ends the command. For example, a member volume spanning two partitions gives
    // kStsMemberOfMany.
    for (unsigned i = 0; i < members; ++i) {
        const tag_FSA_CONTAINER member = info->Members[i].container;
        status = FsaGetContainerInfo(handle, 0, &member, memberInfo, FSA_CONTAINER_INFO_BUFFER);
        if (status != 1) return FsaCheckStatus(status, cli);
        if (memberInfo->Type != FSA_CT_VOLUME) return FsaCheckStatus(kStsNotSingleVolumes, cli);
        if (memberInfo->MemberCount > 1) return FsaCheckStatus(kStsMemberOfMany, cli);
    }
    const VcSwitch delaySwitch(params, "/io_delay");
    if (delaySwitch.Given()) {
        // Set before the mirror is created, using Integer's default of 0.
        SetIoDelay(handle, container, delaySwitch.Integer(0));
    }
    status = FsaCreateMirrorFromVolume(handle, &container, static_cast<unsigned>(devices.size()), devices.data());
    // When /wait is present and the mirror was created, the wait's result is the command's result;
    // otherwise the create status is reported.
    if (status == 1 && VcSwitch(params, "/wait").Given()) return WaitforMultiContainer(cli, &container);
    return FsaCheckStatus(status, cli);
}


int DoContainerCreateSnapshot(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamContainer& first = params.P(0);
    CParamContainer& second = params.P(1);
    // The first container is passed to FsaSnapshot as the snapshotted one and the second as the
    // backing one.
    if (!FixUpExistingContainer(cli, first) || !FixUpExistingContainer(cli, second)) return 0;
    const tag_FSA_CONTAINER snapped = ContainerOf(first), backing = ContainerOf(second);
    void* handle = VcHandle(Open(cli));
    // The fixed part of a container's information is enough for its size.
    auto sizeOf = [&](const tag_FSA_CONTAINER& c, uint64_t& size) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[FSA_CONTAINER_INFO_BUFFER]());
        auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.get());
        // Only the fixed part is asked for. Status 5 is accepted as well as 1, and Size is read in
        // either case.
        const FSA_STATUS st = FsaGetContainerInfo(handle, 0, &c, info, sizeof(FSA_CONTAINER_INFO));
        if (st != 1 && st != 5) return FsaCheckStatus(st, cli);
        size = info->Size;
        return 1;
    };
    const VcSwitch stripeSwitch(params, "/stripe_size"), chunkSwitch(params, "/chunk_size");
    unsigned chunk = 0;
    if (stripeSwitch.Given() || chunkSwitch.Given()) {
        // /stripe_size wins; with only /chunk_size given, its value comes through the default, so
        // /chunk_size 8192 alone gives 8192.
        chunk = static_cast<unsigned>(stripeSwitch.Integer(chunkSwitch.Integer(0)));
    } else {
        uint64_t size = 0;
        if (!sizeOf(snapped, size)) return 0;
        // Without either switch, the chunk follows the snapshotted container's size: 1<<33
        // (8589934592) or more gives 32768, so a 10 GiB container gets 32768 and a 4 GiB one gets
        // 16384.
        chunk = size >= (1ull << 33) ? 32768 : 16384;
    }
    const VcSwitch compactSwitch(params, "/compact");
    bool compact = compactSwitch.On();
    if (!compactSwitch.Given()) {
        FSA_SNAPSHOT_INFO needed{};
        // Without /compact, the library is asked what the snapshot needs at this chunk size, and
        // the answer is then weighed against the backing container.
        const FSA_STATUS st = FsaSnapshot(handle, FSA_SNAP_SIZE, &snapped, nullptr, &needed, chunk);
        if (st != 1) return FsaCheckStatus(st, cli);
        // Words 2 and 3 are the low and high halves: word[2] = 0 with word[3] = 1 makes
        // 4294967296.
        const uint64_t bytes = static_cast<uint64_t>(needed.word[2]) | (static_cast<uint64_t>(needed.word[3]) << 32);
        uint64_t backingSize = 0;
        if (!sizeOf(backing, backingSize)) return 0;
        // Compact is chosen when the need exceeds the backing size: 6 GiB needed on a 4 GiB
        // backing container turns it on.
        compact = bytes > backingSize;
    }
    const bool safe = VcSwitch(params, "/safe_mode").On();
    // One of four create operations, one for each pair of compact and /safe_mode values.
    const FSA_SNAPSHOT_OPERATION op = compact ? (safe ? FSA_SNAP_CREATE_COMPACT_SMALL : FSA_SNAP_CREATE_SMALL)
                                              : (safe ? FSA_SNAP_CREATE_COMPACT : FSA_SNAP_CREATE);
    // Only the status is reported here; no created-container message is shown for a snapshot.
    return FsaCheckStatus(FsaSnapshot(handle, op, &snapped, &backing, nullptr, chunk), cli);
}
