// Line dispatch against the real command tree: canonical echoes, parsing
// errors with their caret, groups and prompts, help, comments, command files
// and the output log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli_capture.h"
#include "test_names.h"

namespace {

// container list without an open adapter.
const char* const kNoAdapter = "Command Error: <Adapter must be opened before this command is used.>\n";

// The four setups a case can run under. SetUpCtx turns each into exactly one SetUpCli call, so a
// new enumerator needs a case there too, or the switch leaves the object without any setup.
enum Ctx { HOST, CLUSTER, FLAVOUR4, FLAVOUR3 };

// HOST and CLUSTER both start from HostFacts(); CLUSTER only adds the extra argument 1. FLAVOUR4
// and FLAVOUR3 start from AdapterFacts(4) and AdapterFacts(3). The tables show the choice matters:
// "disk_set list" echoes under CLUSTER but is an unrecognized command under HOST.
void SetUpCtx(CaptureCli& cli, Ctx ctx) {
    switch (ctx) {
    case HOST: SetUpCli(cli, HostFacts()); break;
    case CLUSTER: SetUpCli(cli, HostFacts(), 1); break;
    case FLAVOUR4: SetUpCli(cli, AdapterFacts(4)); break;
    case FLAVOUR3: SetUpCli(cli, AdapterFacts(3)); break;
    }
}

// ---- canonical echo of command lines taken from the tree ---------------------------------

struct EchoCase {
    // Exactly what is typed, with its abbreviations, letter case, quotes and blanks kept, e.g.
    // "conta li 3" or "op /readonly vyx0".
    const char* line;
    // The expected text must match blank for blank. In the table every word ends with one blank,
    // and some numbers end with two, e.g. "history_size 20  ".
    const char* echo;  // what follows "Executing: " (a line break follows it)
    Ctx ctx;
};

// Lets the test framework print a case in its failure output. The quotes show blanks at either end
// of the line, which several cases rely on.
std::ostream& operator<<(std::ostream& os, const EchoCase& c) { return os << "'" << c.line << "'"; }

class CanonicalEcho : public ::testing::TestWithParam<EchoCase> {};

// Only the start of the output is compared: the echo line. What the handler prints after it, such
// as kNoAdapter, is not checked. This lets one table cover rows whose handlers need an adapter
// that is never opened.
TEST_P(CanonicalEcho, RunsTheRowAndEchoesItsCanonicalForm) {
    const EchoCase& c = GetParam();
    CaptureCli cli;
    SetUpCtx(cli, c.ctx);
    // open, close and exit answer "Command not found." with the allow flag
    // cleared, so no row here opens an adapter or ends the test program.
    cli.GetCommonInfo()->allowOpenCloseExit = 0;
    cli.SendLine(c.line);
    // Take returns what was captured so far, so each case starts from this command's output only.
    std::string out = cli.Take();
    std::string echo = std::string("Executing: ") + c.echo + "\n";
    // If the output is shorter than the expected echo, substr returns all of it and the comparison
    // fails, rather than reading past the end.
    EXPECT_EQ(out.substr(0, echo.size()), echo);
    // Ends any log that a row such as "logfile start /append \"/dev/null\"" began. Its result is
    // ignored because most rows start no log.
    cli.StopLoggingOutput();
    // A full command row runs and leaves no group entered; only a bare group word, or a path that
    // ends at a group, changes the depth.
    EXPECT_EQ(cli.GetDepth(), 0);
}

// The coverage test below requires every command row of the two standard roots to begin one of
// these echoes. A new row in those roots therefore needs a line here, with a ctx under which the
// row matches.
const EchoCase kEchoCases[] = {
    // Commands that need no adapter.
    {"close", "close ", HOST},
    {"exit", "exit ", HOST},
    {"EXIT", "exit ", HOST},
    {"open vyx0", "open \"vyx0\" ", HOST},
    {"op /readonly vyx0", "open /readonly=TRUE \"vyx0\" ", HOST},
    {"open /r=f \"vyx 0\"", "open /readonly=FALSE \"vyx 0\" ", HOST},
    {"open /netware /domain=corp vyx0", "open /netware=TRUE /domain=\"corp\" \"vyx0\" ", CLUSTER},
    {"history_size 2+3*4", "history_size 20  ", HOST},
    {"hi 0x10", "history_size 16  ", HOST},
    {"reset_window", "reset_window ", HOST},
    {"remote add tcp host1", "remote add \"tcp\" \"host1\" ", CLUSTER},
    {"remote delete /domain=d host1", "remote delete /domain=\"d\" \"host1\" ", CLUSTER},
    {"remote list", "remote list ", CLUSTER},
    {"remote list /n dom", "remote list /netware=TRUE \"dom\" ", CLUSTER},
    {"remote lock host1", "remote lock \"host1\" ", CLUSTER},
    {"remote scan", "remote scan ", CLUSTER},
    {"remote unlock /netware host1", "remote unlock /netware=TRUE \"host1\" ", CLUSTER},
    {"remote users host1", "remote users \"host1\" ", CLUSTER},
    // container
    {"container add_level 3", "container add_level 3 ", HOST},
    {"container assign drive_letter 3 e", "container assign drive_letter 3 \"e\" ", CLUSTER},
    {"container create mirror 1 (0,2)", "container create mirror 1 (BUS=0,ID=2) ", HOST},
    {"container create mirror /w /io=10 1 2", "container create mirror /wait=TRUE /io_delay=10  1 (ID=2) ", HOST},
    {"container create mmirror 1 2 3 4", "container create mmirror 1 (ID=2) (ID=3) (ID=4) ", HOST},
    {"container create mstripe 1 2 3", "container create mstripe 1 2 3 ", HOST},
    {"container create mvolume /label=x 1 2", "container create mvolume /label=\"x\" 1 2 ", HOST},
    {"container create raid5 /chunk=64K /label=data (1,2G) 2 3",
     "container create raid5 /chunk_size=65,536  /label=\"data\" ((ID=1),2,147,483,648 ) (ID=2) (ID=3) ", HOST},
    {"container create raid5 /scrub=no /clear (1,1M) 2",
     "container create raid5 /scrub=FALSE /clear=TRUE ((ID=1),1,048,576 ) (ID=2) ", HOST},
    {"container create snapshot 1 2", "container create snapshot 1 2 ", CLUSTER},
    {"container create stripe /stripe_size=32K 1 2", "container create stripe /stripe_size=32,768  (ID=1) (ID=2) ",
     HOST},
    {"container create volume (1,10M) (2,10M)",
     "container create volume ((ID=1),10,485,760 ) ((ID=2),10,485,760 ) ", HOST},
    {"container delete /always 3", "container delete /always=TRUE 3 ", HOST},
    {"container delete /unconditional=off 3", "container delete /unconditional=FALSE 3 ", CLUSTER},
    {"container extend file_system 3", "container extend file_system 3 ", CLUSTER},
    {"container extend mvolume 1 2 3", "container extend mvolume 1 2 3 ", CLUSTER},
    {"container extend volume /file_system 1 (2,1G)", "container extend volume /file_system=TRUE 1 ((ID=2),1,073,741,824 ) ",
     CLUSTER},
    {"container format /quick e:", "container format /quick=TRUE \"e:\" ", CLUSTER},
    {"container list", "container list ", HOST},
    {"conta li 3", "container list 3 ", FLAVOUR4},
    {"container list /all /f", "container list /all=TRUE /full=TRUE ", HOST},
    // Blanks that end the line end it: after a switch, after a parameter.
    {"container list /all /f   ", "container list /all=TRUE /full=TRUE ", HOST},
    {"container list /all   3   ", "container list /all=TRUE 3 ", HOST},
    {"container lock 1", "container lock 1 ", HOST},
    {"container move 1 2", "container move 1 2 ", HOST},
    {"container offline 1", "container offline 1 ", HOST},
    {"container promote 1", "container promote 1 ", HOST},
    {"container readonly 1", "container readonly 1 ", HOST},
    {"container readwrite 1", "container readwrite 1 ", HOST},
    {"container reconfigure /raid5 /wait 1 2 3", "container reconfigure /raid5=TRUE /wait=TRUE 1 (ID=2) (ID=3) ",
     HOST},
    {"container reconfigure /chunk_size=16K 1", "container reconfigure /chunk_size=16,384  1 ", FLAVOUR3},
    {"container release_cache 1", "container release_cache 1 ", HOST},
    {"container remove drive_letter e", "container remove drive_letter \"e\" ", CLUSTER},
    {"container remove failover 1 2 3", "container remove failover 1 (ID=2) (ID=3) ", HOST},
    {"container remove file_system 1", "container remove file_system 1 ", CLUSTER},
    {"container remove global_failover (0,1)", "container remove global_failover (BUS=0,ID=1) ", HOST},
    {"container remove snapshot /u 1", "container remove snapshot /unconditional=TRUE 1 ", CLUSTER},
    {"container restore raid5 1", "container restore RAID5 1 ", HOST},
    {"container scrub /no_repair /io_delay=5 1", "container scrub /no_repair=TRUE /io_delay=5  1 ", HOST},
    {"container set cache /read_cache_enable=0 1", "container set cache /read_cache_enable=FALSE 1 ", HOST},
    {"container set failover 1 2", "container set failover 1 (ID=2) ", HOST},
    {"container set global_failover 2 3", "container set global_failover (ID=2) (ID=3) ", HOST},
    {"container set io_delay 1 100", "container set io_delay 1 100  ", HOST},
    {"container set label 1 'my data'", "container set label 1 \"my data\" ", HOST},
    {"container show cache 1", "container show cache 1 ", HOST},
    {"container show failover", "container show failover ", HOST},
    {"container show snapshot 1", "container show snapshot 1 ", CLUSTER},
    {"container split 1", "container split 1 ", HOST},
    {"container unmirror 1", "container unmirror 1 ", HOST},
    {"container unlock 1", "container unlock 1 ", HOST},
    {"container update snapshot /wait=yes 1", "container update snapshot /wait=TRUE 1 ", CLUSTER},
    {"container clear /always 1", "container clear /always=TRUE 1 ", HOST},
    // controller
    {"controller battery_recondition", "controller battery_recondition ", HOST},
    {"controller details", "controller details ", HOST},
    {"controller free_snapshots", "controller free_snapshots ", CLUSTER},
    {"controller list", "controller list ", HOST},
    {"controller pause_io 5", "controller pause_io 5  ", CLUSTER},
    {"controller rescan", "controller rescan ", HOST},
    {"controller reset_scsi_bus 1", "controller reset_scsi_bus 1  ", HOST},
    {"controller reset_scsi_bus 1", "controller reset_scsi_bus 1  ", FLAVOUR4},
    {"controller reset_scsi_channel 0", "controller reset_scsi_channel 0  ", FLAVOUR4},
    {"controller resume_io", "controller resume_io ", HOST},
    {"controller set automatic_failover /failover_enabled", "controller set automatic_failover /failover_enabled=TRUE ",
     FLAVOUR3},
    {"controller set container_verify /verify_enabled=1", "controller set container_verify /verify_enabled=TRUE ", HOST},
    {"controller set benchmark /enabled", "controller set benchmark /enabled=TRUE ", CLUSTER},
    {"controller show automatic_failover", "controller show automatic_failover ", HOST},
    {"controller show channels", "controller show channels ", HOST},
    {"controller show container_verify", "controller show container_verify ", HOST},
    {"controller show unconfigured_snapshots", "controller show unconfigured_snapshots ", CLUSTER},
    {"controller show benchmark", "controller show benchmark ", CLUSTER},
    {"controller firmware update f.ufi", "controller firmware update \"f.ufi\" ", HOST},
    {"controller firmware save /unconditional f.ufi", "controller firmware save /unconditional=TRUE \"f.ufi\" ", HOST},
    {"controller firmware compare f.ufi", "controller firmware compare \"f.ufi\" ", HOST},
    // diagnostic
    {"diagnostic battery_replace", "diagnostic battery_replace ", HOST},
    {"diagnostic clear boot_parameters", "diagnostic clear boot_parameters ", HOST},
    {"diagnostic dump structures \"/tmp/x\"", "diagnostic dump structures \"/tmp/x\" ", HOST},
    {"diagnostic dump text", "diagnostic dump text ", HOST},
    {"diagnostic load_containers", "diagnostic load_containers ", HOST},
    {"diagnostic moderation show timer", "diagnostic moderation show Timer ", HOST},
    {"diagnostic moderation show Count", "diagnostic moderation show Count ", HOST},
    {"diagnostic moderation set Timer 10", "diagnostic moderation set Timer 10  ", HOST},
    {"diagnostic moderation set count 2", "diagnostic moderation set Count 2  ", HOST},
    {"diagnostic set boot_parameter name 5", "diagnostic set boot_parameter \"name\" 5  ", HOST},
    {"diagnostic show boot_parameter name", "diagnostic show boot_parameter \"name\" ", HOST},
    {"diagnostic show history /old /current=false", "diagnostic show history /old=TRUE /current=FALSE ", HOST},
    {"diagnostic soft_error set", "diagnostic soft_error set ", CLUSTER},
    {"diagnostic soft_error clear", "diagnostic soft_error clear ", CLUSTER},
    {"diagnostic soft_error disable", "diagnostic soft_error disable ", CLUSTER},
    {"diagnostic soft_error show /disks", "diagnostic soft_error show /disks=TRUE ", CLUSTER},
    // disk
    {"disk blink 1 10", "disk blink (ID=1) 10  ", HOST},
    {"disk initialize /always 1", "disk initialize /always=TRUE (ID=1) ", HOST},
    {"disk list", "disk list ", HOST},
    {"disk remove dead_partitions (0,1,0)", "disk remove dead_partitions (BUS=0,ID=1,LUN=0) ", HOST},
    {"disk set default (1,2)", "disk set default (BUS=1,ID=2) ", HOST},
    {"disk set smart /report_count=3 1", "disk set smart /report_count=3  (ID=1) ", HOST},
    {"disk show default", "disk show default ", HOST},
    {"disk show defects /full 1", "disk show defects /full=TRUE (ID=1) ", HOST},
    {"disk show partition", "disk show partition ", HOST},
    {"disk show smart /view 1", "disk show smart /view_changeable=TRUE (ID=1) ", HOST},
    {"disk show space", "disk show space ", HOST},
    {"disk verify /repair 1", "disk verify /repair=TRUE (ID=1) ", HOST},
    {"disk zero 1", "disk zero (ID=1) ", CLUSTER},
    // enclosure: words stored blank-padded
    {"enclosure activate slot 1 2", "enclosure activate slot    1 2 ", HOST},
    {"enclosure identify slot /stop 1 2", "enclosure identify slot    /stop=TRUE 1 2 ", HOST},
    {"enclosure list", "enclosure list ", HOST},
    {"enclosure prepare slot 1 -1", "enclosure prepare slot     1 -1 ", HOST},
    {"enclosure set alarm /on 1", "enclosure set alarm        /on=TRUE 1 ", HOST},
    {"enclosure set door 1 2", "enclosure set door         1 2 ", HOST},
    {"enclosure set fan /off 1 2 300", "enclosure set fan          /off=TRUE 1 2 300  ", HOST},
    {"enclosure set interval 30", "enclosure set interval     30  ", HOST},
    {"enclosure set power 1 2", "enclosure set power        1 2 ", HOST},
    {"enclosure set scsiid 1 2 3", "enclosure set scsiid       1 2 3  ", HOST},
    {"enclosure set temperature 1 45", "enclosure set temperature  1 45  ", HOST},
    {"enclosure show fan 1 2", "enclosure show fan         1 2 ", HOST},
    {"enclosure show power", "enclosure show power       ", HOST},
    {"enclosure show slot 1", "enclosure show slot        1 ", HOST},
    {"enclosure show status", "enclosure show status      ", HOST},
    {"enclosure show temperature 1 3", "enclosure show temperature 1 3 ", HOST},
    // mail
    {"mail clear message /battery", "mail clear message /battery=TRUE ", CLUSTER},
    {"mail show message", "mail show message ", CLUSTER},
    {"mail show server /computer=pc1", "mail show server /computer=\"pc1\" ", CLUSTER},
    {"mail set message /smart_warning a@b.c hello", "mail set message /smart_warning=TRUE \"a@b.c\" \"hello\" ",
     CLUSTER},
    {"mail set server smtp1", "mail set server \"smtp1\" ", CLUSTER},
    {"mail test a@b.c", "mail test \"a@b.c\" ", CLUSTER},
    // logfile, task
    {"logfile end", "logfile end ", HOST},
    {"logfile start /append \"/dev/null\"", "logfile start /append=TRUE \"/dev/null\" ", HOST},
    {"task list", "task list ", HOST},
    {"task resume 3", "task resume 3  ", HOST},
    {"task stop /all", "task stop /all=TRUE ", HOST},
    {"task suspend 2", "task suspend 2  ", HOST},
    // disk_set
    {"disk_set list /members", "disk_set list /members=TRUE ", CLUSTER},
    {"disk_set create /label=set1 1 2", "disk_set create /label=\"set1\" (ID=1) (ID=2) ", CLUSTER},
    {"disk_set add 1 2 3", "disk_set add 1  2  (ID=3) ", CLUSTER},
    {"disk_set remove /init 1 2 3 4", "disk_set remove /init=TRUE 1  2  (ID=3) (ID=4) ", CLUSTER},
    {"disk_set delete 1 2", "disk_set delete 1  2  ", CLUSTER},
    {"disk_set takeownership 1 2", "disk_set takeownership 1  2  ", CLUSTER},
    {"disk_set releaseownership 1 2", "disk_set releaseownership 1  2  ", CLUSTER},
    {"disk_set forceownership /partner 1 2", "disk_set forceownership /partner=TRUE 1  2  ", CLUSTER},
    {"disk_set changelabel 1 2 new", "disk_set changelabel 1  2  \"new\" ", CLUSTER},
    {"disk_set changesparepool 1 2 yes", "disk_set changesparepool 1  2  \"yes\" ", CLUSTER},
    {"disk_set attach 1 2", "disk_set attach 1  2  ", CLUSTER},
    {"disk_set detach 1 2", "disk_set detach 1  2  ", CLUSTER},
    {"disk_set osmanaged /false 1 2", "disk_set OSmanaged /false=TRUE 1  2  ", CLUSTER},
};
INSTANTIATE_TEST_SUITE_P(Tree, CanonicalEcho, ::testing::ValuesIn(kEchoCases),
                         vyxtest::PrintedName());

// Depth-first walk that collects one path per command row. A row with a null format is a group and
// is walked through its subTable. Each word is followed by one blank, e.g. "container create raid5
// ". Words are not trimmed, so a blank-padded word such as "slot    " under enclosure keeps its
// padding and still matches an echo that keeps it too. A group reached twice gives duplicate
// paths, which does no harm because each path only has to be found.
void CollectCommandPaths(const CVornCmdCommandTable* t, const std::string& path, std::vector<std::string>& out) {
    for (unsigned i = 0; i < t->Count(); ++i) {
        const SVornCmdCommandEntry& e = t->Row(i);
        std::string p = path + e.word + " ";
        if (e.format == nullptr)
            CollectCommandPaths(e.subTable, p, out);
        else
            out.push_back(p);
    }
}

// The table above runs every command row of the two standard roots (those
// that can be shown on this platform).
TEST(CanonicalEchoCoverage, EveryStandardCommandRowIsInTheTable) {
    // Only the non-adapter root and the standard root are collected. The Dki and Test roots are
    // not, so their rows need no echo case.
    std::vector<std::string> paths;
    CollectCommandPaths(&CommandTableForNonAdpt, "", paths);
    CollectCommandPaths(&CommandTableForStd, "", paths);
    for (const std::string& p : paths) {
        // These two paths are compared with their trailing blank, exactly as CollectCommandPaths
        // builds them.
        if (p == "toggle_more " || p == "container show file_system ") continue;  // never available here
        bool found = false;
        // rfind(p, 0) == 0 is a starts-with test. For example, the path "container list " is found
        // in the echo "container list 3 ". The trailing blank keeps one path from matching a
        // longer word that begins with it.
        for (const EchoCase& c : kEchoCases) found = found || std::string(c.echo).rfind(p, 0) == 0;
        EXPECT_TRUE(found) << p;
    }
}

// ---- parsing errors and their caret ---------------------------------------------------------

struct ErrorCase {
    // The line exactly as typed; it is repeated after ">>> " in the expected output.
    const char* line;
    // The text between "Parsing Error: <" and ">".
    const char* message;
    // The number of blanks before the caret. For "container list 64" it is 15, the length of
    // "container list ", so the caret sits under the 6.
    int column;
    Ctx ctx;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << "'" << c.line << "'"; }

class ParsingErrors : public ::testing::TestWithParam<ErrorCase> {};

// The whole output must match: the message, the line echoed back, and the caret line. SendLine
// must return 0, and nothing else may be printed, so a failed line runs no handler.
TEST_P(ParsingErrors, ShowsTheMessageLineAndCaret) {
    const ErrorCase& c = GetParam();
    CaptureCli cli;
    SetUpCtx(cli, c.ctx);
    EXPECT_EQ(cli.SendLine(c.line), 0);
    // For example, {"xyz", ..., 0} expects "Parsing Error: <Unrecognized command>\n>>> xyz\n>>>
    // ^\n".
    std::string expected = std::string("Parsing Error: <") + c.message + ">\n>>> " + c.line + "\n>>> " +
                           std::string(static_cast<size_t>(c.column), ' ') + "^\n";
    EXPECT_EQ(cli.Take(), expected);
    EXPECT_EQ(cli.GetDepth(), 0) << "a failed line enters no group";
}

// Columns are counted from the start of the typed line. "  xyz 1" puts the caret at 2, under the
// first letter. "container create raid5 /chunk_size   " puts it at 37: that is 34 characters of
// text plus three trailing blanks, so at the very end of the line.
const ErrorCase kErrorCases[] = {
    {"container lst", "Unrecognized subcommand", 10, HOST},
    {"xyz", "Unrecognized command", 0, HOST},
    {"  xyz 1", "Unrecognized command", 2, HOST},
    {"h", "Ambiguous command", 0, HOST},
    {"c", "Ambiguous command", 0, HOST},
    {"cont", "Ambiguous command", 0, HOST},
    {"dis", "Ambiguous command", 0, CLUSTER},
    {"container s", "Ambiguous subcommand", 10, HOST},
    {"enclosure show s", "Ambiguous subcommand", 15, HOST},
    {"help /x", "Unrecognized switch for HELP command", 6, HOST},
    {"he /fx", "Unrecognized switch for HELP command", 4, HOST},
    {"container list 64", "Bad parameter, expecting to find container", 15, HOST},
    {"container list /bogus", "Unrecognized switch", 16, HOST},
    {"container list /", "Unrecognized switch", 16, HOST},
    {"container list /all=maybe", "Bad parameter, expecting to find boolean", 20, HOST},
    {"open /domain=x vyx0", "Unrecognized switch", 6, HOST},
    {"open \"vyx0", "Bad parameter, expecting to find string", 5, HOST},
    {"history_size", "Bad parameter, expecting to find integer", 12, HOST},
    {"history_size 1F", "Bad parameter, expecting to find integer", 13, HOST},
    {"container delete /unconditional 3", "Unrecognized switch", 18, HOST},
    {"container create raid5 /chunk_size 64 1", "Expecting \"=\" after switch", 35, HOST},
    // A switch that ends the line, or whose "=" does (blanks after it or
    // not), has no value: the caret is at the line's end.
    {"container create raid5 /chunk_size", "Expecting \"=\" after switch", 34, HOST},
    {"container create raid5 /chunk_size   ", "Expecting \"=\" after switch", 37, HOST},
    {"container create raid5 /chunk_size=", "Bad parameter, expecting to find integer", 35, HOST},
    {"container create raid5 /chunk_size=   ", "Bad parameter, expecting to find integer", 38, HOST},
    {"container create raid5 /label = ", "Bad parameter, expecting to find string", 32, HOST},
    // A device or free space the line cuts short.
    {"container create raid5 (1, ", "Bad parameter, expecting to find free_space", 23, HOST},
    {"container create raid5 (1,2G) (0, ", "Bad parameter, expecting to find scsi_device", 30, HOST},
    {"container create raid5 (1,2G) 2 /wait", "Bad parameter, expecting to find scsi_device", 32, HOST},
    {"container create volume", "Bad parameter, expecting to find free_space", 23, HOST},
    {"container reconfigure /raid 1", "Ambiguous switch", 27, HOST},
    {"container list /all /all 1", "Bad parameter, expecting to find boolean", 25, HOST},
    {"enclosure set fan 1 2 x", "Bad parameter, expecting to find speed", 22, HOST},
    {"enclosure show fan 14", "Bad parameter, expecting to find enclosure", 19, HOST},
    {"disk_set list", "Unrecognized command", 0, HOST},
    {"containers", "Unrecognized command", 0, HOST},
    {"container listing", "Unrecognized subcommand", 10, HOST},
    {"diagnostic dump structures /tmp/x", "Unrecognized switch", 28, HOST},
    {"cont li 3", "Ambiguous command", 0, HOST},
    {"toggle_more", "Unrecognized command", 0, CLUSTER},
    {"container show file_system", "Unrecognized subcommand", 15, CLUSTER},
    {"config", "Unrecognized command", 0, HOST},
    {"clitest", "Unrecognized command", 0, HOST},
    {"controller firmware save x", "Unrecognized subcommand", 11, FLAVOUR4},
    {"controller reset_scsi_channel 1", "Unrecognized subcommand", 11, HOST},
};
INSTANTIATE_TEST_SUITE_P(Lines, ParsingErrors, ::testing::ValuesIn(kErrorCases),
                         vyxtest::PrintedName());

// The 22 characters of "container set label 1 " plus 1001 letters make a 1023-character line,
// which runs. One more letter makes it too long. The caret then sits at column 1023, just past the
// last character a line may hold.
TEST(LineDispatch, LongestLineIsAcceptedAndLongerIsRefused) {
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    std::string label(1023 - std::string("container set label 1 ").size(), 'a');
    std::string line = "container set label 1 " + label;
    ASSERT_EQ(line.size(), 1023u);
    cli.SendLine(line.c_str());
    std::string out = cli.Take();
    // rfind(..., 0) == 0 checks that the output starts with the echo. The label comes back quoted.
    EXPECT_EQ(out.rfind("Executing: container set label 1 \"", 0), 0u) << out.substr(0, 80);
    line += "a";
    EXPECT_EQ(cli.SendLine(line.c_str()), 0);
    out = cli.Take();
    EXPECT_EQ(out.rfind("Parsing Error: <Line too long>\n", 0), 0u);
    EXPECT_NE(out.find(">>> " + std::string(1023, ' ') + "^\n"), std::string::npos);
}

// The line starts with 15 characters, and each " t" adds 2 while the total stays within 1023. That
// gives 504 parameters and a 1023-character line. Its echo, "clitest rptbool " plus 504 copies of
// "TRUE ", is 2536 characters. The echo must still come out whole, because the input limit does
// not cut it.
TEST(LineDispatch, LongCanonicalFormIsEchoedWhole) {
    CaptureCli cli;
    SetUpCli(cli, HostFacts(), 0, 0, 1);
    std::string line = "clitest rptbool";
    std::string echo = "clitest rptbool ";
    // Checked before adding: at 1023 characters, 1023 + 2 exceeds 1023 and the loop stops.
    while (line.size() + 2 <= 1023) {
        line += " t";
        echo += "TRUE ";
    }
    cli.SendLine(line.c_str());
    const std::string out = cli.Take();
    EXPECT_EQ(0u, out.rfind("Executing: " + echo + "\nNumber of parameters specified: 504\n", 0)) << out;
    const std::string last = "Boolean parameter #504: TRUE\n\n";
    // The final block has to be the last thing printed: its position must equal the output size
    // minus its length.
    EXPECT_EQ(out.size() - last.size(), out.rfind(last)) << out;
}

// One parameter more than the row takes gives this bare line. There is no "Parsing Error" frame,
// no caret and no echo, and SendLine returns 0.
TEST(LineDispatch, TooManyParametersIsPlainOutputAndRunsNothing) {
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    EXPECT_EQ(cli.SendLine("controller details x"), 0);
    EXPECT_EQ(cli.Take(), "Too many parameters\n");
}

// Lines of blanks and tabs, empty lines and "!" comment lines succeed and print nothing. A "?"
// lists help instead of running anything and returns 0.
TEST(LineDispatch, BlankCommentAndHelpLines) {
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    EXPECT_EQ(cli.SendLine(" \t "), 1);
    EXPECT_EQ(cli.SendLine(""), 1);
    EXPECT_EQ(cli.SendLine("! container delete 1"), 1);
    EXPECT_EQ(cli.Take(), "");
    EXPECT_EQ(cli.SendLine("container ?"), 0);
    std::string out = cli.Take();
    EXPECT_EQ(out.find("Executing"), std::string::npos);
    EXPECT_NE(out.find("container add_level - "), std::string::npos);
    // Help after typed parameters shows the row's FORMAT with the parameter as typed, followed by
    // its switches.
    EXPECT_EQ(cli.SendLine("container list 3 ?"), 0);
    out = cli.Take();
    EXPECT_EQ(out.find("Executing"), std::string::npos) << "help after parameters runs nothing";
    EXPECT_NE(out.find("  FORMAT - container list 3 [{container}]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    /all - "), std::string::npos);
}

// Each of the four spellings, including the abbreviation "he" and upper case, is echoed as "help"
// once at the very start. A fresh object per spelling keeps one spelling's output out of the next.
TEST(LineDispatch, HelpWordsAtTheTop) {
    for (const char* line : {"?", "help", "he", "HELP"}) {
        CaptureCli cli;
        SetUpCli(cli, HostFacts());
        EXPECT_EQ(cli.SendLine(line), 0) << line;
        std::string out = cli.Take();
        EXPECT_EQ(out.rfind("Executing: help\n", 0), 0u) << line;
        EXPECT_EQ(out.find("Executing: help\n", 1), std::string::npos) << "echoed once";
        // The roots in the order added: close first, the standard tree after.
        size_t close = out.find("\nclose - ");
        // The leading line break anchors each match to the start of a help line, so a word inside
        // another line's text cannot match.
        size_t container = out.find("\ncontainer - ");
        EXPECT_NE(close, std::string::npos);
        EXPECT_NE(container, std::string::npos);
        EXPECT_LT(close, container);
    }
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    // Help followed by a path is echoed with the path first and "help" after it.
    cli.SendLine("help container create raid5");
    std::string out = cli.Take();
    EXPECT_EQ(out.rfind("Executing: container create raid5 help\ncontainer create raid5 - ", 0), 0u) << out;
    EXPECT_NE(out.find("  FORMAT - container create raid5 {free_space} [{scsi_device}...]\n"), std::string::npos);
    EXPECT_NE(out.find("    /stripe_size - "), std::string::npos);
    EXPECT_NE(out.find("    /chunk_size - "), std::string::npos);
    // "/full" prints the FORMAT of nested rows as well, e.g. the one for container list.
    cli.SendLine("help /full");
    out = cli.Take();
    EXPECT_NE(out.find("  FORMAT - container list [{container}]\n"), std::string::npos);
}

// Shows how a bare group word enters a group, how the prompt follows the group stack, and how
// empty lines leave it.
TEST(LineDispatch, GroupsPromptsAndLeaving) {
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    CVCString prompt;
    cli.GetPrompt(prompt);
    EXPECT_STREQ(prompt.GetString(), "CLI > ");

    // A group word alone prints nothing and returns 0, and the depth becomes 1.
    EXPECT_EQ(cli.SendLine("container"), 0);
    EXPECT_EQ(cli.Take(), "");
    EXPECT_EQ(cli.GetDepth(), 1);
    cli.GetPrompt(prompt);
    EXPECT_STREQ(prompt.GetString(), "_container > ");

    // A command of the group, typed inside it: the echo carries the group.
    cli.SendLine("list");
    // "list" is looked up in the group first, and the echo carries the full path. The handler then
    // refuses, because no adapter is open.
    EXPECT_EQ(cli.Take(), std::string("Executing: container list \n") + kNoAdapter + "\n");
    // A command of a root runs directly.
    cli.GetCommonInfo()->allowOpenCloseExit = 0;  // exit answers without ending the test
    cli.SendLine("exit");
    // The root command still runs at depth 1 and prints its own echo.
    EXPECT_EQ(cli.Take(), "Executing: exit \nCommand not found.\n\n");
    // A sub-group is entered below the current one.
    cli.SendLine("create");
    // "create" is a word of the current group, so it is pushed below it: depth 2, with both words
    // in the prompt.
    EXPECT_EQ(cli.GetDepth(), 2);
    cli.GetPrompt(prompt);
    EXPECT_STREQ(prompt.GetString(), "_container create > ");
    cli.SendLine("raid5 1 2");
    EXPECT_EQ(cli.Take(), std::string("Executing: container create raid5 (ID=1) (ID=2) \n") + kNoAdapter + "\n");
    // Another top-level group replaces the stack.
    cli.SendLine("disk");
    // A top-level group typed inside another group replaces the whole stack, so the depth goes
    // back to 1, not 3.
    EXPECT_EQ(cli.GetDepth(), 1);
    cli.GetPrompt(prompt);
    EXPECT_STREQ(prompt.GetString(), "_disk > ");
    cli.SendLine("show space");
    EXPECT_EQ(cli.Take(), std::string("Executing: disk show space \n") + kNoAdapter + "\n");
    // Inside a group a word the group does not know is an unrecognized
    // subcommand, also when it abbreviates several top-level words.
    for (const char* word : {"c", "h", "cont"}) {
        // Inside a group, these words fail to match anything and are reported with a caret at
        // column 0. The depth is unchanged.
        EXPECT_EQ(cli.SendLine(word), 0);
        EXPECT_EQ(cli.Take(), std::string("Parsing Error: <Unrecognized subcommand>\n>>> ") + word + "\n>>> ^\n");
        EXPECT_EQ(cli.GetDepth(), 1);
    }
    // An ambiguity between roots does not hide the group's own words.
    cli.SendLine("container");
    // Inside "container", "c" is ambiguous among that group's own words, so the ambiguity is
    // reported as a subcommand one.
    cli.SendLine("c");
    EXPECT_EQ(cli.Take(), "Parsing Error: <Ambiguous subcommand>\n>>> c\n>>> ^\n");
    cli.SendLine("cr");
    EXPECT_EQ(cli.GetDepth(), 2);
    // After "cr" the depth is 2. The empty line here leaves it at 1, "disk" replaces the stack at
    // depth 1, and the second empty line returns to depth 0. That last line returns 1.
    cli.SendLine("");
    cli.SendLine("disk");
    EXPECT_EQ(cli.SendLine(""), 1);
    EXPECT_EQ(cli.GetDepth(), 0);
    cli.GetPrompt(prompt);
    EXPECT_STREQ(prompt.GetString(), "CLI > ");

    // Two words at the top enter the sub-group at depth 1.
    cli.SendLine("container set");
    EXPECT_EQ(cli.GetDepth(), 1);
    cli.GetPrompt(prompt);
    EXPECT_STREQ(prompt.GetString(), "_container set > ");
    cli.SendLine("");
    // At depth 0 only the first pattern is shown. The "_%s> " pattern is not checked here.
    cli.SetPrompt("VYX0> ", "_%s> ");
    cli.GetPrompt(prompt);
    EXPECT_STREQ(prompt.GetString(), "VYX0> ");
}

// Whatever each "create"/"container" pair does to the stack, its depth must never pass 16. Twenty
// empty lines are more than 16, so they must bring it back to 0.
TEST(LineDispatch, GroupStackStopsAtSixteen) {
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    // The comma operator runs both calls in order within the one loop statement.
    for (int i = 0; i < 20; ++i) cli.SendLine("create") , cli.SendLine("container");
    EXPECT_LE(cli.GetDepth(), 16);
    for (int i = 0; i < 20; ++i) cli.SendLine("");
    EXPECT_EQ(cli.GetDepth(), 0);
}

// Calls ExecuteCommand directly on a row of root 0, skipping the matching step. The refusal must
// come from execution itself: SendLine under CLUSTER answers "toggle_more" with "Unrecognized
// command", so execution has to refuse the row as well.
TEST(LineDispatch, ContextRefusalAtExecution) {
    // A row that matched under one context but is run under another.
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    CParamValueArray params;
    const CVornCmdCommandTable* root = cli.GetRoot(0);
    int row = -1;
    for (unsigned i = 0; i < root->Count(); ++i)
        if (std::string(root->Row(i).word) == "toggle_more") row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    EXPECT_EQ(root->ExecuteCommand(&cli, row, params), 0);
    EXPECT_EQ(cli.Take(),
              "The specified command is not available from the current context.  Use the help command to "
              "determine the commands that are currently available.\n");
}

// ---- command files and the output log -------------------------------------------------------

class TempDir : public ::testing::Test {
protected:
    // mkdtemp rewrites the X characters in place, so the template must be a writable array. If it
    // fails, ASSERT ends this test before any test body runs.
    void SetUp() override {
        char tmpl[] = "/tmp/vyxcli_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // Removes the directory and everything written in it. The path is single-quoted for the shell.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
    // before the returned path is used.
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // Reads the whole file; a file that cannot be opened reads as an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string dir;
};

using CommandFiles = TempDir;

// The file mixes a CRLF line ending, an unknown command, a comment and a blank line. The @ line,
// with its path quoted and blanks and a tab after it, still returns 1: a failing line inside the
// file does not fail the call, and later lines still run.
TEST_F(CommandFiles, RunsEveryLineAndIgnoresFailures) {
    std::string path = Write("cmds", "task list\r\nbogus\n! comment\n\ncontroller details\n");
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    // The quotes around the path are part of the @ syntax that this test relies on.
    EXPECT_EQ(cli.SendLine(("@ \"" + path + "\"  \t").c_str()), 1);
    std::string out = cli.Take();
    EXPECT_NE(out.find("Executing: task list \n"), std::string::npos);
    EXPECT_NE(out.find("Parsing Error: <Unrecognized command>\n>>> bogus\n"), std::string::npos);
    EXPECT_NE(out.find("Executing: controller details \n"), std::string::npos);
}

TEST_F(CommandFiles, MissingFile) {
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    std::string path = dir + "/none";
    // A missing file makes the @ line return 0 and prints only the not-found message.
    EXPECT_EQ(cli.SendLine(("@" + path).c_str()), 0);
    EXPECT_EQ(cli.Take(), "The file '" + path + "' was not found.\n");
}

// A directory opens but cannot be read: it gets the missing file's message
// and the line fails, as a missing file does.
TEST_F(CommandFiles, ADirectoryIsAFileThatCannotBeRead) {
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    // ExecFromFile returns 1 here. In the tests below it returns 2 when a file is stopped at the
    // line limit and 0 when a file runs to its end.
    EXPECT_EQ(cli.ExecFromFile(dir.c_str()), 1);
    EXPECT_EQ(cli.SendLine(("@" + dir).c_str()), 0);
    EXPECT_EQ(cli.Take(), "The file '" + dir + "' was not found.\n");
}

// 5000 lines of "! line\n". Replacing the first ten characters covers the first line and the first
// three characters of the second, so the file still has 5000 lines and starts with a runnable
// command.
TEST_F(CommandFiles, StopsAfterTheLineLimit) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "! line\n";
    text.replace(0, 10, "task list\n");  // first line runs a command
    std::string big = Write("big", text);
    std::string exact;
    // 4098 lines of a bare "!", all of them comment lines.
    for (int i = 0; i < 4098; ++i) exact += "!\n";
    std::string fits = Write("fits", exact);
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    // Over the limit, ExecFromFile returns 2. Through @ the same file makes the line return 0 and
    // prints the "terminated by user" message.
    EXPECT_EQ(cli.ExecFromFile(big.c_str()), 2);
    EXPECT_EQ(cli.SendLine(("@" + big).c_str()), 0);
    std::string out = cli.Take();
    EXPECT_NE(out.find("Execution of '" + big + "' was terminated by user.\n"), std::string::npos);
    EXPECT_EQ(cli.ExecFromFile(fits.c_str()), 0) << "a file of exactly the limit ran to its end";
}

TEST_F(CommandFiles, OverlongLineIsSkippedWhole) {
    // "task list " plus 600 digits is 610 characters, over the 511 the message names.
    std::string longLine = "task list " + std::string(600, '9');
    std::string path = Write("long", longLine + "\ncontroller details\n");
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    // The file still counts as run to its end (0) even though one of its lines was skipped.
    EXPECT_EQ(cli.ExecFromFile(path.c_str()), 0);
    std::string out = cli.Take();
    // The whole line is dropped, not cut down to 511 characters and run.
    EXPECT_EQ(out.find("task list"), std::string::npos) << "no piece of the long line ran";
    EXPECT_NE(out.find("Line 1 of '" + path + "' is longer than 511 characters and was not run.\n"),
              std::string::npos);
    EXPECT_NE(out.find("Executing: controller details \n"), std::string::npos);
}

// Each level runs "task list" and then calls the same file again. Sixteen levels run before the
// seventeenth is refused.
TEST_F(CommandFiles, SelfCallingFileIsStopped) {
    std::string path = dir + "/loop";
    // The second "@" line in the file would start another chain at each level.
    Write("loop", "task list\n@" + path + "\n@" + path + "\n");
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    EXPECT_EQ(cli.SendLine(("@" + path).c_str()), 0);
    std::string out = cli.Take();
    const std::string err = "Command file '" + path + "' not run: command files are nested more than 16 deep.\n";
    size_t at = out.find(err);
    ASSERT_NE(at, std::string::npos);
    // The error appears exactly once. With "task list" counted just 16 times, the second "@" line
    // of each level does not run either.
    EXPECT_EQ(out.find(err, at + 1), std::string::npos) << "reported once, then every level stops";
    size_t runs = 0;
    for (size_t p = out.find("Executing: task list"); p != std::string::npos; p = out.find("Executing: task list", p + 1))
        ++runs;
    EXPECT_EQ(runs, 16u);
    // The object is usable afterwards.
    EXPECT_EQ(cli.SendLine(("@" + Write("ok", "task list\n")).c_str()), 1);
}

using OutputLog = TempDir;

// A command that runs is logged as a "COMMAND:" line followed by its echo and output. A line that
// fails to parse is logged with only its error and caret, with no "COMMAND:" line.
TEST_F(OutputLog, LogsCommandEchoAndOutput) {
    std::string log = dir + "/out.log";
    CaptureCli cli;
    SetUpCli(cli, HostFacts());
    ASSERT_EQ(cli.StartLoggingOutput(log.c_str(), 0), 1);
    cli.SendLine("container list");
    cli.SendLine("bogus");
    EXPECT_EQ(cli.StopLoggingOutput(), 1);
    // A second stop, with no log open, returns 0.
    EXPECT_EQ(cli.StopLoggingOutput(), 0);
    // Runs after logging stopped, so it must not appear in the text compared below.
    cli.SendLine("task list");
    EXPECT_EQ(Read(log), std::string("COMMAND: container list \nExecuting: container list \n") + kNoAdapter +
                             "\nParsing Error: <Unrecognized command>\n>>> bogus\n>>> ^\n");
    // The second argument 1 appends: the earlier "container list" text stays and "task list" is
    // added after it.
    ASSERT_EQ(cli.StartLoggingOutput(log.c_str(), 1), 1);
    cli.SendLine("task list");
    cli.StopLoggingOutput();
    EXPECT_NE(Read(log).find("COMMAND: container list"), std::string::npos) << "append keeps the old text";
    EXPECT_NE(Read(log).find("COMMAND: task list"), std::string::npos);
    // A path in a directory that does not exist cannot be opened, so the call returns 0.
    EXPECT_EQ(cli.StartLoggingOutput((dir + "/no/such/dir/x").c_str(), 0), 0);
}

// What the user typed is shown with its control characters as '?' (one
// for each, so the caret keeps its column), on the screen and in the
// output log alike: an escape sequence in a line never reaches the
// terminal. The line runs as typed.
TEST_F(OutputLog, TypedControlCharactersAreShownAsQuestionMarks) {
    struct Row {
        std::string line;
        std::string shown;
    };
    // The missing file's path itself holds an escape byte, so the not-found message has to show
    // the path with a "?" in its place.
    const std::string missing = dir + "/no\x1b[7m";
    // In the third row the tab counts as one column: "?history_size " is 14 characters, so the
    // caret stands at 14, under the escape that replaced the number.
    const std::vector<Row> rows = {
        {"xyz\x1b[7m", "Parsing Error: <Unrecognized command>\n>>> xyz?[7m\n>>> ^\n"},
        {"container lst\a\x1b[2J", "Parsing Error: <Unrecognized subcommand>\n>>> container lst??[2J\n>>> " +
                                        std::string(10, ' ') + "^\n"},
        {"\thistory_size \x1b]0;t\x07", "Parsing Error: <Bad parameter, expecting to find integer>\n"
                                        ">>> ?history_size ?]0;t?\n>>> " + std::string(14, ' ') + "^\n"},
        {"container set label 1 \"a\x1b[7mb\"",
         std::string("Executing: container set label 1 \"a?[7mb\" \n") + kNoAdapter + "\n"},
        {"@" + missing, "The file '" + dir + "/no?[7m' was not found.\n"},
    };
    const std::string log = dir + "/out.log";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        CaptureCli cli;
        SetUpCli(cli, HostFacts());
        // Each row logs to the same path with append off, on a fresh object.
        ASSERT_EQ(cli.StartLoggingOutput(log.c_str(), 0), 1);
        (void)cli.SendLine(row.line.c_str());
        EXPECT_EQ(cli.StopLoggingOutput(), 1);
        EXPECT_EQ(cli.Take(), row.shown);
        const std::string logged = Read(log);
        EXPECT_NE(logged.find(row.shown), std::string::npos) << logged;
        // Checks that no BEL or ESC byte reached the log at all, not only inside the expected
        // text.
        EXPECT_EQ(logged.find_first_of("\a\x1b"), std::string::npos) << logged;
    }
}

// ---- output helpers -------------------------------------------------------------------------------

TEST(CliOutput, FixedTexts) {
    // DisplayI64 prints "0x" followed by 16 lowercase hex digits, zero-padded on the left.
    CaptureCli cli;
    cli.DisplayI64(0x1234);
    EXPECT_EQ(cli.Take(), "0x0000000000001234");
    cli.DisplayI64(0x89abcdef01234567ULL);
    EXPECT_EQ(cli.Take(), "0x89abcdef01234567");
    cli.DisplayParsingError("m", "abc", 0);
    EXPECT_EQ(cli.Take(), "Parsing Error: <m>\n>>> abc\n>>> ^\n");
    cli.DisplayNoCommandError();
    EXPECT_EQ(cli.Take(), "Command not found.\n");
    // A command error is still captured while display output is off, and the switch is left off
    // afterwards. The force call then turns it back on for the tests that follow.
    vcos_TurnOffOutputToDisplay();
    cli.DisplayCommandError("x");
    EXPECT_FALSE(vcos_TestOutputToDisplay()) << "display output is switched off again";
    vcos_ForceOutputToDisplay();
    EXPECT_EQ(cli.Take(), "Command Error: <x>\n");
    // 3000 characters are formatted, but only 1024 come out.
    cli.DisplayOutputF("%s", std::string(3000, 'z').c_str());
    EXPECT_EQ(cli.Take().size(), 1024u) << "formatted output is cut at its buffer";
}

// The arguments are indent, width, head and text.
TEST(CliOutput, HelpWrapsAtBlanksWithHangingIndent) {
    CaptureCli cli;
    cli.DisplayHelp(0, 30, "abc", "one two three four five six seven eight nine ten");
    // Head "abc - " (6), first line up to 24 text characters; continuation
    // lines are indented by 6 and take up to 24.
    EXPECT_EQ(cli.Take(), "abc - one two three four five\n      six seven eight nine ten\n");
    // With no head and a word longer than the width, the word is cut every 12 characters, the
    // width.
    cli.DisplayHelp(0, 12, "", "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(cli.Take(), "abcdefghijkl\nmnopqrstuvwx\nyz\n");
    // Empty text still prints the head and " - ", keeping the trailing blank.
    cli.DisplayHelp(4, 79, "/wait", "");
    EXPECT_EQ(cli.Take(), "    /wait - \n");
    // "  FORMAT - container create" is 27 characters. Adding " raid5" would make 33, past the
    // width of 30, so the line breaks there.
    cli.DisplayHelp(2, 30, "FORMAT", "container create raid5 {free_space} [{scsi_device}...]");
    EXPECT_EQ(cli.Take(), "  FORMAT - container create\n          raid5 {free_space}\n          [{scsi_device}...]\n");
}

// Each set of facts must give exactly these mask values.
TEST(CliContext, MaskFromAdapterFacts) {
    CaptureCli cli;
    // bAllowedForLab is global. It is set before each case that depends on it and set back to 0 at
    // the end, so no later test sees 1.
    bAllowedForLab = 0;
    cli.SetCurrentContext(HostFacts());
    EXPECT_EQ(cli.GetCurrentContext(), 0xFFEC04F4u);
    cli.SetCurrentContext(AdapterFacts(3));
    EXPECT_EQ(cli.GetCurrentContext(), 0xEFE801F4u);
    cli.SetCurrentContext(AdapterFacts(4, 5));
    EXPECT_EQ(cli.GetCurrentContext(), 0xEFE002F4u);
    bAllowedForLab = 1;
    cli.SetCurrentContext(AdapterFacts(0, 0, 1));
    EXPECT_EQ(cli.GetCurrentContext(), 0xFFE804F4u);
    bAllowedForLab = 0;
    // Only the two OS fields are set before the call. With them the mask differs from the
    // HostFacts() mask above.
    VC_CONTEXT_FACTS nt;
    nt.osType = 4;
    nt.osType2 = 10;
    cli.SetCurrentContext(nt);
    EXPECT_EQ(cli.GetCurrentContext(), 0xFFED04F8u);
}

}  // namespace
