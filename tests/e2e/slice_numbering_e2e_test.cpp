// Containers made with vyxcli after a drive left the bus: whichever drive
// was pulled (the first, one in the middle or the last, by the disk control
// command or by pulling it from its enclosure slot), every kind of creation
// and growth puts its members on exactly the drives the command named.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunBatch;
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
        const std::string label = (*c)["name"].get<std::string>();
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

TEST(SliceNumbering, EveryCreationAfterADriveLeftUsesTheDrivesNamed) {
    for (const Pull& pull : kPulls) {
        std::vector<std::string> left;
        for (const std::string& d : kDrives)
            if (d != pull.drive) left.push_back(d);
        // Each remaining drive in turn is the first one named.
        for (std::size_t turn = 0; turn < left.size(); ++turn) {
            SCOPED_TRACE(std::string(pull.what) + ", first drive named " + left[turn]);
            const std::string d = left[turn], e = left[(turn + 1) % left.size()], f = left[(turn + 2) % left.size()];
            EmulatorFixture emu;
            ASSERT_TRUE(emu.start(kConfig, true)) << emu.lastError();
            mkdir((emu.root() + "/tmp").c_str(), 0777);
            ASSERT_EQ(emu.ctl(pull.control).rfind("ok", 0), 0u) << pull.control;
            // Containers are numbered from 0 in the order they are made:
            // V 0, M 1, S 2, R 3, G 4, A 5, B 6, MV 7.
            const CliRun r = RunBatch(emu.root(), "vyx0",
                                      {"container create volume /label=V ((" + d + "),64M)",
                                       "container extend volume 0 ((" + e + "),64M)",
                                       "container create mirror /label=M ((" + d + "),64M) (" + e + ")",
                                       "container create stripe /label=S ((" + d + "),64M) (" + e + ")",
                                       "container create raid5 /label=R ((" + d + "),64M) (" + e + ") (" + f + ")",
                                       "container create volume /label=G ((" + d + "),64M)",
                                       "container create mirror 4 (" + e + ")",
                                       "container create volume /label=A ((" + e + "),64M)",
                                       "container create volume /label=B ((" + f + "),64M)",
                                       "container create mvolume /label=MV 5 6",
                                       "container create mmirror 7 (" + d + ") (" + e + ")", "container list"});
            EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;
            const std::map<std::string, std::vector<std::string>> want = {
                {"V", {d, e}}, {"M", {d, e}},         {"S", {d, e}}, {"R", {d, e, f}},
                {"G", {d, e}}, {"MV", {e, d, f, e}}, {"A", {e, d}}, {"B", {f, e}}};
            EXPECT_EQ(DrivesByLabel(nlohmann::json::parse(Slurp(emu.statePath()))), want) << r.out;
        }
    }
}

}  // namespace
