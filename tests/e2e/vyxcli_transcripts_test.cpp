// Golden transcripts: each tests/transcripts/NAME.in is the standard input
// of one run of the real vyxcli in plain mode against an emulator of its
// own; its standard output must equal NAME.refout byte for byte. NAME.args,
// when present, holds the program's arguments, one per line (else "-s");
// NAME.ctl, when present, holds control commands (faults) sent to the
// emulator before the run, one per line; NAME.json, when present, is the
// emulator's configuration (else its default adapter).
// The program runs in a fresh directory, so relative file names stay there.
//
// On a mismatch the test prints a unified diff. VYX_UPDATE_TRANSCRIPTS=1
// writes the actual output as the new .refout instead.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

const std::string kDir = std::string(VYX_SOURCE_DIR) + "/tests/transcripts/";

std::vector<std::string> TranscriptNames() {
    std::vector<std::string> names;
    if (DIR* d = opendir(kDir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 3 && n.compare(n.size() - 3, 3, ".in") == 0) names.push_back(n.substr(0, n.size() - 3));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, MatchesItsReference) {
    const std::string base = kDir + GetParam();
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(Exists(base + ".json") ? Slurp(base + ".json") : "")) << emu.lastError();
    std::string work = emu.root() + "/work";
    mkdir(work.c_str(), 0755);
    mkdir((emu.root() + "/tmp").c_str(), 0777);

    if (Exists(base + ".ctl")) {
        std::stringstream lines(Slurp(base + ".ctl"));
        std::string command;
        while (std::getline(lines, command)) ASSERT_EQ(emu.ctl(command).rfind("ok", 0), 0u) << command;
    }
    std::vector<std::string> args = {VYXCLI_BIN};
    if (Exists(base + ".args")) {
        std::stringstream lines(Slurp(base + ".args"));
        std::string arg;
        while (std::getline(lines, arg)) args.push_back(arg);
    } else {
        args.push_back("-s");
    }
    CliRun r = RunProgram(args, emu.root(), Slurp(base + ".in"), work);
    EXPECT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
    // Nothing on standard error but the sanitizer's note on thread contexts.
    std::stringstream errLines(r.err);
    for (std::string line; std::getline(errLines, line);)
        if (line.find("ASan doesn't fully support makecontext/swapcontext") == std::string::npos)
            ADD_FAILURE() << "standard error: " << line;

    const std::string refout = base + ".refout";
    if (const char* update = getenv("VYX_UPDATE_TRANSCRIPTS"); update && std::string(update) == "1") {
        std::ofstream(refout, std::ios::binary) << r.out;
        return;
    }
    ASSERT_TRUE(Exists(refout)) << refout << " is missing";
    std::string expected = Slurp(refout);
    if (r.out != expected) {
        std::string actual = emu.root() + "/" + GetParam() + ".actual";
        std::ofstream(actual, std::ios::binary) << r.out;
        CliRun diff = RunProgram({"/usr/bin/diff", "-u", refout, actual}, "");
        ADD_FAILURE() << "transcript " << GetParam() << " differs:\n" << diff.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Transcript, ::testing::ValuesIn(TranscriptNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

TEST(TranscriptFiles, EveryInputHasAReference) {
    ASSERT_FALSE(TranscriptNames().empty());
    for (const std::string& n : TranscriptNames()) EXPECT_TRUE(Exists(kDir + n + ".refout")) << n;
}

}  // namespace
