// The command tree checks itself: shape and counts of the tables, valid
// formats and switch types, catalogue help numbers, unique and reachable
// words and switch names in every context, and help that lists exactly the
// rows a context allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_capture.h"
#include "framework/catalogue_text.h"
#include "test_names.h"

namespace {

// Walks the command tree depth first from a root, counting every table once, each row, the group
// rows (null format, which carry a sub-table) and the command rows, and the rows of each distinct
// switch table once.
struct Walk {
    std::set<const CVornCmdCommandTable*> tables;
    std::set<const CVornCmdSwitchTable*> switchTables;
    unsigned rows = 0, groups = 0, commands = 0, switchRows = 0;

    void Visit(const CVornCmdCommandTable* t) {
        // insert() reports false for a table already seen, so a table shared by two parents is
        // counted once and a loop in the tree ends here.
        if (!tables.insert(t).second) return;
        for (unsigned i = 0; i < t->Count(); ++i) {
            const SVornCmdCommandEntry& e = t->Row(i);
            ++rows;
            if (e.format == nullptr) {
                ++groups;
                Visit(e.subTable);
            } else {
                ++commands;
                // Switch rows are added only when the switch table is first inserted, so a switch
                // table shared by several commands adds its rows once.
                if (e.switchTable && switchTables.insert(e.switchTable).second) switchRows += e.switchTable->Count();
            }
        }
    }
};

// The four root tables; every test below that walks or lists the whole tree starts from these.
const CVornCmdCommandTable* const kRoots[] = {&CommandTableForNonAdpt, &CommandTableForDki, &CommandTableForStd,
                                              &CommandTableForTest};

// Strips only trailing blanks, so a word stored as "help  " becomes "help"; leading blanks stay.
std::string Trim(const char* word) {
    std::string s(word);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string Lower(std::string s) {
    // Cast to unsigned char before tolower, since passing a negative char value is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A named setup: the facts become the CLI's current context, and cluster and lab are copied into
// the globals clusterForAll and bAllowedForLab by Apply.
struct Context {
    const char* name;
    VC_CONTEXT_FACTS facts;
    int cluster;
    int lab;
};

// Lets gtest print a parameter by its name instead of its bytes.
void PrintTo(const Context& c, std::ostream* os) { *os << c.name; }

std::vector<Context> Contexts() {
    return {
        {"host", HostFacts(), 0, 0},
        {"host clusterforall", HostFacts(), 1, 0},
        {"flavour 3", AdapterFacts(3), 0, 0},
        {"flavour 4", AdapterFacts(4), 0, 0},
        {"generic", AdapterFacts(0), 0, 0},
        {"flavour 4 battery 5", AdapterFacts(4, 5), 0, 0},
        {"flavour 4 lab", AdapterFacts(4), 0, 1},
        {"flavour 3 clusterforall", AdapterFacts(3), 1, 0},
        {"flavour 4 clusterforall", AdapterFacts(4, 4, 3), 1, 0},
    };
}

// The globals are set before the context, and they outlive the test, so every test that calls
// Apply puts them back to 0 afterwards.
void Apply(CaptureCli& cli, const Context& c) {
    clusterForAll = c.cluster;
    bAllowedForLab = c.lab;
    cli.SetCurrentContext(c.facts);
}

// Pins the size of the tree: adding or removing any table, row or switch changes one of these
// counts. Rows split as 45 groups plus 184 commands, which makes 229.
TEST(CommandTree, HasItsTablesAndRows) {
    Walk w;
    for (const CVornCmdCommandTable* r : kRoots) w.Visit(r);
    EXPECT_EQ(w.tables.size(), 49u);
    EXPECT_EQ(w.rows, 229u);
    EXPECT_EQ(w.groups, 45u);
    EXPECT_EQ(w.commands, 184u);
    EXPECT_EQ(w.switchTables.size(), 93u);
    EXPECT_EQ(w.switchRows, 344u);
}

// Checks every row of every reachable table, whatever its context mask.
TEST(CommandTree, IsWellFormed) {
    Walk w;
    for (const CVornCmdCommandTable* r : kRoots) w.Visit(r);
    for (const CVornCmdCommandTable* t : w.tables) {
        EXPECT_LE(t->Count(), 25u);
        for (unsigned i = 0; i < t->Count(); ++i) {
            const SVornCmdCommandEntry& e = t->Row(i);
            SCOPED_TRACE(e.word);
            EXPECT_EQ(e.extraContext, 0u);
            // Command help numbers may also be 1199; the switch check below leaves that number
            // out.
            bool helpInCatalogueRange = (e.help >= 577 && e.help <= 1169) || e.help == 1199 ||
                                        (e.help >= 8000 && e.help <= 8014);
            EXPECT_TRUE(helpInCatalogueRange) << e.help;
            // A group row only leads to a sub-table: it has no handler and no switches.
            if (e.format == nullptr) {
                EXPECT_TRUE(e.subTable != nullptr);
                EXPECT_TRUE(e.handler == nullptr);
                EXPECT_TRUE(e.switchTable == nullptr);
                continue;
            }
            EXPECT_TRUE(e.subTable == nullptr);
            EXPECT_TRUE(e.handler != nullptr);
            // Format: tokens of a kind and a known type word; a repeat only last.
            CVCString format(e.format);
            // k moves through the format string: each pass reads one token, a kind character and
            // then a type word read by GetFormatType, which must end at a blank or at the end of
            // the string.
            int k = 0;
            while (format.PassBlankSpace(k)) {
                char kind = format.At(k++);
                EXPECT_TRUE(kind == '!' || kind == '?' || kind == '~') << e.format;
                VC_VALUE_TYPE type;
                EXPECT_TRUE(GetFormatType(format, k, type)) << e.format;
                EXPECT_TRUE(format.At(k) == ' ' || format.AtEnd(k)) << e.format;
                if (kind == '~') {
                    // After a '~' token no further token may follow.
                    EXPECT_FALSE(format.PassBlankSpace(k)) << "a repeat is the last token: " << e.format;
                }
                // Between two tokens there is exactly one blank.
                if (!format.AtEnd(k)) {
                    EXPECT_EQ(format.At(k), ' ');
                    EXPECT_NE(format.At(k + 1), ' ') << "single blanks between tokens";
                }
            }
            if (e.switchTable) {
                EXPECT_LE(e.switchTable->Count(), 51u);
                for (unsigned s = 0; s < e.switchTable->Count(); ++s) {
                    const SVornCmdSwitchEntry& sw = e.switchTable->Row(s);
                    EXPECT_EQ(sw.name[0], '/') << sw.name;
                    CVCString type(sw.type);
                    int p = 0;
                    VC_VALUE_TYPE vt;
                    // The whole switch type string must be a single type word with nothing after
                    // it.
                    EXPECT_TRUE(GetFormatType(type, p, vt) && type.AtEnd(p)) << sw.name << " " << sw.type;
                    bool switchHelp = (sw.help >= 577 && sw.help <= 1169) || (sw.help >= 8000 && sw.help <= 8014);
                    EXPECT_TRUE(switchHelp) << sw.name << " " << sw.help;
                }
            }
        }
    }
}

// Every visible word and switch is unique among its siblings and is reached
// by typing it, in every context.
TEST(CommandTree, WordsAndSwitchesAreUniqueAndReachable) {
    // The tree is walked once; each context below then filters its rows through the masks.
    Walk w;
    for (const CVornCmdCommandTable* r : kRoots) w.Visit(r);
    for (const Context& c : Contexts()) {
        SCOPED_TRACE(c.name);
        CaptureCli cli;
        Apply(cli, c);
        for (const CVornCmdCommandTable* t : w.tables) {
            std::set<std::string> words;
            for (unsigned i = 0; i < t->Count(); ++i) {
                const SVornCmdCommandEntry& e = t->Row(i);
                // A row hidden by its mask is skipped, so a word only has to be unique among the
                // rows visible in this context.
                if (!CompareContext(e.mask, cli.GetCurrentContext())) continue;
                std::string word = Trim(e.word);
                // Words are compared lowercased, so "Disk" and "disk" count as duplicates.
                EXPECT_TRUE(words.insert(Lower(word)).second) << "duplicate word " << word;
                CVCString line(word.c_str());
                int pos = 0;
                CVCString path;
                const CVornCmdCommandTable* sub = nullptr;
                // Starts at -2, a value ParseCommand is expected to overwrite: -1 for a group
                // (with sub set to its table) or the row's own index for a command.
                int row = -2;
                int r = t->ParseCommand(&cli, line, pos, path, &sub, &row);
                // Either an exact match or an abbreviation result counts as reaching the row.
                EXPECT_TRUE(r == VC_MATCH_EXACT || r == VC_MATCH_ABBREVIATION) << word;
                if (e.format == nullptr) {
                    EXPECT_EQ(row, -1) << word;
                    EXPECT_EQ(sub, e.subTable) << word;
                } else {
                    EXPECT_EQ(row, static_cast<int>(i)) << word;
                }
                if (!e.switchTable) continue;
                std::set<std::string> names;
                for (unsigned s = 0; s < e.switchTable->Count(); ++s) {
                    const SVornCmdSwitchEntry& sw = e.switchTable->Row(s);
                    if (!CompareContext(sw.mask, cli.GetCurrentContext())) continue;
                    // Two rows of one name under overlapping masks exist only
                    // where the first is exact and wins (snapshot chunk size
                    // under clusterforall).
                    bool fresh = names.insert(sw.name).second;
                    // A second visible switch row of the same name is accepted only in a
                    // clusterforall context, and it is not parsed.
                    if (!fresh) {
                        EXPECT_TRUE(c.cluster) << word << " " << sw.name;
                        continue;
                    }
                    CParamValueArray params;
                    CVCString swLine(sw.name);
                    int sp = 0;
                    CVCString swPath;
                    const std::string type = sw.type;
                    // Only boolean switches are parsed here, since the line holds just the name
                    // and no value; the result must then hold a parameter under that name.
                    if (type == "boolean") {
                        EXPECT_TRUE(e.switchTable->ParseAllSwitches(&cli, swLine, sp, swPath, params)) << sw.name;
                        EXPECT_TRUE(params.Exists(sw.name));
                    }
                }
            }
        }
        // Take() returns what the CLI printed, so an empty string means no error message came out
        // of any of the parses above.
        EXPECT_EQ(cli.Take(), "") << "no parsing error while matching the tree's own words";
    }
    clusterForAll = 0;
    bAllowedForLab = 0;
}

// Every help number, on commands and on switches alike, must resolve to catalogue text; the
// 400-byte buffer receives the text and is not examined.
TEST(CommandTree, HelpNumbersAreInTheCatalogue) {
    Walk w;
    for (const CVornCmdCommandTable* r : kRoots) w.Visit(r);
    char text[400];
    for (const CVornCmdCommandTable* t : w.tables) {
        for (unsigned i = 0; i < t->Count(); ++i) {
            const SVornCmdCommandEntry& e = t->Row(i);
            EXPECT_TRUE(VcGetCatalogueText(e.help, text, sizeof text)) << e.word << " " << e.help;
            if (!e.switchTable) continue;
            for (unsigned s = 0; s < e.switchTable->Count(); ++s) {
                EXPECT_TRUE(VcGetCatalogueText(e.switchTable->Row(s).help, text, sizeof text))
                    << e.word << " " << e.switchTable->Row(s).name;
            }
        }
    }
}

// ---- help lists exactly the rows a context allows -------------------------------------------------

std::vector<std::string> Lines(const std::string& out) {
    // Splits the captured output into lines; getline leaves no empty last element after a final
    // newline.
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The row heads (indent and path) a context shows, in help order.
void ExpectedHeads(const CVornCmdCommandTable* t, unsigned mask, const std::string& path, int indent,
                   std::vector<std::string>& out) {
    // Visits the rows in table order, writes each visible row's full path, and only then descends
    // into a visible group, four blanks deeper; a hidden group hides its whole subtree. For
    // example "container" at indent 0 is followed by "    container create".
    for (unsigned i = 0; i < t->Count(); ++i) {
        const SVornCmdCommandEntry& e = t->Row(i);
        if (!CompareContext(e.mask, mask)) continue;
        // Root rows have no path prefix; deeper rows join their parent's path with one blank.
        std::string text = path.empty() ? e.word : path + " " + e.word;
        out.push_back(std::string(static_cast<size_t>(indent), ' ') + text);
        if (e.format == nullptr) ExpectedHeads(e.subTable, mask, text, indent + 4, out);
    }
}

// Checks that the help lines are exactly the heads, in order, each followed
// only by its own wrapped continuation lines; returns the heads found.
std::vector<std::string> CheckHelpLines(const std::vector<std::string>& lines, const std::vector<std::string>& heads,
                                        int width) {
    // i is the line cursor; every head must begin the line at i with "<head> - ".
    std::vector<std::string> found;
    size_t i = 0;
    for (size_t k = 0; k < heads.size(); ++k) {
        std::string start = heads[k] + " - ";
        // On a missing or misplaced head the check stops and returns the heads found so far, so
        // the caller's comparison with the expected list shows where help diverged.
        if (i >= lines.size() || lines[i].compare(0, start.size(), start) != 0) {
            ADD_FAILURE() << "expected the row '" << heads[k] << "' at help line " << i << ": "
                          << (i < lines.size() ? lines[i] : std::string("<end>"));
            return found;
        }
        found.push_back(heads[k]);
        // Head lines and continuation lines alike must fit the screen width.
        EXPECT_LE(static_cast<int>(lines[i].size()), width) << lines[i];
        // Continuation lines are recognised by a run of c leading blanks, c being the head prefix
        // length capped at a third of the width; with width 80 and a 40-character prefix, c is 26.
        size_t c = std::min(start.size(), static_cast<size_t>(width / 3));
        std::string indent(c, ' ');
        ++i;
        // A line that is the next head is never taken as a continuation, even though a nested head
        // is itself indented with blanks.
        while (i < lines.size() && lines[i].compare(0, c, indent) == 0 &&
               (k + 1 >= heads.size() || lines[i].compare(0, heads[k + 1].size() + 3, heads[k + 1] + " - ") != 0)) {
            EXPECT_LE(static_cast<int>(lines[i].size()), width) << lines[i];
            ++i;
        }
    }
    // Every line of help must have been used by some head or its continuation.
    EXPECT_EQ(i, lines.size()) << "lines after the last row";
    return found;
}

class HelpByContext : public ::testing::TestWithParam<Context> {
protected:
    // Runs even when the test fails, so the globals never leak into the next parameter.
    void TearDown() override {
        clusterForAll = 0;
        bAllowedForLab = 0;
    }
};

TEST_P(HelpByContext, ListsExactlyTheAllowedRows) {
    const Context& c = GetParam();
    CaptureCli cli;
    Apply(cli, c);
    // With 1, 1 the help is compared with the rows of all four roots; the rules test below passes
    // 0, 0 and compares with two of them.
    VcAddRootTables(&cli, 1, 1);
    cli.SendLine("help");
    std::vector<std::string> lines = Lines(cli.Take());
    ASSERT_FALSE(lines.empty());
    // The first line echoes the command and is removed before the rows are compared.
    EXPECT_EQ(lines[0], "Executing: help");
    lines.erase(lines.begin());
    std::vector<std::string> expected;
    for (const CVornCmdCommandTable* r : kRoots) ExpectedHeads(r, cli.GetCurrentContext(), "", 0, expected);
    // Comparing the returned heads with the whole expected list also catches a check that stopped
    // early.
    EXPECT_EQ(CheckHelpLines(lines, expected, vcos_getScreenWidth()), expected);
}

INSTANTIATE_TEST_SUITE_P(Contexts, HelpByContext, ::testing::ValuesIn(Contexts()),
                         vyxtest::PrintedName());

// One row path and whether it is shown in each of the six contexts of the rules test, in the order
// of ctx.
struct Visibility {
    const char* path;
    int host, cluster, flavour3, flavour4, flavour4lab, battery4;
};

TEST(HelpByContextRules, RowsShownPerPlatformContext) {
    const Visibility kRows[] = {
        {"toggle_more", 0, 0, 0, 0, 0, 0},
        {"remote", 0, 1, 0, 0, 0, 0},
        {"remote add", 0, 1, 0, 0, 0, 0},
        {"history_size", 1, 1, 1, 1, 1, 1},
        {"container assign", 0, 1, 0, 0, 0, 0},
        {"container create snapshot", 0, 1, 0, 0, 0, 0},
        {"container show file_system", 0, 0, 0, 0, 0, 0},
        {"container split", 1, 1, 1, 1, 1, 1},
        {"container clear", 1, 1, 1, 0, 1, 1},
        {"controller firmware", 1, 1, 1, 0, 0, 1},
        {"controller firmware save", 1, 1, 1, 0, 0, 1},
        {"controller reset_scsi_channel", 0, 0, 0, 1, 1, 0},
        {"controller set container_verify", 1, 1, 0, 1, 1, 1},
        {"controller set benchmark", 0, 1, 0, 0, 0, 0},
        {"controller pause_io", 0, 1, 0, 0, 0, 0},
        {"controller battery_recondition", 1, 1, 1, 1, 1, 0},
        {"diagnostic battery_replace", 1, 1, 1, 1, 1, 0},
        {"diagnostic soft_error", 0, 1, 0, 0, 0, 0},
        {"disk set smart", 1, 1, 1, 0, 0, 1},
        {"disk zero", 0, 1, 0, 0, 0, 0},
        {"mail", 0, 1, 0, 0, 0, 0},
        {"disk_set", 0, 1, 0, 0, 0, 0},
        {"config", 0, 0, 0, 0, 0, 0},
        {"clitest", 0, 0, 0, 0, 0, 0},
    };
    const Context ctx[6] = {{"host", HostFacts(), 0, 0},        {"cluster", HostFacts(), 1, 0},
                            {"flavour 3", AdapterFacts(3), 0, 0}, {"flavour 4", AdapterFacts(4), 0, 0},
                            {"flavour 4 lab", AdapterFacts(4), 0, 1}, {"battery 4", AdapterFacts(0, 4), 0, 0}};
    for (int k = 0; k < 6; ++k) {
        CaptureCli cli;
        Apply(cli, ctx[k]);
        VcAddRootTables(&cli, 0, 0);
        cli.SendLine("help");
        std::vector<std::string> lines = Lines(cli.Take());
        lines.erase(lines.begin());
        std::vector<std::string> all;
        for (const CVornCmdCommandTable* r : {&CommandTableForNonAdpt, &CommandTableForStd})
            ExpectedHeads(r, cli.GetCurrentContext(), "", 0, all);
        std::vector<std::string> heads = CheckHelpLines(lines, all, vcos_getScreenWidth());
        std::map<std::string, int> count;
        // Heads carry their indent and may end in blanks; both are stripped so they match the
        // paths in kRows, and they are counted because a path can appear more than once.
        for (std::string h : heads) {
            h.erase(0, h.find_first_not_of(' '));
            while (!h.empty() && h.back() == ' ') h.pop_back();
            ++count[h];
        }
        for (const Visibility& v : kRows) {
            int want = k == 0 ? v.host : k == 1 ? v.cluster : k == 2 ? v.flavour3 : k == 3 ? v.flavour4 : k == 4 ? v.flavour4lab : v.battery4;
            EXPECT_EQ(count[v.path] > 0, want != 0) << ctx[k].name << ": " << v.path;
        }
        // This path has two rows under different masks, and every context must show exactly one of
        // them.
        EXPECT_EQ(count["controller reset_scsi_bus"], 1) << ctx[k].name << ": one of the two rows at a time";
    }
    clusterForAll = 0;
    bAllowedForLab = 0;
}

TEST(CommandTree, HiddenRootsOnlyWhenAsked) {
    CaptureCli cli;
    SetUpCli(cli, HostFacts(), 0, 1, 1);
    // "config" alone is accepted and leaves the CLI one level deep, with a prompt naming that
    // level.
    EXPECT_EQ(cli.SendLine("config"), 0);
    EXPECT_EQ(cli.GetDepth(), 1);
    CVCString prompt;
    cli.GetPrompt(prompt);
    EXPECT_STREQ(prompt.GetString(), "_config > ");
    cli.SendLine("");
    cli.SendLine("clitest rptbool t f 1 0 on");
    // The boolean words t, f, 1, 0 and on are echoed as TRUE and FALSE, and each is reported as
    // its own parameter.
    EXPECT_EQ(cli.Take(), "Executing: clitest rptbool TRUE FALSE TRUE FALSE TRUE \nNumber of parameters specified: 5\n"
                          "Boolean parameter #1: TRUE\nBoolean parameter #2: FALSE\nBoolean parameter #3: TRUE\n"
                          "Boolean parameter #4: FALSE\nBoolean parameter #5: TRUE\n\n");
    cli.SendLine("config DiagnosticPanicOnBreak /cluster_partner=1 no");
    // The switch and the word "no" are parsed and echoed as FALSE before the handler reports that
    // no adapter is open.
    EXPECT_EQ(cli.Take(),
              "Executing: config DiagnosticPanicOnBreak /cluster_partner=1  FALSE \nCommand Error: <Adapter must be "
              "opened before this command is used.>\n\n");
    cli.SendLine("clitest all /free_space=(1,2) 1 2 s 3 4 5");
    // The free-space switch value (1,2) is echoed as ((ID=1),2 ); switches not given report that
    // no value was specified.
    EXPECT_EQ(cli.Take(),
              "Executing: clitest all /free_space=((ID=1),2 ) TRUE 2  \"s\" (ID=3) (ID=4) 5 \n"
              "Parameter FA_BOOL: TRUE\nParameter INTEGER: 2 \nParameter STRING: \"s\"\nParameter SCSI DEVICE: (ID=3)\n"
              "Parameter FREE SPACE: (ID=4)\nParameter CONTAINER: 5\n\nSwitch FA_BOOL: *** NO VALUE SPECIFIED ***\n"
              "Switch INTEGER: *** NO VALUE SPECIFIED ***\nSwitch STRING: *** NO VALUE SPECIFIED ***\n"
              "Switch SCSI DEVICE: *** NO VALUE SPECIFIED ***\nSwitch FREE SPACE: ((ID=1),2 )\n"
              "Switch CONTAINER: *** NO VALUE SPECIFIED ***\n"
              "Command Error: <Adapter must be opened before this command is used.>\n"
              "Try setting a valid default disk with \"disk set default\".\n"
              "Command Error: <Adapter must be opened before this command is used.>\n\n");
}

}  // namespace
