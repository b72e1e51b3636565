/*
 * Gathers the machine's facts for the crash data in two stages. SystemInfo_Capture copies the
 * first adapter and a filtered diagnostics tree into a static object ahead of time;
 * WriteSystemInfo then asks the active CrashGraphicsInfo for both, and reads the memory figures
 * and the executable's hash at that moment. An installed source replaces the captured object as a
 * whole, tree included, and installing null brings it back. Until a capture has found an adapter
 * the default has none to describe, and the write stops before its first record.
 */
#include "platform/crash/system_info.h"

#include "core/memory/heap_stack.h"
#include "core/system/process.h"
#include "core/text/murmur_hash3.h"
#include "core/text/string_utils.h"
#include "platform/crash/proc_facts.h"
#include "shim/d3d11/dxdiag.h"
#include "shim/d3d11/dxgi.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using kdx::StructuredData::StructuredData;

namespace {

constexpr size_t kAdapterNameSize = 129; // 128 characters
// 2^47 bytes; the record below shifts it right by 10 and writes 137438953472 KB.
constexpr uint64_t kUserAddressSpace = 1ull << 47;
// The root takes one of these, which leaves 23 for the containers below it.
constexpr int kTreeNodes = 24;
// The root is depth 0, so a container at depth 4 still gives its properties, but its children are
// not visited.
constexpr int kMaxTreeDepth = 4;
constexpr dxgi::DWORD kDiagNameUnits = 256;

// The default: facts taken once at start-up, so that a crash reads plain memory.
class CapturedGraphicsInfo final : public CrashGraphicsInfo {
public:
    bool AdapterDescription(char* description, size_t size, uint64_t* dedicatedVideoMemory) const override {
        // On false neither output is touched. A size of zero has no room even for the terminator.
        if (!haveAdapter || size == 0) return false;
        StrCopyBounded(description, adapter, size);
        *dedicatedVideoMemory = videoMemory;
        return true;
    }
    const SysInfoContainer* DiagnosticsRoot() const override { return haveTree ? &nodes[0] : nullptr; }

    bool haveAdapter = false;
    char adapter[kAdapterNameSize] = {};
    uint64_t videoMemory = 0;
    bool haveTree = false;
    // Nodes point at one another inside this array, so a copy of the object would still refer to
    // the original's children.
    SysInfoNode nodes[kTreeNodes];
    int nodeCount = 0;
};

CapturedGraphicsInfo g_captured;
std::atomic<const CrashGraphicsInfo*> g_installed{nullptr};

// The first adapter of the graphics layer's list; the back end's choice replaces it.
void CaptureAdapter(CapturedGraphicsInfo* info) {
    dxgi::IDXGIFactory1* factory = nullptr;
    if (dxgi::CreateDXGIFactory1(&factory) != dxgi::S_OK || factory == nullptr) return;
    dxgi::IDXGIAdapter1* adapter = nullptr;
    dxgi::DXGI_ADAPTER_DESC1 desc{};
    if (factory->EnumAdapters1(0, &adapter) == dxgi::S_OK && adapter != nullptr) {
        // Any failure leaves haveAdapter as SystemInfo_Capture cleared it, and what was obtained
        // is released either way.
        if (adapter->GetDesc1(&desc) == dxgi::S_OK) {
            ToNarrow(info->adapter, sizeof info->adapter, desc.Description);
            info->videoMemory = desc.DedicatedVideoMemory;
            info->haveAdapter = true;
        }
        adapter->Release();
    }
    factory->Release();
}

// Copies the containers and properties the crash data takes (the walk reads no others) into
// fixed nodes.
void CopyContainer(d3d11::IDxDiagContainer* from, SysInfoNode* to, CapturedGraphicsInfo* info, int depth) {
    // The wide name goes back to the container for lookups; the narrow copy serves the filter and
    // the node.
    char16_t wide[kDiagNameUnits];
    char name[SysInfoNode::kNameSize];
    char text[SysInfoNode::kTextSize];
    dxgi::DWORD count = 0;
    if (from->GetNumberOfProps(&count) == dxgi::S_OK) {
        for (dxgi::DWORD i = 0; i < count; ++i) {
            if (from->EnumPropNames(i, wide, kDiagNameUnits) != dxgi::S_OK) continue;
            ToNarrow(name, sizeof name, wide);
            d3d11::VARIANT value;
            d3d11::VariantInit(&value);
            // The name is tested first, so a value is fetched only for a property that will be
            // kept.
            if (!SysInfo_IsCrashProperty(name) || from->GetProp(wide, &value) != dxgi::S_OK) continue;
            switch (value.vt) {
            case d3d11::VT_I4:
                to->AddInt32(name, value.lVal);
                break;
            case d3d11::VT_UI4:
                to->AddUInt32(name, value.ulVal);
                break;
            case d3d11::VT_BSTR:
                // A null BSTR stands for an empty string, so the property is kept with empty text.
                ToNarrow(text, sizeof text, value.bstrVal != nullptr ? value.bstrVal : u"");
                to->AddText(name, text);
                break;
            case d3d11::VT_BOOL:
                to->AddBool(name, value.boolVal != d3d11::VARIANT_FALSE);
                break;
            default:
                to->AddOther(name);
                break;
            }
            // Frees the string a VT_BSTR value holds; the node has its own copy in the entry's
            // fixed text by now.
            d3d11::VariantClear(&value);
        }
    }
    if (depth == kMaxTreeDepth || from->GetNumberOfChildContainers(&count) != dxgi::S_OK) return;
    // The node count is shared by the whole recursion, which goes depth first: descendants of an
    // early child use up nodes before its later siblings get theirs.
    for (dxgi::DWORD i = 0; i < count && info->nodeCount < kTreeNodes; ++i) {
        d3d11::IDxDiagContainer* child = nullptr;
        if (from->EnumChildContainerNames(i, wide, kDiagNameUnits) != dxgi::S_OK) continue;
        ToNarrow(name, sizeof name, wide);
        if (!SysInfo_IsCrashContainer(name) || from->GetChildContainer(wide, &child) != dxgi::S_OK) continue;
        // The slot is claimed before descending, so the nested calls take the ones after it. It
        // may hold data from an earlier capture, hence the Clear.
        SysInfoNode* node = &info->nodes[info->nodeCount++];
        node->Clear();
        node->SetName(name);
        CopyContainer(child, node, info, depth + 1);
        to->AddChild(node);
        child->Release();
    }
}

// The graphics layer's diagnostics tree, as the provider gives it.
void CaptureTree(CapturedGraphicsInfo* info) {
    // The tree stays hidden until the copy is complete. Counting starts at 1 because nodes[0] is
    // the root.
    info->haveTree = false;
    info->nodeCount = 1;
    info->nodes[0].Clear();
    const dxgi::HRESULT initialised = d3d11::CoInitialize(nullptr);
    d3d11::IDxDiagProvider* provider = nullptr;
    d3d11::IDxDiagContainer* root = nullptr;
    d3d11::DXDIAG_INIT_PARAMS params{sizeof(d3d11::DXDIAG_INIT_PARAMS), d3d11::DXDIAG_DX9_SDK_VERSION, 0,
                                     nullptr};
    // The calls run in this order and stop at the first failure, so either pointer may still be
    // null at the releases below.
    if (d3d11::CoCreateInstance(d3d11::CLSID_DxDiagProvider, nullptr, d3d11::CLSCTX_INPROC_SERVER,
                                d3d11::IDxDiagProvider::kIid,
                                reinterpret_cast<void**>(&provider)) == dxgi::S_OK &&
        provider->Initialize(&params) == dxgi::S_OK && provider->GetRootContainer(&root) == dxgi::S_OK) {
        CopyContainer(root, &info->nodes[0], info, 0);
        info->haveTree = true;
    }
    if (root != nullptr) root->Release();
    if (provider != nullptr) provider->Release();
    // S_FALSE means COM was already initialised on this thread, and that call has to be balanced
    // too; a failed one must not be. The interfaces are released before this.
    if (initialised == dxgi::S_OK || initialised == dxgi::S_FALSE) d3d11::CoUninitialize();
}

} // namespace

void SystemInfo_Capture() {
    // The graphics layer keeps bookkeeping of its own that outlives these calls: it comes from the
    // C library, not from whatever engine heap the caller has on top.
    HeapStackSave saved;
    // The stack is emptied only for the two captures. An early return between here and the restore
    // would leave the caller without its heaps.
    Mem_SaveHeapStack(&saved);
    while (Mem_GetHeapStackDepth() > 0) Mem_PopHeap();
    // CaptureAdapter only ever sets this flag, so a repeated capture has to clear it first.
    g_captured.haveAdapter = false;
    CaptureAdapter(&g_captured);
    CaptureTree(&g_captured);
    Mem_RestoreHeapStack(&saved);
}

void SystemInfo_SetGraphicsInfo(const CrashGraphicsInfo* info) {
    // Pairs with the acquire load below, so a thread that sees the pointer also sees what was
    // written to the object before. Only the pointer is kept: the object must live until another
    // is installed.
    g_installed.store(info, std::memory_order_release);
}

const CrashGraphicsInfo* SystemInfo_GraphicsInfo() {
    const CrashGraphicsInfo* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? installed : &g_captured;
}

bool SystemInfo_ModuleHash(const char* path, uint64_t* hash) {
    if (path == nullptr) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool read = false;
    // A directory, a device or an empty file answers false; mmap refuses a length of zero in any
    // case.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        // Mapped rather than copied: nothing is allocated on the crash path.
        const size_t size = static_cast<size_t>(info.st_size);
        void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (view != MAP_FAILED) {
            const uint64_t seed[2] = {0, 0};
            uint64_t out[2];
            MurmurHash3_x64_128(view, size, seed, out);
            *hash = out[0];
            munmap(view, size);
            read = true;
        }
    }
    close(fd);
    return read;
}

// Records go out as they are gathered, so a false from a later step leaves the earlier ones in the
// data. For example, when the memory figures cannot be read, the two adapter records are already
// there.
bool WriteSystemInfo(StructuredData& data) {
    const CrashGraphicsInfo* graphics = SystemInfo_GraphicsInfo();
    char adapter[kAdapterNameSize] = {};
    uint64_t videoMemory = 0;
    if (!graphics->AdapterDescription(adapter, sizeof adapter, &videoMemory)) return false;
    char text[32];
    data.SetString("tb_pcdx_adapter", adapter);
    // Bytes to whole megabytes, rounded down: 8589934592 >> 20 gives "8192 MB".
    std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>(videoMemory >> 20));
    data.SetString("tb_pcdx_dedicatedVRAM", text);

    // Linux has one commit pool of memory and swap, and no paged or non-paged pools.
    ProcMemoryFigures memory{};
    if (!ProcFacts_ReadMemory(&memory)) return false;
    // The values are unsigned, so an available figure above the total would wrap round without
    // this test.
    const uint64_t used = memory.totalKb > memory.availableKb ? memory.totalKb - memory.availableKb : 0;
    // With 16000 KB in total and 4000 available, 12000 * 100 / 16000 gives 75. A total of zero
    // gives 0 instead of a division by zero.
    data.SetUInt64("tb_pcdx_memglbl_MemoryLoadPercent", memory.totalKb > 0 ? used * 100 / memory.totalKb : 0);
    data.SetUInt64("tb_pcdx_memglbl_TotalPhysKb", memory.totalKb);
    data.SetUInt64("tb_pcdx_memglbl_AvailPhysKb", memory.availableKb);
    data.SetUInt64("tb_pcdx_memglbl_TotalPageFileKb", memory.totalKb + memory.swapTotalKb);
    data.SetUInt64("tb_pcdx_memglbl_AvailPageFileKb", memory.availableKb + memory.swapFreeKb);
    data.SetUInt64("tb_pcdx_memglbl_TotalVirtualKb", kUserAddressSpace >> 10);
    data.SetUInt64("tb_pcdx_memglbl_AvailExtendedVirtualKb", 0);

    ProcProcessFigures process{};
    if (!ProcFacts_ReadProcess(&process)) return false;
    data.SetUInt64("tb_pcdx_memproc_PeakWorkingSetSizeKb", process.peakResidentKb);
    data.SetUInt64("tb_pcdx_memproc_WorkingSetSizeKb", process.residentKb);
    data.SetUInt64("tb_pcdx_memproc_QuotaPeakPagedPoolUsageKb", 0);
    data.SetUInt64("tb_pcdx_memproc_QuotaPagedPoolUsageKb", 0);
    data.SetUInt64("tb_pcdx_memproc_QuotaPeakNonPagedPoolUsageKb", 0);
    data.SetUInt64("tb_pcdx_memproc_QuotaNonPagedPoolUsageKb", 0);
    data.SetUInt64("tb_pcdx_memproc_PagefileUsageKb", process.dataKb);
    data.SetUInt64("tb_pcdx_memproc_PeakPagefileUsageKb", process.peakVirtualKb);

    uint64_t hash = 0;
    // A failed hash leaves out its two records only; the tree is still written and the answer does
    // not change.
    if (SystemInfo_ModuleHash(Process_GetImagePath(nullptr), &hash)) {
        data.SetUInt64("tb_module_hash", hash);
        // Padded to 16 digits, so the text has the same length for every hash.
        std::snprintf(text, sizeof text, "0x%016zx", static_cast<size_t>(hash));
        data.SetString("tb_module_hash_hex", text);
    }

    const SysInfoContainer* root = graphics->DiagnosticsRoot();
    if (root == nullptr) return false;
    DxDiag_WriteCrashData(nullptr, root, data);
    return true;
}
