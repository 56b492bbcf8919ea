// The commands that need no adapter, run through the command line against a
// scripted library: open and close with their prompts and banners, the
// output log, toggle_more and history_size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "cli_capture.h"
#include "commands/adapter_cmds.h"
#include "commands/option_cmds.h"
#include "framework/handler_support.h"
#include "framework/program.h"
#include "support_fake.h"

namespace {

// Runs commands that need no adapter through a CaptureCli against FakeLibrary. Some FakeLibrary
// fields script its answers, such as open status, cluster partner, library build and containers.
// Others record what was asked: opened, closed, accesses and openHandles. Each test sends lines
// with SendLine, reads the printed output with Take, and checks the prompt, the common info and
// FakeLibrary's records. Handlers whose command or switch this host never offers are called
// directly with a hand-built CParamValueArray. SetUp installs FakeLibrary before setting up the
// command line, and TearDown uninstalls it.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        fake.Install();
        SetUpCli(cli, HostFacts());
    }
    void TearDown() override { FakeLibrary::Uninstall(); }
    // The prompt names the open adapter, or reads "CLI > " when none is open.
    std::string Prompt() {
        CVCString p;
        cli.GetPrompt(p);
        return p.GetString();
    }
    FakeLibrary fake;
    CaptureCli cli;
};

TEST_F(Commands, OpenTwiceClosesTheFirstAndSetsThePrompt) {
    EXPECT_EQ(cli.SendLine("open vyx0"), 1);
    EXPECT_EQ(cli.Take(), "Executing: open \"vyx0\" \n\n");
    EXPECT_EQ(Prompt(), "VYX0> ");
    // FakeLibrary gives the first open handle 4096. The second open closes exactly that handle
    // first, so only one handle stays open.
    EXPECT_EQ(cli.GetCommonInfo()->adapterHandle, 4096u);
    EXPECT_EQ(fake.accesses.back(), FSA_ACC_READ_WRITE);
    EXPECT_EQ(cli.SendLine("open /readonly vyx1"), 1);
    ASSERT_EQ(fake.closed.size(), 1u);
    EXPECT_EQ(fake.closed[0], 4096u);
    EXPECT_EQ(fake.accesses.back(), FSA_ACC_READ_ONLY);
    EXPECT_EQ(Prompt(), "VYX1> ");
    EXPECT_EQ(fake.openHandles, 1u);
    // Close: back to the top prompt.
    cli.Take();
    EXPECT_EQ(cli.SendLine("close"), 1);
    EXPECT_EQ(cli.Take(), "Executing: close \n\n");
    EXPECT_EQ(Prompt(), "CLI > ");
    EXPECT_EQ(fake.openHandles, 0u);
    EXPECT_EQ(cli.GetCommonInfo()->adapterHandle, 0u);
}

TEST_F(Commands, RefusedOpenLeavesNothingOpenAndShowsTheStatus) {
    ASSERT_EQ(cli.SendLine("open vyx0"), 1);
    fake.openStatus = 9;
    cli.Take();
    // Status 9 is printed as its message text and the command returns 0. The prompt falls back to
    // the top level.
    EXPECT_EQ(cli.SendLine("open vyx3"), 0);
    EXPECT_EQ(cli.Take(),
              "Executing: open \"vyx3\" \nCommand Error: <The handle used in the call is not valid for this process.>\n\n");
    EXPECT_EQ(Prompt(), "CLI > ");
    EXPECT_EQ(fake.openHandles, 0u) << "the first adapter was closed before the new open";
}

// A clustered adapter whose handle cannot be had ends the listing with the
// failure; it is never listed as an adapter of handle 0.
TEST_F(Commands, TaskListEndsOnAPartnerThatCannotBeReached) {
    // Two clustered handles, with the second made unreachable with status 9.
    fake.clustered = {0x1111, 0x2222};
    fake.unreachableIndex = 1;
    fake.unreachableStatus = 9;
    ASSERT_EQ(cli.SendLine("open vyx0"), 1);
    cli.Take();
    EXPECT_EQ(cli.SendLine("task list"), 0);
    const std::string out = cli.Take();
    EXPECT_NE(out.find("Command Error: <The handle used in the call is not valid for this process.>"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Controller"), std::string::npos) << out;
}

TEST_F(Commands, PartnerMissingCountsAsOpened) {
    // A cluster mode of 2 with a partner, and later an open status of 418, both print the partner
    // warning, yet open still returns 1. With status 1 and a partner handle set, the cluster
    // banner prints instead.
    fake.adapter.clusterMode = 2;
    fake.adapter.clusterPartner = 7;
    EXPECT_EQ(cli.SendLine("open vyx0"), 1);
    EXPECT_EQ(cli.Take(), "Executing: open \"vyx0\" \n************* Couldn't Open Partner Adapter *************\n\n");
    fake.openStatus = 418;
    fake.adapter.clusterMode = 0;
    EXPECT_EQ(cli.SendLine("open vyx0"), 1);
    EXPECT_EQ(cli.Take(), "Executing: open \"vyx0\" \n************* Couldn't Open Partner Adapter *************\n\n");
    fake.openStatus = 1;
    fake.partnerHandle = 5000;
    EXPECT_EQ(cli.SendLine("open vyx0"), 1);
    EXPECT_EQ(cli.Take(),
              "Executing: open \"vyx0\" \n************* Adapter In Cluster Configuration *************\n\n");
}

TEST_F(Commands, OpenWarnsOfMaintenanceAndRefusesOldLibrary) {
    fake.adapter.maintenanceMode = 1;
    EXPECT_EQ(cli.SendLine("open vyx0"), 1);
    EXPECT_EQ(cli.Take(), "Executing: open \"vyx0\" \n************* Adapter In Maintenance Mode *************\n\n");
    // With apiBuild set to 256 the open returns 0, and only the first open reached the library.
    fake.library.apiBuild = 256;
    EXPECT_EQ(cli.SendLine("open vyx0"), 0);
    EXPECT_EQ(fake.opened.size(), 1u) << "an old library is never asked to open";
    EXPECT_EQ(Prompt(), "CLI > ");
}

TEST_F(Commands, ConflictingSwitchesCloseAndRefuse) {
    // /snapshot is never offered on this host: the handler is called with
    // both switches set.
    ASSERT_EQ(cli.SendLine("open vyx0"), 1);
    cli.Take();
    CParamValueArray params;
    CParamString name;
    name = "vyx0";
    CParamValue nameValue(&name);
    params.AddParameter(&nameValue);
    CParamBool on;
    on = 1;
    CParamValue onValue(&on);
    CParamString noDomain;
    CParamValue domainValue(&noDomain);
    CParamBool off;
    CParamValue offValue(&off);
    // The dispatch hands a handler every switch of its row.
    params.AddSwitch(&domainValue, "/domain");
    params.AddSwitch(&onValue, "/readonly");
    params.AddSwitch(&onValue, "/snapshot");
    params.AddSwitch(&offValue, "/netware");
    // clusterForAll is set only around this call and put back to 0, so it does not affect later
    // commands.
    clusterForAll = 1;
    // With both /readonly and /snapshot set, DoOpen closes the open adapter and returns 0 without
    // a new open.
    EXPECT_EQ(DoOpen(&cli, params), 0);
    clusterForAll = 0;
    EXPECT_EQ(cli.Take(), "Command Error: <Conflicting switch settings.>\n");
    EXPECT_EQ(fake.openHandles, 0u);
    EXPECT_EQ(fake.opened.size(), 1u);
    EXPECT_EQ(Prompt(), "CLI > ");
}

TEST_F(Commands, AllowFlagZeroHidesOpenCloseExit) {
    // With allowOpenCloseExit at 0, the dispatcher treats open as an unknown command and nothing
    // reaches the library.
    cli.GetCommonInfo()->allowOpenCloseExit = 0;
    EXPECT_EQ(cli.SendLine("open vyx0"), 0);
    EXPECT_EQ(cli.Take(), "Executing: open \"vyx0\" \nCommand not found.\n\n");
    EXPECT_TRUE(fake.opened.empty());
}

TEST_F(Commands, CloseWithoutAdapter) {
    EXPECT_EQ(cli.SendLine("close"), 0);
    EXPECT_EQ(cli.Take(), "Executing: close \nCommand Error: <Adapter must be opened before this command is used.>\n\n");
}

TEST_F(Commands, ExitClosesTheAdapterAndEndsWithStatusZero) {
    ASSERT_EQ(cli.SendLine("open vyx0"), 1);
    // EXPECT_EXIT runs the block in a child process. exit must end that child with status 0 from
    // inside SendLine.
    EXPECT_EXIT(
        {
            cli.SendLine("exit");
            if (fake.closed.size() != 1) abort();
        },
        ::testing::ExitedWithCode(0), "");
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Commands, LogfileRecordsOutputAndCommandsUntilEnd) {
    char tmpl[] = "/tmp/vyxcli-log-XXXXXX";
    // mkdtemp makes a fresh directory, so the log path is unique for each run.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string log = std::string(tmpl) + "/out.log";
    // The old contents must be gone after a plain start, because the file then begins with the
    // start banner.
    std::ofstream(log) << "old contents\n";
    std::string start = "logfile start \"" + log + "\"";
    EXPECT_EQ(cli.SendLine(start.c_str()), 1);
    EXPECT_EQ(cli.Take(), "Executing: logfile start \"" + log + "\" \nFile " + log + " receiving all output.\n\n");
    cli.SendLine("close");
    cli.SendLine("logfile end");
    cli.SendLine("close");  // after the end: not recorded
    // The log holds the start banner, then each command echoed as "COMMAND:" with its output. It
    // goes up to the echo of logfile end, but not that command's result.
    EXPECT_EQ(Slurp(log), "File " + log + " receiving all output.\n\n"
                          "COMMAND: close \nExecuting: close \n"
                          "Command Error: <Adapter must be opened before this command is used.>\n\n"
                          "COMMAND: logfile end \nExecuting: logfile end \n");
    // /append keeps what is there.
    std::string again = "logfile start /append \"" + log + "\"";
    cli.SendLine(again.c_str());
    cli.SendLine("logfile end");
    // With /append, the first banner still opens the file, and the new banner follows the earlier
    // logfile end.
    EXPECT_EQ(Slurp(log).rfind("File " + log + " receiving all output.\n\n", 0), 0u);
    EXPECT_NE(Slurp(log).find("logfile end \nFile " + log + " receiving"), std::string::npos);
    cli.Take();
    // A second end with no log open returns 0 and prints a close error.
    EXPECT_EQ(cli.SendLine("logfile end"), 0);
    EXPECT_EQ(cli.Take(), "Executing: logfile end \nCommand Error: <Could not close log file.>\n\n");
    // A path under a directory that does not exist cannot be opened, so start returns 0.
    std::string bad = "logfile start \"" + std::string(tmpl) + "/no/such/dir\"";
    EXPECT_EQ(cli.SendLine(bad.c_str()), 0);
    EXPECT_NE(cli.Take().find("Command Error: <Could not open log file.>\n"), std::string::npos);
    unlink(log.c_str());
    rmdir(tmpl);
}

TEST_F(Commands, ToggleMoreAndHistorySize) {
    // toggle_more is offered only on other hosts: its handler is called here.
    CParamValueArray none;
    EXPECT_EQ(DoToggleMore(&cli, none), 1);
    EXPECT_EQ(cli.Take(), "     <Press any key to continue> has been turned on.\n");
    EXPECT_EQ(DoToggleMore(&cli, none), 1);
    EXPECT_EQ(cli.Take(), "     <Press any key to continue> has been turned off.\n");
    EXPECT_EQ(cli.SendLine("history_size 3"), 1);
    EXPECT_EQ(cli.Take(), "Executing: history_size 3  \n\t\tHistory size has been set to 3\n\n");
    EXPECT_EQ(cli.GetHistorySize(), 3);
    // "0-1" is evaluated as 0 minus 1, so the history size becomes -1.
    EXPECT_EQ(cli.SendLine("history_size 0-1"), 1);
    EXPECT_EQ(cli.GetHistorySize(), -1);
}

TEST_F(Commands, ContextFollowsTheOpenAdapter) {
    VC_CONTEXT_FACTS facts;
    // Host OS type 11 is reported with no adapter open. FakeLibrary's oemFlavour and batteryWord
    // appear only once an adapter is open.
    VcFetchAdapterContextFacts(&cli, facts);
    EXPECT_EQ(facts.adapterOpen, 0);
    EXPECT_EQ(facts.hostOsType, 11u);
    fake.adapter.oemFlavour = 3;
    fake.adapter.batteryWord = 4;
    ASSERT_EQ(cli.SendLine("open vyx0"), 1);
    VcFetchAdapterContextFacts(&cli, facts);
    EXPECT_EQ(facts.adapterOpen, 1);
    EXPECT_EQ(facts.oemFlavour, 3u);
    EXPECT_EQ(facts.batteryWord, 4u);
    ASSERT_EQ(cli.SendLine("close"), 1);
    VcFetchAdapterContextFacts(&cli, facts);
    EXPECT_EQ(facts.adapterOpen, 0);
}

TEST_F(Commands, CreateSuccessNamesTheHostDeviceWhenThereIsOne) {
    ASSERT_EQ(cli.SendLine("open vyx0"), 1);
    cli.Take();
    VC_CONTAINER_FACTS c;
    // Container 2 on handle 0x1111 has a host device path that FakeLibrary reports. The success
    // line names the path and has no newline.
    c.id = {2, 9, 0x1111};
    c.present = 1;
    snprintf(c.hostDevice, sizeof c.hostDevice, "/dev/rdsk/c1t0d2s0");
    fake.containers = {c};
    vcos_displayCreateSuccess(&cli, &c.id);
    EXPECT_EQ(cli.Take(), "Container 2 created at /dev/rdsk/c1t0d2s0");
    VC_CONTAINER_ID other = {5, 0, 0x1111};
    // Container 5 is not in FakeLibrary's list, so its line names no path.
    vcos_displayCreateSuccess(&cli, &other);
    EXPECT_EQ(cli.Take(), "Container 5 created");
    c.id.number = 30;  // no host device above 23
    fake.containers = {c};
    vcos_displayCreateSuccess(&cli, &c.id);
    EXPECT_EQ(cli.Take(), "Container 30 created");
}

}  // namespace
