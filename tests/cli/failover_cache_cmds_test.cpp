// Layouts and switch rules of the failover, cache and NVRAM commands: the
// spare rows, the cache settings a set command sends, the write-cache and
// NVRAM texts, and the statistics block.
#include <gtest/gtest.h>

#include "commands/diagnostic_cmds.h"
#include "commands/failover_cache_cmds.h"

namespace {

// The heading's argument picks the column label: 1 gives C:ID:L and 3 gives B:ID:L. A row number
// of -1 prints GLOBAL. Each device prints as bus:two-digit-target:lun, so {2, 1, 0} shows 2:01:0.
// An empty device list prints the no-devices text instead.
TEST(FailoverLayout, HeadingAndRows) {
    EXPECT_EQ(VcFormatFailoverHeading(1),
              "\nContainer Scsi C:ID:L                       \n--------- ----------------------------------\n");
    EXPECT_EQ(VcFormatFailoverHeading(3).substr(0, 22), "\nContainer Scsi B:ID:L");
    EXPECT_EQ(VcFormatFailoverRow(-1, {{2, 1, 0}, {9, 15, 7}}), " GLOBAL   2:01:0  9:15:7 \n");
    EXPECT_EQ(VcFormatFailoverRow(12, {{0, 3, 0}}), " 12       0:03:0 \n");
    EXPECT_EQ(VcFormatFailoverRow(1, {}), "  1       --- No Devices Assigned ---\n");
}

TEST(CacheSwitches, WhatASetCommandSends) {
    struct Case {
        // read and write are the settings already in force. r, w and u are the switch values
        // given, with -1 meaning the switch was absent.
        uint32_t read, write;     // present settings
        int r, w, u;              // switches: -1 absent
        bool ok;
        uint32_t sentRead, sentWrite;
    };
    // Worked case: present read 4 with only /unprotected gives read 5, because bit 0 is set and
    // bit 2 kept, and write 2.
    const Case cases[] = {
        {0, 0, -1, -1, -1, true, 1, 1},   // no switch: both on, write while protected
        {4, 0, -1, -1, 1, true, 5, 2},    // /unprotected alone: write always, other read bits kept
        {1, 1, 0, -1, -1, true, 0, 1},    // read off: write keeps "while protected"
        {1, 2, 0, -1, -1, true, 0, 2},    // read off: write keeps "always"
        {1, 0, 0, -1, -1, true, 0, 0},    // read off, write was off: stays off
        {0, 1, -1, 0, -1, true, 0, 0},    // write off, read keeps its present bit 0
        {1, 1, -1, 1, -1, true, 1, 1},
        {1, 1, -1, 0, 1, false, 0, 0},    // write off with /unprotected: refused
        {0, 0, 1, 1, 1, true, 1, 2},
        {0, 0, 1, 1, 0, true, 1, 1},
    };
    for (const Case& c : cases) {
        // Both outputs start at 99, so an output left unset would fail the comparison. On a
        // refusal, the outputs are not checked at all.
        uint32_t r = 99, w = 99;
        EXPECT_EQ(VcCacheSettingsFromSwitches(c.read, c.write, c.r, c.w, c.u, &r, &w), c.ok)
            << c.read << c.write << c.r << c.w << c.u;
        if (c.ok) {
            EXPECT_EQ(r, c.sentRead) << c.read << c.write << c.r << c.w << c.u;
            EXPECT_EQ(w, c.sentWrite) << c.read << c.write << c.r << c.w << c.u;
        }
    }
}

// Status codes 1 to 11 have texts of their own, and 0 and 12 fall back to Unknown.
TEST(CacheLayout, WriteCacheStatusAndShow) {
    EXPECT_STREQ(VcWriteCacheStatusText(1), "Active, protected");
    EXPECT_STREQ(VcWriteCacheStatusText(7), "Inactive, container on cluster's shared channel");
    EXPECT_STREQ(VcWriteCacheStatusText(11), "Inactive, write cache not supported");
    EXPECT_STREQ(VcWriteCacheStatusText(0), "Unknown");
    EXPECT_STREQ(VcWriteCacheStatusText(12), "Unknown");
    VC_CACHE_SHOW s;
    s.haveGlobal = s.haveSettings = s.haveStatus = true;
    // Cache sizes are the block size times the block count: 4096 × 2 = 8192 and 4096 × 3 = 12288.
    // Read 0 shows DISABLE, write 2 shows ENABLE ALWAYS, and status 6 shows the disabled-cache
    // text.
    s.blockSize = 4096;
    s.readBlocks = 2;
    s.writeBlocks = 3;
    s.read = 0;
    s.write = 2;
    s.status = 6;
    EXPECT_EQ(VcFormatCacheShow(s),
              "\nGlobal Container Read Cache Size  : 8192\nGlobal Container Write Cache Size : 12288\n"
              "\nRead Cache Setting        : DISABLE\nWrite Cache Setting       : ENABLE ALWAYS \n"
              "Write Cache Status        : Inactive, cache disabled\n");
}

TEST(CacheLayout, StatisticsBlock) {
    // The words are laid out as 18 global words (100 to 117), then word 18, a container count,
    // then 23 words per container (0 to 22).
    std::vector<uint32_t> w(19 + 23, 0);
    for (uint32_t i = 0; i < 18; ++i) w[i] = 100 + i;
    w[18] = 1;
    for (uint32_t i = 0; i < 23; ++i) w[19 + i] = i;
    const std::string out = VcFormatCacheStats(w);
    EXPECT_EQ(out.substr(0, 29), "\n** Global Cache Settings **\n");
    // Free cache blocks is global word 11, so it shows 111, and NV waits is word 17, so it shows
    // 117. The container lines take their words in a fixed order that is not sequential, for
    // example read accesses from word 7 and write accesses from word 16.
    EXPECT_NE(out.find("Total Adapter Free Cache Blocks                                   : 111\n"), std::string::npos);
    EXPECT_NE(out.find("Total Number of NV Waits                                          : 117\n"), std::string::npos);
    EXPECT_NE(out.find("Caching Stastics for Container 0\n"
                       "Total RAW Read Accesses   :     7   Total RAW Write Accesses      : 16\n"
                       "Total RAW Read Sectors    :     8   Total RAW Write Sectors       : 17\n"
                       "Total RAW Read Hits       :    10   Total RAW Write Hits          : 19\n"
                       "Total RAW Requests        :    15   Total RAW Write Requests      : 21\n"
                       "Total RAW Sectors Read    :    14   Total RAW Sectors Written     : 20\n"
                       "Total RAW Stream Checks   :    11\n"
                       "Total RAW Dirty Write Hits:    13\n"
                       "Internal Read Flags       :     5\n"
                       "Internal Write Flags      :     6\n"),
              std::string::npos)
        << out;
    // A count larger than the words given prints only the entries present.
    w[18] = 5;
    EXPECT_EQ(VcFormatCacheStats(w), out);
}

TEST(NvramLayout, StatesAndSize) {
    EXPECT_EQ(VcFormatNvramInfo(1, 3, 8388608),
              "\nNVRAM Information\n=================\nGeneral State: Enabled\nBattery State: Normal\n"
              "   Total size: 8.00MB\n");
    EXPECT_NE(VcFormatNvramInfo(4, 1, 0).find("General State: Unknown\nBattery State: Reconditioning\n"),
              std::string::npos);
    EXPECT_NE(VcFormatNvramInfo(5, 4, 0).find("General State: ?????\nBattery State: ?????\n"), std::string::npos);
    EXPECT_NE(VcFormatNvramInfo(3, 0, 0).find("Not Checked (Battery low or dead)\nBattery State: None or Dead"),
              std::string::npos);
}

}  // namespace
