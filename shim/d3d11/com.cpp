/*
 * Keeps layer objects alive through one 64-bit atomic that packs both reference counts, and tracks
 * their births and deaths in a registry. The constructor registers an object and may take an
 * internal reference on its owner. Release runs the hook after the last external reference, then
 * goes through ReleaseInternalRef, which deletes the object once both halves are zero. The
 * destructor moves the record from the live map to a bounded ring of deaths before letting go of
 * the owner. One mutex guards map, ring and id counter; the counts, present index and thread
 * numbers are atomics outside it.
 */
#include "shim/d3d11/com.h"

#include "shim/d3d11/diagnostics.h"
#include "shim/win32/process_allocator.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

namespace dxgi {
namespace {

// One internal reference in the packed count: two external and three internal references read as
// 0x0000000300000002. A single compare with zero therefore tests both halves at once.
constexpr uint64_t kInternalOne = uint64_t{1} << 32;
constexpr size_t kDeathHistory = 65536;

const char* const kKindNames[] = {
    "ID3D11Device",
    "ID3D11DeviceContext",
    "ID3D11Buffer",
    "ID3D11Texture1D",
    "ID3D11Texture2D",
    "ID3D11Texture3D",
    "ID3D11ShaderResourceView",
    "ID3D11UnorderedAccessView",
    "ID3D11RenderTargetView",
    "ID3D11DepthStencilView",
    "ID3D11VertexShader",
    "ID3D11PixelShader",
    "ID3D11GeometryShader",
    "ID3D11ComputeShader",
    "ID3D11InputLayout",
    "ID3D11BlendState",
    "ID3D11RasterizerState",
    "ID3D11DepthStencilState",
    "ID3D11SamplerState",
    "ID3D11Query",
    "ID3D11ShaderReflection",
    "IDXGIFactory",
    "IDXGIAdapter",
    "IDXGIOutput",
    "IDXGISwapChain",
    "IDxDiagProvider",
    "IDxDiagContainer",
};
// Catches a missing name but not a misplaced one: the table is indexed by the enum value, so a new
// kind needs its name at the same position.
static_assert(std::size(kKindNames) == static_cast<size_t>(ObjectKind::kCount));

struct LiveEntry {
    LayerObject* object;
    ObjectRecord record;
};

struct Registry {
    std::mutex lock;
    // Starts at 1 because an ownerId of 0 means no owner.
    uint64_t nextId = 1;
    // Process memory: objects come and go under any engine heap, and the history outlives them.
    std::map<uint64_t, LiveEntry, std::less<>, win32::ProcessAllocator<std::pair<const uint64_t, LiveEntry>>>
        live; // ordered by id, so reports list objects in creation order
    std::vector<ObjectRecord, win32::ProcessAllocator<ObjectRecord>> deaths; // ring of kDeathHistory
    size_t nextDeath = 0;
};

Registry& GetRegistry() {
    return win32::ProcessStatic<Registry>();
}

std::atomic<uint64_t> g_presentIndex{0};
std::atomic<uint32_t> g_nextThreadIndex{1};

} // namespace

const char* ObjectKindName(ObjectKind kind) {
    const size_t index = static_cast<size_t>(kind);
    return index < std::size(kKindNames) ? kKindNames[index] : "unknown";
}

// The new object starts with one external reference, which belongs to its creator. The lock is
// taken twice, so another thread may register a later id in between; the map's order by id still
// gives creation order.
LayerObject::LayerObject(ObjectKind kind, LayerObject* owner, bool holdOwner)
    : counts_(1), id_([&] {
          Registry& registry = GetRegistry();
          std::lock_guard guard(registry.lock);
          return registry.nextId++;
      }()),
      kind_(kind), owner_(owner), holdsOwner_(holdOwner && owner != nullptr) {
    if (holdsOwner_) owner_->AddInternalRef();
    ObjectRecord record{};
    record.id = id_;
    record.kind = kind;
    record.ownerId = owner != nullptr ? owner->LayerId() : 0;
    record.createdPresent = CurrentPresentIndex();
    record.createdThread = CallingThreadIndex();
    record.alive = true;
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.lock);
    registry.live.emplace(id_, LiveEntry{this, record});
}

LayerObject::~LayerObject() {
    Registry& registry = GetRegistry();
    {
        std::lock_guard guard(registry.lock);
        auto found = registry.live.find(id_);
        if (found != registry.live.end()) {
            ObjectRecord record = found->second.record;
            registry.live.erase(found);
            record.alive = false;
            record.diedPresent = CurrentPresentIndex();
            record.diedThread = CallingThreadIndex();
            if (registry.deaths.size() < kDeathHistory) {
                registry.deaths.push_back(record);
            } else {
                registry.deaths[registry.nextDeath] = record;
            }
            // Advances while the ring is still filling too: the 65,536th death is appended at
            // index 65535 and wraps this to 0, so the next one overwrites the oldest record.
            registry.nextDeath = (registry.nextDeath + 1) % kDeathHistory;
        }
    }
    // Must stay outside the lock's scope: this may delete the owner, whose own destructor takes
    // the same non-recursive mutex.
    if (holdsOwner_) owner_->ReleaseInternalRef();
}

HRESULT LayerObject::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    void* found = riid == IUnknown::kIid ? static_cast<IUnknown*>(this) : FindInterface(riid);
    *object = found;
    if (found == nullptr) return E_NOINTERFACE;
    // Every interface of a layer object is the object itself or a facet that forwards here.
    static_cast<IUnknown*>(found)->AddRef();
    return S_OK;
}

ULONG LayerObject::AddRef() {
    return static_cast<ULONG>(counts_.fetch_add(1, std::memory_order_relaxed) + 1);
}

// The zero test is repeated whenever the exchange fails, because subtracting from an empty
// external half would borrow from the internal one. With one external reference and no internal
// ones, the count goes 1, 0, then 1 << 32 during the hook, and back to 0, which deletes the
// object.
ULONG LayerObject::Release() {
    uint64_t counts = counts_.load(std::memory_order_relaxed);
    do {
        if (static_cast<ULONG>(counts) == 0) {
            d3d11::ReportDebugMessage(d3d11::MessageSeverity::kError, d3d11::Method::kRelease,
                                      "Release of %s (id %llu) that holds no reference",
                                      ObjectKindName(kind_), static_cast<unsigned long long>(id_));
            return 0;
        }
    } while (!counts_.compare_exchange_weak(counts, counts - 1, std::memory_order_acq_rel));
    const ULONG left = static_cast<ULONG>(counts - 1);
    if (left == 0) {
        counts_.fetch_add(kInternalOne, std::memory_order_relaxed); // alive across the hook
        OnLastExternalRelease();
        ReleaseInternalRef();
    }
    return left;
}

// A plain increment could revive an object whose deletion has begun, so zero is checked within the
// exchange loop. An object held only by internal references still succeeds.
bool LayerObject::TryAddRef() {
    uint64_t counts = counts_.load(std::memory_order_relaxed);
    do {
        if (counts == 0) return false;
    } while (!counts_.compare_exchange_weak(counts, counts + 1, std::memory_order_acq_rel));
    return true;
}

ULONG LayerObject::ExternalRefs() const {
    return static_cast<ULONG>(counts_.load(std::memory_order_relaxed));
}

ULONG LayerObject::InternalRefs() const {
    return static_cast<ULONG>(counts_.load(std::memory_order_relaxed) >> 32);
}

void LayerObject::AddInternalRef() {
    counts_.fetch_add(kInternalOne, std::memory_order_relaxed);
}

void LayerObject::ReleaseInternalRef() {
    // fetch_sub returns the value before the subtraction, so equality means this was the last
    // internal reference and no external one was left.
    if (counts_.fetch_sub(kInternalOne, std::memory_order_acq_rel) == kInternalOne) delete this;
}

void LayerObject::Describe(char* text, size_t capacity) const {
    std::snprintf(text, capacity, "%s", ObjectKindName(kind_));
}

void* LayerObject::FindInterface(REFIID) {
    return nullptr;
}

bool FindObjectRecord(uint64_t id, ObjectRecord* record) {
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.lock);
    auto found = registry.live.find(id);
    if (found != registry.live.end()) {
        *record = found->second.record;
        return true;
    }
    // A linear scan under the lock, up to 65,536 records for an id that is not found; `record` is
    // then left untouched.
    for (const ObjectRecord& dead : registry.deaths) {
        if (dead.id != id) continue;
        *record = dead;
        return true;
    }
    return false;
}

size_t GetLiveObjectCount() {
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.lock);
    return registry.live.size();
}

void ResetObjectHistory() {
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.lock);
    registry.deaths.clear();
    // Goes back to 0 together with the clear, so that it points at the oldest record again once
    // the ring has refilled.
    registry.nextDeath = 0;
}

std::vector<LeakEntry> ReportLiveObjects(const LayerObject* owner) {
    Registry& registry = GetRegistry();
    std::vector<LeakEntry> report;
    std::lock_guard guard(registry.lock);
    for (const auto& [id, entry] : registry.live) {
        // Matches direct children only; an object owned by one of the owner's children is not
        // listed.
        if (owner != nullptr && entry.object->Owner() != owner) continue;
        LeakEntry leak{};
        leak.id = id;
        leak.kind = entry.record.kind;
        leak.refs = entry.object->ExternalRefs();
        leak.internalRefs = entry.object->InternalRefs();
        // Runs with the registry locked, so an override of Describe must not create or destroy
        // layer objects or look up records: that would deadlock.
        entry.object->Describe(leak.text, sizeof(leak.text));
        report.push_back(leak);
    }
    return report;
}

uint64_t CurrentPresentIndex() {
    return g_presentIndex.load(std::memory_order_relaxed);
}

void AdvancePresentIndex() {
    g_presentIndex.fetch_add(1, std::memory_order_relaxed);
}

uint32_t CallingThreadIndex() {
    // Initialised on each thread's first call, so a thread keeps its number for life and later
    // threads never get it again short of the counter wrapping.
    thread_local uint32_t index = g_nextThreadIndex.fetch_add(1, std::memory_order_relaxed);
    return index;
}

} // namespace dxgi
