/*
 * Handlers for the remote-host commands (list, users, scan, add, delete, lock, unlock) and the
 * mail-notification commands (set server, set, clear and show messages, test, show server). Every
 * library call goes through a table of function pointers that Lib() reads from g_library, which
 * VcSetRemoteMailLibrary can repoint. The mail commands first turn event switches into a
 * fixed-size array of class and sub-code records with GetMailFlags, then call the library once for
 * each record. Set and clear stop at the first failure, while show skips records that fail. Host
 * listing is asynchronous: a semaphore is made before enumeration, the callback sets it when the
 * listing ends, and the handler waits on it.
 */
#include "commands/remote_mail_cmds.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa_remote.h"
#include "fsa_threads.h"

namespace {

// Positional aggregate initialisation, so the entries must stay in the member order of
// VC_REMOTE_MAIL_LIBRARY.
const VC_REMOTE_MAIL_LIBRARY kLibrary = {
    FsaEnumHostsA,          FsaGetRemoteUsersA,        FsaScanDomainForHostsA,  FsaAddHostRecordA,
    FsaDeleteHostRecordA,   FsaSetLockHostRecordA,     FsaMailSetMailServerA,   FsaMailGetDefaultMessageA,
    FsaMailSetEventMessageA, FsaMailClearEventA,       FsaMailSendTestMessageA, FsaMailGetEventInfoA,
    FsaMailGetServerNameA,
};
// Shared by every handler through Lib(). VcSetRemoteMailLibrary replaces it and never leaves it
// null.
const VC_REMOTE_MAIL_LIBRARY* g_library = &kLibrary;
const VC_REMOTE_MAIL_LIBRARY& Lib() { return *g_library; }

// Handler-side refusals.
const FSA_STATUS kStsRemoteDomainWithNetware = 422;
const FSA_STATUS kStsListDomainWithNetware = 463;
const FSA_STATUS kStsUnknownProtocol = 253;
// For show message, this status on the last record is not reported as an error when at least one
// record was shown.
const FSA_STATUS kStsNoMoreMessages = 282;

// Passed in place of a domain to ask for NetWare servers.
const char kNetwareMarker[] = "%!*-WWEIUDW-*!%";

// Room of the text fields of remote list and remote add.
const size_t kDomainRoom = 263;
const size_t kProtocolRoom = 255;
// Also the size of the narrow buffers for computer names, terminator included.
const size_t kComputerRoom = 52;

// Gives null for an unspecified parameter, and library calls receive that null as it is.
const char* StringParam(CParamValueArray& params, unsigned i) {
    CParamString& s = params.P(i);
    return s.Specified() ? s.GetString() : nullptr;
}

// Copies at most room characters, stopping at the first NUL. Each byte goes through unsigned char
// before toupper, so bytes above 127 are never passed as negative values.
std::string Upper(const char* text, size_t room) {
    std::string out(text, strnlen(text, room));
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// ---------------------------------------------------------------------------
// Mail event records

struct MailEvent {
    // The event's class bit, one of the masks in the enum below.
    uint32_t classMask;
    // Tells events within one class apart; it is 0 for classes that have a single event.
    uint32_t subCode;
    // Copied into the record's name field, and shown by show message as "Message".
    const char* name;
};

enum : uint32_t {
    kConfigChange = 0x4,
    kAdapterFailure = 0x10,
    kContainerChange = 0x20,
    kDriveLetter = 0x40,
    kFileSystem = 0x80,
    kContainerEvents = 0x100,
    kPaused = 0x400,
    kResumed = 0x800,
    kFailover = 0x1000,
    kEnclosure = 0x2000,
    kBattery = 0x4000,
    kSmart = 0x100000,
};

// Binds one command switch to the single record it adds.
struct SingleSwitch {
    const char* name;
    MailEvent event;
};

// The single event switches, in the order their records are appended.
const SingleSwitch kSingles[] = {
    {"/config_change", {kConfigChange, 0, "ConfigChange"}},
    {"/adapter_failure", {kAdapterFailure, 0, "AdapterFailure"}},
    {"/battery_dead", {kBattery, 1, "Battery Dead"}},
    {"/battery_low_improving", {kBattery, 2, "Battery Low, Improving"}},
    {"/battery_low_degrading", {kBattery, 3, "Battery Low, Degrading"}},
    {"/battery_good", {kBattery, 4, "Battery good"}},
    {"/battery_recondition_start", {kBattery, 5, "Battery Reconditioning"}},
    {"/battery_good_finished_recondition", {kBattery, 8, "battery good finished recondition"}},
    {"/battery_low_finished_recondition", {kBattery, 7, "battery low finished recondition"}},
    {"/battery_dead_finished_recondition", {kBattery, 6, "battery dead finished recondition"}},
    {"/container_change", {kContainerChange, 0, "ContainerChange"}},
    {"/drive_letter", {kDriveLetter, 0, "DriverLetterChange"}},
    {"/file_system", {kFileSystem, 0, "FileSystemChange"}},
    {"/pause", {kPaused, 0, "Paused"}},
    {"/resumed", {kResumed, 0, "Resumed"}},
    {"/failover_change", {kFailover, 0, "FailoverChange"}},
    {"/enclosure_fan", {kEnclosure, 1, "Enclosure Fan Failure"}},
    {"/enclosure_power", {kEnclosure, 2, "Enclosure Power Supply Failure"}},
    {"/enclosure_temp_abnormal", {kEnclosure, 3, "Enclosure Abnormal Temperature"}},
    {"/enclosure_temp_over", {kEnclosure, 4, "Enclosure Temperature above threshold"}},
    {"/enclosure_fan_change", {kEnclosure, 18, "Enclosure fan status change"}},
    {"/enclosure_power_change", {kEnclosure, 19, "Enclosure power supply change"}},
    {"/not_mirror", {kContainerEvents, 1, "NoMirror"}},
    {"/mirror_no_space", {kContainerEvents, 2, "MirrorNoSpace"}},
    {"/no_unmirror", {kContainerEvents, 3, "NoUnMirror"}},
    {"/mirror_failover", {kContainerEvents, 4, "FailoverStarted"}},
    {"/mirror_no_create", {kContainerEvents, 7, "MirrorNoCreate"}},
    {"/mirror_no_failover", {kContainerEvents, 8, "MirrorNoFailover"}},
    {"/mirror_drive_failure", {kContainerEvents, 9, "MirrorDriveFailure"}},
    {"/r5_rebuild_start", {kContainerEvents, 10, "R5RebuildStart"}},
    {"/r5_rebuild_restart", {kContainerEvents, 11, "R5RebuildRestart"}},
    {"/r5_drive_failure", {kContainerEvents, 12, "R5DriveFailure"}},
    {"/r5_no_rebuild", {kContainerEvents, 13, "R5NoRebuild"}},
    {"/r5_no_scrub", {kContainerEvents, 14, "R5NoScrub"}},
    {"/r5_no_failover", {kContainerEvents, 15, "R5NoFailover"}},
    {"/r5_no_space", {kContainerEvents, 16, "R5NoSpace"}},
    {"/r5_rebuild_done", {kContainerEvents, 19, "R5RebuildDone"}},
    {"/smart_fpt_exceeded", {kSmart, 0, "Smart fpt exceeded"}},
    {"/smart_fpt_test", {kSmart, 1, "smart fpt exceeded test"}},
    {"/smart_warning", {kSmart, 2, "Smart Warning"}},
    {"/smart_warning_temp", {kSmart, 3, "Temperature warning"}},
    {"/smart_warning_degraded", {kSmart, 4, "Degraded Warning"}},
    {"/ss_almost_full", {kContainerEvents, 17, "SSAlmostFull"}},
    {"/ss_full", {kContainerEvents, 18, "SSFull"}},
};

// The record of a single switch, looked up by class and sub-code.
MailEvent EventOf(uint32_t classMask, uint32_t subCode) {
    // A linear search over the single switches, so the group switches reuse their names. A pair
    // that is not there gets an empty name.
    for (const SingleSwitch& s : kSingles)
        if (s.event.classMask == classMask && s.event.subCode == subCode) return s.event;
    return {classMask, subCode, ""};
}

// Records come out in the order of subCodes: kBattery with {1, 2} gives "Battery Dead" and then
// "Battery Low, Improving".
std::vector<MailEvent> Events(uint32_t classMask, std::initializer_list<uint32_t> subCodes) {
    std::vector<MailEvent> out;
    for (uint32_t sub : subCodes) out.push_back(EventOf(classMask, sub));
    return out;
}

// Orders shared by the group switches and /all. In the container group 19 comes before 17 and 18,
// and the battery codes end 8, 7, 6, as in kSingles.
const std::initializer_list<uint32_t> kContainerOrder = {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 17, 18};
const std::initializer_list<uint32_t> kBatteryOrder = {1, 2, 3, 4, 5, 8, 7, 6};

// The /all list, in a fixed order: config, adapter, container change, drive letter, file system,
// pause, resume, failover, then the battery, enclosure, container-event and SMART groups.
std::vector<MailEvent> AllEvents() {
    std::vector<MailEvent> out = Events(kConfigChange, {0});
    for (const MailEvent& e : Events(kAdapterFailure, {0})) out.push_back(e);
    out.push_back(EventOf(kContainerChange, 0));
    out.push_back({kDriveLetter, 0, "DriveLetterChange"});
    for (uint32_t mask : {kFileSystem, kPaused, kResumed, kFailover}) out.push_back(EventOf(mask, 0));
    for (const MailEvent& e : Events(kBattery, kBatteryOrder)) out.push_back(e);
    for (const MailEvent& e : Events(kEnclosure, {1, 2, 3, 4, 18, 19})) out.push_back(e);
    for (const MailEvent& e : Events(kContainerEvents, kContainerOrder)) out.push_back(e);
    for (const MailEvent& e : Events(kSmart, {0, 1, 2, 3, 4})) out.push_back(e);
    return out;
}

// The /fatal group: adapter failure, enclosure events 1 to 4, and the container events other than
// 10, 11 and 19.
std::vector<MailEvent> FatalEvents() {
    std::vector<MailEvent> out = Events(kAdapterFailure, {0});
    for (const MailEvent& e : Events(kEnclosure, {1, 2, 3, 4})) out.push_back(e);
    for (const MailEvent& e : Events(kContainerEvents, {1, 2, 3, 4, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18}))
        out.push_back(e);
    return out;
}

// Fills a caller's array of kMailRecordRoom records in order. Records beyond that room are dropped
// without notice, so Count never exceeds it.
class RecordWriter {
public:
    explicit RecordWriter(MAIL_MESSAGE_MASK* records) : records_(records) {}
    void Add(const MailEvent& e) {
        if (count_ >= static_cast<int>(kMailRecordRoom)) return;
        MAIL_MESSAGE_MASK& r = records_[count_++];
        // Zeroing first keeps the name NUL-terminated, because strncpy is given one byte less than
        // the field.
        std::memset(&r, 0, sizeof r);
        r.classMask = e.classMask;
        r.subCode = e.subCode;
        std::strncpy(r.name, e.name, sizeof r.name - 1);
    }
    void Add(const std::vector<MailEvent>& events) {
        for (const MailEvent& e : events) Add(e);
    }
    int Count() const { return count_; }

private:
    MAIL_MESSAGE_MASK* records_;
    int count_ = 0;
};

// ---------------------------------------------------------------------------
// remote list

struct HostListContext {
    CVornCmdCLI* cli;
    // The semaphore that DisplayHostCallback sets when the enumeration reports its end (kind 2 or
    // 99).
    void* done;
    std::string domain;  // upper case, for display; empty without a domain
};

// The library calls this for each enumeration event. Kind 1 prints one host line, kind 2 prints
// the none-found line and releases the waiting handler, and kind 99 only releases it. It returns 1
// for every kind.
FSA_NODISCARD FSA_STATUS DisplayHostCallback(FSA_STATUS kind, const wchar_t* computer, int locked, void* context) {
    HostListContext* ctx = static_cast<HostListContext*>(context);
    if (kind == 1) {
        const char* lock = locked ? "     L         " : "     U         ";
        char narrow[kComputerRoom] = {};
        if (computer != nullptr) {
            // Converts the wide name with the current locale into at most 51 bytes, then forces
            // the last byte to 0 in case the name filled the buffer.
            std::wcstombs(narrow, computer, sizeof narrow - 1);
            narrow[sizeof narrow - 1] = 0;
        }
        const std::string name = VcAdapterTextForDisplay(narrow, sizeof narrow);
        // With a domain the line shows the upper-cased domain before the computer name; without
        // one it shows only the name.
        if (!ctx->domain.empty())
            ctx->cli->DisplayOutputF("%s\\\\\\%s\\\\%s\n", lock, ctx->domain.c_str(), name.c_str());
        else
            ctx->cli->DisplayOutputF("%s\\\\%s\n", lock, name.c_str());
    } else if (kind == 2) {
        ctx->cli->DisplayOutputF("\nNo Remote Hosts Found.\n");
        // Fails only for a semaphore not made, and then the listing never waits.
        (void)FsaPHSetSemaphore(ctx->done);
    } else if (kind == 99) {
        (void)FsaPHSetSemaphore(ctx->done);  // as above
    }
    return 1;
}

// Accepts and discards every user record, so remote users prints nothing itself and shows only the
// final status.
FSA_NODISCARD FSA_STATUS DisplayUsersCallback(FSA_STATUS, tag_FSA_REMOTE_USER_INFO*, void*) { return 1; }

// The domain argument of delete, lock and unlock; false after a refusal.
FSA_NODISCARD bool HostDomain(CVornCmdCLI* cli, CParamValueArray& params, const char** domain, int* result) {
    // /domain with /netware is refused with its own status. /netware alone passes the marker
    // string, and with neither switch the domain is null.
    const char* typed = VcSwitch(params, "/domain").TextOrNull();
    const bool netware = VcSwitch(params, "/netware").On();
    if (typed != nullptr && netware) {
        *result = FsaCheckStatus(kStsRemoteDomainWithNetware, cli);
        return false;
    }
    *domain = typed != nullptr ? typed : (netware ? kNetwareMarker : nullptr);
    return true;
}

// ---------------------------------------------------------------------------
// mail

struct MailTarget {
    const char* computer;
    const char* domain;
};

// A null field means the switch was absent, and the library receives it as null.
MailTarget TargetOf(CParamValueArray& params) {
    return {VcSwitch(params, "/computer").TextOrNull(), VcSwitch(params, "/domain").TextOrNull()};
}

}  // namespace

// A null argument restores the built-in table.
void VcSetRemoteMailLibrary(const VC_REMOTE_MAIL_LIBRARY* library) {
    g_library = library != nullptr ? library : &kLibrary;
}

// Returns how many records were written into records, which must hold kMailRecordRoom entries.
// /all, or a nonzero showAll, overrides every other switch. Otherwise the group switches add their
// records first, then each single switch, so /battery with /battery_dead adds "Battery Dead"
// twice.
int GetMailFlags(CParamValueArray& switches, MAIL_MESSAGE_MASK* records, int showAll) {
    RecordWriter out(records);
    if (showAll != 0 || VcSwitch(switches, "/all").On()) {
        out.Add(AllEvents());
        return out.Count();
    }
    if (VcSwitch(switches, "/container").On()) out.Add(Events(kContainerEvents, kContainerOrder));
    if (VcSwitch(switches, "/fatal").On()) out.Add(FatalEvents());
    if (VcSwitch(switches, "/battery").On()) out.Add(Events(kBattery, kBatteryOrder));
    if (VcSwitch(switches, "/smart").On()) out.Add(Events(kSmart, {0, 1, 2, 3, 4}));
    for (const SingleSwitch& s : kSingles)
        if (VcSwitch(switches, s.name).On()) out.Add(s.event);
    return out.Count();
}

int DoRemoteList(CVornCmdCLI* cli, CParamValueArray& params) {
    HostListContext ctx{cli, nullptr, {}};
    // Only status 1 counts as made; any other value goes to FsaCheckStatus before anything is
    // printed.
    const FSA_STATUS made = FsaPHCreateSemaphore(&ctx.done);
    if (made != 1) return FsaCheckStatus(made, cli);
    const char* domain = StringParam(params, 0);
    const bool netware = VcSwitch(params, "/netware").On();
    cli->DisplayOutputF("\n");
    cli->DisplayOutputF("Lock Status    Computer\n");
    cli->DisplayOutputF("--------------------------------------\n");
    FSA_STATUS status;
    // A domain with /netware is refused after the header lines have printed, and nothing is
    // enumerated.
    if (domain != nullptr && netware) {
        status = kStsListDomainWithNetware;
    } else if (domain != nullptr) {
        // Only the display copy is upper-cased and limited to kDomainRoom characters; enumeration
        // gets the domain as typed.
        ctx.domain = VcAdapterTextForDisplay(Upper(domain, kDomainRoom));
        status = Lib().enumHosts(domain, DisplayHostCallback, &ctx, 0);
    } else {
        status = Lib().enumHosts(netware ? kNetwareMarker : nullptr, DisplayHostCallback, &ctx, 0);
    }
    // The semaphore was made above, so the wait ends only when it is set.
    if (status == 1) (void)FsaPHWaitForSemaphore(ctx.done);
    (void)FsaPHDestroySemaphore(ctx.done);  // not used again
    return FsaCheckStatus(status, cli);
}

int DoRemoteUsers(CVornCmdCLI* cli, CParamValueArray& params) {
    return FsaCheckStatus(
        Lib().remoteUsers(StringParam(params, 0), VcSwitch(params, "/domain").TextOrNull(), cli, DisplayUsersCallback), cli);
}

int DoRemoteScan(CVornCmdCLI* cli, CParamValueArray& params) {
    return FsaCheckStatus(Lib().scanDomain(StringParam(params, 0), 0, 0), cli);
}

int DoRemoteAdd(CVornCmdCLI* cli, CParamValueArray& params) {
    const char* typed = StringParam(params, 0);
    // Protocol names match in any case because they are upper-cased first. An absent parameter
    // becomes "" and gets the unknown-protocol status.
    const std::string protocol = Upper(typed != nullptr ? typed : "", kProtocolRoom);
    unsigned code;
    if (protocol == "TCPIP") code = 0;
    else if (protocol == "NETBEUI") code = 2;
    else if (protocol == "SPX") code = 1;
    else return FsaCheckStatus(kStsUnknownProtocol, cli);
    // Output buffers for the library to fill; their contents are not shown.
    char name[kComputerRoom] = {}, second[kComputerRoom] = {};
    return FsaCheckStatus(Lib().addHost(StringParam(params, 1), code, name, kComputerRoom, second, kComputerRoom), cli);
}

int DoRemoteDelete(CVornCmdCLI* cli, CParamValueArray& params) {
    const char* domain = nullptr;
    int result = 0;
    if (!HostDomain(cli, params, &domain, &result)) return result;
    return FsaCheckStatus(Lib().deleteHost(domain, StringParam(params, 0)), cli);
}

int DoRemoteLock(CVornCmdCLI* cli, CParamValueArray& params) {
    const char* domain = nullptr;
    int result = 0;
    if (!HostDomain(cli, params, &domain, &result)) return result;
    // The last argument is 1 here and 0 in DoRemoteUnlock; it is the only difference between the
    // two handlers.
    return FsaCheckStatus(Lib().lockHost(domain, StringParam(params, 0), 1), cli);
}

int DoRemoteUnlock(CVornCmdCLI* cli, CParamValueArray& params) {
    const char* domain = nullptr;
    int result = 0;
    if (!HostDomain(cli, params, &domain, &result)) return result;
    return FsaCheckStatus(Lib().lockHost(domain, StringParam(params, 0), 0), cli);
}

int DoMailSetServer(CVornCmdCLI* cli, CParamValueArray& params) {
    const MailTarget t = TargetOf(params);
    return FsaCheckStatus(Lib().setServer(t.computer, t.domain, StringParam(params, 0)), cli);
}

int DoMailSetMessage(CVornCmdCLI* cli, CParamValueArray& params) {
    const MailTarget t = TargetOf(params);
    FSA_STATUS status = 1;
    MAIL_MESSAGE_MASK records[kMailRecordRoom] = {};
    const int count = GetMailFlags(params, records, 0);
    // With no records a notice is printed, but status stays 1 and the command still reports
    // success.
    if (count == 0) {
        cli->DisplayOutputF("\n");
        cli->DisplayOutputF("No mail messages were set because no messages were specified.\n");
    }
    std::vector<char> body(2048, 0);
    // For each record, the default body is fetched and then set again together with parameters 0
    // and 1. The first failing call ends the loop, and its status is returned.
    for (int i = 0; i < count; ++i) {
        status = Lib().defaultMessage(t.computer, t.domain, records[i].classMask, records[i].subCode,
                                      static_cast<unsigned>(body.size()), body.data());
        if (status != 1) break;
        // Forces a terminator in case the default text filled all 2048 bytes.
        body.back() = 0;
        status = Lib().setMessage(t.computer, t.domain, records[i].classMask, records[i].subCode,
                                  StringParam(params, 0), StringParam(params, 1), body.data());
        if (status != 1) break;
    }
    return FsaCheckStatus(status, cli);
}

int DoMailClearMessage(CVornCmdCLI* cli, CParamValueArray& params) {
    const MailTarget t = TargetOf(params);
    FSA_STATUS status = 1;
    MAIL_MESSAGE_MASK records[kMailRecordRoom] = {};
    const int count = GetMailFlags(params, records, 0);
    if (count == 0) {
        cli->DisplayOutputF("\n");
        cli->DisplayOutputF("No mail messages were cleared because none were specified.\n");
    }
    for (int i = 0; i < count; ++i) {
        // Records are cleared in GetMailFlags order, and the first failure stops the rest.
        status = Lib().clearEvent(t.computer, t.domain, records[i].classMask, records[i].subCode);
        if (status != 1) break;
    }
    return FsaCheckStatus(status, cli);
}

int DoMailTest(CVornCmdCLI* cli, CParamValueArray& params) {
    const MailTarget t = TargetOf(params);
    return FsaCheckStatus(Lib().sendTest(t.computer, t.domain, StringParam(params, 0), "A test message.",
                                         "This is a test mail message.  -Plenar."),
                          cli);
}

int DoMailShowMessage(CVornCmdCLI* cli, CParamValueArray& params) {
    const MailTarget t = TargetOf(params);
    MAIL_MESSAGE_MASK records[kMailRecordRoom] = {};
    int count = GetMailFlags(params, records, 0);
    // When no event switch is given, every event is shown, as with /all.
    if (count == 0) count = GetMailFlags(params, records, 1);
    // After each successful read, the last byte of each buffer is forced to 0 before printing.
    std::vector<char> recipient(257, 0), subject(257, 0), body(2049, 0);
    FSA_STATUS status = 1;
    bool shown = false;
    for (int i = 0; i < count; ++i) {
        status = Lib().eventInfo(t.computer, t.domain, records[i].classMask, records[i].subCode,
                                 static_cast<unsigned>(recipient.size()), static_cast<unsigned>(subject.size()),
                                 static_cast<unsigned>(body.size()), recipient.data(), subject.data(), body.data());
        // A failed record is skipped rather than ending the loop. status keeps only the last
        // record's result, so a failure on the final record is reported even when others were
        // shown.
        if (status != 1) continue;
        recipient.back() = subject.back() = body.back() = 0;
        cli->DisplayOutputF("Message  : %s\n", records[i].name);
        cli->DisplayOutputF("To       : %s\n", recipient.data());
        cli->DisplayOutputF("Subject  : %s\n", subject.data());
        cli->DisplayOutputF("Body     : %s\n\n", body.data());
        shown = true;
    }
    // With no record shown, kStsNoMoreMessages is reported as it is.
    if (shown && status == kStsNoMoreMessages) status = 1;
    return FsaCheckStatus(status, cli);
}

int DoMailShowServer(CVornCmdCLI* cli, CParamValueArray& params) {
    const MailTarget t = TargetOf(params);
    std::vector<char> server(257, 0);
    const FSA_STATUS status = Lib().serverName(t.computer, t.domain, static_cast<unsigned>(server.size()), server.data());
    if (status == 1) {
        // A terminator is forced in case the name filled the buffer, and the line prints only on
        // status 1.
        server.back() = 0;
        cli->DisplayOutputF("Mail Server : %s\n", server.data());
    }
    return FsaCheckStatus(status, cli);
}
