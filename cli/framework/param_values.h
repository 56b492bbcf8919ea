// Typed parameter values of the command line: each class parses its own
// syntax and prints its canonical form; CParamValue holds one value of any
// type and CParamValueArray the positional parameters and switches of one
// parsed command, as every command handler receives them.
#ifndef CLI_FRAMEWORK_PARAM_VALUES_H
#define CLI_FRAMEWORK_PARAM_VALUES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/vc_string.h"
#include "fsa_types.h"

enum VC_VALUE_TYPE {
    VC_BOOLEAN = 0,
    VC_INTEGER = 1,
    VC_STRING = 2,
    VC_SCSI_DEVICE = 3,
    VC_FREE_SPACE = 4,
    VC_CONTAINER = 5,
    VC_ENCLOSURE = 6,
    VC_COMPONENT = 7,
    VC_INVALID = 8,
};

// The field an integer switch or parameter fills, and so the values it
// takes: a value beyond its field is refused as a bad parameter rather than
// cut to fit.
enum VC_INT_FIELD : unsigned char {
    VC_FIELD_U32 = 0,  // an unsigned 32-bit word: 0 to 4294967295 (most rows)
    VC_FIELD_S32,      // a signed 32-bit word: -2147483648 to 2147483647
    VC_FIELD_W32,      // a 32-bit word read either way: -2147483648 to 4294967295
    VC_FIELD_U64,      // an unsigned 64-bit count: 0 to 2^63-1, what the parser holds
    VC_FIELD_ANY,      // the parser's own signed 64-bit value; the handler checks the range
    VC_FIELD_TARGET,   // a drive's ID on its bus: 0 to 15, the width the adapter packs
    VC_FIELD_ID64,     // a 64-bit id as the lists print it: 0 to 2^64-1, held as its bit pattern
};
// 1 when value fits the field.
int VcIntFieldHolds(VC_INT_FIELD field, long long value);

class CParamBase {
public:
    static const char* const kNoValueText;  // "*** NO VALUE SPECIFIED ***"

    virtual ~CParamBase() = default;
    FSA_NODISCARD virtual int LocalParse(const CVCString& line, int& pos) = 0;
    virtual void FormatInTextBuffer() = 0;
    virtual CParamBase* Clone() const = 0;
    virtual VC_VALUE_TYPE Type() const = 0;

    // Parses at pos; on failure pos is restored.
    FSA_NODISCARD int Parse(const CVCString& line, int& pos);
    const CVCString& GetFormattedText();
    int Specified() const { return m_specified; }

protected:
    unsigned m_specified = 0;
    CVCString m_text;
};

class CParamBool : public CParamBase {
public:
    CParamBool() = default;
    int LocalParse(const CVCString& line, int& pos) override;
    void FormatInTextBuffer() override;
    CParamBase* Clone() const override { return new CParamBool(*this); }
    VC_VALUE_TYPE Type() const override { return VC_BOOLEAN; }
    operator int() const { return m_value; }
    CParamBool& operator=(int v) { m_value = v ? 1 : 0; m_specified = 1; return *this; }

private:
    int32_t m_value = 0;
};

class CParamInt : public CParamBase {
public:
    CParamInt() = default;
    explicit CParamInt(const long long& v) : m_value(v) { m_specified = 1; }
    int LocalParse(const CVCString& line, int& pos) override;
    void FormatInTextBuffer() override;
    CParamBase* Clone() const override { return new CParamInt(*this); }
    VC_VALUE_TYPE Type() const override { return VC_INTEGER; }
    operator long long() const { return m_value; }
    CParamInt& operator=(long long v) { m_value = v; m_specified = 1; return *this; }

    // The integer expression at pos: constants, + - * / evaluated left to
    // right, brackets. Returns 1 with value set and pos advanced. With
    // pattern64 the expression is unsigned 64-bit (0 to 2^64-1, no negative
    // constant) and value holds its bit pattern.
    FSA_NODISCARD static int ParseExpression(const CVCString& line, int& pos, long long& value, bool pattern64 = false);
    // An unsigned 64-bit pattern (an id): parsed and shown as unsigned.
    static CParamInt Pattern64(uint64_t bits);

private:
    int64_t m_value = 0;
    bool m_pattern64 = false;
};

class CParamString : public CParamBase {
public:
    CParamString() = default;
    int LocalParse(const CVCString& line, int& pos) override;
    void FormatInTextBuffer() override;
    CParamBase* Clone() const override { return new CParamString(*this); }
    VC_VALUE_TYPE Type() const override { return VC_STRING; }
    const char* GetString() const { return m_value.GetString(); }
    int GetLength() const { return m_value.GetLength(); }
    operator const char*() const { return m_value.GetString(); }
    CParamString& operator=(const char* s) { m_value = s; m_specified = 1; return *this; }

private:
    CVCString m_value;
};

class CParamScsiDevice : public CParamBase {
public:
    CParamScsiDevice() = default;
    CParamScsiDevice(unsigned bus, unsigned id, unsigned lun)
        : m_bus(static_cast<uint8_t>(bus)), m_id(static_cast<uint8_t>(id)), m_lun(static_cast<uint8_t>(lun)),
          m_busGiven(1), m_lunGiven(1) {}
    int LocalParse(const CVCString& line, int& pos) override;
    void FormatInTextBuffer() override;
    CParamBase* Clone() const override { return new CParamScsiDevice(*this); }
    VC_VALUE_TYPE Type() const override { return VC_SCSI_DEVICE; }

    void Set(unsigned bus, unsigned id, unsigned lun);
    unsigned Bus() const { return m_bus; }
    unsigned Id() const { return m_id; }
    unsigned Lun() const { return m_lun; }
    unsigned Kind() const { return m_kind; }
    int BusGiven() const { return m_busGiven; }
    int LunGiven() const { return m_lunGiven; }
    void FillUnspecifiedComponents(const CParamScsiDevice& defaults);

private:
    uint32_t m_kind = 0;
    uint8_t m_bus = 0, m_id = 0, m_lun = 0;
    uint32_t m_adapterSerial = 0;
    uint32_t m_busGiven = 0;
    uint32_t m_lunGiven = 0;
};

class CParamFreeSpace : public CParamBase {
public:
    CParamFreeSpace() = default;
    int LocalParse(const CVCString& line, int& pos) override;
    void FormatInTextBuffer() override;
    CParamBase* Clone() const override { return new CParamFreeSpace(*this); }
    VC_VALUE_TYPE Type() const override { return VC_FREE_SPACE; }

    CParamScsiDevice& Device() { return m_device; }
    const CParamScsiDevice& Device() const { return m_device; }
    int GetOffset(unsigned long long& out) const { out = m_offset; return m_offsetGiven; }
    int GetSize(unsigned long long& out) const { out = m_size; return m_sizeGiven; }
    void SetOffset(unsigned long long v) { m_offset = v; m_offsetGiven = 1; }
    void SetSize(unsigned long long v) { m_size = v; m_sizeGiven = 1; }
    void FillUnspecifiedScsiComponents(const CParamScsiDevice& defaults) { m_device.FillUnspecifiedComponents(defaults); }

private:
    CParamScsiDevice m_device;
    uint64_t m_offset = 0;
    uint64_t m_size = 0;
    uint32_t m_offsetGiven = 0;
    uint32_t m_sizeGiven = 0;
};

// Container, enclosure and component numbers: an integer no greater than the
// value's maximum; no lower bound (-1 names every component).
class CParamNumber : public CParamBase {
public:
    int LocalParse(const CVCString& line, int& pos) override;
    void FormatInTextBuffer() override;
    uint32_t Number() const { return m_number; }
    long long Maximum() const { return m_maximum; }

protected:
    explicit CParamNumber(long long maximum) : m_maximum(maximum) {}
    uint32_t m_number = 0;
    int64_t m_maximum;
};

class CParamContainer : public CParamNumber {
public:
    CParamContainer() : CParamNumber(63) {}
    void FormatInTextBuffer() override;
    CParamBase* Clone() const override { return new CParamContainer(*this); }
    VC_VALUE_TYPE Type() const override { return VC_CONTAINER; }
    uint32_t GetContainerNumber() const { return m_number; }
    uint32_t GetContainerUid() const { return m_uid; }
    uint32_t GetContainerSerialNumber() const { return m_serial; }
    void Set(uint32_t number, uint32_t uid, uint32_t serial) {
        m_number = number; m_uid = uid; m_serial = serial; m_specified = 1;
    }
    void FillUid(uint32_t uid) { m_uid = uid; }
    void FillserialNumber(uint32_t serial) { m_serial = serial; }
    void FillUnspecifiedComponents(uint32_t serial) { m_serial = serial; }
    int AdapterIndexValid() const { return m_adapterIndexValid; }
    uint32_t AdapterIndex() const { return m_adapterIndex; }
    void SetAdapterIndex(uint32_t index) { m_adapterIndex = index; m_adapterIndexValid = 1; }

private:
    uint32_t m_uid = 0;
    uint32_t m_serial = 0;
    uint32_t m_adapterIndexValid = 0;
    uint32_t m_adapterIndex = 0;
};

class CParamEnclosure : public CParamNumber {
public:
    CParamEnclosure() : CParamNumber(13) {}
    CParamBase* Clone() const override { return new CParamEnclosure(*this); }
    VC_VALUE_TYPE Type() const override { return VC_ENCLOSURE; }
    operator uint32_t() const { return m_number; }
    CParamEnclosure& operator=(uint32_t v) { m_number = v; m_specified = 1; return *this; }
};

class CParamComponent : public CParamNumber {
public:
    CParamComponent() : CParamNumber(15) {}
    CParamBase* Clone() const override { return new CParamComponent(*this); }
    VC_VALUE_TYPE Type() const override { return VC_COMPONENT; }
    operator uint32_t() const { return m_number; }
    CParamComponent& operator=(uint32_t v) { m_number = v; m_specified = 1; return *this; }
};

// A new unspecified value of the type; null for VC_INVALID.
CParamBase* VcNewParam(VC_VALUE_TYPE type);

class CParamValue {
public:
    CParamValue() = default;
    explicit CParamValue(const CParamBase* v) : m_value(v ? v->Clone() : nullptr) {
        m_type = v ? v->Type() : VC_INVALID;
    }
    explicit CParamValue(const CParamValue* v);
    CParamValue(const CParamValue& o);
    CParamValue& operator=(const CParamValue& o);
    CParamValue& operator=(const CParamBase& v);

    VC_VALUE_TYPE GetType() const { return m_type; }
    const CParamBase* Get() const { return m_value.get(); }

    // Typed access: the held object, or (for a value of another type or none)
    // a fresh unspecified default of the asked type.
    template <class T> T& As() {
        T probe;
        if (m_type != probe.Type() || !m_value) {
            m_value.reset(new T());
            m_type = probe.Type();
        }
        return static_cast<T&>(*m_value);
    }
    operator CParamBool&() { return As<CParamBool>(); }
    operator CParamInt&() { return As<CParamInt>(); }
    operator CParamString&() { return As<CParamString>(); }
    operator CParamScsiDevice&() { return As<CParamScsiDevice>(); }
    operator CParamFreeSpace&() { return As<CParamFreeSpace>(); }
    operator CParamContainer&() { return As<CParamContainer>(); }
    operator CParamEnclosure&() { return As<CParamEnclosure>(); }
    operator CParamComponent&() { return As<CParamComponent>(); }

private:
    VC_VALUE_TYPE m_type = VC_INVALID;
    std::unique_ptr<CParamBase> m_value;
};

class CParamValueArray {
public:
    void AddSwitch(const CParamValue* value, const CVCString& name);
    void AddParameter(const CParamValue* value);

    // The i-th positional value; an index out of range yields an invalid
    // (absent) value.
    CParamValue& P(unsigned i);
    // The switch of that exact name; an unknown name yields an invalid value.
    CParamValue& SW(const CVCString& name);
    int Exists(const CVCString& name) const;
    unsigned GetParameterCount() const { return static_cast<unsigned>(m_params.size()); }
    unsigned GetSwitchCount() const { return static_cast<unsigned>(m_switchNames.size()); }
    const CVCString& SwitchName(unsigned i) const { return m_switchNames[i]; }

    // An integer value must also fit field; pos is unchanged on failure.
    FSA_NODISCARD int ParseParameter(const CVCString& line, int& pos, VC_VALUE_TYPE type, CVCString* canonical,
                       VC_INT_FIELD field = VC_FIELD_ANY);
    FSA_NODISCARD int ParseSwitch(const CVCString& line, int& pos, VC_VALUE_TYPE type, const CVCString& name,
                    CVCString* canonical, VC_INT_FIELD field = VC_FIELD_ANY);
    void AddUnspecifiedParameter(VC_VALUE_TYPE type);
    void AddSwitchIfNotSpecified(VC_VALUE_TYPE type, const CVCString& name);

private:
    int FindSwitch(const CVCString& name) const;

    std::vector<CVCString> m_switchNames;
    std::vector<std::unique_ptr<CParamValue>> m_switchValues;
    std::vector<std::unique_ptr<CParamValue>> m_params;
    CParamValue m_absent;
};

#endif
