// Numbers at the edge of the field they fill: every integer switch and
// every integer parameter of every command row takes the largest (and
// smallest) value its field holds and refuses one beyond it with the
// parameter error, instead of cutting it to fit. The rows come from the
// command tree itself, so a new row is covered without being listed here.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli_capture.h"
#include "framework/handler_support.h"
#include "framework/param_values.h"
#include "test_names.h"

namespace {

struct Edge {
    const char* fits;     // typed values the field holds, low and high
    const char* fitsLow;
    const char* beyond;   // one past the high end
    const char* beyondLow;
    long long high, low;
};

// One row per field kind.
const Edge& EdgeOf(VC_INT_FIELD field) {
    static const Edge u32{"4294967295", "0", "4294967296", "-1", 4294967295LL, 0};
    static const Edge s32{"2147483647", "-2147483648", "2147483648", "-2147483649", 2147483647LL, -2147483648LL};
    static const Edge w32{"4294967295", "-2147483648", "4294967296", "-2147483649", 4294967295LL, -2147483648LL};
    static const Edge u64{"9223372036854775807", "0", "9223372036854775808", "-1", 9223372036854775807LL, 0};
    static const Edge any{"9223372036854775807", "-9223372036854775808", "9223372036854775808",
                          "-9223372036854775809", 9223372036854775807LL, -9223372036854775807LL - 1};
    static const Edge target{"15", "0", "16", "-1", 15, 0};
    // Every 64-bit pattern, held as its bits: the top one reads back as -1.
    static const Edge id64{"0xffffffffffffffff", "0", "0x10000000000000000", "-1", -1, 0};
    switch (field) {
    case VC_FIELD_U32: return u32;
    case VC_FIELD_S32: return s32;
    case VC_FIELD_W32: return w32;
    case VC_FIELD_U64: return u64;
    case VC_FIELD_ANY: return any;
    case VC_FIELD_TARGET: return target;
    case VC_FIELD_ID64: return id64;
    }
    return u32;
}

struct IntSlot {
    std::string where;  // row path and switch name or parameter number
    const SVornCmdCommandEntry* row;
    const CVornCmdCommandTable* table;
    int rowIndex;
    const SVornCmdSwitchEntry* sw;  // null: a positional parameter
    int token;                       // positional: index of the token in the format
    VC_INT_FIELD field;
};

std::vector<std::string> Tokens(const char* format) {
    std::vector<std::string> out;
    std::string t;
    for (const char* c = format; *c; ++c) {
        if (*c == ' ') {
            if (!t.empty()) out.push_back(t);
            t.clear();
        } else {
            t += *c;
        }
    }
    if (!t.empty()) out.push_back(t);
    return out;
}

VC_VALUE_TYPE TypeOf(const std::string& word) {
    CVCString w(word.c_str());
    int p = 0;
    VC_VALUE_TYPE type = VC_INVALID;
    (void)GetFormatType(w, p, type);  // an unknown word leaves VC_INVALID, which the callers compare
    return type;
}

// Calls visit(table, index, path) for every command row of the four trees,
// path being the row's words; a group reached from more than one tree is
// walked once.
template <class Visit>
void WalkRows(const CVornCmdCommandTable* t, const std::string& path, std::set<const void*>& seen, Visit& visit) {
    if (!seen.insert(t).second) return;
    for (unsigned i = 0; i < t->Count(); ++i) {
        const SVornCmdCommandEntry& e = t->Row(i);
        std::string word(e.word);
        while (!word.empty() && word.back() == ' ') word.pop_back();
        const std::string here = path.empty() ? word : path + " " + word;
        if (e.format == nullptr)
            WalkRows(e.subTable, here, seen, visit);
        else
            visit(t, static_cast<int>(i), here);
    }
}

template <class Visit>
void ForEveryRow(Visit visit) {
    std::set<const void*> seen;
    for (const CVornCmdCommandTable* root :
         {&CommandTableForNonAdpt, &CommandTableForDki, &CommandTableForStd, &CommandTableForTest})
        WalkRows(root, "", seen, visit);
}

std::vector<IntSlot> AllIntegerSlots() {
    std::vector<IntSlot> out;
    ForEveryRow([&](const CVornCmdCommandTable* t, int i, const std::string& here) {
        const SVornCmdCommandEntry& e = t->Row(static_cast<unsigned>(i));
        if (e.switchTable != nullptr)
            for (unsigned s = 0; s < e.switchTable->Count(); ++s) {
                const SVornCmdSwitchEntry& sw = e.switchTable->Row(s);
                if (TypeOf(sw.type) == VC_INTEGER) out.push_back({here + " " + sw.name, &e, t, i, &sw, -1, sw.field});
            }
        const std::vector<std::string> tokens = Tokens(e.format);
        for (size_t k = 0; k < tokens.size(); ++k)
            if (TypeOf(tokens[k].substr(1)) == VC_INTEGER)
                out.push_back(
                    {here + " parameter " + std::to_string(k + 1), &e, t, i, nullptr, static_cast<int>(k), e.intField});
    });
    return out;
}

// A value of each kind that every row takes, for the tokens around the one
// under test.
std::string Filler(VC_VALUE_TYPE type) {
    switch (type) {
    case VC_BOOLEAN: return "true";
    case VC_INTEGER: return "1";
    case VC_STRING: return "x";
    case VC_SCSI_DEVICE: return "(0,1)";
    case VC_FREE_SPACE: return "((0,1),1M)";
    default: return "1";
    }
}

// Parses value in the slot; returns 1 when the row takes it, with the value
// read back.
int ParseSlot(const IntSlot& slot, const std::string& value, long long& read, std::string& shown) {
    CaptureCli cli;  // every context bit set: every row and switch is available
    CParamValueArray params;
    CVCString path;
    std::string line = slot.sw != nullptr ? std::string(slot.sw->name) + "=" + value : std::string();
    const std::vector<std::string> tokens = Tokens(slot.row->format);
    for (size_t k = 0; k < tokens.size() && tokens[k][0] != '~'; ++k) {
        if (!line.empty()) line += " ";
        line += static_cast<int>(k) == slot.token ? value : Filler(TypeOf(tokens[k].substr(1)));
    }
    CVCString text(line.c_str());
    int pos = 0;
    const int ok = slot.table->ParseCommandParameters(&cli, text, pos, path, params, slot.rowIndex);
    shown = cli.Take();
    if (ok != 1) return 0;
    CParamInt& v = slot.sw != nullptr ? static_cast<CParamInt&>(params.SW(slot.sw->name))
                                      : static_cast<CParamInt&>(params.P(static_cast<unsigned>(slot.token)));
    read = static_cast<long long>(v);
    return 1;
}

TEST(IntegerFields, EveryIntegerSwitchAndParameterTakesItsFieldAndRefusesBeyond) {
    const std::vector<IntSlot> slots = AllIntegerSlots();
    ASSERT_GT(slots.size(), 40u) << "the tree has integer switches and parameters";
    std::set<int> kinds;
    for (const IntSlot& slot : slots) {
        SCOPED_TRACE(slot.where);
        kinds.insert(slot.field);
        const Edge& edge = EdgeOf(slot.field);
        long long read = 0;
        std::string shown;
        ASSERT_EQ(ParseSlot(slot, edge.fits, read, shown), 1) << shown;
        EXPECT_EQ(read, edge.high);
        ASSERT_EQ(ParseSlot(slot, edge.fitsLow, read, shown), 1) << shown;
        EXPECT_EQ(read, edge.low);
        const std::string typeWord =
            slot.sw != nullptr ? slot.sw->type : Tokens(slot.row->format)[static_cast<size_t>(slot.token)].substr(1);
        for (const char* beyond : {edge.beyond, edge.beyondLow}) {
            SCOPED_TRACE(beyond);
            EXPECT_EQ(ParseSlot(slot, beyond, read, shown), 0);
            EXPECT_NE(shown.find("Parsing Error: <Bad parameter, expecting to find " + typeWord + ">"),
                      std::string::npos)
                << shown;
        }
    }
    // Every kind of field a row declares is met at least once.
    EXPECT_EQ(kinds.size(), 7u);
}

// The rows whose numbers fill fields other than an unsigned 32-bit word.
TEST(IntegerFields, WiderAndSignedFieldsAreTheOnesTheHandlersFill) {
    std::set<std::string> other;
    for (const IntSlot& slot : AllIntegerSlots())
        if (slot.field != VC_FIELD_U32) other.insert(slot.where + " " + std::to_string(slot.field));
    EXPECT_TRUE(other.count("container reconfigure /partition_size 3")) << "a 64-bit piece size";
    EXPECT_TRUE(other.count("disk_set delete parameter 1 6")) << "64-bit disk-set number, any pattern";
    EXPECT_TRUE(other.count("clutest release parameter 2 6")) << "64-bit creator id, any pattern";
    EXPECT_TRUE(other.count("enclosure set scsiid parameter 3 5")) << "a slot's ID on its bus";
    EXPECT_TRUE(other.count("enclosure set temperature parameter 2 1")) << "a signed threshold";
    EXPECT_TRUE(other.count("container create mirror /io_delay 2")) << "a delay below 1 reaches the handler";
    EXPECT_TRUE(other.count("disk blink parameter 2 1")) << "signed seconds";
    EXPECT_TRUE(other.count("history_size parameter 1 1"));
    EXPECT_TRUE(other.count("diagnostic set boot_parameter parameter 2 2")) << "a word read either way";
    for (const char* row : {"task list", "task resume", "task stop", "task suspend"})
        EXPECT_TRUE(other.count(std::string(row) + " parameter 1 2")) << row << ": a task id as either line prints it";
}

// Every switch of every row, read through the handlers' one reader: left
// out it is not given, typed it is.
TEST(SwitchReader, EverySwitchIsGivenOnlyWhenTyped) {
    unsigned checked = 0;
    ForEveryRow([&](const CVornCmdCommandTable* t, int i, const std::string& here) {
        const SVornCmdCommandEntry& e = t->Row(static_cast<unsigned>(i));
        if (e.switchTable == nullptr) return;
        std::string fill;
        for (const std::string& token : Tokens(e.format))
            if (token[0] != '~') fill += " " + Filler(TypeOf(token.substr(1)));
        for (unsigned s = 0; s <= e.switchTable->Count(); ++s) {
            // s == Count(): the line with no switch at all.
            const SVornCmdSwitchEntry* typed = s < e.switchTable->Count() ? &e.switchTable->Row(s) : nullptr;
            std::string line;
            if (typed != nullptr) {
                const VC_VALUE_TYPE type = TypeOf(typed->type);
                line = std::string(typed->name) + (type == VC_BOOLEAN ? "" : "=" + Filler(type));
            }
            line += fill;
            CaptureCli cli;
            CParamValueArray params;
            CVCString path, text(line.c_str());
            int pos = 0;
            ASSERT_EQ(t->ParseCommandParameters(&cli, text, pos, path, params, i), 1)
                << here << ": " << line << "\n" << cli.Take();
            for (unsigned k = 0; k < e.switchTable->Count(); ++k) {
                const char* name = e.switchTable->Row(k).name;
                EXPECT_EQ(VcSwitch(params, name).Given(), typed != nullptr && std::string(typed->name) == name)
                    << here << ": " << line << " reading " << name;
                ++checked;
            }
        }
    });
    EXPECT_GT(checked, 300u);
}

// The value kinds that carry numbers of their own fields.
struct ValueEdge {
    const char* line;  // a free-standing value of the kind
    VC_VALUE_TYPE type;
    int ok;
};

std::ostream& operator<<(std::ostream& os, const ValueEdge& c) { return os << "'" << c.line << "'"; }

class ValueEdges : public ::testing::TestWithParam<ValueEdge> {};

TEST_P(ValueEdges, TakesTheFieldAndRefusesBeyond) {
    const ValueEdge& c = GetParam();
    CParamValueArray params;
    CVCString line(c.line);
    int pos = 0;
    EXPECT_EQ(params.ParseParameter(line, pos, c.type, nullptr), c.ok) << c.line;
    if (!c.ok) {
        EXPECT_EQ(pos, 0) << "the position is left where the value starts";
    }
}

const ValueEdge kValueEdges[] = {
    {"9223372036854775807", VC_INTEGER, 1},
    {"9223372036854775808", VC_INTEGER, 0},
    {"-9223372036854775808", VC_INTEGER, 1},
    {"-9223372036854775809", VC_INTEGER, 0},
    {"18446744073709551615", VC_INTEGER, 0},  // would come out as -1
    {"0xFFFFFFFFFFFFFFFF", VC_INTEGER, 0},
    {"0x7FFFFFFFFFFFFFFF", VC_INTEGER, 1},
    {"8191T", VC_INTEGER, 1},
    {"8388608T", VC_INTEGER, 0},
    {"4294967296*4294967296", VC_INTEGER, 0},
    {"15", VC_SCSI_DEVICE, 1},
    {"16", VC_SCSI_DEVICE, 0},
    {"(63,15,7)", VC_SCSI_DEVICE, 1},
    {"(64,15,7)", VC_SCSI_DEVICE, 0},
    {"(63,16,7)", VC_SCSI_DEVICE, 0},
    {"(63,15,8)", VC_SCSI_DEVICE, 0},
    {"(1,9223372036854775807)", VC_FREE_SPACE, 1},
    {"(1,9223372036854775808)", VC_FREE_SPACE, 0},
    {"(1,-1)", VC_FREE_SPACE, 0},
    {"63", VC_CONTAINER, 1},
    {"64", VC_CONTAINER, 0},
    {"-2147483648", VC_CONTAINER, 1},
    {"-2147483649", VC_CONTAINER, 0},
    {"13", VC_ENCLOSURE, 1},
    {"14", VC_ENCLOSURE, 0},
    {"15", VC_COMPONENT, 1},
    {"16", VC_COMPONENT, 0},
    {"-1", VC_COMPONENT, 1},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ValueEdges, ::testing::ValuesIn(kValueEdges),
                         vyxtest::PrintedName());

}  // namespace
