// Helpers for the tests of this area: VARIANT makers, a readable rendering of a VARIANT, and a
// reference-counting COM object.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "qvxwin/oleauto.h"

namespace oleauto_test {

// The length is passed explicitly, so NUL bytes inside the text survive: "a\0b" of size 3 gives a
// three-byte BSTR. The caller owns the result and frees it with SysFreeString.
inline BSTR Bytes(std::string_view text) {
    return SysAllocStringByteLen(text.data(), static_cast<UINT>(text.size()));
}

// Borrows the BSTR's memory, so the view dies with the string. The length comes from the BSTR's
// byte count, not from a terminator, and a null BSTR reads as an empty view.
inline std::string_view TextOf(BSTR value) {
    return {reinterpret_cast<const char*>(value), SysStringByteLen(value)};
}

// VT_EMPTY is 0, so clearing the whole structure makes a valid empty VARIANT and leaves the
// reserved fields and unused value bytes at zero too.
inline VARIANT Empty() {
    VARIANT v;
    std::memset(&v, 0, sizeof(v));
    return v;
}

// Starts from a zeroed VARIANT, tags it with the type, then lets the setter fill in the matching
// union member. The type and the member must agree, since nothing here checks them. If the setter
// stores something owned, the caller takes it over and must clear the VARIANT.
template <typename Setter>
VARIANT Make(VARTYPE vt, Setter set) {
    VARIANT v = Empty();
    v.vt = vt;
    set(v);
    return v;
}

inline VARIANT Null() {
    return Make(VT_NULL, [](VARIANT&) {});
}
inline VARIANT I1(int v) {
    return Make(VT_I1, [&](VARIANT& x) { x.cVal = static_cast<CHAR>(v); });
}
// Takes an int so tests can pass plain literals; the cast keeps the low byte, so Ui1(-1) holds
// 255.
inline VARIANT Ui1(int v) {
    return Make(VT_UI1, [&](VARIANT& x) { x.bVal = static_cast<BYTE>(v); });
}
inline VARIANT I2(int v) {
    return Make(VT_I2, [&](VARIANT& x) { x.iVal = static_cast<SHORT>(v); });
}
inline VARIANT I4(LONG v) {
    return Make(VT_I4, [&](VARIANT& x) { x.lVal = v; });
}
inline VARIANT Ui4(ULONG v) {
    return Make(VT_UI4, [&](VARIANT& x) { x.ulVal = v; });
}
inline VARIANT I8(LONGLONG v) {
    return Make(VT_I8, [&](VARIANT& x) { x.llVal = v; });
}
inline VARIANT Ui8(ULONGLONG v) {
    return Make(VT_UI8, [&](VARIANT& x) { x.ullVal = v; });
}
inline VARIANT R4(float v) {
    return Make(VT_R4, [&](VARIANT& x) { x.fltVal = v; });
}
inline VARIANT R8(double v) {
    return Make(VT_R8, [&](VARIANT& x) { x.dblVal = v; });
}
// A currency value is an integer scaled by 10000, so Cy(12345) stands for 1.2345.
inline VARIANT Cy(LONGLONG tenThousandths) {
    return Make(VT_CY, [&](VARIANT& x) { x.cyVal.int64 = tenThousandths; });
}
inline VARIANT Date(double v) {
    return Make(VT_DATE, [&](VARIANT& x) { x.date = v; });
}
// The raw value is stored without normalising, which lets a test pass something other than
// VARIANT_TRUE (-1) or VARIANT_FALSE (0).
inline VARIANT Bool(VARIANT_BOOL v) {
    return Make(VT_BOOL, [&](VARIANT& x) { x.boolVal = v; });
}
inline VARIANT Error(SCODE v) {
    return Make(VT_ERROR, [&](VARIANT& x) { x.scode = v; });
}
// Owns a new BSTR of the text's bytes.
inline VARIANT Text(std::string_view text) {
    return Make(VT_BSTR, [&](VARIANT& x) { x.bstrVal = Bytes(text); });
}
// The value is the 96-bit integer hi:lo divided by ten to the power of scale. Dec(true, 0, 125, 2)
// is -1.25 and Describe renders it as "DEC:-125/2".
inline VARIANT Dec(bool negative, ULONG hi, ULONGLONG lo, BYTE scale) {
    VARIANT v = Empty();
    v.decVal.Hi32 = hi;
    v.decVal.Lo64 = lo;
    v.decVal.scale = scale;
    v.decVal.sign = negative ? DECIMAL_NEG : 0;
    // A DECIMAL covers the whole VARIANT and its reserved first word shares storage with vt, so
    // the tag goes in after the decimal fields.
    v.vt = VT_DECIMAL;
    return v;
}

// "I2:-5", "BSTR:'text'", "DEC:-125/2", ... for comparing results in tables.
inline std::string Describe(const VARIANT& v) {
    char buffer[128];
    switch (v.vt) {
        case VT_EMPTY:
            return "EMPTY";
        case VT_NULL:
            return "NULL";
        case VT_I1:
            std::snprintf(buffer, sizeof(buffer), "I1:%d", static_cast<signed char>(v.cVal));
            break;
        case VT_UI1:
            std::snprintf(buffer, sizeof(buffer), "UI1:%u", v.bVal);
            break;
        case VT_I2:
            std::snprintf(buffer, sizeof(buffer), "I2:%d", v.iVal);
            break;
        case VT_UI2:
            std::snprintf(buffer, sizeof(buffer), "UI2:%u", v.uiVal);
            break;
        case VT_I4:
            std::snprintf(buffer, sizeof(buffer), "I4:%" PRId32, v.lVal);
            break;
        case VT_UI4:
            std::snprintf(buffer, sizeof(buffer), "UI4:%" PRIu32, v.ulVal);
            break;
        case VT_INT:
            std::snprintf(buffer, sizeof(buffer), "INT:%" PRId32, v.intVal);
            break;
        case VT_UINT:
            std::snprintf(buffer, sizeof(buffer), "UINT:%" PRIu32, v.uintVal);
            break;
        case VT_I8:
            std::snprintf(buffer, sizeof(buffer), "I8:%" PRId64, v.llVal);
            break;
        case VT_UI8:
            std::snprintf(buffer, sizeof(buffer), "UI8:%" PRIu64, v.ullVal);
            break;
        case VT_R4:
            // Nine significant digits tell any two floats apart, so 0.1f reads "R4:0.100000001".
            // The double cases use seventeen for the same reason.
            std::snprintf(buffer, sizeof(buffer), "R4:%.9g", static_cast<double>(v.fltVal));
            break;
        case VT_R8:
            std::snprintf(buffer, sizeof(buffer), "R8:%.17g", v.dblVal);
            break;
        case VT_DATE:
            std::snprintf(buffer, sizeof(buffer), "DATE:%.17g", v.date);
            break;
        case VT_CY:
            // Prints the scaled integer, so 1.2345 appears as "CY:12345" and no rounding can hide
            // a difference.
            std::snprintf(buffer, sizeof(buffer), "CY:%" PRId64, v.cyVal.int64);
            break;
        case VT_BOOL:
            // The number is shown rather than true or false, so -1 and 1 compare as different
            // results.
            std::snprintf(buffer, sizeof(buffer), "BOOL:%d", v.boolVal);
            break;
        case VT_ERROR:
            std::snprintf(buffer, sizeof(buffer), "ERROR:%08" PRIx32,
                          static_cast<uint32_t>(v.scode));
            break;
        case VT_BSTR:
            // A null BSTR and an allocated empty one are kept apart: "BSTR:null" against
            // "BSTR:''".
            if (v.bstrVal == nullptr) {
                return "BSTR:null";
            }
            // Built as a std::string because the text may be longer than the buffer and may
            // contain NUL bytes.
            return "BSTR:'" + std::string(TextOf(v.bstrVal)) + "'";
        case VT_DECIMAL:
            // With a high part the two words are printed separately, not as one decimal number: hi
            // 1, lo 0, scale 0 gives "DEC:1:0/0".
            if (v.decVal.Hi32 != 0) {
                std::snprintf(buffer, sizeof(buffer), "DEC:%s%" PRIu32 ":%" PRIu64 "/%u",
                              v.decVal.sign != 0 ? "-" : "", v.decVal.Hi32, v.decVal.Lo64,
                              v.decVal.scale);
            } else {
                std::snprintf(buffer, sizeof(buffer), "DEC:%s%" PRIu64 "/%u",
                              v.decVal.sign != 0 ? "-" : "", v.decVal.Lo64, v.decVal.scale);
            }
            break;
        default:
            // Other types show just their tag in hex, so VT_ARRAY | VT_I4 becomes "VT:2003".
            std::snprintf(buffer, sizeof(buffer), "VT:%04x", v.vt);
            break;
    }
    return buffer;
}

// A COM object on the stack that counts its references and answers IUnknown, and IDispatch
// when made to. Release never deletes it.
class TestObject {
  public:
    explicit TestObject(bool answersDispatch = false) : answersDispatch_(answersDispatch) {}

    // QueryInterface, AddRef and Release are declared first and in this order because callers
    // reach them through COM's table of virtual functions. A virtual method placed before them
    // would shift the slots.
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(const void* iid, void** out) {
        static constexpr unsigned char kUnknown[16] = {0,    0, 0, 0, 0, 0, 0, 0,
                                                       0xC0, 0, 0, 0, 0, 0, 0, 0x46};
        static constexpr unsigned char kDispatch[16] = {0x00, 0x04, 0x02, 0, 0, 0, 0, 0,
                                                        0xC0, 0,    0,    0, 0, 0, 0, 0x46};
        // Refused requests count as well, so queries() tells how often the object was asked.
        ++queries_;
        if (std::memcmp(iid, kUnknown, 16) == 0 ||
            (answersDispatch_ && std::memcmp(iid, kDispatch, 16) == 0)) {
            // The pointer handed out carries its own reference, which the receiver must release.
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    virtual ULONG STDMETHODCALLTYPE AddRef() { return ++references_; }
    virtual ULONG STDMETHODCALLTYPE Release() { return --references_; }
    virtual ~TestObject() = default;

    // Reinterprets the object's address and adds no reference; the cast relies on the order of the
    // virtual methods above.
    IUnknown* unknown() { return reinterpret_cast<IUnknown*>(this); }
    IDispatch* dispatch() { return reinterpret_cast<IDispatch*>(this); }
    ULONG references() const { return references_; }
    int queries() const { return queries_; }

  private:
    bool answersDispatch_;
    // Starts at one for the test that declares the object, so one extra holder shows as 2 and a
    // balanced run ends at 1.
    ULONG references_ = 1;
    int queries_ = 0;
};

}  // namespace oleauto_test
