/*
 * Answers DirectX diagnostics queries from an in-memory tree of named containers and properties.
 * After CoInitialize on the calling thread, CoCreateInstance makes a provider; its Initialize
 * copies the scripted tree or builds the default one from host and adapter data, and
 * GetRootContainer then hands out containers that point into that copy. Lookups walk these nodes
 * and return strings as length-prefixed allocations that VariantClear or SysFreeString must free.
 * The scripted tree is shared under a lock, while the COM initialization count is kept per thread.
 */
#include "shim/d3d11/dxdiag.h"

#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/dxgi_config.h"
#include "shim/win32/system_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>

namespace d3d11 {
namespace {

std::mutex g_treeLock;
std::unique_ptr<DxDiagNode> g_scriptedTree;
thread_local int t_comInitialized = 0;

// Maps each byte to one UTF-16 unit. The step through unsigned char keeps high bytes positive:
// 0xE9 becomes 0x00E9, where a signed char would be sign-extended to 0xFFE9.
std::u16string Widen(const char* text) {
    std::u16string wide;
    for (; text != nullptr && *text != '\0'; ++text)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return wide;
}

size_t Length(const WCHAR* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

HRESULT CopyName(const std::u16string& name, LPWSTR out, DWORD capacity) {
    if (out == nullptr) return E_INVALIDARG;
    // The terminator needs room too: a 3-character name fits a capacity of 4 and fails at 3, with
    // nothing written.
    if (name.size() + 1 > capacity) return E_INSUFFICIENT_BUFFER;
    std::memcpy(out, name.data(), name.size() * sizeof(WCHAR));
    out[name.size()] = 0;
    return S_OK;
}

const DxDiagNode* FindChild(const DxDiagNode& node, const std::u16string& name) {
    for (const DxDiagNode& child : node.children)
        if (child.name == name) return &child;
    return nullptr;
}

} // namespace

// Strings ------------------------------------------------------------------------------------

BSTR SysAllocString(const WCHAR* text) {
    if (text == nullptr) return nullptr;
    const size_t length = Length(text);
    // The byte length sits in the four bytes before the characters, as on Windows.
    auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + (length + 1) * sizeof(WCHAR)));
    if (block == nullptr) return nullptr;
    // The prefix counts bytes without the terminator: "abc" takes a 12-byte block, 4 for the
    // prefix and 8 for the characters, and stores 6.
    const uint32_t bytes = static_cast<uint32_t>(length * sizeof(WCHAR));
    std::memcpy(block, &bytes, sizeof(bytes));
    BSTR string = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    std::memcpy(string, text, (length + 1) * sizeof(WCHAR));
    return string;
}

void SysFreeString(BSTR text) {
    // The pointer handed out lies four bytes into the malloc block, so free needs the address
    // moved back. A string from any other allocator must not come here.
    if (text != nullptr) std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t), sizeof(bytes));
    return bytes / sizeof(WCHAR);
}

void VariantInit(VARIANT* variant) {
    if (variant != nullptr) *variant = {};
}

HRESULT VariantClear(VARIANT* variant) {
    if (variant == nullptr) return E_INVALIDARG;
    // Only a string owns memory here. Resetting the variant afterwards drops the pointer, so a
    // second clear does not free it again.
    if (variant->vt == VT_BSTR) SysFreeString(variant->bstrVal);
    *variant = {};
    return S_OK;
}

// The tree ------------------------------------------------------------------------------------

DxDiagNode& DxDiagNode::Child(const char16_t* childName) {
    // Finds or adds, so repeated names share one container. The reference points into the children
    // vector and can dangle once another sibling is added; finish filling a node before asking its
    // parent for the next.
    for (DxDiagNode& child : children)
        if (child.name == childName) return child;
    children.push_back({childName, {}, {}});
    return children.back();
}

void DxDiagNode::Text(const char16_t* propertyName, const std::u16string& value) {
    // Appends without looking for the name, so a repeated property is listed twice, and GetProp
    // answers with the first.
    properties.push_back({propertyName, VT_BSTR, 0, 0, false, value});
}
void DxDiagNode::UInt(const char16_t* propertyName, uint32_t value) {
    properties.push_back({propertyName, VT_UI4, 0, value, false, {}});
}
void DxDiagNode::Int(const char16_t* propertyName, int32_t value) {
    properties.push_back({propertyName, VT_I4, value, 0, false, {}});
}
void DxDiagNode::Bool(const char16_t* propertyName, bool value) {
    properties.push_back({propertyName, VT_BOOL, 0, 0, value, {}});
}

DxDiagNode DefaultDxDiagTree() {
    DxDiagNode root;
    DxDiagNode& system = root.Child(u"DxDiag_SystemInfo");
    utsname host{};
    uname(&host);
    char text[256];
    std::snprintf(text, sizeof(text), "%s %s (%s)", host.sysname, host.release, host.machine);
    system.Text(u"szOSExEnglish", Widen(text));
    system.Text(u"szMachineNameLocalized", Widen(host.nodename));
    win32::SYSTEM_INFO info;
    win32::GetSystemInfo(&info);
    std::snprintf(text, sizeof(text), "%u processors", info.dwNumberOfProcessors);
    system.Text(u"szProcessorEnglish", Widen(text));
    // sysconf gives -1 for a value it can't tell, which ends as 0MB. The cast widens before
    // multiplying: 4194304 pages of 4096 bytes give 16384.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const unsigned long long megabytes =
        pages > 0 && pageSize > 0 ? static_cast<unsigned long long>(pages) * pageSize / (1024 * 1024) : 0;
    std::snprintf(text, sizeof(text), "%lluMB RAM", megabytes);
    system.Text(u"szPhysicalMemoryEnglish", Widen(text));
    system.Text(u"szDirectXVersionLongEnglish", u"DirectX 11 (headless)");

    DxDiagNode& displays = root.Child(u"DxDiag_DisplayDevices");
    for (int i = 0; i < GetAdapterCount(); ++i) {
        AdapterConfig adapter;
        if (!GetAdapterConfig(i, &adapter)) continue;
        // The name is the configuration index, so an adapter skipped above leaves a gap and later
        // names stay unchanged.
        DxDiagNode& device = displays.Child(Widen(std::to_string(i).c_str()).c_str());
        device.Text(u"szDescription", Widen(adapter.name));
        std::snprintf(text, sizeof(text), "0x%04X", adapter.vendorId);
        device.Text(u"szManufacturer", Widen(text));
        std::snprintf(text, sizeof(text), "%llu MB",
                      static_cast<unsigned long long>(adapter.dedicatedVideoMemory >> 20));
        device.Text(u"szDisplayMemoryEnglish", Widen(text));
        std::snprintf(text, sizeof(text), "%d x %d (32 bit) (60Hz)", adapter.outputWidth,
                      adapter.outputHeight);
        device.Text(u"szDisplayModeEnglish", Widen(text));
        device.UInt(u"dwRefreshRate", 60);
        device.Text(u"szDriverVersion", u"0.0.0.0");
        device.Bool(u"bDriverSigned", true);
    }
    root.Child(u"DxDiag_DirectSound").Child(u"DxDiag_SoundDevices");
    root.Child(u"DxDiag_DirectInput").Child(u"DxDiag_DirectInputDevices");
    root.Child(u"DxDiag_LogicalDisks");
    return root;
}

void SetDxDiagTree(const DxDiagNode* root) {
    std::lock_guard guard(g_treeLock);
    // A deep copy, so the caller may discard its tree at once. Providers already initialized keep
    // the copy they took.
    g_scriptedTree = root != nullptr ? std::make_unique<DxDiagNode>(*root) : nullptr;
}

// COM ----------------------------------------------------------------------------------------

HRESULT CoInitialize(void*) {
    return t_comInitialized++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_comInitialized > 0) --t_comInitialized;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Entered before the checks below, so a call that fails for a missing CoInitialize or an
    // unknown class is still counted and can still meet an injected fault.
    const detail::CallGate gate = detail::EnterCall(Method::kCoCreateInstance);
    if (gate.fail) return gate.result;
    if (t_comInitialized == 0) return CO_E_NOTINITIALIZED;
    if (!(clsid == CLSID_DxDiagProvider)) return REGDB_E_CLASSNOTREG;
    if (outer != nullptr || (context & CLSCTX_INPROC_SERVER) == 0) return CLASS_E_CLASSNOTAVAILABLE;
    IDxDiagProvider* provider = new IDxDiagProvider();
    const HRESULT result = provider->QueryInterface(riid, object);
    provider->Release();
    return result;
}

IDxDiagProvider::IDxDiagProvider() : LayerObject(ObjectKind::kDxDiagProvider, nullptr) {}

void* IDxDiagProvider::FindInterface(REFIID riid) {
    return riid == IDxDiagProvider::kIid ? this : nullptr;
}

HRESULT IDxDiagProvider::Initialize(DXDIAG_INIT_PARAMS* params) {
    const detail::CallGate gate = detail::EnterCall(Method::kDxDiagInitialize);
    if (gate.fail) return gate.result;
    if (params == nullptr || params->dwSize != sizeof(DXDIAG_INIT_PARAMS) ||
        params->dwDxDiagHeaderVersion != DXDIAG_DX9_SDK_VERSION)
        return E_INVALIDARG;
    {
        std::lock_guard guard(g_treeLock);
        // Copied under the lock, so a later SetDxDiagTree can't change or free what this
        // provider's containers point into.
        tree_ = g_scriptedTree != nullptr ? *g_scriptedTree : DxDiagNode{};
    }
    // An empty tree means no script: a scripted root without children and properties gets the
    // default too.
    if (tree_.children.empty() && tree_.properties.empty()) tree_ = DefaultDxDiagTree();
    initialized_ = true;
    return S_OK;
}

HRESULT IDxDiagProvider::GetRootContainer(IDxDiagContainer** root) {
    if (root == nullptr) return E_INVALIDARG;
    *root = nullptr;
    if (!initialized_) return CO_E_NOTINITIALIZED;
    *root = new IDxDiagContainer(this, &tree_);
    return S_OK;
}

IDxDiagContainer::IDxDiagContainer(LayerObject* provider, const DxDiagNode* node)
    : LayerObject(ObjectKind::kDxDiagContainer, provider), node_(node) {}

void* IDxDiagContainer::FindInterface(REFIID riid) {
    return riid == IDxDiagContainer::kIid ? this : nullptr;
}

HRESULT IDxDiagContainer::GetNumberOfChildContainers(DWORD* count) {
    if (count == nullptr) return E_INVALIDARG;
    *count = static_cast<DWORD>(node_->children.size());
    return S_OK;
}

HRESULT IDxDiagContainer::EnumChildContainerNames(DWORD index, LPWSTR name, DWORD capacity) {
    if (index >= node_->children.size()) return E_INVALIDARG;
    return CopyName(node_->children[index].name, name, capacity);
}

HRESULT IDxDiagContainer::GetChildContainer(LPCWSTR name, IDxDiagContainer** child) {
    if (name == nullptr || child == nullptr) return E_INVALIDARG;
    *child = nullptr;
    const std::u16string path(name, Length(name));
    const DxDiagNode* node = node_;
    size_t start = 0;
    // Takes one name per pass. In DxDiag_DisplayDevices.0 the dot is at 21, so the first pass
    // looks up characters 0 to 20 and the second starts at 22; end then equals the length 23, and
    // start becomes 24 and ends the loop. The <= makes an empty path or a trailing dot search for
    // an empty name instead of passing as a match.
    while (node != nullptr && start <= path.size()) {
        const size_t dot = path.find(u'.', start);
        const size_t end = dot == std::u16string::npos ? path.size() : dot;
        node = FindChild(*node, path.substr(start, end - start));
        start = end + 1;
    }
    // A name missing at any step of the path ends here. Otherwise the new container gets this
    // one's owner as its own, not this container.
    if (node == nullptr) return E_INVALIDARG;
    *child = new IDxDiagContainer(Owner(), node);
    return S_OK;
}

HRESULT IDxDiagContainer::GetNumberOfProps(DWORD* count) {
    if (count == nullptr) return E_INVALIDARG;
    *count = static_cast<DWORD>(node_->properties.size());
    return S_OK;
}

HRESULT IDxDiagContainer::EnumPropNames(DWORD index, LPWSTR name, DWORD capacity) {
    if (index >= node_->properties.size()) return E_INVALIDARG;
    return CopyName(node_->properties[index].name, name, capacity);
}

HRESULT IDxDiagContainer::GetProp(LPCWSTR name, VARIANT* value) {
    // The old content of value is overwritten without being freed, so a reused variant needs
    // VariantClear first or its string leaks.
    if (name == nullptr || value == nullptr) return E_INVALIDARG;
    const std::u16string wanted(name, Length(name));
    for (const DxDiagNode::Property& property : node_->properties) {
        if (property.name != wanted) continue;
        *value = {};
        value->vt = property.type;
        switch (property.type) {
        case VT_I4:
            value->lVal = property.i4;
            break;
        case VT_UI4:
            value->ulVal = property.ui4;
            break;
        case VT_BOOL:
            // VARIANT_TRUE is -1, so callers must not compare the result with 1.
            value->boolVal = property.boolean ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_BSTR:
            value->bstrVal = SysAllocString(property.text.c_str());
            if (value->bstrVal == nullptr) return E_OUTOFMEMORY;
            break;
        default:
            break;
        }
        return S_OK;
    }
    return E_INVALIDARG;
}

} // namespace d3d11
