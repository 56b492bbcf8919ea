// Every multi-step operation of vyxcli against the emulator, with each of
// its requests failed in turn: refused (the block rejected), unanswered (no
// reply within a short time-out: the connection is lost) and carried out
// but answered otherwise. Whatever the fault, the run must tell the truth:
//   - a success leaves exactly what a run without the fault leaves (the
//     listing, the saved containers, the host disks, the jobs started);
//   - a plain failure leaves the adapter as it was before;
//   - a report that the operation was not completed as a whole names the
//     commands that finish or undo it, and running them leaves the adapter
//     either as before or as after a clean run;
// and afterwards the same command (from the state before) or its undo
// (from the state after) works.
//
// The table is data: an operation is its set-up, its command, the requests
// it sends and its undo; a row is one operation, one request and one kind of
// fault. Rows for other operations are added to kOperations.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

const char* const kDisks = vyxclitest::kSixEmptyDisks;

// The same disks with a normal two-way mirror 0 of 100 MiB.
const char* kMirror = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":0,"target":2,"lun":0,"size":8589934592},{"bus":1,"target":0,"lun":0,"size":8589934592},
    {"bus":1,"target":1,"lun":0,"size":8589934592},{"bus":1,"target":2,"lun":0,"size":8589934592}],
    "containers":[{"number":0,"type":"mirror","mirrorState":"normal",
      "members":[{"disk":[0,0,0],"size":104857600},{"disk":[1,0,0],"size":104857600}]}]}]})";

enum class Fault { Refused, Unanswered, Otherwise };

const char* FaultName(Fault f) {
    switch (f) {
    case Fault::Refused: return "Refused";
    case Fault::Unanswered: return "Unanswered";
    case Fault::Otherwise: return "Otherwise";
    }
    return "";
}

// A request of an operation: "ct N" or "ioctl NAME", and how many earlier
// requests of the same kind pass before the fault fires.
struct Request {
    std::string target;
    unsigned skip = 0;
};

struct Operation {
    std::string name;
    const char* config;               // the emulator's configuration
    std::vector<std::string> setup;   // run first, without faults
    std::string command;              // the operation
    std::vector<Request> requests;    // each failed in turn
    std::string undo;                 // undoes a finished operation ("": none)
    std::string option;               // vyxcli option word the commands need
    // The operation must refuse before it sends any of its requests (the
    // fault stays unused) with this text.
    std::string refusedBefore;
};

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> ops = {
        {"CreateVolume", kDisks, {}, "container create volume /label=NV ((0,0,0),100M) ((0,1,0),100M)",
         {{"ct 179"}, {"ct 34"}, {"ct 131"}, {"ct 59"}, {"ioctl QUERY_DISK"}}, "container delete 0", "", ""},
        {"CreateStripe", kDisks, {}, "container create stripe /label=ST ((0,0,0),100M) (0,1,0)",
         {{"ct 179"}, {"ct 131"}, {"ct 59"}}, "container delete 0", "", ""},
        {"CreateRaid5Scrub", kDisks, {}, "container create raid5 /label=R5 ((0,0,0),100M) (0,1,0) (0,2,0)",
         {{"ct 179"}, {"ct 131"}, {"ct 59"}, {"ct 61"}}, "container delete /unconditional 0", "", ""},
        {"CreateRaid5Clear", kDisks, {}, "container create raid5 /clear=TRUE ((0,0,0),100M) (0,1,0) (0,2,0)",
         {{"ct 179"}, {"ct 59"}, {"ct 59", 1}}, "container delete /unconditional 0", "", ""},
        {"CreateMvolume", kDisks, {"container create volume ((0,0,0),64M)", "container create volume ((0,1,0),64M)"},
         "container create mvolume /label=MV 0 1",
         {{"ct 21"}, {"ct 21", 1}, {"ct 171"}, {"ct 59"}, {"ct 131"}}, "container delete 0", "", ""},
        {"CreateMstripe", kDisks, {"container create volume ((0,0,0),64M)", "container create volume ((0,1,0),64M)"},
         "container create mstripe /label=MS 0 1", {{"ct 21"}, {"ct 21", 1}, {"ct 172"}}, "container delete 0", "", ""},
        {"ExtendMvolume", kDisks,
         {"container create volume ((0,0,0),64M)", "container create volume ((0,1,0),64M)",
          "container create volume ((0,2,0),64M)", "container create mvolume 0 1", "container move 2 30"},
         "container extend mvolume 0 30", {{"ct 21"}, {"ct 45"}}, "", "clusterforall", ""},
        {"CreateMirror", kDisks, {"container create volume ((0,0,0),100M)"}, "container create mirror 0 (1,0,0)",
         {{"ct 26"}}, "container unmirror 0", "", ""},
        {"CreateMmirror", kDisks,
         {"container create volume ((0,0,0),64M)", "container create volume ((0,1,0),64M)",
          "container create mvolume 0 1"},
         "container create mmirror 0 (1,0,0) (1,1,0)", {{"ct 27"}}, "", "", ""},
        {"Split", kMirror, {}, "container split 0", {{"ct 30"}}, "container delete 1", "clusterforall", ""},
        {"ExtendVolume", kDisks, {"container create volume ((0,0,0),64M)"},
         "container extend volume 0 ((1,0,0),64M) ((1,1,0),64M)", {{"ct 44"}, {"ct 44", 1}}, "", "clusterforall", ""},
        {"Move", kDisks, {"container create volume ((0,0,0),64M)"}, "container move 0 5", {{"ct 21"}},
         "container move 5 0", "", ""},
        {"Snapshot", kDisks, {"container create volume ((0,0,0),1G)", "container create volume ((0,1,0),1G)"},
         "container create snapshot 0 1", {{"ct 21"}}, "", "clusterforall",
         "Command Error: <The requested function is not supported by this controller or this version of the "
         "software.>"},
        {"Reconfigure", kDisks, {"container create volume ((0,0,0),64M)"}, "container reconfigure /stripe 0 (1,0,0)",
         {{"ct 109"}}, "", "", ""},
    };
    return ops;
}

struct Row {
    const Operation* op;
    Request request;
    Fault fault;
};

// The fault rule of a row for the emulator, "" when the kind does not apply
// to the request (a driver request has no status to answer otherwise).
std::string FaultRule(const Request& r, Fault f) {
    const bool ioctl = r.target.rfind("ioctl ", 0) == 0;
    std::string action;
    switch (f) {
    case Fault::Refused: action = ioctl ? "errno EIO" : "word 0 value 1"; break;
    case Fault::Unanswered: action = "hang"; break;
    case Fault::Otherwise:
        if (ioctl) return "";
        action = "status 9";
        break;
    }
    std::string rule = "fail " + r.target + " " + action;
    if (r.skip > 0) rule += " skip " + std::to_string(r.skip);
    return rule;
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const Operation& op : Operations())
        for (const Request& r : op.requests)
            for (Fault f : {Fault::Refused, Fault::Unanswered, Fault::Otherwise})
                if (!FaultRule(r, f).empty()) rows.push_back({&op, r, f});
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string target = info.param.request.target;
    for (char& c : target)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return info.param.op->name + "_" + target + (info.param.request.skip ? "_next" : "") + "_" +
           FaultName(info.param.fault);
}

// The reply time-out of the runs whose request is never answered: short,
// yet long enough that an answered request (a creation saves the adapter's
// state) is never taken for a lost one on a loaded machine.
constexpr const char* kShortTimeoutMs = "2000";

// One adapter of the table: the emulator, and the commands run on it.
class Adapter {
public:
    bool Start(const Operation& op) {
        if (!emu.start(op.config, true)) return false;
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        // Jobs stay where they start, so that two runs list alike.
        return emu.ctl("job 0 hold new") == "ok";
    }
    CliRun Run(const std::vector<std::string>& commands, const std::string& option, bool shortTimeout = false) {
        std::vector<std::string> args;
        if (shortTimeout) args = {QUICK_TIMEOUT_PROG_BIN, kShortTimeoutMs, "cli"};
        else args = {VYXCLI_BIN};
        if (!option.empty()) args.push_back(option);
        args.push_back("open");
        args.push_back("vyx0");
        for (const std::string& c : commands) {
            args.push_back(":");
            args.push_back(c);
        }
        args.push_back(":");
        args.push_back("close");
        return RunProgram(args, emu.root());
    }
    // What the adapter holds, as the user and the saved state see it.
    struct View {
        std::string listing, numbers, jobs, containers, hostDisks, rdsk;
        bool operator==(const View& o) const {
            return listing == o.listing && numbers == o.numbers && jobs == o.jobs && containers == o.containers &&
                   hostDisks == o.hostDisks && rdsk == o.rdsk;
        }
    };
    View Look() {
        View v;
        const std::string out = Run({"container list"}, "").out;
        const size_t at = out.find("Executing: container list");
        const size_t end = out.find("Executing: close");
        v.listing = at == std::string::npos ? out : out.substr(at, end - at);
        v.numbers = emu.ctl("container 0 list");
        // Job kinds and states, without their ids.
        std::vector<std::string> jobs;
        const std::string list = emu.ctl("job 0 list");
        size_t p = 3;
        while (p < list.size()) {
            size_t q = list.find(' ', p);
            if (q == std::string::npos) q = list.size();
            const std::string job = list.substr(p, q - p);
            const size_t colon = job.find(':');
            if (colon != std::string::npos) jobs.push_back(job.substr(colon + 1));
            p = q + 1;
        }
        std::sort(jobs.begin(), jobs.end());
        for (const std::string& j : jobs) v.jobs += j + " ";
        const nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()), nullptr, false);
        if (!state.is_discarded()) {
            nlohmann::json containers = state["adapters"][0].value("containers", nlohmann::json::array());
            // A unique id left out is the default one of the number.
            for (nlohmann::json& c : containers) {
                c.erase("created");
                if (c.value("uid", 0u) == 0) c["uid"] = 0x00C70000u + 0x101u * c["number"].get<unsigned>();
            }
            v.containers = containers.dump();
            v.hostDisks = state["adapters"][0].value("hostDisks", nlohmann::json::array()).dump();
        }
        // The host's raw disks the runs cleared, with their sizes.
        if (DIR* d = opendir((emu.root() + "/dev/rdsk").c_str())) {
            std::set<std::string> names;
            while (dirent* e = readdir(d)) {
                struct stat st;
                const std::string name = e->d_name;
                if (name[0] == '.') continue;
                if (stat((emu.root() + "/dev/rdsk/" + name).c_str(), &st) == 0)
                    names.insert(name + ":" + std::to_string(st.st_size));
            }
            closedir(d);
            for (const std::string& n : names) v.rdsk += n + " ";
        }
        return v;
    }
    EmulatorFixture emu;
};

std::string Describe(const Adapter::View& v) {
    return v.listing + "\nnumbers: " + v.numbers + "\njobs: " + v.jobs + "\ncontainers: " + v.containers +
           "\nhost disks: " + v.hostDisks + "\nrdsk: " + v.rdsk;
}

// The commands a part-done report names, in its order (a listing it points
// to changes nothing).
std::vector<std::string> Remedies(const std::string& text) {
    std::vector<std::string> out;
    const std::regex quoted("\"(container [^\"]+)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it)
        if ((*it)[1].str() != "container list") out.push_back((*it)[1].str());
    return out;
}

bool Failed(const CliRun& r) { return r.out.find("Command Error") != std::string::npos; }

class MultiStepFault : public ::testing::TestWithParam<Row> {};

TEST_P(MultiStepFault, TellsTheTruthAndCanBeRunAgain) {
    const Row& row = GetParam();
    const Operation& op = *row.op;
    const std::string rule = FaultRule(row.request, row.fault);

    // The clean run: what the operation leaves without a fault.
    Adapter clean;
    ASSERT_TRUE(clean.Start(op)) << clean.emu.lastError();
    if (!op.setup.empty()) {
        ASSERT_FALSE(Failed(clean.Run(op.setup, op.option))) << op.name;
    }
    const CliRun cleanRun = clean.Run({op.command}, op.option);
    const Adapter::View after = clean.Look();
    if (op.refusedBefore.empty()) {
        ASSERT_FALSE(Failed(cleanRun)) << cleanRun.out;
    }

    Adapter adapter;
    ASSERT_TRUE(adapter.Start(op)) << adapter.emu.lastError();
    if (!op.setup.empty()) {
        ASSERT_FALSE(Failed(adapter.Run(op.setup, op.option)));
    }
    const Adapter::View before = adapter.Look();
    ASSERT_EQ(adapter.emu.ctl(rule), "ok") << rule;
    const CliRun run = adapter.Run({op.command}, op.option, row.fault == Fault::Unanswered);
    // What the user was told, kept with the test's result.
    const size_t told = run.out.find("Executing: " );
    RecordProperty("told", told == std::string::npos ? run.out : run.out.substr(told));
    const std::string faults = adapter.emu.ctl("faults");
    ASSERT_EQ(adapter.emu.ctl("clear faults"), "ok");

    if (!op.refusedBefore.empty()) {
        // Refused before anything was sent: the fault is still waiting.
        EXPECT_EQ(faults, "ok 1") << run.out;
        EXPECT_NE(run.out.find(op.refusedBefore), std::string::npos) << run.out;
        EXPECT_TRUE(adapter.Look() == before) << Describe(adapter.Look());
        return;
    }
    ASSERT_EQ(faults, "ok 0") << rule << " never fired:\n" << run.out;

    const bool partDone = run.out.find("not completed as a whole") != std::string::npos;
    Adapter::View now = adapter.Look();
    if (!Failed(run)) {
        EXPECT_TRUE(now == after) << "a success must leave what a clean run leaves\n"
                                  << run.out << "\n--- now\n" << Describe(now) << "\n--- clean\n" << Describe(after);
    } else if (!partDone) {
        EXPECT_TRUE(now == before) << "a failure must leave the adapter as it was\n"
                                   << run.out << "\n--- now\n" << Describe(now) << "\n--- before\n"
                                   << Describe(before);
    } else {
        // The report names what to run; running it finishes or undoes.
        const std::vector<std::string> remedies = Remedies(run.out);
        EXPECT_NE(run.out.find("\"container "), std::string::npos) << "the report names no command\n" << run.out;
        for (const std::string& r : remedies) adapter.Run({r}, op.option);
        now = adapter.Look();
        EXPECT_TRUE(now == before || now == after)
            << run.out << "\n--- now\n" << Describe(now) << "\n--- before\n" << Describe(before) << "\n--- clean\n"
            << Describe(after);
    }

    // Run again: from the state before, the command works; from the state
    // after, its undo does.
    if (now == before) {
        const CliRun again = adapter.Run({op.command}, op.option);
        EXPECT_FALSE(Failed(again)) << again.out;
        EXPECT_TRUE(adapter.Look() == after) << Describe(adapter.Look()) << "\n--- clean\n" << Describe(after);
    } else if (now == after && !op.undo.empty()) {
        const CliRun undo = adapter.Run({op.undo}, op.option);
        EXPECT_FALSE(Failed(undo)) << undo.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MultiStepFault, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
