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
//
// Then writers without a pause, each beside two listers or more (a read-write
// session and a long-lived /readonly one) that turn through every form that
// walks the configuration: a read-write session fed from a pipe creates a
// volume and deletes it, over and over; a RAID-5 member's enclosure slot is
// pulled and pushed, over and over. The adapter then only ever holds one of
// two pictures, and each listing must show one of them exactly, as a fresh
// listing of that session shows it before the storm: a listing that fails
// or shows anything else is counted, and none may.
#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <fstream>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <random>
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

// ---- writers without a pause, each beside two listers ----------------------------------------------

// Every form that walks the configuration in several requests (the change
// table's walking rows that the default adapter answers: it has no disk
// set, file system or snapshot to show).
const char* const kForms[] = {
    "container list",      "container list /full",      "container list 2",   "container show cache 1",
    "container show failover", "container show failover 1", "disk list",      "disk list /all",
    "disk show partition", "disk show space",           "task list",          "clitest list",
    "clitest partitionList 1",
};
constexpr size_t kFormCount = sizeof kForms / sizeof kForms[0];

// A writer that moves the adapter between two pictures without rest: the
// change there and the one back, typed into a read-write vyxcli session fed
// from a pipe, or sent as the emulator's control commands, with a pause
// between two changes. Beside it list a long-lived /readonly session and a
// read-write one; the typed writer holds the adapter's one read-write open,
// so beside it the second lister is a fresh /readonly vyxcli for each
// listing instead.
// A writer that changes the adapter faster than the longest listing's walk
// lasts (a session typing with no pause at all) leaves no room for one walk
// between two changes: a listing then owes a true picture or the plain word
// that the configuration kept changing, never a table of two pictures nor
// a text that blames the controller.
// The other writers leave room for a walk, whatever the host's speed: on a
// loaded host a walk can outlast their pause (a fresh vyxcli's walk of
// `container list /full` took 200 ms there while the writer changed the
// adapter every 100 ms), and every walk then meets a change. So such a
// writer rests while a listing has been walking for over kRoomAfterMs,
// until it ends: each listing is owed its picture.
// A second movement may go on at once: a drive pulled and pushed, over and
// over without pause, each move one run of the emulator's control program,
// as an administrator's shell loop makes them. The adapter then
// holds one of four pictures (each movement there or back), and a typed
// writer's own reads before it acts (create, delete) meet the drive's
// movement too: each must be carried out, never refused with a text that
// blames the controller.
struct StormWriter {
    const char* name;
    std::string there, back;
    bool typed;
    int pauseFromMs, pauseToMs;
    bool outpacesAWalk;
    std::string driveOut = "", driveIn = "";  // the second movement (none: "")
    // Long-lived /readonly listers beside the two (none: 0), and how long
    // they list (0: the default). Beside a movement without pause a walk
    // rarely fits between two moves and a listing walks many times, or
    // says at its bound that the configuration kept changing: more
    // listers, listing longer, give the row more listings to judge.
    int moreListers = 0;
    int seconds = 0;
};

const StormWriter kStormWriters[] = {
    // A change every 40-75 ms, as an administrator's script pipes them.
    {"PipeFedSession", "container create volume ((0,2,0),16M)", "container delete 3", true, 30, 60, false},
    {"PipeFedSessionWithoutPause", "container create volume ((0,2,0),16M)", "container delete 3", true, 0, 0, true},
    {"SlotPulledAndPushed", "enclosure 0 0 slot 2 remove", "enclosure 0 0 slot 2 insert", false, 20, 150, false},
    {"SlotPulledAndPushedWithoutPause", "enclosure 0 0 slot 2 remove", "enclosure 0 0 slot 2 insert", false, 0, 0,
     true, "", "", 2, 20},
    // The RAID-5's member (1,1,0) pulled and pushed beside the pipe-fed
    // writer, whose volume lies on another drive.
    {"PipeFedSessionAndADriveWithoutPause", "container create volume ((0,2,0),16M)", "container delete 3", true, 0, 0,
     true, "disk 0 remove 1 1 0", "disk 0 restore 1 1 0", 2, 20},
};

constexpr long kRoomAfterMs = 2000;

const char kStillMoving[] =
    "Command Error: <The configuration of the controller changed during the request. Please try again.>";

const char* const kListerOptions[] = {"clusterforall", "lqd", "ttbl"};

void PrintTo(const StormWriter& w, std::ostream* os) { *os << w.name; }

// A listing as it is compared: without the progress lines of the session's
// tasks, and with the creation date and time of the volume the writer makes
// (a new one each time) left out.
std::string Picture(const std::string& out) {
    static const std::regex madeNow(R"((\n 3 .*) \d{6} \d\d:\d\d:\d\d)");
    return std::regex_replace(vyxclitest::WithoutProgressLines(out), madeNow, "$1 <created>");
}

// The host's load over the last minute, as the kernel gives it ("?" where
// it cannot be read), for the counts printed.
std::string HostLoad() {
    std::ifstream in("/proc/loadavg");
    std::string minute;
    return in >> minute ? minute : std::string("?");
}

// The error a listing ended with, as shown.
std::string ErrorLine(const std::string& out) {
    const size_t at = out.find("Command Error");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

// A lister: one vyxcli session at its prompt, read-write or /readonly, or a
// fresh /readonly vyxcli for each listing, with the two pictures of each
// form as it shows them, and the listings it made during the storm.
struct StormLister {
    std::string name;
    std::string open;
    bool fresh = false;
    std::string root;
    vyxclitest::PromptSession session;
    // By form: before the change, after it; with a second movement, the
    // same two with the drive out.
    std::vector<std::string> pictures[4];
    struct Listing {
        size_t form;
        std::string out;
        long ms;  // how long it took
    };
    std::vector<Listing> listings;
    std::string fault;  // a listing that did not end, or the adapter not opened
    // When the listing under way began (ms of the steady clock), 0 between
    // two listings.
    std::atomic<long long> listingSince{0};

    StormLister(std::string n, std::string o, bool f) : name(std::move(n)), open(std::move(o)), fresh(f) {}
    bool Start(const std::string& at) {
        root = at;
        if (fresh) return true;
        std::string out;
        std::vector<std::string> args = {VYXCLI_BIN, "-k"};
        args.insert(args.end(), std::begin(kListerOptions), std::end(kListerOptions));
        if (!session.Start(root, args) || !session.Command(open, &out) ||
            out.find("Command Error") != std::string::npos) {
            fault = open + ": " + out;
            return false;
        }
        return true;
    }
    bool List(size_t form, std::string* out) {
        if (fresh) {
            std::vector<std::string> args = {VYXCLI_BIN};
            args.insert(args.end(), std::begin(kListerOptions), std::end(kListerOptions));
            for (const std::string& words : {open, std::string(kForms[form]), std::string("close")}) {
                std::istringstream in(words);
                for (std::string word; in >> word;) args.push_back(word);
                args.push_back(":");
            }
            args.pop_back();
            const CliRun r = vyxclitest::RunProgram(args, root);
            *out = r.out;
            // Its exit status is that of its last command; what it shows is judged.
            if (WIFEXITED(r.status)) return true;
            fault = std::string(kForms[form]) + " ended badly (" + std::to_string(r.status) + ")\n" + *out + r.err;
            return false;
        }
        if (session.Command(kForms[form], out)) return true;
        fault = std::string(kForms[form]) + " did not end\n" + *out;
        return false;
    }
    // Every form once: the picture it shows.
    bool Pictures(std::vector<std::string>* shown) {
        shown->clear();
        for (size_t f = 0; f < kFormCount; ++f) {
            std::string out;
            if (!List(f, &out)) return false;
            shown->push_back(Picture(out));
        }
        return true;
    }
};

class ContainerListStorm : public ::testing::TestWithParam<StormWriter> {};

// How long the listers list beside the writer: the writer's own time (8 s
// when it names none), or VYX_RACE_SECONDS (a longer soak, by hand).
int StormSeconds(int own) {
    const char* s = std::getenv("VYX_RACE_SECONDS");
    const int n = s != nullptr ? std::atoi(s) : 0;
    return n > 0 ? n : own > 0 ? own : 8;
}

TEST_P(ContainerListStorm, EveryListingShowsThePictureBeforeOrAfterAChange) {
    const StormWriter& w = GetParam();
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    const std::string root = emu.root();

    vyxclitest::PromptSession writer;
    std::string out;
    if (w.typed) {
        ASSERT_TRUE(writer.Start(root, {VYXCLI_BIN, "-k"}) && writer.Command("open vyx0", &out)) << out;
    }
    // One change, there or back; "" when it was made.
    auto change = [&](const std::string& command) -> std::string {
        std::string said;
        if (w.typed) {
            if (!writer.Command(command, &said)) return command + " did not end";
            return said.find("Command Error") == std::string::npos ? "" : command + ": " + said;
        }
        // Without pause, each change one run of the emulator's control
        // program, as an administrator's shell loop makes them.
        said = w.pauseToMs > 0 ? emu.ctl(command)
                               : vyxclitest::RunProgram({VYXEMU_BIN, "--root", root, "--ctl", command}, root).out;
        return said.rfind("ok", 0) == 0 ? "" : command + ": " + said;
    };

    // A deque: a lister holds its session and is never moved.
    std::deque<StormLister> listers;
    listers.emplace_back(w.typed ? "fresh read-only" : "read-write", w.typed ? "open /readonly vyx0" : "open vyx0",
                         w.typed);
    listers.emplace_back("long-lived read-only", "open /readonly vyx0", false);
    for (int more = 0; more < w.moreListers; ++more)
        listers.emplace_back("long-lived read-only " + std::to_string(more + 2), "open /readonly vyx0", false);
    for (StormLister& l : listers) ASSERT_TRUE(l.Start(root)) << l.fault;

    // The second movement, each move one run of the emulator's control
    // program.
    const bool twoMovements = !w.driveOut.empty();
    auto drive = [&](const std::string& command) -> std::string {
        const CliRun said = vyxclitest::RunProgram({VYXEMU_BIN, "--root", root, "--ctl", command}, root);
        return said.out.rfind("ok", 0) == 0 ? "" : command + ": " + said.out + said.err;
    };

    // The pictures, taken in each lister's own session after a first
    // change there and back (a member's drive pushed back comes back with
    // its partition dead, and stays so); the change back gives back the
    // first.
    ASSERT_EQ(change(w.there), "");
    ASSERT_EQ(change(w.back), "");
    if (twoMovements) {
        ASSERT_EQ(drive(w.driveOut), "");
        ASSERT_EQ(drive(w.driveIn), "");
    }
    for (StormLister& l : listers) ASSERT_TRUE(l.Pictures(&l.pictures[0])) << l.fault;
    ASSERT_EQ(change(w.there), "");
    for (StormLister& l : listers) ASSERT_TRUE(l.Pictures(&l.pictures[1])) << l.fault;
    if (twoMovements) {
        ASSERT_EQ(drive(w.driveOut), "");
        for (StormLister& l : listers) ASSERT_TRUE(l.Pictures(&l.pictures[3])) << l.fault;
        ASSERT_EQ(change(w.back), "");
        for (StormLister& l : listers) ASSERT_TRUE(l.Pictures(&l.pictures[2])) << l.fault;
        ASSERT_EQ(drive(w.driveIn), "");
    } else {
        ASSERT_EQ(change(w.back), "");
    }
    for (StormLister& l : listers) {
        ASSERT_NE(l.pictures[0][0], l.pictures[1][0]) << l.name << ": the change is not seen";
        if (twoMovements) {
            ASSERT_NE(l.pictures[0][0], l.pictures[2][0]) << l.name << ": the drive is not seen out";
        }
        std::vector<std::string> again;
        ASSERT_TRUE(l.Pictures(&again)) << l.fault;
        for (size_t f = 0; f < kFormCount; ++f) {
            ASSERT_EQ(again[f], l.pictures[0][f]) << l.name << ": \"" << w.back << "\" does not give back what "
                                                  << kForms[f] << " shows";
        }
    }

    // The storm.
    std::atomic<bool> done{false};
    std::atomic<int> changes{0}, rests{0};
    std::string writerFault;
    const auto nowMs = [] {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    };
    // A listing that has walked for over kRoomAfterMs, where the writer
    // leaves room for a walk.
    const auto listingOutpaced = [&] {
        if (w.outpacesAWalk) return false;
        for (const StormLister& l : listers) {
            const long long since = l.listingSince;
            if (since != 0 && nowMs() - since > kRoomAfterMs) return true;
        }
        return false;
    };
    // Beside the drive's movement, the typed writer's own reads may reach
    // their bound while every walk meets a move of the drive: it may then
    // say that the configuration kept changing, and nothing else. Whether
    // its change was made is then read from the adapter (its container 3
    // there or not), and a change not made is typed again.
    std::atomic<int> writerStill{0};
    const auto made = [&](bool there) {
        std::istringstream listed(emu.ctl("container 0 list"));
        bool held = false;
        for (std::string word; listed >> word;) held = held || word == "3";
        return held == there;
    };
    std::thread storm([&] {
        std::mt19937 rng(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
        std::uniform_int_distribution<int> pause(w.pauseFromMs, w.pauseToMs);
        for (bool there = true; !done || !there; there = !there) {
            if (listingOutpaced()) {
                ++rests;
                while (listingOutpaced()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            writerFault = change(there ? w.there : w.back);
            while (twoMovements && w.typed && !writerFault.empty() && ErrorLine(writerFault) == kStillMoving) {
                ++writerStill;
                writerFault = made(there) ? "" : change(there ? w.there : w.back);
            }
            if (!writerFault.empty()) return;
            ++changes;
            if (w.pauseToMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
        }
    });
    // The drive, without pause, until the listers are done; it ends pushed
    // back.
    std::atomic<int> driveMoves{0};
    std::string driveFault;
    std::thread driveMover([&] {
        if (!twoMovements) return;
        for (bool out = true; !done || !out; out = !out) {
            driveFault = drive(out ? w.driveOut : w.driveIn);
            if (!driveFault.empty()) return;
            ++driveMoves;
        }
    });
    const Clock::time_point end = Clock::now() + std::chrono::seconds(StormSeconds(w.seconds));
    std::vector<std::thread> listing;
    for (size_t i = 0; i < listers.size(); ++i)
        listing.emplace_back([&, i] {
            StormLister& l = listers[i];
            for (size_t turn = i * 5; Clock::now() < end; ++turn) {
                std::string shown;
                const Clock::time_point from = Clock::now();
                l.listingSince = nowMs();
                const bool ended = l.List(turn % kFormCount, &shown);
                l.listingSince = 0;
                if (!ended) return;
                l.listings.push_back({turn % kFormCount, shown,
                                      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            Clock::now() - from)
                                                            .count())});
            }
        });
    for (std::thread& t : listing) t.join();
    done = true;
    storm.join();
    driveMover.join();
    // The writer's own reads before it acts met the other movement: every
    // change it typed was carried out.
    EXPECT_EQ(writerFault, "");
    EXPECT_EQ(driveFault, "");
    EXPECT_GE(changes.load(), 10) << "the writer hardly changed the adapter";
    if (twoMovements) {
        EXPECT_GE(driveMoves.load(), 10) << "the drive hardly moved";
    }

    // Each listing judged: one of its session's two pictures of its form,
    // else failed (an error shown) or wrong (anything else).
    int total = 0, failed = 0, wrong = 0, stillMoving = 0;
    long slowest = 0, longest = 0;  // of the listings not shown right, of all
    long quickestStill = std::numeric_limits<long>::max();  // of those told the configuration kept changing
    std::map<std::string, int> bad;
    std::string first;
    for (StormLister& l : listers) {
        EXPECT_EQ(l.fault, "") << l.name;
        for (const StormLister::Listing& one : l.listings) {
            ++total;
            longest = std::max(longest, one.ms);
            const std::string p = Picture(one.out);
            bool shown = false;
            for (const std::vector<std::string>& picture : l.pictures)
                shown = shown || (!picture.empty() && p == picture[one.form]);
            if (shown) continue;
            const bool error = one.out.find("Command Error") != std::string::npos;
            if (error && w.outpacesAWalk && ErrorLine(one.out) == kStillMoving) {
                ++stillMoving;
                quickestStill = std::min(quickestStill, one.ms);
                continue;
            }
            ++(error ? failed : wrong);
            ++bad[l.name + " " + kForms[one.form] + (error ? " failed" : " wrong")];
            slowest = std::max(slowest, one.ms);
            std::cout << l.name << ", " << kForms[one.form] << (error ? ", failed" : ", wrong") << " after "
                      << one.ms << " ms" << (error ? ": " + ErrorLine(one.out) : std::string()) << "\n";
            if (failed + wrong <= 3)
                first += "--- " + l.name + ", " + kForms[one.form] + (error ? ", failed" : ", wrong") +
                         ":\n" + one.out + "--- before the change:\n" + l.pictures[0][one.form] +
                         "--- after it:\n" + l.pictures[1][one.form];
        }
    }
    std::string counts;
    for (const auto& [what, n] : bad) counts += "  " + what + ": " + std::to_string(n) + "\n";
    std::string each;
    // Each lister's count, with the mean time of its listings.
    for (const StormLister& l : listers) {
        long ms = 0;
        for (const StormLister::Listing& one : l.listings) ms += one.ms;
        each += (each.empty() ? "" : ", ") + std::to_string(l.listings.size()) + " " + l.name;
        if (!l.listings.empty()) each += " (" + std::to_string(ms / static_cast<long>(l.listings.size())) + " ms each)";
    }
    std::cout << w.name << ": " << total << " listings (" << each << ") beside " << changes.load()
              << " changes (the writer rested for a listing's walk: " << rests.load() << ")"
              << (twoMovements ? " and " + std::to_string(driveMoves.load()) + " moves of the drive (the writer told " +
                                     std::to_string(writerStill.load()) + " times that the configuration kept changing)"
                               : std::string())
              << ": " << failed << " failed, " << wrong << " wrong, " << stillMoving
              << " told the configuration kept changing"
              << (stillMoving > 0 ? " (the quickest after " + std::to_string(quickestStill) + " ms)" : std::string())
              << " (the longest listing " << longest << " ms, the longest not right " << slowest << " ms; load "
              << HostLoad() << ")\n"
              << counts;
    RecordProperty("listings", total);
    RecordProperty("failed", failed);
    RecordProperty("wrong", wrong);
    RecordProperty("still_moving", stillMoving);
    RecordProperty("writer_rests", rests.load());
    RecordProperty("drive_moves", driveMoves.load());
    RecordProperty("writer_still_moving", writerStill.load());
    // Each form listed twice over, where listings keep their pace; where
    // the writer outpaces a walk, a listing may take the whole time a
    // command has: each lister listed.
    EXPECT_GE(total, w.outpacesAWalk ? 2 : 2 * static_cast<int>(kFormCount)) << "every form listed";
    EXPECT_EQ(failed + wrong, 0) << failed << " failed and " << wrong << " wrong of " << total << ":\n"
                                 << counts << first;
}

INSTANTIATE_TEST_SUITE_P(Writers, ContainerListStorm, ::testing::ValuesIn(kStormWriters),
                         [](const ::testing::TestParamInfo<StormWriter>& info) { return info.param.name; });

// ---- a storm past the budget: every reading ends it alike ------------------------------------------

// The adapter moves at every walk of a reading, until the reading's bound
// (its walks or the command's time) and past it: a drive's event at every build of the partition list, a drive
// pulled as the list is read and pushed back as its disks are, or the
// configuration age moved as it is read and back as the list is read.
// Every reading form ends the same way: the plain word that the
// configuration kept changing, alone, with no table (not a picture that
// moved, not half a table before the text) and no text that blames the
// controller, however long its walk takes.
struct StormPastTheBudget {
    const char* name;
    std::vector<std::string> movers;
};
const StormPastTheBudget kStormsPastTheBudget[] = {
    {"ADriveEventAtEveryBuild", {"fail ct 85 always meanwhile disk 0 grown 0 2 0 1 1 1"}},
    {"ADrivePulledAtEveryBuild",
     {"fail ct 85 always meanwhile disk 0 remove 1 1 0", "fail ct 86 always meanwhile disk 0 restore 1 1 0"}},
    {"TheAgeAtEveryRead",
     {"fail ct 11 always meanwhile container 0 forget 2", "fail ct 85 always meanwhile container 0 restore 2"}},
};
const char* const kReadingForms[] = {"container list", "container list /full", "container show failover",
                                     "disk show space", "disk show partition"};

struct ReadingAtTheBound {
    const StormPastTheBudget* storm;
    const char* form;
};
void PrintTo(const ReadingAtTheBound& r, std::ostream* os) { *os << r.storm->name << " " << r.form; }

std::vector<ReadingAtTheBound> ReadingsAtTheBound() {
    std::vector<ReadingAtTheBound> rows;
    for (const StormPastTheBudget& storm : kStormsPastTheBudget)
        for (const char* form : kReadingForms) rows.push_back({&storm, form});
    return rows;
}

class ReadingAtTheBoundTest : public ::testing::TestWithParam<ReadingAtTheBound> {};

TEST_P(ReadingAtTheBoundTest, SaysTheConfigurationKeptChangingAndShowsNothingElse) {
    const ReadingAtTheBound& r = GetParam();
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    for (const std::string& mover : r.storm->movers) {
        ASSERT_EQ(emu.ctl(mover), "ok") << mover;
    }
    std::vector<std::string> args = {VYXCLI_BIN, "open", "/readonly", "vyx0", ":"};
    {
        std::istringstream in(r.form);
        for (std::string word; in >> word;) args.push_back(word);
    }
    args.insert(args.end(), {":", "close"});
    const CliRun run = vyxclitest::RunProgram(args, emu.root());
    // The reading alone, from its echo up to the next command's, without
    // the echo and the blank lines.
    const std::string echo = std::string("Executing: ") + r.form;
    const size_t at = run.out.find(echo);
    ASSERT_NE(at, std::string::npos) << run.out;
    const size_t close = run.out.find("Executing: close", at);
    std::istringstream reading(run.out.substr(at, close == std::string::npos ? std::string::npos : close - at));
    std::string shown, line;
    std::getline(reading, line);  // the echo
    while (std::getline(reading, line))
        if (line.find_first_not_of(' ') != std::string::npos) shown += line + "\n";
    EXPECT_EQ(shown, std::string(kStillMoving) + "\n") << run.out;
    // The storm went on through the reading's walks.
    size_t moves = 0;
    const std::string log = emu.log();
    for (size_t m = log.find("meanwhile: "); m != std::string::npos; m = log.find("meanwhile: ", m + 1)) ++moves;
    EXPECT_GE(moves, 3u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

INSTANTIATE_TEST_SUITE_P(Storms, ReadingAtTheBoundTest, ::testing::ValuesIn(ReadingsAtTheBound()),
                         [](const ::testing::TestParamInfo<ReadingAtTheBound>& info) {
                             std::string name = std::string(info.param.storm->name) + "_";
                             for (const char* c = info.param.form; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// ---- a failover under a walk the events cannot tell ------------------------------------------------

// A mirror's member fails over to the global spare while a /readonly
// session lists, the session's event fetches refused all the while: the
// failover moves neither the configuration's age nor the slice count, and
// no event tells of it. At points spread over the listing's requests, the
// listing shows the containers whole (as before the failover or after it),
// never a text that blames the controller.
struct FailoverPoints {
    const char* name;
    const char* form;
    bool containerRows;  // judged as container list (else as container show failover)
};
void PrintTo(const FailoverPoints& f, std::ostream* os) { *os << f.name; }

class FailoverUnderAWalk : public ::testing::TestWithParam<FailoverPoints> {};

TEST_P(FailoverUnderAWalk, IsAChangeWhenTheEventsCannotTellIt) {
    const FailoverPoints& f = GetParam();
    const char kUnheard[] = "fail ioctl GET_NEXT_ADAPTER_FIB errno EIO always";
    const char kFailover[] = "member 0 fail 1 1";
    std::vector<std::string> words;
    {
        std::istringstream in(f.form);
        for (std::string word; in >> word;) words.push_back(word);
    }
    const auto listForm = [&](const std::string& root) {
        std::vector<std::string> args = {VYXCLI_BIN, "open", "/readonly", "vyx0", ":"};
        args.insert(args.end(), words.begin(), words.end());
        args.insert(args.end(), {":", "close"});
        return vyxclitest::RunProgram(args, root);
    };
    // An adapter with a global spare for the mirror, its events unheard.
    const auto ready = [&](EmulatorFixture& emu) {
        if (!emu.start()) return emu.lastError();
        const CliRun spare = RunBatch(emu.root(), "vyx0", {"container set global_failover (2,4,0)"});
        if (spare.out.find("Command Error") != std::string::npos) return spare.out;
        return emu.ctl(kUnheard) == "ok" ? std::string() : std::string("the events not refused");
    };
    // The requests of a healthy listing, to spread the points over.
    size_t requests = 0;
    {
        EmulatorFixture emu;
        ASSERT_EQ(ready(emu), "");
        const size_t from = emu.log().size();
        const CliRun healthy = listForm(emu.root());
        ASSERT_EQ(healthy.out.find("Command Error"), std::string::npos) << healthy.out;
        std::istringstream in(emu.log().substr(from));
        for (std::string line; std::getline(in, line);)
            if (line.find("SENDFIB fib 500 ") != std::string::npos) ++requests;
        ASSERT_GT(requests, 20u);
    }
    int points = 0;
    std::string failures;
    Writes none;
    for (size_t k = 1; k < requests; k += 16) {
        EmulatorFixture emu;
        ASSERT_EQ(ready(emu), "");
        ASSERT_EQ(emu.ctl("fail fib 500 skip " + std::to_string(k) + " meanwhile " + kFailover), "ok");
        const Clock::time_point from = Clock::now();
        const CliRun run = listForm(emu.root());
        if (emu.log().find(std::string("meanwhile: ") + kFailover + ": ok rebuild") == std::string::npos) continue;
        ++points;
        // The listing alone, from its echo up to the next command's.
        const size_t at = run.out.find(std::string("Executing: ") + f.form);
        const std::string listing =
            at == std::string::npos ? run.out : run.out.substr(at, run.out.find("Executing: ", at + 1) - at);
        std::vector<std::string> faults = f.containerRows ? ContainerListFaults(listing, none, from, Clock::now())
                                                          : FailoverFaults(listing, none, from, Clock::now());
        if (run.out.find("Command Error") != std::string::npos) faults.push_back("an error: " + ErrorLine(run.out));
        if (faults.empty()) continue;
        failures += "before request " + std::to_string(k + 1) + ":";
        for (const std::string& one : faults) failures += " " + one + ";";
        failures += "\n" + run.out + "\n";
    }
    std::cout << f.name << ": " << points << " points of " << requests << " requests\n";
    EXPECT_GE(points, 5) << "the failover hardly met the listing";
    EXPECT_EQ(failures, "");
}

const FailoverPoints kFailoverPoints[] = {
    {"ContainerList", "container list", true},
    {"ContainerShowFailover", "container show failover", false},
};

INSTANTIATE_TEST_SUITE_P(Forms, FailoverUnderAWalk, ::testing::ValuesIn(kFailoverPoints),
                         [](const ::testing::TestParamInfo<FailoverPoints>& info) { return info.param.name; });

}  // namespace
