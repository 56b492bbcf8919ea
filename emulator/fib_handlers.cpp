/*
 * Maps FIB command codes to their handlers through a fixed table that is searched in order. It
 * also holds the simplest handlers: revision check, adapter information, pause query and
 * take-a-break. Each of these reads the adapter's configuration through the FibRequest, clears the
 * block's data area, writes its reply words into the same block and sets Header.Size to the
 * reply's byte count.
 */
#include "fib_handlers.h"

#include "cluster_commands.h"
#include "ct_containers.h"
#include "ct_dispatch.h"
#include "nvram_battery.h"

#include <cstring>

namespace vyxemu {

namespace {

// Several commands share one handler: the profile pair and the three interrupt moderation
// commands. FindFibHandler returns the first row whose command matches.
constexpr FibHandlerEntry kFibHandlers[] = {
    {FIB_CheckRevision, HandleCheckRevision},
    {FIB_RequestAdapterInfo, HandleRequestAdapterInfo},
    {FIB_IsAdapterPaused, HandleIsAdapterPaused},
    {FIB_ContainerCommand, HandleContainerCommand},
    {FIB_TakeABreakPt, HandleTakeABreak},
    {FIB_ClusterCommand, HandleClusterCommand},
    {FIB_AifRequest, HandleAifRequestFib},
    {FIB_NuFileSystem, HandleFileSystemFib},
    {FIB_StartProfile, HandleProfileFib},
    {FIB_TermProfile, HandleProfileFib},
    {FIB_SetInterruptDefTimer, HandleModerationFib},
    {FIB_SetInterruptDefCount, HandleModerationFib},
    {FIB_GetInterruptDefStatus, HandleModerationFib},
};

// Zeroing the whole data area first means every word a handler leaves unset reads as 0 in the
// reply.
void ClearData(_FIB& fib) { std::memset(fib.data, 0, sizeof fib.data); }

}  // namespace

FibHandler FindFibHandler(std::uint16_t command) {
    for (const FibHandlerEntry& e : kFibHandlers)
        if (e.command == command) return e.handler;
    return nullptr;
}

void ReplyFibStatus(_FIB& fib, std::uint32_t status) {
    ClearData(fib);
    SetFibDataWord(fib, 0, status);
    // A Size of 4 covers data word 0 alone.
    fib.Header.Size = 4;
}

// Revision check: word 0 compatible flag, words 1 and 2 the firmware's
// external revision and build number.
void HandleCheckRevision(FibRequest& request, _FIB& fib) {
    const AdapterConfig& c = request.adapter.Config();
    ClearData(fib);
    SetFibDataWord(fib, 0, c.firmwareCompatible ? 1 : 0);
    SetFibDataWord(fib, 1, c.firmwareRevision.external);
    SetFibDataWord(fib, 2, c.firmwareRevision.build);
    // Three words, 12 bytes.
    fib.Header.Size = 12;
}

// Adapter information: data words 0 to 21.
void HandleRequestAdapterInfo(FibRequest& request, _FIB& fib) {
    const AdapterConfig& c = request.adapter.Config();
    ClearData(fib);
    SetFibDataWord(fib, 0, c.platform);
    SetFibDataWord(fib, 1, c.state);
    SetFibDataWord(fib, 2, c.stateDetail);
    // An infoWords entry for words 0 to 2 overrides the values just written, and one for words 9
    // to 18, 20 or 21 is overwritten below. Words 3 to 8 and 19 come only from infoWords and stay
    // 0 otherwise.
    for (const auto& [word, value] : c.infoWords) SetFibDataWord(fib, static_cast<std::size_t>(word), value);
    SetFibDataWord(fib, 9, c.monitorRevision.external);
    SetFibDataWord(fib, 10, c.monitorRevision.build);
    SetFibDataWord(fib, 11, c.biosRevision.external);
    SetFibDataWord(fib, 12, c.biosRevision.build);
    SetFibDataWord(fib, 13, c.hardwareRevision.external);
    SetFibDataWord(fib, 14, c.hardwareRevision.build);
    SetFibDataWord(fib, 15, c.clusterMode);
    SetFibDataWord(fib, 16, c.clusterFlag);
    SetFibDataWord(fib, 17, c.clusterWords[0]);
    SetFibDataWord(fib, 18, c.clusterWords[1]);
    SetFibDataWord(fib, 20, c.featureFlags);
    SetFibDataWord(fib, 21, c.oem);
    // 22 words of 4 bytes each, 88 bytes.
    fib.Header.Size = 22 * 4;
}

// Take-a-break request: the adapter stops in its debugger and comes back;
// word 0 is 0.
void HandleTakeABreak(FibRequest&, _FIB& fib) { ReplyFibStatus(fib, 0); }

// Paused query: data byte 0 is 1 while the adapter is paused.
void HandleIsAdapterPaused(FibRequest& request, _FIB& fib) {
    ClearData(fib);
    // Only byte 0 is set; the rest of the 4-byte word is already zero from ClearData.
    fib.data[0] = request.adapter.Config().paused ? 1 : 0;
    fib.Header.Size = 4;
}

}  // namespace vyxemu
