// The peers and definitions files, identifiers in text, and the agent's
// files at fixed names (logs, pid file) opened the safe way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "agent_log.h"
#include "safe_file.h"
#include "smux/peer_files.h"

using namespace smux;

namespace {

// Gives each test its own directory under /tmp, so fixed names such as dbgsnmp.log never meet
// files from another run; the destructor removes the whole tree.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vyx-snmp-files-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    // The tree is removed through the shell because the tests leave links, fifos and
    // subdirectories in it, which a plain rmdir would refuse.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // Writes content and returns the full path; the temporary stream closes at the end of the
    // statement, so the file is complete before anything reads it. Path only builds a name and
    // creates nothing.
    std::string File(const std::string& name, const std::string& content) const {
        std::string p = path_ + "/" + name;
        std::ofstream(p) << content;
        return p;
    }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads a whole file back as text; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Accepted texts must also print back unchanged, except that a leading dot is accepted but never
// printed. Each component must fit 32 bits (4294967295 passes, 4294967296 fails), and at least two
// components are needed.
TEST(OidText, ParsesStrictDottedDecimal) {
    struct Row {
        const char* text;
        bool ok;
        Oid want;
    } rows[] = {
        {"1.3.6.1.4.1.32473.10.1.1", true, {1, 3, 6, 1, 4, 1, 32473, 10, 1, 1}},
        {".1.3.6", true, {1, 3, 6}},
        {"1.4294967295", true, {1, 4294967295u}},
        {"1.4294967296", false, {}},
        {"1", false, {}},
        {"", false, {}},
        {".", false, {}},
        {"1..3", false, {}},
        {"1.3.", false, {}},
        {"1.3.x", false, {}},
        {" 1.3", false, {}},
        {"-1.3", false, {}},
        {"iso.3", false, {}},
    };
    for (const Row& r : rows) {
        Oid got;
        EXPECT_EQ(ParseOidText(r.text, &got), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(got, r.want) << r.text;
            EXPECT_EQ(OidToText(got), std::string(r.text[0] == '.' ? r.text + 1 : r.text));
        }
    }
    // "1" plus kMaxOidLength times ".1" makes kMaxOidLength + 1 components, one past the limit.
    std::string tooLong = "1";
    for (size_t i = 1; i <= kMaxOidLength; ++i) tooLong += ".1";
    Oid got;
    EXPECT_FALSE(ParseOidText(tooLong, &got));
}

// An endpoint is host:port with a decimal port from 1 to 65535, kept as text. An IPv6 host must be
// bracketed, and the brackets are dropped from the host; without them the colons could not be told
// apart from the port separator.
TEST(PeersFile, EndpointForms) {
    struct Row {
        const char* text;
        bool ok;
        const char* host;
        const char* port;
    } rows[] = {
        {"127.0.0.1:199", true, "127.0.0.1", "199"},
        {"127.0.0.1:16199", true, "127.0.0.1", "16199"},
        {"[::1]:1999", true, "::1", "1999"},
        {"127.0.0.1", false, "", ""},
        {"127.0.0.1:", false, "", ""},
        {"127.0.0.1:0", false, "", ""},
        {"127.0.0.1:65536", false, "", ""},
        {"127.0.0.1:12x", false, "", ""},
        {":199", false, "", ""},
        {"::1:199", false, "", ""},
    };
    for (const Row& r : rows) {
        Endpoint ep;
        EXPECT_EQ(ParseEndpoint(r.text, &ep), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(ep.host, r.host);
            EXPECT_EQ(ep.port, r.port);
        }
    }
}

// Blank lines and "#" comments, even after an entry, are skipped. smuxsocket sets the endpoint,
// and every other line is name, identifier, password. Bad lines are dropped and reported by their
// line number in the file, counting comments and blank lines, yet the read still succeeds.
TEST(PeersFile, ReadsEntriesAndTheEndpoint) {
    TempDir dir;
    std::string path = dir.File("vyx.peers",
                                "# comment line\n"
                                "\n"
                                "smuxsocket 127.0.0.1:16199   # trailing comment\n"
                                "vyx_gen 1.3.6.1.4.1.32473.10.1.1 s3cr3t-word\n"
                                "other .1.3.6.1.4.1.9 pw2\n"
                                "broken notanoid l3aked-pass\n"
                                "short 1.3.6\n");
    PeersFile peers;
    ASSERT_TRUE(ReadPeersFile(path, &peers));
    EXPECT_EQ(peers.endpoint.host, "127.0.0.1");
    EXPECT_EQ(peers.endpoint.port, "16199");
    ASSERT_EQ(peers.peers.count("vyx_gen"), 1u);
    EXPECT_EQ(peers.peers["vyx_gen"].identity, (Oid{1, 3, 6, 1, 4, 1, 32473, 10, 1, 1}));
    EXPECT_EQ(peers.peers["vyx_gen"].password, "s3cr3t-word");
    EXPECT_EQ(peers.peers.count("other"), 1u);
    EXPECT_EQ(peers.peers.count("broken"), 0u);
    // "short" fails because it has no password; each problem is its own newline-terminated line.
    EXPECT_EQ(peers.problems, "line 6: bad peer entry\nline 7: bad peer entry\n");
    // The problems never quote a password.
    EXPECT_EQ(peers.problems.find("l3aked"), std::string::npos);

    PeersFile defaults;
    ASSERT_TRUE(ReadPeersFile(dir.File("plain", "vyx_gen 1.3.6.1.4.1.32473.10.1.1 pw\n"), &defaults));
    EXPECT_EQ(defaults.endpoint.host, "127.0.0.1");
    EXPECT_EQ(defaults.endpoint.port, "199");
    EXPECT_FALSE(ReadPeersFile(dir.Path("absent"), &defaults));
    // A directory in the file's place cannot be read: it is no empty file.
    ASSERT_EQ(0, mkdir(dir.Path("folder").c_str(), 0755));
    // errno is cleared first, so the check sees only what this read set.
    errno = 0;
    EXPECT_FALSE(ReadPeersFile(dir.Path("folder"), &defaults));
    EXPECT_EQ(errno, EISDIR);
}

// A definition gives either dotted numbers or an earlier name followed by more components, so
// vyx-generic resolves through vyx and enterprises to the full identifier.
TEST(DefsFile, NamesAndErrors) {
    TempDir dir;
    ObjectDefs defs;
    ASSERT_EQ(defs.readobjects(dir.File("vyx.defs",
                                        "# object definitions\n"
                                        "enterprises 1.3.6.1.4.1\n"
                                        "vyx enterprises.32473\n"
                                        "vyx-generic vyx.10.1.1\n")),
              0);
    EXPECT_EQ(defs.text2obj("vyx-generic"), (Oid{1, 3, 6, 1, 4, 1, 32473, 10, 1, 1}));
    EXPECT_EQ(defs.text2obj("vyx"), (Oid{1, 3, 6, 1, 4, 1, 32473}));
    EXPECT_FALSE(defs.text2obj("nothing").has_value());

    ObjectDefs bad;
    errno = 0;
    EXPECT_EQ(bad.readobjects(dir.File("bad.defs", "a 1.3\nb unknown.1\n")), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(bad.problem(), "line 2: bad definition");
    EXPECT_FALSE(bad.text2obj("a").has_value());  // a bad file defines nothing
    errno = 0;
    // A missing file and a directory both fail, leaving ENOENT and EISDIR in errno.
    EXPECT_EQ(bad.readobjects(dir.Path("absent.defs")), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(0, mkdir(dir.Path("folder.defs").c_str(), 0755));
    errno = 0;
    EXPECT_EQ(bad.readobjects(dir.Path("folder.defs")), -1);
    EXPECT_EQ(errno, EISDIR);
}

// A link in place of a log name is refused in both modes, and its target keeps its text; a fifo
// and the directory itself are refused as well.
TEST(SafeFile, RefusesLinksAndOddFiles) {
    TempDir dir;
    std::string victim = dir.File("victim", "keep me\n");
    std::string link = dir.Path("dbgsnmp.log");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_EQ(SafeOpenForWriting(link, SafeOpenMode::Truncate, 0644), -1);
    EXPECT_EQ(SafeOpenForWriting(link, SafeOpenMode::Append, 0644), -1);
    EXPECT_EQ(Slurp(victim), "keep me\n");

    std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(SafeOpenForWriting(fifo, SafeOpenMode::Append, 0644), -1);
    EXPECT_FALSE(CanOpenForReading(dir.Path("absent")));
    // Opening a fifo for reading is expected to return at once, even though no writer is present.
    EXPECT_TRUE(CanOpenForReading(fifo));  // no reader needed, no wait
    // Path("") ends in a slash and so names the temporary directory itself.
    EXPECT_EQ(SafeOpenForWriting(dir.Path(""), SafeOpenMode::Append, 0644), -1);  // the directory

    // A new file is made with the mode passed in. Append then adds to it ("a" then "b" gives
    // "ab"), and Truncate empties it.
    std::string fresh = dir.Path("fresh");
    int fd = SafeOpenForWriting(fresh, SafeOpenMode::Append, 0640);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(write(fd, "a", 1), 1);
    close(fd);
    fd = SafeOpenForWriting(fresh, SafeOpenMode::Append, 0640);
    ASSERT_EQ(write(fd, "b", 1), 1);
    close(fd);
    EXPECT_EQ(Slurp(fresh), "ab");
    fd = SafeOpenForWriting(fresh, SafeOpenMode::Truncate, 0640);
    close(fd);
    EXPECT_EQ(Slurp(fresh), "");
}

// While the agent log is off, logging calls must not create the file. Turning it on (first flag
// for the agent log, second for the API log) writes the header "Agent Log File = <path>" and a
// blank line before any text.
TEST(AgentLog, WritesOnlyWhenOnAndNeverThroughALink) {
    TempDir dir;
    apsResetLogsForTest();
    std::string log = dir.Path("dbgsnmp.log");
    apsWriteVerboseFile("nothing\n");
    apsLog("nothing %d\n", 1);
    EXPECT_FALSE(CanOpenForReading(log));  // off: no file opened or made

    apsSetVerboseFileName(log, "");
    apsSetVerboseFileFlags(true, false);
    apsLog("first %s\n", "text");
    apsWriteVerboseFile("second\n");
    EXPECT_EQ(Slurp(log), "Agent Log File = " + log + "\n\nfirst text\nsecond\n");

    // Turning the log on empties it.
    apsSetVerboseFileFlags(true, false);
    EXPECT_EQ(Slurp(log), "Agent Log File = " + log + "\n\n");

    // Swapped for a link: the text is lost, the target untouched.
    std::string victim = dir.File("victim", "keep\n");
    // The log is replaced by a link. Neither the write nor the next turn-on, which truncates, may
    // touch the link's target.
    unlink(log.c_str());
    ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
    apsLog("lost\n");
    apsSetVerboseFileFlags(true, false);
    EXPECT_EQ(Slurp(victim), "keep\n");

    // A long text is cut to the 512-byte line, not written past it.
    unlink(log.c_str());
    apsSetVerboseFileFlags(true, false);
    std::string big(2000, 'x');
    apsLog("%s", big.c_str());
    EXPECT_EQ(Slurp(log).size(), ("Agent Log File = " + log + "\n\n").size() + 511);
    // Logs go back to off and unnamed, so later tests start clean.
    apsResetLogsForTest();
}

// Lines written together give the log apsLog gives them one by one: in
// order, each cut to the 512-byte line, none lost between the pieces or at
// the end; nothing while the log is off.
TEST(AgentLog, LinesWrittenTogetherAreTheLinesWrittenOneByOne) {
    TempDir dir;
    apsResetLogsForTest();
    std::string log = dir.Path("dbgsnmp.log");
    {
        // A batch made while the log is off writes nothing, not even when it goes out of scope.
        ApsLogBatch off;
        off.line("nothing %d\n", 1);
    }
    EXPECT_FALSE(CanOpenForReading(log));
    apsSetVerboseFileName(log, "");
    const std::string big(2000, 'x');
    // Past several 64 KiB pieces, and one line across each edge.
    auto write = [&](bool together) {
        apsSetVerboseFileFlags(true, false);
        {
            // The rest goes at the end of the scope.
            ApsLogBatch batch;
            for (int i = 0; i < 12000; ++i) {
                if (together)
                    batch.line("Device Index : %d\n ", i);
                else
                    apsLog("Device Index : %d\n ", i);
                if (i % 1000 == 0) {
                    if (together)
                        batch.line("%s", big.c_str());
                    else
                        apsLog("%s", big.c_str());
                }
            }
        }
        return Slurp(log);
    };
    const std::string oneByOne = write(false);
    const std::string together = write(true);
    // 3 × 64 × 1024 = 196608 bytes, so the batched run must have spanned more than three pieces.
    EXPECT_GT(together.size(), 3u * 64 * 1024);
    EXPECT_EQ(together, oneByOne);
    apsResetLogsForTest();
}

// The API log is the library trace: turning it on empties what an earlier
// run left, agent texts reach it, and a link in its place is not followed.
TEST(ApiLog, TurningOnEmptiesItAndTakesTexts) {
    TempDir dir;
    // Under the root the trace file name keeps its case.
    ASSERT_EQ(setenv("VYX_ROOT", dir.Path("").c_str(), 1), 0);
    apsResetLogsForTest();
    std::string log = dir.File("dbgapi.log", "left from an earlier run\n");
    apsSetVerboseFileName("", log);
    apsSetVerboseFileFlags(false, true);
    EXPECT_EQ(Slurp(log), "");
    // Only containment is checked, since the trace may add its own text around the agent's.
    apiWriteVerboseFile("text of the agent\n");
    std::string traced = Slurp(log);
    EXPECT_NE(traced.find("text of the agent\n"), std::string::npos) << traced;

    std::string victim = dir.File("victim", "keep\n");
    unlink(log.c_str());
    ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
    // With a link in place of the trace file, neither turning the log on nor writing may reach the
    // link's target.
    apsSetVerboseFileFlags(false, true);
    apiWriteVerboseFile("lost\n");
    EXPECT_EQ(Slurp(victim), "keep\n");
    apsResetLogsForTest();
    // The root variable is removed, so it does not affect later tests.
    unsetenv("VYX_ROOT");
}
