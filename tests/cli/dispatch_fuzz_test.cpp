// Seeded fuzzing of line dispatch: random and mutated real command lines,
// fixed seed and count. Nothing may crash, every parsing error's caret must
// stand within its line, and the object must stay usable.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli_capture.h"

namespace {

const char* const kSeeds[] = {
    "container create raid5 /chunk=64K /label=data (1,2G) 2 3",
    "container create volume ((0,1),10M) (2,10M)",
    "container list /all /full 3",
    "open /readonly \"vyx 0\"",
    "history_size (2+3)*4-0x10",
    "disk set smart /report_count=3 /logerr=off (0:1:0)",
    "enclosure set fan /off 1 -1 300",
    "mail set message /smart /battery_good_finished_recondition a@b.c 'it''s'",
    "disk_set add 1 2 3 4 5",
    "controller reset_scsi_bus /cluster_partner=1 2",
    "clitest all /free_space=(1,2) 1 2 s 3 4 5",
    "config dump_memory 0x1000 512 \"/tmp/x\"",
    "help container create",
    "? disk",
    "he /f",
    "container",
    "create",
    "",
    "diagnostic moderation show timer",
    "task list /all 7",
};

const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz_0123456789 \t/=\"'(),:?!+-*~KMGTxh.";

std::string Mutate(std::mt19937& rng, std::string s) {
    std::uniform_int_distribution<int> edits(1, 3);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> ch(0, sizeof kAlphabet - 2);
    int n = edits(rng);
    for (int i = 0; i < n; ++i) {
        size_t len = s.size();
        std::uniform_int_distribution<size_t> at(0, len);
        switch (kind(rng)) {
        case 0: s.insert(at(rng), 1, kAlphabet[ch(rng)]); break;
        case 1: if (len) s.erase(at(rng) % len, 1); break;
        case 2: if (len) s[at(rng) % len] = kAlphabet[ch(rng)]; break;
        case 3: {  // splice a piece of another seed
            const std::string other = kSeeds[rng() % (sizeof kSeeds / sizeof kSeeds[0])];
            if (!other.empty()) {
                size_t from = rng() % other.size();
                s.insert(at(rng), other.substr(from, rng() % 12));
            }
            break;
        }
        }
    }
    return s;
}

std::string Garbage(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(0, 1100);
    std::uniform_int_distribution<int> byte(1, 255);
    std::string s(static_cast<size_t>(length(rng)), ' ');
    for (char& c : s) {
        c = static_cast<char>(byte(rng));
        if (c == '\n') c = ' ';  // a line never holds its own line break
    }
    return s;
}

// Every "Parsing Error" block: the caret column lies within the line (or
// just past its end).
void CheckCarets(const std::string& out) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Parsing Error: <", 0) != 0) continue;
        std::string shown, caret;
        ASSERT_TRUE(std::getline(in, shown));
        ASSERT_TRUE(std::getline(in, caret));
        ASSERT_EQ(shown.rfind(">>> ", 0), 0u);
        ASSERT_EQ(caret.rfind(">>> ", 0), 0u);
        ASSERT_EQ(caret.back(), '^');
        size_t column = caret.size() - 5;
        ASSERT_LE(column, shown.size() - 4) << shown;
    }
}

TEST(DispatchFuzz, SeededLinesNeverCrash) {
    std::mt19937 rng(20261212u);
    const int kInputs = 20000;
    CaptureCli cli;
    SetUpCli(cli, HostFacts(), 1, 1, 1);
    // open, close and exit answer without opening anything or ending the test.
    cli.GetCommonInfo()->allowOpenCloseExit = 0;
    int executed = 0, errors = 0;
    for (int i = 0; i < kInputs; ++i) {
        std::string line;
        if (i % 10 == 0) {
            line = Garbage(rng);
        } else {
            line = Mutate(rng, kSeeds[rng() % (sizeof kSeeds / sizeof kSeeds[0])]);
        }
        if (line.find('@') != std::string::npos) continue;  // no command files here
        int rc = cli.SendLine(line.c_str());
        ASSERT_TRUE(rc == 0 || rc == 1) << line;
        std::string out = cli.Take();
        if (out.rfind("Executing: ", 0) == 0 && out.find("help\n") == std::string::npos) ++executed;
        if (out.find("Parsing Error: <") != std::string::npos) ++errors;
        CheckCarets(out);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "input: " << line;
            return;
        }
        ASSERT_LE(cli.GetDepth(), 16);
        if (i % 50 == 0) {
            while (cli.GetDepth() > 0) cli.SendLine("");
        }
    }
    // The inputs reach both the handlers and the error paths.
    EXPECT_GT(executed, 500);
    EXPECT_GT(errors, 5000);
    // Still in working order.
    while (cli.GetDepth() > 0) cli.SendLine("");
    cli.SendLine("container list 3");
    EXPECT_EQ(cli.Take(), "Executing: container list 3 \nCommand Error: <Adapter must be opened before this command is used.>\n\n");
    clusterForAll = 0;
}

}  // namespace
