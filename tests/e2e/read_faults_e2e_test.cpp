// Every command of vyxcli that reads (each list, show and details row of the
// command tree, and the forms that walk every drive), with each of its
// requests failed in turn. A row is run once healthy against the emulator;
// its requests are taken from the emulator's request log; then, for each
// request k of that log and each kind of fault (refused with a status, EIO
// on the transport, never answered, a count one past its room), the row is
// run again with the fault on the k-th request. Each such run must
//   - show either exactly what the healthy run showed, or the error of the
//     failing request, once, with no line the healthy run would not show
//     (no made-up rows, no blank or zeroed fields, no table presented as
//     whole with a row missing);
//   - leave the emulator's saved state as it was;
//   - end within its time-outs.
// One emulator and one vyxcli session per row: each run opens the adapter
// afresh, so that its requests are those of the healthy run, and an
// unanswered request is given up (the program's reply wait ended by
// SIGUSR2) as soon as the emulator holds it.
//
// What still fails is listed in kKnown below, each entry with what it
// shows; the list is what is left to mend, and an entry that no run of its
// row fails any more fails the row, so that the list cannot outlive what it
// names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator_fixture.h"
#include "framework/command_tree.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::Slurp;

// The default adapter (six drives, an enclosure, a volume, a mirror and a
// RAID-5) with a global spare and a spare of container 1.
const char* const kAdapter =
    R"({"adapters":[{"index":0,"spares":{"global":[[1,1,0]],"containers":[{"number":1,"disks":[[2,4,0]]}],"autoFailover":1}}]})";

// Two clustered adapters sharing bus 2, with a disk set owned by adapter 0.
const char* const kCluster = R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},
            {"bus":2,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296},
            {"bus":2,"target":2,"lun":0,"size":4294967296}],
  "containers": [{"number": 5, "type": "volume", "name": "Shared", "members": [{"disk": [2,1,0], "size": 1073741824}]}]},
 {"index": 1, "clusterMode": 1, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
 "diskSets": [{"number": "0x0123456789abcdef", "creator": "0x0a1b2c00", "label": "Data", "owner": "0x0a1b2c00",
   "changeCount": 3, "attributes": 0, "attached": true, "members": [[0, 2, 1, 0], [0, 2, 2, 0]]}]})";

// The default drives and containers, with the mirror and a volume as the
// members of a multilevel volume (container 3).
const char* const kMultilevel = R"({"adapters":[{"index":0,"containers":[
 {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":4294967296}]},
 {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":2147483648},{"disk":[1,0,0],"size":2147483648}]},
 {"number":2,"type":"raid5","chunk":65536,"members":[{"disk":[0,2,0],"size":2147483648},
   {"disk":[1,1,0],"size":2147483648},{"disk":[2,4,0],"size":2147483648}]},
 {"number":5,"type":"volume","members":[{"disk":[2,4,0],"size":1073741824}]},
 {"number":3,"type":"volume","members":[{"container":1},{"container":5}]}]}]})";

// A row: the tree path it covers (its words, blank-trimmed), the command as
// typed, the configuration.
struct Row {
    std::string name;
    std::string path;
    std::string command;
    const char* config = kAdapter;
    bool everyDrive = false;  // a form that walks every drive, not a reading row
    // Control commands that give the adapter what the row shows (so that a
    // failure's fallback cannot pass for the healthy answer).
    std::vector<std::string> ctl = {};
    // A row of the change table makes this one change (named as in
    // ChangesFor).
    std::string change = "";
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"ContainerList", "container list", "container list"},
        {"ContainerListOne", "container list", "container list 2"},
        {"ContainerShowCache", "container show cache", "container show cache 1"},
        {"ContainerShowFailover", "container show failover", "container show failover"},
        {"ContainerShowFailoverOne", "container show failover", "container show failover 1"},
        {"ContainerShowFileSystem", "container show file_system", "container show file_system"},
        {"ContainerShowSnapshot", "container show snapshot", "container show snapshot 0"},
        {"ControllerDetails", "controller details", "controller details"},
        {"ControllerList", "controller list", "controller list"},
        {"ControllerShowAutomaticFailover", "controller show automatic_failover", "controller show automatic_failover"},
        {"ControllerShowChannels", "controller show channels", "controller show channels"},
        {"ControllerShowContainerVerify", "controller show container_verify", "controller show container_verify",
         kAdapter, false, {"job 0 start 400"}},
        {"ControllerShowUnconfiguredSnapshots", "controller show unconfigured_snapshots",
         "controller show unconfigured_snapshots"},
        {"ControllerShowBenchmark", "controller show benchmark", "controller show benchmark"},
        {"DiagnosticShowBootParameter", "diagnostic show boot_parameter", "diagnostic show boot_parameter all"},
        {"DiagnosticShowHistory", "diagnostic show history", "diagnostic show history"},
        {"DiagnosticSoftErrorShow", "diagnostic soft_error show", "diagnostic soft_error show /disks"},
        {"DiagnosticModerationShowTimer", "diagnostic moderation show Timer", "diagnostic moderation show Timer"},
        {"DiagnosticModerationShowCount", "diagnostic moderation show Count", "diagnostic moderation show Count"},
        {"DiskList", "disk list", "disk list"},
        {"DiskListAll", "disk list", "disk list /all"},
        {"DiskShowDefault", "disk show default", "disk show default"},
        {"DiskShowDefects", "disk show defects", "disk show defects (0,0,0)"},
        {"DiskShowDefectsFull", "disk show defects", "disk show defects /full (0,0,0)"},
        {"DiskShowPartition", "disk show partition", "disk show partition"},
        {"DiskShowSmart", "disk show smart", "disk show smart"},
        {"DiskShowSmartFull", "disk show smart", "disk show smart /full"},
        {"DiskShowSpace", "disk show space", "disk show space"},
        {"DiskSetSmartEveryDrive", "disk set smart", "disk set smart /perf=FALSE", kAdapter, true},
        {"DiskSetList", "disk_set list", "disk_set list", kCluster},
        {"DiskSetListMembers", "disk_set list", "disk_set list /members", kCluster},
        {"EnclosureList", "enclosure list", "enclosure list"},
        {"EnclosureListFull", "enclosure list", "enclosure list /all /full"},
        {"EnclosureShowFan", "enclosure show fan", "enclosure show fan"},
        {"EnclosureShowPower", "enclosure show power", "enclosure show power"},
        {"EnclosureShowSlot", "enclosure show slot", "enclosure show slot"},
        {"EnclosureShowStatus", "enclosure show status", "enclosure show status"},
        {"EnclosureShowTemperature", "enclosure show temperature", "enclosure show temperature"},
        {"MailShowMessage", "mail show message", "mail show message"},
        {"MailShowServer", "mail show server", "mail show server"},
        {"TaskList", "task list", "task list"},
        {"RemoteList", "remote list", "remote list"},
        {"ConfigShowcache", "config showcache", "config showcache"},
        {"ConfigSmartEveryDrive", "config smart", "config smart /test=FALSE", kAdapter, true},
        {"ConfigDiagnosticShowFsNvramCache", "config DiagnosticShowFs_nvram_cache", "config DiagnosticShowFs_nvram_cache"},
        {"ClitestList", "clitest list", "clitest list"},
        {"ClitestPartitionList", "clitest partitionList", "clitest partitionList 1"},
        {"ClutestListctr", "clutest listctr", "clutest listctr 0 0"},
    };
    return rows;
}

// ---- the command tree's reading rows ---------------------------------------------------------------

std::string Trim(const char* word) {
    std::string w = word;
    while (!w.empty() && w.back() == ' ') w.pop_back();
    return w;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void ReadingRows(const CVornCmdCommandTable& table, const std::string& path, bool underShow,
                 std::set<std::string>& out) {
    for (unsigned i = 0; i < table.Count(); ++i) {
        const SVornCmdCommandEntry& e = table.Row(i);
        const std::string word = Trim(e.word);
        const std::string here = path.empty() ? word : path + " " + word;
        const std::string lower = Lower(word);
        const bool reads = underShow || lower == "details" || lower.find("list") != std::string::npos ||
                           lower.find("show") != std::string::npos;
        if (e.subTable != nullptr)
            ReadingRows(*e.subTable, here, underShow || lower == "show", out);
        else if (e.handler != nullptr && reads)
            out.insert(here);
    }
}

// Every reading row of the tree has a row of the table.
TEST(ReadFaultTable, CoversEveryReadingRowOfTheCommandTree) {
    std::set<std::string> reading;
    for (const CVornCmdCommandTable* root :
         {&CommandTableForNonAdpt, &CommandTableForDki, &CommandTableForStd, &CommandTableForTest})
        ReadingRows(*root, "", false, reading);
    std::set<std::string> covered;
    for (const Row& r : Rows())
        if (!r.everyDrive) covered.insert(r.path);
    for (const std::string& path : reading) EXPECT_TRUE(covered.count(path)) << "no row for \"" << path << "\"";
    for (const std::string& path : covered) EXPECT_TRUE(reading.count(path)) << "\"" << path << "\" is no reading row";
}

// ---- a vyxcli session ------------------------------------------------------------------------------

// vyxcli (through quick_timeout_prog, so that a reply wait can be given up)
// at its plain prompt, fed one line at a time.
class Session : public vyxclitest::PromptSession {
public:
    bool Start(const std::string& root) {
        return PromptSession::Start(root, {QUICK_TIMEOUT_PROG_BIN, vyxclitest::kHeldReplyTimeoutMs, "cli",
                                           "clusterforall", "lqd", "ttbl"});
    }
};

// ---- the request log -------------------------------------------------------------------------------

// A logged request as a fault can name it: "ct 11", "scsi 1", "fib 703",
// "fib 500" (a container command of another kind), "ioctl QUERY_DISK".
struct Request {
    std::string target;
    std::string fib;  // "fib 500" for a container command, else empty
    // "enclosure 2 sub 576" for an enclosure request, "cluster 14" for a
    // cluster command, else empty
    std::string sub;
    std::string line;
};

// Reads the lines the emulator added to its log since the last call.
class LogTail {
public:
    explicit LogTail(std::string path) : path_(std::move(path)) {}
    std::vector<std::string> New() {
        std::vector<std::string> lines;
        std::ifstream in(path_);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) break;  // a line still being written
            lines.push_back(line);
            offset_ += line.size() + 1;
        }
        return lines;
    }

private:
    std::string path_;
    size_t offset_ = 0;
};

// The requests a fault can be put on: every logged request but the event
// fetches, which the library's ticker sends when it likes.
std::vector<Request> Requests(const std::vector<std::string>& lines) {
    std::vector<Request> out;
    for (const std::string& line : lines) {
        std::istringstream s(line);
        std::string word, adapter, client, id, name;
        s >> word >> adapter >> client >> id >> name;
        if (name.empty() || name == "OPEN" || name == "GET_NEXT_ADAPTER_FIB") continue;
        Request r;
        r.line = line;
        if (name == "SENDFIB" || name == "SENDFIB_MAPPED") {
            std::string fib, number, kind, value;
            s >> fib >> number >> kind >> value;
            if (kind == "ct" || kind == "scsi") {
                r.target = kind + " " + value;
                r.fib = "fib " + number;
            } else if (kind == "enclosure") {
                // Refused, failed and held as a container command; its
                // reply's words are reached through its own command.
                std::string subWord, code;
                s >> subWord >> code;
                r.target = "fib " + number;
                r.sub = kind + " " + value + " sub " + code;
            } else if (kind == "cluster") {
                // Refused, failed and held as a FIB; its reply's words are
                // reached through its own code.
                r.target = "fib " + number;
                r.sub = kind + " " + value;
            } else {
                r.target = "fib " + number;
            }
        } else {
            r.target = "ioctl " + name;
        }
        out.push_back(r);
    }
    return out;
}

// How many requests before index k a fault on target t lets pass.
unsigned Skip(const std::vector<Request>& requests, size_t k, const std::string& target) {
    unsigned n = 0;
    for (size_t i = 0; i < k; ++i)
        if (requests[i].target == target || requests[i].fib == target || requests[i].sub == target) ++n;
    return n;
}

enum class Kind { Refused, Eio, Unanswered, CountPastRoom };

const char* KindName(Kind k) {
    switch (k) {
    case Kind::Refused: return "Refused";
    case Kind::Eio: return "Eio";
    case Kind::Unanswered: return "Unanswered";
    case Kind::CountPastRoom: return "CountPastRoom";
    }
    return "";
}

// The count or length words of replies, with their room: the word of the
// reply a fault sets (as the emulator's word faults count them) and the
// value one past the most the record or the adapter can hold. A count
// inside a continued answer is set as a word of the whole answer ("answer":
// the emulator's answer faults), wherever its pieces cut it.
struct CountWord {
    std::string target;
    unsigned word;
    unsigned pastRoom;
    std::string form = "word";
    // Only a clustered adapter answers it with a record it uses (a single
    // adapter's drives are in no disk set).
    bool clustered = false;
};
const std::vector<CountWord>& CountWords();

// The emulator's fail rule of a kind for a request; "" where the kind has
// no meaning for it (a driver request has no status, a reply without a
// count word no count).
std::vector<std::string> Rules(const std::vector<Request>& requests, size_t k, Kind kind, bool clustered) {
    const Request& r = requests[k];
    const unsigned skip = Skip(requests, k, r.target);
    std::vector<std::string> rules;
    if (kind == Kind::CountPastRoom) {
        // Each count word on the reply of its own request kind, so that no
        // other reply is touched.
        if (r.target.rfind("ioctl ", 0) == 0) return rules;
        for (const CountWord& c : CountWords()) {
            if ((c.target != r.target && c.target != r.sub) || (c.clustered && !clustered)) continue;
            std::string rule = "fail " + c.target + " " + c.form + " " + std::to_string(c.word) + " value " +
                               std::to_string(c.pastRoom);
            if (const unsigned n = Skip(requests, k, c.target)) rule += " skip " + std::to_string(n);
            rules.push_back(rule);
        }
        return rules;
    }
    std::vector<std::string> actions;
    switch (kind) {
    case Kind::Refused:
        // A continuation piece refused as a block; any other container
        // command answered with a status no command takes for success.
        if (r.target == "ct 83" || r.target == "ct 84") actions.push_back("word 0 value 1");
        else if (r.target.rfind("ct ", 0) == 0) actions.push_back("status 219");
        // The device walk's refusal is a status other than 2, the
        // adapter's own answer that no device follows.
        else if (r.target == "scsi 1") actions.push_back("status 8");
        else if (r.target.rfind("scsi ", 0) == 0) actions.push_back("status 2");
        // Word 0 of these blocks is their status; of the others, data.
        else if (r.target == "fib 500" || r.target == "fib 550" || r.target == "fib 700" || r.target == "fib 300")
            actions.push_back("status 1");
        break;
    case Kind::Eio: actions.push_back("errno EIO"); break;
    case Kind::Unanswered: actions.push_back("hang"); break;
    case Kind::CountPastRoom: break;
    }
    for (const std::string& a : actions) {
        std::string rule = "fail " + r.target + " " + a;
        if (skip > 0) rule += " skip " + std::to_string(skip);
        rules.push_back(rule);
    }
    return rules;
}

const std::vector<CountWord>& CountWords() {
    // Data word 8 is the first word of an enclosure reply's page.
    static const std::vector<CountWord> words = {
        // The number of enclosure processors: no more than the device
        // addresses of the adapter's channels (three, 16 targets of 8 LUNs).
        {"enclosure 1 sub 0", 8, 3 * 16 * 8 + 1},
        // The configuration page's fans, power supplies, slots and
        // temperature sensors: the status pages hold 16 of each.
        {"enclosure 2 sub 576", 9, 17},
        {"enclosure 2 sub 576", 10, 17},
        {"enclosure 2 sub 576", 11, 17},
        {"enclosure 2 sub 576", 13, 17},
        // A container's spare list (CT 43; the reply's data from word 8):
        // its count, then room for 64 slices.
        {"ct 43", 8, 65},
        // The channel reply (SCSI 9; the answer from word 5): its channel
        // count, second word, with room for ten channels.
        {"scsi 9", 6, 11},
        // A container description (CT 178, 840 bytes in two pieces): its
        // partition count (byte 532) against its 128 member words.
        {"ct 178", 532 / 4, 129, "answer"},
        // The container count (CT 4, reply word 0 = data word 2): container
        // numbers fit a byte.
        {"ct 4", 2, 257},
        // The cache figures' total (CT 112, a continued answer whose first
        // reply gives its length in data word 3) against their buffer: 172
        // bytes and 92 for each of the adapter's 64 containers.
        {"ct 112", 3, 172 + 92 * 64 + 1},
        // The partition tables' sizes: the in-memory table's entries (CT 2),
        // the slices (CT 1) and a disk's on-disk entries (the master
        // block's second word, CT 15; its payload from data word 8).
        {"ct 2", 2, 4097},
        {"ct 1", 2, 1281},
        {"ct 15", 9, 257},
        // A drive's defect counts (SCSI 65: primary, grown): a defect list
        // holds at most 65535 bytes of 8-byte entries.
        {"scsi 65", 5, 0xFFFF / 8 + 1},
        {"scsi 65", 6, 0xFFFF / 8 + 1},
        // Disk-set counts (the reply record from data word 2): the set
        // list's (command 14, byte 264) against the 32 sets an adapter holds,
        // a set's members (command 15, byte 24) against the record's 64
        // drive handles, and a set record's member count (commands 11 and
        // 12, byte 116) against the 64 members a set holds.
        {"cluster 14", 2 + 264 / 4, 33, "word", true},
        {"cluster 15", 2 + 24 / 4, 65, "word", true},
        {"cluster 11", 2 + 116 / 4, 65, "word", true},
        {"cluster 12", 2 + 116 / 4, 65, "word", true},
    };
    return words;
}

// ---- what a run may show ---------------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Why a run's output is not what a run with that fault may show; "" when it
// is.
std::string Judge(const std::string& out, const std::string& healthy, Kind kind) {
    if (out == healthy) return "";
    const size_t errors = Occurrences(out, "Command Error");
    if (errors == 0) return "shows no error and differs from the healthy output";
    if (errors > 1) return "shows more than one error";
    if (out.find("lost at an earlier request") != std::string::npos)
        return "shows a lost connection instead of the failing request's error";
    if (kind == Kind::Eio && out.find("Input/output error") == std::string::npos)
        return "the error does not name the EIO";
    if (kind == Kind::Unanswered && out.find("110=Connection timed out") == std::string::npos)
        return "the error does not name the time-out";
    const std::vector<std::string> shown = Lines(healthy);
    const std::set<std::string> known(shown.begin(), shown.end());
    for (const std::string& line : Lines(out)) {
        if (line.find("Command Error") != std::string::npos) continue;
        if (!known.count(line)) return "shows a line the healthy run does not: \"" + line + "\"";
    }
    return "";
}

// ---- failures still to mend ------------------------------------------------------------------------

// Row, request target and kind of fault ("*" any), with what the run shows.
struct Known {
    const char* row;
    const char* target;
    const char* kind;
    const char* shows;
};
// A drive's own refusal of its capacity, description or SMART reads is its
// answer (an offline drive, a drive without SMART), shown as such: the
// output differs from the healthy run's with no error, by design.
const char* const kCapacity = "a drive that refuses its capacity read is shown Offline (its own answer)";
const char* const kSmartRead = "a drive that refuses its SMART reads is shown not SMART capable (its own answer)";
// Any answer of the master-block read but its success is the adapter's word
// that the drive's master block cannot be read: its partitions show dead.
const char* const kMasterBlock = "a master block the adapter cannot read shows the drive's partitions dead (its own answer)";
const char* const kEnclosureRefusal =
    "an enclosure's own refusal shows the line printed for such an enclosure (\"Attempt to communicate ... failed!!\", "
    "\"-:--:-\" for its address, \"Enclosure N not found.\"), which does not name the cause";
const Known kKnown[] = {
    {"ContainerList", "ct 15", "Refused", kMasterBlock},
    {"ContainerListOne", "ct 15", "Refused", kMasterBlock},
    {"DiskShowSpace", "ct 15", "Refused", kMasterBlock},
    {"DiskList", "scsi 6", "Refused", kCapacity},
    {"DiskListAll", "scsi 6", "Refused", kCapacity},
    {"DiskList", "ct 15", "Refused", kMasterBlock},
    {"DiskListAll", "ct 15", "Refused", kMasterBlock},
    {"DiskShowSmart", "scsi 5", "Refused", kSmartRead},
    {"DiskShowSmart", "scsi 67", "Refused", kSmartRead},
    {"DiskShowSmartFull", "scsi 5", "Refused", kSmartRead},
    {"DiskShowSmartFull", "scsi 67", "Refused", kSmartRead},
    {"DiskSetSmartEveryDrive", "scsi 5", "Refused", kSmartRead},
    {"DiskSetSmartEveryDrive", "scsi 67", "Refused", kSmartRead},
    {"EnclosureList", "fib 500", "Refused", kEnclosureRefusal},
    {"EnclosureListFull", "fib 500", "Refused", kEnclosureRefusal},
    {"EnclosureShowFan", "fib 500", "Refused", kEnclosureRefusal},
    {"EnclosureShowPower", "fib 500", "Refused", kEnclosureRefusal},
    {"EnclosureShowSlot", "fib 500", "Refused", kEnclosureRefusal},
    {"EnclosureShowStatus", "fib 500", "Refused", kEnclosureRefusal},
    {"EnclosureShowTemperature", "fib 500", "Refused", kEnclosureRefusal},
};

const Known* FindKnown(const std::string& row, const std::string& target, Kind kind) {
    for (const Known& k : kKnown) {
        if (row != k.row) continue;
        if (std::string(k.target) != "*" && target != k.target) continue;
        if (std::string(k.kind) != "*" && std::string(k.kind) != KindName(kind)) continue;
        return &k;
    }
    return nullptr;
}

// ---- the table -------------------------------------------------------------------------------------

class ReadFaults : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(GetParam().config, true)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
        for (const std::string& c : GetParam().ctl) ASSERT_EQ(emu.ctl(c).rfind("ok", 0), 0u) << c;
        log_ = std::make_unique<LogTail>(emu.logPath());
        ASSERT_TRUE(StartSession());
    }
    bool StartSession() {
        session_ = std::make_unique<Session>();
        std::string out;
        return session_->Start(emu.root());
    }
    // Opens the adapter afresh, then runs the command: its output (from its
    // echo on) and the requests it sent. False when it did not end in time.
    bool Run(const std::string& command, std::string* out, std::vector<std::string>* lines,
             const std::function<void()>& opened = {}, const std::function<void()>& poll = {}) {
        std::string shown;
        if (!session_->Command("open vyx0", &shown, 60000, {})) return false;
        log_->New();
        if (opened) opened();
        const bool ended = session_->Command(command, out, 60000, poll);
        *lines = log_->New();
        return ended;
    }
    EmulatorFixture emu;
    std::unique_ptr<Session> session_;
    std::unique_ptr<LogTail> log_;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

TEST_P(ReadFaults, EachRequestFailedInTurnIsReportedOrHarmless) {
    const Row& row = GetParam();
    // Healthy, twice: the output and the requests must not differ.
    std::string healthy, second;
    std::vector<std::string> healthyLines, secondLines;
    ASSERT_TRUE(Run(row.command, &healthy, &healthyLines)) << healthy;
    ASSERT_TRUE(Run(row.command, &second, &secondLines)) << second;
    ASSERT_EQ(healthy, second);
    const std::vector<Request> requests = Requests(healthyLines);
    {
        const std::vector<Request> again = Requests(secondLines);
        ASSERT_EQ(requests.size(), again.size());
        for (size_t i = 0; i < requests.size(); ++i) ASSERT_EQ(requests[i].target, again[i].target) << i;
    }
    RecordProperty("requests", static_cast<int>(requests.size()));
    const std::string state = Slurp(emu.statePath());

    std::vector<std::string> knownSeen;
    std::set<const Known*> knownFailed;
    bool healthyShown = false;
    for (size_t k = 0; k < requests.size(); ++k) {
        for (Kind kind : {Kind::Refused, Kind::Eio, Kind::Unanswered, Kind::CountPastRoom}) {
            for (const std::string& rule : Rules(requests, k, kind, row.config == kCluster)) {
                const std::string name = row.name + " request " + std::to_string(k) + " (" + requests[k].target +
                                         ") " + KindName(kind) + ": " + rule;
                std::string set;
                auto setFault = [&] { set = emu.ctl(rule); };
                bool signalled = false;
                auto giveUp = [&] {
                    if (kind != Kind::Unanswered || signalled) return;
                    if (emu.ctl("faults") == "ok 0") {
                        signalled = true;
                        kill(session_->pid(), SIGUSR2);
                    }
                };
                std::string out;
                std::vector<std::string> lines;
                const bool ended = Run(row.command, &out, &lines, setFault, giveUp);
                ASSERT_EQ(set, "ok") << name;
                const std::string faults = emu.ctl("faults");
                ASSERT_EQ(emu.ctl("clear faults"), "ok");
                std::string why;
                if (!ended) {
                    why = "did not end within its time-outs";
                } else if (faults != "ok 0") {
                    why = "the fault never fired (the run's requests differ from the healthy run's)";
                } else {
                    why = Judge(out, healthy, kind);
                    // A count past its room is the last reply read: nothing
                    // is sent on it. A continued answer is read whole first:
                    // its pieces and its stop may follow its request.
                    const std::vector<Request> sent = Requests(lines);
                    size_t last = k + 1;
                    if (rule.find(" answer ") != std::string::npos) {
                        while (last < sent.size() && sent[last].target == "ct 83") ++last;
                        if (last < sent.size() && sent[last].target == "ct 84") ++last;
                    }
                    if (why.empty() && kind == Kind::CountPastRoom && out != healthy && sent.size() != last)
                        why = std::to_string(sent.size() - std::min(sent.size(), last)) +
                              " requests were sent after the count past its room (" + std::to_string(sent.size()) +
                              " in all)";
                    const std::string now = Slurp(emu.statePath());
                    if (why.empty() && now != state) {
                        size_t at = 0;
                        while (at < now.size() && at < state.size() && now[at] == state[at]) ++at;
                        const size_t from = at > 80 ? at - 80 : 0;
                        why = "the saved state changed: ..." + now.substr(from, 160) + "... was ..." +
                              state.substr(from, 160);
                    }
                }
                if (!ended) {
                    // A run that did not end leaves no session to go on with.
                    session_->Stop();
                    ASSERT_TRUE(StartSession());
                }
                if (why.empty()) continue;
                if (const Known* known = FindKnown(row.name, requests[k].target, kind)) {
                    knownSeen.push_back(name + ": " + why + " (known: " + known->shows + ")");
                    knownFailed.insert(known);
                    continue;
                }
                ADD_FAILURE() << name << ": " << why << "\n--- shown\n" << out;
                if (!healthyShown) std::cout << "--- healthy output of " << row.name << "\n" << healthy << "\n";
                healthyShown = true;
            }
        }
    }
    std::string seen;
    for (const std::string& s : knownSeen) seen += s + "\n";
    RecordProperty("known", seen);
    if (!knownSeen.empty()) std::cout << knownSeen.size() << " known failures:\n" << seen;
    // A listed failure that no run of its row showed is mended: the list
    // must not keep it.
    for (const Known& k : kKnown)
        if (row.name == k.row && !knownFailed.count(&k))
            ADD_FAILURE() << "listed as a known failure but no run fails so: {\"" << k.row << "\", \"" << k.target
                          << "\", \"" << k.kind << "\"} (" << k.shows << "); take it off the list";
}

INSTANTIATE_TEST_SUITE_P(Table, ReadFaults, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// ---- another client's change between two requests --------------------------------------------------

// A change another client makes while a row reads (the emulator runs it just
// before one of the row's requests is served), and the control command that
// undoes it.
struct Change {
    std::string name;
    std::string make;
    std::string undo;
    // The undo comes just before the next request too: the change lasts
    // one request (a drive that leaves and is pushed back between two reads).
    bool blink = false;
    // The session's event fetches fail all the while: no event tells the
    // walk of the change, only the adapter's answers do.
    bool unheard = false;
};

// The fault that makes every event fetch of the session fail.
const char kEventsUnheard[] = "fail ioctl GET_NEXT_ADAPTER_FIB errno EIO always";

// A container another client deletes (the adapter no longer describes it;
// its partitions stay on the disks) and a drive that leaves the bus: the
// mirror's drive, whose partition is dead (the rows' adapter is set so), as
// an administrator pulls a failed drive and pushes it back; a live partition
// would come back dead, and the undo would not be one. On the cluster
// layout: its one container, and a member drive of the disk set on the
// shared bus. On the multilevel layout: the multilevel volume (its members
// stay, as containers of their own), and the drive of its member mirror.
// The drive also blinks: it is out for one request only.
std::vector<Change> ChangesFor(const Row& row) {
    if (row.config == kMultilevel)
        return {{"ContainerDeleted", "container 0 forget 3", "container 0 restore 3"},
                {"DriveLeaves", "disk 0 remove 0 1 0", "disk 0 restore 0 1 0"},
                {"DriveBlinks", "disk 0 remove 0 1 0", "disk 0 restore 0 1 0", true}};
    if (row.config == kCluster)
        return {{"ContainerDeleted", "container 0 forget 5", "container 0 restore 5"},
                {"DriveLeaves", "disk 0 remove 2 2 0", "disk 0 restore 2 2 0"},
                {"DriveBlinks", "disk 0 remove 2 2 0", "disk 0 restore 2 2 0", true}};
    return {{"ContainerDeleted", "container 0 forget 2", "container 0 restore 2"},
            {"DriveLeaves", "disk 0 remove 0 1 0", "disk 0 restore 0 1 0"},
            {"DriveBlinks", "disk 0 remove 0 1 0", "disk 0 restore 0 1 0", true},
            {"DriveLeavesUnheard", "disk 0 remove 0 1 0", "disk 0 restore 0 1 0", false, true}};
}

// The listings a drive that leaves unheard is put under (each of the
// readings of containers, drives, their space and the jobs).
const char* const kUnheardRows[] = {"ContainerList", "ContainerShowFailover", "DiskList",
                                    "DiskShowSpace",  "DiskShowPartition",     "TaskList"};

// The rows that read the configuration in several requests.
const char* const kWalkingRows[] = {
    "ContainerList",    "ContainerListOne",   "ContainerShowCache",   "ContainerShowFailover",
    "ContainerShowFailoverOne", "ContainerShowFileSystem", "ContainerShowSnapshot", "DiskList",
    "DiskListAll",      "DiskShowPartition",  "DiskShowSpace",        "TaskList",
    "DiskSetList",      "DiskSetListMembers", "ClitestList",          "ClitestPartitionList",
};

// Those rows, and what only this table runs: a form whose walk reads the
// containers' tasks too (/all without a container is the plain walk), and
// the listing of containers whose members are containers. Each with one
// change (a row of its own, so that the rows run side by side).
const std::vector<Row>& WalkingRows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> walking;
        for (const char* name : kWalkingRows)
            for (const Row& r : Rows())
                if (r.name == name) walking.push_back(r);
        walking.push_back({"ContainerListFull", "container list", "container list /full"});
        walking.push_back({"ContainerListMultilevel", "container list", "container list", kMultilevel});
        std::vector<Row> out;
        for (Row& r : walking) {
            if (r.config != kCluster) r.ctl.push_back("disk 0 dead 0 1 0");
            for (const Change& c : ChangesFor(r)) {
                if (c.unheard && std::find(std::begin(kUnheardRows), std::end(kUnheardRows), r.name) ==
                                     std::end(kUnheardRows))
                    continue;
                Row one = r;
                one.name = r.name + "_" + c.name;
                one.change = c.name;
                out.push_back(one);
            }
        }
        return out;
    }();
    return rows;
}

// The saved state with what every change moves whatever it is (the
// configuration's age, a slot's count of drives pushed in) left out: a
// change and its undo leave the rest as it was.
std::string Undoable(const std::string& text) {
    nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
    if (state.is_discarded()) return text;
    std::function<void(nlohmann::json&)> drop = [&](nlohmann::json& j) {
        if (j.is_object()) {
            j.erase("inserts");
            if (j.contains("index")) j.erase("configAge");
            for (auto& [key, value] : j.items()) {
                (void)key;
                drop(value);
            }
        } else if (j.is_array()) {
            for (nlohmann::json& value : j) drop(value);
        }
    };
    drop(state);
    return state.dump(1);
}

// Row, change and request target ("*" any), with what the run shows.
struct KnownRace {
    const char* row;
    const char* change;
    const char* target;
    const char* shows;
};
// None is known now: every row shows the adapter before the change or after it.
const std::vector<KnownRace> kKnownRaces = {};

const KnownRace* FindKnownRace(const std::string& row, const std::string& change, const std::string& target) {
    for (const KnownRace& k : kKnownRaces) {
        if (row != k.row || change != k.change) continue;
        if (std::string(k.target) != "*" && target != k.target) continue;
        return &k;
    }
    return nullptr;
}

// What is wrong with a run another client's change met; "" when it shows
// the adapter before the change or after it, whole.
std::string JudgeRace(const std::string& out, const std::string& healthy, const std::string& after) {
    if (out == healthy || out == after) return "";
    for (const std::string& line : Lines(out))
        if (line.find("Command Error") != std::string::npos) return "shows an error: \"" + line + "\"";
    return "shows neither the adapter before the change nor after it (a mix of the two, or a row cut short)";
}

// Where two texts first differ: "... this ... was ... that ...".
std::string FirstDifference(const std::string& now, const std::string& before) {
    size_t at = 0;
    while (at < now.size() && at < before.size() && now[at] == before[at]) ++at;
    const size_t from = at > 120 ? at - 120 : 0;
    return "..." + now.substr(from, 240) + "... was ..." + before.substr(from, 240) + "...";
}

class ReadRaces : public ReadFaults {};

TEST_P(ReadRaces, AnotherClientsChangeBetweenTwoRequestsShowsOnePicture) {
    const Row& row = GetParam();
    // The reading row's own name, without its change.
    const std::string reading = row.name.substr(0, row.name.size() - row.change.size() - 1);
    std::string healthy;
    std::vector<std::string> healthyLines;
    ASSERT_TRUE(Run(row.command, &healthy, &healthyLines)) << healthy;
    const std::vector<Request> requests = Requests(healthyLines);
    RecordProperty("requests", static_cast<int>(requests.size()));
    const std::string state = Slurp(emu.statePath());
    const std::string undoable = Undoable(state);

    std::vector<std::string> knownSeen;
    std::set<const KnownRace*> knownFailed;
    bool healthyShown = false;
    for (const Change& change : ChangesFor(row)) {
        if (change.name != row.change) continue;
        bool afterShown = false;
        // What a fresh run shows after the change; the undo must give back
        // the adapter as it was.
        ASSERT_EQ(emu.ctl(change.make), "ok") << change.make;
        std::string after;
        std::vector<std::string> afterLines;
        const bool afterEnded = Run(row.command, &after, &afterLines);
        ASSERT_EQ(emu.ctl(change.undo), "ok") << change.undo;
        ASSERT_TRUE(afterEnded) << row.name << " after " << change.make << " did not end\n" << after;
        {
            const std::string now = Undoable(Slurp(emu.statePath()));
            ASSERT_TRUE(now == undoable) << "\"" << change.undo << "\" does not give back the state before \""
                                         << change.make << "\": " << FirstDifference(now, undoable);
        }
        {
            std::string again;
            std::vector<std::string> againLines;
            ASSERT_TRUE(Run(row.command, &again, &againLines)) << again;
            ASSERT_EQ(again, healthy) << "\"" << change.undo << "\" does not give back what the row shows";
        }
        for (size_t k = 0; k < requests.size(); ++k) {
            const Request& r = requests[k];
            // A change comes between two requests the adapter serves; the
            // driver's own requests take none.
            if (r.target.rfind("ioctl ", 0) == 0) continue;
            // Unheard, every other request of the run: a session whose event
            // fetches fail is slow to close.
            if (change.unheard && k % 2 != 0) continue;
            auto ruleAt = [&](size_t at, const std::string& control) {
                std::string rule = "fail " + requests[at].target;
                if (const unsigned n = Skip(requests, at, requests[at].target)) rule += " skip " + std::to_string(n);
                return rule + " meanwhile " + control;
            };
            const std::string rule = ruleAt(k, change.make);
            // A blink's undo before the next request the adapter serves.
            size_t next = k + 1;
            while (next < requests.size() && requests[next].target.rfind("ioctl ", 0) == 0) ++next;
            if (change.blink && next >= requests.size()) continue;
            const std::string back = change.blink ? ruleAt(next, change.undo) : "";
            const std::string name = row.name + " " + change.name + " before request " + std::to_string(k) + " (" +
                                     r.target + "): " + rule + (back.empty() ? "" : "; " + back);
            // The rules set once the session stands: the events unheard,
            // the change, and a blink's undo.
            std::vector<std::string> rules;
            if (change.unheard) rules.push_back(kEventsUnheard);
            rules.push_back(rule);
            if (!back.empty()) rules.push_back(back);
            std::vector<std::string> answers;
            std::string out;
            std::vector<std::string> lines;
            const bool ended = Run(row.command, &out, &lines, [&] {
                for (const std::string& each : rules) answers.push_back(emu.ctl(each));
            });
            ASSERT_EQ(answers, std::vector<std::string>(rules.size(), "ok")) << name;
            const std::string faults = emu.ctl("faults");
            ASSERT_EQ(emu.ctl("clear faults"), "ok");
            bool made = false, undone = false;
            for (const std::string& line : lines) {
                if (line.find("meanwhile: " + change.make + ": ok") != std::string::npos) made = true;
                if (made && line.find("meanwhile: " + change.undo + ": ok") != std::string::npos) undone = true;
            }
            // A blink whose walk was read again after the drive left may
            // not reach the request its return waited for: it is pushed
            // back after the run.
            if (made && !undone) {
                ASSERT_EQ(emu.ctl(change.undo), "ok") << name << ": " << change.undo;
            }
            {
                const std::string now = Undoable(Slurp(emu.statePath()));
                ASSERT_TRUE(now == undoable) << name << ": the undo left the state changed: "
                                             << FirstDifference(now, undoable);
            }
            std::string why;
            if (!ended) {
                why = "did not end within its time-outs";
                session_->Stop();
                ASSERT_TRUE(StartSession());
            } else if (!made || (faults != (change.unheard ? "ok 1" : "ok 0") &&
                                 !(change.blink && faults == "ok 1" && !undone))) {
                why = "the change never came (the run's requests differ from the healthy run's)";
            } else {
                why = JudgeRace(out, healthy, after);
            }
            if (why.empty()) continue;
            if (const KnownRace* known = FindKnownRace(reading, change.name, r.target)) {
                knownSeen.push_back(name + ": " + why + " (known: " + known->shows + ")");
                knownFailed.insert(known);
                continue;
            }
            ADD_FAILURE() << name << ": " << why << "\n--- shown\n" << out;
            if (!healthyShown) std::cout << "--- healthy output of " << row.name << "\n" << healthy << "\n";
            if (!afterShown) std::cout << "--- after " << change.make << "\n" << after << "\n";
            healthyShown = afterShown = true;
        }
    }
    std::string seen;
    for (const std::string& s : knownSeen) seen += s + "\n";
    RecordProperty("known", seen);
    if (!knownSeen.empty()) std::cout << knownSeen.size() << " known failures:\n" << seen;
    for (const KnownRace& k : kKnownRaces)
        if (reading == k.row && row.change == k.change && !knownFailed.count(&k))
            ADD_FAILURE() << "listed as a known failure but no run fails so: {\"" << k.row << "\", \"" << k.change
                          << "\", \"" << k.target << "\"} (" << k.shows << "); take it off the list";
}

INSTANTIATE_TEST_SUITE_P(Table, ReadRaces, ::testing::ValuesIn(WalkingRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The listing of a batch run's output, from its echo up to the next command's.
std::string ListingIn(const std::string& out) {
    const size_t at = out.find("Executing: container list");
    if (at == std::string::npos) return out;
    std::string listing = out.substr(at, out.find("Executing: ", at + 1) - at);
    while (!listing.empty() && std::isspace(static_cast<unsigned char>(listing.back()))) listing.pop_back();
    return listing;
}

// A long-lived read-only session lists the adapter while another client
// deletes a container in two steps: the adapter first stops describing it
// (its partitions left as a phantom), then the rest is deleted; the second
// step announces nothing (the container was configured no more), but the
// configuration's age moves. The session's next listing is what a fresh
// one shows: no phantom of the deleted container.
TEST(LongLivedSession, ListsWhatAFreshSessionListsAfterAnotherClientDeletes) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kAdapter, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    Session session;
    ASSERT_TRUE(session.Start(emu.root()));
    std::string out;
    ASSERT_TRUE(session.Command("open /readonly vyx0", &out, 60000, {})) << out;
    ASSERT_TRUE(session.Command("container list", &out, 60000, {})) << out;
    ASSERT_NE(out.find(" 2    RAID-5"), std::string::npos) << out;

    ASSERT_EQ(emu.ctl("container 0 forget 2"), "ok");
    ASSERT_TRUE(session.Command("container list", &out, 60000, {})) << out;
    EXPECT_EQ(ListingIn(vyxclitest::RunBatch(emu.root(), "vyx0", {"container list"}).out), ListingIn(out));
    EXPECT_NE(out.find("UnCfged"), std::string::npos) << out;

    const vyxclitest::CliRun deleted = vyxclitest::RunBatch(emu.root(), "vyx0", {"container delete 2"});
    ASSERT_EQ(deleted.out.find("Command Error"), std::string::npos) << deleted.out;
    ASSERT_TRUE(session.Command("container list", &out, 60000, {})) << out;
    EXPECT_EQ(ListingIn(vyxclitest::RunBatch(emu.root(), "vyx0", {"container list"}).out), ListingIn(out));
    EXPECT_EQ(out.find(" 2    RAID-5"), std::string::npos) << out;
    EXPECT_EQ(out.find("c99t-1d-1"), std::string::npos) << out;
}

// Every row the change table names is a row of the reading table.
TEST(ReadFaultTable, EveryRowMetByAChangeIsAReadingRow) {
    std::set<std::string> names;
    for (const Row& r : Rows()) names.insert(r.name);
    for (const char* name : kWalkingRows) EXPECT_TRUE(names.count(name)) << name;
}

// ---- waits ------------------------------------------------------------------------------------------

// A wait reports a failed query (the adapter stops answering while it
// waits) and a job that ended badly, whatever the command that waits.
struct Wait {
    std::string name;
    std::vector<std::string> setup;  // run first, healthy
    std::string command;
    std::string fault;               // set once the adapter is open ("" none)
    std::string failJobKind;         // the job of this kind is failed while the command waits
    std::string shows;
    std::string hidden = "";         // must not be shown ("" nothing)
    // The job's final report status ("" the emulator's failed, 4): 3 a job
    // stopped (the library's state 4), 50 one the library does not know
    // (state 5). Every state but the live ones and done is a failed job.
    std::string failStatus = "";
};

const std::vector<Wait>& Waits() {
    static const std::vector<Wait> waits = {
        {"ScrubAdapterStopsAnswering", {}, "container scrub /wait 1", "fail fib 700 hang", "",
         "110=Connection timed out"},
        {"RaidScrubAdapterStopsAnswering", {}, "container scrub /wait 2", "fail fib 700 hang", "",
         "110=Connection timed out"},
        {"MirrorCopyFails", {"container create volume ((1,1,0),64M)"}, "container create mirror /wait 3 (0,1,0)", "",
         "103", "The task failed to complete successfully"},
        {"ScrubFails", {}, "container scrub /wait 1", "", "105", "The task failed to complete successfully"},
        {"MirrorAdapterStopsAnswering", {"container create volume ((1,1,0),64M)"},
         "container create mirror /wait 3 (0,1,0)", "fail fib 700 hang", "", "110=Connection timed out"},
        // A set whose scrub failed is not announced as created.
        {"Raid5ScrubFails", {}, "container create raid5 /wait ((0,0,0),64M) (0,1,0) (0,2,0)", "", "107",
         "The raid5 scrub operation failed to complete successfully", "created"},
        {"Raid5AdapterStopsAnswering", {}, "container create raid5 /wait ((0,0,0),64M) (0,1,0) (0,2,0)",
         "fail fib 700 hang", "", "110=Connection timed out"},
        {"MirrorCopyStopped", {"container create volume ((1,1,0),64M)"}, "container create mirror /wait 3 (0,1,0)",
         "", "103", "The task failed to complete successfully", "", "3"},
        {"ScrubEndsUnrecognised", {}, "container scrub /wait 1", "", "105", "The task failed to complete successfully",
         "", "50"},
        {"Raid5ScrubStopped", {}, "container create raid5 /wait ((0,0,0),64M) (0,1,0) (0,2,0)", "", "107",
         "The raid5 scrub operation failed to complete successfully", "created", "3"},
    };
    return waits;
}

class WaitFaults : public ::testing::TestWithParam<Wait> {};

void PrintTo(const Wait& w, std::ostream* os) { *os << w.name; }

TEST_P(WaitFaults, TheWaitReportsWhatWentWrong) {
    const Wait& w = GetParam();
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kAdapter, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    Session session;
    ASSERT_TRUE(session.Start(emu.root()));
    std::string out;
    ASSERT_TRUE(session.Command("open vyx0", &out, 60000, {})) << out;
    for (const std::string& c : w.setup) {
        ASSERT_TRUE(session.Command(c, &out, 60000, {})) << out;
        ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
    }
    if (!w.fault.empty()) {
        ASSERT_EQ(emu.ctl(w.fault), "ok");
    }
    bool acted = false;
    auto poll = [&] {
        if (acted) return;
        if (!w.fault.empty()) {
            // The adapter holds the wait's query: the wait gives up.
            if (emu.ctl("faults") == "ok 0") {
                acted = true;
                kill(session.pid(), SIGUSR2);
            }
            return;
        }
        if (const unsigned id = vyxclitest::JobIn(emu.ctl("job 0 list"), w.failJobKind + ":")) {
            acted = true;
            emu.ctl("job 0 fail " + std::to_string(id) + (w.failStatus.empty() ? "" : " status " + w.failStatus));
        }
    };
    ASSERT_TRUE(session.Command(w.command, &out, 120000, poll)) << "the wait did not end\n" << out;
    EXPECT_TRUE(acted) << out;
    EXPECT_NE(out.find(w.shows), std::string::npos) << out;
    if (!w.hidden.empty()) {
        EXPECT_EQ(out.find(w.hidden), std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WaitFaults, ::testing::ValuesIn(Waits()),
                         [](const ::testing::TestParamInfo<Wait>& info) { return info.param.name; });

}  // namespace
