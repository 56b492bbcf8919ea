// The test programs' main: GoogleTest's own, except for its end. ctest runs
// each test in a process of its own, thousands of times, and destroying at
// exit the registry of every test of the program and the rows of its tables
// was some 5% of such a process. The process ends at once when the tests
// have run and its output is written: the system takes back its memory,
// and the tests' own clean-up (fixtures' TearDown and destructors, the test
// suites' tear-downs) has run by then.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(status);
}
