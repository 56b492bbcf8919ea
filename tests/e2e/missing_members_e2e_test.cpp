// Containers whose members' drives were pulled, as vyxcli lists them and as
// the subagent serves them: every kind of container (volume, mirror, stripe,
// RAID-5, a volume of volumes and a stripe of mirrors) with one, some and all
// of its members gone. A missing member reads "--- Missing ---" in its own
// place, and a link with no device in the agent's table; never another
// container's members, a listing cut short or a row run into the next one.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "snmp_harness.h"

namespace {

using namespace snmptest;

struct Drive {
    int bus, target, lun;
    bool pulled;
};

// One container of the layout: its members' drives (a container made of
// containers has one group per member container, numbered after it).
struct Layout {
    int number;
    const char* type;       // as the listing names it
    const char* innerType;  // the member containers' type, or nullptr
    std::vector<std::vector<Drive>> groups;
    int status;  // the agent's container status
};

constexpr int kOk = 3, kFailed = 5, kUnprotected = 6;

// Each container on drives of its own, so that pulling a drive touches one
// container only.
const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = {
        {0, "Volume", nullptr, {{{0, 0, 0, false}, {0, 0, 1, true}, {0, 1, 0, false}}}, kFailed},
        {1, "Volume", nullptr, {{{0, 1, 1, true}, {0, 2, 0, true}, {0, 2, 1, false}}}, kFailed},
        {2, "Volume", nullptr, {{{0, 3, 0, true}, {0, 3, 1, true}, {0, 4, 0, true}}}, kFailed},
        {3, "Volume", nullptr, {{{0, 4, 1, true}}}, kFailed},
        {4, "Mirror", nullptr, {{{0, 5, 0, true}, {0, 5, 1, false}}}, kUnprotected},
        {5, "Mirror", nullptr, {{{0, 6, 0, true}, {0, 6, 1, true}}}, kFailed},
        {6, "Stripe", nullptr, {{{0, 8, 0, false}, {0, 8, 1, true}, {0, 9, 0, false}}}, kFailed},
        {7, "Stripe", nullptr, {{{0, 9, 1, true}, {0, 10, 0, true}, {0, 10, 1, false}}}, kFailed},
        {8, "Stripe", nullptr, {{{0, 11, 0, true}, {0, 11, 1, true}, {0, 12, 0, true}}}, kFailed},
        {9, "RAID-5", nullptr, {{{0, 12, 1, false}, {0, 13, 0, true}, {0, 13, 1, false}}}, kUnprotected},
        {10, "RAID-5", nullptr, {{{0, 14, 0, true}, {0, 14, 1, true}, {0, 15, 0, false}}}, kUnprotected},
        {11, "RAID-5", nullptr, {{{0, 15, 1, true}, {1, 0, 0, true}, {1, 0, 1, true}}}, kFailed},
        {12, "Volume", "Volume", {{{1, 1, 0, false}}, {{1, 1, 1, true}}, {{1, 2, 0, false}}}, kFailed},
        {16, "Volume", "Volume", {{{1, 2, 1, true}}, {{1, 3, 0, true}}, {{1, 3, 1, false}}}, kFailed},
        {20, "Volume", "Volume", {{{1, 4, 0, true}}, {{1, 4, 1, true}}, {{1, 5, 0, true}}}, kFailed},
        {24, "Stripe", "Mirror", {{{1, 5, 1, false}, {1, 6, 0, true}}, {{1, 6, 1, false}, {1, 8, 0, false}}},
         kUnprotected},
        {27, "Stripe", "Mirror", {{{1, 8, 1, true}, {1, 9, 0, true}}, {{1, 9, 1, false}, {1, 10, 0, false}}},
         kUnprotected},
        {30, "Stripe", "Mirror", {{{1, 10, 1, true}, {1, 11, 0, true}}, {{1, 11, 1, true}, {1, 12, 0, true}}},
         kUnprotected},
    };
    return layouts;
}

std::string Address(const Drive& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d:%d", d.bus, d.target, d.lun);
    return text;
}

std::string Members(const std::vector<Drive>& drives) {
    std::string out;
    for (const Drive& d : drives)
        out += std::string(out.empty() ? "" : ",") + "{\"disk\":[" + std::to_string(d.bus) + "," +
               std::to_string(d.target) + "," + std::to_string(d.lun) + "],\"size\":67108864}";
    return out;
}

std::string Config() {
    std::string disks, containers;
    auto add = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ",") + item; };
    for (const Layout& l : Layouts()) {
        for (const auto& group : l.groups)
            for (const Drive& d : group)
                add(disks, "{\"bus\":" + std::to_string(d.bus) + ",\"target\":" + std::to_string(d.target) +
                               ",\"lun\":" + std::to_string(d.lun) + ",\"size\":1073741824}");
        std::string lower = l.innerType == nullptr ? l.type : l.innerType;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "raid-5") lower = "raid5";
        if (l.innerType == nullptr) {
            add(containers, "{\"number\":" + std::to_string(l.number) + ",\"type\":\"" + lower +
                                "\",\"members\":[" + Members(l.groups[0]) + "]}");
            continue;
        }
        std::string outer = l.type;
        for (char& c : outer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string refs;
        for (size_t i = 0; i < l.groups.size(); ++i) {
            const int member = l.number + 1 + static_cast<int>(i);
            add(containers, "{\"number\":" + std::to_string(member) + ",\"type\":\"" + lower + "\",\"members\":[" +
                                Members(l.groups[i]) + "]}");
            add(refs, "{\"container\":" + std::to_string(member) + "}");
        }
        add(containers, "{\"number\":" + std::to_string(l.number) + ",\"type\":\"" + outer + "\",\"members\":[" +
                            refs + "]}");
    }
    return R"({"adapters":[{"index":0,"buses":3,"disks":[)" + disks + "],\"containers\":[" + containers + "]}]}";
}

// One row of the listing: its number, whether it is a member row, its type
// and the extents written on it and its continuation lines ("B:ID:L" or
// "Missing").
struct Row {
    int number = 0;
    bool member = false;
    std::string type;
    std::vector<std::string> extents;
    bool operator==(const Row& o) const {
        return number == o.number && member == o.member && type == o.type && extents == o.extents;
    }
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    os << (r.member ? "member " : "") << r.number << " " << r.type << " [";
    for (const std::string& e : r.extents) os << e << " ";
    return os << "]";
}

// The rows the layout must list, in the listing's order.
std::vector<Row> Expected() {
    std::vector<Row> rows;
    auto extents = [](const std::vector<Drive>& drives) {
        std::vector<std::string> out;
        for (const Drive& d : drives) out.push_back(d.pulled ? "Missing" : Address(d));
        return out;
    };
    for (const Layout& l : Layouts()) {
        if (l.innerType == nullptr) {
            rows.push_back({l.number, false, l.type, extents(l.groups[0])});
            continue;
        }
        rows.push_back({l.number, false, l.type, {}});
        for (size_t i = 0; i < l.groups.size(); ++i)
            rows.push_back({l.number + 1 + static_cast<int>(i), true, l.innerType, extents(l.groups[i])});
    }
    return rows;
}

// The rows of one `container list` run; a line that cannot be read as a row,
// a continuation line or a heading is returned in *odd.
std::vector<Row> ParseRows(const std::string& out, std::vector<std::string>* odd) {
    static const std::regex kRow(R"(^( ?\d\d? {4}|  [ \d]\d  )(Volume|Mirror|Stripe|RAID-5) .*)");
    static const std::regex kExtent(R"((\d:\d\d:\d) +[0-9.]+[KMGT]?B[:!] *[0-9.]+[KMGT]?B|--- Missing ---)");
    static const std::regex kType(R"(\b(Volume|Mirror|Stripe|RAID-5)\b)");
    std::vector<Row> rows;
    std::istringstream in(out.substr(out.find("Executing: container list")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (line.rfind("Executing:", 0) == 0) break;
        if (line.empty() || line.rfind("Num ", 0) == 0 || line.rfind("Label ", 0) == 0 || line.rfind("-----", 0) == 0)
            continue;
        const auto types = std::distance(std::sregex_iterator(line.begin(), line.end(), kType), std::sregex_iterator());
        std::smatch m;
        if (std::regex_match(line, m, kRow) && types == 1) {
            Row r;
            r.number = std::stoi(m[1]);
            r.member = m[1].str().rfind("  ", 0) == 0;
            r.type = m[2];
            rows.push_back(r);
        } else if (types != 0 || rows.empty() || line[0] != ' ') {
            odd->push_back(line);
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), kExtent); it != std::sregex_iterator(); ++it)
            rows.back().extents.push_back((*it)[1].matched ? (*it)[1].str() : "Missing");
    }
    return rows;
}

class MissingMembers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(Config())) << emu.lastError();
        for (const Layout& l : Layouts())
            for (const auto& group : l.groups)
                for (const Drive& d : group) {
                    if (!d.pulled) continue;
                    const std::string at =
                        std::to_string(d.bus) + " " + std::to_string(d.target) + " " + std::to_string(d.lun);
                    ASSERT_EQ(emu.ctl("disk 0 remove " + at).rfind("ok", 0), 0u) << at;
                }
    }
    std::string Cli(const std::string& commands) {
        return snmptest::Run("env VYX_ROOT='" + emu.root() + "' " + VYXCLI_BIN + " open vyx0 : " + commands + " : close").output;
    }
    EmulatorFixture emu;
};

TEST_F(MissingMembers, TheListingShowsEachMissingMemberInItsPlace) {
    for (const char* command : {"container list", "container list /full"}) {
        SCOPED_TRACE(command);
        const std::string out = Cli(command);
        EXPECT_EQ(out.find("Command Error"), std::string::npos) << out;
        std::vector<std::string> odd;
        const std::vector<Row> rows = ParseRows(out, &odd);
        EXPECT_EQ(odd, std::vector<std::string>{}) << out;
        const std::vector<Row> expected = Expected();
        ASSERT_EQ(rows.size(), expected.size()) << out;
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << out;
    }
}

// Each container listed on its own: the same row (a member of a container
// made of containers prints the heading and no row).
TEST_F(MissingMembers, EachContainerListedAloneShowsTheSameRow) {
    std::string commands;
    std::vector<Row> expected;
    for (const Row& r : Expected()) {
        commands += std::string(commands.empty() ? "" : " : ") + "container list " + std::to_string(r.number);
        if (!r.member) expected.push_back(r);
    }
    const std::string out = Cli(commands);
    EXPECT_EQ(out.find("Command Error"), std::string::npos) << out;
    std::vector<Row> rows;
    for (size_t at = out.find("Executing: container list"); at != std::string::npos;
         at = out.find("Executing: container list", at + 1)) {
        std::vector<std::string> odd;
        std::vector<Row> one = ParseRows(out.substr(at), &odd);
        EXPECT_EQ(odd, std::vector<std::string>{}) << out.substr(at, 400);
        // A container made of containers lists its members after it.
        if (!one.empty()) rows.push_back(one.front());
    }
    std::vector<Row> tops;
    for (const Row& r : Expected())
        if (!r.member) tops.push_back(r);
    ASSERT_EQ(rows.size(), tops.size()) << out;
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], tops[i]) << out;
}

// The agent's container table and container-to-disk links: a missing member
// is a link without a device (-1), present ones name their drive's row of
// the device table, and the container's status says what it lost.
TEST_F(MissingMembers, TheAgentLinksAMissingMemberToNoDevice) {
    TempDir dir;
    Snmpd snmpd{dir};
    ASSERT_TRUE(snmpd.Start()) << Slurp(dir.path() + "/snmpd.out");
    WriteAgentFilesAt(emu.root(), snmpd.smuxPort());
    Agent agent(dir, emu.root());
    agent.Start();
    const std::string base = std::string(kBase);
    ASSERT_TRUE(WaitFor([&] { return snmpd.Get(base + ".2.0").output.find("INTEGER: 1") != std::string::npos; }, 20000))
        << agent.Output();
    // The adapter's row is there at once; its tables once it has been read.
    ASSERT_TRUE(WaitFor([&] { return agent.Output().find("aps_initialize: complete") != std::string::npos; }, 60000))
        << agent.Output();
    const CommandResult walk = snmpd.Walk(base);
    ASSERT_EQ(walk.status, 0) << walk.output;

    // column -> row -> value of tables 4 (containers), 5 (devices), 6 (links).
    std::map<int, std::map<int, std::map<int, std::string>>> tables;
    static const std::regex kLine(R"re(^\.1\.3\.6\.1\.4\.1\.32473\.10\.1\.1\.(\d)\.1\.(\d+)\.(\d+) = \w+: "?([^"]*)"?$)re");
    std::istringstream in(walk.output);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, kLine)) tables[std::stoi(m[1])][std::stoi(m[2])][std::stoi(m[3])] = m[4];
    }
    auto& containers = tables[4];
    auto& devices = tables[5];
    auto& links = tables[6];
    std::map<std::string, std::string> deviceRow;  // "B:ID:L" -> its ordinal
    for (const auto& row : devices[1]) {
        Drive d{std::stoi(devices[3][row.first]), std::stoi(devices[4][row.first]), std::stoi(devices[5][row.first]),
                false};
        deviceRow[Address(d)] = row.second;
    }
    std::map<int, int> ordinalOf;  // container number -> its ordinal (row)
    for (const auto& row : containers[3]) ordinalOf[std::stoi(row.second)] = row.first;
    std::map<int, std::vector<std::string>> linked;  // container ordinal -> device ordinals
    for (const auto& row : links[3]) linked[std::stoi(row.second)].push_back(links[4][row.first]);

    std::vector<Row> expected = Expected();
    for (const Layout& l : Layouts()) {
        SCOPED_TRACE("container " + std::to_string(l.number));
        ASSERT_TRUE(ordinalOf.count(l.number)) << walk.output;
        std::vector<std::string> want;
        for (const auto& group : l.groups)
            for (const Drive& d : group) want.push_back(d.pulled ? "-1" : deviceRow.at(Address(d)));
        EXPECT_EQ(linked[ordinalOf[l.number]], want);
        EXPECT_EQ(containers[8][ordinalOf[l.number]], std::to_string(l.status));
    }
    // Every container is a row once, the member containers included.
    EXPECT_EQ(ordinalOf.size(), expected.size()) << walk.output;
    EXPECT_EQ(containers[3].size(), expected.size()) << walk.output;
}

}  // namespace
