// The host side of containers writes its steps to the trace file: the disk
// query's record, the removal's flags and the failures of exposing a
// container's disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "container_fixture.h"
#include "fsa/unix/host_containers.h"
#include "threads_support.h"

namespace {

std::string Line(const char* module, const std::string& message) { return vyx_test::TraceHead(module) + message; }

// Container 1 of the default layout is the host disk c0t1d0 of instance 0.
// The trace holds records up to level 3 and only those of the test's steps.
class HostSideTrace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(trace_.Root().empty());
        ASSERT_EQ(adapter_->load, 1u);
        std::remove(trace_.Path().c_str());
    }
    bool Traced(const std::string& line) { return trace_.Text().find(line) != std::string::npos; }
    vyx_test::TraceToTempFile trace_{3};
    std::unique_ptr<EmulatedAdapter> adapter_{new EmulatedAdapter()};
};

TEST_F(HostSideTrace, TheDiskQueryDumpsItsRecord) {
    tag_FSA_CONTAINER tag{};
    tag.id = 1;
    FSA_CONTAINER_USAGE usage{};
    ASSERT_EQ(FsaGetContainerUsage(adapter_->handle(), &tag, &usage), 1u);
    EXPECT_TRUE(Traced(Line("IOCTL", "-- faos_CtrGetUsage: ctr=1, Instance=0, Bus=0, Target=1, Lun=0, Valid=TRUE, "
                                     "Locked=FALSE, Deleted=FALSE\n")))
        << trace_.Text();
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
        EXPECT_TRUE(Traced(Line("MISC", c.line))) << trace_.Text();
        ASSERT_EQ(FsaCtrRemovalComplete(adapter_->handle(), 1, 1, record), 1u);
    }
}

TEST_F(HostSideTrace, ExposingTracesAFailedOpenAndAFailedWrite) {
    // No raw disk file: the open fails.
    ASSERT_EQ(FsaExposeCtrToOs(adapter_->handle(), 1, 0), 1u);
    EXPECT_TRUE(Traced(Line("MISC", "-- faux_ExposeCtrToOs: file open failed\n"))) << trace_.Text();
    EXPECT_FALSE(Traced("write failed"));

    // A raw disk file that may not grow past two blocks: the third write fails.
    ASSERT_EQ(mkdir((trace_.Root() + "/dev").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((trace_.Root() + "/dev/rdsk").c_str(), 0755), 0);
    const std::string disk = trace_.Root() + "/dev/rdsk/c0t1d0s0";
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
    EXPECT_TRUE(Traced(Line("MISC", "-- faux_ExposeCtrToOs: write failed\n"))) << trace_.Text();
    struct stat sb;
    ASSERT_EQ(stat(disk.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_size, 8192) << "the loop stops at the failed write";
}

}  // namespace
