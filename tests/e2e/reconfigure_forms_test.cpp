// Every form of container reconfigure on the emulator's default layout (a
// volume 0, a mirror 1, a RAID-5 2): a stripe size change, a change of
// RAID level, drives added, each kind of source container. The output must
// say what the adapter did: success exactly when a reconfiguration task of
// the container started (and, once the task is finished, the container has
// its new layout); a refusal exactly when nothing started and nothing
// changed. Each form that starts is also run with its request refused,
// unanswered and answered otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunBatch;
using vyxclitest::Slurp;

struct Form {
    const char* name;
    std::vector<std::string> setup;  // run first (a job it starts stays held)
    std::string command;
    // Started: the row of the container in "container list" once the task
    // is finished. Refused: the error text ("" for a start).
    std::string after;
    std::string refused;
};

const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {"StripeSizeOfRaid5", {}, "container reconfigure /stripe_size=32768 2",
         " 2    RAID-5 4.00GB       32KB Valid   0:02:0 2.00GB:2.00GB ", ""},
        {"Raid5ToStripe", {}, "container reconfigure /stripe 2",
         " 2    Stripe 4.00GB       64KB Valid   0:02:0 2.00GB:1.33GB ", ""},
        {"VolumeToStripeOnOtherDrives", {}, "container reconfigure /stripe /stripe_size=32768 0 (0,1) (1,0)",
         " 0    Stripe 4.00GB       32KB Valid   0:00:0 4.00GB:1.33GB ", ""},
        {"VolumeToRaid5AddingDrives", {}, "container reconfigure /raid5 0 (1,1) (2,4)",
         " 0    RAID-5 4.00GB       64KB Valid   0:00:0 4.00GB:2.00GB ", ""},
        {"VolumeToMirror", {}, "container reconfigure /mirror 0 (1,1)",
         " 0    Mirror 4.00GB            Valid   0:00:0 4.00GB:4.00GB ", ""},
        {"VolumeToRaid10", {}, "container reconfigure /raid10 0 (1,1) (2,4) (0,1)",
         " 0    Stripe 4.00GB       64KB Valid   \n", ""},
        {"MirrorToVolume", {}, "container reconfigure /volume 1",
         " 1    Volume 2.00GB            Valid   0:01:0 2.00GB:1.00GB ", ""},
        {"NewVolumeToStripe", {"container create volume ((1,1,0),64M)"}, "container reconfigure /stripe 3 (2,4)",
         " 3    Stripe 64.1MB       64KB Valid   1:01:0 2.06GB:32.0MB ", ""},
        {"NewStripeToRaid10", {"container create stripe ((1,1,0),64M) (2,4,0)"},
         "container reconfigure /raid10 3 (0,1) (1,0)", " 3    Stripe  128MB       64KB Valid   \n", ""},
        {"MultilevelSource", {"container create mvolume 0"}, "container reconfigure /stripe 0", "",
         "Command Error: <The container cannot be reconfigured to the type requested.>"},
        {"Raid10OfOddMembers", {}, "container reconfigure /raid10 0 (1,1) (2,4) (0,1) (1,0)", "",
         "Command Error: <The container could not be reconfigured.>"},
        {"Raid5IntoTooFewMembers", {}, "container reconfigure /mirror 2", "",
         "Command Error: <The reconfigured container would be too small.>"},
        // A second reconfiguration while the first one's task runs: nothing
        // new starts, and the text says why.
        {"WhileOneRuns", {"container reconfigure /stripe 2"}, "container reconfigure /volume 2", "",
         "Command Error: <A task is running on the container or drive. Wait for it to end or stop it first.>"},
    };
    return forms;
}

// The ids of the adapter's live reconfiguration jobs ("ID:108:held:...").
std::vector<std::string> ReconfigureJobs(const std::string& list) {
    std::vector<std::string> ids;
    size_t at = 0;
    while ((at = list.find(":108:", at)) != std::string::npos) {
        size_t begin = list.rfind(' ', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        const std::string state = list.substr(at + 5, list.find(':', at + 5) - at - 5);
        if (state == "held" || state == "running") ids.push_back(list.substr(begin, at - begin));
        at += 5;
    }
    return ids;
}

std::string SavedContainers(const EmulatorFixture& emu) {
    const nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()), nullptr, false);
    return state.is_discarded() ? "" : state["adapters"][0].value("containers", nlohmann::json::array()).dump();
}

// What goes wrong with the reconfiguration request itself: nothing; the
// block refused (not carried out); no answer (the connection is lost);
// carried out but answered otherwise (what a lost reply looks like).
enum class Fault { None, Refused, Unanswered, Otherwise };

struct Row {
    const Form* form;
    Fault fault;
};

std::vector<Row> Rows() {
    std::vector<Row> rows;
    int started = 0;
    for (const Form& f : Forms()) {
        rows.push_back({&f, Fault::None});
        if (!f.refused.empty()) continue;
        rows.push_back({&f, Fault::Refused});
        rows.push_back({&f, Fault::Otherwise});
        // A lost connection ends every form alike: a few forms stand for all.
        if (started++ < 3) rows.push_back({&f, Fault::Unanswered});
    }
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    static const char* const kFaults[] = {"", "_Refused", "_Unanswered", "_Otherwise"};
    return std::string(info.param.form->name) + kFaults[static_cast<int>(info.param.fault)];
}

class ReconfigureForms : public ::testing::TestWithParam<Row> {};

TEST_P(ReconfigureForms, ReportWhatTheAdapterDid) {
    const Form& form = *GetParam().form;
    const Fault fault = GetParam().fault;
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    // Jobs stay where they start, until the test finishes them.
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    if (!form.setup.empty()) {
        const CliRun setup = RunBatch(emu.root(), "vyx0", form.setup);
        ASSERT_EQ(setup.out.find("Command Error"), std::string::npos) << setup.out;
    }
    const std::vector<std::string> jobsBefore = ReconfigureJobs(emu.ctl("job 0 list"));
    const std::string containersBefore = SavedContainers(emu);

    const char* rule = fault == Fault::Refused     ? "fail ct 109 word 0 value 1"
                       : fault == Fault::Unanswered ? "fail ct 109 hang"
                       : fault == Fault::Otherwise  ? "fail ct 109 status 9"
                                                    : nullptr;
    if (rule != nullptr) {
        ASSERT_EQ(emu.ctl(rule), "ok");
    }
    std::vector<std::string> args = {VYXCLI_BIN};
    if (fault == Fault::Unanswered) args = {QUICK_TIMEOUT_PROG_BIN, vyxclitest::kHeldReplyTimeoutMs, "cli"};
    for (const std::string& w : {std::string("open"), std::string("vyx0"), std::string(":"), form.command,
                                 std::string(":"), std::string("close")})
        args.push_back(w);
    const CliRun run = fault == Fault::Unanswered
                           ? vyxclitest::RunUntilHeld(args, emu.root(), [&] { return emu.ctl("faults") == "ok 0"; })
                           : vyxclitest::RunProgram(args, emu.root());
    if (rule != nullptr) {
        EXPECT_EQ(emu.ctl("faults"), "ok 0") << "the fault never fired\n" << run.out;
        ASSERT_EQ(emu.ctl("clear faults"), "ok");
    }
    const std::vector<std::string> jobs = ReconfigureJobs(emu.ctl("job 0 list"));
    if (!form.refused.empty() || fault == Fault::Refused || fault == Fault::Unanswered) {
        if (!form.refused.empty()) {
            EXPECT_NE(run.out.find(form.refused), std::string::npos) << run.out;
        } else if (fault == Fault::Unanswered) {
            // Neither answered nor to be asked: the report says so and
            // where to look.
            EXPECT_NE(run.out.find("not completed as a whole"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("\"container list\""), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.out.find("Command Error"), std::string::npos) << run.out;
        }
        EXPECT_EQ(jobs, jobsBefore) << "a refusal started a task";
        EXPECT_EQ(SavedContainers(emu), containersBefore) << "a refusal changed the adapter";
        return;
    }
    EXPECT_EQ(run.out.find("Command Error"), std::string::npos) << run.out;
    ASSERT_EQ(jobs.size(), jobsBefore.size() + 1) << "no task started:\n" << run.out;
    const std::string started = jobs.back();
    EXPECT_NE(RunBatch(emu.root(), "vyx0", {"container list"}).out.find("Reconf"), std::string::npos);
    ASSERT_EQ(emu.ctl("job 0 finish " + started), "ok");
    const std::string listing = RunBatch(emu.root(), "vyx0", {"container list"}).out;
    EXPECT_NE(listing.find(form.after), std::string::npos) << form.after << "\n" << listing;
    EXPECT_EQ(listing.find("Reconf"), std::string::npos) << listing;
    EXPECT_TRUE(ReconfigureJobs(emu.ctl("job 0 list")).empty());
}

INSTANTIATE_TEST_SUITE_P(Default, ReconfigureForms, ::testing::ValuesIn(Rows()), RowName);

// With /wait the command returns once the task has ended and shows its end;
// the task is finished through the emulator while the command waits.
TEST(ReconfigureWait, ShowsTheTaskItStartedToItsEnd) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    std::atomic<bool> done{false};
    std::thread finisher([&] {
        // Finishes the reconfiguration as soon as it has started.
        while (!done) {
            const std::vector<std::string> jobs = ReconfigureJobs(emu.ctl("job 0 list"));
            if (!jobs.empty()) {
                emu.ctl("job 0 finish " + jobs.front());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const CliRun run = RunBatch(emu.root(), "vyx0", {"container reconfigure /stripe /stripe_size=32768 /wait 0 (0,1) (1,0)"});
    done = true;
    finisher.join();
    EXPECT_EQ(run.out.find("Command Error"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Stat:OK!, Task:   1, Func:RCF Ctr: 0, State:DNE 100.0%"), std::string::npos) << run.out;
    const std::string listing = RunBatch(emu.root(), "vyx0", {"container list"}).out;
    EXPECT_NE(listing.find(" 0    Stripe 4.00GB       32KB Valid   0:00:0 4.00GB:1.33GB "), std::string::npos)
        << listing;
}

}  // namespace
