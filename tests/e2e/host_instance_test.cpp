// Each adapter's containers are host disks of its own host instance: two
// adapters list their containers under different device names, and a
// container created (exposed) on the second adapter clears its own host
// disk file, never the first adapter's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;

const char* kTwoAdapters = R"({"adapters":[
  {"index":0,"disks":[{"bus":0,"target":0,"lun":0,"size":8589934592}],
   "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":67108864}]}]},
  {"index":1,"disks":[{"bus":0,"target":0,"lun":0,"size":8589934592}],
   "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":67108864}]}]}]})";

CliRun Batch(const EmulatorFixture& emu, const std::string& adapter, const std::vector<std::string>& commands) {
    return vyxclitest::RunBatch(emu.root(), adapter, commands);
}

constexpr std::size_t kFileBytes = 2u << 20;

void Fill(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(kFileBytes, '\xAB');
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostInstance, TwoAdaptersHaveHostDisksOfTheirOwn) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kTwoAdapters, true)) << emu.lastError();
    mkdir((emu.root() + "/dev/rdsk").c_str(), 0777);
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    const std::string first = emu.root() + "/dev/rdsk/c0t1d0s0", second = emu.root() + "/dev/rdsk/c1t1d0s0";
    Fill(first);
    Fill(second);

    EXPECT_NE(std::string::npos, Batch(emu, "vyx0", {"container list"}).out.find(" /dev/rdsk/c0t0d0 "));
    EXPECT_NE(std::string::npos, Batch(emu, "vyx1", {"container list"}).out.find(" /dev/rdsk/c1t0d0 "));

    const CliRun made = Batch(emu, "vyx1", {"container create volume ((0,0),64M)"});
    EXPECT_NE(std::string::npos, made.out.find("Container 1 created at /dev/rdsk/c1t1d0")) << made.out;
    // The second adapter's host disk lost its first megabyte; the first's is untouched.
    const std::string after = Read(second);
    ASSERT_EQ(kFileBytes, after.size());
    EXPECT_EQ(std::string(1u << 20, '\0'), after.substr(0, 1u << 20));
    EXPECT_EQ(std::string(kFileBytes, '\xAB'), Read(first));

    // The instance is saved with the state: after a restart the names stay.
    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start(kTwoAdapters, true)) << emu.lastError();
    const std::string listed = Batch(emu, "vyx1", {"container list"}).out;
    EXPECT_NE(std::string::npos, listed.find(" /dev/rdsk/c1t1d0 ")) << listed;
    EXPECT_EQ(std::string::npos, listed.find("/dev/rdsk/c0t")) << listed;
}

}  // namespace
