/*
 * Parses a typed command line against static command and switch tables and prints their help.
 * ParseCommand matches one word in a table and hands back either a group's subtable, for the
 * caller to descend into, or a row. ParseCommandParameters then reads that row's switches and
 * positional parameters into a CParamValueArray, and ExecuteCommand runs the row's handler. Each
 * lookup and help listing skips rows that CompareContext rejects for the CLI's current context.
 * The `path` string gathers the matched words, switches and values, and help headings are built
 * from it.
 */
#include "framework/cmd_table.h"

#include <string>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "framework/vcos.h"

// A row is kept when its top-nibble bits are all in `current`, or when it names some of bits 0x9,
// `current` has none of them and clusterForAll is set. Otherwise every non-empty byte group of
// bits 0xFF and 0xFF00 must share a bit with `current`, and every bit of 0x0FFF0000 must be
// present. A mask of 0 passes. Example: rowMask 0x00010002 with current 0x00000002 fails, because
// feature bit 0x00010000 is missing.
int CompareContext(unsigned rowMask, unsigned current) {
    unsigned top = rowMask & 0xF0000000u;
    if (top != 0 && (top & current) == top) return 1;
    if ((rowMask & 0x9u) != 0 && (rowMask & 0x9u & current) == 0 && clusterForAll) return 1;
    if ((rowMask & 0xFFu) != 0 && (rowMask & 0xFFu & current) == 0) return 0;
    if ((rowMask & 0xFF00u) != 0 && (rowMask & 0xFF00u & current) == 0) return 0;
    unsigned features = rowMask & 0x0FFF0000u;
    return (features & current) == features ? 1 : 0;
}

// A typed word abbreviates a keyword when it is a leading part of it: the
// word must end where the match ends. (A word that runs past the keyword is
// not an abbreviation of it; otherwise a name that extends two shorter names
// of one table could never be typed.)
FSA_NODISCARD static int MatchAbbreviation(const CVCString& line, const CVCString& keyword, int& pos) {
    // The match runs on a copy, so `pos` moves only when the whole test succeeds.
    int p = pos;
    if (!line.MatchPartialKeyword(keyword, p) || !line.CheckDelimiter(p)) return 0;
    pos = p;
    return 1;
}

// Several words map to one type (fan, slot and sensor are all VC_COMPONENT), so the type word a
// handler sees is lost. It returns 0 with VC_INVALID when no word matches.
int GetFormatType(const CVCString& format, int& pos, VC_VALUE_TYPE& type) {
    static const struct {
        const char* word;
        VC_VALUE_TYPE type;
    } kWords[] = {
        {"boolean", VC_BOOLEAN},      {"integer", VC_INTEGER},       {"string", VC_STRING},
        {"scsi_device", VC_SCSI_DEVICE}, {"free_space", VC_FREE_SPACE}, {"container", VC_CONTAINER},
        {"enclosure", VC_ENCLOSURE},  {"fan", VC_COMPONENT},         {"powersupply", VC_COMPONENT},
        {"slot", VC_COMPONENT},       {"sensor", VC_COMPONENT},      {"door", VC_COMPONENT},
        {"speed", VC_INTEGER},        {"device_id", VC_INTEGER},     {"seconds", VC_INTEGER},
        {"degree", VC_INTEGER},
    };
    for (const auto& w : kWords) {
        if (format.MatchFullKeyword(w.word, pos)) {
            type = w.type;
            return 1;
        }
    }
    type = VC_INVALID;
    return 0;
}

// ---- switch tables -------------------------------------------------------------------

int CVornCmdSwitchTable::ParseAllSwitches(CVornCmdCLI* cli, const CVCString& line, int& pos, CVCString& path,
                                          CParamValueArray& params) const {
    for (;;) {
        // The line's end, or anything but a switch: the switches are read.
        if (!line.PassBlankSpace(pos) || line.At(pos) != '/') return 1;
        ++pos;
        int found = -1, foundEnd = pos;
        int abbrev = -1, abbrevEnd = pos;
        // An exact name stops the search at once. An abbreviation is only remembered, and a second
        // abbreviation met before any exact match ends the parse as ambiguous.
        for (unsigned i = 0; i < m_count; ++i) {
            const SVornCmdSwitchEntry& sw = m_rows[i];
            if (!CompareContext(sw.mask, cli->GetCurrentContext())) continue;
            // Example: the row "/wait" is compared as "wait".
            CVCString name(sw.name[0] == '/' ? sw.name + 1 : sw.name);
            int q = pos;
            if (line.MatchFullKeyword(name, q)) {
                found = static_cast<int>(i);
                foundEnd = q;
                break;
            }
            q = pos;
            if (MatchAbbreviation(line, name, q)) {
                if (abbrev >= 0) {
                    cli->DisplayParsingError("Ambiguous switch", line, q);
                    return 0;
                }
                abbrev = static_cast<int>(i);
                abbrevEnd = q;
            }
        }
        if (found < 0 && abbrev >= 0) {
            found = abbrev;
            foundEnd = abbrevEnd;
        }
        if (found < 0) {
            cli->DisplayParsingError("Unrecognized switch", line, pos);
            return 0;
        }
        const SVornCmdSwitchEntry& sw = m_rows[found];
        CVCString typeWord(sw.type);
        int tp = 0;
        VC_VALUE_TYPE type;
        // A bad type word in the table fails without a message.
        if (!GetFormatType(typeWord, tp, type)) return 0;
        pos = foundEnd;
        // Blanks may stand on either side of the "=".
        const bool valueFollows = line.PassBlankSpace(pos) && line.At(pos) == '=';
        CVCString text;
        if (valueFollows) {
            ++pos;
            // A "=" that ends the line has no value: the switch's type is
            // what was expected there.
            if (!line.PassBlankSpace(pos) || !params.ParseSwitch(line, pos, type, sw.name, &text, sw.field)) {
                std::string msg = std::string("Bad parameter, expecting to find ") + sw.type;
                cli->DisplayParsingError(msg.c_str(), line, pos);
                return 0;
            }
        } else if (type == VC_BOOLEAN) {
            CVCString yes("true");
            int yp = 0;
            if (!params.ParseSwitch(yes, yp, type, sw.name, &text)) {
                std::string msg = std::string("Bad parameter, expecting to find ") + sw.type;
                cli->DisplayParsingError(msg.c_str(), line, pos);
                return 0;
            }
        } else {
            cli->DisplayParsingError("Expecting \"=\" after switch", line, pos);
            return 0;
        }
        // Example: "/wait " adds "/wait=true " to the path.
        path += sw.name;
        path += "=";
        path += text;
        path += " ";
    }
}

// Runs over every row regardless of context. It must follow ParseAllSwitches so that the switches
// the user gave keep their values.
void CVornCmdSwitchTable::AddUnusedSwitches(CParamValueArray& params) const {
    for (unsigned i = 0; i < m_count; ++i) {
        CVCString typeWord(m_rows[i].type);
        int tp = 0;
        VC_VALUE_TYPE type;
        // The tables' type words are our own; an unknown one would add a
        // switch of no type, which no handler reads as given.
        (void)GetFormatType(typeWord, tp, type);
        params.AddSwitchIfNotSpecified(type, m_rows[i].name);
    }
}

void CVornCmdSwitchTable::OutputSummaryHelp(CVornCmdCLI* cli) const {
    int width = vcos_getScreenWidth();
    for (unsigned i = 0; i < m_count; ++i) {
        if (!CompareContext(m_rows[i].mask, cli->GetCurrentContext())) continue;
        cli->DisplayHelpTranslate(4, width, m_rows[i].name, m_rows[i].help);
    }
}

// ---- command tables ------------------------------------------------------------------------

int CVornCmdCommandTable::ParseCommand(CVornCmdCLI* cli, const CVCString& line, int& pos, CVCString& path,
                                       const CVornCmdCommandTable** outTable, int* outRow) const {
    // `q` is scratch, so a line that is not a help request leaves `pos` untouched.
    int q = pos;
    if (line.At(pos) == '?' || line.MatchFullKeyword("help", q)) {
        OutputHelp(cli, path, 0, 0);
        return VC_MATCH_HELP;
    }
    int start = pos;
    int found = -1, foundEnd = pos;
    bool exact = false;
    // The same exact-or-abbreviation search as for switches, but an ambiguity returns
    // VC_MATCH_AMBIGUOUS without a message and resets `pos` so the caller can report it.
    for (unsigned i = 0; i < m_count; ++i) {
        const SVornCmdCommandEntry& e = m_rows[i];
        if (!CompareContext(e.mask, cli->GetCurrentContext())) continue;
        CVCString word(e.word);
        int p = start;
        if (line.MatchFullKeyword(word, p)) {
            found = static_cast<int>(i);
            foundEnd = p;
            exact = true;
            break;
        }
        p = start;
        if (MatchAbbreviation(line, word, p)) {
            if (found >= 0) {
                pos = start;
                return VC_MATCH_AMBIGUOUS;
            }
            found = static_cast<int>(i);
            foundEnd = p;
        }
    }
    if (found < 0) {
        pos = start;
        return VC_MATCH_NONE;
    }
    const SVornCmdCommandEntry& e = m_rows[found];
    pos = foundEnd;
    // A group row sets *outRow to -1 and gives its subtable. A command row sets only *outRow and
    // leaves *outTable as it was.
    if (e.format == nullptr) {
        if (outRow) *outRow = -1;
        if (outTable) *outTable = e.subTable;
    } else {
        if (outRow) *outRow = found;
    }
    path += e.word;
    path += " ";
    return exact ? VC_MATCH_EXACT : VC_MATCH_ABBREVIATION;
}

// Switches must come before the positional parameters. The format is a list of blank-separated
// tokens: a kind character ('!' required, '?' optional, '~' repeated) followed by a type word.
// Example: format "!integer ?string" with the line "5" parses 5, then records an unspecified
// string, then returns 1 at the format's end.
int CVornCmdCommandTable::ParseCommandParameters(CVornCmdCLI* cli, const CVCString& line, int& pos,
                                                 CVCString& path, CParamValueArray& params, int row) const {
    const SVornCmdCommandEntry& e = m_rows[row];
    if (e.switchTable) {
        if (!e.switchTable->ParseAllSwitches(cli, line, pos, path, params)) return 0;
        e.switchTable->AddUnusedSwitches(params);
    }
    CVCString format(e.format ? e.format : "");
    int k = 0;
    int repeatAt = -1;
    bool afterRepeat = false;
    for (;;) {
        // The format's end is tested below, once a repeated token may have
        // put k back.
        (void)format.PassBlankSpace(k);
        const bool lineEnded = !line.PassBlankSpace(pos);
        int q = pos;
        // Help asked for among the parameters prints the row's summary and returns 0, so the
        // command is not run.
        if (line.At(pos) == '?' || line.MatchFullKeyword("help", q)) {
            OutputSummaryHelp(cli, path, row);
            return 0;
        }
        // A '~' token keeps `k` at itself, so it is reused until the line ends and any tokens
        // after it are never reached.
        if (afterRepeat) k = repeatAt;
        afterRepeat = false;
        // Success comes only at the format's end. Text left on the line is not looked at here and
        // stays at `pos`.
        if (format.AtEnd(k)) return 1;
        char kind = format.At(k);
        bool unspecified = false;
        if (kind == '!') {
        } else if (kind == '?') {
            unspecified = lineEnded;
        } else if (kind == '~') {
            if (lineEnded) return 1;
            repeatAt = k;
            afterRepeat = true;
        } else {
            // An unknown kind character fails without a message.
            return 0;
        }
        ++k;
        int typeStart = k;
        VC_VALUE_TYPE type;
        if (!GetFormatType(format, k, type)) return 0;
        if (unspecified) {
            params.AddUnspecifiedParameter(type);
            continue;
        }
        CVCString text;
        if (!params.ParseParameter(line, pos, type, &text, e.intField)) {
            CVCString typeWord;
            // The type word as written in the format is cut out for the message, e.g. "expecting
            // to find integer".
            typeWord.GetMid(format, typeStart, k);
            std::string msg = std::string("Bad parameter, expecting to find ") + typeWord.GetString();
            cli->DisplayParsingError(msg.c_str(), line, pos);
            return 0;
        }
        // This check comes after the parse, so the error points past the parameter.
        if (e.extraContext != 0 && (e.extraContext & cli->GetCurrentContext()) == 0) {
            cli->DisplayParsingError("Parameter not available in the current context", line, pos);
            return 0;
        }
        path += text;
        path += " ";
    }
}

int CVornCmdCommandTable::ExecuteCommand(CVornCmdCLI* cli, int row, CParamValueArray& params) const {
    const SVornCmdCommandEntry& e = m_rows[row];
    // A group row has no handler and gets the same message as a row outside the context.
    if (!CompareContext(e.mask, cli->GetCurrentContext()) || !e.handler) {
        cli->DisplayOutputF(
            "The specified command is not available from the current context.  Use the help command to "
            "determine the commands that are currently available.\n");
        return 0;
    }
    VcCommandStarts();
    return e.handler(cli, params);
}

// Subtables of group rows are listed under their row, each level indented 4 more and joined to the
// path with one blank. With `full`, each row gets its summary (format and switches) instead of one
// line.
void CVornCmdCommandTable::OutputHelp(CVornCmdCLI* cli, const CVCString& path, int indent, int full) const {
    int width = vcos_getScreenWidth();
    for (unsigned i = 0; i < m_count; ++i) {
        const SVornCmdCommandEntry& e = m_rows[i];
        if (!CompareContext(e.mask, cli->GetCurrentContext())) continue;
        CVCString text = path;
        if (text.GetLength() > 0 && text.At(text.GetLength() - 1) != ' ') text += " ";
        text += e.word;
        if (full) {
            OutputSummaryHelp(cli, text, static_cast<int>(i));
        } else {
            cli->DisplayHelpTranslate(indent, width, text, e.help);
        }
        if (e.format == nullptr && e.subTable) e.subTable->OutputHelp(cli, text, indent + 4, full);
    }
}

void CVornCmdCommandTable::OutputSummaryHelp(CVornCmdCLI* cli, const CVCString& path, int row) const {
    const SVornCmdCommandEntry& e = m_rows[row];
    int width = vcos_getScreenWidth();
    CVCString trimmed = path;
    trimmed.TrimTrailingSpaces();
    std::string head = trimmed.str();
    // The heading drops the switches: everything from the blank before the first '/' onward.
    // Example: "container create /wait=true" gives "container create". A slash with no blank
    // before it leaves an empty heading.
    size_t slash = head.find('/');
    if (slash != std::string::npos) {
        size_t blank = head.rfind(' ', slash);
        head = blank == std::string::npos ? std::string() : head.substr(0, blank);
    }
    cli->DisplayHelpTranslate(0, width, head.c_str(), e.help);
    if (e.format != nullptr && CompareContext(e.mask, cli->GetCurrentContext())) {
        std::string formatText = trimmed.str();
        // Parameters are listed only when the row has no extra context or it equals the current
        // context exactly.
        if (e.extraContext == 0 || e.extraContext == cli->GetCurrentContext()) {
            CVCString format(e.format);
            int k = 0;
            while (format.PassBlankSpace(k)) {
                char kind = format.At(k++);
                int start = k;
                // The type word ends at the next blank or at the format's
                // end alike.
                (void)format.FindNextSpace(k);
                CVCString type;
                type.GetMid(format, start, k);
                // Example: "!integer ?string ~scsi_device" is shown as " {integer} [{string}]
                // [{scsi_device}...]".
                if (kind == '!')
                    formatText += std::string(" {") + type.GetString() + "}";
                else if (kind == '?')
                    formatText += std::string(" [{") + type.GetString() + "}]";
                else if (kind == '~')
                    formatText += std::string(" [{") + type.GetString() + "}...]";
            }
        }
        cli->DisplayHelp(2, width, "FORMAT", formatText.c_str());
    }
    if (e.switchTable) e.switchTable->OutputSummaryHelp(cli);
}
