#include "commands/engineering_cmds.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa_api.h"
#include "fsa_fib.h"
#include "vyx_ct_wire.h"

namespace {

// Block layout of the engineering container command (offsets in the whole
// 512-byte block).
const unsigned kOffClass = 32;      // request class; 0 in a reply the adapter took
const unsigned kOffCode = 36;       // container-command code, echoed
const unsigned kOffWord1 = 40;      // argument 1 / status or first result
const unsigned kOffWord2 = 44;      // argument 2 / result
const unsigned kOffWord3 = 48;      // argument 3 / result
const unsigned kOffHandle = 52;     // transfer handle of a chunked reply
const unsigned kOffChunk = 56;      // chunk index
const unsigned kOffWanted = 60;     // reply bytes wanted
const unsigned kOffData = 64;       // request / reply data
const unsigned kPacket = 432;       // data bytes of one block

const unsigned kClassContainer = 2;
const unsigned kCodeContainerCount = 4;
const unsigned kCodeTaskCount = 70;
const unsigned kCodeSetDead = 72;
const unsigned kCodeContinue = 83;
const unsigned kCodeStop = 84;
const unsigned kCodeCacheStat = 112;
const unsigned kStsChunked = 201;
const unsigned kStsChunkEnd = 198;
const unsigned kStsTaskCountOk = 183;

const FSA_STATUS kFibRefused = 37;
// The adapter's answer to a member set dead.
const unsigned kStsSetDeadDone = 190;
// An inconsistent reply: another code echoed, a total or a count past the
// room it fills.
const FSA_STATUS kTooLarge = 110;
const FSA_STATUS kNoFurtherDevice = 10;
const FSA_STATUS kNoSmartSupport = 383;

const unsigned kTaskCounters = 12;
// Most containers an adapter has (container numbers fit a byte): the count
// comes from the adapter and sizes the statistics' buffer.
const unsigned kMaxContainers = 256;

uint32_t Get(const _FIB& fib, unsigned offset) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&fib) + offset, 4);
    return v;
}
void Put(_FIB& fib, unsigned offset, uint32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(&fib) + offset, &v, 4); }
uint8_t* At(_FIB& fib, unsigned offset) { return reinterpret_cast<uint8_t*>(&fib) + offset; }

void Header(_FIB& fib) {
    fib.Header.XferState = 0x21;
    fib.Header.Command = 500;
    fib.Header.StructType = 1;
    fib.Header.Size = 464;
}

FSA_NODISCARD FSA_STATUS Fail(FSA_STATUS status, int throwStatus) {
    if (throwStatus) throw FSA_THROWN_STATUS{status};
    return status;
}

uint32_t IntParam(CParamValueArray& params, unsigned i) {
    return static_cast<uint32_t>(static_cast<long long>(static_cast<CParamInt&>(params.P(i))));
}

tag_FSA_CONTAINER Tag(const CParamContainer& c) {
    return {c.GetContainerNumber(), c.GetContainerUid(), c.GetContainerSerialNumber()};
}

double Ratio(double a, double b) { return b == 0 ? 0.0 : a / b; }

}  // namespace

FSA_STATUS DKI_CT_SendReceiveFIB(CVornCmdCLI* cli, unsigned code, unsigned* word1, unsigned* word2,
                                 unsigned* word3, const void* in, unsigned inSize, void* out, unsigned outSize,
                                 int throwStatus) {
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    Header(fib);
    Put(fib, kOffClass, kClassContainer);
    Put(fib, kOffCode, code);
    Put(fib, kOffWord1, word1 != nullptr ? *word1 : 0);
    Put(fib, kOffWord2, word2 != nullptr ? *word2 : 0);
    Put(fib, kOffWord3, word3 != nullptr ? *word3 : 0);
    Put(fib, kOffWanted, outSize);
    if (in != nullptr && inSize != 0) std::memcpy(At(fib, kOffData), in, inSize < kPacket ? inSize : kPacket);

    void* handle = VcOpenHandle(cli);
    // A block that never came back is its failure, not a refusal.
    if (const FSA_STATUS sent = FsaSendReceiveFib(handle, &fib); sent != FSA_STS_SUCCESS)
        return Fail(sent, throwStatus);
    if (Get(fib, kOffClass) != 0) return Fail(kFibRefused, throwStatus);
    if (Get(fib, kOffCode) != code) {
        cli->DisplayOutputF("Received wrong response, aborting command\n");
        return Fail(FSA_STS_WRONG_RESPONSE, throwStatus);
    }

    // The container count (code 4) answers a number in its first result
    // word: 201 containers are 201 containers there, not a chunked reply.
    if (Get(fib, kOffWord1) == kStsChunked && !vyxct::CtAnswerIsNumber(code)) {
        const uint32_t kept = Get(fib, kOffWord3);
        const uint32_t total = Get(fib, kOffWord2);
        const uint32_t transfer = Get(fib, kOffHandle);
        // The caller's buffer holds the longest answer the code has: a total
        // announced longer than that is no answer to this request (and up to
        // 4 GB of it would keep the adapter busy for millions of blocks). It
        // is an inconsistent reply: no chunk is fetched and no stop is sent,
        // as the library's container-command sender does.
        const uint32_t room = out != nullptr ? outSize : 0;
        if (total > room) return Fail(FSA_STS_WRONG_RESPONSE, throwStatus);
        const uint32_t wanted = total;
        const uint32_t chunks = static_cast<uint32_t>((static_cast<uint64_t>(wanted) + kPacket - 1) / kPacket);
        for (uint32_t index = 0; index < chunks; ++index) {
            Header(fib);
            Put(fib, kOffClass, kClassContainer);
            Put(fib, kOffCode, kCodeContinue);
            Put(fib, kOffHandle, transfer);
            Put(fib, kOffChunk, index);
            if (const FSA_STATUS sent = FsaSendReceiveFib(handle, &fib); sent != FSA_STS_SUCCESS)
                return Fail(sent, throwStatus);
            if (Get(fib, kOffClass) != 0) return Fail(kFibRefused, throwStatus);
            if (Get(fib, kOffCode) != kCodeContinue) {
                cli->DisplayOutputF("Received wrong response2, aborting command\n");
                return Fail(FSA_STS_WRONG_RESPONSE, throwStatus);
            }
            const uint32_t at = index * kPacket;
            const uint32_t n = wanted - at < kPacket ? wanted - at : kPacket;
            std::memcpy(static_cast<uint8_t*>(out) + at, At(fib, kOffData), n);
        }
        std::memset(&fib, 0, sizeof fib);
        Header(fib);
        Put(fib, kOffClass, kClassContainer);
        Put(fib, kOffCode, kCodeStop);
        Put(fib, kOffHandle, transfer);
        if (const FSA_STATUS sent = FsaSendReceiveFib(handle, &fib); sent != FSA_STS_SUCCESS)
            return Fail(sent, throwStatus);
        if (Get(fib, kOffClass) != 0) return Fail(kFibRefused, throwStatus);
        if (Get(fib, kOffCode) != kCodeStop) {
            cli->DisplayOutputF("Received wrong response, aborting command\n");
            return Fail(FSA_STS_WRONG_RESPONSE, throwStatus);
        }
        if (Get(fib, kOffWord1) == kStsChunkEnd) {
            if (word1 != nullptr) *word1 = kept;
            return FSA_STS_SUCCESS;
        }
        // Any other end: the words of this last reply, as for a plain one.
        if (word1 != nullptr) *word1 = Get(fib, kOffWord1);
        if (word2 != nullptr) *word2 = Get(fib, kOffWord2);
        if (word3 != nullptr) *word3 = Get(fib, kOffWord3);
        return FSA_STS_SUCCESS;
    }

    if (inSize > kPacket || outSize > kPacket) {
        cli->DisplayOutputF("Error: count larger then packet size fcount:%d tcount:%d\n", static_cast<int>(inSize),
                            static_cast<int>(outSize));
        return Fail(kTooLarge, throwStatus);
    }
    if (word1 != nullptr) *word1 = Get(fib, kOffWord1);
    if (word2 != nullptr) *word2 = Get(fib, kOffWord2);
    if (word3 != nullptr) *word3 = Get(fib, kOffWord3);
    if (out != nullptr && outSize != 0) std::memcpy(out, At(fib, kOffData), outSize);
    return FSA_STS_SUCCESS;
}

const char* VcTaskCounterName(unsigned index) {
    static const char* const kNames[kTaskCounters] = {
        "CT_CREATE_ONE",      "CT_CREATE_TWO",         "CT_MERGE_ONE",       "CT_MERGE_TWO",
        "CT_MIRROR_SCRUB_ONE", "CT_MIRROR_CORRUPT_ONE", "CT_RAID5_SCRUB_ONE", "CT_CCOPY",
        "CT_ZERO",            "CT_RECONFIGURE",        "CT_DEVICE_TASK",     "CT_OTHER_TASK",
    };
    return index < kTaskCounters ? kNames[index] : "";
}

int DoConfigTaskCount(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    if (params.GetParameterCount() > 0) {
        CParamInt& delay = params.P(0);
        if (delay.Specified()) {
            // Whole seconds up to the field's 2^32-1: slept in pieces a
            // millisecond count can hold.
            for (uint64_t left = static_cast<uint32_t>(static_cast<long long>(delay)); left > 0;) {
                const uint64_t piece = left < 4000000u ? left : 4000000u;
                (void)FsaPHSleep(static_cast<unsigned>(piece * 1000u));  // always 1
                left -= piece;
            }
        }
    }
    try {
        uint32_t counters[kTaskCounters];
        if (!VcSwitch(params, "/wait").Given()) {
            std::memset(counters, 0, sizeof counters);
            unsigned status = 0;
            // Sent with throwStatus 1: every failure (37, 38, 110, a transport
            // status) is thrown and shown below, so the value is always 1.
            (void)DKI_CT_SendReceiveFIB(cli, kCodeTaskCount, &status, nullptr, nullptr, nullptr, 0, counters,
                                  sizeof counters, 1);
            // Counters the adapter did not answer are no counts of nothing.
            if (status != kStsTaskCountOk) {
                cli->DisplayOutputF("error reading task count\n");
                return 0;
            }
            for (unsigned i = 0; i < kTaskCounters; ++i)
                cli->DisplayOutputF("%-22s%u\n", VcTaskCounterName(i), static_cast<unsigned>(counters[i]));
            return 1;
        }
        // Ends when every counter is zero; Ctrl-C ends the program from the
        // sleep, which dispatches pending signals.
        for (;;) {
            (void)FsaPHSleep(1000);  // always 1
            std::memset(counters, 0, sizeof counters);
            unsigned status = 0;
            // Sent with throwStatus 1: every failure (37, 38, 110, a transport
            // status) is thrown and shown below, so the value is always 1.
            (void)DKI_CT_SendReceiveFIB(cli, kCodeTaskCount, &status, nullptr, nullptr, nullptr, 0, counters,
                                  sizeof counters, 1);
            if (status != kStsTaskCountOk) {
                cli->DisplayOutputF("error reading task count\n");
                return 0;
            }
            bool idle = true;
            for (uint32_t c : counters)
                if (c != 0) idle = false;
            if (idle) {
                cli->DisplayOutputF("CT_TASK_COUNT_OK\n");
                return 1;
            }
        }
    } catch (const FSA_THROWN_STATUS& thrown) {
        // Shows the error; the command fails whatever it returns.
        (void)FsaCheckStatus(thrown.status, cli);
        return 0;
    }
}

int DoConfigSetDead(CVornCmdCLI* cli, CParamValueArray& params) {
    CParamContainer& container = params.P(0);
    if (!CheckAdapterOpen(cli)) return 0;
    if (!FixUpExistingContainer(cli, container)) return 0;
    unsigned number = container.GetContainerNumber();
    unsigned member = IntParam(params, 1);
    try {
        // Sent with throwStatus 1: every failure (37, 38, 110, a transport
        // status) is thrown and shown below, so the value is always 1.
        (void)DKI_CT_SendReceiveFIB(cli, kCodeSetDead, &number, &member, nullptr, nullptr, 0, nullptr, 0, 1);
    } catch (const FSA_THROWN_STATUS& thrown) {
        // Shows the error; the command fails whatever it returns.
        (void)FsaCheckStatus(thrown.status, cli);
        return 0;
    }
    // The first word of the answer is the adapter's status: anything but
    // "set dead" (no such container or member) left nothing changed.
    if (number != kStsSetDeadDone) {
        cli->DisplayCommandError(
            VcFormat("The controller did not set the member dead (status %u).", number).c_str());
        return 0;
    }
    return 1;
}

int DoConfigDiskAdmin(CVornCmdCLI* cli, CParamValueArray& params) {
    CParamContainer& container = params.P(0);
    if (!CheckAdapterOpen(cli)) return 0;
    if (!FixUpExistingContainer(cli, container)) return 0;
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    const tag_FSA_CONTAINER tag = Tag(container);
    if (!FsaCheckStatus(FsaGetContainerInfo(VcOpenHandle(cli), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), cli)) return 0;
    if (info->DiskNumber < 0)
        cli->DisplayOutputF("No Disk Administrator number\n");
    else
        cli->DisplayOutputF("Disk Administrator number %d\n", static_cast<int>(info->DiskNumber));
    return 1;
}

int DoConfigDumpMemory(CVornCmdCLI* cli, CParamValueArray& params) {
    const uint32_t address = IntParam(params, 0);
    const uint32_t length = IntParam(params, 1);
    const char* file = static_cast<CParamString&>(params.P(2));
    const int overwrite = VcSwitch(params, "/over_write").On() ? 1 : 0;
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(FsaReadAdapterMemory(VcOpenHandle(cli), address, length, overwrite, file), cli);
}

int DoConfigProfileStart(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(FsaProfile(VcOpenHandle(cli), 1, nullptr), cli);
}

int DoConfigProfileStop(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(FsaProfile(VcOpenHandle(cli), 2, nullptr), cli);
}

int DoConfigProfileTerminate(CVornCmdCLI* cli, CParamValueArray& params) {
    const char* file = static_cast<CParamString&>(params.P(0));
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(FsaProfile(VcOpenHandle(cli), 3, file), cli);
}

int DoConfigSetSerialNumber(CVornCmdCLI* cli, CParamValueArray& params) {
    unsigned first = IntParam(params, 0);
    unsigned second = IntParam(params, 1);
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(FsaControllerSerialNumber(VcOpenHandle(cli), 1, &first, &second), cli);
}

int DoConfigResetSerialNumber(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    unsigned first = 0, second = 0;
    const FSA_STATUS status = FsaControllerSerialNumber(VcOpenHandle(cli), 2, &first, &second);
    cli->DisplayOutputF("Serial number restored to 0x%x 0x%x", first, second);
    return FsaCheckStatus(status, cli);
}

int DoConfigDiskSetSmart(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const bool haveDevice = params.GetParameterCount() > 0 && static_cast<CParamScsiDevice&>(params.P(0)).Specified();
    const bool all = VcSwitch(params, "/all").On() || !haveDevice;
    FSA_STORAGE_DEVICE current{};
    int next = 1;
    if (!all) {
        CParamScsiDevice& device = params.P(0);
        if (!FixUpScsiDevice(cli, device, 0)) return 0;
        current.scsi.bus = static_cast<uint8_t>(device.Bus());
        current.scsi.target = static_cast<uint8_t>(device.Id());
        current.scsi.lun = static_cast<uint8_t>(device.Lun());
        next = 0;
    }
    bool first = true;
    for (;;) {
        FSA_SMART_DATA record;
        std::memset(&record, 0, sizeof record);
        const FSA_STATUS status =
            FsaGetSmartDeviceInfo(VcOpenHandle(cli), next, all && first ? nullptr : &current, &record);
        first = false;
        if (status == kNoFurtherDevice) return 1;
        if (!FsaCheckStatus(status, cli)) return 0;
        // A record the adapter did not fill (a drive without SMART, or one
        // whose SMART reads it refused) holds no settings: sent back, it
        // would overwrite the drive's page with zeros. Nothing is written.
        if (!record.Valid) return FsaCheckStatus(kNoSmartSupport, cli);
        if (VcSwitch(params, "/clear").On() && !FsaCheckStatus(FsaClearSmartDevice(VcOpenHandle(cli), &record.Device), cli))
            return 0;
        const VcSwitch mrie(params, "/mrie"), test(params, "/test");
        if (mrie.Given()) record.Mrie = static_cast<uint32_t>(mrie.Integer(0));
        if (test.Given()) record.Test = test.On() ? 1 : 0;
        current = record.Device;
        if (!FsaCheckStatus(FsaSetSmartDeviceInfo(VcOpenHandle(cli), 0, &current, &record), cli)) return 0;
        if (!all) return 1;
    }
}

int DoConfigShowCache(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    unsigned count = 0, w2 = 0, w3 = 0;
    try {
        // Sent with throwStatus 1: every failure (37, 38, 110, a transport
        // status) is thrown and shown below, so the value is always 1.
        (void)DKI_CT_SendReceiveFIB(cli, kCodeContainerCount, &count, &w2, &w3, nullptr, 0, nullptr, 0, 1);
    } catch (const FSA_THROWN_STATUS& thrown) {
        // Shows the error; the command fails whatever it returns.
        (void)FsaCheckStatus(thrown.status, cli);
        return 0;
    }
    // More containers than an adapter has is no count to size the page by:
    // an inconsistent reply, and nothing more is asked.
    if (count > kMaxContainers) return FsaCheckStatus(FSA_STS_WRONG_RESPONSE, cli);
    const size_t bytes = 92u * static_cast<size_t>(count) + 172u;
    std::vector<uint32_t> words;
    try {
        words.assign(bytes / 4, 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // A request that failed or was refused on its way (a continuation piece
    // included) leaves the page partly read: its failure is shown, not the
    // page. The statistics' own status word is not examined.
    FSA_STATUS read = FSA_STS_SUCCESS;
    try {
        read = DKI_CT_SendReceiveFIB(cli, kCodeCacheStat, nullptr, nullptr, nullptr, nullptr, 0, words.data(),
                                     static_cast<unsigned>(bytes), 0);
    } catch (const FSA_THROWN_STATUS& thrown) {
        read = thrown.status;
    }
    if (read != FSA_STS_SUCCESS) return FsaCheckStatus(read, cli);
    const auto W = [&](unsigned i) { return static_cast<unsigned>(words[i]); };
    cli->DisplayOutputF("\nGlobal\n");
    cli->DisplayOutputF("  nBuffers:               %7u\n", W(1));
    cli->DisplayOutputF("  nBuffersMaxRawWithOzm:  %7u\n", W(2));
    cli->DisplayOutputF("  nBuffersMinRaw:         %7u\n", W(3));
    cli->DisplayOutputF("  nBuffersRawReserved:    %7u\n", W(5));
    cli->DisplayOutputF("\n");
    cli->DisplayOutputF("  nvBuffers:              %7u\n", W(6));
    cli->DisplayOutputF("  nvBuffersMaxRawWithOzm: %7u\n", W(7));
    cli->DisplayOutputF("  nvBuffersMinRaw:        %7u\n", W(4));
    cli->DisplayOutputF("  nvBuffersRawReserved:   %7u\n", W(8));
    cli->DisplayOutputF(" Read\n");
    cli->DisplayOutputF("  FreeEntries:%7u\n", W(12));
    cli->DisplayOutputF("  LruEntries: %7u\n", W(13));
    cli->DisplayOutputF(" Write\n");
    cli->DisplayOutputF("  FreeEntries:%7u\n", W(14));
    cli->DisplayOutputF("  LruEntries: %7u\n", W(15));
    cli->DisplayOutputF("  maxbsize: %u\n", W(19));
    if (words[9] != 0 && words[10] != 0) {
        cli->DisplayOutputF("Time: ");
        if (W(10) > W(9)) {
            // A divisor of zero counts as one.
            const long long divisor = words[11] != 0 ? static_cast<long long>(W(11)) : 1;
            cli->DisplayOutputF("%u\n", static_cast<unsigned>((static_cast<long long>(W(10)) - W(9)) / divisor));
        }
    }
    if (words[17] != 0) {
        cli->DisplayOutputF(" Average NV Buffers Available: %6.1f\n", Ratio(W(16), W(17)));
        cli->DisplayOutputF(" Percent NV Waits: %%%-6.1f\n", Ratio(W(18), W(17)));
    }
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t* r = &words[20 + 23 * i];
        const auto R = [&](unsigned k) { return static_cast<unsigned>(r[k]); };
        if (r[4] == 0 && r[5] == 0 && r[2] == 0) continue;
        cli->DisplayOutputF("\tCalibratedBypassThreshold:%u\n", R(22));
        cli->DisplayOutputF("    Container[%02d] Suspend:%u\n", static_cast<int>(i), R(21));
        cli->DisplayOutputF("\tDirty Write Buffers: %u\n", R(2));
        if (r[4] == 0 && r[5] == 0) continue;
        cli->DisplayOutputF("\tAvg Raw Read Request:        %6.2fk  Raw Read Requests:       %7u\n",
                            Ratio(R(7), R(6)) / 2.0, R(6));
        cli->DisplayOutputF("\tAvg Container Read Request:  %6.2fk  Container Read Requests: %7u\n",
                            Ratio(R(13), R(14)) / 2.0, R(14));
        cli->DisplayOutputF("\tAvg Raw Write Request:       %6.2fk  Raw Write Requests:      %7u\n",
                            Ratio(R(16), R(15)) / 2.0, R(15));
        cli->DisplayOutputF("\tAvg Container Write Request: %6.2fk  Container Write Requests:%7u\n",
                            Ratio(R(19), R(20)) / 2.0, R(20));
        cli->DisplayOutputF("\tLockSize:     %u\n", R(3));
        cli->DisplayOutputF("\tReadBuffers:  %u\n", R(0));
        cli->DisplayOutputF("\tWriteBuffers: %u\n", R(1));
        if (r[4] != 0) {
            if (r[4] & 1) {
                cli->DisplayOutputF("\tREAD_CACHE_ENABLE\n");
                if (r[4] & 2) cli->DisplayOutputF("\t  READ_STREAMS_ENABLE\n");
                if (r[4] & 4) cli->DisplayOutputF("\t  READ_HIT_ON_NV\n");
                switch (r[4] & 0x70) {
                case 0x00: cli->DisplayOutputF("\t  No Force Cache\n"); break;
                case 0x10: cli->DisplayOutputF("\t  Force Cache <= 4K\n"); break;
                case 0x20: cli->DisplayOutputF("\t  Force Cache <= 8K\n"); break;
                case 0x30: cli->DisplayOutputF("\t  Force Cache <= 16K\n"); break;
                case 0x40: cli->DisplayOutputF("\t  Force Cache <= 32K\n"); break;
                case 0x50: cli->DisplayOutputF("\t  Force Cache <= 64K\n"); break;
                default: break;
                }
            }
            cli->DisplayOutputF("\t\tt_raw_read_accesses: %8u\n", R(6));
            cli->DisplayOutputF("\t\tt_read_accesses:     %8u\n", R(8));
            cli->DisplayOutputF("\t\tt_read_hits:         %8u %%%-6.1f\n", R(9), 100.0 * Ratio(R(9), R(8)));
            if (r[4] & 2) {
                cli->DisplayOutputF("\t\tt_stream_checks:     %8u\n", R(10));
                cli->DisplayOutputF("\t\tt_stream_spawns:     %8u %%%-6.1f\n", R(11), 100.0 * Ratio(R(11), R(10)));
            }
        }
        if (r[5] != 0) {
            cli->DisplayOutputF("\tWRITE_CACHE_ENABLE\n");
            cli->DisplayOutputF("\t\tt_raw_write_accesses:%8u\n", R(15));
            cli->DisplayOutputF("\t\tt_write_accesses:    %8u\n", R(17));
            cli->DisplayOutputF("\t\tt_write_hits:        %8u %%%-6.1f\n", R(18), 100.0 * Ratio(R(18), R(17)));
            if (r[4] & 4)
                cli->DisplayOutputF("\t\tt_dirty_read_hits:   %8u %%%-6.1f\n", R(12), 100.0 * Ratio(R(12), R(8)));
        }
    }
    return 1;
}
