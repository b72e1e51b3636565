// The COM shape shared by the Direct3D 11 and DXGI layers: the Windows base types, interface ids,
// IUnknown, and LayerObject, the reference-counted base of every object the layers hand out.
// An object has external references (AddRef/Release, what callers hold) and internal ones (a
// view on its resource, a binding in the pipeline, a child on its device); it dies when both
// reach zero. Every object gets a process-unique id and a record of when it was made and when it
// died (present index and thread), so tests can ask when a deferred release really happened.
#pragma once

#include "shim/d3d11/hresult.h"
#include "shim/win32/monitor.h"
#include "shim/win32/window.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dxgi {

using UINT = uint32_t;
using ULONG = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using BYTE = uint8_t;
using UINT8 = uint8_t;
using UINT16 = uint16_t;
using UINT64 = uint64_t;
using FLOAT = float;
using SIZE_T = size_t;
using WCHAR = char16_t;
using LPCSTR = const char*;
using LPCWSTR = const WCHAR*;
using HANDLE = void*;
using HMODULE = void*;
using HMONITOR = win32::HMONITOR;
using HWND = win32::HWND;
using RECT = win32::RECT;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;
using REFCLSID = const CLSID&;

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

/// The interface id of T (T::kIid), as __uuidof gives it on Windows.
template <class T> constexpr const IID& uuidof() {
    return T::kIid;
}

class IUnknown {
public:
    static constexpr IID kIid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    /// The typed form of QueryInterface.
    template <class Q> HRESULT QueryInterface(Q** object) {
        return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(object));
    }

protected:
    virtual ~IUnknown() = default;
};

/// What kind of object a layer object is (leak reports and records name it).
enum class ObjectKind : uint8_t {
    kDevice,
    kDeviceContext,
    kBuffer,
    kTexture1D,
    kTexture2D,
    kTexture3D,
    kShaderResourceView,
    kUnorderedAccessView,
    kRenderTargetView,
    kDepthStencilView,
    kVertexShader,
    kPixelShader,
    kGeometryShader,
    kComputeShader,
    kInputLayout,
    kBlendState,
    kRasterizerState,
    kDepthStencilState,
    kSamplerState,
    kQuery,
    kShaderReflection,
    kFactory,
    kAdapter,
    kOutput,
    kSwapChain,
    kDxDiagProvider,
    kDxDiagContainer,
    kCount
};
const char* ObjectKindName(ObjectKind kind);

/// The reference-counted base of every object of the layers. QueryInterface answers IUnknown
/// and whatever FindInterface answers; AddRef/Release move the external count.
class LayerObject : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    using IUnknown::QueryInterface;

    /// Unique for the process, never reused; what call logs and records name objects by.
    uint64_t LayerId() const { return id_; }
    ObjectKind Kind() const { return kind_; }
    /// The object this one belongs to (its device, or its factory), or null.
    LayerObject* Owner() const { return owner_; }
    ULONG ExternalRefs() const;
    ULONG InternalRefs() const;

    /// AddRef unless the object is already dying (both counts zero); for caches that hand out
    /// live objects.
    bool TryAddRef();
    /// Internal references keep an object alive without showing in AddRef/Release's counts.
    void AddInternalRef();
    void ReleaseInternalRef();

    /// One line for leak reports.
    virtual void Describe(char* text, size_t capacity) const;

protected:
    /// `holdOwner` false names the owner for records and reports without keeping it alive (the
    /// owner keeps this object instead).
    LayerObject(ObjectKind kind, LayerObject* owner, bool holdOwner = true);
    ~LayerObject() override;

    /// The interface pointer for riid, or null. The default answers nothing beyond IUnknown.
    virtual void* FindInterface(REFIID riid);
    /// Runs once each time the external count reaches zero, before internal references are
    /// looked at (the object is alive during the call).
    virtual void OnLastExternalRelease() {}

private:
    std::atomic<uint64_t> counts_; // low half external, high half internal
    const uint64_t id_;
    const ObjectKind kind_;
    LayerObject* const owner_;
    const bool holdsOwner_;
};

/// Adds a reference for the caller and stores the interface, the shape of every getter.
template <class T> void HandOut(T* object, T** out) {
    if (object != nullptr) object->AddRef();
    *out = object;
}

/// What the layer remembers of an object, alive or dead.
struct ObjectRecord {
    uint64_t id;
    ObjectKind kind;
    uint64_t ownerId;        // 0 for none
    uint64_t createdPresent; // present index when it was made
    uint64_t diedPresent;    // present index when it died (valid when !alive)
    uint32_t createdThread;  // CallingThreadIndex of its maker
    uint32_t diedThread;     // of the thread that dropped the last reference
    bool alive;
};

/// The record of an object made in this process (the last 65,536 deaths are kept).
bool FindObjectRecord(uint64_t id, ObjectRecord* record);
/// Objects of the layers that are alive now.
size_t GetLiveObjectCount();
/// Forgets the records of dead objects (tests start from a clean history).
void ResetObjectHistory();

/// One live object in a leak report.
struct LeakEntry {
    uint64_t id;
    ObjectKind kind;
    ULONG refs;
    ULONG internalRefs;
    char text[96];
};
/// The live objects that belong to `owner` (all live objects for null), in creation order.
std::vector<LeakEntry> ReportLiveObjects(const LayerObject* owner);

/// Successful presents in the process so far; every object records it at birth and death.
uint64_t CurrentPresentIndex();
void AdvancePresentIndex();
/// A small number for the calling thread (1, 2, ... in order of first use).
uint32_t CallingThreadIndex();

} // namespace dxgi
