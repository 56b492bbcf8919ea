// Listings in a long-lived session while another client changes the same
// adapter: it creates and deletes a container, and a drive leaves and comes
// back. The session turns through container list, container show failover
// and disk list. Every listing must be whole and true, since the adapter
// itself never fails here:
//   - never a table cut short by an error;
//   - container list: each container with all its members (a member on the
//     drive that left shown missing, not dropped), containers 0 to 2 shown,
//     and no other container but the one the writer had while the listing
//     ran (no phantom of one deleted before the listing began);
//   - container show failover: one row per container, in order, each with
//     its spares or "--- No Devices Assigned ---", the same containers as
//     container list may show;
//   - disk list: every row whole, with its usage.
#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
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
using Clock = std::chrono::steady_clock;

// The members a container of the default adapter shows, by its type: the
// volume 0 and the volumes the writer makes have one, the mirror 1 two, the
// RAID-5 2 three.
int MembersOf(const std::string& type) {
    if (type == "Mirror") return 2;
    if (type == "RAID-5") return 3;
    return 1;
}

// The writer's containers: each number with the time from just before its
// creation was asked for until its deletion had been answered.
struct Span {
    std::string number;
    Clock::time_point from, to;
};

class Writes {
public:
    void Begin(const std::string& number, Clock::time_point from) {
        std::lock_guard<std::mutex> hold(mutex_);
        spans_.push_back({number, from, Clock::time_point::max()});
    }
    void End(Clock::time_point to) {
        std::lock_guard<std::mutex> hold(mutex_);
        spans_.back().to = to;
    }
    // Whether the writer had container `number` at some time between from
    // and to.
    bool Held(const std::string& number, Clock::time_point from, Clock::time_point to) {
        std::lock_guard<std::mutex> hold(mutex_);
        for (const Span& s : spans_)
            if (s.number == number && s.from <= to && from <= s.to) return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<Span> spans_;
};

bool Configured(const std::string& number) { return number == "0" || number == "1" || number == "2"; }

// What is not whole or true in a container listing.
std::vector<std::string> ContainerListFaults(const std::string& text, Writes& writes, Clock::time_point from,
                                             Clock::time_point to) {
    std::vector<std::string> faults;
    static const std::regex row(R"(^ ?(\d+) +(Volume|Mirror|RAID-5) )"), member(R"(\d:\d\d:\d |--- Missing ---)");
    std::istringstream in(text);
    std::string line, number, type;
    int members = 0;
    std::vector<std::string> numbers;
    auto close = [&] {
        if (number.empty()) return;
        if (members != MembersOf(type))
            faults.push_back("container " + number + " with " + std::to_string(members) + " members");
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
            members += static_cast<int>(
                std::distance(std::sregex_iterator(line.begin(), line.end(), member), std::sregex_iterator()));
    }
    close();
    for (const char* n : {"0", "1", "2"})
        if (std::find(numbers.begin(), numbers.end(), n) == numbers.end())
            faults.push_back(std::string("container ") + n + " not shown");
    for (const std::string& n : numbers)
        if (!Configured(n) && !writes.Held(n, from, to))
            faults.push_back("container " + n + " shown, which no client had while the listing ran");
    return faults;
}

// What is not whole or true in a failover listing: every row a container
// (in order, each once) or the global spares, with drives or none.
std::vector<std::string> FailoverFaults(const std::string& text, Writes& writes, Clock::time_point from,
                                        Clock::time_point to) {
    std::vector<std::string> faults;
    static const std::regex row(R"(^ +(GLOBAL|\d+) +((\d:\d\d:\d +)+|--- No Devices Assigned ---)$)");
    std::istringstream in(text);
    std::string line;
    bool heading = false;
    int last = -1;
    std::vector<std::string> numbers;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.rfind("---------", 0) == 0) {
            heading = true;
            continue;
        }
        if (!heading || line.empty()) continue;
        std::smatch m;
        const std::string padded = line + " ";
        if (!std::regex_match(line, m, row) && !std::regex_match(padded, m, row)) {
            faults.push_back("a row not whole: \"" + line + "\"");
            continue;
        }
        if (m[1].str() == "GLOBAL") continue;
        const int n = std::stoi(m[1].str());
        if (n <= last) faults.push_back("container " + m[1].str() + " out of order or twice");
        last = n;
        numbers.push_back(m[1].str());
    }
    if (!heading) faults.push_back("no heading");
    for (const char* n : {"0", "1", "2"})
        if (std::find(numbers.begin(), numbers.end(), n) == numbers.end())
            faults.push_back(std::string("container ") + n + " has no row");
    for (const std::string& n : numbers)
        if (!Configured(n) && !writes.Held(n, from, to))
            faults.push_back("container " + n + " has a row, which no client had while the listing ran");
    return faults;
}

// What is not whole in a disk listing: every row a drive with its type,
// size, block size, usage, sharing and rate.
std::vector<std::string> DiskListFaults(const std::string& text) {
    std::vector<std::string> faults;
    static const std::regex row(
        R"(^\d:\d\d:\d +(Disk +\d+ +\d+ +(Not Initialized|Initialized|DOS|Offline|Unowned|Detached) +(YES|NO) +\d+|Processor) *$)");
    static const std::regex drive(R"(^\d:\d\d:\d)");
    std::istringstream in(text);
    std::string line;
    int drives = 0;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, drive)) continue;
        ++drives;
        if (!std::regex_match(line, row)) faults.push_back("a row not whole: \"" + line + "\"");
    }
    // Six drives; the one that leaves may be missing from a listing.
    if (drives < 5) faults.push_back(std::to_string(drives) + " drives listed");
    return faults;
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
    Writes writes;
    std::thread writer([&] {
        static const std::regex created(R"(Container (\d+) created)");
        while (!listed) {
            const Clock::time_point from = Clock::now();
            const CliRun made = RunBatch(root, "vyx0", {"container create volume ((0,2,0),16M)"});
            std::smatch m;
            if (!std::regex_search(made.out, m, created)) {
                writerFailure = made.out;
                return;
            }
            writes.Begin(m[1].str(), from);
            const CliRun deleted = RunBatch(root, "vyx0", {"container delete " + m[1].str()});
            writes.End(Clock::now());
            if (deleted.out.find("Command Error") != std::string::npos) {
                writerFailure = deleted.out;
                return;
            }
            const bool pulled = emu.ctl("disk 0 remove 0 1 0").rfind("ok", 0) == 0 &&
                                emu.ctl("disk 0 restore 0 1 0").rfind("ok", 0) == 0;
            if (!pulled) {
                writerFailure = "the drive could not be pulled or pushed";
                return;
            }
            ++changes;
        }
    });

    // The lister: one session at the prompt, sixty listings in turn.
    static const char* const kListings[] = {"container list", "container show failover", "disk list"};
    vyxclitest::PromptSession lister;
    std::string out;
    bool opened = lister.Start(root, {VYXCLI_BIN, "-k"}) && lister.Command("open /readonly vyx0", &out);
    // Each listing with the time it ran; they are judged once the writer
    // is done, when every container it had is known with its times.
    struct Listing {
        int kind;
        std::string out;
        Clock::time_point from, to;
    };
    std::vector<Listing> done;
    std::string hung;
    for (int i = 0; opened && i < 60; ++i) {
        const Clock::time_point from = Clock::now();
        if (!lister.Command(kListings[i % 3], &out)) {
            hung = std::string(kListings[i % 3]) + " did not end\n" + out;
            break;
        }
        done.push_back({i % 3, out, from, Clock::now()});
    }
    listed = true;
    writer.join();

    int bad = 0;
    std::string first;
    for (const Listing& l : done) {
        std::vector<std::string> faults;
        if (l.out.find("Command Error") != std::string::npos) faults.push_back("an error");
        std::vector<std::string> more = l.kind == 0   ? ContainerListFaults(l.out, writes, l.from, l.to)
                                        : l.kind == 1 ? FailoverFaults(l.out, writes, l.from, l.to)
                                                      : DiskListFaults(l.out);
        faults.insert(faults.end(), more.begin(), more.end());
        if (faults.empty()) continue;
        // The first few in full.
        if (bad++ < 3) {
            for (const std::string& f : faults) first += f + "; ";
            first += "\n" + l.out + "\n";
        }
    }
    ASSERT_TRUE(opened) << out;
    EXPECT_TRUE(writerFailure.empty()) << writerFailure;
    // The changes overlapped the listings.
    EXPECT_GE(changes.load(), 2);
    ASSERT_TRUE(hung.empty()) << hung;
    EXPECT_EQ(60u, done.size());
    EXPECT_EQ(0, bad) << bad << " of " << done.size() << " listings not whole, the first:\n" << first;
}

}  // namespace
