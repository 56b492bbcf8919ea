// The configuration dump file against the emulator: its layout (slice
// count, serial number, the first 8 KB of the NVRAM, block 0 onwards of
// every slice), its failures (a path that cannot be created, a slice that
// cannot be read, a symbolic link planted at the name), and the same file
// written by vyxcli's "diagnostic dump structures".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fsa_cache_nvram.h"
#include "open_support.h"
#include "vyxcli_harness.h"

namespace {

using open_test::kApiRevision;
using open_test::OpenEnv;

// Two disks on two buses: two slices.
const char* const kConfig = R"({"adapters":[{"index":0,"serial":[305419896,2271560481],"disks":[
 {"bus":0,"target":1,"lun":0,"size":1073741824},{"bus":2,"target":3,"lun":0,"size":1073741824}],
 "containers":[{"number":0,"type":"volume","members":[{"disk":[0,1,0],"size":65536000}]}]}]})";

constexpr size_t kNvram = 512, kSlices = 8704, kSlice = 65536;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// The emulator's NVRAM image (emulator/README.md).
uint8_t NvramByte(uint32_t i) { return static_cast<uint8_t>(i ^ (i >> 8) ^ 0x5A); }

// Checks the whole layout of a dump of kConfig's adapter.
void ExpectLayout(const std::vector<uint8_t>& f) {
    ASSERT_EQ(f.size(), kSlices + 2 * kSlice);
    EXPECT_EQ(Word(f, 0), 2u) << "slice count";
    EXPECT_EQ(Word(f, 4), 305419896u) << "serial number";
    EXPECT_EQ(Word(f, 8), 2271560481u);
    for (size_t i = 12; i < kNvram; ++i) ASSERT_EQ(f[i], 0) << "gap at " << i;
    for (uint32_t i = 0; i < 8192; ++i) ASSERT_EQ(f[kNvram + i], NvramByte(i)) << "NVRAM byte " << i;
    const uint32_t drives[] = {(0u << 7) | 1u, (2u << 7) | 3u};
    for (uint32_t s = 0; s < 2; ++s) {
        const size_t at = kSlices + s * kSlice;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[at]), 8), "VYXSLICE") << "slice " << s;
        EXPECT_EQ(Word(f, at + 8), s);
        EXPECT_EQ(Word(f, at + 12), drives[s]);
        // The rest of the 64 KB the adapter answered is its (zero) data, not
        // NVRAM bytes spilled past their 8 KB window.
        for (size_t i = 16; i < kSlice; ++i) ASSERT_EQ(f[at + i], 0) << "slice " << s << " byte " << i;
    }
}

class ConfigDump : public ::testing::Test {
protected:
    ConfigDump() : env(kConfig) {}
    void SetUp() override {
        ASSERT_TRUE(env.ok()) << env.emu.lastError();
        dir = env.emu.root() + "/dumps";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &h, nullptr), 1u);
    }
    void TearDown() override {
        if (h != nullptr) { EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(h)); }
    }
    FSA_STATUS Dump(const std::string& path) {
        return FsaDiagnostic(h, FSA_DIAG_CONFIG_DUMP, const_cast<char*>(path.c_str()), nullptr, nullptr);
    }
    OpenEnv env;
    std::string dir;
    void* h = nullptr;
};

TEST_F(ConfigDump, TheFileHoldsTheSliceCountSerialNvramAndEachSlicesFirstBlocks) {
    const std::string path = dir + "/cfg.bin";
    // A longer file at the name is replaced, not overlaid.
    { std::ofstream(path, std::ios::binary) << std::string(4 * kSlice, 'x'); }
    ASSERT_EQ(Dump(path), 1u);
    ExpectLayout(ReadFile(path));
    EXPECT_EQ(env.emu.ctl("count ct 95"), "ok 1");
    EXPECT_EQ(env.emu.ctl("count ct 90"), "ok 2");
}

TEST_F(ConfigDump, FailuresAreTheirStatuses) {
    // A directory that does not exist: the file cannot be created.
    EXPECT_EQ(Dump(dir + "/missing/cfg.bin"), 162u);
    // A slice the adapter cannot read: 165, the file left at its length of
    // zeros.
    const std::string path = dir + "/unread.bin";
    ASSERT_EQ(env.emu.ctl("fail ct 90 status 209 once"), "ok");
    EXPECT_EQ(Dump(path), 165u);
    std::vector<uint8_t> f = ReadFile(path);
    EXPECT_EQ(f.size(), kSlices + 2 * kSlice);
    EXPECT_EQ(f[0], 0);
    // The NVRAM the adapter refuses: its own status.
    ASSERT_EQ(env.emu.ctl("fail ct 95 status 219 once"), "ok");
    EXPECT_EQ(Dump(path), 161u);
    // A slice count beyond what any adapter's buses carry (1280) sizes no
    // image: 91, and no file is made.
    ASSERT_EQ(env.emu.ctl("fail ct 1 status 1281 once"), "ok");
    EXPECT_EQ(Dump(dir + "/huge.bin"), 91u);
    EXPECT_NE(access((dir + "/huge.bin").c_str(), F_OK), 0);
    // A symbolic link planted at the name is not followed: its target keeps
    // its contents.
    const std::string target = dir + "/target", link = dir + "/link.bin";
    { std::ofstream(target) << "keep"; }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(Dump(link), 162u);
    std::ifstream in(target);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
    // The adapter still answers a good dump afterwards.
    ASSERT_EQ(Dump(path), 1u);
    ExpectLayout(ReadFile(path));
}

TEST_F(ConfigDump, VyxcliWritesTheDumpAndReportsAFailure) {
    const std::string path = dir + "/cli.bin";
    vyxclitest::CliRun r = vyxclitest::RunProgram(
        {VYXCLI_BIN, "open", "vyx0", ":", "diagnostic", "dump", "structures", "\"" + path + "\""}, env.emu.root());
    EXPECT_NE(r.out.find("Important internal container structure were dumped to file \"" + path + "\""),
              std::string::npos)
        << r.out << r.err;
    ExpectLayout(ReadFile(path));
    const std::string bad = dir + "/missing/cli.bin";
    r = vyxclitest::RunProgram({VYXCLI_BIN, "open", "vyx0", ":", "diagnostic", "dump", "structures", "\"" + bad + "\""},
                               env.emu.root());
    EXPECT_EQ(r.out.find("were dumped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Command Error: <The configuration dump file could not be created.>"), std::string::npos)
        << r.out;
    EXPECT_FALSE(r.Exited(0)) << r.out;
}

}  // namespace
