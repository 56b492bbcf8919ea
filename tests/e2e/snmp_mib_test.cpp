// vyxsnmpd's MIB filled from two emulated adapters, walked through net-snmp's
// snmpd and compared with what vyxcli lists for the same adapters; the agent
// when the emulator goes away.
#include <memory>
#include <regex>
#include <set>

#include "emulator_fixture.h"
#include "framework/handler_support.h"
#include "snmp_harness.h"

using namespace snmptest;

namespace {

// Two adapters: containers of several kinds (a multilevel volume of stripes
// and a snapshot pair among them) on disks of several buses.
const char* const kTwoAdapters = R"({"adapters":[
 {"index":0,"buses":3,
  "disks":[{"bus":0,"target":0,"lun":0,"size":18351959040},{"bus":0,"target":1,"lun":0,"size":18351959040},
           {"bus":0,"target":2,"lun":0,"size":18351959040},{"bus":1,"target":0,"lun":0,"size":18351959040},
           {"bus":1,"target":1,"lun":0,"size":18351959040},{"bus":2,"target":4,"lun":0,"size":18351959040}],
  "containers":[
   {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}]},
   {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":1073741824},{"disk":[1,0,0],"size":1073741824}]},
   {"number":2,"type":"raid5","chunk":65536,"members":[{"disk":[0,2,0],"size":1073741824},
     {"disk":[1,1,0],"size":1073741824},{"disk":[2,4,0],"size":1073741824}]},
   {"number":3,"type":"stripe","members":[{"disk":[0,0,0],"size":536870912},{"disk":[0,1,0],"size":536870912}]},
   {"number":5,"type":"stripe","members":[{"disk":[1,0,0],"size":536870912},{"disk":[1,1,0],"size":536870912}]},
   {"number":6,"type":"stripe","members":[{"disk":[0,2,0],"size":536870912},{"disk":[2,4,0],"size":536870912}]},
   {"number":4,"type":"volume","members":[{"container":5},{"container":6}]}]},
 {"index":1,"buses":2,
  "disks":[{"bus":0,"target":0,"lun":0,"size":9175979520,"vendor":"SEAGATE","product":"ST39236LW","revision":"0004"},{"bus":0,"target":3,"lun":0,"size":9175979520},
           {"bus":1,"target":2,"lun":0,"size":9175979520}],
  "containers":[
   {"number":0,"type":"mirror","members":[{"disk":[0,0,0],"size":1073741824},{"disk":[1,2,0],"size":1073741824}]},
   {"number":5,"type":"volume","members":[{"disk":[0,3,0],"size":2147483648}]},
   {"number":1,"type":"volume","members":[{"disk":[0,3,0],"size":268435456}]},
   {"number":2,"type":"volume","members":[{"disk":[1,2,0],"size":1073741824}]},
   {"number":3,"type":"snapshot","source":1,"backing":2}]}]})";

std::string Oid(const std::string& tail) { return std::string(kBase) + tail; }

// One walked object: its identifier below the base and its value.
struct Walked {
    std::vector<uint32_t> arcs;  // below the base
    std::string type;
    std::string value;  // STRING values without their quotes
};

std::vector<Walked> ParseWalk(const std::string& output) {
    std::vector<Walked> out;
    std::istringstream in(output);
    std::string line;
    const std::string prefix = std::string(".") + kBase + ".";
    static const std::regex kLine(R"(^(\S+) = ([A-Za-z0-9]+): (.*)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, kLine) || m[1].str().rfind(prefix, 0) != 0) continue;
        Walked w;
        std::istringstream arcs(m[1].str().substr(prefix.size()));
        std::string arc;
        while (std::getline(arcs, arc, '.')) w.arcs.push_back(static_cast<uint32_t>(std::stoul(arc)));
        w.type = m[2];
        w.value = m[3];
        if (w.type == "STRING" && w.value.size() >= 2 && w.value.front() == '"') w.value = w.value.substr(1, w.value.size() - 2);
        out.push_back(w);
    }
    return out;
}

// A table of the walk: column -> row -> value.
using Table = std::map<uint32_t, std::map<uint32_t, std::string>>;

Table TableOf(const std::vector<Walked>& walk, uint32_t table) {
    Table t;
    for (const Walked& w : walk)
        if (w.arcs.size() == 4 && w.arcs[0] == table && w.arcs[1] == 1) t[w.arcs[2]][w.arcs[3]] = w.value;
    return t;
}

std::string SizeText(uint64_t bytes) {
    char text[16];
    return SpaceSize2Text(bytes, text, 1);
}

// One container as vyxcli lists it.
struct Listed {
    uint32_t number = 0;
    bool member = false;  // a member row of a multilevel container
    std::string usage;
    std::string size;
    std::string special;
    std::vector<std::string> extents;  // "C:ID:L Offset:Size"
};

std::vector<Listed> ParseContainerList(const std::string& output) {
    std::vector<Listed> out;
    std::istringstream in(output);
    std::string line;
    // A snapshot pair's rows name the container that holds their data too
    // ("1+63").
    static const std::regex kRow(R"(^( |   )(\d+)(?:\+ *\d+)? +(\S+) +(\S+) .*)");
    static const std::regex kExtent(R"((\d:\d\d:\d) ( *[0-9.]+[ KMGT]?B: *[0-9.]+[ KMGT]?B))");
    static const std::regex kSpecial(R"(^ (/dev/rdsk/\S+))");
    bool inList = false;
    while (std::getline(in, line)) {
        if (line.find("Executing: container list") != std::string::npos) {
            inList = true;
            continue;
        }
        if (line.find("Executing:") != std::string::npos) inList = false;
        if (!inList || line.rfind("-----", 0) == 0) continue;
        std::smatch m;
        if (std::regex_match(line, m, kRow)) {
            Listed l;
            l.number = static_cast<uint32_t>(std::stoul(m[2]));
            l.member = m[1].str().size() == 3;
            l.size = m[4];
            // Usage sits in its own column; member rows leave it empty.
            if (line.size() > 31) {
                std::istringstream u(line.substr(31, 8));
                u >> l.usage;
            }
            out.push_back(l);
        } else if (!out.empty() && std::regex_search(line, m, kSpecial)) {
            out.back().special = m[1];
        }
        if (out.empty()) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), kExtent), end; it != end; ++it)
            out.back().extents.push_back((*it)[1].str() + " " + (*it)[2].str());
    }
    return out;
}

// One device as vyxcli's disk list /full shows it.
struct ListedDevice {
    std::string address;  // "C:ID:L"
    std::string type;     // "Disk" or "Processor"
    std::string vendor, product, revision;
    std::string blocks, bytesPerBlock, usage;  // disks only
};

std::string Trimmed(const std::string& s) {
    const size_t from = s.find_first_not_of(' ');
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(' ') - from + 1);
}

std::string Field(const std::string& line, size_t at, size_t width) {
    return at < line.size() ? Trimmed(line.substr(at, width)) : "";
}

// The rows of disk list /full: fixed columns after the heading's rule.
std::vector<ListedDevice> ParseDiskList(const std::string& output) {
    std::vector<ListedDevice> out;
    std::istringstream in(output);
    std::string line;
    static const std::regex kRow(R"(^\d:\d\d:\d   (Disk|Processor) .*)");
    bool inList = false;
    while (std::getline(in, line)) {
        if (line.find("Executing: disk list") != std::string::npos) {
            inList = true;
            continue;
        }
        if (line.find("Executing:") != std::string::npos) inList = false;
        if (!inList || !std::regex_match(line, kRow)) continue;
        ListedDevice d;
        d.address = line.substr(0, 6);
        d.type = Field(line, 9, 14);
        d.vendor = Field(line, 42, 8);
        d.product = Field(line, 52, 16);
        d.revision = Field(line, 70, 4);
        d.blocks = Field(line, 76, 9);
        d.bytesPerBlock = Field(line, 86, 11);
        d.usage = Field(line, 98, 15);
        out.push_back(d);
    }
    return out;
}

class SnmpMib : public ::testing::Test {
protected:
    void StartAll(const std::string& config, const std::string& adapters) {
        ASSERT_TRUE(emu.start(config)) << emu.lastError();
        ASSERT_TRUE(snmpd.Start()) << Slurp(dir.path() + "/snmpd.out");
        WriteAgentFilesAt(emu.root(), snmpd.smuxPort());
        agent = std::make_unique<Agent>(dir, emu.root());
        agent->Start();
        ASSERT_TRUE(WaitFor([&] { return snmpd.Get(Oid(".2.0")).output.find("INTEGER: " + adapters) != std::string::npos; },
                            20000))
            << agent->Output();
        // The adapters are opened and read once the start-up is complete.
        ASSERT_TRUE(WaitFor([&] { return agent->Output().find("aps_initialize: complete") != std::string::npos; },
                            20000))
            << agent->Output();
    }
    std::string Cli(int adapter, const std::string& commands) {
        return snmptest::Run("env VYX_ROOT='" + emu.root() + "' " + VYXCLI_BIN + " open vyx" + std::to_string(adapter) +
                   " : " + commands + " : close")
            .output;
    }
    std::string CliList(int adapter) { return Cli(adapter, "container list"); }
    TempDir dir;
    EmulatorFixture emu;
    Snmpd snmpd{dir};
    std::unique_ptr<Agent> agent;
};

}  // namespace

TEST_F(SnmpMib, TwoAdaptersAgreeWithTheCommandLine) {
    StartAll(kTwoAdapters, "2");

    CommandResult walk = snmpd.Walk(kBase);
    ASSERT_EQ(walk.status, 0) << walk.output;
    std::vector<Walked> objects = ParseWalk(walk.output);
    ASSERT_GT(objects.size(), 100u);
    for (size_t i = 1; i < objects.size(); ++i)
        ASSERT_TRUE(objects[i - 1].arcs < objects[i].arcs) << "not increasing at " << i;
    // A bulk walk sees the same objects.
    EXPECT_EQ(snmpd.BulkWalk(kBase).output, walk.output);

    // Scalars and the adapter table.
    Table adapters = TableOf(objects, 3);
    EXPECT_EQ(adapters[1], (std::map<uint32_t, std::string>{{1, "1"}, {2, "2"}}));
    EXPECT_EQ(adapters[2], (std::map<uint32_t, std::string>{{1, "VYX0"}, {2, "VYX1"}}));
    EXPECT_EQ(adapters[5], (std::map<uint32_t, std::string>{{1, "3"}, {2, "2"}}));  // channels
    EXPECT_EQ(adapters[6], (std::map<uint32_t, std::string>{{1, "3"}, {2, "3"}}));  // status
    // The scalars: the adapter count is the adapter table's row count, and
    // every row of the other tables names one of those adapters.
    std::map<std::vector<uint32_t>, std::string> scalars;
    for (const Walked& w : objects)
        if (w.arcs.size() == 2 && w.arcs[1] == 0) scalars[w.arcs] = w.value;
    const std::vector<uint32_t> version{1, 0}, count{2, 0};
    EXPECT_FALSE(scalars[version].empty());
    EXPECT_EQ(scalars[count], std::to_string(adapters[1].size()));

    Table containers = TableOf(objects, 4);
    Table devices = TableOf(objects, 5);
    Table links = TableOf(objects, 6);
    for (Table* t : {&containers, &devices, &links})
        for (const auto& row : (*t)[2]) EXPECT_TRUE(adapters[1].count(std::stoul(row.second))) << row.second;
    {
        // Every device row against vyxcli's disk list of its adapter: the
        // same devices in the same order, numbered over all adapters.
        const std::map<std::string, std::string> kUsage = {
            {"Not Initialized", "Not in use."}, {"Initialized", "Initialized."}, {"DOS", "Native"},
            {"Offline", "Offline"},             {"Unowned", "Unowned"},         {"Detached", "Detached"}};
        size_t devicesListed = 0;
        for (int adapter = 1; adapter <= 2; ++adapter) {
            SCOPED_TRACE("adapter " + std::to_string(adapter));
            const std::string out = Cli(adapter - 1, "disk list /full");
            std::vector<ListedDevice> listed = ParseDiskList(out);
            ASSERT_FALSE(listed.empty()) << out;
            std::vector<uint32_t> rows;
            for (const auto& row : devices[2])
                if (row.second == std::to_string(adapter)) rows.push_back(row.first);
            ASSERT_EQ(rows.size(), listed.size()) << out;
            for (size_t i = 0; i < listed.size(); ++i) {
                const ListedDevice& l = listed[i];
                const uint32_t row = rows[i];
                SCOPED_TRACE(l.address);
                EXPECT_EQ(devices[1][row], std::to_string(row));
                EXPECT_EQ(row, devicesListed + i + 1);
                char addr[16];
                std::snprintf(addr, sizeof addr, "%s:%02d:%s", devices[3][row].c_str(), std::stoi(devices[4][row]),
                              devices[5][row].c_str());
                EXPECT_EQ(addr, l.address);
                EXPECT_EQ(devices[6][row], l.type == "Disk" ? "0" : "3");
                EXPECT_EQ(Trimmed(devices[7][row]), l.vendor);
                EXPECT_EQ(Trimmed(devices[8][row]), l.product);
                EXPECT_EQ(Trimmed(devices[9][row]), l.revision);
                if (l.type != "Disk") continue;
                EXPECT_EQ(devices[10][row], l.blocks);
                EXPECT_EQ(devices[11][row], l.bytesPerBlock);
                ASSERT_TRUE(kUsage.count(l.usage)) << l.usage;
                EXPECT_EQ(devices[12][row], kUsage.at(l.usage));
                EXPECT_EQ(devices[13][row], "3");
            }
            devicesListed += listed.size();
        }
        EXPECT_EQ(devicesListed, devices[1].size());
        // The comparison saw the configured inquiry and capacity.
        EXPECT_EQ(devices[7][7], "SEAGATE ");
        EXPECT_EQ(devices[8][7], "ST39236LW       ");
        EXPECT_EQ(devices[10][7], std::to_string(9175979520ull / 512));
    }

    const std::map<std::pair<int, uint32_t>, std::string> kTypes = {
        {{1, 0}, "Volume"}, {{1, 1}, "Mirror"}, {{1, 2}, "RAID 5"}, {{1, 3}, "Stripe"}, {{1, 4}, "Volume of Stripes"},
        {{1, 5}, "Stripe"}, {{1, 6}, "Stripe"}, {{2, 0}, "Mirror"}, {{2, 5}, "Volume"},
        {{2, 1}, "Snap Shotted"}, {{2, 3}, "Snap Shot"}};
    // Each adapter presents its containers at a host instance of its own:
    // no two container rows, of one adapter or of two, name one host disk.
    {
        std::map<std::string, uint32_t> rowOfSpecial;
        size_t presented = 0;
        for (const auto& row : containers[5]) {
            if (row.second == "None") continue;
            ++presented;
            EXPECT_TRUE(rowOfSpecial.emplace(row.second, row.first).second)
                << row.second << " is named by rows " << rowOfSpecial[row.second] << " and " << row.first;
        }
        std::set<std::string> adaptersPresenting;
        for (const auto& row : containers[5])
            if (row.second != "None") adaptersPresenting.insert(containers[2][row.first]);
        EXPECT_EQ(adaptersPresenting.size(), 2u) << "both adapters present containers to the host";
        EXPECT_GT(presented, 2u);
    }

    size_t rowsSeen = 0;
    for (int adapter = 1; adapter <= 2; ++adapter) {
        SCOPED_TRACE("adapter " + std::to_string(adapter));
        std::vector<Listed> listed = ParseContainerList(CliList(adapter - 1));
        ASSERT_FALSE(listed.empty());
        // The MIB's rows of this adapter, by container number, with their
        // ordinal on the adapter.
        std::map<uint32_t, uint32_t> rowOf;
        std::map<uint32_t, int> ordinalOf;
        int ordinal = 0;
        for (const auto& row : containers[2])
            if (row.second == std::to_string(adapter)) {
                rowOf[static_cast<uint32_t>(std::stoul(containers[3][row.first]))] = row.first;
                ordinalOf[static_cast<uint32_t>(std::stoul(containers[3][row.first]))] = ++ordinal;
            }
        std::set<uint32_t> listedNumbers;
        for (const Listed& l : listed) listedNumbers.insert(l.number);
        std::set<uint32_t> mibNumbers;
        for (const auto& r : rowOf) mibNumbers.insert(r.first);
        EXPECT_EQ(mibNumbers, listedNumbers);
        // The snapshot pair under the user's numbers; the containers holding
        // their data (the backing, the source's hidden home) are no rows.
        if (adapter == 2) {
            EXPECT_EQ(listedNumbers, (std::set<uint32_t>{0, 1, 3, 5}));
        }

        std::map<uint32_t, std::vector<std::string>> extentsOf;
        for (const Listed& l : listed) extentsOf[l.number] = l.extents;
        for (const Listed& l : listed) {
            SCOPED_TRACE("container " + std::to_string(l.number));
            ASSERT_TRUE(rowOf.count(l.number));
            const uint32_t row = rowOf[l.number];
            ++rowsSeen;
            EXPECT_EQ(containers[5][row], l.special.empty() ? "None" : l.special);
            EXPECT_EQ(SizeText(std::stoull(containers[4][row]) << 20), l.size);
            if (!l.member) {
                EXPECT_EQ(containers[7][row], l.usage);
            }
            EXPECT_EQ(containers[8][row], "3");
            EXPECT_EQ(containers[6][row], kTypes.at({adapter, l.number}));

            // The links of this container: its own extents, or those of its
            // member containers one level down.
            std::vector<std::string> want = l.extents;
            if (want.empty())
                for (const Listed& m : listed)
                    if (m.member && m.number != l.number && l.number == 4 && adapter == 1)
                        want.insert(want.end(), m.extents.begin(), m.extents.end());
            std::vector<std::string> got;
            for (const auto& link : links[2]) {
                if (link.second != std::to_string(adapter) ||
                    links[3][link.first] != std::to_string(ordinalOf[l.number]))
                    continue;
                uint64_t start = (uint64_t(std::stoul(links[6][link.first])) << 32) |
                                 uint32_t(std::stol(links[5][link.first]));
                uint64_t size = (uint64_t(std::stoul(links[8][link.first])) << 32) |
                                uint32_t(std::stol(links[7][link.first]));
                std::string where = "?";
                long dev = std::stol(links[4][link.first]);
                if (dev > 0) {
                    for (const auto& d : devices[2]) {
                        if (d.second != std::to_string(adapter)) continue;
                        if (--dev == 0) {
                            char addr[16];
                            std::snprintf(addr, sizeof addr, "%s:%02d:%s", devices[3][d.first].c_str(),
                                          std::stoi(devices[4][d.first]), devices[5][d.first].c_str());
                            where = addr;
                        }
                    }
                }
                got.push_back(where + " " + SizeText(start) + ":" + SizeText(size));
            }
            for (std::string& w : want) {
                // vyxcli pads the offset and size; compare the words alone.
                w = std::regex_replace(w, std::regex(": +"), ":");
                w = std::regex_replace(w, std::regex(" +([0-9.]+[ KMGT]?B):"), " $1:");
            }
            for (std::string& g : got) g = std::regex_replace(g, std::regex(": +"), ":");
            EXPECT_EQ(got, want);
        }
    }
    EXPECT_EQ(rowsSeen, containers[1].size());
    agent->proc().Signal(SIGTERM);
    EXPECT_EQ(agent->proc().WaitExit(20000), std::optional<int>(0)) << agent->Output();
}

namespace {

// Disks of 2^31 - 1, 2^31 and 2^32-1 blocks; SMART counters and snapshot
// counters at the same edges; 3 GiB of adapter memory; extents of exactly
// 2 GiB, from 2 GiB + 64 KiB and past 4 GiB; a stripe of volumes.
const char* const kEdgeCounts = R"({"adapters":[{"index":0,"buses":3,"infoWords":{"5":3221225472},
 "disks":[{"bus":0,"target":0,"lun":0,"size":18351959040},
          {"bus":0,"target":1,"lun":0,"size":1099511627776,"smartErrors":2147483648,
           "smartPage":{"flags":0,"mrie":6,"interval":4294967295,"reportCount":4294967295}},
          {"bus":0,"target":2,"lun":0,"size":2199023255040,"smartErrors":4294967295,
           "smartPage":{"flags":0,"mrie":6,"interval":2147483648,"reportCount":2147483648}},
          {"bus":1,"target":0,"lun":0,"size":1099511627264,"smartErrors":4294967295,
           "smartPage":{"flags":0,"mrie":6,"interval":2147483648,"reportCount":2147483648}}],
 "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}]},
   {"number":1,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}]},
   {"number":2,"type":"snapshot","source":0,"backing":1,
    "stats":{"compact":true,"backingTotal":1000,"backingUsed":4294967295,"totalIos":4294967295,
             "dataCopyIos":2147483648,"compactIos":4294967295}},
   {"number":3,"type":"volume","members":[{"disk":[0,2,0],"size":2147483648}]},
   {"number":4,"type":"volume","members":[{"disk":[0,1,0],"start":65536,"size":2147483648}]},
   {"number":5,"type":"volume","members":[{"disk":[0,1,0],"start":2147549184,"size":33554432}]},
   {"number":6,"type":"volume","members":[{"disk":[0,1,0],"start":6442516480,"size":6442450944}]},
   {"number":7,"type":"volume","members":[{"disk":[1,0,0],"size":1073741824}]},
   {"number":8,"type":"volume","members":[{"disk":[1,0,0],"size":1073741824}]},
   {"number":9,"type":"stripe","members":[{"container":7},{"container":8}]}]}]})";

}  // namespace

// Counts and sizes the adapter gives as unsigned words, at 2^31 and 2^32-1:
// every command that shows one prints it unsigned, and the MIB serves them
// whole as unsigned numbers (Gauge32), never as negative ones; an extent's
// bytes are its upper word x 2^32 + its lower word, as vyxcli lists them.
TEST_F(SnmpMib, UnsignedCountsAtTheEdgeOfTheirWordAreShownWhole) {
    StartAll(kEdgeCounts, "1");
    struct Shown {
        const char* command;
        const char* text;
    };
    const Shown kShown[] = {
        {"disk list", "0:01:0   Disk            2147483648 512         Initialized"},
        {"disk list", "0:02:0   Disk            4294967295 512         Initialized"},
        {"disk list (0,2,0)", "0:02:0   Disk            4294967295 512 "},
        {"disk list (1,0,0)", "1:00:0   Disk            2147483647 512 "},
        {"disk list /full", "  2147483648 512         Initialized"},
        {"disk list /full", "  4294967295 512         Initialized"},
        {"disk show smart /full (0,1,0)", "          N  429496729     4294967295 2147483648\n"},
        {"disk show smart /full (0,2,0)", "          N  214748364     2147483648 4294967295\n"},
        {"disk show smart (0,2,0)", "      4294967295\n"},
        {"container show snapshot 2", "     Backing Used: 429496729 percent\n"},
        {"container show snapshot 2", "       Total I/Os: 4294967295\n   Data Copy I/Os: 2147483648\n"},
        {"container show snapshot 2", "Compact Mode I/Os: 4294967295\n"},
    };
    for (const Shown& row : kShown) {
        SCOPED_TRACE(row.command);
        const std::string out = snmptest::Run("env VYX_ROOT='" + emu.root() + "' " + VYXCLI_BIN +
                                              " clusterforall open vyx0 : '" + row.command + "' : close")
                                    .output;
        EXPECT_NE(out.find(row.text), std::string::npos) << out;
        EXPECT_EQ(out.find("Command Error"), std::string::npos) << out;
        EXPECT_FALSE(std::regex_search(out, std::regex(" -[0-9]"))) << out;
    }

    const CommandResult walk = snmpd.Walk(kBase);
    ASSERT_EQ(walk.status, 0) << walk.output;
    const std::vector<Walked> objects = ParseWalk(walk.output);
    EXPECT_EQ(walk.output.find(" -"), std::string::npos) << walk.output;
    // The columns that can pass 2^31 are unsigned; the others INTEGERs.
    const std::map<std::vector<uint32_t>, std::string> kTypes = {
        {{3, 11}, "Gauge32"}, {{3, 12}, "INTEGER"}, {{4, 4}, "Gauge32"}, {{4, 9}, "INTEGER"}, {{5, 10}, "Gauge32"},
        {{5, 11}, "INTEGER"}, {{6, 4}, "INTEGER"},  {{6, 5}, "Gauge32"}, {{6, 6}, "Gauge32"}, {{6, 7}, "Gauge32"},
        {{6, 8}, "Gauge32"}};
    for (const Walked& w : objects) {
        if (w.arcs.size() != 4) continue;
        auto type = kTypes.find({w.arcs[0], w.arcs[2]});
        if (type == kTypes.end()) continue;
        EXPECT_EQ(w.type, type->second) << w.arcs[0] << ".1." << w.arcs[2];
    }
    const Table adapters = TableOf(objects, 3);
    EXPECT_EQ(adapters.at(11).at(1), "3221225472");
    const Table devices = TableOf(objects, 5);
    const std::map<uint32_t, std::string> blocks = {
        {1, "35843670"}, {2, "2147483648"}, {3, "4294967295"}, {4, "2147483647"}};
    EXPECT_EQ(devices.at(10), blocks) << walk.output;

    // Each extent of the containers on the drive of 2^31 blocks, from its
    // two words, against the command line's listing of the container.
    const Table containers = TableOf(objects, 4);
    const Table links = TableOf(objects, 6);
    const std::vector<Listed> listed = ParseContainerList(CliList(0));
    struct Extent {
        uint32_t container;
        const char* start[2];  // columns 5 and 6
        const char* size[2];   // columns 7 and 8
        const char* listed;
    } const kExtents[] = {
        {4, {"65536", "0"}, {"2147483648", "0"}, "0:01:0 64.0KB:2.00GB"},
        {5, {"2147549184", "0"}, {"33554432", "0"}, "0:01:0 2.00GB:32.0MB"},
        {6, {"2147549184", "1"}, {"2147483648", "1"}, "0:01:0 6.00GB:6.00GB"},
    };
    for (const Extent& e : kExtents) {
        SCOPED_TRACE("container " + std::to_string(e.container));
        uint32_t row = 0;
        for (const auto& c : containers.at(3))
            if (c.second == std::to_string(e.container)) row = c.first;
        ASSERT_NE(row, 0u) << walk.output;
        std::vector<uint32_t> linkRows;
        for (const auto& l : links.at(3))
            if (l.second == std::to_string(row)) linkRows.push_back(l.first);
        ASSERT_EQ(linkRows.size(), 1u) << walk.output;
        const uint32_t link = linkRows[0];
        EXPECT_EQ(links.at(5).at(link), e.start[0]);
        EXPECT_EQ(links.at(6).at(link), e.start[1]);
        EXPECT_EQ(links.at(7).at(link), e.size[0]);
        EXPECT_EQ(links.at(8).at(link), e.size[1]);
        const uint64_t start = (uint64_t(std::stoul(links.at(6).at(link))) << 32) + std::stoul(links.at(5).at(link));
        const uint64_t size = (uint64_t(std::stoul(links.at(8).at(link))) << 32) + std::stoul(links.at(7).at(link));
        EXPECT_EQ(std::regex_replace("0:01:0 " + SizeText(start) + ":" + SizeText(size), std::regex(": +"), ":"),
                  e.listed);
        std::vector<std::string> shown;
        for (const Listed& l : listed) {
            if (l.number != e.container) continue;
            for (std::string x : l.extents) {
                // vyxcli pads the offset and size; compare the words alone.
                x = std::regex_replace(x, std::regex(": +"), ":");
                shown.push_back(std::regex_replace(x, std::regex(" +([0-9.]+[ KMGT]?B):"), " $1:"));
            }
        }
        EXPECT_EQ(shown, std::vector<std::string>{e.listed});
    }
    // A stripe of volumes is the stripe vyxcli lists, healthy.
    {
        uint32_t row = 0;
        for (const auto& c : containers.at(3))
            if (c.second == "9") row = c.first;
        ASSERT_NE(row, 0u) << walk.output;
        EXPECT_EQ(containers.at(6).at(row), "Stripe");
        EXPECT_EQ(containers.at(8).at(row), "3");
        const std::string list = CliList(0);
        EXPECT_TRUE(std::regex_search(list, std::regex("\n 9 +Stripe "))) << list;
    }
    agent->proc().Signal(SIGTERM);
    EXPECT_EQ(agent->proc().WaitExit(20000), std::optional<int>(0)) << agent->Output();
}

// Nothing in the MIB can be written: snmpset of any object, with any type,
// in SNMPv1 and v2c, ends in an error (notWritable; noSuchName in v1) with
// no value echoed, and the MIB and the adapter are as they were.
TEST_F(SnmpMib, EverySetIsRefusedAndChangesNothing) {
    StartAll("", "1");
    const std::string walkBefore = snmpd.Walk(kBase).output;
    const std::string listBefore = CliList(0);
    ASSERT_NE(walkBefore.find(Oid(".6.1.1.1")), std::string::npos) << walkBefore;
    const std::string rows[] = {
        Oid(".1.0") + " s HACKED",                         // the version text
        Oid(".2.0") + " i 5",                              // the adapter count
        Oid(".3.1.2.1") + " s HACKED",                     // an adapter's name
        Oid(".3.1.6.1") + " i 5",                          // an adapter's status
        Oid(".4.1.4.1") + " u 1",                          // a container's size
        Oid(".4.1.6.1") + " s HACKED",                     // a container's type
        Oid(".5.1.13.1") + " s HACKED",                    // a device's status, with the wrong type
        Oid(".6.1.5.1") + " u 0",                          // an extent's start
        Oid(".2.0") + " i 5 " + Oid(".4.1.8.1") + " i 5",  // two at once
        Oid(".3.1.2.9") + " s HACKED",                     // no such row
    };
    for (const std::string& args : rows) {
        for (const char* version : {"1", "2c"}) {
            SCOPED_TRACE(args + " v" + version);
            const CommandResult r = snmpd.Set(args, version);
            EXPECT_NE(r.status, 0) << r.output;
            EXPECT_EQ(r.output.find(" = "), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(std::string(version) == "1" ? "Reason: (noSuchName)" : "Reason: notWritable"),
                      std::string::npos)
                << r.output;
        }
    }
    EXPECT_EQ(snmpd.Walk(kBase).output, walkBefore);
    EXPECT_EQ(CliList(0), listBefore);
    agent->proc().Signal(SIGTERM);
    EXPECT_EQ(agent->proc().WaitExit(20000), std::optional<int>(0)) << agent->Output();
}

// The emulator killed under a running agent: requests are still answered
// from what the agent holds (the adapter list is never read again; its rows
// read before stand, with status unknown), the
// lost driver connection is logged, and SIGTERM still ends the agent with 0.
TEST_F(SnmpMib, EmulatorGoneWhileRunning) {
    StartAll("", "1");
    CommandResult before = snmpd.Walk(Oid(".3"));
    ASSERT_NE(before.output.find("STRING: \"VYX0\""), std::string::npos) << before.output;
    // A container event asks for a reload at the next request.
    ASSERT_EQ(emu.ctl("aif 0 700 1 0 4 0").rfind("ok", 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return agent->Output().find("Trap 3 sent") != std::string::npos; }, 10000))
        << agent->Output();
    ASSERT_EQ(kill(emu.pid(), SIGKILL), 0);

    for (int round = 0; round < 2; ++round) {
        auto start = Clock::now();
        CommandResult walk = snmpd.Walk(kBase);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(walk.status, 0) << walk.output;
        EXPECT_NE(walk.output.find(Oid(".2.0") + " = INTEGER: 1"), std::string::npos) << walk.output;
        EXPECT_NE(walk.output.find(Oid(".3.1.2.1") + " = STRING: \"VYX0\""), std::string::npos) << walk.output;
        // The rows read before stand, unknown as their adapter.
        EXPECT_NE(walk.output.find(Oid(".3.1.6.1") + " = INTEGER: 2"), std::string::npos) << walk.output;
        EXPECT_NE(walk.output.find(Oid(".4.1.8.1") + " = INTEGER: 2"), std::string::npos) << walk.output;
        std::istringstream lines(walk.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(Oid(".4.1.8.")) != std::string::npos || line.find(Oid(".5.1.13.")) != std::string::npos) {
                EXPECT_NE(line.find(" = INTEGER: 2"), std::string::npos) << line;
            }
        }
    }
    // Found by the agent's watch of its adapters, or by the reload (whose
    // device walk comes first).
    const std::string log = agent->Output();
    EXPECT_TRUE(log.find("aps_watchAdapters: adapter VYX0 lost its driver connection") != std::string::npos ||
                log.find("RefreshDiskTable: FsaGetStorageDeviceInfo failed: ") != std::string::npos ||
                log.find("RefreshContainerTable: FsaGetContainerInfo failed: ") != std::string::npos)
        << log;
    agent->proc().Signal(SIGTERM);
    EXPECT_EQ(agent->proc().WaitExit(20000), std::optional<int>(0)) << agent->Output();
}
