// The DirectX diagnostics provider: a tree of named containers holding named properties,
// reached through CoCreateInstance(CLSID_DxDiagProvider) as on Windows. The default tree tells
// the machine (system, processor, memory), the configured adapters as display devices, and empty
// sound, input and disk lists; tests script their own tree.
#pragma once

#include "shim/d3d11/com.h"

#include <string>
#include <vector>

namespace d3d11 {

using namespace dxgi;

// The few automation types the provider's properties use.
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using BSTR = WCHAR*;
using LPWSTR = WCHAR*;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union {
        LONG lVal;
        ULONG ulVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        void* byref;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } record;
    };
};
static_assert(sizeof(VARIANT) == 24);

/// A length-prefixed string of the automation heap; null for a null input.
BSTR SysAllocString(const WCHAR* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
void VariantInit(VARIANT* variant);
/// Frees what the variant owns and empties it.
HRESULT VariantClear(VARIANT* variant);

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154u);

/// S_OK for the thread's first call, S_FALSE for later ones; CoUninitialize undoes one call.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
/// Only CLSID_DxDiagProvider is known; CO_E_NOTINITIALIZED on a thread without CoInitialize.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);

constexpr CLSID CLSID_DxDiagProvider{
    0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
constexpr DWORD DXDIAG_DX9_SDK_VERSION = 111;

struct DXDIAG_INIT_PARAMS {
    DWORD dwSize;
    DWORD dwDxDiagHeaderVersion;
    BOOL bAllowWHQLChecks;
    void* pReserved;
};

/// One container of a diagnostics tree.
struct DxDiagNode {
    struct Property {
        std::u16string name;
        VARTYPE type;
        int32_t i4;
        uint32_t ui4;
        bool boolean;
        std::u16string text;
    };
    std::u16string name;
    std::vector<Property> properties;
    std::vector<DxDiagNode> children;

    DxDiagNode& Child(const char16_t* childName);
    void Text(const char16_t* propertyName, const std::u16string& value);
    void UInt(const char16_t* propertyName, uint32_t value);
    void Int(const char16_t* propertyName, int32_t value);
    void Bool(const char16_t* propertyName, bool value);
};

/// The tree new providers answer with; null goes back to the default tree.
void SetDxDiagTree(const DxDiagNode* root);
DxDiagNode DefaultDxDiagTree();

class IDxDiagContainer : public LayerObject {
public:
    static constexpr IID kIid{0x7D0F462F, 0x4064, 0x4862, {0xBC, 0x7F, 0x93, 0x3E, 0x50, 0x58, 0xC1, 0x0F}};

    HRESULT GetNumberOfChildContainers(DWORD* count);
    /// E_INSUFFICIENT_BUFFER when the name and its terminator do not fit `capacity` characters.
    HRESULT EnumChildContainerNames(DWORD index, LPWSTR name, DWORD capacity);
    /// A child by name, or by a dotted path of names.
    HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** child);
    HRESULT GetNumberOfProps(DWORD* count);
    HRESULT EnumPropNames(DWORD index, LPWSTR name, DWORD capacity);
    /// The property's value; strings are allocated with SysAllocString (free with VariantClear).
    HRESULT GetProp(LPCWSTR name, VARIANT* value);

private:
    friend class IDxDiagProvider;
    IDxDiagContainer(LayerObject* provider, const DxDiagNode* node);
    void* FindInterface(REFIID riid) override;
    const DxDiagNode* node_;
};

class IDxDiagProvider : public LayerObject {
public:
    static constexpr IID kIid{0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};

    /// The size must be the structure's and the header version 111.
    HRESULT Initialize(DXDIAG_INIT_PARAMS* params);
    HRESULT GetRootContainer(IDxDiagContainer** root);

private:
    friend HRESULT CoCreateInstance(REFCLSID, IUnknown*, DWORD, REFIID, void**);
    IDxDiagProvider();
    void* FindInterface(REFIID riid) override;
    bool initialized_ = false;
    DxDiagNode tree_; // containers point into it; it lives as long as they do
};

} // namespace d3d11
