// The small read-only entry points about the adapter itself: its general
// information by cluster index and of its cluster partner, whether it (or
// any adapter of its cluster) is paused, and its SCSI channels.
#include <algorithm>
#include <cstring>

#include "fsa/container/ct_send.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/open.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/scsi_port.h"
#include "fsa_devices.h"

namespace {

// Status returned when an output pointer is null.
const FSA_STATUS kStsBadParameter = 7;
const FSA_STATUS kStsNotImplemented = 66;
// A reply whose channel count exceeds this is refused with FSA_STS_WRONG_RESPONSE before channelId
// or channelKind is indexed, so those arrays are never read past ten entries.
const unsigned kMaxChannels = 10;       // the channel reply's room
// The pairs buffer holds two words per pair (32 words in all); pairCount goes in as that capacity
// and comes back as the number filled.
const unsigned kClusterPairs = 16;

// Maps ranges of the adapter type to a bus generation; type 18 depends on the feature flag (with
// FSA_FEATURE_ULTRA320 set it is Ultra320, otherwise Ultra160), and any unlisted type such as 6
// gives FSA_CHT_NO_INFO.
FSA_CHANNEL_TYPE ChannelTypeOf(const FSA_GENERAL_INFO& info) {
    const uint32_t type = info.AdapterType;
    if (type == 5) return FSA_CHT_ULTRA_WIDE;
    if (type >= 7 && type <= 9) return FSA_CHT_ULTRA2_LVD;
    if (type >= 10 && type <= 17) return FSA_CHT_ULTRA160;
    if (type == 18) return (info.FeatureFlags & FSA_FEATURE_ULTRA320) ? FSA_CHT_ULTRA320 : FSA_CHT_ULTRA160;
    return FSA_CHT_NO_INFO;
}

// Swaps raw kinds 0 and 1, keeps 2 and 3, and folds every other value into 4; for example a raw 0
// is reported as 1 and a raw 7 as 4.
uint32_t KindOf(uint8_t kind) {
    switch (kind) {
    case 1: return 0;
    case 0: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return 4;
    }
}

}  // namespace

// The index lookup runs before the null check, so a bad index reports its own status even when
// info is null.
FSA_STATUS FsaGetGeneralInformationEx(void* handle, unsigned index, FSA_GENERAL_INFO* info) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT*) -> FSA_STATUS {
        void* indexed = nullptr;
        const FSA_STATUS status = FsaGetHandleFromIndex(handle, index, &indexed);
        if (status != FSA_STS_SUCCESS) return status;
        if (info == nullptr) return kStsBadParameter;
        FsaGetGeneralInformation(indexed, info);
        return FSA_STS_SUCCESS;
    });
}

// The index is ignored and no guard is taken; a null info returns without doing anything.
void FsaGetPartnerGeneralInformation(void* handle, unsigned, FSA_GENERAL_INFO* info) {
    if (info == nullptr) return;
    FSAAPI_CONTEXT* context = handle != nullptr ? UtilGetContextFromHandle(FsaHandleValue(handle)) : nullptr;
    FSAAPI_CONTEXT* partner = nullptr;
    if (context != nullptr && context->partnerHandle != 0) partner = UtilGetContextFromHandle(context->partnerHandle);
    // The partner's cached record is copied only when this handle maps to a context that names a
    // partner handle which also resolves.
    if (partner != nullptr) {
        *info = partner->generalInfo;
        return;
    }
    FsaGetGeneralInformation(nullptr, info);  // the default record
}

// Runs even while the adapter is paused, since that is the question being asked.
FSA_STATUS FsaIsAdapterPaused(void* handle, int* paused) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        if (paused == nullptr) return kStsBadParameter;
        *paused = FsaIsAdapterPaused(context);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaIsAdapterPausedEx(void* handle, int* paused) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        if (paused == nullptr) return kStsBadParameter;
        FSA_STATUS status = FSA_STS_SUCCESS;
        int answer = 0;
        // Asks at most 16 clustered adapters in order and stops at the first paused one; with
        // clusteredCount 3 and index 1 paused, indexes 0 and 1 are asked and the answer is
        // nonzero.
        const uint32_t count = std::min<uint32_t>(context->clusteredCount, 16);
        for (uint32_t i = 0; i < count; ++i) {
            void* indexed = nullptr;
            status = FsaGetHandleFromIndex(handle, i, &indexed);
            if (status == FSA_STS_SUCCESS) status = FsaIsAdapterPaused(indexed, &answer);
            if (status != FSA_STS_SUCCESS) return status;  // the flag stays untouched
            if (answer != 0) break;
        }
        // With no clustered adapters the loop never runs, so this context answers for itself.
        if (count == 0) answer = FsaIsAdapterPaused(context);
        *paused = answer;
        return status;
    });
}

FSA_STATUS FsaEnumChannels(void* handle, void* user, FSA_ENUM_CHANNELS_CALLBACK callback) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        SCSI_CHANNEL_REPLY reply;
        std::memset(&reply, 0, sizeof reply);
        // An adapter that refuses the request has no channel listing; a
        // request that did not reach it (a dead or paused adapter) is
        // reported as it failed.
        const FSA_STATUS sent = SCSI_sendfib(context, 0, SCSI_OP_CHANNEL_INFO, &reply, sizeof reply, 0);
        if (sent == FSA_STS_SCSI_DEVICE_FAILED) return kStsNotImplemented;
        if (sent != FSA_STS_SUCCESS) return sent;
        // The reply has room for ten channels; a larger count from the
        // adapter is no answer to list channels from, nor to ask more on.
        if (reply.channelCount > kMaxChannels) return FSA_STS_WRONG_RESPONSE;
        uint32_t shared = 0;
        uint32_t pairs[2 * kClusterPairs];
        uint32_t pairCount = kClusterPairs;
        // A failed cluster query is not fatal: every channel is then listed as unshared, with no
        // partner.
        if (DS_GetClusterInfo(context, nullptr, nullptr, nullptr, &shared, &pairCount, pairs) != FSA_STS_SUCCESS) {
            shared = 0;
            pairCount = 0;
        }
        const unsigned count = reply.channelCount;
        const FSA_CHANNEL_TYPE type = ChannelTypeOf(context->generalInfo);
        for (unsigned i = 0; i < count; ++i) {
            _tagFSA_CHANNEL_ENUM_INFO record;
            std::memset(&record, 0, sizeof record);
            record.Channel = i;
            record.ChannelId = static_cast<int8_t>(reply.channelId[i]);
            record.ChannelWord = reply.commonWord;
            record.Type = type;
            record.Reserved = 0;
            // Bit i of the shared mask marks channel i; a mask of 0x5 marks channels 0 and 2 as
            // shared.
            record.IsShared = (shared >> i) & 1u;
            // Pair i sits in words 2i and 2i+1; channels at or beyond pairCount get 0xFFFFFFFF in
            // both partner fields.
            record.PartnerFirst = i < pairCount ? pairs[2 * i] : 0xFFFFFFFFu;
            record.PartnerSecond = i < pairCount ? pairs[2 * i + 1] : 0xFFFFFFFFu;
            record.Kind = KindOf(reply.channelKind[i]);
            // Each record carries the total channel count; with a null callback the loop still
            // runs and the call succeeds.
            if (callback != nullptr) callback(count, &record, user);
        }
        return FSA_STS_SUCCESS;
    });
}
