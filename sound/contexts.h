// The sound server's contexts: one per package and per game-object group that asks for one.
// A package's first sound context is its WwiseWadContext: it loads the package's sound banks
// (records of kind 1) and keeps the package's "LevelSound" record, found when the package's
// second sound context is made. Emitter, portal, position and graph records (kinds 2, 4, 5, 6)
// become data-component clients; regions (kind 3) come from the "LevelSound" record.
//
//   svrClient* context = server->Create(&contextParm, nullptr);   // NewContext
//   svrCreateParmFor(chunkHeader, bankRecord);                     // the bank is queued
#pragma once

#include "framework/server/svr_context.h"
#include "sound/emitter.h"
#include "sound/regions.h"

#include <cstdint>

class wadContext;
struct MemPool;

namespace sound::wwise {

constexpr int32_t kSoundClientKinds = 7;
constexpr int32_t kAssetLevelSound = 671;

enum eSoundClientKind : uint8_t {
    kSoundClientBank = 1,
    kSoundClientEmitter = 2,
    kSoundClientRegion = 3,
    kSoundClientPortal = 4,
    kSoundClientPosition = 5,
    kSoundClientGraph = 6,
};

class Context : public svrContext<svrArrayListContainer<kSoundClientKinds>> {
public:
    /// Belongs to the package current on the package server; gives the package's
    /// WwiseWadContext its "LevelSound" record when it has none yet.
    explicit Context(const svrMultiClientParm* contextParm);

    /// Emitter, portal, position and graph records become data-component parms of their types.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    /// Emitters take their instances from the context's pool.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;
    /// A graph takes one of the server's active-graph slots (none when all four are taken).
    bool CanActivateClient(svrClientList* client) override;
    /// A graph leaves its slot; its zones leave every emitter.
    bool CanDeactivateClient(svrClientList* client) override;
    /// Portals and graphs resolve their references once; a portal then follows its object.
    void UpdateClient(svrClientList* client, void* updateArg) override;

    /// Frees the emitter parms the context made (the loader never releases client parms).
    ~Context() override;

    /// While held, a deleted context's parms outlive it; letting go frees them.
    static void HoldParms(bool hold);

    wadContext* package = nullptr;
    InstancePool instances;
    /// The client pools: the context's own (a package can go before its sound contexts, so
    /// pools tracked with the package would go under live clients).
    enum ePool : uint8_t { kPoolEmitters, kPoolPortals, kPoolGraphs, kPoolPositions, kPoolCount };
    MemPool* pools[kPoolCount] = {};
    bool ownsPools = false;

    struct OwnedParm;

private:
    /// Pools in the current heap, as the clients' memory was before.
    void TakePools();
    OwnedParm* parms_ = nullptr;
};

class WwiseWadContext final : public Context {
public:
    explicit WwiseWadContext(const svrMultiClientParm* contextParm);
    /// The package forgets it.
    ~WwiseWadContext() override;

    /// Bank records are loaded into the kit; the others go to Context.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;

    const void* levelSound = nullptr;
    /// The region clients of `levelSound`, made with the package's second sound context.
    LevelSoundRegions* regions = nullptr;
};

/// The "LevelSound" record (type 671) of the package, or null.
const void* FindLevelSound(wadContext* package);
/// Whether the record, its region array and their texts lie in the package data that holds it.
bool LevelSoundHoldsUp(wadContext* package, const void* levelSound);

} // namespace sound::wwise
