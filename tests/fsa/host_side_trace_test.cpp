// The host side of containers writes its steps to the trace file: the disk
// query's record, the removal's flags and the failures of exposing a
// container's disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "container_fixture.h"
#include "fsa/unix/host_containers.h"
#include "fsa/unix/trace.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Line(const char* module, const std::string& message) {
    char head[64];
    snprintf(head, sizeof head, "%5d %2d %-5.5s ", static_cast<int>(getpid()), 1, module);
    return head + message;
}

// Container 1 of the default layout is the host disk c0t1d0 of instance 0.
class HostSideTrace : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vyxHostTraceXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("VYX_ROOT", root_.c_str(), 1);
        ASSERT_EQ(mkdir((root_ + "/tmp").c_str(), 0755), 0);
        bDbgFileNameSet = 0;
        pDbgFileStream = nullptr;
        faux_nLevel = 3;
        faux_nU64Modules = 0;
        FsaUxDbgFileSetAll();
        trace_ = root_ + "/tmp/dbg.api";
        adapter_.reset(new EmulatedAdapter());
        ASSERT_EQ(adapter_->load, 1u);
        std::remove(trace_.c_str());
    }
    void TearDown() override {
        adapter_.reset();
        faux_nLevel = 0;
        std::string cmd = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        unsetenv("VYX_ROOT");
    }
    bool Traced(const std::string& line) { return ReadFile(trace_).find(line) != std::string::npos; }
    std::string root_;
    std::string trace_;
    std::unique_ptr<EmulatedAdapter> adapter_;
};

TEST_F(HostSideTrace, TheDiskQueryDumpsItsRecord) {
    tag_FSA_CONTAINER tag{};
    tag.id = 1;
    FSA_CONTAINER_USAGE usage{};
    ASSERT_EQ(FsaGetContainerUsage(adapter_->handle(), &tag, &usage), 1u);
    EXPECT_TRUE(Traced(Line("IOCTL", "-- faos_CtrGetUsage: ctr=1, Instance=0, Bus=0, Target=1, Lun=0, Valid=TRUE, "
                                     "Locked=FALSE, Deleted=FALSE\n")))
        << ReadFile(trace_);
}

TEST_F(HostSideTrace, TheRemovalNamesItsFlags) {
    struct Case {
        int permanent, deleteAnyway;
        const char* line;
    };
    const Case cases[] = {
        {1, 0, "-- faos_PrepareCtrForRemoval: ctr=1, permanent=TRUE, delete=Maybe\n"},
        {0, 1, "-- faos_PrepareCtrForRemoval: ctr=1, permanent=FALSE, delete=No Matter What\n"},
    };
    for (const Case& c : cases) {
        FAOS_CTR_REMOVE_BASE* record = nullptr;
        ASSERT_EQ(FsaPrepareCtrForRemoval(adapter_->handle(), 1, c.permanent, c.deleteAnyway, &record), 1u);
        EXPECT_TRUE(Traced(Line("MISC", c.line))) << ReadFile(trace_);
        ASSERT_EQ(FsaCtrRemovalComplete(adapter_->handle(), 1, 1, record), 1u);
    }
}

TEST_F(HostSideTrace, ExposingTracesAFailedOpenAndAFailedWrite) {
    // No raw disk file: the open fails.
    ASSERT_EQ(FsaExposeCtrToOs(adapter_->handle(), 1, 0), 1u);
    EXPECT_TRUE(Traced(Line("MISC", "-- faux_ExposeCtrToOs: file open failed\n"))) << ReadFile(trace_);
    EXPECT_FALSE(Traced("write failed"));

    // A raw disk file that may not grow past two blocks: the third write fails.
    ASSERT_EQ(mkdir((root_ + "/dev").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/dev/rdsk").c_str(), 0755), 0);
    const std::string disk = root_ + "/dev/rdsk/c0t1d0s0";
    std::ofstream(disk).close();
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 8192;
    void (*prior)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const FSA_STATUS st = FsaExposeCtrToOs(adapter_->handle(), 1, 0);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, prior);
    EXPECT_EQ(st, 1u);
    EXPECT_TRUE(Traced(Line("MISC", "-- faux_ExposeCtrToOs: write failed\n"))) << ReadFile(trace_);
    struct stat sb;
    ASSERT_EQ(stat(disk.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_size, 8192) << "the loop stops at the failed write";
}

}  // namespace
