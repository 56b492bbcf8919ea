/*
 * Maps a platform number and OEM value to an adapter type and turns a type into short display
 * text. It also lists adapters, either on this machine or, for a named host, through
 * NetworkEnumAdapters. The local walk asks faos_GetAdapterInfo for the next adapter at or after an
 * index, fills in its text, and hands each record to the caller's callback. The end call is made
 * only when the list runs out, not when the callback stops the walk. The narrow entry widens its
 * strings and defers to the wide one, and the public entries return their work's status through
 * FsaCatchStatus.
 */
#include "fsa/core/adapter_enum.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fsa/core/absent.h"
#include "fsa/core/fa_string.h"
#include "fsa/core/status.h"
#include "fsa/unix/adapter_device.h"

// Platforms 13 to 20 also need a matching OEM value, else the result is 0. Example: platform 19
// gives 10 for OEM 2, 11 for OEM 3 and 12 for any other OEM, while platform 14 with OEM 1 gives 0.
FSA_ADAPTER_TYPE TranslatePLATtoAT(uint32_t platform, uint32_t oem) {
    switch (platform) {
    case 1: return 1;
    case 5:
    case 6: return 4;
    case 7: return 3;
    case 8: return 6;
    case 9: return 5;
    case 10: return 7;
    case 12: return 8;
    case 13: return oem == 2 ? 9 : 0;
    case 14: return oem == 2 ? 14 : 0;
    case 15: return oem == 1 ? 15 : 0;
    case 16: return oem == 1 ? 16 : 0;
    case 17: return oem == 1 ? 17 : 0;
    case 18: return oem == 2 ? 13 : 0;
    case 19: return oem == 2 ? 10 : oem == 3 ? 11 : 12;
    case 20: return oem == 1 ? 18 : 0;
    default: return 0;
    }
}

namespace {
// Every text fits the 13 columns the controller list gives it.
const char* AdapterTypeText(FSA_ADAPTER_TYPE type) {
    // Indexed by type minus 5: type 5 takes the first entry and type 18 the fourteenth and last.
    // The range test below keeps the index within 0 to 13.
    static const char* const models[] = {
        "Vyx 1100",       "Vyx 1200",  "Vyx 2100",  "Vyx 2200",  "Vyx 3200S",  "Vyx 3400S",  "Vyx 3400S 4ch",
        "Vyx 3400S 2ch",  "Vyx 5400S", "Vyx 4200S", "Vyx 2120S", "Vyx 2200S", "Vyx 2230S", "Vyx 2410SA",
    };
    switch (type) {
    case 0: return "No Info";
    case 1: return "SW Simulator";
    case 2: return "Hardware";
    default:
        if (type >= 5 && type <= 18) return models[type - 5];
        return "Unknown";
    }
}
}  // namespace

void TranslateAdapterTypeToText(FSA_ADAPTER_TYPE type, wchar_t* out) {
    const char* text = AdapterTypeText(type);
    size_t i = 0;
    // Copies at most 17 characters and widens each byte through unsigned char, so bytes above 127
    // do not turn into negative wchar_t values. out therefore needs room for 18 wchar_t.
    for (; i < 17 && text[i] != '\0'; ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[i] = 0;
}

FSA_STATUS LocalEnumAdapters(int localOnly, void* data, FSA_ENUM_ADAPTERS_CALLBACK callback) {
    (void)localOnly;  // partner records are never merged on this platform
    // Set once any adapter reaches the callback. It alone decides between FSA_STS_SUCCESS and
    // FSA_STS_NO_ADAPTER, whatever the callback answered.
    int found = 0;
    unsigned index = 0;
    _tagFSA_ADAPTER_ENUM_INFO info;
    for (;;) {
        int n = faos_GetAdapterInfo(index, &info);
        if (n < 0) {
            // Nothing at or after index: the list is complete.
            callback(FSA_ENUM_END, nullptr, data);
            break;
        }
        TranslateAdapterTypeToText(info.adapterType, info.adapterTypeText);
        found = 1;
        // A non-success answer from the callback stops the walk at once and skips the end call.
        // The function still returns success because an adapter was found.
        if (callback(FSA_ENUM_ADAPTER, &info, data) != FSA_STS_SUCCESS) break;
        // faos_GetAdapterInfo returns where it found an adapter, which may lie past the index
        // asked for, so the next search starts one after it. Asking at 0 and finding at 2 resumes
        // at 3.
        index = static_cast<unsigned>(n) + 1;
    }
    return found ? FSA_STATUS{FSA_STS_SUCCESS} : FSA_STATUS{FSA_STS_NO_ADAPTER};
}

FSA_STATUS FsaEnumAdaptersW(const wchar_t* host, const wchar_t* domain, void* data,
                            FSA_ENUM_ADAPTERS_CALLBACK callback) {
    if (callback == nullptr) return FSA_STS_NULL_ARGUMENT;
    return FsaCatchStatus([&]() -> FSA_STATUS {
        // A null or empty host, or one starting with '.', means this machine. Any other name takes
        // the remote path.
        if (host != nullptr && host[0] != 0 && host[0] != L'.') {
            // Zeroed 52-entry buffers receive at most 51 characters, so each copy stays
            // terminated. They are upper-cased in place, which leaves the caller's strings
            // untouched, and a null domain becomes an empty string.
            wchar_t hostCopy[52] = {};
            wchar_t domainCopy[52] = {};
            FA_wcsncpy(hostCopy, host, 51);
            if (domain != nullptr) FA_wcsncpy(domainCopy, domain, 51);
            FA_wcsupr(hostCopy);
            FA_wcsupr(domainCopy);
            return NetworkEnumAdapters(hostCopy, domainCopy, data, callback);
        }
        // This passes localOnly 0 and FsaLocalEnumAdapters passes 1, but LocalEnumAdapters ignores
        // the flag, so both walk the same list.
        return LocalEnumAdapters(0, data, callback);
    });
}

FSA_STATUS FsaEnumAdaptersA(const char* host, const char* domain, void* data, FSA_ENUM_ADAPTERS_CALLBACK callback) {
    // Null stays null, so the wide entry still treats a missing host as local. Otherwise the
    // buffer holds length+1 zeroed wchar_t for the converted text and its terminator.
    auto widen = [](const char* text, std::vector<wchar_t>& buffer) -> const wchar_t* {
        if (text == nullptr) return nullptr;
        size_t length = std::strlen(text);
        buffer.assign(length + 1, 0);
        FA_mbstowcs(buffer.data(), text, length + 1);
        return buffer.data();
    };
    // Declared here so both buffers outlive the call to FsaEnumAdaptersW, which reads the pointers
    // taken from them.
    std::vector<wchar_t> hostBuffer, domainBuffer;
    const wchar_t* wideHost = widen(host, hostBuffer);
    const wchar_t* wideDomain = widen(domain, domainBuffer);
    return FsaEnumAdaptersW(wideHost, wideDomain, data, callback);
}

FSA_STATUS FsaLocalEnumAdapters(void* data, FSA_ENUM_ADAPTERS_CALLBACK callback) {
    if (callback == nullptr) return FSA_STS_NULL_ARGUMENT;
    return FsaCatchStatus([&] { return LocalEnumAdapters(1, data, callback); });
}

FSA_STATUS FsaGetLocalAdapterInfo(unsigned index, _tagFSA_ADAPTER_ENUM_INFO* info) {
    if (info == nullptr) return FSA_STS_NULL_ARGUMENT;
    return FsaCatchStatus([&]() -> FSA_STATUS {
        // Only that adapter is asked: another one's failure is not this answer.
        if (!faux_GetAdapterInfoAt(index, info)) return FSA_STS_NO_ADAPTER;
        TranslateAdapterTypeToText(info->adapterType, info->adapterTypeText);
        return FSA_STS_SUCCESS;
    });
}
