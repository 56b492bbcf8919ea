// The files that set up the SMUX peer: the peers file (peer entries and the
// master's SMUX endpoint) and the object definitions file. Formats are
// described in README.md, "SNMP subagent files".
#ifndef SNMPAGENT_SMUX_PEER_FILES_H
#define SNMPAGENT_SMUX_PEER_FILES_H

#include <map>
#include <optional>
#include <string>

#include "smux/oid.h"

namespace smux {

// Where the master listens for SMUX peers.
struct Endpoint {
    std::string host = "127.0.0.1";
    std::string port = "199";
};

// Parses "host:port" or "[v6-host]:port"; numeric host, port 1-65535.
FSA_NODISCARD bool ParseEndpoint(const std::string& text, Endpoint* out);

struct PeerEntry {
    std::string name;
    Oid identity;
    std::string password;  // never logged
};

// The peers file: peer entries by name and the SMUX endpoint setting.
struct PeersFile {
    std::map<std::string, PeerEntry> peers;
    Endpoint endpoint;
    std::string problems;  // one text per bad line (line numbers only)
};

// Reads the peers file; false (errno set) when it cannot be read: missing,
// not a regular file (a directory: EISDIR) or a failed read. Bad lines are
// skipped and noted in problems.
FSA_NODISCARD bool ReadPeersFile(const std::string& path, PeersFile* out);

// The object definitions: names of object identifiers.
class ObjectDefs {
public:
    // Loads a definitions file; -1 when it cannot be read (errno set) or a
    // line is bad (errno EINVAL, problem set), else 0.
    FSA_NODISCARD int readobjects(const std::string& path);
    // The identifier of a name, nothing when unknown.
    std::optional<Oid> text2obj(const std::string& name) const;
    const std::string& problem() const { return problem_; }

private:
    std::map<std::string, Oid> names_;
    std::string problem_;
};

}  // namespace smux

#endif
