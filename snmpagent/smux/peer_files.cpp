/*
 * Reads the peer configuration files as whole regular files and parses them line by line into
 * words, with # comments removed. The peers file yields named peer entries and the SMUX endpoint;
 * bad lines are skipped with a note. The object definitions file either loads completely into an
 * ObjectDefs or changes nothing.
 */
#include "smux/peer_files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <vector>

namespace smux {

namespace {

// Splits a line into blank-separated words; "#" starts a comment.
std::vector<std::string> Words(const std::string& line) {
    // find returns npos when there is no #, and substr then keeps the whole line.
    std::string text = line.substr(0, line.find('#'));
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Reads the whole of a regular file. False with errno set when it cannot
// be read: a directory (EISDIR) or any other kind of file (EINVAL) in its
// place is no file the agent can read, never an empty one.
FSA_NODISCARD bool ReadRegularFile(const std::string& path, std::string* text) {
    // O_NONBLOCK keeps open from waiting on a FIFO. The kind of file is then checked with fstat on
    // the open descriptor, which is the same file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = e;
        return false;
    }
    text->clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        text->append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

}  // namespace

bool ParseEndpoint(const std::string& text, Endpoint* out) {
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        // The bracketed form needs ':' right after ']'; for example [::1]:199 gives host ::1 and
        // port 199.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        size_t colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // An unbracketed host may hold no colon, so a bare IPv6 address followed by a port is
        // refused.
        if (host.find(':') != std::string::npos) return false;
    }
    // Allowing at most five digits keeps strtol far from overflow; to_string then normalizes the
    // port, so 0080 is stored as 80.
    if (host.empty() || !AllDigits(port) || port.size() > 5) return false;
    long n = std::strtol(port.c_str(), nullptr, 10);
    if (n < 1 || n > 65535) return false;
    out->host = host;
    out->port = std::to_string(n);
    return true;
}

bool ReadPeersFile(const std::string& path, PeersFile* out) {
    std::string text;
    if (!ReadRegularFile(path, &text)) return false;
    std::istringstream in(text);
    PeersFile result;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        // A later smuxsocket line replaces an earlier one; a bad one leaves the previous endpoint
        // in place.
        if (w[0] == "smuxsocket") {
            Endpoint ep;
            if (w.size() != 2 || !ParseEndpoint(w[1], &ep)) {
                result.problems += "line " + std::to_string(number) + ": bad smuxsocket\n";
                continue;
            }
            result.endpoint = ep;
            continue;
        }
        PeerEntry entry;
        // The password is never echoed, not even in the problem texts.
        if (w.size() != 3 || !ParseOidText(w[1], &entry.identity) || w[2].size() > 255) {
            result.problems += "line " + std::to_string(number) + ": bad peer entry\n";
            continue;
        }
        entry.name = w[0];
        entry.password = w[2];
        // A repeated peer name replaces the earlier entry.
        result.peers[entry.name] = entry;
    }
    *out = std::move(result);
    return true;
}

int ObjectDefs::readobjects(const std::string& path) {
    std::string text;
    if (!ReadRegularFile(path, &text)) {
        // Falls back to ENOENT when the failed read left errno 0, so callers always see a nonzero
        // errno.
        if (errno == 0) errno = ENOENT;
        return -1;
    }
    std::istringstream in(text);
    std::map<std::string, Oid> names;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        Oid value;
        bool ok = w.size() == 2;
        if (ok && !ParseOidText(w[1], &value)) {
            // "name parent.suffix": a name defined earlier, then elements.
            size_t dot = w[1].find('.');
            std::string parent = w[1].substr(0, dot);
            auto it = names.find(parent);
            Oid suffix;
            ok = it != names.end() && dot != std::string::npos &&
                 ParseOidText("0." + w[1].substr(dot + 1), &suffix) &&
                 it->second.size() + suffix.size() - 1 <= kMaxOidLength;
            if (ok) {
                value = it->second;
                value.insert(value.end(), suffix.begin() + 1, suffix.end());
            }
        }
        if (!ok) {
            problem_ = "line " + std::to_string(number) + ": bad definition";
            errno = EINVAL;
            return -1;
        }
        names[w[0]] = value;
    }
    // Names are merged into names_ only after every line has parsed, so a bad file leaves earlier
    // definitions untouched; names loaded before are kept unless redefined.
    for (auto& kv : names) names_[kv.first] = kv.second;
    return 0;
}

std::optional<Oid> ObjectDefs::text2obj(const std::string& name) const {
    auto it = names_.find(name);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

}  // namespace smux
