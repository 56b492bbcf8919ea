// Object identifiers of the SMUX layer: arrays of unsigned 32-bit elements.
#ifndef SNMPAGENT_SMUX_OID_H
#define SNMPAGENT_SMUX_OID_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fsa_types.h"

namespace smux {

using Oid = std::vector<uint32_t>;

// Longest identifier accepted from a file or from the wire.
constexpr size_t kMaxOidLength = 128;

// Parses dotted decimal text ("1.3.6.1.4.1", a leading "." allowed). Every
// element must fit 32 bits; at least two elements, at most kMaxOidLength.
FSA_NODISCARD bool ParseOidText(const std::string& text, Oid* out);

// Dotted decimal text without a leading ".".
std::string OidToText(const Oid& oid);

// -1, 0 or 1 comparing the first count elements as unsigned numbers; an
// identifier shorter than count compares as if cut there and then shorter
// sorts first.
int CompareOid(const Oid& a, const Oid& b, size_t count);

// Whether oid begins with prefix.
bool OidHasPrefix(const Oid& oid, const Oid& prefix);

}  // namespace smux

#endif
