// SCSI device and free-space parameters: ID, (ID), (BUS,ID), (BUS,ID,LUN),
// and a device with an optional size.
#include "framework/param_values.h"

namespace {

// The largest bus, ID and LUN a drive address holds: the adapter packs them
// into 6, 4 and 3 bits, so a larger one would name another drive.
constexpr long long kMaxBus = 63, kMaxId = 15, kMaxLun = 7;

FSA_NODISCARD bool ParseByte(const CVCString& line, int& pos, uint8_t& out, long long max) {
    long long v;
    int p = pos;
    if (!CParamInt::ParseExpression(line, p, v)) return false;
    if (v < 0 || v > max) return false;
    out = static_cast<uint8_t>(v);
    pos = p;
    return true;
}

bool IsSeparator(char c) { return c == ',' || c == ':'; }

}  // namespace

void CParamScsiDevice::Set(unsigned bus, unsigned id, unsigned lun) {
    m_kind = 0;
    m_bus = static_cast<uint8_t>(bus);
    m_id = static_cast<uint8_t>(id);
    m_lun = static_cast<uint8_t>(lun);
    m_busGiven = m_lunGiven = 1;
    m_specified = 1;
}

int CParamScsiDevice::LocalParse(const CVCString& line, int& pos) {
    m_kind = 0;
    m_busGiven = m_lunGiven = 0;
    bool bracket = line.At(pos) == '(';
    if (bracket) ++pos;
    // The first number is the ID unless a second follows: it may be a bus.
    uint8_t first;
    if (!ParseByte(line, pos, first, kMaxBus)) return 0;
    if (!bracket) {
        if (first > kMaxId) return 0;
        m_id = first;
        return 1;
    }
    if (line.At(pos) == ')') {
        if (first > kMaxId) return 0;
        ++pos;
        m_id = first;
        return 1;
    }
    if (!IsSeparator(line.At(pos))) return 0;
    ++pos;
    if (!line.PassBlankSpace(pos)) return 0;  // the line ends inside the device
    uint8_t second;
    if (!ParseByte(line, pos, second, kMaxId)) return 0;
    m_bus = first;
    m_busGiven = 1;
    m_id = second;
    if (IsSeparator(line.At(pos))) {
        ++pos;
        if (!line.PassBlankSpace(pos)) return 0;  // the line ends inside the device
        uint8_t lun;
        if (!ParseByte(line, pos, lun, kMaxLun)) return 0;
        m_lun = lun;
        m_lunGiven = 1;
    }
    if (line.At(pos) != ')') return 0;
    ++pos;
    return 1;
}

void CParamScsiDevice::FormatInTextBuffer() {
    if (m_busGiven && m_lunGiven)
        m_text.Format("(BUS=%d,ID=%d,LUN=%d)", m_bus, m_id, m_lun);
    else if (m_busGiven)
        m_text.Format("(BUS=%d,ID=%d)", m_bus, m_id);
    else if (m_lunGiven)
        m_text.Format("(ID=%d,LUN=%d)", m_id, m_lun);
    else
        m_text.Format("(ID=%d)", m_id);
}

void CParamScsiDevice::FillUnspecifiedComponents(const CParamScsiDevice& defaults) {
    if (!m_specified) {
        m_kind = defaults.m_kind;
        m_id = defaults.m_id;
    }
    if (!m_busGiven) {
        m_bus = defaults.m_bus;
        m_busGiven = 1;
    }
    if (!m_lunGiven) {
        m_lun = defaults.m_lun;
        m_lunGiven = 1;
    }
}

int CParamFreeSpace::LocalParse(const CVCString& line, int& pos) {
    m_offsetGiven = m_sizeGiven = 0;
    bool outer = line.At(pos) == '(';
    if (outer) ++pos;
    if (!m_device.Parse(line, pos)) return 0;
    if (!outer) m_size = 0;
    if (line.At(pos) == ',') {
        ++pos;
        if (!line.PassBlankSpace(pos)) return 0;  // the line ends before the size
        long long size;
        if (!CParamInt::ParseExpression(line, pos, size)) return 0;
        if (size < 0) return 0;  // a size is a byte count
        m_size = static_cast<uint64_t>(size);
        m_sizeGiven = 1;
        if (line.At(pos) != ')') return 0;
        ++pos;
    } else if (outer) {
        if (line.At(pos) != ')') return 0;
        ++pos;
    }
    return 1;
}

void CParamFreeSpace::FormatInTextBuffer() {
    CVCString dev = m_device.GetFormattedText();
    if (m_sizeGiven) {
        CParamInt size(static_cast<long long>(m_size));
        CVCString sizeText = size.GetFormattedText();
        m_text.Format("(%s,%s)", dev.GetString(), sizeText.GetString());
    } else {
        m_text = dev;
    }
}
