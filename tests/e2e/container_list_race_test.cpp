// container list in a long-lived session while another client changes the
// same adapter: it creates and deletes a container, and a drive leaves and
// comes back. Every listing must be whole and true: each container with all
// its members (a member on the drive that left shown missing, not dropped),
// never a table cut short by an error, since the adapter itself never
// fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunBatch;

// The members a container of the default adapter shows, by its type: the
// volume 0 and the volumes the writer makes have one, the mirror 1 two, the
// RAID-5 2 three.
int MembersOf(const std::string& type) {
    if (type == "Mirror") return 2;
    if (type == "RAID-5") return 3;
    return 1;
}

struct Listing {
    std::string text;
    std::vector<std::string> faults;  // what is not whole or true in it
};

// The listings of one batch, each checked: no error, containers 0 to 2
// shown, every container with the members of its type.
std::vector<Listing> Listings(const std::string& out) {
    std::vector<Listing> listings;
    const std::string mark = "Executing: container list";
    for (size_t at = out.find(mark); at != std::string::npos;) {
        const size_t next = out.find("Executing: ", at + mark.size());
        Listing l;
        l.text = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next == std::string::npos ? next : out.find(mark, next);
        if (l.text.find("Command Error") != std::string::npos) l.faults.push_back("an error");
        static const std::regex row(R"(^ ?(\d+) +(Volume|Mirror|RAID-5) )"), member(R"(\d:\d\d:\d |--- Missing ---)");
        std::istringstream in(l.text);
        std::string line, number, type;
        int members = 0;
        std::vector<std::string> numbers;
        auto close = [&] {
            if (number.empty()) return;
            if (members != MembersOf(type))
                l.faults.push_back("container " + number + " with " + std::to_string(members) + " members");
            numbers.push_back(number);
        };
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, row)) {
                close();
                number = m[1].str();
                type = m[2].str();
                members = 0;
            }
            if (!number.empty())
                members += static_cast<int>(std::distance(std::sregex_iterator(line.begin(), line.end(), member),
                                                          std::sregex_iterator()));
        }
        close();
        for (const char* n : {"0", "1", "2"})
            if (std::find(numbers.begin(), numbers.end(), n) == numbers.end())
                l.faults.push_back(std::string("container ") + n + " not shown");
        listings.push_back(l);
    }
    return listings;
}

TEST(ContainerListRace, EveryListingIsWholeWhileAnotherClientChangesTheAdapter) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    const std::string root = emu.root();

    // The writer: a volume on (0,2,0) created and deleted, then the mirror's
    // drive (0,1,0) pulled and pushed back, over and over until the lister
    // is done.
    std::atomic<bool> listed{false};
    std::atomic<int> changes{0};
    std::string writerFailure;
    std::thread writer([&] {
        static const std::regex created(R"(Container (\d+) created)");
        while (!listed) {
            const CliRun made = RunBatch(root, "vyx0", {"container create volume ((0,2,0),16M)"});
            std::smatch m;
            if (!std::regex_search(made.out, m, created)) {
                writerFailure = made.out;
                return;
            }
            const CliRun deleted = RunBatch(root, "vyx0", {"container delete " + m[1].str()});
            if (deleted.out.find("Command Error") != std::string::npos) {
                writerFailure = deleted.out;
                return;
            }
            if (emu.ctl("disk 0 remove 0 1 0").rfind("ok", 0) != 0 || emu.ctl("disk 0 restore 0 1 0").rfind("ok", 0) != 0) {
                writerFailure = "the drive could not be pulled or pushed";
                return;
            }
            ++changes;
        }
    });

    // The lister: one session at the prompt, sixty listings (a batch on the
    // command line would be cut at its longest line).
    std::string input = "open /readonly vyx0\n";
    for (int i = 0; i < 60; ++i) input += "container list\n";
    input += "close\nexit\n";
    const CliRun lister = vyxclitest::RunProgram({VYXCLI_BIN, "-k"}, root, input);
    listed = true;
    writer.join();

    EXPECT_TRUE(writerFailure.empty()) << writerFailure;
    // The changes overlapped the listings.
    EXPECT_GE(changes.load(), 2);
    const std::vector<Listing> listings = Listings(lister.out);
    ASSERT_EQ(60u, listings.size()) << lister.out;
    int bad = 0;
    std::string first;
    for (const Listing& l : listings) {
        if (l.faults.empty()) continue;
        if (bad++ == 0) {
            for (const std::string& f : l.faults) first += f + "; ";
            first += "\n" + l.text;
        }
    }
    EXPECT_EQ(0, bad) << bad << " of 60 listings not whole, the first: " << first;
}

}  // namespace
