#include "sound/banks.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/critical_section.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/soundkit/soundkit.h"
#include "shim/win32/performance_counter.h"
#include "sound/sound_server.h"

#include <atomic>
#include <mutex>

namespace sound::wwise {
namespace {

NameRegistry* PackageRegistry(wadContext* package) {
    return package != nullptr ? package->registry : nullptr;
}
wcUnloadActionList* PackageUnloadList(wadContext* package) {
    return package != nullptr ? &package->unloadList : nullptr;
}

BankPackageHooks g_hooks{PackageRegistry, PackageUnloadList, Mem_GlobalFree};

sysCriticalSection g_bankLock;
std::once_flag g_bankLockMade;
SoundBankRecord* g_pending[kPendingBankCapacity] = {};
uint32_t g_pendingCount = 0;
std::atomic<uint32_t> g_localizedLoaded{0};

struct BankLock {
    BankLock() { CriticalSection_Enter(BankLoadingLock()); }
    ~BankLock() { CriticalSection_Leave(BankLoadingLock()); }
    BankLock(const BankLock&) = delete;
    BankLock& operator=(const BankLock&) = delete;
};

uint64_t Now() {
    int64_t ticks = 0;
    win32::QueryPerformanceCounter(&ticks);
    return static_cast<uint64_t>(ticks);
}

// The kind is added as a signed number: a negative kind lowers the key.
uint64_t EventKey(uint64_t hash, int32_t kind) {
    return hash + static_cast<uint64_t>(static_cast<int64_t>(kind));
}

void ForgetPending(SoundBankRecord* record) {
    for (uint32_t i = 0; i < g_pendingCount; ++i)
        if (g_pending[i] == record) g_pending[i--] = g_pending[--g_pendingCount];
}

// Records whose bank the kit holds, loads or still has to unload. The kit keeps one bank per id
// and unloads by id, so a second record of such an id would take the first one's bank out from
// under it and leave the first unable to unload (its block then never goes).
constexpr uint32_t kHeldBankCapacity = 256;
SoundBankRecord* g_held[kHeldBankCapacity] = {};
uint32_t g_heldCount = 0;

bool HoldsKitBank(const SoundBankRecord* record) {
    return record->state == kBankLoadQueued || record->state == kBankLoaded ||
           record->state == kBankRegistered || record->state == kBankUnloadQueued;
}

bool BankIdHeld(uint32_t bankId) {
    for (uint32_t i = 0; i < g_heldCount; ++i)
        if (g_held[i]->bankId == bankId && HoldsKitBank(g_held[i])) return true;
    return false;
}

void ForgetHeld(SoundBankRecord* record) {
    for (uint32_t i = 0; i < g_heldCount; ++i)
        if (g_held[i] == record) g_held[i--] = g_held[--g_heldCount];
}

} // namespace

void SetBankPackageHooks(const BankPackageHooks& hooks) {
    g_hooks.registry = hooks.registry != nullptr ? hooks.registry : PackageRegistry;
    g_hooks.unloadList = hooks.unloadList != nullptr ? hooks.unloadList : PackageUnloadList;
    g_hooks.freeBlock = hooks.freeBlock != nullptr ? hooks.freeBlock : Mem_GlobalFree;
}

sysCriticalSection* BankLoadingLock() {
    std::call_once(g_bankLockMade, [] { CriticalSection_Init(&g_bankLock, "wwiseBankLoading", 100); });
    return &g_bankLock;
}

uint32_t LoadedLocalizedBankCount() {
    return g_localizedLoaded.load();
}

uint32_t PendingBankCount() {
    BankLock lock;
    return g_pendingCount;
}

bool QueueBankLoad(SoundBankRecord* record) {
    BankLock lock;
    soundkit::BankId id = 0;
    const soundkit::Result result =
        soundkit::LoadBank(record->Bank(), record->bankSize, &OnBankLoaded, record, id);
    record->state = result == soundkit::kSuccess ? kBankLoadQueued : kBankFailed;
    return result == soundkit::kSuccess;
}

bool QueueBankUnload(SoundBankRecord* record) {
    BankLock lock;
    const void* bytes = record->bankSize != 0 ? record->Bank() : nullptr;
    const soundkit::Result result = soundkit::UnloadBank(record->bankId, bytes, &OnBankUnloaded, record);
    if (result == soundkit::kNotInitialized) {
        // The kit has stopped (the sound server goes before the packages at exit), and stopping
        // let go of every bank it held: there is nothing left to wait for.
        record->state = kBankUnloaded;
        if (record->localized != 0) g_localizedLoaded.fetch_sub(1);
        return true;
    }
    if (result != soundkit::kSuccess) return false;
    record->state = kBankUnloadQueued;
    return true;
}

SoundBankRecord* LoadPackageBank(wadContext* package, void* block, size_t blockBytes, uint16_t* entryFlags,
                                 uint32_t entryWord) {
    BankRecordView view;
    const char* why = nullptr;
    if (!SoundBankRecord_Check(block, blockBytes, &view, &why)) {
        // Not even a record we can mark: nothing of it is read further.
        tb::DebugPrintf("sound: bank record refused: %s\n", why);
        if (block != nullptr && blockBytes >= kBankRecordHeaderBytes)
            static_cast<SoundBankRecord*>(block)->state = kBankFailed;
        if (entryFlags != nullptr) *entryFlags = static_cast<uint16_t>(*entryFlags & ~kResourceClientAlive);
        return nullptr;
    }
    auto* record = static_cast<SoundBankRecord*>(block);
    if (entryFlags != nullptr) *entryFlags |= kResourceHeldByClient | kResourceClientAlive;
    record->resourceWord = entryWord;
    record->package = package;
    record->bankId = view.bankId;

    wcUnloadActionList* unloads = g_hooks.unloadList(package);
    bool queued = false;
    {
        BankLock lock;
        // A bank the kit holds must stay tracked until its package lets it go: no room in the
        // pending list or the unload list refuses it before the kit sees it.
        if (g_pendingCount == kPendingBankCapacity) {
            tb::DebugPrintf("sound: bank %u refused: %u banks are loading\n", view.bankId,
                            kPendingBankCapacity);
            record->state = kBankFailed;
        } else if (unloads == nullptr || unloads->count >= kUnloadActionCapacity) {
            tb::DebugPrintf("sound: bank %u refused: its package's unload list is full\n", view.bankId);
            record->state = kBankFailed;
        } else if (BankIdHeld(view.bankId)) {
            tb::DebugPrintf("sound: bank %u refused: another record's bank of that id is loaded\n",
                            view.bankId);
            record->state = kBankFailed;
        } else if (g_heldCount == kHeldBankCapacity) {
            tb::DebugPrintf("sound: bank %u refused: %u banks are held\n", view.bankId, kHeldBankCapacity);
            record->state = kBankFailed;
        } else if (QueueBankLoad(record)) {
            g_pending[g_pendingCount++] = record;
            g_held[g_heldCount++] = record;
            queued = true;
        } else {
            tb::DebugPrintf("sound: the kit refused bank %u\n", view.bankId);
        }
    }
    if (!queued) {
        // A localized bank stays the package's for a later voice switch; its unloader lets the
        // block go with the package.
        if (record->localized != 0 && unloads != nullptr && unloads->count < kUnloadActionCapacity) {
            unloads->Add(new BankUnloader(record));
            return record;
        }
        if (entryFlags != nullptr) *entryFlags = static_cast<uint16_t>(*entryFlags & ~kResourceClientAlive);
        return nullptr;
    }
    // Room was checked under the lock; the list lets it go with delete once the bank is out.
    unloads->Add(new BankUnloader(record));
    return record;
}

bool RequeueBankLoad(SoundBankRecord* record) {
    BankLock lock;
    if (record->state != kBankUnloaded) return false;
    bool held = false;
    for (uint32_t i = 0; i < g_heldCount; ++i) held = held || g_held[i] == record;
    if (g_pendingCount == kPendingBankCapacity || BankIdHeld(record->bankId) ||
        (!held && g_heldCount == kHeldBankCapacity)) {
        tb::DebugPrintf("sound: bank %u refused again: no room or its id is held\n", record->bankId);
        record->state = kBankFailed;
        return false;
    }
    record->loadFailed = 0;
    if (!QueueBankLoad(record)) {
        tb::DebugPrintf("sound: the kit refused bank %u again\n", record->bankId);
        return false;
    }
    g_pending[g_pendingCount++] = record;
    if (!held) g_held[g_heldCount++] = record;
    return true;
}

void OnBankLoaded(soundkit::BankId, const void*, soundkit::Result result, soundkit::PoolId, void* cookie) {
    auto* record = static_cast<SoundBankRecord*>(cookie);
    if (record == nullptr) return;
    BankLock lock;
    if (result != soundkit::kSuccess) {
        // An unload already queued keeps its state: its callback is still to come.
        record->loadFailed = 1;
        if (record->state != kBankUnloadQueued) record->state = kBankFailed;
        return;
    }
    if (record->state != kBankUnloadQueued) record->state = kBankLoaded;
    if (record->localized != 0) g_localizedLoaded.fetch_add(1);
}

void OnBankUnloaded(soundkit::BankId, const void*, soundkit::Result result, soundkit::PoolId, void* cookie) {
    auto* record = static_cast<SoundBankRecord*>(cookie);
    if (record == nullptr) return;
    BankLock lock;
    if (result != soundkit::kSuccess) {
        // A bank whose load failed meanwhile was never the kit's: nothing is left to wait for.
        if (record->state == kBankFailed || record->loadFailed != 0) {
            record->state = kBankUnloaded;
            return;
        }
        // Kept queued: the package keeps waiting and its memory stays with the kit.
        tb::DebugPrintf("sound: the kit failed to unload bank %u; its package memory is kept\n",
                        record->bankId);
        return;
    }
    record->state = kBankUnloaded;
    if (record->localized != 0) g_localizedLoaded.fetch_sub(1);
}

void ProcessFinishedBankLoads() {
    BankLock lock;
    for (uint32_t i = 0; i < g_pendingCount;) {
        SoundBankRecord* record = g_pending[i];
        if (record->state == kBankLoadQueued) {
            ++i;
            continue;
        }
        g_pending[i] = g_pending[--g_pendingCount];
        if (record->state == kBankLoaded) RegisterBankEvents(record);
    }
}

void RegisterBankEvents(SoundBankRecord* record) {
    BankLock lock;
    if (NameRegistry* registry = g_hooks.registry(record->package)) {
        SoundEventClient* events = record->Events();
        for (uint32_t i = 0; i < record->eventCount; ++i) {
            const uint64_t key = EventKey(events[i].nameHash, events[i].kind);
            if (registry->tree.Find(key) == nullptr) registry->tree.Insert(&events[i], key);
        }
    }
    record->state = kBankRegistered;
    tb::DebugPrintf("sound: bank %u loaded, %u events registered\n", record->bankId, record->eventCount);
}

void UnregisterBankEvents(SoundBankRecord* record) {
    BankLock lock;
    if (NameRegistry* registry = g_hooks.registry(record->package)) {
        SoundEventClient* events = record->Events();
        for (uint32_t i = 0; i < record->eventCount; ++i) {
            HashIdNode* node = registry->tree.Find(EventKey(events[i].nameHash, events[i].kind));
            // Only our own entry: another bank that registered the key first keeps it.
            if (node != nullptr && node->value == &events[i]) registry->tree.Erase(node);
        }
    }
    record->state = kBankLoaded;
}

bool StartBankUnload(SoundBankRecord* record) {
    BankLock lock;
    switch (record->state) {
    case kBankRegistered:
        UnregisterBankEvents(record);
        [[fallthrough]];
    case kBankLoadQueued:
    case kBankLoaded:
        QueueBankUnload(record);
        return false;
    case kBankUnloaded:
        return true;
    case kBankFailed:
        record->state = kBankUnloaded;
        return true;
    default:
        return false;
    }
}

BankUnloader::BankUnloader(SoundBankRecord* record) : record(record) {}

BankUnloader::~BankUnloader() {
    // A failed load that never left the pending list must not be read after its block goes.
    {
        BankLock lock;
        ForgetPending(record);
        ForgetHeld(record);
    }
    if (record->state == kBankUnloaded && record->loadFailed == 0)
        tb::DebugPrintf("sound: bank %u unloaded with its package\n", record->bankId);
    g_hooks.freeBlock(record);
}

bool BankUnloader::Run(uint64_t now) {
    HistoryEntry& entry = history[historyIndex];
    entry.time = now;
    entry.before = record->state;
    const bool done = StartBankUnload(record);
    entry.after = record->state;
    historyIndex = (historyIndex + 1) % kHistorySize;
    return done;
}

bool BankUnloader::Unload(bool asked) {
    if (!asked) return true;
    const uint64_t now = Now();
    if (unloadCalls++ == 0) firstUnload = now;
    lastUnload = now;
    BankLock lock;
    return Run(now);
}

bool BankUnloader::FinishUnload(bool asked) {
    if (!asked) return true;
    const uint64_t now = Now();
    if (finishCalls++ == 0) firstFinish = now;
    lastFinish = now;
    BankLock lock;
    // Anything but a queued or finished unload asks again (a load that failed meanwhile ends here).
    if (record->state != kBankUnloadQueued && record->state != kBankUnloaded) {
        ++reissued;
        Run(now);
    }
    return record->state == kBankUnloaded;
}

void* goFindClientByHash(uint64_t hash, int32_t kind, wadContext* package) {
    if (hash == 0) return nullptr;
    const uint64_t key = EventKey(hash, kind);
    if (package != nullptr) return wadContext::LookupByHash(package, key);
    wadServer* wads = wadServer_Get();
    wadContext* current = nullptr;
    if (Server* server = GetServer(); server != nullptr)
        current = static_cast<wadContext*>(server->currentPackage);
    if (current == nullptr && wads != nullptr) current = wads->CurrentWad();
    if (current != nullptr)
        if (void* found = wadContext::LookupByHash(current, key)) return found;
    // Then the other loaded packages.
    if (wads == nullptr) return nullptr;
    for (int32_t i = 0; i < wads->activeContexts.count; ++i) {
        auto* wad = static_cast<wadContext*>(wads->activeContexts.entries[i]);
        if (wad == nullptr || wad == current || wad->registry == nullptr) continue;
        if (void* found = wad->registry->Find(key)) return found;
    }
    return nullptr;
}

} // namespace sound::wwise

void* Registry_FindByName(const char* name, int32_t kind) {
    if (name == nullptr) return nullptr;
    return sound::wwise::goFindClientByHash(StringHash64NoCase(name), kind, nullptr);
}
