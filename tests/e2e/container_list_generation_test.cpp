// FsaGetContainerList against a running emulator while another process
// changes the configuration: every list the library returns is the list of
// one configuration, the one its generation names.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include "open_support.h"

using open_test::kApiRevision;
using open_test::OpenEnv;

namespace {

const char* kConfig = R"({"adapters":[{"index":0,
  "containers":[
    {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":67108864}]},
    {"number":1,"type":"volume","members":[{"disk":[0,1,0],"size":67108864}]},
    {"number":2,"type":"volume","members":[{"disk":[0,2,0],"size":67108864}]}]}]})";

TEST(ContainerListGeneration, ListsMatchTheirGenerationWhileAnotherProcessChangesTheConfiguration) {
    OpenEnv env(kConfig);
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    ASSERT_EQ(1u, FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr));
    tag_FSA_GENERATION start = {0};
    ASSERT_EQ(1u, FsaGetCurrentGeneration(handle, &start));

    // Another process forgets and restores container 1 over and over; every
    // change moves the generation by one, so container 1 is configured
    // exactly when the generation has moved by an even number.
    // Each change waits for a byte from this process, written after every
    // list, so the changes spread over many lists and land during walks.
    const int kToggles = 40;
    int go[2];
    ASSERT_EQ(0, pipe(go));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        char byte;
        for (int i = 0; i < kToggles; ++i) {
            if (read(go[0], &byte, 1) != 1) _exit(2);
            if (env.emu.ctl(i % 2 == 0 ? "container 0 forget 1" : "container 0 restore 1") != "ok") _exit(1);
        }
        _exit(0);
    }
    close(go[0]);
    signal(SIGPIPE, SIG_IGN);
    int lists = 0, status = 0;
    std::vector<uint32_t> generations;
    for (bool done = false; !done;) {
        done = waitpid(child, &status, WNOHANG) == child;
        tag_FSA_CONTAINER list[64];
        unsigned count = 0;
        tag_FSA_GENERATION g = {0};
        ASSERT_EQ(1u, FsaGetContainerList(handle, &g, sizeof list, &count, list));
        std::vector<uint32_t> numbers;
        for (unsigned i = 0; i < count; ++i) numbers.push_back(list[i].id);
        const bool moved = ((g.generation - start.generation) % 2) == 0;
        const std::vector<uint32_t> expected = moved ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{0, 2};
        ASSERT_EQ(expected, numbers) << "generation " << g.generation << " (start " << start.generation << ")";
        generations.push_back(g.generation);
        ++lists;
        if (!done) {
            ssize_t ignored = write(go[1], "x", 1);
            (void)ignored;
        }
    }
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::sort(generations.begin(), generations.end());
    generations.erase(std::unique(generations.begin(), generations.end()), generations.end());
    EXPECT_GT(lists, 1);
    EXPECT_GT(generations.size(), 1u) << lists << " lists, last generation " << generations.back() << ", start " << start.generation;
    EXPECT_EQ(1u, FsaCloseAdapter(handle));
}

}  // namespace
