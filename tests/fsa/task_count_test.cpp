// The adapter's task counters (container command 70) follow its live jobs:
// each running or suspended job counts under its kind, ended jobs do not, and
// the counters fall to zero as the jobs end.
#include <array>

#include "container_fixture.h"
#include "emulator.h"
#include "fsa/container/ct_send.h"

namespace {

const char* kLayout = R"({"adapters":[{"index":0,
  "containers":[
    {"number":0,"type":"mirror","members":[{"disk":[0,0,0],"size":67108864},{"disk":[0,1,0],"size":67108864}]},
    {"number":1,"type":"raid5","members":[{"disk":[0,0,0],"size":67108864},{"disk":[0,1,0],"size":67108864},
      {"disk":[0,2,0],"size":67108864}]}],
  "jobs":[
    {"id":1,"kind":103,"container":0,"total":100,"hold":true},
    {"id":2,"kind":107,"container":1,"total":100,"hold":true},
    {"id":3,"kind":101,"container":1,"total":100,"status":"suspended"},
    {"id":4,"kind":2,"disk":[0,2,0],"total":100,"hold":true},
    {"id":5,"kind":108,"container":1,"total":100,"status":"finished"},
    {"id":6,"kind":400,"total":100,"hold":true}
  ]}]})";

std::array<uint32_t, 12> Counters(EmulatedAdapter& a, uint32_t* status) {
    std::array<uint32_t, 12> c{};
    uint32_t w0 = 0, w1 = 0, w2 = 0;
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCatchStatus([&] {
                  return CT_SendReceiveFIB(a.ctx(), 70, &w0, &w1, &w2, nullptr, 0, c.data(), sizeof c, 1);
              }));
    *status = w0;
    return c;
}

TEST(TaskCount, CountersFollowTheLiveJobsByKind) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    uint32_t status = 0;
    // create, -, -, -, -, -, RAID-5 scrub, -, zero (clear and device zero), reconfigure, device, other
    EXPECT_EQ((std::array<uint32_t, 12>{1, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1}), Counters(a, &status));
    EXPECT_EQ(183u, status);
    for (const char* line : {"job 0 finish 1", "job 0 fail 2", "job 0 finish 3", "job 0 finish 4", "job 0 finish 6"})
        EXPECT_EQ(0u, a.emu.Emulator().Control(line).rfind("ok", 0)) << line;
    EXPECT_EQ((std::array<uint32_t, 12>{}), Counters(a, &status));
    EXPECT_EQ(183u, status);
}

}  // namespace
