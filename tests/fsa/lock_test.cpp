// Adapter lock files between processes (forked children), within one
// process, and against files planted at the lock path.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fsa/core/status.h"
#include "fsa/unix/lockfile.h"
#include "fsa_api.h"
#include "fsa_test_context.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A forked child that runs body and reports one byte back per request.
class Child {
public:
    template <class Body>
    explicit Child(Body body) {
        int toChild[2], toParent[2];
        // Each pipe carries one direction: the parent writes commands into toChild and reads
        // answers from toParent. If a pipe cannot be made, no child is forked and every later Ask
        // answers -1.
        if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
        pid_ = fork();
        // In the child, _exit is used rather than exit so that the parent's static destructors and
        // exit handlers do not run in the forked copy.
        if (pid_ == 0) {
            close(toChild[1]);
            close(toParent[0]);
            body(toChild[0], toParent[1]);
            _exit(0);
        }
        // Each side closes the ends it does not use, so a read in the parent sees end of file once
        // the child is gone, and the child's read loop ends once the parent closes its command
        // end.
        close(toChild[0]);
        close(toParent[1]);
        in_ = toParent[0];
        out_ = toChild[1];
    }
    // Kills and reaps the child so that no process outlives the test still holding a lock.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        close(in_);
        close(out_);
    }
    // Sends a command byte and returns the child's one-byte answer.
    int Ask(char command) {
        // Answers -1 when either byte cannot be moved, for instance after the child has exited.
        if (write(out_, &command, 1) != 1) return -1;
        char answer;
        return read(in_, &answer, 1) == 1 ? answer : -1;
    }
    int Read() {
        char answer;
        return read(in_, &answer, 1) == 1 ? answer : -1;
    }
    // SIGKILL gives the child no chance to release anything, so whatever frees its lock afterwards
    // comes from the process ending alone.
    void Kill9() {
        kill(pid_, SIGKILL);
        Wait();
    }
    void Wait() {
        int status;
        if (pid_ > 0) waitpid(pid_, &status, 0);
        // The child is forgotten after reaping, so the destructor does not signal or wait a second
        // time.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

void Reply(int fd, int value) {
    char c = static_cast<char>(value);
    // Exits with 3 once the parent can no longer be told the result.
    if (write(fd, &c, 1) != 1) _exit(3);
}

// Child loop: 'q' query vyx0, 't' take, 'r' release; answers the result.
void LockServer(int in, int out) {
    char c;
    // A thrown status is answered as 100 plus its last two digits, which keeps it apart from the
    // small results of a query or take. A release answers 1, and an unknown command answers 99.
    while (read(in, &c, 1) == 1) {
        try {
            switch (c) {
            case 'q': Reply(out, clsALH.QuerryAdapter("vyx0")); break;
            case 't': Reply(out, clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE)); break;
            case 'r': clsALH.ReleaseAdapter("vyx0", FSA_ACC_READ_WRITE); Reply(out, 1); break;
            default: Reply(out, 99);
            }
        } catch (const FSA_THROWN_STATUS& s) {
            Reply(out, 100 + static_cast<int>(s.status % 100));
        }
    }
}

class LockFiles : public ::testing::Test {
protected:
    void TearDown() override {
        // Leave nothing held by this test process.
        for (int i = 0; i < 4; ++i) clsALH.ReleaseAdapter("vyx0", FSA_ACC_READ_WRITE);
        faux_SetLockWaitLimitForTest(120000);
    }
    std::string LockPath() const { return root.Path() + "/tmp/.vyx0lock"; }
    TempRoot root;
};

TEST_F(LockFiles, FirstReadWriteTakeCreatesTheFile) {
    // Under umask 077 the file still comes out 0666, so the mode is set regardless of the umask.
    // The upper-case name yields the lower-case path, and the file holds its own path.
    mode_t old = umask(077);
    ASSERT_EQ(1, clsALH.TakeAdapter("VYX0", FSA_ACC_READ_WRITE));
    umask(old);
    struct stat st;
    ASSERT_EQ(0, lstat(LockPath().c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0666u, st.st_mode & 0777);
    EXPECT_EQ(LockPath(), ReadFile(LockPath()));
    EXPECT_EQ(3u, clsALH.QuerryAdapter("vyx0"));
}

TEST_F(LockFiles, OtherAccessTakesNothing) {
    // Each listed access value answers 1 yet creates no lock file.
    for (uint32_t access : {0u, 2u, 3u, 4u, 6u, 8u})
        EXPECT_EQ(1, clsALH.TakeAdapter("vyx0", static_cast<FSA_ACCESS>(access)));
    struct stat st;
    EXPECT_NE(0, lstat(LockPath().c_str(), &st));
}

// Children are forked before this process takes anything, as a separate
// program would start with an empty list of locks.
TEST_F(LockFiles, SecondProcessSeesTheAdapterTakenUntilRelease) {
    // The other process sees 2 while this one holds the lock, and its take answers 0 without
    // throwing. The holder itself queries 3. After the release the roles swap.
    Child other(LockServer);
    ASSERT_EQ(1, clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE));
    EXPECT_EQ(2, other.Ask('q'));
    EXPECT_EQ(0, other.Ask('t'));
    EXPECT_EQ(3u, clsALH.QuerryAdapter("vyx0"));
    clsALH.ReleaseAdapter("vyx0", FSA_ACC_READ_WRITE);
    EXPECT_EQ(3, other.Ask('q'));
    EXPECT_EQ(1, other.Ask('t'));
    EXPECT_EQ(2u, clsALH.QuerryAdapter("vyx0"));
    EXPECT_EQ(0, clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE));
}

TEST_F(LockFiles, LockOfAKilledHolderIsFreed) {
    Child holder(LockServer);
    // The holder's death frees the lock: the query turns from 2 to 3 and a take now succeeds.
    ASSERT_EQ(1, holder.Ask('t'));
    EXPECT_EQ(2u, clsALH.QuerryAdapter("vyx0"));
    EXPECT_EQ(0, clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE));
    holder.Kill9();
    EXPECT_EQ(3u, clsALH.QuerryAdapter("vyx0"));
    EXPECT_EQ(1, clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE));
}

TEST_F(LockFiles, OpensOfOneProcessShareTheLock) {
    Child other(LockServer);
    // Two read-write takes count as two opens. The lock stays held until both read-write releases
    // have been made.
    ASSERT_EQ(1, clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE));
    ASSERT_EQ(1, clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE));
    clsALH.ReleaseAdapter("vyx0", FSA_ACC_READ_ONLY);  // a read-only close keeps it
    EXPECT_EQ(2, other.Ask('q'));
    clsALH.ReleaseAdapter("vyx0", FSA_ACC_READ_WRITE);  // one of two opens closed
    EXPECT_EQ(2, other.Ask('q'));
    clsALH.ReleaseAdapter("vyx0", FSA_ACC_READ_WRITE);
    EXPECT_EQ(3, other.Ask('q'));
}

TEST_F(LockFiles, PlantedSymlinkIsRefusedNeverFollowed) {
    std::string target = root.Path() + "/victim";
    ASSERT_EQ(0, symlink(target.c_str(), LockPath().c_str()));
    // The error text shows errno 40 with its text cut to the 30 characters of the slot's %.30s,
    // and the query still answers 1, as with no lock file.
    try {
        (void)clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE);
        ADD_FAILURE() << "take through a symlink succeeded";
    } catch (const FSA_THROWN_STATUS& s) {
        EXPECT_EQ(475u, s.status);
    }
    char text[1024] = {};
    EXPECT_EQ(FsaGetErrorTextA(475, text), 1);
    EXPECT_STREQ("Failed to open adapter lock file,  40=Too many levels of symbolic li.", text);
    EXPECT_EQ(1u, clsALH.QuerryAdapter("vyx0"));
    struct stat st;
    EXPECT_NE(0, lstat(target.c_str(), &st)) << "the link target was created";

    // Also when the target exists: it is neither locked nor written.
    { std::ofstream(target) << "keep"; }
    EXPECT_THROW((void)clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE), FSA_THROWN_STATUS);
    EXPECT_EQ("keep", ReadFile(target));
}

TEST_F(LockFiles, NonRegularFileIsRefused) {
    // A directory at the lock path is refused.
    ASSERT_EQ(0, mkdir(LockPath().c_str(), 0777));
    EXPECT_THROW((void)clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE), FSA_THROWN_STATUS);
    EXPECT_EQ(1u, clsALH.QuerryAdapter("vyx0"));
}

TEST_F(LockFiles, UncreatableFileFailsAtOnceWith477) {
    // A missing lock directory: creation fails whoever we are.
    ASSERT_EQ(0, rmdir((root.Path() + "/tmp").c_str()));
    // With the directory gone the take throws 477 rather than waiting.
    try {
        (void)clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE);
        ADD_FAILURE() << "no status thrown";
    } catch (const FSA_THROWN_STATUS& s) {
        EXPECT_EQ(477u, s.status);
    }
    char text[1024] = {};
    EXPECT_EQ(FsaGetErrorTextA(477, text), 1);
    EXPECT_STREQ("Failed to create adapter lock file,   2=No such file or directory.", text);
}

TEST_F(LockFiles, UnopenableFileFailsWith475AfterTheWait) {
    // A socket at the lock path exists but cannot be opened (ENXIO).
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(LockPath().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, LockPath().c_str());
    ASSERT_EQ(0, bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr));
    faux_SetLockWaitLimitForTest(150);
    try {
        (void)clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE);
        ADD_FAILURE() << "no status thrown";
    } catch (const FSA_THROWN_STATUS& s) {
        EXPECT_EQ(475u, s.status);
    }
    EXPECT_EQ(1u, clsALH.QuerryAdapter("vyx0"));  // a query never waits
    close(sock);
}

TEST_F(LockFiles, NamesThatAreNotAdapterNamesTakeNothing) {
    // Names with path parts, numbers past 15 or a leading zero are refused: the take answers 0,
    // the query 1, and no file appears under a derived name.
    for (const char* name : {"vyx0/../x", "../vyx0", "vyx16", "vyx01"}) {
        EXPECT_EQ(0, clsALH.TakeAdapter(name, FSA_ACC_READ_WRITE)) << name;
        EXPECT_EQ(1u, clsALH.QuerryAdapter(name)) << name;
    }
    EXPECT_EQ("", faux_LockFilePath("vyx0/../x"));
    struct stat st;
    EXPECT_NE(0, lstat((root.Path() + "/x").c_str(), &st));
    EXPECT_NE(0, lstat((root.Path() + "/tmp/.vyx0").c_str(), &st));
}

}  // namespace
