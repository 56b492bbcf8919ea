// The library's adapter enumeration against a running emulator: the two
// sides meeting through the driver seam, as vyxcli and vyxsnmpd will.
#include "emulator_fixture.h"
#include "fsa_adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Seen {
    std::vector<std::string> names;
    std::vector<FSA_ADAPTER_TYPE> types;
    std::vector<unsigned> clustered;
    int ends = 0;
};

// Called once per adapter and once more with FSA_ENUM_END. Each name character is narrowed by a
// plain cast, which keeps ASCII names such as "vyx0" intact.
FSA_STATUS Collect(FSA_STATUS code, _tagFSA_ADAPTER_ENUM_INFO* info, void* data) {
    auto* seen = static_cast<Seen*>(data);
    if (code == FSA_ENUM_END) {
        ++seen->ends;
        return 1;
    }
    std::string name;
    for (const wchar_t* p = info->adapterName; *p != 0; ++p) name.push_back(static_cast<char>(*p));
    seen->names.push_back(name);
    seen->types.push_back(info->adapterType);
    seen->clustered.push_back(info->clustered);
    return 1;
}

TEST(LibraryWithEmulator, EnumerationSeesConfiguredAdaptersOnly) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0,"platform":19,"oem":4},
        {"index":2,"platform":8,"clusterMode":2,"clusterFlag":1}]})"))
        << emu.lastError();
    // The library finds the emulator through VYX_ROOT, which is set only around the enumeration
    // call.
    ASSERT_EQ(setenv("VYX_ROOT", emu.root().c_str(), 1), 0);
    Seen seen;
    EXPECT_EQ(FsaLocalEnumAdapters(&seen, Collect), 1u);
    unsetenv("VYX_ROOT");
    // Names follow the configured indexes, so the gap between 0 and 2 stays.
    EXPECT_EQ(seen.names, (std::vector<std::string>{"vyx0", "vyx2"}));
    EXPECT_EQ(seen.types, (std::vector<FSA_ADAPTER_TYPE>{12, 6}));
    EXPECT_EQ(seen.clustered, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(seen.ends, 1);
    // One adapter-information request (FIB 703) per adapter.
    EXPECT_EQ(emu.ctl("count fib 703"), "ok 2");
}

}  // namespace
