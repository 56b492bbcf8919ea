// remote and mail: the network connection database of remote computers and
// the e-mail notification of adapter events. Both services live behind the
// library's host-record and mail entry points; the handlers check their
// parameters, turn the event switches into event records and print what the
// library answers.
#ifndef CLI_COMMANDS_REMOTE_MAIL_CMDS_H
#define CLI_COMMANDS_REMOTE_MAIL_CMDS_H

#include <cstdint>
#include <cwchar>

#include "framework/param_values.h"
#include "fsa_types.h"

class CVornCmdCLI;
struct tag_FSA_REMOTE_USER_INFO;

FSA_NODISCARD int DoRemoteList(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoRemoteUsers(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoRemoteScan(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoRemoteAdd(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoRemoteDelete(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoRemoteLock(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoRemoteUnlock(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoMailSetServer(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoMailSetMessage(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoMailClearMessage(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoMailTest(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoMailShowMessage(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoMailShowServer(CVornCmdCLI* cli, CParamValueArray& params);

// One selected mail event.
struct MAIL_MESSAGE_MASK {
    uint32_t classMask;  // one bit per event class
    uint32_t subCode;    // the event within its class
    char name[80];       // the message name shown
};
static_assert(sizeof(MAIL_MESSAGE_MASK) == 88, "mail event record is 88 bytes");

// Room of the handlers' record array. The group and single switches together
// can select more events than that; the records past the room are dropped.
constexpr unsigned kMailRecordRoom = 60;

// Appends a record for every event switch (and the events of every group
// switch) that is present and true; with showAll, or /all, only the 44
// records of /all. Writes at most kMailRecordRoom records; returns the count.
FSA_NODISCARD int GetMailFlags(CParamValueArray& switches, MAIL_MESSAGE_MASK* records, int showAll);

// The library entry points the handlers call; tests install their own.
struct VC_REMOTE_MAIL_LIBRARY {
    FSA_STATUS (*enumHosts)(const char* domain, FSA_STATUS (*callback)(FSA_STATUS, const wchar_t*, int, void*),
                            void* context, int flags);
    FSA_STATUS (*remoteUsers)(const char* computer, const char* domain, void* context,
                              FSA_STATUS (*callback)(FSA_STATUS, tag_FSA_REMOTE_USER_INFO*, void*));
    FSA_STATUS (*scanDomain)(const char* domain, int a, int b);
    FSA_STATUS (*addHost)(const char* computer, unsigned protocol, char* name, unsigned nameSize, char* second,
                          unsigned secondSize);
    FSA_STATUS (*deleteHost)(const char* domain, const char* computer);
    FSA_STATUS (*lockHost)(const char* domain, const char* computer, int lock);
    FSA_STATUS (*setServer)(const char* computer, const char* domain, const char* server);
    FSA_STATUS (*defaultMessage)(const char* computer, const char* domain, unsigned classMask, unsigned subCode,
                                 unsigned size, char* body);
    FSA_STATUS (*setMessage)(const char* computer, const char* domain, unsigned classMask, unsigned subCode,
                             const char* first, const char* second, const char* body);
    FSA_STATUS (*clearEvent)(const char* computer, const char* domain, unsigned classMask, unsigned subCode);
    FSA_STATUS (*sendTest)(const char* computer, const char* domain, const char* recipient, const char* subject,
                           const char* body);
    FSA_STATUS (*eventInfo)(const char* computer, const char* domain, unsigned classMask, unsigned subCode,
                            unsigned recipientSize, unsigned subjectSize, unsigned bodySize, char* recipient,
                            char* subject, char* body);
    FSA_STATUS (*serverName)(const char* computer, const char* domain, unsigned size, char* server);
};
// Installs a table (null: the library's own again).
void VcSetRemoteMailLibrary(const VC_REMOTE_MAIL_LIBRARY* library);

#endif
