/*
 * Converts object identifiers between dotted decimal text and Oid, and compares them either
 * element by element over a bounded count or by prefix.
 */
#include "smux/oid.h"

#include <cctype>

namespace smux {

bool ParseOidText(const std::string& text, Oid* out) {
    Oid result;
    size_t i = 0;
    // A single leading dot is skipped; empty text or a lone dot fails.
    if (i < text.size() && text[i] == '.') ++i;
    if (i >= text.size()) return false;
    while (i < text.size()) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        uint64_t value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
            // The bound is checked after every digit, so the uint64 cannot overflow; 4294967296
            // fails at its last digit.
            if (value > 0xFFFFFFFFull) return false;
            ++i;
        }
        if (result.size() >= kMaxOidLength) return false;
        result.push_back(static_cast<uint32_t>(value));
        if (i < text.size()) {
            if (text[i] != '.') return false;
            ++i;
            if (i >= text.size()) return false;  // trailing dot
        }
    }
    if (result.size() < 2) return false;
    *out = std::move(result);
    return true;
}

std::string OidToText(const Oid& oid) {
    std::string text;
    for (size_t i = 0; i < oid.size(); ++i) {
        if (i) text.push_back('.');
        text += std::to_string(oid[i]);
    }
    return text;
}

int CompareOid(const Oid& a, const Oid& b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        bool aEnd = i >= a.size();
        bool bEnd = i >= b.size();
        // For count 3, 1.3 against 1.3.6 returns -1 because the first runs out; with count 2 they
        // compare equal.
        if (aEnd || bEnd) {
            if (aEnd && bEnd) return 0;
            return aEnd ? -1 : 1;
        }
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

bool OidHasPrefix(const Oid& oid, const Oid& prefix) {
    if (oid.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (oid[i] != prefix[i]) return false;
    return true;
}

}  // namespace smux
