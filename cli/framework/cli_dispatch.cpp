// Line dispatch: one typed line through help prefixes, comments, command
// files, the search of the root tables, descent into groups, parameter
// parsing, the canonical echo and the handler.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa/unix/trace.h"

namespace {

enum HelpMode { HELP_NONE, HELP_ON, HELP_TENTATIVE };

// After a help word: an optional "/" with an abbreviation of "full".
// Returns 0 after showing the parsing error.
FSA_NODISCARD int ParseHelpSwitch(CVornCmdCLI* cli, const CVCString& line, int& p, int& full) {
    if (line.PassBlankSpace(p) && line.At(p) == '/') {
        ++p;
        if (!line.MatchPartialKeyword("full", p)) {
            cli->DisplayParsingError("Unrecognized switch for HELP command", line, p);
            return 0;
        }
        full = 1;
    }
    // Only the blanks are passed: the caller reads what follows, the end of
    // the line included.
    (void)line.PassBlankSpace(p);
    return 1;
}

}  // namespace

int CVornCmdCLI::SendLine(const char* text) {
    if (!text) text = "";
    size_t rawLength = strlen(text);
    if (rawLength > static_cast<size_t>(kMaxLineLength)) {
        std::string head(text, static_cast<size_t>(kMaxLineLength));
        DisplayParsingError("Line too long", head.c_str(), kMaxLineLength);
        return 0;
    }
    CVCString line(text);
    int p = 0;

    // 1. A blank line leaves the innermost group.
    if (!line.PassBlankSpace(p)) {
        PopCommandTable();
        return 1;
    }

    // 2. Help prefix, comment.
    HelpMode mode = HELP_NONE;
    int full = 0;
    int q = p;
    if (line.At(p) == '?') {
        mode = HELP_ON;
        ++p;
        // Only the blanks are passed: a "?" alone asks for the root's help.
        (void)line.PassBlankSpace(p);
    } else if (line.MatchFullKeyword("help", q)) {
        mode = HELP_ON;
        p = q;
        if (!ParseHelpSwitch(this, line, p, full)) return 0;
    } else if ((q = p, line.MatchPartialKeyword("help", q))) {
        mode = HELP_TENTATIVE;
    } else if (line.At(p) == '!') {
        return 1;
    }

    // 3. Command file.
    if (mode == HELP_NONE && line.At(p) == '@') {
        ++p;
        // Only the blanks are passed: an "@" with no name finds no file and
        // says so.
        (void)line.PassBlankSpace(p);
        CVCString name;
        name.GetRight(line, p);
        name.TrimTrailingSpaces();
        int r = ExecFromFile(name);
        const std::string shown = VcTypedTextForDisplay(name.GetString());
        if (r == 1) DisplayOutputF("The file '%s' was not found.\n", shown.c_str());
        if (r == 2) DisplayOutputF("Execution of '%s' was terminated by user.\n", shown.c_str());
        return r == 0 ? 1 : 0;
    }

    // 4. Search of the roots.
    int s = p;
    int result = VC_MATCH_NONE;
    bool matchedAtRoot = false;
    bool haveAbbreviation = false;
    CVCString path;
    const CVornCmdCommandTable* foundRoot = nullptr;
    const CVornCmdCommandTable* subTable = nullptr;
    int row = -2;
    int posAfter = p;
    bool helpEchoed = false;
    const unsigned roots = GetRootCount();

restart:
    for (unsigned i = 0; i < roots; ++i) {
        p = s;
        if (m_depth == 0 && mode == HELP_ON && line.AtEnd(p)) {
            if (!helpEchoed) {
                DisplayOutputF("Executing: help\n");
                helpEchoed = true;
            }
            m_roots[i]->OutputHelp(this, "", 0, full);
            if (i + 1 == roots) return 0;
            continue;
        }
        CVCString tmpPath;
        const CVornCmdCommandTable* tmpTable = nullptr;
        int tmpRow = -2;
        int r = m_roots[i]->ParseCommand(this, line, p, tmpPath, &tmpTable, &tmpRow);
        bool stop = false;
        if (r != VC_MATCH_NONE) {
            matchedAtRoot = true;
            result = r;
            if (r == VC_MATCH_EXACT) {
                foundRoot = m_roots[i];
                path = tmpPath;
                subTable = tmpTable;
                row = tmpRow;
                posAfter = p;
                stop = true;
            } else if (r == VC_MATCH_ABBREVIATION) {
                if (haveAbbreviation) {
                    p = s;
                    result = VC_MATCH_AMBIGUOUS;
                    stop = true;
                } else {
                    haveAbbreviation = true;
                    foundRoot = m_roots[i];
                    path = tmpPath;
                    subTable = tmpTable;
                    row = tmpRow;
                    posAfter = p;
                }
            } else if (r == VC_MATCH_AMBIGUOUS) {
                stop = true;
            }
        }
        if (stop) break;
        if (mode == HELP_TENTATIVE) {
            if (result == VC_MATCH_ABBREVIATION) {
                result = VC_MATCH_AMBIGUOUS;
                p = s;
                break;
            }
            if (i + 1 == roots) {
                // No root knows the word: it was an abbreviation of help.
                p = s;
                // Matched as an abbreviation of help above: this only moves
                // p past the word.
                (void)line.MatchPartialKeyword("help", p);
                if (!ParseHelpSwitch(this, line, p, full)) return 0;
                s = p;
                mode = HELP_ON;
                result = VC_MATCH_NONE;
                matchedAtRoot = false;
                haveAbbreviation = false;
                foundRoot = nullptr;
                goto restart;
            }
        }
    }
    if (roots == 0) p = s;

    // 5. After the search.
    const CVornCmdCommandTable* table = nullptr;
    bool haveFallback = false;
    int fbPos = 0;
    CVCString fbPath;
    const CVornCmdCommandTable* fbTable = nullptr;
    if (m_depth == 0) {
        if (result == VC_MATCH_NONE) {
            DisplayParsingError("Unrecognized command", line, p);
            return 0;
        }
        if (result == VC_MATCH_AMBIGUOUS) {
            DisplayParsingError("Ambiguous command", line, p);
            return 0;
        }
        if (result == VC_MATCH_HELP) return 0;
        p = posAfter;
        table = row == -1 ? subTable : foundRoot;
    } else {
        if (result == VC_MATCH_HELP) return 0;
        bool rootGroup = (result == VC_MATCH_ABBREVIATION || result == VC_MATCH_EXACT) && row == -1;
        bool rootCommand = (result == VC_MATCH_ABBREVIATION || result == VC_MATCH_EXACT) && row >= 0;
        if (rootCommand) {
            table = foundRoot;
            p = posAfter;
        } else {
            if (rootGroup) {
                haveFallback = true;
                fbPos = posAfter;
                fbPath = path;
                fbTable = subTable;
            }
            // Read the line again against the innermost group.
            path = "";
            p = s;
            row = -2;
            table = GetTopCommandTable();
            // An ambiguity between roots does not decide a word the group
            // may know; a word the group does not know either is an
            // unrecognized subcommand.
            matchedAtRoot = false;
        }
    }

    // 6. Descent.
    bool fallbackPass = false;
    for (;;) {
        if (row >= 0) break;
        if (!line.PassBlankSpace(p) && mode == HELP_ON) break;
        const CVornCmdCommandTable* next = table;
        int r = table->ParseCommand(this, line, p, path, &next, &row);
        if (r == VC_MATCH_ABBREVIATION || r == VC_MATCH_EXACT) {
            table = next;
            continue;
        }
        if (r == VC_MATCH_AMBIGUOUS) {
            DisplayParsingError("Ambiguous subcommand", line, p);
            return 0;
        }
        if (r == VC_MATCH_HELP) return 0;
        if (path.GetLength() > 0) {
            if (!line.AtEnd(p)) {
                DisplayParsingError("Unrecognized subcommand", line, p);
                return 0;
            }
            // The line named a group: enter it.
            if (fallbackPass) {
                while (m_depth > 0) PopCommandTable();
                PushCommandTable(table, path);
            } else {
                CVCString full_path = m_currentPath;
                full_path += path;
                PushCommandTable(table, full_path);
            }
            return 0;
        }
        if (haveFallback && !fallbackPass) {
            path = fbPath;
            table = fbTable;
            p = fbPos;
            matchedAtRoot = true;
            fallbackPass = true;
            continue;
        }
        DisplayParsingError("Unrecognized subcommand", line, p);
        return 0;
    }

    // 7. Help or execution.
    if (mode == HELP_ON) {
        DisplayOutputF("Executing: %shelp\n", path.GetString());
        if (row < 0) {
            table->OutputHelp(this, path, 0, full);
        } else {
            table->OutputSummaryHelp(this, path, row);
        }
        return 0;
    }
    CParamValueArray params;
    if (!table->ParseCommandParameters(this, line, p, path, params, row)) return 0;
    if (line.PassBlankSpace(p)) {
        DisplayOutputF("Too many parameters\n");
        return 0;
    }
    CVCString echo;
    if (!matchedAtRoot) echo = m_currentPath;
    echo += path;
    echo += "\n";
    InternalDisplayCleanLine(echo);
    int rc = table->ExecuteCommand(this, row, params);
    DisplayOutputF("\n");
    return rc;
}

int CVornCmdCLI::ExecFromFile(const char* rawName) {
    std::string name;
    for (const char* c = rawName ? rawName : ""; *c; ++c) {
        if (*c != '"') name += *c;
    }
    if (m_fileNesting >= kMaxFileNesting) {
        DisplayOutputF("Command file '%s' not run: command files are nested more than %d deep.\n",
                       VcTypedTextForDisplay(name.c_str()).c_str(),
                       kMaxFileNesting);
        m_fileAbort = true;
        return 3;
    }
    // Only a regular file reached without a symbolic link is a command
    // file: a FIFO or a device at the name is refused, never waited on.
    const int fd = faux_OpenFixedFile(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return 1;
    FILE* f = fdopen(fd, "r");
    if (!f) {
        (void)close(fd);  // read-only: nothing to lose
        return 1;
    }
    ++m_fileNesting;
    int status = 0;
    int count = 0;
    char buf[kMaxFileLineLength + 2];
    for (;;) {
        if (count >= kMaxFileLines) {
            // Stop at the limit unless the file has in fact ended.
            int c = fgetc(f);
            status = c == EOF ? 0 : 2;
            break;
        }
        if (!fgets(buf, sizeof buf, f)) {
            // A read error ends the file as a file that cannot be read.
            if (ferror(f)) status = 1;
            break;
        }
        size_t len = strlen(buf);
        bool complete = len > 0 && buf[len - 1] == '\n';
        if (!complete && len > static_cast<size_t>(kMaxFileLineLength)) {
            // Over-long line: skip it whole rather than run its pieces.
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {
            }
            DisplayOutputF("Line %d of '%s' is longer than %d characters and was not run.\n", count + 1,
                           VcTypedTextForDisplay(name.c_str()).c_str(), kMaxFileLineLength);
            ++count;
            continue;
        }
        char* cut = strchr(buf, '\n');
        if (cut) *cut = '\0';
        cut = strchr(buf, '\r');
        if (cut) *cut = '\0';
        // The line shows its own error; the file goes on unless it aborts.
        (void)SendLine(buf);
        ++count;
        if (m_fileAbort) break;
    }
    (void)fclose(f);  // read-only: nothing to lose
    --m_fileNesting;
    if (m_fileAbort) {
        if (m_fileNesting == 0) m_fileAbort = false;
        return 3;
    }
    return status;
}
