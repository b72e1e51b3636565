// Package sound banks: a bank record is loaded into the kit from its package's memory, its
// events are registered in the package's name registry once the kit reports the load, and it
// leaves through the package's unload list (BankUnloader). goFindClientByHash finds the
// registered records by name hash and kind.
//
//   SoundBankRecord* bank = LoadPackageBank(package, block, bytes, &entryFlags, entryWord);
//   ProcessFinishedBankLoads();                 // each frame: registers what finished loading
//   void* event = goFindClientByHash(hash, 1, package);
//
// Bank states and the pending list are shared with the kit's bank thread under the
// "wwiseBankLoading" lock.
#pragma once

#include "resources/wad_unload.h"
#include "shim/soundkit/soundkit.h"
#include "sound/bank_record.h"

#include <cstddef>
#include <cstdint>

class wadContext;
struct NameRegistry;
struct sysCriticalSection;

namespace sound::wwise {

/// One event a bank registers (72 bytes): found by name hash + kind (1 play, 2 stop).
struct SoundEventClient {
    uint64_t nameHash;
    int32_t kind;
    uint32_t kitEvent;
    const char* name;
    uint8_t emitterData[48];
};
static_assert(sizeof(SoundEventClient) == kSoundEventClientBytes);

/// The head of a package's bank block; the event records follow, the kit's bytes at bankOffset.
struct SoundBankRecord {
    uint32_t typeWord;   // byte 0 server 11, byte 2 kind 1
    uint32_t loadFailed; // set by a failed load callback (the package leaves these bytes unused)
    uint32_t reserved0;
    uint32_t eventCount;
    uint32_t bankOffset;
    uint32_t bankSize;
    uint32_t localized;
    uint32_t resourceWord; // copied from the package's resource entry
    uint32_t bankId;       // byte 12 of the bank bytes
    uint32_t state;        // eSoundBankState
    wadContext* package;
    char bankName[56]; // the bank file's base name, NUL-terminated within the field (the voice reload)

    SoundEventClient* Events() { return reinterpret_cast<SoundEventClient*>(this + 1); }
    const uint8_t* Bank() const { return reinterpret_cast<const uint8_t*>(this) + bankOffset; }
};
static_assert(sizeof(SoundBankRecord) == kBankRecordHeaderBytes);

constexpr uint32_t kPendingBankCapacity = 128;
// The chunk header's marks: a client holds the record, and the block is no longer the loader's.
constexpr uint16_t kResourceHeldByClient = 0x1000;
constexpr uint16_t kResourceClientAlive = 0x4000;

/// Where a bank's package keeps its names and unload actions, and how its block is freed.
/// Defaults: the package's registry and unload list, Mem_Free. Tests give their own.
struct BankPackageHooks {
    NameRegistry* (*registry)(wadContext* package) = nullptr;
    wcUnloadActionList* (*unloadList)(wadContext* package) = nullptr;
    void (*freeBlock)(void* block) = nullptr;
};
void SetBankPackageHooks(const BankPackageHooks& hooks);

/// The lock ("wwiseBankLoading", spin 100, re-entrant), made on first use.
sysCriticalSection* BankLoadingLock();
uint32_t LoadedLocalizedBankCount();
uint32_t PendingBankCount();

/// A bank record of a package handed to the sound server: checked, queued in the kit and
/// given an unloader in the package's unload list. The record when the package keeps it as a
/// client (queued, or refused but localized), else null (the resource entry's 0x4000 cleared).
SoundBankRecord* LoadPackageBank(wadContext* package, void* block, size_t blockBytes, uint16_t* entryFlags,
                                 uint32_t entryWord);

/// Registers the events of banks whose load finished; a failed bank just leaves the list.
void ProcessFinishedBankLoads();
/// True when the bank is gone from the kit (unloaded, or it never loaded).
bool StartBankUnload(SoundBankRecord* record);
void RegisterBankEvents(SoundBankRecord* record);
void UnregisterBankEvents(SoundBankRecord* record);
bool QueueBankLoad(SoundBankRecord* record);
bool QueueBankUnload(SoundBankRecord* record);
/// A localized bank whose kit bytes were read again (the voice switch): queued in the kit and
/// listed pending as at its first load, with no second unloader. False (state kBankFailed) when
/// the kit, the pending list or another record of its id refuses it.
bool RequeueBankLoad(SoundBankRecord* record);

/// The kit's bank callbacks (bank thread); cookie = the record.
void OnBankLoaded(soundkit::BankId bank, const void* memory, soundkit::Result result, soundkit::PoolId pool,
                  void* cookie);
void OnBankUnloaded(soundkit::BankId bank, const void* memory, soundkit::Result result, soundkit::PoolId pool,
                    void* cookie);

/// Releases one bank when its package unloads; its destructor frees the bank's block.
class BankUnloader : public wadUnloadParm {
public:
    explicit BankUnloader(SoundBankRecord* record);
    ~BankUnloader() override;
    bool Unload(bool asked) override;
    bool FinishUnload(bool asked) override;
    bool ShouldDelete(bool asked) override { return asked; }
    bool ShouldKeep(bool asked) override { return !asked; }

    struct HistoryEntry {
        uint64_t time = 0;
        uint32_t before = kBankNoState;
        uint32_t after = kBankNoState;
    };
    static constexpr uint32_t kHistorySize = 10;

    SoundBankRecord* record;
    uint64_t firstUnload = 0, lastUnload = 0, firstFinish = 0, lastFinish = 0;
    uint32_t unloadCalls = 0, finishCalls = 0, reissued = 0;
    uint32_t historyIndex = 0;
    HistoryEntry history[kHistorySize];

private:
    bool Run(uint64_t now);
};

/// The registered record of (hash, kind): in the package, else in the sound server's or the
/// package server's current package, then in the first other active package that holds it.
void* goFindClientByHash(uint64_t hash, int32_t kind, wadContext* package);

} // namespace sound::wwise

/// The record of the case-insensitive name and kind in any package (goFindClientByHash of the
/// name's upper-case 64-bit hash; bytes of 0x80 and above are hashed as they are); null for a
/// null or empty name.
void* Registry_FindByName(const char* name, int32_t kind);
