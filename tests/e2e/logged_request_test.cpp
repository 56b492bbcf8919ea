// The request the fault tables read from each line of the emulator's log.
#include <gtest/gtest.h>

#include <string>

#include "emulator_fixture.h"

namespace {

struct LineCase {
    const char* line;
    const char* request;
};

TEST(LoggedRequest, NamesTheRequestOfEachKindOfLine) {
    const LineCase cases[] = {
        {"adapter 0 client 1 SENDFIB fib 500 ct 178 word0 0 -> 0", "ct 178"},
        {"adapter 0 client 1 SENDFIB fib 500 scsi 9 word0 0 -> 0", "scsi 9"},
        {"adapter 1 client 12 SENDFIB_MAPPED fib 550 cluster 14 word0 1 -> 0", "cluster 14"},
        {"adapter 0 client 1 SENDFIB fib 550 cluster 12 word0 0 -> 0", "cluster 12"},
        {"adapter 0 client 1 SENDFIB fib 703 word0 19 -> 0", "fib 703"},
        // A container command of a kind the tables fail as a whole FIB.
        {"adapter 0 client 1 SENDFIB fib 500 enclosure 2 sub 576 word0 0 -> 0", "fib 500"},
        // "ct" after another FIB is not a container command.
        {"adapter 0 client 1 SENDFIB fib 550 ct 4 word0 0 -> 0", "fib 550"},
        {"adapter 0 client 3 QUERY_DISK -> 0", "ioctl QUERY_DISK"},
        {"adapter 0 client 3 DELETE_DISK -> 22", "ioctl DELETE_DISK"},
        // The open and the event channel's requests run by themselves.
        {"adapter 0 client 1 OPEN -> 0", ""},
        {"adapter 0 client 1 GET_NEXT_ADAPTER_FIB -> 11", ""},
        {"adapter 0 client 1 OPEN_GET_ADAPTER_FIB -> 0", ""},
        // Lines that are no request, and numbers cut short.
        {"change undone: the state before it is the saved one", ""},
        {"adapter 0 client 1 SENDFIB fib 500 ct ", "fib 500"},
        {"adapter 0 client 1 SENDFIB fib", ""},
        {"", ""},
    };
    for (const LineCase& c : cases) EXPECT_EQ(LoggedRequest(c.line), c.request) << c.line;
}

}  // namespace
