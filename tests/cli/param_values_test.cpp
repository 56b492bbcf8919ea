// Parameter values: one table per type with exact, abbreviated, ambiguous,
// out-of-range, wrong-format and empty inputs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/param_values.h"
#include "test_names.h"

namespace {

// Checks how each parameter type parses a line and prints its value back, one table row at a time.
// A row names a value type, an input and whether parsing should succeed. On success it also gives
// the canonical text and how many characters Parse reads. The shared test body builds a fresh
// value with VcNewParam, parses from position 0 and compares the results. Each table is
// instantiated as its own suite. Three standalone tests then cover CParamValueArray reads of
// absent, repeated and switch values, and filling a SCSI device's missing parts from defaults.
struct ParamCase {
    VC_VALUE_TYPE type;
    const char* input;
    bool ok;
    const char* canonical;  // expected canonical text when ok
    int consumed;           // characters read when ok (-1: all)
};

// Prints the type number and the quoted input, so gtest can name the failing row in its messages.
// The expected fields are left out.
std::ostream& operator<<(std::ostream& os, const ParamCase& c) {
    return os << "type " << c.type << " '" << c.input << "'";
}

class ParamParse : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamParse, ParsesAndPrintsCanonicalForm) {
    const ParamCase& c = GetParam();
    // The unique_ptr deletes the value at the end of the case. ASSERT_TRUE stops the case if
    // VcNewParam gives no value for the row's type.
    std::unique_ptr<CParamBase> v(VcNewParam(c.type));
    ASSERT_TRUE(v);
    CVCString line(c.input);
    int pos = 0;
    // Parse reads from pos and moves it forward. Its int result is compared only as zero or
    // nonzero.
    int ok = v->Parse(line, pos);
    EXPECT_EQ(ok != 0, c.ok);
    if (c.ok) {
        EXPECT_EQ(std::string(v->GetFormattedText().GetString()), c.canonical);
        // A consumed value of -1 means the whole line, so "TRUE" must leave pos at 4. The boolean
        // "10" row gives 1, which leaves the 0 unread.
        EXPECT_EQ(pos, c.consumed < 0 ? line.GetLength() : c.consumed);
        EXPECT_TRUE(v->Specified());
    } else {
        EXPECT_EQ(pos, 0) << "a failed parse restores the position";
        EXPECT_FALSE(v->Specified());
        // A failed value keeps reporting the fixed placeholder text, not an empty string.
        EXPECT_STREQ(v->GetFormattedText().GetString(), "*** NO VALUE SPECIFIED ***");
    }
}

// TRUE, YES, ON and 1 give TRUE, and their opposites give FALSE. Case is ignored and a leading
// prefix is enough, as t, f and n show. maybe, an empty line and a lone slash fail.
const ParamCase kBoolCases[] = {
    {VC_BOOLEAN, "TRUE", true, "TRUE", -1},
    {VC_BOOLEAN, "Yes", true, "TRUE", -1},
    {VC_BOOLEAN, "ON", true, "TRUE", -1},
    {VC_BOOLEAN, "1", true, "TRUE", -1},
    {VC_BOOLEAN, "t", true, "TRUE", -1},
    {VC_BOOLEAN, "o", true, "TRUE", -1},  // o abbreviates on before off
    {VC_BOOLEAN, "of", true, "FALSE", -1},
    {VC_BOOLEAN, "f", true, "FALSE", -1},
    {VC_BOOLEAN, "n", true, "FALSE", -1},
    {VC_BOOLEAN, "OFF", true, "FALSE", -1},
    {VC_BOOLEAN, "0", true, "FALSE", -1},
    {VC_BOOLEAN, "10", true, "TRUE", 1},  // the 0 stays on the line
    {VC_BOOLEAN, "maybe", false, "", 0},
    {VC_BOOLEAN, "", false, "", 0},
    {VC_BOOLEAN, "/", false, "", 0},
};
INSTANTIATE_TEST_SUITE_P(Bool, ParamParse, ::testing::ValuesIn(kBoolCases),
                         vyxtest::PrintedName());

// 0x1F, 1Fh, 37o and 11111z are all 31, in hex, octal and binary notation, so 9o and 2z fail. K, G
// and T multiply by 1024, 1024³ and 1024⁴, so 3T is 3,298,534,883,328. Operators apply left to
// right with no precedence: 2+3*4 is 20, while 2+(3*4) is 14. Division truncates, so 7/2 is 3. A
// space ends the expression unless it is inside parentheses. Output groups thousands with commas
// and ends with a space.
const ParamCase kIntCases[] = {
    {VC_INTEGER, "31", true, "31 ", -1},
    {VC_INTEGER, "0x1F", true, "31 ", -1},
    {VC_INTEGER, "1Fh", true, "31 ", -1},
    {VC_INTEGER, "37o", true, "31 ", -1},
    {VC_INTEGER, "11111z", true, "31 ", -1},
    {VC_INTEGER, "2K", true, "2,048 ", -1},
    {VC_INTEGER, "1g", true, "1,073,741,824 ", -1},
    {VC_INTEGER, "3T", true, "3,298,534,883,328 ", -1},
    {VC_INTEGER, "-0x10", true, "-16 ", -1},
    {VC_INTEGER, "1048576", true, "1,048,576 ", -1},
    {VC_INTEGER, "999", true, "999 ", -1},
    {VC_INTEGER, "1000", true, "1,000 ", -1},
    {VC_INTEGER, "-1234", true, "-1,234 ", -1},
    {VC_INTEGER, "2+3*4", true, "20 ", -1},
    {VC_INTEGER, "2+(3*4)", true, "14 ", -1},
    {VC_INTEGER, "(2+3)*4", true, "20 ", -1},
    {VC_INTEGER, "20-(2*3)", true, "14 ", -1},
    {VC_INTEGER, "7/2", true, "3 ", -1},
    {VC_INTEGER, "5--2", true, "7 ", -1},
    {VC_INTEGER, "2 + 3", true, "2 ", 1},
    {VC_INTEGER, "(2 + 3)", true, "5 ", -1},
    {VC_INTEGER, "0x7FFFFFFFFFFFFFFF", true, "9,223,372,036,854,775,807 ", -1},
    {VC_INTEGER, "1F", false, "", 0},
    {VC_INTEGER, "0x10o", false, "", 0},
    {VC_INTEGER, "1K5", false, "", 0},
    {VC_INTEGER, "1KM", false, "", 0},
    {VC_INTEGER, "1.5G", false, "", 0},
    {VC_INTEGER, "(2+3", false, "", 0},
    {VC_INTEGER, "9o", false, "", 0},
    {VC_INTEGER, "2z", false, "", 0},
    {VC_INTEGER, "1/0", false, "", 0},
    {VC_INTEGER, "0x", false, "", 0},
    {VC_INTEGER, "-", false, "", 0},
    {VC_INTEGER, "99999999999999999999", false, "", 0},
    {VC_INTEGER, "16T*16T*16T", false, "", 0},
    {VC_INTEGER, "abc", false, "", 0},
    {VC_INTEGER, "", false, "", 0},
};
// Among the failures, 99999999999999999999 is larger than the accepted 0x7FFFFFFFFFFFFFFF.
// 16T*16T*16T is 2^132. 1/0 and an unclosed "(2+3" are refused rather than cut short.
INSTANTIATE_TEST_SUITE_P(Int, ParamParse, ::testing::ValuesIn(kIntCases),
                         vyxtest::PrintedName());

// A bare word ends at a space or slash, so "abc def" reads 3 characters. Double or single quotes
// let spaces in, and inside single quotes a doubled quote stands for one. Every passing row prints
// double-quoted. An unclosed quote, a quote inside a bare word and an empty quoted string fail.
const ParamCase kStringCases[] = {
    {VC_STRING, "abc", true, "\"abc\"", -1},
    {VC_STRING, "a:b-c", true, "\"a:b-c\"", -1},
    {VC_STRING, "\"a b\"", true, "\"a b\"", -1},
    {VC_STRING, "'it''s'", true, "\"it's\"", -1},
    {VC_STRING, "abc def", true, "\"abc\"", 3},
    {VC_STRING, "abc/def", true, "\"abc\"", 3},
    {VC_STRING, "\"never closed", false, "", 0},
    {VC_STRING, "ab\"c", false, "", 0},
    {VC_STRING, "\"\"", false, "", 0},
    {VC_STRING, "", false, "", 0},
};
INSTANTIATE_TEST_SUITE_P(String, ParamParse, ::testing::ValuesIn(kStringCases),
                         vyxtest::PrintedName());

// A bare number is an ID alone. In parentheses, one, two or three numbers mean ID; bus and ID; or
// bus, ID and LUN, separated by a comma or a colon. A space is allowed only after a separator:
// "(0, 5)" parses, while "(0 ,5)" and "( 0,5)" fail.
const ParamCase kDeviceCases[] = {
    {VC_SCSI_DEVICE, "5", true, "(ID=5)", -1},
    {VC_SCSI_DEVICE, "(3)", true, "(ID=3)", -1},
    {VC_SCSI_DEVICE, "(0,5)", true, "(BUS=0,ID=5)", -1},
    {VC_SCSI_DEVICE, "(0:5:0)", true, "(BUS=0,ID=5,LUN=0)", -1},
    {VC_SCSI_DEVICE, "(0, 5)", true, "(BUS=0,ID=5)", -1},
    // Bus, ID and LUN end where the adapter's device id ends (6, 4 and 3
    // bits): one past any of them would name another drive.
    {VC_SCSI_DEVICE, "15", true, "(ID=15)", -1},
    {VC_SCSI_DEVICE, "(63,15,7)", true, "(BUS=63,ID=15,LUN=7)", -1},
    {VC_SCSI_DEVICE, "(63,15)", true, "(BUS=63,ID=15)", -1},
    {VC_SCSI_DEVICE, "(15)", true, "(ID=15)", -1},
    {VC_SCSI_DEVICE, "16", false, "", 0},
    {VC_SCSI_DEVICE, "(16)", false, "", 0},
    {VC_SCSI_DEVICE, "(0,16)", false, "", 0},
    {VC_SCSI_DEVICE, "(0,0,8)", false, "", 0},
    {VC_SCSI_DEVICE, "(64,0)", false, "", 0},
    {VC_SCSI_DEVICE, "255", false, "", 0},
    {VC_SCSI_DEVICE, "(0 ,5)", false, "", 0},
    {VC_SCSI_DEVICE, "( 0,5)", false, "", 0},
    {VC_SCSI_DEVICE, "256", false, "", 0},
    {VC_SCSI_DEVICE, "-1", false, "", 0},
    {VC_SCSI_DEVICE, "(1,2", false, "", 0},
    {VC_SCSI_DEVICE, "x", false, "", 0},
    {VC_SCSI_DEVICE, "", false, "", 0},
};
INSTANTIATE_TEST_SUITE_P(ScsiDevice, ParamParse, ::testing::ValuesIn(kDeviceCases),
                         vyxtest::PrintedName());

// A free-space value is a device, bare or in parentheses, optionally paired with a size inside
// outer parentheses. The size uses integer notation, so 100M prints as 104,857,600 (100 × 1024²).
// The device keeps its own nested form in the output. A pair without outer parentheses fails, as
// do a negative size and bus 300.
const ParamCase kFreeSpaceCases[] = {
    {VC_FREE_SPACE, "1", true, "(ID=1)", -1},
    {VC_FREE_SPACE, "(1)", true, "(ID=1)", -1},
    {VC_FREE_SPACE, "(1,2)", true, "((ID=1),2 )", -1},
    {VC_FREE_SPACE, "(1,100M)", true, "((ID=1),104,857,600 )", -1},
    {VC_FREE_SPACE, "((0,1),2G)", true, "((BUS=0,ID=1),2,147,483,648 )", -1},
    {VC_FREE_SPACE, "1,100M", false, "", 0},
    {VC_FREE_SPACE, "(1,-5)", false, "", 0},
    {VC_FREE_SPACE, "(1", false, "", 0},
    {VC_FREE_SPACE, "(300,1)", false, "", 0},
    {VC_FREE_SPACE, "", false, "", 0},
};
INSTANTIATE_TEST_SUITE_P(FreeSpace, ParamParse, ::testing::ValuesIn(kFreeSpaceCases),
                         vyxtest::PrintedName());

// Containers accept hex and range up to 63, enclosures up to 13 and components up to 15, and all
// print without commas or a trailing space. A container accepts -1 and -2147483648. The component
// -4294967295 fails, although cut to 32 bits it would be 1.
const ParamCase kNumberCases[] = {
    {VC_CONTAINER, "63", true, "63", -1},
    {VC_CONTAINER, "0x3F", true, "63", -1},
    {VC_CONTAINER, "-1", true, "-1", -1},
    {VC_CONTAINER, "64", false, "", 0},
    {VC_CONTAINER, "-2147483648", true, "-2147483648", -1},
    {VC_CONTAINER, "-4294967296", false, "", 0},  // would wrap to container 0
    {VC_COMPONENT, "-4294967295", false, "", 0},
    {VC_CONTAINER, "c1", false, "", 0},
    {VC_CONTAINER, "", false, "", 0},
    {VC_ENCLOSURE, "13", true, "13", -1},
    {VC_ENCLOSURE, "14", false, "", 0},
    {VC_ENCLOSURE, "x", false, "", 0},
    {VC_ENCLOSURE, "", false, "", 0},
    {VC_COMPONENT, "15", true, "15", -1},
    {VC_COMPONENT, "-1", true, "-1", -1},
    {VC_COMPONENT, "16", false, "", 0},
    {VC_COMPONENT, "1x", false, "", 0},
    {VC_COMPONENT, "", false, "", 0},
};
INSTANTIATE_TEST_SUITE_P(Numbers, ParamParse, ::testing::ValuesIn(kNumberCases),
                         vyxtest::PrintedName());

TEST(ParamValueArray, AbsentValuesReadAsUnspecifiedDefaults) {
    CParamValueArray a;
    a.AddUnspecifiedParameter(VC_CONTAINER);
    a.AddSwitchIfNotSpecified(VC_BOOLEAN, "/wait");
    a.AddUnspecifiedParameter(VC_INVALID);  // appends nothing
    // AddUnspecifiedParameter(VC_CONTAINER) adds the only positional entry; switches do not count
    // here.
    EXPECT_EQ(a.GetParameterCount(), 1u);
    CParamContainer& c = a.P(0);
    EXPECT_FALSE(c.Specified());
    // An unspecified container still reports 63 as its top of range, the same limit the table
    // above enforces.
    EXPECT_EQ(c.Maximum(), 63);
    // SW finds the switch by its exact name; the value stays unspecified.
    CParamBool& w = a.SW("/wait");
    EXPECT_FALSE(w.Specified());
    EXPECT_STREQ(w.GetFormattedText().GetString(), "*** NO VALUE SPECIFIED ***");
    // Read as another type: an unspecified default of that type.
    CParamInt& asInt = a.P(0);
    EXPECT_FALSE(asInt.Specified());
}

// Twelve parsed integers come back from P in the order they were added.
TEST(ParamValueArray, ManyValuesKeepTheirOrderAndSwitchesAreUnique) {
    CParamValueArray a;
    for (int i = 0; i < 12; ++i) {
        CVCString line;
        line.Format("%d", i);
        int pos = 0;
        ASSERT_TRUE(a.ParseParameter(line, pos, VC_INTEGER, nullptr));
    }
    // Casting the entry to CParamInt and then to long long gives the parsed number.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<long long>(static_cast<CParamInt&>(a.P(i))), i);
    CVCString t("true");
    int pos = 0;
    EXPECT_TRUE(a.ParseSwitch(t, pos, VC_BOOLEAN, "/wait", nullptr));
    pos = 0;
    EXPECT_FALSE(a.ParseSwitch(t, pos, VC_BOOLEAN, "/wait", nullptr)) << "a switch given twice";
    EXPECT_TRUE(a.Exists("/wait"));
    // Exists compares switch names case-sensitively.
    EXPECT_FALSE(a.Exists("/WAIT"));
}

// defaults holds bus 1, ID 4 and LUN 2. Parsing "7" sets only the ID, so filling takes the bus and
// LUN from defaults and keeps ID 7, not 4.
TEST(ParamScsiDevice, FillsUnspecifiedComponentsFromDefaults) {
    CParamScsiDevice defaults(1, 4, 2);
    CParamScsiDevice d;
    CVCString line("7");
    int pos = 0;
    ASSERT_TRUE(d.Parse(line, pos));
    d.FillUnspecifiedComponents(defaults);
    EXPECT_EQ(d.Bus(), 1u);
    EXPECT_EQ(d.Id(), 7u);
    EXPECT_EQ(d.Lun(), 2u);
    EXPECT_STREQ(d.GetFormattedText().GetString(), "(BUS=1,ID=7,LUN=2)");
}

}  // namespace
