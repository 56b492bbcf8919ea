// Integer parameters: constant syntax (decimal, 0x, radix suffixes h/o/z,
// size units K/M/G/T) and left-to-right expressions with brackets.
#include <climits>
#include <limits>
#include <type_traits>
#include <cstdio>

#include "framework/param_values.h"

namespace {

// An operator is not treated as the end of an expression, even where CheckDelimiter reports it as
// one.
bool IsOperatorChar(char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }

// Any other character gives -1, so it is judged by the suffix and unit tests instead.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One constant at pos of expr. pos is left on the delimiter after it.
// With pattern64 the constant is unsigned 64-bit: out holds its bits.
FSA_NODISCARD bool ProcessConstant(const CVCString& expr, int& pos, long long& out, bool pattern64) {
    bool negative = false;
    char c = expr.At(pos);
    // Bit-pattern constants cannot start with a minus sign, and a lone "-" fails at the delimiter
    // check.
    if (!(c >= '0' && c <= '9') && (c != '-' || pattern64)) return false;
    if (c == '-') {
        negative = true;
        ++pos;
        if (expr.CheckDelimiter(pos)) return false;
    }
    int radix = 10;
    bool hexPrefix = false;
    // After "0x", an h suffix is still accepted, but o and z are refused further down.
    if (expr.At(pos) == '0' && (expr.At(pos + 1) == 'x' || expr.At(pos + 1) == 'X')) {
        radix = 16;
        hexPrefix = true;
        pos += 2;
        if (expr.CheckDelimiter(pos)) return false;
    }
    // Running values in radix 16, 10, 8 and 2; overflow is remembered per radix.
    static const unsigned kRadix[4] = {16, 10, 8, 2};
    // The radix suffix comes after the digits, so every radix is accumulated in parallel. For
    // "17o", value[2] = 1 * 8 + 7 = 15, and 7 is below 8, so the result is 15.
    unsigned long long value[4] = {0, 0, 0, 0};
    bool overflow[4] = {false, false, false, false};
    int maxDigit = -1;
    bool hexLetter = false, digits = false, suffix = false, unit = false;
    while (!expr.CheckDelimiter(pos)) {
        char ch = expr.At(pos);
        int d = HexDigit(ch);
        if (d >= 0) {
            if (suffix || unit) return false;
            if (d >= 10) hexLetter = true;
            if (d > maxDigit) maxDigit = d;
            digits = true;
            for (int r = 0; r < 4; ++r) {
                unsigned long long v;
                if (__builtin_mul_overflow(value[r], kRadix[r], &v) ||
                    __builtin_add_overflow(v, static_cast<unsigned long long>(d), &v))
                    overflow[r] = true;
                value[r] = v;
            }
        } else if (ch == 'h' || ch == 'H' || ch == 'o' || ch == 'O' || ch == 'z' || ch == 'Z') {
            if (suffix || unit || !digits) return false;
            suffix = true;
            if (ch == 'h' || ch == 'H') {
                radix = 16;
            } else {
                if (hexPrefix) return false;
                radix = (ch == 'o' || ch == 'O') ? 8 : 2;
            }
        } else if (ch == 'k' || ch == 'K' || ch == 'm' || ch == 'M' || ch == 'g' || ch == 'G' ||
                   ch == 't' || ch == 'T') {
            // A unit multiplies every running value, and no digit may follow it. A suffix may come
            // before it: "10hK" is 16 * 1024 = 16384, and "4K" is 4096.
            if (unit || !digits) return false;
            unit = true;
            int shift = (ch == 'k' || ch == 'K') ? 10 : (ch == 'm' || ch == 'M') ? 20 : (ch == 'g' || ch == 'G') ? 30 : 40;
            for (int r = 0; r < 4; ++r) {
                // The test runs before the shift, because the shift drops high bits without a
                // trace.
                if (value[r] > (ULLONG_MAX >> shift)) overflow[r] = true;
                value[r] <<= shift;
            }
        } else {
            return false;
        }
        ++pos;
    }
    if (!digits) return false;
    // Hex letters need radix 16: "1F" fails, while "1Fh" gives 31.
    if (hexLetter && radix != 16) return false;
    if (maxDigit >= radix) return false;  // 9o and 2z are not octal or binary numbers
    int r = radix == 16 ? 0 : radix == 10 ? 1 : radix == 8 ? 2 : 3;
    if (overflow[r]) return false;
    unsigned long long v = value[r];
    // The value is signed 64-bit: a larger magnitude would come out as
    // another number.
    if (!pattern64 && v > (negative ? 1ULL << 63 : static_cast<unsigned long long>(LLONG_MAX))) return false;
    if (negative) v = 0ULL - v;
    out = static_cast<long long>(v);
    return true;
}

// One operation in T's range: a result outside it, or a division by zero,
// fails. Bit patterns use unsigned 64-bit arithmetic (0 to 2^64-1).
template <typename T>
FSA_NODISCARD bool Apply(char op, T left, T right, T& out) {
    switch (op) {
    // Op 0 marks the first term, whose value is simply taken over.
    case 0: out = right; return true;
    case '+': return !__builtin_add_overflow(left, right, &out);
    case '-': return !__builtin_sub_overflow(left, right, &out);
    case '*': return !__builtin_mul_overflow(left, right, &out);
    case '/':
        // LLONG_MIN / -1 has no signed result, so it fails like a division by zero.
        if (right == 0 || (std::is_signed<T>::value && left == std::numeric_limits<T>::min() && right == T(-1)))
            return false;
        out = left / right;
        return true;
    default: return false;
    }
}

FSA_NODISCARD bool Combine(char op, long long left, long long right, long long& out, bool pattern64) {
    // In pattern mode the arithmetic is unsigned, so 0 - 1 fails rather than wrapping round.
    if (!pattern64) return Apply(op, left, right, out);
    unsigned long long bits;
    if (!Apply(op, static_cast<unsigned long long>(left), static_cast<unsigned long long>(right), bits)) return false;
    out = static_cast<long long>(bits);
    return true;
}

// Terms separated by operators up to and including the closing ')'.
FSA_NODISCARD bool GetValue(const CVCString& expr, int& pos, long long& out, int depth, bool pattern64) {
    // The depth cap bounds the recursion on deeply nested brackets.
    if (depth > 256) return false;
    long long left = 0;
    char op = 0;
    for (;;) {
        if (!expr.PassBlankSpace(pos)) return false;
        long long term;
        if (expr.At(pos) == '(') {
            ++pos;
            if (!GetValue(expr, pos, term, depth + 1, pattern64)) return false;
        } else if (!ProcessConstant(expr, pos, term, pattern64)) {
            return false;
        }
        if (!Combine(op, left, term, left, pattern64)) return false;
        if (!expr.PassBlankSpace(pos)) return false;
        op = expr.At(pos++);
        // Every level ends at a ')'. The top level ends at the one ParseExpression appends.
        if (op == ')') {
            out = left;
            return true;
        }
        if (!IsOperatorChar(op)) return false;
    }
}

}  // namespace

// The scan finds where the expression ends: at the first delimiter outside brackets that is not an
// operator. For "2*(3+4) next", i stops at the blank, "2*(3+4))" is evaluated to 14, and pos moves
// on by 7.
int CParamInt::ParseExpression(const CVCString& line, int& pos, long long& value, bool pattern64) {
    CVCString work;
    work.GetRight(line, pos);
    int depth = 0;
    int i = 0;
    while (i < work.GetLength()) {
        char c = work.At(i);
        if (c == '(') {
            ++depth;
        } else if (depth == 0 && work.CheckDelimiter(i) && !IsOperatorChar(c)) {
            break;
        } else if (c == ')') {
            --depth;
        }
        ++i;
    }
    // Unbalanced brackets fail, and line and pos are left as they were.
    if (depth != 0) return 0;
    CVCString expr;
    expr.GetLeft(work, i);
    expr += ')';
    int k = 0;
    long long v;
    if (!GetValue(expr, k, v, 0, pattern64)) return 0;
    // Everything up to the closing bracket we appended must have been read.
    if (k != expr.GetLength()) return 0;
    value = v;
    // pos moves only on success, so a failed parse leaves the caller where it was.
    pos += i;
    return 1;
}

int CParamInt::LocalParse(const CVCString& line, int& pos) {
    long long v;
    if (!ParseExpression(line, pos, v)) return 0;
    m_value = v;
    return 1;
}

// The bits are kept in the signed field, and the flag makes formatting read them as unsigned.
CParamInt CParamInt::Pattern64(uint64_t bits) {
    CParamInt v(static_cast<long long>(bits));
    v.m_pattern64 = true;
    return v;
}

void CParamInt::FormatInTextBuffer() {
    const bool negative = m_value < 0 && !m_pattern64;
    // Negating through unsigned also gives the magnitude of LLONG_MIN. In pattern mode a negative
    // value is shown as its unsigned bits.
    unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(m_value)
                                      : static_cast<unsigned long long>(m_value);
    // Groups of three digits, lowest first.
    unsigned groups[8];
    int n = 0;
    // 1234567 gives the groups 567, 234, 1. Seven groups cover 2^64 - 1, so eight are enough.
    do {
        groups[n++] = static_cast<unsigned>(mag % 1000);
        mag /= 1000;
    } while (mag != 0 && n < 8);
    std::string digits;
    char buf[16];
    // Only the highest group goes out without zero padding; the rest are padded to three digits:
    // "1,234,567".
    snprintf(buf, sizeof buf, "%u", groups[n - 1]);
    digits += buf;
    for (int i = n - 2; i >= 0; --i) {
        snprintf(buf, sizeof buf, ",%03u", groups[i]);
        digits += buf;
    }
    // The text ends with a blank, so 1234567 formats as "1,234,567 ".
    m_text.Format("%s%s ", negative ? "-" : "", digits.c_str());
}
