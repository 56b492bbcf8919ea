// Every status the library throws or returns has a text of its own. The
// statuses are read from the library's sources, so a new throw or return
// site is held without anyone listing its status here:
//  - the argument of every FsaThrowStatus(...);
//  - every return in a function or lambda declared to give an FSA_STATUS
//    (both branches of a plain "cond ? a : b");
// where the value is a number or a named status constant (kSts..., FSA_STS_...)
// defined in the library's sources or headers.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fsa_errors.h"

namespace {

namespace fs = std::filesystem;

// The source without comments, with string and character literals emptied.
std::string Code(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string s = ss.str();
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
            out += '\n';
        } else if (s.compare(i, 2, "/*") == 0) {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string::npos ? s.size() : end + 1;
            out += ' ';
        } else if (s[i] == '"' || s[i] == '\'') {
            const char quote = s[i];
            for (++i; i < s.size() && s[i] != quote; ++i)
                if (s[i] == '\\') ++i;
            out += quote;
            out += quote;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Sites {
    std::map<std::string, std::set<unsigned>> names;  // status constants
    std::map<unsigned, std::string> statuses;         // status -> one site
};

// The values an expression stands for: a number, a constant, either one
// wrapped in FSA_STATUS{...}; none for anything else.
std::set<unsigned> Values(const Sites& sites, std::string e) {
    static const std::regex one(R"(^\s*(?:FSA_STATUS\s*[\{\(]\s*)?(\w+)\s*[\}\)]?\s*$)");
    std::smatch m;
    if (!std::regex_match(e, m, one)) return {};
    const std::string t = m[1];
    if (std::isdigit(static_cast<unsigned char>(t[0]))) return {static_cast<unsigned>(std::stoul(t, nullptr, 0))};
    auto it = sites.names.find(t);
    return it != sites.names.end() ? it->second : std::set<unsigned>{};
}

// The branches of a top-level "cond ? a : b", else the expression itself.
std::vector<std::string> Branches(const std::string& e) {
    int depth = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        const char c = e[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (c == '?' && depth == 0) {
            const std::string rest = e.substr(i + 1);
            const size_t colon = rest.rfind(':');
            if (colon == std::string::npos) return {e};
            return {rest.substr(0, colon), rest.substr(colon + 1)};
        }
    }
    return {e};
}

Sites Scan() {
    Sites sites;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VYX_SOURCE_DIR) / "fsa")) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".cpp" || ext == ".h") files.emplace_back(entry.path().string(), Code(entry.path()));
    }
    static const std::regex constant(R"(\b(kSts\w*|FSA_STS_\w+)\s*(?:=|\{)\s*(\d+)\b)");
    for (const auto& [path, code] : files)
        for (std::sregex_iterator it(code.begin(), code.end(), constant), end; it != end; ++it)
            sites.names[(*it)[1]].insert(static_cast<unsigned>(std::stoul((*it)[2])));

    auto note = [&](const std::set<unsigned>& values, const std::string& where) {
        for (unsigned v : values) sites.statuses.emplace(v, where);
    };
    static const std::regex thrown(R"(FsaThrowStatus\s*\(([^;]*)\)\s*;)");
    static const std::regex body(R"((?:\bFSA_STATUS\s+[\w:]+\s*\([^;{}]*\)\s*(?:const\s*)?|->\s*FSA_STATUS\s*)\{)");
    static const std::regex returned(R"(\breturn\s+([^;]+);)");
    for (const auto& [path, code] : files) {
        const std::string file = fs::path(path).filename().string();
        for (std::sregex_iterator it(code.begin(), code.end(), thrown), end; it != end; ++it)
            note(Values(sites, (*it)[1]), file + ": throw " + (*it)[1].str());
        for (std::sregex_iterator it(code.begin(), code.end(), body), end; it != end; ++it) {
            size_t i = static_cast<size_t>(it->position() + it->length());
            const size_t start = i;
            for (int depth = 1; depth > 0 && i < code.size(); ++i) {
                if (code[i] == '{') ++depth;
                if (code[i] == '}') --depth;
            }
            const std::string text = code.substr(start, i - start);
            for (std::sregex_iterator r(text.begin(), text.end(), returned), rend; r != rend; ++r)
                for (const std::string& branch : Branches((*r)[1]))
                    note(Values(sites, branch), file + ": return " + (*r)[1].str());
        }
    }
    return sites;
}

TEST(StatusSites, TheScanFindsTheLibrarysStatuses) {
    const Sites sites = Scan();
    // Statuses of every kind of site: thrown constants, returned constants,
    // returned numbers, both branches of a conditional.
    for (unsigned status : {479u, 122u, 602u, 582u, 536u, 9u, 1u})
        EXPECT_EQ(1u, sites.statuses.count(status)) << status;
    EXPECT_GT(sites.statuses.size(), 200u);
}

TEST(StatusSites, EveryThrownOrReturnedStatusHasATextOfItsOwn) {
    const Sites sites = Scan();
    char fallback[320] = {};
    EXPECT_EQ(FsaGetErrorTextA(0xFFFFFFFF, fallback), 0);  // the general text
    for (const auto& [status, where] : sites.statuses) {
        if (status == 0) continue;  // not a status: the few routines that answer 0 as their "nothing"
        char text[320] = {};
        const int own = FsaGetErrorTextA(status, text);
        EXPECT_EQ(1, own) << "status " << status << " (" << where << ") has no row";
        EXPECT_STRNE(fallback, text) << "status " << status << " (" << where << ")";
    }
}

}  // namespace
