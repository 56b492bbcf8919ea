// The remote and mail commands against a stand-in of the library's host and
// mail entry points: the event records each switch selects (class, sub-code
// and name, in order), where a handler stops, and the refusals made before
// any call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli_capture.h"
#include "commands/remote_mail_cmds.h"

namespace {

// Drives the remote and mail commands through a captured command line against a table of lambdas
// installed with VcSetRemoteMailLibrary. Each lambda logs its call name in the global Fake and
// answers with Fake's status, returning 514 for the call chosen by failAt. The event calls also
// log their class mask and sub-code. Shown runs "mail show message" and pairs each logged event
// with the "Message  : " line printed for it, giving Record triples to compare with the expected
// tables. Other tests check which library calls happen, with which protocol, lock flag and domain,
// and which lines are refused before any call.
struct Record {
    uint32_t classMask;
    uint32_t subCode;
    std::string name;
    bool operator==(const Record& o) const {
        return classMask == o.classMask && subCode == o.subCode && name == o.name;
    }
};
// Prints the mask in hex and switches back to decimal for the sub-code, so failures show records
// such as {0x4000, 1, "Battery Dead"}.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{0x" << std::hex << r.classMask << std::dec << ", " << r.subCode << ", \"" << r.name << "\"}";
}

// What the stand-in saw and what it answers.
struct Fake {
    // Call names in call order. addHost and lockHost carry their numeric argument in the name.
    std::vector<std::string> calls;
    // Class mask and sub-code pairs from the default-message, clear and event-info calls, in call
    // order. Shown pairs them with printed lines.
    std::vector<std::pair<uint32_t, uint32_t>> events;
    // Status for every call except the one at failAt. The host enumerator feeds entries only when
    // this is 1.
    FSA_STATUS answer = 1;
    unsigned failAt = ~0u;  // the call (counted from 0) that answers 514
    const char* domain = nullptr;
    // Set by SeeDomain: whether the latest domain-taking call got a non-null domain.
    bool domainSeen = false;
    std::string lastDomain;
    // Logs the call, then answers. After the push the index is size-1, so failAt=0 hits the very
    // first call.
    FSA_STATUS Next(const std::string& call) {
        calls.push_back(call);
        return calls.size() - 1 == failAt ? 514 : answer;
    }
};
// The library lambdas capture nothing, so they reach the test state only through this pointer.
// SetUp points it at the fixture's Fake and TearDown clears it.
Fake* g_fake = nullptr;

// A null domain is stored as empty text, but domainSeen keeps it apart from an empty string.
void SeeDomain(const char* d) {
    g_fake->domainSeen = d != nullptr;
    g_fake->lastDomain = d != nullptr ? d : "";
}

// The lambdas fill the library table in order. Each logs a call name and returns what Next
// answers.
const VC_REMOTE_MAIL_LIBRARY kFakeLibrary = {
    [](const char* d, FSA_STATUS (*cb)(FSA_STATUS, const wchar_t*, int, void*), void* ctx, int) -> FSA_STATUS {
        SeeDomain(d);
        FSA_STATUS st = g_fake->Next("enumHosts");
        // Entries are fed only on success. alpha has lock flag 1, the second name has lock flag 0
        // and holds an escape character, and the third callback passes status 99 with a null name.
        if (st == 1) {
            cb(1, L"alpha", 1, ctx);
            cb(1, L"be\x1bta", 0, ctx);
            cb(99, nullptr, 0, ctx);
        }
        return st;
    },
    [](const char*, const char* d, void*, FSA_STATUS (*)(FSA_STATUS, tag_FSA_REMOTE_USER_INFO*, void*)) -> FSA_STATUS {
        SeeDomain(d);
        return g_fake->Next("remoteUsers");
    },
    [](const char* d, int, int) -> FSA_STATUS {
        SeeDomain(d);
        return g_fake->Next("scanDomain");
    },
    [](const char*, unsigned protocol, char*, unsigned, char*, unsigned) -> FSA_STATUS {
        return g_fake->Next("addHost " + std::to_string(protocol));
    },
    [](const char* d, const char*) -> FSA_STATUS {
        SeeDomain(d);
        return g_fake->Next("deleteHost");
    },
    [](const char* d, const char*, int lock) -> FSA_STATUS {
        SeeDomain(d);
        return g_fake->Next("lockHost " + std::to_string(lock));
    },
    [](const char*, const char*, const char*) -> FSA_STATUS { return g_fake->Next("setServer"); },
    [](const char*, const char*, unsigned m, unsigned s, unsigned, char* body) -> FSA_STATUS {
        g_fake->events.push_back({m, s});
        std::strcpy(body, "default");
        return g_fake->Next("defaultMessage");
    },
    [](const char*, const char*, unsigned, unsigned, const char*, const char*, const char*) -> FSA_STATUS {
        return g_fake->Next("setMessage");
    },
    [](const char*, const char*, unsigned m, unsigned s) -> FSA_STATUS {
        g_fake->events.push_back({m, s});
        return g_fake->Next("clearEvent");
    },
    [](const char*, const char*, const char*, const char*, const char*) -> FSA_STATUS {
        return g_fake->Next("sendTest");
    },
    [](const char*, const char*, unsigned m, unsigned s, unsigned, unsigned, unsigned, char* to, char* subject,
       char* body) -> FSA_STATUS {
        g_fake->events.push_back({m, s});
        std::strcpy(to, "ops");
        std::strcpy(subject, "subj");
        std::strcpy(body, "text");
        return g_fake->Next("eventInfo");
    },
    [](const char*, const char*, unsigned, char* server) -> FSA_STATUS {
        std::strcpy(server, "mailhost");
        return g_fake->Next("serverName");
    },
};

class RemoteMail : public ::testing::Test {
protected:
    // g_fake is set first so that any library call made while the command line is set up finds it.
    void SetUp() override {
        g_fake = &fake;
        VcSetRemoteMailLibrary(&kFakeLibrary);
        SetUpCli(cli, HostFacts(), 1);
    }
    void TearDown() override {
        // Uninstalls the table before clearing the pointer, so no later call reaches a null
        // g_fake.
        VcSetRemoteMailLibrary(nullptr);
        g_fake = nullptr;
    }
    // The records mail show message lists for the switches, as shown.
    std::vector<Record> Shown(const std::string& switches) {
        // Resets the Fake and drains earlier output, so the events and text belong to this one
        // command only.
        fake = Fake();
        cli.Take();
        EXPECT_EQ(1, cli.SendLine(("mail show message " + switches).c_str())) << switches;
        std::vector<Record> out;
        const std::string text = cli.Take();
        size_t at = 0;
        for (const auto& e : fake.events) {
            // Searching on from the last match pairs the nth event with the nth label. The label
            // "Message  : " is 11 characters long.
            at = text.find("Message  : ", at);
            if (at == std::string::npos) break;
            at += 11;
            out.push_back({e.first, e.second, text.substr(at, text.find('\n', at) - at)});
        }
        // A missing label stops the loop early, and this check then fails.
        EXPECT_EQ(out.size(), fake.events.size());
        return out;
    }
    Fake fake;
    CaptureCli cli;
};

// Sub-codes 6 to 8 appear in reverse, because the expected order is the order mail show produces,
// not numeric order.
const std::vector<Record> kBattery = {
    {0x4000, 1, "Battery Dead"},
    {0x4000, 2, "Battery Low, Improving"},
    {0x4000, 3, "Battery Low, Degrading"},
    {0x4000, 4, "Battery good"},
    {0x4000, 5, "Battery Reconditioning"},
    {0x4000, 8, "battery good finished recondition"},
    {0x4000, 7, "battery low finished recondition"},
    {0x4000, 6, "battery dead finished recondition"},
};
// Sub-code 19 comes before 17 and 18, and 5 and 6 are absent. The commands must print exactly this
// order.
const std::vector<Record> kContainer = {
    {0x100, 1, "NoMirror"},          {0x100, 2, "MirrorNoSpace"},      {0x100, 3, "NoUnMirror"},
    {0x100, 4, "FailoverStarted"},   {0x100, 7, "MirrorNoCreate"},     {0x100, 8, "MirrorNoFailover"},
    {0x100, 9, "MirrorDriveFailure"}, {0x100, 10, "R5RebuildStart"},   {0x100, 11, "R5RebuildRestart"},
    {0x100, 12, "R5DriveFailure"},   {0x100, 13, "R5NoRebuild"},       {0x100, 14, "R5NoScrub"},
    {0x100, 15, "R5NoFailover"},     {0x100, 16, "R5NoSpace"},         {0x100, 19, "R5RebuildDone"},
    {0x100, 17, "SSAlmostFull"},     {0x100, 18, "SSFull"},
};
const std::vector<Record> kSmart = {
    {0x100000, 0, "Smart fpt exceeded"}, {0x100000, 1, "smart fpt exceeded test"}, {0x100000, 2, "Smart Warning"},
    {0x100000, 3, "Temperature warning"}, {0x100000, 4, "Degraded Warning"},
};
const std::vector<Record> kEnclosure = {
    {0x2000, 1, "Enclosure Fan Failure"},          {0x2000, 2, "Enclosure Power Supply Failure"},
    {0x2000, 3, "Enclosure Abnormal Temperature"}, {0x2000, 4, "Enclosure Temperature above threshold"},
    {0x2000, 18, "Enclosure fan status change"},   {0x2000, 19, "Enclosure power supply change"},
};

// Eight classes with sub-code 0, then the battery, enclosure, container and smart groups:
// 8+8+6+17+5 = 44.
std::vector<Record> AllRecords() {
    std::vector<Record> all = {
        {0x4, 0, "ConfigChange"}, {0x10, 0, "AdapterFailure"}, {0x20, 0, "ContainerChange"},
        {0x40, 0, "DriveLetterChange"}, {0x80, 0, "FileSystemChange"}, {0x400, 0, "Paused"},
        {0x800, 0, "Resumed"}, {0x1000, 0, "FailoverChange"},
    };
    for (const auto* part : {&kBattery, &kEnclosure, &kContainer, &kSmart}) all.insert(all.end(), part->begin(), part->end());
    return all;
}

TEST_F(RemoteMail, GroupSwitchesSelectTheirEventsInOrder) {
    const std::vector<Record> all = AllRecords();
    ASSERT_EQ(44u, all.size());
    // /fatal means adapter failure, the first four enclosure records, and the container records
    // for the fourteen listed sub-codes in that list's order: 1+4+14 = 19.
    std::vector<Record> fatal = {{0x10, 0, "AdapterFailure"}};
    fatal.insert(fatal.end(), kEnclosure.begin(), kEnclosure.begin() + 4);
    for (uint32_t sub : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 12u, 13u, 14u, 15u, 16u, 17u, 18u})
        for (const Record& r : kContainer)
            if (r.subCode == sub) fatal.push_back(r);
    ASSERT_EQ(19u, fatal.size());

    EXPECT_EQ(all, Shown("/all"));
    EXPECT_EQ(all, Shown(""));  // nothing selected: every event
    EXPECT_EQ(kContainer, Shown("/container"));
    EXPECT_EQ(fatal, Shown("/fatal"));
    EXPECT_EQ(kBattery, Shown("/battery"));
    EXPECT_EQ(kSmart, Shown("/smart"));
    // /all stands alone; a switch given false selects nothing.
    EXPECT_EQ(all, Shown("/all /battery /not_mirror"));
    EXPECT_EQ(kSmart, Shown("/smart /battery=false"));
}

// Each single switch must print exactly one record, checked with one Shown call per switch.
TEST_F(RemoteMail, EachSingleSwitchSelectsItsEvent) {
    struct Case {
        const char* sw;
        Record record;
    };
    const Case cases[] = {
        {"/config_change", {0x4, 0, "ConfigChange"}},
        {"/adapter_failure", {0x10, 0, "AdapterFailure"}},
        {"/container_change", {0x20, 0, "ContainerChange"}},
        {"/drive_letter", {0x40, 0, "DriverLetterChange"}},
        {"/file_system", {0x80, 0, "FileSystemChange"}},
        {"/pause", {0x400, 0, "Paused"}},
        {"/resumed", {0x800, 0, "Resumed"}},
        {"/failover_change", {0x1000, 0, "FailoverChange"}},
        {"/battery_dead", kBattery[0]},
        {"/battery_low_improving", kBattery[1]},
        {"/battery_low_degrading", kBattery[2]},
        {"/battery_good", kBattery[3]},
        {"/battery_recondition_start", kBattery[4]},
        {"/battery_good_finished_recondition", kBattery[5]},
        {"/battery_low_finished_recondition", kBattery[6]},
        {"/battery_dead_finished_recondition", kBattery[7]},
        {"/enclosure_fan", kEnclosure[0]},
        {"/enclosure_power", kEnclosure[1]},
        {"/enclosure_temp_abnormal", kEnclosure[2]},
        {"/enclosure_temp_over", kEnclosure[3]},
        {"/enclosure_fan_change", kEnclosure[4]},
        {"/enclosure_power_change", kEnclosure[5]},
        {"/not_mirror", kContainer[0]},
        {"/mirror_no_space", kContainer[1]},
        {"/no_unmirror", kContainer[2]},
        {"/mirror_failover", kContainer[3]},
        {"/mirror_no_create", kContainer[4]},
        {"/mirror_no_failover", kContainer[5]},
        {"/mirror_drive_failure", kContainer[6]},
        {"/r5_rebuild_start", kContainer[7]},
        {"/r5_rebuild_restart", kContainer[8]},
        {"/r5_drive_failure", kContainer[9]},
        {"/r5_no_rebuild", kContainer[10]},
        {"/r5_no_scrub", kContainer[11]},
        {"/r5_no_failover", kContainer[12]},
        {"/r5_no_space", kContainer[13]},
        {"/r5_rebuild_done", kContainer[14]},
        {"/ss_almost_full", kContainer[15]},
        {"/ss_full", kContainer[16]},
        {"/smart_fpt_exceeded", kSmart[0]},
        {"/smart_fpt_test", kSmart[1]},
        {"/smart_warning", kSmart[2]},
        {"/smart_warning_temp", kSmart[3]},
        {"/smart_warning_degraded", kSmart[4]},
    };
    // Keeps the table the same size as the 44 records from AllRecords.
    ASSERT_EQ(44u, sizeof cases / sizeof cases[0]);
    for (const Case& c : cases) EXPECT_EQ(std::vector<Record>{c.record}, Shown(c.sw)) << c.sw;
}

TEST_F(RemoteMail, GroupsComeBeforeSinglesAndAnEventCanComeTwice) {
    // Expected order: the container group, then smart, then NoMirror again at the end. The single
    // /not_mirror prints after the groups even though /container already listed it.
    std::vector<Record> expected = kContainer;
    expected.push_back(kContainer[0]);
    expected.insert(expected.end() - 1, kSmart.begin(), kSmart.end());
    // Groups in the order container, fatal, battery, smart; then singles.
    EXPECT_EQ(expected, Shown("/not_mirror /smart /container"));
    // More events than the handlers' array holds: cut at its room.
    const std::vector<Record> many = Shown("/container /fatal /battery /smart /config_change /adapter_failure /pause "
                                           "/resumed /not_mirror /ss_full /smart_warning /file_system /r5_no_space /battery_dead "
                                           "/r5_no_scrub /mirror_failover");
    // This selection is longer than kMailRecordRoom, so the output holds exactly that many
    // records, starting with the first container record.
    ASSERT_EQ(static_cast<size_t>(kMailRecordRoom), many.size());
    EXPECT_EQ(kContainer.front(), many.front());
}

TEST_F(RemoteMail, MessageCommandsStopAtTheFirstRefusal) {
    fake = Fake();
    fake.failAt = 3;  // default, set, default, then the second set is refused
    // The set command returns 0 and makes no call after the refused set. Status 514 appears as the
    // command error text.
    EXPECT_EQ(0, cli.SendLine("mail set message /battery a b"));
    EXPECT_EQ((std::vector<std::string>{"defaultMessage", "setMessage", "defaultMessage", "setMessage"}), fake.calls);
    EXPECT_NE(std::string::npos, cli.Take().find("Command Error: <The requested function is not currently available"));

    fake = Fake();
    fake.failAt = 0;
    // Clear makes only one call here, because failAt=0 refuses the very first one.
    EXPECT_EQ(0, cli.SendLine("mail clear message /smart"));
    EXPECT_EQ(1u, fake.calls.size());

    // Show goes on past a refusal and reports the last answer.
    fake = Fake();
    fake.failAt = 1;
    EXPECT_EQ(1, cli.SendLine("mail show message /smart"));
    // All five smart events are still requested even though the second call is refused, and the
    // command returns 1.
    EXPECT_EQ(5u, fake.calls.size());
}

// With no event switch, set and clear return 1, print why nothing was done, and make no library
// call.
TEST_F(RemoteMail, NoEventSelectedMeansNoCall) {
    fake = Fake();
    cli.Take();
    EXPECT_EQ(1, cli.SendLine("mail set message a b"));
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_NE(std::string::npos,
              cli.Take().find("\nNo mail messages were set because no messages were specified.\n"));
    EXPECT_EQ(1, cli.SendLine("mail clear message"));
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_NE(std::string::npos, cli.Take().find("\nNo mail messages were cleared because none were specified.\n"));
}

// Each line is refused with its own status text and returns 0, and no library call is made.
TEST_F(RemoteMail, RemoteRefusalsBeforeTheCall) {
    struct Case {
        const char* line;
        const char* text;  // start of the command error's status text
    };
    const Case cases[] = {
        {"remote list /netware dom", "A domain cannot be given together with /netware when listing"},
        {"remote delete /domain=dom /netware host", "A domain cannot be given together with /netware for this"},
        {"remote lock /domain=dom /netware host", "A domain cannot be given together with /netware for this"},
        {"remote unlock /domain=dom /netware host", "A domain cannot be given together with /netware for this"},
        {"remote add ipx 10.0.0.1", "The network protocol specified is not supported."},
    };
    for (const Case& c : cases) {
        fake = Fake();
        cli.Take();
        EXPECT_EQ(0, cli.SendLine(c.line)) << c.line;
        const std::string out = cli.Take();
        EXPECT_NE(std::string::npos, out.find(std::string("Command Error: <") + c.text)) << c.line << "\n" << out;
        EXPECT_TRUE(fake.calls.empty()) << c.line;
    }
}

TEST_F(RemoteMail, RemoteArgumentsReachTheLibrary) {
    struct Case {
        const char* line;
        const char* call;
        const char* domain;  // null: none passed
    };
    const Case cases[] = {
        {"remote add tcpip 10.0.0.1", "addHost 0", nullptr},
        {"remote add Spx 10.0.0.1", "addHost 1", nullptr},
        {"remote add NETBEUI host", "addHost 2", nullptr},
        {"remote delete host", "deleteHost", nullptr},
        {"remote delete /netware host", "deleteHost", "%!*-WWEIUDW-*!%"},
        {"remote lock /domain=dom host", "lockHost 1", "dom"},
        {"remote unlock host", "lockHost 0", nullptr},
        {"remote list", "enumHosts", nullptr},
        {"remote list /netware", "enumHosts", "%!*-WWEIUDW-*!%"},
        {"remote list dom", "enumHosts", "dom"},
        {"remote scan dom", "scanDomain", "dom"},
        {"remote users /domain=dom host", "remoteUsers", "dom"},
    };
    for (const Case& c : cases) {
        fake = Fake();
        EXPECT_EQ(1, cli.SendLine(c.line)) << c.line;
        ASSERT_EQ(1u, fake.calls.size()) << c.line;
        EXPECT_EQ(c.call, fake.calls[0]) << c.line;
        // Only addHost starts with 'a' and it takes no domain, so the domain checks are skipped
        // for its rows. With /netware, the rows expect a fixed marker string as the domain.
        if (c.call[0] != 'a') {
            EXPECT_EQ(c.domain != nullptr, fake.domainSeen) << c.line;
            if (c.domain != nullptr) {
                EXPECT_EQ(c.domain, fake.lastDomain) << c.line;
            }
        }
    }
}

TEST_F(RemoteMail, RemoteListLayout) {
    cli.Take();
    EXPECT_EQ(1, cli.SendLine("remote list dom"));
    const std::string out = cli.Take();
    // Lock flag 1 prints L and 0 prints U. The domain is upper-cased in front of the host name,
    // and the escape character in the second name prints as ?.
    EXPECT_NE(std::string::npos, out.find("\nLock Status    Computer\n--------------------------------------\n"
                                          "     L         \\\\\\DOM\\\\alpha\n"
                                          "     U         \\\\\\DOM\\\\be?ta\n"))
        << out;
    // The heading comes also when the library refuses.
    fake = Fake();
    // Every call answers 514 here, so enumHosts feeds no entries and the command returns 0.
    fake.answer = 514;
    EXPECT_EQ(0, cli.SendLine("remote list"));
    EXPECT_NE(std::string::npos, cli.Take().find("Lock Status    Computer\n"));
}

}  // namespace
