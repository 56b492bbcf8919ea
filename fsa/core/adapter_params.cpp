// Adapter-wide entry points: pause and resume, SCSI bus reset, boot
// parameters, the controller serial number, the take-a-break switch, new
// physical space, the UI-thread callback and the host OS type.
#include "fsa/core/adapter_params.h"
#include "fsa/unix/host_containers.h"

#include <cstring>

#include "fsa/container/ct_ops.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/status.h"
#include "fsa/services/scsi_port.h"
#include "fsa_open.h"

namespace {

// Compares at most FSA_BOOT_PARAM_NAME_MAX bytes, so names that agree up to that length count as
// equal even if they differ after it.
bool NameMatches(const char* name, const char* candidate) {
    return std::strncmp(name, candidate, FSA_BOOT_PARAM_NAME_MAX) == 0;
}

// The parameter's name as the adapter gives it (60 bytes, not necessarily
// terminated).
FSA_NODISCARD bool ParamNamed(FSAAPI_CONTEXT* context, uint32_t number, const char* name, uint32_t* value) {
    // One byte longer than the name field, and that last byte is zeroed again after the read.
    // NameMatches therefore sees a terminated string even when the adapter fills every
    // CT_PARAM_NAME_SIZE byte.
    char text[CT_PARAM_NAME_SIZE + 1] = {};
    uint32_t v = 0;
    // A transport failure is thrown; the answer's word 0 is not a status this read checks.
    (void)CT_GetParam(context, number, &v, text);
    text[CT_PARAM_NAME_SIZE] = '\0';
    if (value != nullptr) *value = v;
    return NameMatches(name, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pause and resume

FSA_STATUS internalPauseResumeIo(void* handle, unsigned seconds, int flag) {
    // A positive seconds value pauses and zero resumes. Pausing refuses a context already marked
    // paused, and any length above FSA_PAUSE_MAX_SECONDS. Resuming a context not marked paused
    // first pauses it for FSA_PAUSE_MAX_SECONDS with second argument 1, then releases it. Only
    // Read access is asked for here, while the public FsaPauseResumeIo asks for Change.
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        const uint32_t f = static_cast<uint32_t>(flag);
        if (seconds > 0) {
            if (context->paused) return FSA_STS_ADAPTER_PAUSED;
            if (seconds > FSA_PAUSE_MAX_SECONDS) return FSA_STS_PAUSE_TOO_LONG;
            // A failure is thrown; only success returns.
            (void)CT_PauseIo(context, seconds, 0, f);
            context->paused = 1;
            return FSA_STS_SUCCESS;
        }
        if (!context->paused) (void)CT_PauseIo(context, FSA_PAUSE_MAX_SECONDS, 1, f);  // thrown on failure
        // The flag is cleared once the release went through, so a failed
        // release leaves the context marked paused, as the adapter is.
        // A failure is thrown; only success returns.
        (void)CT_ReleaseIo(context);
        context->paused = 0;
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaPauseResumeIo(void* handle, unsigned seconds) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        // Without clustered partners the loop runs once on this context's own handle. With
        // partners it runs once per clustered entry and stops at the first failure, so earlier
        // partners are already paused or resumed while later ones are left as they were.
        const uint32_t count = context->clusteredCount == 0 ? 1 : context->clusteredCount;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t h = context->clusteredCount == 0 ? context->handle : context->clustered[i].handle;
            FSA_STATUS status = internalPauseResumeIo(FsaHandlePointer(h), seconds, 0);
            if (status != FSA_STS_SUCCESS) return status;
        }
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaPauseResumeIoStatus(void* handle, FSA_STATUS* state) {
    // No guard, since this only reads the paused flag. The handle is checked before state, so a
    // bad handle with a null state gives FSA_STS_INVALID_HANDLE. A context not marked paused puts
    // FSA_STS_NOT_PAUSED in *state, and the call itself still returns success.
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    if (state == nullptr) return FSA_STS_NULL_ARGUMENT;
    *state = context->paused ? FSA_STATUS{FSA_STS_ADAPTER_PAUSED} : FSA_STATUS{FSA_STS_NOT_PAUSED};
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaPauseResumeIoStatusEx(void* handle, unsigned index, FSA_STATUS* state) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT*) -> FSA_STATUS {
        void* indexed = nullptr;
        // The index is resolved through FsaGetHandleFromIndex, and any failure there is returned
        // as it came.
        FSA_STATUS status = FsaGetHandleFromIndex(handle, index, &indexed);
        if (status != FSA_STS_SUCCESS) return status;
        return FsaPauseResumeIoStatus(indexed, state);
    });
}

FSA_STATUS FsaResetScsiBus(void* handle, unsigned bus) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        SCSI_CHANNEL_REPLY channels;
        SCSI_GetChannelInfo(context, &channels);
        // Bus numbers count from zero: with channelCount 2, buses 0 and 1 are accepted and 2 gives
        // FSA_STS_INVALID_SCSI_BUS.
        if (bus >= channels.channelCount) return FSA_STS_INVALID_SCSI_BUS;
        SCSI_ResetBus(context, bus);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaResetScsiBusEx(void* handle, unsigned index, unsigned bus) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT*) -> FSA_STATUS {
        void* indexed = nullptr;
        FSA_STATUS status = FsaGetHandleFromIndex(handle, index, &indexed);
        if (status != FSA_STS_SUCCESS) return status;
        return FsaResetScsiBus(indexed, bus);
    });
}

// ---------------------------------------------------------------------------
// Boot parameters

int FsaGetNormalBootParam(FSAAPI_CONTEXT* context, const char* name, unsigned* value, unsigned* number) {
    // A null name finds nothing. Common parameters are searched first, numbered from 0, then
    // platform ones, numbered with FSA_PLATFORM_PARAM_BIT added, so a name in both resolves to the
    // common one. The result is 1 with value and number filled in, or 0 with both left untouched.
    if (name == nullptr) return 0;
    const uint32_t common = CT_CommonParamSize(context);
    const uint32_t platform = CT_PlatformParamSize(context);
    // Reads the value by number through CT_Get, apart from the name read, and fills the outputs
    // only for the matching number.
    auto found = [&](uint32_t n) {
        uint32_t current = 0;
        // A failure is thrown; only success returns.
        (void)CT_Get(context, n, &current);
        if (value != nullptr) *value = current;
        if (number != nullptr) *number = n;
        return 1;
    };
    for (uint32_t i = 0; i < common && i < FSA_PLATFORM_PARAM_BIT; ++i)
        if (ParamNamed(context, i, name, nullptr)) return found(i);
    for (uint32_t i = 0; i < platform && i < FSA_PLATFORM_PARAM_BIT; ++i)
        if (ParamNamed(context, i | FSA_PLATFORM_PARAM_BIT, name, nullptr)) return found(i | FSA_PLATFORM_PARAM_BIT);
    return 0;
}

FSA_STATUS FsaSetNvParam(FSAAPI_CONTEXT* context, const char* name, unsigned value) {
    unsigned current = 0, number = 0;
    if (!FsaGetNormalBootParam(context, name, &current, &number)) return FSA_STS_NO_SUCH_BOOT_PARAMETER;
    const uint32_t slots = CT_NvParamSize(context);
    // The first slot that is empty or already holds this number gets the write. Example: slots 0
    // and 1 held by other numbers and slot 2 empty sends the write to slot 2. If every slot holds
    // another number, the result is FSA_STS_BOOT_PARAMETER_SLOTS_FULL.
    for (uint32_t slot = 0; slot < slots; ++slot) {
        NvParam p;
        std::memset(&p, 0, sizeof p);
        // A transport failure is thrown; the answer's word 0 is not a status this read checks.
        (void)CT_GetNvParam(context, slot, &p);
        if (p.index == NV_PARAM_EMPTY || p.index == number) {
            NvParam set;
            std::memset(&set, 0, sizeof set);
            // The slot keeps the number as uint8_t, so only its low eight bits are stored.
            set.index = static_cast<uint8_t>(number);
            set.value = value;
            // A failure is thrown; only success returns.
            (void)CT_SetNvParam(context, slot, &set);
            return FSA_STS_SUCCESS;
        }
    }
    return FSA_STS_BOOT_PARAMETER_SLOTS_FULL;
}

FSA_STATUS FsaGetNvParam(FSAAPI_CONTEXT* context, const char* name, unsigned* value) {
    unsigned current = 0, number = 0;
    // An unknown name zeroes *value before failing. A known name that no slot holds still returns
    // success, carrying the value CT_Get read into current, so a missing NV entry reads as the
    // parameter table's value.
    if (!FsaGetNormalBootParam(context, name, &current, &number)) {
        if (value != nullptr) *value = 0;
        return FSA_STS_NO_SUCH_BOOT_PARAMETER;
    }
    const uint32_t slots = CT_NvParamSize(context);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        NvParam p;
        std::memset(&p, 0, sizeof p);
        // A transport failure is thrown; the answer's word 0 is not a status this read checks.
        (void)CT_GetNvParam(context, slot, &p);
        if (p.index != NV_PARAM_EMPTY && p.index == number) {
            current = p.value;
            break;
        }
    }
    if (value != nullptr) *value = current;
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaClearAllBootParams(FSAAPI_CONTEXT* context) {
    // Writes NV_PARAM_EMPTY into every slot without reading any first. A thrown failure part way
    // leaves earlier slots cleared and later ones as they were.
    const uint32_t slots = CT_NvParamSize(context);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        NvParam empty;
        std::memset(&empty, 0, sizeof empty);
        empty.index = NV_PARAM_EMPTY;
        // A failure is thrown; only success returns.
        (void)CT_SetNvParam(context, slot, &empty);
    }
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaAdapterParameters(void* handle, unsigned op, const char* name, unsigned* value) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        // The guard admits Read access, and each writing operation below checks Change itself. Op
        // 2 is refused without Change before being reported unimplemented, while op 3 is
        // unimplemented for any access.
        const bool canChange = FsaAccessAllowed(FsaAccessSet::Change, context->access);
        switch (op) {
        case FSA_PARAM_SET:
            if (!canChange) return FSA_STS_ACCESS_DENIED_WRITE;
            // Set and get both need a non-null value. A null name reaches FsaGetNormalBootParam,
            // which finds nothing, so the answer is FSA_STS_NO_SUCH_BOOT_PARAMETER.
            if (value == nullptr) return FSA_STS_INVALID_OPERATION;
            return FsaSetNvParam(context, name, *value);
        case FSA_PARAM_GET:
            if (value == nullptr) return FSA_STS_INVALID_OPERATION;
            return FsaGetNvParam(context, name, value);
        case 2:
            if (!canChange) return FSA_STS_ACCESS_DENIED_WRITE;
            return FSA_STS_NOT_IMPLEMENTED;
        case 3:
            return FSA_STS_NOT_IMPLEMENTED;
        case FSA_PARAM_CLEAR_ALL:
            // Erasing the adapter's boot parameters changes the adapter.
            if (!canChange) return FSA_STS_ACCESS_DENIED_WRITE;
            return FsaClearAllBootParams(context);
        default:
            return FSA_STS_INVALID_OPERATION;
        }
    });
}

// ---------------------------------------------------------------------------
// Others

FSA_STATUS FsaControllerSerialNumber(void* handle, int op, unsigned* first, unsigned* second) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        SerialNumberT serial;
        // Null inputs send zero words. Op 1 sets and op 2 resets, and in both cases the words left
        // in serial are copied back to any non-null output, with the call's status returned. Any
        // other op returns FSA_STS_NOT_IMPLEMENTED without writing the outputs.
        serial.word[0] = first != nullptr ? *first : 0;
        serial.word[1] = second != nullptr ? *second : 0;
        FSA_STATUS status;
        if (op == 1)
            status = CT_SetSerialNumber(context, &serial);
        else if (op == 2)
            status = CT_ResetSerialNumber(context, &serial);
        else
            return FSA_STS_NOT_IMPLEMENTED;
        if (first != nullptr) *first = serial.word[0];
        if (second != nullptr) *second = serial.word[1];
        return status;
    });
}

FSA_STATUS FsaSetPanicOnTakeABreak(void* handle, int mode) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        // A simulator context reports success without contacting the adapter. Mode 3 asks for a
        // break through CT_DoBreak, and any other mode goes to CT_SetPanicOnTakeABreak unchanged.
        if (context->simulator) return FSA_STS_SUCCESS;
        if (mode == 3) return CT_DoBreak(context);
        return CT_SetPanicOnTakeABreak(context, mode);
    });
}

FSA_STATUS FsaExposeNewPhysicalSpace(void* handle, tag_FSA_CONTAINER* container) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* context) {
        // A null container is passed on as id 0, and success is returned because nothing from
        // faos_ExposeExtendedContainer is read.
        faos_ExposeExtendedContainer(context, container != nullptr ? container->id : 0);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaSetUiThreadCallBack(void* handle, uint32_t a, uint32_t b, uint32_t c) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        // Stored in the order b, a, c, not the parameter order. The loop starts at clustered entry
        // 1, skips this context's own handle, and repeats the call on each other partner,
        // returning the first failure.
        context->uiCallback[0] = b;
        context->uiCallback[1] = a;
        context->uiCallback[2] = c;
        for (uint32_t i = 1; i < context->clusteredCount; ++i) {
            const uint32_t other = context->clustered[i].handle;
            if (other == context->handle) continue;  // never back to this context
            FSA_STATUS status = FsaSetUiThreadCallBack(FsaHandlePointer(other), a, b, c);
            if (status != FSA_STS_SUCCESS) return status;
        }
        return FSA_STS_SUCCESS;
    });
}

int FsaGetOSType() {
    FSA_GENERAL_INFO info;
    // Queries general information with a null handle and returns its OsType as an int.
    FsaGetGeneralInformation(nullptr, &info);
    return static_cast<int>(info.OsType);
}

FSA_STATUS FsaValidHostOs() {
    const int type = FsaGetOSType();
    // OS types 2, 7 and 8 give FSA_STS_HOST_OS_NOT_SUPPORTED, and every other value passes.
    return type == 2 || type == 7 || type == 8 ? FSA_STATUS{FSA_STS_HOST_OS_NOT_SUPPORTED} : FSA_STATUS{FSA_STS_SUCCESS};
}

int FsaIsUnixOS(int type) { return type == 4 || type == 5 || type == 9 || type == 11 ? 1 : 0; }
// Plain membership tests on the type number. Type 8 counts as NT here, yet FsaValidHostOs refuses
// it.
int FsaIsNTOS(int type) { return type == 1 || type == 8 || type == 10 ? 1 : 0; }

bool IsTopMostOsW2K(FSAAPI_CONTEXT* context) {
    // A non-zero OsType2 takes precedence: with OsType2 3 and OsType 10 the answer is false. The
    // context's stored information is used, not a fresh query.
    const uint32_t type = context->generalInfo.OsType2 != 0 ? context->generalInfo.OsType2 : context->generalInfo.OsType;
    return type == 10;
}
