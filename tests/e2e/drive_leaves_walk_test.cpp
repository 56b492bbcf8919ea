// The drive listings of vyxcli read the adapter in many requests, naming
// drives by their slices; a drive that leaves the bus or comes back renumbers
// the slices after it. Here another client's change falls between two
// requests of a listing: the emulator's meanwhile fault pushes a drive back
// (or pulls a blank one) just before the k-th request of the listing's
// healthy run, for each k in turn. (A member drive that leaves is a column
// of the reading table in read_faults_e2e_test.cpp.) Every listing of the batch must show one whole picture: the
// drives as they were before the change, or as they are after it (never an
// error, a row of one drive with another's figures, or a drive shown
// offline because it went), and once a listing shows the change every later
// one does.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::RunBatch;
using vyxclitest::Shown;

// A logged request as a fault names it ("ct 63", "scsi 5", "fib 550"), with
// the FIB it travels in ("fib 500" for a container or SCSI command).
struct Request {
    std::string target;
    std::string fib;
};

// The requests of the log lines a fault can be put on: the driver's FIBs
// but the event fetches.
std::vector<Request> Requests(const std::string& log) {
    std::vector<Request> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream s(line);
        std::string word, adapter, client, id, name, fibWord, number, kind, value;
        s >> word >> adapter >> client >> id >> name;
        if (word != "adapter" || (name != "SENDFIB" && name != "SENDFIB_MAPPED")) continue;
        s >> fibWord >> number >> kind >> value;
        if (kind == "ct" || kind == "scsi") out.push_back({kind + " " + value, "fib " + number});
        else out.push_back({"fib " + number, "fib " + number});
    }
    return out;
}

// The fault that runs `change` just before request k.
std::string MeanwhileRule(const std::vector<Request>& requests, size_t k, const std::string& change) {
    unsigned skip = 0;
    for (size_t i = 0; i < k; ++i)
        if (requests[i].target == requests[k].target || requests[i].fib == requests[k].target) ++skip;
    return "fail " + requests[k].target + " skip " + std::to_string(skip) + " meanwhile " + change;
}

// A listing as typed, and as vyxcli echoes it.
struct Listing {
    std::string typed, echoed;
};

struct Change {
    const char* name;
    std::string change;  // the control command another client's change is
    std::string undo;    // the one that puts it back
    std::vector<Listing> listings;
};

// The default adapter: a volume, a mirror and a RAID-5 over six drives.
// 0:1:0 holds a member of the mirror and comes early in the slices: back on
// the bus, it moves every slice after it. The blank drive pushed into the
// enclosure's empty slot holds no partition: its leaving raises no
// container event, only the drive's own.
const std::vector<Change>& Changes() {
    static const std::vector<Change> changes = {
        {"MemberDriveComesBack", "disk 0 restore 0 1 0", "disk 0 remove 0 1 0",
         {{"disk list /all", "disk list /all=TRUE"}, {"disk show partition", "disk show partition"}}},
        {"BlankDriveLeavesItsSlot", "enclosure 0 0 slot 3 remove", "enclosure 0 0 slot 3 insert",
         {{"disk list", "disk list"}}},
    };
    return changes;
}

class DriveLeavesWalk : public ::testing::TestWithParam<Change> {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu_.start()) << emu_.lastError();
        // A first pull and push leave the mirror's member on 0:1:0 dead;
        // from then on every pull and push gives the same two pictures.
        Ctl("disk 0 remove 0 1 0");
        Ctl("disk 0 restore 0 1 0");
        Ctl("enclosure 0 0 slot 3 insert");
    }
    // One batch: its output and the requests it sent.
    std::string Run(const std::vector<Listing>& listings, std::vector<Request>* sent = nullptr) {
        std::vector<std::string> commands;
        for (const Listing& l : listings) commands.push_back(l.typed);
        const size_t before = emu_.log().size();
        const std::string out = RunBatch(emu_.root(), "vyx0", commands).out;
        if (sent != nullptr) *sent = Requests(emu_.log().substr(before));
        return out;
    }
    void Ctl(const std::string& command) { ASSERT_EQ(emu_.ctl(command).rfind("ok", 0), 0u) << command; }

    EmulatorFixture emu_;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

TEST_P(DriveLeavesWalk, EachListingShowsTheDrivesBeforeOrAfterTheChangeWhateverRequestItMeets) {
    const Change& c = GetParam();
    // The change as the undo's opposite: a drive that comes back has left
    // first.
    if (c.change.find("restore") != std::string::npos) Ctl(c.undo);
    // The pictures before and after the change, and the requests of a
    // healthy run (the open's first: no fault is put on them).
    std::vector<Request> opening, requests;
    Run({}, &opening);
    const std::string healthy = Run(c.listings, &requests);
    ASSERT_GT(requests.size(), opening.size());
    Ctl(c.change);
    const std::string changed = Run(c.listings);
    Ctl(c.undo);
    ASSERT_EQ(Run(c.listings), healthy);
    std::vector<std::string> before, after;
    for (const Listing& l : c.listings) {
        before.push_back(Shown(healthy, l.echoed));
        after.push_back(Shown(changed, l.echoed));
        ASSERT_EQ(before.back().find("Command Error"), std::string::npos) << before.back();
        ASSERT_EQ(after.back().find("Command Error"), std::string::npos) << after.back();
        ASSERT_EQ(before.back().find("<not run>"), std::string::npos) << l.echoed;
        ASSERT_NE(before.back(), after.back()) << l.typed;
    }
    for (size_t k = opening.size(); k < requests.size(); ++k) {
        const std::string rule = MeanwhileRule(requests, k, c.change);
        SCOPED_TRACE("request " + std::to_string(k) + ": " + rule);
        Ctl(rule);
        const std::string out = Run(c.listings);
        EXPECT_EQ(emu_.ctl("faults"), "ok 0") << "the change never came";
        Ctl("clear faults");
        Ctl(c.undo);
        bool changedSeen = false;
        for (size_t i = 0; i < c.listings.size(); ++i) {
            const std::string shown = Shown(out, c.listings[i].echoed);
            if (!changedSeen && shown == before[i]) continue;
            changedSeen = true;
            EXPECT_EQ(shown, after[i]) << c.listings[i].typed << " shows neither picture, or the one before the change "
                                       << "after another listing showed the change:\n"
                                       << shown << "\n--- before:\n"
                                       << before[i] << "\n--- after:\n"
                                       << after[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DriveLeavesWalk, ::testing::ValuesIn(Changes()),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
