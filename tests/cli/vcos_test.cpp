// Platform hooks and mode flags of the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "framework/vcos.h"

namespace {

// The flags read 0 in a fresh test process. Each setter changes the flag that both its get
// function and its vcos_Is function return.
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

// In plain mode the width is 79 and output to the display is on until it is turned off.
TEST(Vcos, PlainModeWidthAndDisplaySwitch) {
    EXPECT_EQ(vcos_getScreenWidth(), 79);
    EXPECT_EQ(vcos_TestOutputToDisplay(), 1);
    vcos_TurnOffOutputToDisplay();
    EXPECT_EQ(vcos_TestOutputToDisplay(), 0);
    vcos_ForceOutputToDisplay();
    EXPECT_EQ(vcos_TestOutputToDisplay(), 1);
}

// The output holds VCOS_ADAPTER_NAME_MAX characters plus the terminator; an 18-character name
// loses its last character, and a null name gives an empty string.
TEST(Vcos, AdapterNameIsCutAtSeventeen) {
    char out[VCOS_ADAPTER_NAME_MAX + 1];
    vcos_GetAdapterName(out, L"vyx0", nullptr);
    EXPECT_STREQ(out, "vyx0");
    vcos_GetAdapterName(out, L"abcdefghijklmnopqr", nullptr);  // 18 characters
    EXPECT_STREQ(out, "abcdefghijklmnopq");
    vcos_GetAdapterName(out, nullptr, nullptr);
    EXPECT_STREQ(out, "");
}

// The login callback answers 6 to null arguments.
TEST(Vcos, LoginCallbackRefuses) { EXPECT_EQ(vcos_LoginCallback(nullptr, nullptr, nullptr), 6u); }

// The exit code 3 is passed through, and "^$" requires that nothing is written to standard error.
TEST(VcosDeathTest, ExitInPlainModeEndsTheProcess) {
    EXPECT_EXIT(vcos_exit(3), ::testing::ExitedWithCode(3), "^$");
}

}  // namespace
