// libFuzzer target of level entities: the input makes a tEntity record (fuzzed kind, sub-kind,
// zone and up to eight properties of fuzzed code: lengths, truncated instructions, declarations),
// creates its client in an entity context, activates and starts it, reads its properties through
// the typed call-outs and the marker test, applies fuzzed override messages (short, unterminated,
// lengths past the end) and runs of link paths, restores fuzzed clock blocks in both layouts, runs a few
// frames and removes the client. Zone hits of a scripted collector (fuzzed indices, blend modes, values,
// region hits, more than 24 zones) reach the marker pass with a marker on a second object. The
// object is spawned and despawned as an entity's, and state-machine overrides are made for
// creators of fuzzed names and instance sizes. Nothing may read outside the input or leave a
// record taken.
#include "cinematics/game_module.h"
#include "cinematics/level_data_module.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_overlaps.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_zone_flags.h"
#include "gameobjects/go_records.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_expr_test_support.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/creatures/hfsm.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "script/natives/level_natives.h"
#include "testsupport/small_memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const char* const kNames[] = {"Enabled",   "ResponseDelay", "RefractoryPeriod", "DelayedEnable", "Execute",
                              "MarkerID",  "EventID",       "Var0",             "Var1",          "DebugString",
                              "TweakName", "StringParm",    "TransientMessageID", "CreateInitially"};

// The fuzzed creator: its instance-data size is the input's.
constexpr uint32_t kMostInstanceBytes = 1024;
uint32_t g_instanceBytes = 0;
class FuzzCreator final : public HFSMCreatorBase {
public:
    hfsMachine* CreateMachine(goGameObject*) override { return nullptr; }
    const char* GetName() const override { return "FuzzMachine"; }
    uint32_t GetInstanceDataSize() const override { return g_instanceBytes; }
    uint32_t GetMachineNameCount() const override { return 0; }
    void GetMachineName(uint64_t*, uint32_t) const override {}
};

std::vector<collision::OverlapEntry>& Hits() {
    static std::vector<collision::OverlapEntry> hits;
    return hits;
}

struct World {
    World() {
        testsupport::StartSmallMemory();
        static std::unique_ptr<unsigned char[]> nodes(new unsigned char[(1 << 20) + 16]);
        HashIdNodePool_Init(
            reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(nodes.get()) + 15) & ~uintptr_t(15)), 1 << 20);
        svrClearServerTable();
        constexpr uint32_t kBytes = 16u << 20;
        block.reset(new uint64_t[kBytes / 8]);
        zone = Mem_CreateHeap(block.get(), kBytes, "EntityFuzz", nullptr);
        if (zone == nullptr) std::abort();
        Mem_PushHeap(zone);
        dc::InstallSchema();
        bhvr_expr_test::CountingHeap::Install();
        static const sliDataAssetFinders finders = {[](wadContext*) -> const void* { return nullptr; },
                                                    []() -> const void* { return nullptr; }};
        sliDataModules_SetAssetFinders(&finders);
        LevelDataModule_StartUp();
        GlobalDataModule_StartUp();
        sliModules_Register(kSliLevelEntityModules, 0, &GameModule_Instance());
        LevelNatives_Install();
        static const EntityNeighbours neighbours = {
            [] { return true; },
            [] { return 0.25f; },
            [](const float*, collision::OverlapCollector* hits) {
                hits->count = 0;
                for (const collision::OverlapEntry& e : Hits())
                    if (hits->count < collision::OverlapCollector::kCapacity) hits->entries[hits->count++] = e;
                return hits->count;
            },
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            [](const svrContextBase*) -> const char* { return "WAD_Fuzz"; },
            [](const svrContextBase*) { return true; },
            nullptr,
            nullptr,
            nullptr,
            [](const goGameObject*) { return true; },
            [](const goGameObject*, const collision::OverlapEntry&) {},
        };
        EntityNeighbours_Install(&neighbours);
        svrImmediateScope immediate;
        server = new EntityServer;
        server->Register();
        contextParm.typeWord = uint32_t(EntityServer::kServerId) | kSvrContextBit;
        context = static_cast<EntityContext*>(server->Create(&contextParm, nullptr));
        if (context == nullptr) std::abort();
        context->ownerPackage = reinterpret_cast<svrContextBase*>(uintptr_t(0x10000)); // compared only
        server->Activate(context);
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
        volume = new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
        box = new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
        volume->stateFlags |= kSvrStateActive;
        box->stateFlags |= kSvrStateActive;
        static FuzzCreator creator;
        if (HFTB_AddCreator(&creator) == kHftbNone) std::abort();
    }
    goInstanceRecord record{};
    goGameObject* volume = nullptr; // the zones' owner
    goGameObject* box = nullptr;    // carries the marker
    std::unique_ptr<uint64_t[]> block;
    HeapZone* zone = nullptr;
    EntityServer* server = nullptr;
    svrMultiClientParm contextParm{};
    EntityContext* context = nullptr;
};

World& TheWorld() {
    static World world;
    return world;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    /// The next n bytes (fewer at the end), as their own allocation so that reads past them show.
    std::vector<uint8_t> Bytes(size_t n) {
        n = n < size - at ? n : size - at;
        std::vector<uint8_t> out(data + at, data + at + n);
        at += n;
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    Reader in{data, size};
    svrImmediateScope immediate;
    alignas(16) dc::tEntity record{};
    record.Type = static_cast<uint16_t>(in.Byte() % 17);
    record.Policy = in.Byte() % 8;
    record.VolumeID = in.Byte();
    const int properties = in.Byte() % 9;
    std::vector<std::vector<uint8_t>> codes;
    std::vector<dc::tEntity_tEntityCode> rows;
    codes.reserve(properties);
    for (int i = 0; i < properties; ++i) {
        const char* name = kNames[in.Byte() % std::size(kNames)];
        codes.push_back(in.Bytes(in.Byte()));
        dc::tEntity_tEntityCode row{};
        row.Name = StringHash64NoCase(name);
        row.SourceCode = name;
        row.ByteCode.Set(codes.back().empty() ? nullptr : codes.back().data(), uint32_t(codes.back().size()));
        rows.push_back(row);
    }
    record.Parameter.Set(rows.empty() ? nullptr : rows.data(), uint32_t(rows.size()));
    dc::ClientBase::ClientParmBase parm;
    if (!dc::InitTypeParm(&parm, EntityServer::kServerId, "Fuzzed", &record, dc::TypeNumberOf<dc::tEntity>::value))
        std::abort();
    parm.typeWord = EntityServer::kServerId;
    w.server->PushContext(w.context);
    const uint8_t zoneByte = in.Byte();
    svrClient* made = w.server->Create(&parm, (zoneByte & 1) != 0 ? w.volume : nullptr);
    w.server->PopContext();
    auto* entity = static_cast<EntityClient*>(static_cast<goClient*>(static_cast<svrClientList*>(made)));
    if (entity == nullptr) std::abort();
    w.server->Activate(entity);

    (void)LevelScript_CallBool(entity, "Enabled", true);
    (void)LevelScript_CallFloat(entity, "ResponseDelay", 0.0f);
    (void)LevelScript_CallRef(entity, "MarkerID");
    sliString_Drop(LevelScript_CallString(entity, "DebugString"));
    (void)EntityClient_MatchesMarker(entity, nullptr);
    (void)EntityClient_DeclareVariables(entity, "Var1");
    if (entity->EntityKind() == kEntityKindWithBlock) EntityClient_BuildVarWatchList(entity);

    // Override messages: a length byte, then that many bytes of message.
    for (int i = 0; i < 3 && in.at < in.size; ++i) {
        std::vector<uint8_t> message = in.Bytes(in.Byte());
        (void)EntityClient_ApplyUpdate(entity, message.empty() ? nullptr : message.data(), uint32_t(message.size()));
    }
    // A run of link paths (unterminated, past its length, duplicates), kept unresolved: no
    // package while they are added, and gone before the stand-in package is back.
    {
        std::vector<uint8_t> paths = in.Bytes(in.Byte());
        EntityContext* own = Entity_GetContext(entity);
        svrContextBase* package = own != nullptr ? own->ownerPackage : nullptr;
        if (own != nullptr) own->ownerPackage = nullptr;
        (void)EntityClient_AddLinks(entity,
                                    paths.empty() ? nullptr : reinterpret_cast<const char*>(paths.data()),
                                    uint32_t(paths.size()), nullptr);
        EntityClient_RemoveDuplicateLinks(entity);
        PtrList_Clear(&entity->dynamicLinks);
        if (own != nullptr) own->ownerPackage = package;
    }
    (void)LevelScript_CallFloat(entity, "ResponseDelay", 0.0f);
    // The player's spawn at the fuzzed entity: the entities of its id and its place. (Its schedule
    // is left out: a firing transmitter would read the stand-in package.)
    void* spawns[4] = {};
    (void)EntityPlayer_EntitiesWithId(entity->entitySubId, spawns, 4);
    Mat44 place = Mat44_Identity();
    bool snap = true;
    float delay = 0.0f;
    (void)EntityPlayer_SpawnPlacement(entity, &place, &snap, &delay);
    Event_Post(static_cast<uint16_t>(LevelScript_CallTyped(entity, "EventID", 0, kSliInt)), 0, 0, 0, nullptr, -1,
               nullptr);
    // Zone hits: the marker's id and flags, then up to 40 hits.
    if ((zoneByte & 2) != 0) w.volume->state |= kGoStateZoneCallbacks;
    else w.volume->state &= ~kGoStateZoneCallbacks;
    UIMarkerElement* marker = Marker_Create(w.box, 0, in.Byte(), nullptr, w.context, (zoneByte & 4) != 0);
    if (marker != nullptr) marker->flags |= kMarker_ZoneDetection | ((zoneByte & 8) != 0 ? kMarker_Player : 0u);
    Hits().clear();
    for (int i = 0, n = in.Byte() % 41; i < n; ++i) {
        collision::OverlapEntry e{};
        const uint8_t key = in.Byte();
        e.object = (key & 0x80) != 0 ? nullptr : w.volume;
        e.key = key == 0xff ? 0xffff + in.Byte() : key & 0x3f;
        e.mode = in.Byte() % 4;
        uint8_t bits[12];
        for (uint8_t& b : bits) b = in.Byte();
        std::memcpy(&e.maximum, bits, 4);
        std::memcpy(&e.product, bits + 4, 4);
        std::memcpy(&e.sum, bits + 8, 4);
        Hits().push_back(e);
    }
    for (int frame = 0; frame < 3; ++frame) {
        w.server->Update(nullptr);
        if (frame == 1) Hits().resize(Hits().size() / 2); // some zones are left
    }
    if (marker != nullptr) Marker_MarkRemoved(marker, (zoneByte & 16) != 0);
    for (int frame = 0; frame < 2; ++frame) w.server->Update(nullptr);
    EntityMarker_ReleaseAllOfGameObject(w.box);

    // The box as an entity's object: fuzzed marker id and no-sensors flag, despawned now or later.
    const uint8_t spawnByte = in.Byte();
    Entity_AdoptSpawnedObject((spawnByte & 1) != 0 ? entity : nullptr, w.box, Mat44_Identity(), spawnByte >> 4,
                              (spawnByte >> 1) & 1, 0, nullptr);
    if ((spawnByte & 8) != 0)
        if (UIMarkerElement* element = Marker_FindForGameObject(w.box)) element->flags |= kMarker_EntityOwned;
    (void)Go_DespawnLevelEntity(w.box, (spawnByte & 4) != 0);
    for (int frame = 0; frame < 2; ++frame) w.server->Update(nullptr);
    EntityMarker_ReleaseAllOfGameObject(w.box);
    w.box->eventCallback = nullptr;
    w.box->eventContext = nullptr;

    // State-machine overrides: a fuzzed name (the creator's, "LuaUI" or the input's text) and size.
    const int32_t parmsTaken = bhvrClientParm_TakenCount();
    for (int i = 0, n = in.Byte() % 4; i < n; ++i) {
        g_instanceBytes = (uint32_t(in.Byte()) << 8 | in.Byte()) % kMostInstanceBytes;
        char name[25] = {};
        const uint8_t pick = in.Byte();
        if (pick % 3 == 0) std::strcpy(name, "FuzzMachine");
        else if (pick % 3 == 1) std::strcpy(name, "LuaUI");
        else
            for (size_t c = 0, length = in.Byte() % 24; c < length; ++c) name[c] = char(in.Byte());
        std::vector<uint8_t> bytes = in.Bytes(g_instanceBytes);
        bytes.resize(g_instanceBytes); // the creator's size is what the caller hands over
        ComponentOverrideBlock* block = Entity_NewOverrideBlock(name, bytes.empty() ? nullptr : bytes.data());
        if (block != nullptr && g_instanceBytes > kOverrideInstanceBytes && block->creatorKind == kOverrideCreatorKnown)
            std::abort(); // an oversized creator gets no block
        Entity_FreeOverrideBlock(block);
    }
    if (bhvrClientParm_TakenCount() != parmsTaken) std::abort();

    // Clock blocks in both layouts from what is left.
    std::vector<uint8_t> clock = in.Bytes(in.size);
    const bool layout = (size & 1) != 0;
    (void)EntityServer_RestoreClock(w.server, clock.empty() ? nullptr : clock.data(), uint32_t(clock.size()), layout);
    (void)EntityServer_RestoreClock(w.server, clock.empty() ? nullptr : clock.data(), uint32_t(clock.size()), !layout);

    w.server->Destroy(entity);
    EntityServer_Reset(w.server);
    return 0;
}
