// Parameter values: the base parse protocol, booleans, strings, numbered
// objects, the typed holder and the parsed-command array.
#include "framework/param_values.h"

#include <cassert>
#include <cstdint>

// Shown by GetFormattedText in place of any value that never parsed, whatever its type.
const char* const CParamBase::kNoValueText = "*** NO VALUE SPECIFIED ***";

// Every type's parse goes through here: LocalParse advances pos as it reads, and this wrapper
// settles the specified flag and the position from its result.
int CParamBase::Parse(const CVCString& line, int& pos) {
    int start = pos;
    int ok = LocalParse(line, pos);
    // The flag reflects only the latest parse, so a failed re-parse of a held value turns it back
    // to unspecified and GetFormattedText then shows kNoValueText.
    m_specified = ok ? 1 : 0;
    // Restoring pos lets the caller try another syntax or report the error at the start of the
    // word, even when LocalParse consumed part of it before failing.
    if (!ok) pos = start;
    return ok;
}

// m_text is rebuilt on every call, so the returned reference points at text that the next call on
// this object overwrites.
const CVCString& CParamBase::GetFormattedText() {
    if (!m_specified) {
        m_text = kNoValueText;
    } else {
        FormatInTextBuffer();
    }
    return m_text;
}

// ---- booleans -----------------------------------------------------------------

int CParamBool::LocalParse(const CVCString& line, int& pos) {
    // The true words are tried before the false words, each list in order; the first word
    // MatchPartialKeyword accepts at pos decides the value.
    static const char* const kTrue[] = {"true", "yes", "on", "1"};
    static const char* const kFalse[] = {"false", "no", "off", "0"};
    for (const char* w : kTrue) {
        if (line.MatchPartialKeyword(w, pos)) {
            m_value = 1;
            return 1;
        }
    }
    for (const char* w : kFalse) {
        if (line.MatchPartialKeyword(w, pos)) {
            m_value = 0;
            return 1;
        }
    }
    // No word matched: m_value keeps its old content, and Parse restores pos and clears the
    // specified flag.
    return 0;
}

void CParamBool::FormatInTextBuffer() { m_text = m_value ? "TRUE" : "FALSE"; }

// ---- strings --------------------------------------------------------------------

int CParamString::LocalParse(const CVCString& line, int& pos) {
    CVCString value;
    // A leading quote selects the quoted form; anything else is read as a bare word up to
    // CheckStringDelimiter.
    char c = line.At(pos);
    if (c == '"' || c == '\'') {
        char quote = c;
        ++pos;
        for (;;) {
            // An unclosed quote fails the whole value, and Parse puts pos back at the opening
            // quote.
            if (line.AtEnd(pos)) return 0;
            char ch = line.At(pos);
            if (ch == quote) {
                // A doubled quote stands for one quote character: 'it''s' gives it's, with pos
                // moving past both quotes.
                if (line.At(pos + 1) == quote) {
                    value += quote;
                    pos += 2;
                    continue;
                }
                // Steps past the closing quote so the next parse starts after it.
                ++pos;
                break;
            }
            value += ch;
            ++pos;
        }
    } else {
        while (!line.CheckStringDelimiter(pos)) {
            value += line.At(pos);
            ++pos;
        }
        // A bare word that stops at a quote character is refused rather than ending there.
        if (line.At(pos) == '"' || line.At(pos) == '\'') return 0;
    }
    // An empty result fails both forms: "" and '' give no value, as does a delimiter right at pos.
    if (value.GetLength() == 0) return 0;
    m_value = value;
    return 1;
}

void CParamString::FormatInTextBuffer() {
    // Wrapped in double quotes whichever quote the user typed.
    std::string t = "\"" + m_value.str() + "\"";
    m_text = t.c_str();
}

// ---- containers, enclosures, components ---------------------------------------------

int CParamNumber::LocalParse(const CVCString& line, int& pos) {
    long long v;
    int p = pos;
    // Works on a copy of pos, so pos moves only once the value passes both range checks below.
    if (!CParamInt::ParseExpression(line, p, v)) return 0;
    // m_maximum is 63, 13 or 15 depending on the subclass; for example, container 64 is refused
    // here.
    if (v > m_maximum) return 0;
    // A negative number is kept as its 32-bit two's complement; one below
    // the 32-bit range has none and would wrap to another object's number.
    if (v < INT32_MIN) return 0;
    // For example, -1 is stored as 4294967295 and printed back as -1 by the %d formats below.
    m_number = static_cast<uint32_t>(v);
    pos = p;
    return 1;
}

// The cast back to int32_t turns a stored two's complement into its negative, so -1 round-trips.
void CParamNumber::FormatInTextBuffer() { m_text.Format("%d", static_cast<int32_t>(m_number)); }

void CParamContainer::FormatInTextBuffer() {
    // Once SetAdapterIndex has run, the number prints with the adapter, as
    // (ADAPTER=1,CONTAINER=5); otherwise it prints like any number.
    if (m_adapterIndexValid) {
        m_text.Format("(ADAPTER=%d,CONTAINER=%d)", static_cast<int32_t>(m_adapterIndex),
                      static_cast<int32_t>(m_number));
    } else {
        m_text.Format("%d", static_cast<int32_t>(m_number));
    }
}

// ---- the typed holder ------------------------------------------------------------------

CParamBase* VcNewParam(VC_VALUE_TYPE type) {
    // Each new value starts unspecified; VC_INVALID and unlisted types return null, which the
    // callers here check before using it.
    switch (type) {
    case VC_BOOLEAN: return new CParamBool();
    case VC_INTEGER: return new CParamInt();
    case VC_STRING: return new CParamString();
    case VC_SCSI_DEVICE: return new CParamScsiDevice();
    case VC_FREE_SPACE: return new CParamFreeSpace();
    case VC_CONTAINER: return new CParamContainer();
    case VC_ENCLOSURE: return new CParamEnclosure();
    case VC_COMPONENT: return new CParamComponent();
    default: return nullptr;
    }
}

// A null source, or one that holds no value, leaves this empty with type VC_INVALID; otherwise
// this owns its own clone.
CParamValue::CParamValue(const CParamValue* v) {
    if (v && v->m_value) {
        m_value.reset(v->m_value->Clone());
        m_type = v->m_type;
    }
}

CParamValue::CParamValue(const CParamValue& o) : CParamValue(&o) {}

CParamValue& CParamValue::operator=(const CParamValue& o) {
    if (this != &o) {
        // The clone is made before the old value is dropped, and an empty source resets the type
        // to VC_INVALID, so type and value stay in step.
        m_value.reset(o.m_value ? o.m_value->Clone() : nullptr);
        m_type = o.m_value ? o.m_type : VC_INVALID;
    }
    return *this;
}

CParamValue& CParamValue::operator=(const CParamBase& v) {
    // Clone copies the whole object, so the specified flag and text travel with the value.
    m_value.reset(v.Clone());
    m_type = v.Type();
    return *this;
}

// ---- the parsed command --------------------------------------------------------------------

void CParamValueArray::AddSwitch(const CParamValue* value, const CVCString& name) {
    // Names and values are pushed together, so index i in m_switchNames and in m_switchValues
    // always belongs to one switch, which SW relies on.
    m_switchNames.push_back(name);
    m_switchValues.emplace_back(new CParamValue(value));
}

void CParamValueArray::AddParameter(const CParamValue* value) { m_params.emplace_back(new CParamValue(value)); }

// If assertions are off, a bad index returns m_absent, which is reset to empty each time; writes
// through it never reach a real parameter, and As<T>() on it yields an unspecified default.
CParamValue& CParamValueArray::P(unsigned i) {
    if (i < m_params.size()) return *m_params[i];
    assert(!"parameter index out of range");
    m_absent = CParamValue();
    return m_absent;
}

int CParamValueArray::FindSwitch(const CVCString& name) const {
    for (size_t i = 0; i < m_switchNames.size(); ++i) {
        // Compares the whole name exactly; the first match wins.
        if (m_switchNames[i].str() == name.str()) return static_cast<int>(i);
    }
    return -1;
}

CParamValue& CParamValueArray::SW(const CVCString& name) {
    int i = FindSwitch(name);
    if (i >= 0) return *m_switchValues[static_cast<size_t>(i)];
    assert(!"switch not in the command's switch table");
    m_absent = CParamValue();
    return m_absent;
}

int CParamValueArray::Exists(const CVCString& name) const { return FindSwitch(name) >= 0 ? 1 : 0; }

// For example, -1 fits VC_FIELD_S32 and VC_FIELD_W32 but not VC_FIELD_U32, and 16 fails
// VC_FIELD_TARGET.
int VcIntFieldHolds(VC_INT_FIELD field, long long value) {
    switch (field) {
    case VC_FIELD_U32: return value >= 0 && value <= static_cast<long long>(UINT32_MAX);
    case VC_FIELD_S32: return value >= INT32_MIN && value <= INT32_MAX;
    case VC_FIELD_W32: return value >= INT32_MIN && value <= static_cast<long long>(UINT32_MAX);
    case VC_FIELD_U64: return value >= 0;
    case VC_FIELD_ANY: return 1;
    case VC_FIELD_TARGET: return value >= 0 && value <= 15;
    case VC_FIELD_ID64: return 1;
    }
    // A field value outside the listed enumerators accepts nothing.
    return 0;
}

namespace {

// Parses one value of type at pos; an integer must also fit field.
std::unique_ptr<CParamBase> ParseInField(const CVCString& line, int& pos, VC_VALUE_TYPE type, VC_INT_FIELD field) {
    // A 64-bit id skips the normal integer parse: pattern64 mode accepts values up to 2^64-1,
    // which the signed check could not hold, and Pattern64 keeps the bits.
    if (type == VC_INTEGER && field == VC_FIELD_ID64) {
        long long bits;
        int p = pos;
        if (!CParamInt::ParseExpression(line, p, bits, true)) return nullptr;
        pos = p;
        return std::unique_ptr<CParamBase>(new CParamInt(CParamInt::Pattern64(static_cast<uint64_t>(bits))));
    }
    std::unique_ptr<CParamBase> v(VcNewParam(type));
    const int start = pos;
    if (!v || !v->Parse(line, pos)) return nullptr;
    // The range check runs after the type's own parse, so a number that parses but misses its
    // field moves pos back; for example, 20 for VC_FIELD_TARGET leaves pos at its start.
    if (type == VC_INTEGER && !VcIntFieldHolds(field, static_cast<long long>(static_cast<CParamInt&>(*v)))) {
        pos = start;
        return nullptr;
    }
    return v;
}

}  // namespace

int CParamValueArray::ParseParameter(const CVCString& line, int& pos, VC_VALUE_TYPE type, CVCString* canonical,
                                     VC_INT_FIELD field) {
    std::unique_ptr<CParamBase> v = ParseInField(line, pos, type, field);
    if (!v) return 0;
    // canonical receives the formatted text of the value just parsed, such as TRUE for "yes".
    if (canonical) *canonical = v->GetFormattedText();
    CParamValue holder(v.get());
    AddParameter(&holder);
    return 1;
}

int CParamValueArray::ParseSwitch(const CVCString& line, int& pos, VC_VALUE_TYPE type, const CVCString& name,
                                  CVCString* canonical, VC_INT_FIELD field) {
    // A switch given twice fails on its second occurrence without reading its value, leaving pos
    // unchanged.
    if (Exists(name)) return 0;
    std::unique_ptr<CParamBase> v = ParseInField(line, pos, type, field);
    if (!v) return 0;
    if (canonical) *canonical = v->GetFormattedText();
    CParamValue holder(v.get());
    AddSwitch(&holder, name);
    return 1;
}

// Pads a missing parameter with an unspecified value so later P(i) indexes still line up; when
// formatted, it shows kNoValueText.
void CParamValueArray::AddUnspecifiedParameter(VC_VALUE_TYPE type) {
    std::unique_ptr<CParamBase> v(VcNewParam(type));
    if (!v) return;
    CParamValue holder(v.get());
    AddParameter(&holder);
}

void CParamValueArray::AddSwitchIfNotSpecified(VC_VALUE_TYPE type, const CVCString& name) {
    // Fills only switches the user did not give, leaving parsed ones untouched.
    if (Exists(name)) return;
    std::unique_ptr<CParamBase> v(VcNewParam(type));
    if (!v) return;
    CParamValue holder(v.get());
    AddSwitch(&holder, name);
}
