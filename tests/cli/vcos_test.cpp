// Platform hooks and mode flags of the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "framework/vcos.h"

namespace {

int Running() { return 1; }
void End() {}
int Columns() { return 132; }

TEST(Vcos, FlagsStartOffAndAccessorsWork) {
    EXPECT_EQ(clusterForAll, 0);
    EXPECT_EQ(vcos_IsQATesting(), 0);
    EXPECT_EQ(vcos_IsAllowedForLab(), 0);
    setQATestingModeTrue();
    setAllowedForLabTrue();
    EXPECT_EQ(getQATestingMode(), 1);
    EXPECT_EQ(vcos_IsAllowedForLab(), 1);
    setQATestingModeFalse();
    setAllowedForLabFalse();
    EXPECT_EQ(vcos_IsQATesting(), 0);
    EXPECT_EQ(getAllowedForLab(), 0);
}

TEST(Vcos, ScreenWidthPlainAndCurses) {
    EXPECT_EQ(vcos_getScreenWidth(), 79);
    VCOS_TERMINAL t = {Running, End, nullptr, Columns};
    vcos_SetTerminal(&t);
    EXPECT_EQ(vcos_getScreenWidth(), 131);
    vcos_SetTerminal(nullptr);
    EXPECT_EQ(vcos_getScreenWidth(), 79);
}

TEST(Vcos, AdapterNameIsCutAtSeventeen) {
    char out[VCOS_ADAPTER_NAME_MAX + 1];
    vcos_GetAdapterName(out, L"vyx0", nullptr);
    EXPECT_STREQ(out, "vyx0");
    vcos_GetAdapterName(out, L"abcdefghijklmnopqr", nullptr);  // 18 characters
    EXPECT_STREQ(out, "abcdefghijklmnopq");
    vcos_GetAdapterName(out, nullptr, nullptr);
    EXPECT_STREQ(out, "");
}

TEST(Vcos, LoginCallbackRefuses) { EXPECT_EQ(vcos_LoginCallback(nullptr, nullptr, nullptr), 6u); }

void EndLoudly() { fputs("curses ended", stderr); }

void ExitWithCurses() {
    VCOS_TERMINAL t = {Running, EndLoudly, nullptr, nullptr};
    vcos_SetTerminal(&t);
    vcos_exit(0);
}

TEST(VcosDeathTest, ExitEndsCursesFirstOnlyWhenRunning) {
    EXPECT_EXIT(vcos_exit(3), ::testing::ExitedWithCode(3), "^$");
    EXPECT_EXIT(ExitWithCurses(), ::testing::ExitedWithCode(0), "curses ended");
}

}  // namespace
