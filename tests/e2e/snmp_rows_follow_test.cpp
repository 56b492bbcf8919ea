// The agent's drive rows follow what vyxcli shows after changes that give
// no trap: a drive pushed into an empty enclosure slot, and disk-set changes
// on cluster partners (the drives of both partners). After each step the
// drives vyxcli lists on every adapter are compared with the MIB's device
// table, through snmpd.
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "snmp_agent_fixture.h"
#include "vyxcli_harness.h"

using namespace snmptest;

namespace {

constexpr int kFollowMs = 10000;

// One table's walk as rows: row instance -> column -> value text.
using Table = std::map<int, std::map<int, std::string>>;

Table ParseTable(const std::string& walk, const std::string& entry) {
    Table t;
    const std::regex line("^\\.?" + std::regex_replace(entry, std::regex("\\."), "\\.") +
                          "\\.(\\d+)\\.(\\d+) = [A-Za-z0-9-]+: (.*)$");
    std::istringstream in(walk);
    std::string l;
    std::smatch m;
    while (std::getline(in, l))
        if (std::regex_match(l, m, line)) {
            std::string v = m[3].str();
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            t[std::stoi(m[2].str())][std::stoi(m[1].str())] = v;
        }
    return t;
}

// "A:B:T:L" (A the adapter's row index, 1-based) -> the usage the MIB shows.
using Drives = std::map<std::string, std::string>;

Drives MibDrives(Snmpd& snmpd) {
    Drives out;
    for (const auto& [row, cols] : ParseTable(snmpd.Walk(Oid(".5.1")).output, Oid(".5.1"))) {
        auto col = [&](int c) {
            auto it = cols.find(c);
            return it == cols.end() ? std::string("?") : it->second;
        };
        out[col(2) + ":" + col(3) + ":" + col(4) + ":" + col(5)] = col(12);
    }
    return out;
}

// The MIB's text of each usage word vyxcli shows (both are the drive's
// state).
std::string MibUsageOf(const std::string& cli) {
    static const std::map<std::string, std::string> kWords = {
        {"Not Initialized", "Not in use."}, {"Initialized", "Initialized."}, {"DOS", "Native"},
        {"Offline", "Offline"},             {"Unowned", "Unowned"},          {"Detached", "Detached"}};
    auto it = kWords.find(cli);
    return it == kWords.end() ? "?" + cli : it->second;
}

// The disks `disk list` shows on adapter vyxN, keyed as MibDrives keys them
// (adapter row N + 1), with the MIB's text of their usage.
Drives CliDrives(const std::string& out, int adapter) {
    Drives d;
    const std::regex row("^(\\d+):(\\d+):(\\d+) +Disk +\\d+ +\\d+ +(Not Initialized|Initialized|DOS|Offline|Unowned|"
                         "Detached) .*$");
    std::istringstream in(out);
    std::string l;
    std::smatch m;
    while (std::getline(in, l))
        if (std::regex_match(l, m, row))
            d[std::to_string(adapter + 1) + ":" + std::to_string(std::stoi(m[1].str())) + ":" +
              std::to_string(std::stoi(m[2].str())) + ":" + m[3].str()] = MibUsageOf(m[4].str());
    return d;
}

std::string Show(const Drives& d) {
    std::string s;
    for (const auto& [k, v] : d) s += "  " + k + " " + v + "\n";
    return s;
}

class SnmpRowsFollow : public SnmpAgentEdges {
protected:
    std::string On(int adapter, const std::string& commands) {
        return vyxclitest::OnClusterAdapter(emu.root(), adapter, commands);
    }
    // What vyxcli lists on every adapter now, as the MIB should show it.
    Drives CliView(int adapters) {
        Drives all;
        for (int a = 0; a < adapters; ++a) {
            const Drives d = CliDrives(On(a, "disk list"), a);
            all.insert(d.begin(), d.end());
        }
        return all;
    }
    // Waits until the MIB's drives are vyxcli's; false (with both shown)
    // when they are not within the limit.
    ::testing::AssertionResult MibFollows(int adapters) {
        const Drives want = CliView(adapters);
        Drives seen;
        if (WaitFor([&] { return (seen = MibDrives(snmpd)) == want; }, kFollowMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "vyxcli:\n" << Show(want) << "MIB:\n" << Show(seen);
    }
};

// The default adapter's enclosure has an empty slot at 0:3:0.
TEST_F(SnmpRowsFollow, ADrivePushedIntoAnEmptySlotGetsItsRow) {
    ASSERT_NO_FATAL_FAILURE(StartAll("", {}, "1"));
    ASSERT_TRUE(MibFollows(1));
    EXPECT_EQ(MibDrives(snmpd).count("1:0:3:0"), 0u);
    ASSERT_EQ(emu.ctl("enclosure 0 0 slot 3 insert").rfind("ok", 0), 0u);
    ASSERT_EQ(CliView(1).count("1:0:3:0"), 1u);
    EXPECT_TRUE(MibFollows(1)) << agent->Output();
    StopAgent();
}

// The driver restarts under the agent and a drive is pulled at once, before
// the agent has a channel again: the event reaches no one, but once the
// adapter is opened again its tables are read and the MIB shows the drive
// gone; the log says events may have been missed meanwhile.
TEST_F(SnmpRowsFollow, AChangeBeforeTheNewChannelAfterTheDriverRestartsIsRead) {
    keepState = true;
    ASSERT_NO_FATAL_FAILURE(StartAll("", {}, "1"));
    ASSERT_TRUE(MibFollows(1));
    ASSERT_EQ(MibDrives(snmpd).count("1:2:4:0"), 1u);
    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    ASSERT_EQ(emu.ctl("disk 0 remove 2 4 0"), "ok");
    ASSERT_EQ(CliView(1).count("1:2:4:0"), 0u);
    EXPECT_TRUE(MibFollows(1)) << agent->Output();
    EXPECT_TRUE(WaitFor(
        [&] {
            return agent->Output().find("aps_watchAdapters: adapter VYX0: events between the loss of its channel and "
                                        "the new one may have been missed\n") != std::string::npos;
        },
        kFollowMs))
        << agent->Output();
    StopAgent();
}

// Two partners sharing bus 2; adapter 0's enclosure has an empty slot on
// the shared bus.
const char* kPair = R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3,
  "enclosures": [{"address": [0, 6, 0], "slots": [{"device": [2, 3, 0], "inserts": 0, "status": "0x4000001"}]}],
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},
            {"bus":2,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296},
            {"bus":2,"target":2,"lun":0,"size":4294967296}],
  "containers": []},
 {"index": 1, "clusterMode": 1, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}]})";

// Every disk-set change moves the drives of both partners in the MIB as
// vyxcli shows them; a drive pushed into the shared bus gets a row on both.
TEST_F(SnmpRowsFollow, BothPartnersDrivesFollowDiskSetChanges) {
    ASSERT_NO_FATAL_FAILURE(StartAll(kPair, {}, "2"));
    ASSERT_TRUE(MibFollows(2)) << agent->Output();
    const std::string created = On(0, "disk_set create /label=DS1 (2,2,0) (2,1,0)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(created, m, std::regex("\n(0x[0-9a-f]+) (0x[0-9a-f]+)\n"))) << created;
    const std::string ids = m[1].str() + " " + m[2].str();
    struct Step {
        int adapter;
        std::string command;
    };
    const Step steps[] = {
        {-1, "(created)"},
        {0, "disk_set releaseownership " + ids},
        {1, "disk_set takeownership " + ids},
        {1, "disk_set delete " + ids},
    };
    bool changed = false;
    Drives first = MibDrives(snmpd);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        if (s.adapter >= 0) {
            const std::string out = On(s.adapter, s.command);
            ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
        }
        ASSERT_TRUE(MibFollows(2)) << agent->Output();
        changed = changed || MibDrives(snmpd) != first;
    }
    EXPECT_TRUE(changed) << "no step changed a drive row";

    ASSERT_EQ(emu.ctl("enclosure 0 0 slot 0 insert 2097152").rfind("ok", 0), 0u);
    const Drives now = CliView(2);
    ASSERT_EQ(now.count("1:2:3:0"), 1u) << Show(now);
    ASSERT_EQ(now.count("2:2:3:0"), 1u) << Show(now);
    EXPECT_TRUE(MibFollows(2)) << agent->Output();
    StopAgent();
}

// "A:N" (A the adapter's row index) for each container.
using Containers = std::set<std::string>;

Containers MibContainers(Snmpd& snmpd) {
    Containers out;
    for (const auto& [row, cols] : ParseTable(snmpd.Walk(Oid(".4.1")).output, Oid(".4.1"))) {
        auto a = cols.find(2), n = cols.find(3);
        out.insert((a == cols.end() ? "?" : a->second) + ":" + (n == cols.end() ? "?" : n->second));
    }
    return out;
}

Containers CliContainers(const std::string& out, int adapter) {
    Containers c;
    const std::regex row("^ *(\\d+) +[A-Za-z].*$");
    std::istringstream in(out.substr(std::min(out.size(), out.find("Executing: container list"))));
    std::string l;
    std::smatch m;
    while (std::getline(in, l))
        if (std::regex_match(l, m, row)) c.insert(std::to_string(adapter + 1) + ":" + m[1].str());
    return c;
}

std::string Show(const Containers& c) {
    std::string s;
    for (const std::string& k : c) s += " " + k;
    return s;
}

// A container on a shared drive is its adapter's alone: the partner's
// vyxcli does not list it and the MIB has one row for it, under its own
// adapter, from its creation to its deletion, whichever partner makes or
// deletes it.
TEST_F(SnmpRowsFollow, APartnersContainerOnASharedDriveIsShownAsThePartners) {
    std::string config = kPair;
    const std::string none = R"("containers": []},
 {"index": 1)";
    config.replace(config.find(none), none.size(), R"("containers": [{"number": 5, "type": "volume", "members": [{"disk": [2,1,0], "size": 1073741824}]}]},
 {"index": 1)");
    ASSERT_NO_FATAL_FAILURE(StartAll(config, {}, "2"));
    auto cli = [&] {
        Containers all;
        for (int a = 0; a < 2; ++a) {
            const Containers c = CliContainers(On(a, "container list"), a);
            all.insert(c.begin(), c.end());
        }
        return all;
    };
    auto follows = [&](const Containers& want) {
        Containers seen;
        if (WaitFor([&] { return (seen = MibContainers(snmpd)) == want; }, kFollowMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "want" << Show(want) << ", MIB" << Show(seen);
    };
    ASSERT_EQ(cli(), Containers({"1:5"}));
    EXPECT_TRUE(follows({"1:5"})) << agent->Output();

    struct Step {
        int adapter;
        const char* command;
        Containers after;
    };
    const Step steps[] = {
        {1, "container create volume ((2,1,0),64M)", {"1:5", "2:0"}},
        {0, "container delete 5", {"2:0"}},
        // Number 0 is the partner's on the shared drive: the next is taken.
        {0, "container create volume ((2,1,0),64M)", {"1:1", "2:0"}},
        {1, "container delete 0", {"1:1"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string("vyx") + std::to_string(s.adapter) + ": " + s.command);
        const std::string out = On(s.adapter, s.command);
        ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
        EXPECT_EQ(cli(), s.after);
        EXPECT_TRUE(follows(s.after)) << agent->Output();
    }
    StopAgent();
}

}  // namespace

namespace {

// "A:N host-disk" (A the adapter's row index, the host disk "None" when the
// container presents none) for each container vyxcli lists.
Containers CliContainerDisks(const std::string& out, int adapter) {
    Containers c;
    const std::regex row("^ *(\\d+) +[A-Za-z].*$");
    const std::regex special("^ (/dev/rdsk/\\S+)");
    const size_t from = out.find("Executing: container list");
    if (from == std::string::npos) return {"<no container list>"};
    const size_t to = out.find("Executing: ", from + 1);
    std::istringstream in(out.substr(from, to == std::string::npos ? std::string::npos : to - from));
    std::string l, pending;
    std::smatch m;
    auto flush = [&](const std::string& disk) {
        if (!pending.empty()) c.insert(pending + " " + disk);
        pending.clear();
    };
    while (std::getline(in, l)) {
        if (std::regex_match(l, m, row)) {
            flush("None");
            pending = std::to_string(adapter + 1) + ":" + m[1].str();
        } else if (std::regex_search(l, m, special)) {
            flush(m[1].str());
        }
    }
    flush("None");
    return c;
}

Containers MibContainerDisks(Snmpd& snmpd) {
    Containers out;
    for (const auto& [row, cols] : ParseTable(snmpd.Walk(Oid(".4.1")).output, Oid(".4.1"))) {
        auto col = [&](int c) {
            auto it = cols.find(c);
            return it == cols.end() ? std::string("?") : it->second;
        };
        out.insert(col(2) + ":" + col(3) + " " + col(5));
    }
    return out;
}

// The words after "ok" of a control answer.
std::vector<std::string> CtlWords(const std::string& answer) {
    std::vector<std::string> w;
    std::istringstream in(answer);
    std::string s;
    while (in >> s) w.push_back(s);
    if (!w.empty() && w.front() == "ok") w.erase(w.begin());
    return w;
}

}  // namespace

// Random steps on two partners racing on their shared drives: creations and
// deletions through either partner, disk sets made, released, taken and
// deleted, drives pushed into and pulled from the shared bus's slot. After
// every step the containers and drives vyxcli lists agree with what the
// adapters hold and, once the agent has read the change, with the MIB.
// VYX_RANDOM_SEED replays another run.
TEST_F(SnmpRowsFollow, RandomStepsOnPartnersAgreeAcrossTheViews) {
    unsigned seed = 40;
    if (const char* s = std::getenv("VYX_RANDOM_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    constexpr int kSteps = 48;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The pair above, with its empty slot on the shared bus.
    ASSERT_NO_FATAL_FAILURE(StartAll(kPair, {}, "2"));

    const std::vector<std::string> shared = {"(2,0,0)", "(2,1,0)", "(2,2,0)"};
    std::string set;  // the disk set's two drives' ids, while there is one
    int setOwner = -1;  // -1 no set, 2 released
    bool slotFilled = false, slotPulled = false;
    std::string step;

    // The containers and drives of both adapters as vyxcli lists them.
    auto cli = [&](Containers& containers, Drives& drives) {
        containers.clear();
        drives.clear();
        for (int a = 0; a < 2; ++a) {
            const std::string out = On(a, "container list\ndisk list");
            const Containers c = CliContainerDisks(out, a);
            containers.insert(c.begin(), c.end());
            const Drives d = CliDrives(out, a);
            drives.insert(d.begin(), d.end());
        }
    };
    // The containers' numbers each adapter holds and its drives present.
    auto adapters = [&](std::set<std::string>& numbers, std::set<std::string>& present) {
        numbers.clear();
        present.clear();
        for (int a = 0; a < 2; ++a) {
            for (const std::string& n : CtlWords(emu.ctl("container " + std::to_string(a) + " list")))
                numbers.insert(std::to_string(a + 1) + ":" + n);
            for (const std::string& d : CtlWords(emu.ctl("disk " + std::to_string(a) + " list")))
                if (d.find('(') == std::string::npos) present.insert(std::to_string(a + 1) + ":" + d);
        }
    };

    Containers containers;
    Drives drives;
    std::string history;
    for (int i = 0; i <= kSteps; ++i) {
        const int a = pick(2);
        const std::string on = "vyx" + std::to_string(a) + ": ";
        std::string out;
        if (i == 0) {
            step = "(start)";
        } else {
            switch (pick(10)) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // A drive of the adapter's own, of the shared ones, or the
                // one pushed into the shared bus's slot (which may be out).
                const int d = pick(5);
                const std::string drive = d == 3 ? "(0,0,0)" : d == 4 ? "(2,3,0)" : shared[d];
                step = "container create volume (" + drive + ",64M)";
                out = On(a, step);
                step = on + step;
                break;
            }
            case 4:
            case 5: {
                std::vector<std::string> mine;
                for (const std::string& c : containers)
                    if (c.rfind(std::to_string(a + 1) + ":", 0) == 0) mine.push_back(c.substr(2, c.find(' ') - 2));
                if (mine.empty()) {
                    step = on + "(no container to delete)";
                    break;
                }
                step = "container delete " + mine[pick(static_cast<int>(mine.size()))];
                out = On(a, step);
                step = on + step;
                break;
            }
            case 6:
            case 7: {
                if (setOwner == -1) {
                    const int x = pick(3), y = (x + 1 + pick(2)) % 3;
                    step = "disk_set create /label=DS1 " + shared[x] + " " + shared[y];
                    out = On(a, step);
                    std::smatch m;
                    if (std::regex_search(out, m, std::regex("\n(0x[0-9a-f]+) (0x[0-9a-f]+)\n"))) {
                        set = m[1].str() + " " + m[2].str();
                        setOwner = a;
                    }
                } else if (setOwner == 2) {
                    step = "disk_set takeownership " + set;
                    out = On(a, step);
                    if (out.find("Command Error") == std::string::npos) setOwner = a;
                } else if (pick(3) == 0) {
                    step = "disk_set delete " + set;
                    out = On(a, step);
                    if (out.find("Command Error") == std::string::npos) setOwner = -1;
                } else {
                    step = "disk_set releaseownership " + set;
                    out = On(a, step);
                    if (out.find("Command Error") == std::string::npos) setOwner = 2;
                }
                step = on + step;
                break;
            }
            default: {
                step = !slotFilled || slotPulled ? "enclosure 0 0 slot 0 insert 2097152" : "enclosure 0 0 slot 0 remove";
                out = emu.ctl(step);
                if (out.rfind("ok", 0) == 0) {
                    slotPulled = slotFilled && !slotPulled;
                    slotFilled = true;
                }
                step = "ctl: " + step;
                break;
            }
            }
        }
        history += "  " + std::to_string(i) + " " + step + "\n";
        const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(i) + ": " + step;
        SCOPED_TRACE(where);

        cli(containers, drives);
        std::set<std::string> numbers, present, listedNumbers, listedDrives;
        adapters(numbers, present);
        for (const std::string& c : containers) listedNumbers.insert(c.substr(0, c.find(' ')));
        for (const auto& d : drives) listedDrives.insert(d.first);
        // Every container listed is one the adapter holds (one on a drive of
        // a disk set the adapter does not own is not listed).
        for (const std::string& n : listedNumbers)
            ASSERT_EQ(numbers.count(n), 1u) << n << " is not held\n" << out << "steps:\n" << history;
        ASSERT_EQ(listedDrives, present) << "vyxcli against the adapters\n" << out << "steps:\n" << history;
        // Each host disk is a whole name, and no two containers present one.
        std::map<std::string, std::string> hostDisks;
        for (const std::string& c : containers) {
            const std::string disk = c.substr(c.find(' ') + 1);
            if (disk == "None") continue;
            ASSERT_TRUE(std::regex_match(disk, std::regex("/dev/rdsk/c\\d+t\\d+d\\d+")))
                << c << "\nsteps:\n" << history;
            ASSERT_TRUE(hostDisks.emplace(disk, c).second) << c << " and " << hostDisks[disk] << "\nsteps:\n" << history;
        }
        Containers seenContainers;
        Drives seenDrives;
        ASSERT_TRUE(WaitFor(
            [&] {
                return (seenContainers = MibContainerDisks(snmpd)) == containers &&
                       (seenDrives = MibDrives(snmpd)) == drives;
            },
            30000))
            << where << "\nvyxcli containers:" << Show(containers) << "\nMIB containers:  " << Show(seenContainers)
            << "\nvyxcli drives:\n" << Show(drives) << "MIB drives:\n" << Show(seenDrives) << out << "steps:\n"
            << history << agent->Output();
    }
    StopAgent();
}

namespace {

// "A:N" (A the adapter's row index) -> the container's usage (shown as
// the drives are).
using Usages = std::map<std::string, std::string>;

// The usage word of each container row `container list` shows: the word
// before the first member's C:ID:L, or the row's last word without members.
Usages CliContainerUsages(const std::string& out, int adapter) {
    Usages u;
    const size_t from = out.find("Executing: container list");
    if (from == std::string::npos) return {{"?", "<no container list>"}};
    const size_t to = out.find("Executing: ", from + 1);
    std::istringstream in(out.substr(from, to == std::string::npos ? std::string::npos : to - from));
    const std::regex row("^ *(\\d+) +[A-Za-z].*$");
    const std::regex member("^\\d+:\\d+:\\d+$");
    std::string l;
    std::smatch m;
    while (std::getline(in, l)) {
        if (!std::regex_match(l, m, row)) continue;
        std::istringstream words(l);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        std::string usage = w.back();
        for (size_t i = 1; i < w.size(); ++i)
            if (std::regex_match(w[i], member)) {
                usage = w[i - 1];
                break;
            }
        u[std::to_string(adapter + 1) + ":" + m[1].str()] = usage;
    }
    return u;
}

}  // namespace

// One rule over the events the emulator can raise: the end (and the start)
// of every kind of job, whether a client or the adapter started it, ended
// well, failed or stopped; drives pulled and pushed; containers made and
// deleted by another client; an adapter hung and back, and one whose task
// list cannot be read. After each, once the adapters have been quiet, the
// MIB's container and drive rows are what vyxcli lists; while an adapter
// cannot be read, it and every row it had are served with status unknown
// (2), the rows read before standing.
TEST_F(SnmpRowsFollow, AfterEveryEventTheMibShowsWhatVyxcliShows) {
    // vyx0 the default layout (a volume, a mirror, a RAID-5, an empty
    // enclosure slot at 0:3:0); vyx1 two disks and a volume. A reply
    // time-out of 400 ms: a hung adapter is found soon.
    const std::string config = R"({"adapters":[{"index":0},)" + Adapters(2).substr(Adapters(2).find("{\"index\":1"));
    ASSERT_NO_FATAL_FAILURE(StartAll(config, {}, "2", 400));

    struct View {
        Usages containers;
        Drives drives;
        bool operator==(const View& o) const { return containers == o.containers && drives == o.drives; }
    };
    auto cliView = [&](const std::vector<int>& adapters) {
        View v;
        for (int a : adapters) {
            const std::string out = On(a, "container list\ndisk list");
            const Usages c = CliContainerUsages(out, a);
            v.containers.insert(c.begin(), c.end());
            const Drives d = CliDrives(out, a);
            v.drives.insert(d.begin(), d.end());
        }
        return v;
    };
    auto mibView = [&] {
        View v;
        for (const auto& [row, cols] : ParseTable(snmpd.BulkWalk(Oid(".4.1")).output, Oid(".4.1"))) {
            auto col = [&](int c) {
                auto it = cols.find(c);
                return it == cols.end() ? std::string("?") : it->second;
            };
            v.containers[col(2) + ":" + col(3)] = col(7);
        }
        v.drives = MibDrives(snmpd);
        return v;
    };
    std::string history;
    // What vyxcli shows of the adapters, asked again once a second at most:
    // a failed job stays listed for a while, and its container is listed
    // otherwise once it goes. (A loaded host makes each look at the MIB
    // slow, so the looks are not counted.)
    struct CliAsked {
        View view;
        std::chrono::steady_clock::time_point at;
    };
    auto askCli = [&](CliAsked& asked, const std::vector<int>& adapters, bool now) {
        if (!now && std::chrono::steady_clock::now() - asked.at < std::chrono::seconds(1)) return;
        asked.view = cliView(adapters);
        asked.at = std::chrono::steady_clock::now();
    };
    // The MIB shows what vyxcli shows of every adapter. vyxcli is asked once
    // more before the MIB is said to differ.
    auto agrees = [&](const std::string& step) -> ::testing::AssertionResult {
        history += "  " + step + "\n";
        CliAsked cli;
        askCli(cli, {0, 1}, true);
        View& want = cli.view;
        View seen;
        if (WaitFor(
                [&] {
                    askCli(cli, {0, 1}, false);
                    return (seen = mibView()) == want;
                },
                kFollowMs))
            return ::testing::AssertionSuccess();
        askCli(cli, {0, 1}, true);
        if ((seen = mibView()) == want) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "after " << step << "\nvyxcli containers:\n" << Show(want.containers) << "MIB containers:\n"
               << Show(seen.containers) << "vyxcli drives:\n" << Show(want.drives) << "MIB drives:\n"
               << Show(seen.drives) << "steps:\n" << history;
    };
    // Adapter row 2 and every row it had are unknown, the rows read before
    // standing; the other adapter's rows are what vyxcli shows.
    auto unknown = [&](const View& before, const std::string& step) -> ::testing::AssertionResult {
        history += "  " + step + "\n";
        CliAsked cli;
        askCli(cli, {0}, true);
        const View& other = cli.view;
        std::string why;
        const bool ok = WaitFor(
            [&] {
                askCli(cli, {0}, false);
                why.clear();
                if (WalkTable(3).find(Oid(".3.1.6.2") + " = INTEGER: 2") == std::string::npos) why += "adapter status\n";
                View seen = mibView();
                for (const auto& [k, v] : before.containers)
                    if (k.rfind("2:", 0) == 0 && seen.containers.count(k) == 0) why += "container " + k + " gone\n";
                for (const auto& [k, v] : before.drives)
                    if (k.rfind("2:", 0) == 0 && seen.drives.count(k) == 0) why += "drive " + k + " gone\n";
                for (const auto& [row, cols] : ParseTable(WalkTable(4), Oid(".4.1")))
                    if (cols.count(2) && cols.at(2) == "2" && cols.count(8) && cols.at(8) != "2")
                        why += "container row " + std::to_string(row) + " status " + cols.at(8) + "\n";
                for (const auto& [row, cols] : ParseTable(WalkTable(5), Oid(".5.1")))
                    if (cols.count(2) && cols.at(2) == "2" && cols.count(13) && cols.at(13) != "2")
                        why += "drive row " + std::to_string(row) + " status " + cols.at(13) + "\n";
                for (auto it = seen.containers.begin(); it != seen.containers.end();)
                    it = it->first.rfind("2:", 0) == 0 ? seen.containers.erase(it) : std::next(it);
                for (auto it = seen.drives.begin(); it != seen.drives.end();)
                    it = it->first.rfind("2:", 0) == 0 ? seen.drives.erase(it) : std::next(it);
                if (!(seen == other)) why += "adapter 1's rows\n";
                return why.empty();
            },
            kFollowMs);
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "after " << step << ":\n"
                                             << why << WalkTable(3) << WalkTable(4) << WalkTable(5) << "steps:\n"
                                             << history;
    };

    ASSERT_TRUE(agrees("(start)")) << agent->Output();
    std::string lastJob;
    // A control command of the emulator; a started job's id is kept.
    auto ctl = [&](const std::string& command) {
        const std::string answer = emu.ctl(command);
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << command << ": " << answer;
        if (command.find(" start ") != std::string::npos) lastJob = answer.substr(3);
        return command;
    };
    // A vyxcli command (with the cluster-only rows); the job it started on
    // vyx0 (held) is the last one listed.
    auto cli = [&](const std::string& command, int adapter = 0) {
        const std::string out = On(adapter, command);
        EXPECT_EQ(out.find("Command Error"), std::string::npos) << out;
        const std::string jobs = emu.ctl("job 0 list");
        const size_t at = jobs.rfind(' ');
        lastJob = jobs.substr(at + 1, jobs.find(':', at) - at - 1);
        return "vyx" + std::to_string(adapter) + ": " + command;
    };
    auto finish = [&] { return ctl("job 0 finish " + lastJob); };
    auto fail = [&] { return ctl("job 0 fail " + lastJob); };

    // Jobs: a zero and a clear started with vyxcli, held so that their
    // start and end are events of their own.
    ASSERT_TRUE(agrees(ctl("job 0 hold new")));
    ASSERT_TRUE(agrees(ctl("enclosure 0 0 slot 3 insert")));
    ASSERT_TRUE(agrees(cli("disk initialize /always (0,3,0)")));
    ASSERT_TRUE(agrees(cli("disk zero /always (0,3,0)")));
    ASSERT_TRUE(agrees(finish()));
    ASSERT_TRUE(agrees(cli("container clear /always 0")));
    ASSERT_TRUE(agrees(finish()));
    // Every kind the adapter runs, started by the adapter itself, ended
    // well or failed in turn.
    struct Kind {
        const char* start;
        bool fails;
    };
    const Kind kinds[] = {
        {"101 container 2", false}, {"101 container 1", true},  {"102 container 1", false},
        {"103 container 1", true},  {"105 container 0", false}, {"107 container 2", true},
        {"108 container 0", false}, {"111 container 0", true},  {"300 container 0", false},
        {"301 container 1", true},  {"302 container 2", false}, {"303 container 0", true},
        {"2 disk 1 0 0", false},    {"3 disk 0 0 0", true},     {"4 disk 0 1 0", false},
        {"5 disk 0 2 0", true},     {"400", false},
    };
    for (const Kind& k : kinds) {
        ASSERT_TRUE(agrees(ctl(std::string("job 0 start ") + k.start + " total 100 hold")));
        ASSERT_TRUE(agrees(k.fails ? fail() : finish()));
    }
    // Rebuilds of a dead member, of the mirror and of the RAID-5.
    ASSERT_TRUE(agrees(ctl("disk 0 dead 1 0 0")));
    ASSERT_TRUE(agrees(ctl("job 0 start 110 container 1 total 100 hold")));
    ASSERT_TRUE(agrees(finish()));
    ASSERT_TRUE(agrees(ctl("job 0 start 106 container 2 total 100 hold")));
    ASSERT_TRUE(agrees(finish()));
    // Drives pulled and pushed; containers made and deleted by a client.
    ASSERT_TRUE(agrees(ctl("disk 0 remove 2 4 0")));
    ASSERT_TRUE(agrees(ctl("disk 0 restore 2 4 0")));
    ASSERT_TRUE(agrees(ctl("enclosure 0 0 slot 3 remove")));
    ASSERT_TRUE(agrees(ctl("enclosure 0 0 slot 3 insert")));
    ASSERT_TRUE(agrees(cli("container create volume ((0,2,0),64M)")));
    ASSERT_TRUE(agrees(cli("container delete 0", 1)));

    // vyx1 cannot be read (it hangs; its task list is refused); a change of
    // its own asks for its reading, which fails. It is served as unknown
    // until it can be read, then whole.
    const View before = mibView();
    ASSERT_TRUE(agrees(ctl("job 0 release new")));
    auto unreadable = [&](const std::string& fault, const std::string& mend) {
        ASSERT_EQ(emu.ctl(fault), "ok");
        ASSERT_EQ(emu.ctl("aif 1 700 1 0 4 0").rfind("ok", 0), 0u);
        ASSERT_TRUE(unknown(before, fault)) << agent->Output();
        ASSERT_TRUE(agrees(ctl(mend))) << agent->Output();
        EXPECT_TRUE(
            WaitFor([&] { return WalkTable(3).find(Oid(".3.1.6.2") + " = INTEGER: 3") != std::string::npos; },
                    kFollowMs))
            << agent->Output();
        ASSERT_TRUE(agrees("read whole")) << agent->Output();
    };
    unreadable("hang 1 on", "hang 1 off");
    if (HasFatalFailure()) return;
    unreadable("fail fib 700 adapter 1 errno EIO always", "clear faults");
    if (HasFatalFailure()) return;
    StopAgent();
}
