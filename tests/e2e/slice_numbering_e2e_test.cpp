// Containers made with vyxcli after a drive left the bus: whichever drive
// was pulled (the first, one in the middle or the last, by the disk control
// command or by pulling it from its enclosure slot), every kind of creation
// (volume, stripe, RAID-5, mirror from a volume, multilevel volume) puts its
// members on exactly the drives the command named. (The emulator's own
// tests hold the requests vyxcli cannot reach here: growing a volume, the
// mirror of a multilevel volume, the grouped kinds.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

// The default adapter's six drives (0:0, 0:1, 0:2, 1:0, 1:1, 2:4), no
// containers, one enclosure whose four slots hold 0:0, 0:1, 0:2 and 2:4.
const char* kConfig = R"({"adapters":[{"index":0,"containers":[],"enclosures":[{"slots":[
    {"device":[0,0,0]},{"device":[0,1,0]},{"device":[0,2,0]},{"device":[2,4,0]}]}]}]})";

const std::vector<std::string> kDrives = {"0,0,0", "0,1,0", "0,2,0", "1,0,0", "1,1,0", "2,4,0"};

struct Pull {
    const char* what;
    std::string drive;    // b,t,l
    std::string control;  // the control command that pulls it
};

const std::vector<Pull> kPulls = {
    {"first drive by disk remove", "0,0,0", "disk 0 remove 0 0 0"},
    {"middle drive by disk remove", "1,0,0", "disk 0 remove 1 0 0"},
    {"last drive by disk remove", "2,4,0", "disk 0 remove 2 4 0"},
    {"first drive from its slot", "0,0,0", "enclosure 0 0 slot 0 remove"},
    {"middle drive from its slot", "0,2,0", "enclosure 0 0 slot 2 remove"},
    {"last drive from its slot", "2,4,0", "enclosure 0 0 slot 3 remove"},
};

std::string Disk(const nlohmann::json& member) {
    const nlohmann::json& d = member["disk"];
    return std::to_string(d[0].get<int>()) + "," + std::to_string(d[1].get<int>()) + "," +
           std::to_string(d[2].get<int>());
}

// Each labelled container's member drives, in member order, from the saved
// state; a member container stands for its own drives.
std::map<std::string, std::vector<std::string>> DrivesByLabel(const nlohmann::json& state) {
    std::map<unsigned, const nlohmann::json*> byNumber;
    for (const nlohmann::json& c : state["adapters"][0]["containers"]) byNumber[c["number"].get<unsigned>()] = &c;
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [number, c] : byNumber) {
        std::string label = (*c)["name"].get<std::string>();
        label.erase(label.find_last_not_of(' ') + 1);  // names are kept blank-padded
        if (label.empty()) continue;
        std::vector<std::string>& drives = out[label];
        for (const nlohmann::json& m : (*c)["members"]) {
            if (m.contains("disk")) {
                drives.push_back(Disk(m));
                continue;
            }
            for (const nlohmann::json& inner : (*byNumber[m["container"].get<unsigned>()])["members"])
                drives.push_back(Disk(inner));
        }
    }
    return out;
}

// The commands of one turn, whose containers are numbered from `base` in
// the order they are made (V, S, R, G, A, B; the multilevel volume MV takes
// A's number, A and B move to hidden numbers), and the drives each
// labelled container must hold.
struct Turn {
    std::vector<std::string> commands;
    std::map<std::string, std::vector<std::string>> want;
};

Turn MakeTurn(unsigned base, const std::string& tag, const std::string& d, const std::string& e, const std::string& f) {
    auto n = [&](unsigned i) { return std::to_string(base + i); };
    auto sized = [](const std::string& drive) { return "((" + drive + "),64M)"; };
    Turn t;
    t.commands = {"container create volume /label=V" + tag + " " + sized(d),
                  "container create stripe /label=S" + tag + " " + sized(d) + " (" + e + ")",
                  "container create raid5 /label=R" + tag + " " + sized(d) + " (" + e + ") (" + f + ")",
                  "container create volume /label=G" + tag + " " + sized(d),
                  "container create mirror /wait=FALSE " + n(3) + " (" + e + ")",
                  "container create volume /label=A" + tag + " " + sized(e),
                  "container create volume /label=B" + tag + " " + sized(f),
                  "container create mvolume /label=MV" + tag + " " + n(4) + " " + n(5)};
    t.want = {{"V" + tag, {d}},       {"S" + tag, {d, e}},          {"R" + tag, {d, e, f}}, {"G" + tag, {d, e}},
              {"A" + tag, {e}},       {"B" + tag, {f}},             {"MV" + tag, {e, f}}};
    return t;
}

// One run of vyxcli: a pulled drive and the turns it makes, each turn
// naming another of the remaining drives first.
struct Run {
    const Pull* pull;
    std::size_t first;  // the first turn
};

std::ostream& operator<<(std::ostream& os, const Run& run) {
    return os << run.pull->what << ", turns from " << run.first;
}

constexpr std::size_t kTurnsPerRun = 3;  // 5 host numbers a turn (and one while it runs)

std::vector<Run> Runs() {
    std::vector<Run> runs;
    for (const Pull& pull : kPulls)
        // Each of the drives left (one fewer than there are) is the first one
        // named in one turn.
        for (std::size_t first = 0; first < kDrives.size() - 1; first += kTurnsPerRun) runs.push_back({&pull, first});
    return runs;
}

std::string RunName(const ::testing::TestParamInfo<Run>& info) {
    std::string name;
    for (char c : std::string(info.param.pull->what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_turns_from_" + std::to_string(info.param.first);
}

class SliceNumbering : public ::testing::TestWithParam<Run> {};

TEST_P(SliceNumbering, EveryCreationAfterADriveLeftUsesTheDrivesNamed) {
    const Pull& pull = *GetParam().pull;
    const std::size_t first = GetParam().first;
    std::vector<std::string> left;
    for (const std::string& d : kDrives)
        if (d != pull.drive) left.push_back(d);
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kConfig, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl(pull.control).rfind("ok", 0), 0u) << pull.control;
    std::vector<std::string> commands;
    std::map<std::string, std::vector<std::string>> want;
    for (std::size_t turn = first; turn < left.size() && turn < first + kTurnsPerRun; ++turn) {
        const Turn t = MakeTurn(static_cast<unsigned>(5 * (turn - first)), std::to_string(turn), left[turn],
                                left[(turn + 1) % left.size()], left[(turn + 2) % left.size()]);
        commands.insert(commands.end(), t.commands.begin(), t.commands.end());
        want.insert(t.want.begin(), t.want.end());
    }
    std::string input = "open vyx0\n";
    for (const std::string& c : commands) input += c + "\n";
    // The library's pause after each mirror it makes holds nothing up here.
    const CliRun r = RunProgram({QUICK_TIMEOUT_PROG_BIN, "0", "mirror_settle", "0", "cli"}, emu.root(),
                                input + "container list\nexit\n");
    EXPECT_TRUE(r.Exited(0)) << r.out << r.err;
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;
    EXPECT_EQ(DrivesByLabel(nlohmann::json::parse(Slurp(emu.statePath()))), want) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Pulls, SliceNumbering, ::testing::ValuesIn(Runs()), RunName);

}  // namespace
