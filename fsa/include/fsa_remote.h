// Entry points of features this platform lacks: remote hosts, mail
// notification, core dumps, the FIB time-out switch and the cluster
// file-system services. Each answers with its fixed status at once, calls no
// callback, writes no buffer and reads none of its arguments.
#ifndef FSA_REMOTE_H
#define FSA_REMOTE_H

#include <cwchar>

#include "fsa_types.h"

// Only declared here: the users callback takes it by pointer, so callers that just pass it along
// need no definition.
struct tag_FSA_REMOTE_USER_INFO;

// The computer name reaches the callback as a wide string, even from the narrow enumerator; kind
// is typed as a status, and locked is a plain int flag.
typedef FSA_STATUS (*FSA_HOST_CALLBACK_A)(FSA_STATUS kind, const wchar_t* computer, int locked, void* context);
// The wide callback is the very same type as the narrow one, so one function can serve both
// FsaEnumHostsA and FsaEnumHostsW.
typedef FSA_HOST_CALLBACK_A FSA_HOST_CALLBACK_W;
// One callback type serves both FsaGetRemoteUsersA and FsaGetRemoteUsersW.
typedef FSA_STATUS (*FSA_USERS_CALLBACK)(FSA_STATUS kind, tag_FSA_REMOTE_USER_INFO* user, void* context);

// Host records: 514.
FSA_NODISCARD FSA_STATUS FsaEnumHostsA(const char* domain, FSA_HOST_CALLBACK_A callback, void* context, int flags);
FSA_NODISCARD FSA_STATUS FsaEnumHostsW(const wchar_t* domain, FSA_HOST_CALLBACK_W callback, void* context, int flags);
// Here context comes before callback, the reverse of FsaEnumHosts, so arguments must be passed in
// this order.
FSA_NODISCARD FSA_STATUS FsaGetRemoteUsersA(const char* computer, const char* domain, void* context, FSA_USERS_CALLBACK callback);
FSA_NODISCARD FSA_STATUS FsaGetRemoteUsersW(const wchar_t* computer, const wchar_t* domain, void* context, FSA_USERS_CALLBACK callback);
FSA_NODISCARD FSA_STATUS FsaScanDomainForHostsA(const char* domain, int arg1, int arg2);
FSA_NODISCARD FSA_STATUS FsaScanDomainForHostsW(const wchar_t* domain, int arg1, int arg2);
// name and second are caller buffers paired with nameSize and secondSize; after the call they hold
// whatever the caller put there before it.
FSA_NODISCARD FSA_STATUS FsaAddHostRecordA(const char* computer, unsigned protocol, char* name, unsigned nameSize, char* second,
                             unsigned secondSize);
FSA_NODISCARD FSA_STATUS FsaAddHostRecordW(const wchar_t* computer, unsigned protocol, wchar_t* name, unsigned nameSize,
                             wchar_t* second, unsigned secondSize);
FSA_NODISCARD FSA_STATUS FsaDeleteHostRecordA(const char* domain, const char* computer);
FSA_NODISCARD FSA_STATUS FsaDeleteHostRecordW(const wchar_t* domain, const wchar_t* computer);
FSA_NODISCARD FSA_STATUS FsaSetLockHostRecordA(const char* domain, const char* computer, int lock);
FSA_NODISCARD FSA_STATUS FsaSetLockHostRecordW(const wchar_t* domain, const wchar_t* computer, int lock);

// Mail notification: 514.
FSA_NODISCARD FSA_STATUS FsaMailSetMailServerA(const char* computer, const char* domain, const char* server);
FSA_NODISCARD FSA_STATUS FsaMailSetMailServerW(const wchar_t* computer, const wchar_t* domain, const wchar_t* server);
FSA_NODISCARD FSA_STATUS FsaMailSetEventMessageA(const char* computer, const char* domain, unsigned classMask, unsigned subCode,
                                   const char* first, const char* second, const char* body);
FSA_NODISCARD FSA_STATUS FsaMailSetEventMessageW(const wchar_t* computer, const wchar_t* domain, unsigned classMask,
                                   unsigned subCode, const wchar_t* first, const wchar_t* second, const wchar_t* body);
FSA_NODISCARD FSA_STATUS FsaMailGetDefaultMessageA(const char* computer, const char* domain, unsigned classMask, unsigned subCode,
                                     unsigned size, char* body);
FSA_NODISCARD FSA_STATUS FsaMailGetDefaultMessageW(const wchar_t* computer, const wchar_t* domain, unsigned classMask,
                                     unsigned subCode, unsigned size, wchar_t* body);
FSA_NODISCARD FSA_STATUS FsaMailClearEventA(const char* computer, const char* domain, unsigned classMask, unsigned subCode);
FSA_NODISCARD FSA_STATUS FsaMailClearEventW(const wchar_t* computer, const wchar_t* domain, unsigned classMask, unsigned subCode);
FSA_NODISCARD FSA_STATUS FsaMailSendTestMessageA(const char* computer, const char* domain, const char* recipient,
                                   const char* subject, const char* body);
FSA_NODISCARD FSA_STATUS FsaMailSendTestMessageW(const wchar_t* computer, const wchar_t* domain, const wchar_t* recipient,
                                   const wchar_t* subject, const wchar_t* body);
// The three sizes come before the three buffers and in the same order: recipientSize goes with
// recipient, subjectSize with subject, and bodySize with body.
FSA_NODISCARD FSA_STATUS FsaMailGetEventInfoA(const char* computer, const char* domain, unsigned classMask, unsigned subCode,
                                unsigned recipientSize, unsigned subjectSize, unsigned bodySize, char* recipient,
                                char* subject, char* body);
FSA_NODISCARD FSA_STATUS FsaMailGetEventInfoW(const wchar_t* computer, const wchar_t* domain, unsigned classMask, unsigned subCode,
                                unsigned recipientSize, unsigned subjectSize, unsigned bodySize, wchar_t* recipient,
                                wchar_t* subject, wchar_t* body);
FSA_NODISCARD FSA_STATUS FsaMailGetServerNameA(const char* computer, const char* domain, unsigned size, char* server);
FSA_NODISCARD FSA_STATUS FsaMailGetServerNameW(const wchar_t* computer, const wchar_t* domain, unsigned size, wchar_t* server);

// Core dumps: 514.
FSA_NODISCARD FSA_STATUS FsaCreateDumpContainer(void* handle, ...);
// With a trailing ellipsis, any arguments after the handle compile, so the compiler checks nothing
// past the first one.
FSA_NODISCARD FSA_STATUS FsaForceCoreDump(void* handle, ...);
FSA_NODISCARD FSA_STATUS FsaCreateCoreFileA(void* handle, ...);
FSA_NODISCARD FSA_STATUS FsaCreateCoreFileW(void* handle, ...);
FSA_NODISCARD FSA_STATUS FsaRemoveDumpContainer(void* handle, ...);
FSA_NODISCARD FSA_STATUS FsaGetDumpInfo(void* handle, ...);
FSA_NODISCARD FSA_STATUS FsaClearCoreDumpContainer(void* handle, ...);

// FIB time-out switch: 514.
FSA_NODISCARD FSA_STATUS FsaSetFibTimeoutEnable(void* handle, int value);

// Cluster file-system services: the first three report 1 without doing
// anything, the others 66.
FSA_NODISCARD FSA_STATUS FaclExposeContainers(...);
// In C++ a lone ellipsis accepts any argument list, so existing call sites compile whatever they
// pass.
FSA_NODISCARD FSA_STATUS FaclPrepareCtrForOffline(...);
// Last of the three that report 1.
FSA_NODISCARD FSA_STATUS FsaEnableContainerByDiskSet(...);
// From here to FaclCtrOffline, each one reports 66.
FSA_NODISCARD FSA_STATUS FaclGetContainersByDiskSet(...);
FSA_NODISCARD FSA_STATUS FaclMoveDriveLetterToContainer(...);
FSA_NODISCARD FSA_STATUS FaclCheckAndRepairFileSystem(...);
FSA_NODISCARD FSA_STATUS FaclCtrOffline(...);

// Cluster partner start-up of NT hosts: 0.
FSA_NODISCARD FSA_STATUS FsaNTPreOpenClusterPartnerUpW(...);

#endif
