// A world for the creature tests: a loaded package whose heap holds pools of the creature
// classes and whose data holds stance assets, game objects made outside any package, and
// recording doubles of the creature code, the move system, the AI, the pickups and the HUD.
#pragma once

#include "framework/pools/named_pool_registry.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_passive_ai.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "resources/wad_data_view.h"

#include <map>

namespace gotest {

/// What the creature doubles saw and what they answer.
struct CreatureDoubles {
    std::vector<std::string> calls;
    goPlayer* player = nullptr;
    TypedHandle stimulusAnswer = 0;
    std::vector<goBreadthFirstEntry> tags;
    const goDifficultyEntry* difficulty = nullptr;
    bool overrideOn = false;
    float overrideFactor = 1.0f;
    bool invulnerable = false;
    bool playerImmortal = false;
    std::map<int32_t, std::string> slotNames;
    std::vector<const dc::tMove*> movesPlayed; // by the controller's move-data request

    static CreatureDoubles& Current() {
        static CreatureDoubles doubles;
        return doubles;
    }
    static void Note(std::string text) { Current().calls.push_back(std::move(text)); }
    /// The calls that start with the prefix.
    std::vector<std::string> Taken(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    static goCreatureSeamHooks Hooks() {
        goCreatureSeamHooks h{};
        // goCreature's teardown removes the spawn marker last of its markers.
        h.markerRemove = [](goGameObject*, uint64_t id) {
            if (id == kCreatureSpawnMarkerId) Note("spawn marker removed");
        };
        h.moveSystemUpdate = [](goSoldier*) { Note("update"); };
        h.currentPlayer = [] { return Current().player; };
        h.setTarget = [](goSoldier*, TypedHandle target) { Note("target " + std::to_string(target)); };
        h.playMove = [](goSoldier*, const void*, int32_t kind, float value) {
            Note("play " + std::to_string(kind) + " " + std::to_string(int(value)));
        };
        h.playMoveData = [](goSoldier*, const dc::tMove* move, float blend) {
            Current().movesPlayed.push_back(move);
            Note("data " + std::to_string(int(blend)));
        };
        h.broadcastStimulus = [](goSoldier*, float radius, float angle, uint32_t count,
                                 dc::tTargetTest* const*) {
            Note("pick " + std::to_string(int(radius)) + " " + std::to_string(angle) + " " +
                 std::to_string(count));
            return Current().stimulusAnswer;
        };
        h.difficulty = [] { return Current().difficulty; };
        h.overrideFactor = [](float* factor) {
            *factor = Current().overrideFactor;
            return Current().overrideOn;
        };
        h.invulnerable = [] { return Current().invulnerable; };
        h.playerImmortal = [] { return Current().playerImmortal; };
        h.tagTable = [](uint32_t* count) -> const goBreadthFirstEntry* {
            *count = uint32_t(Current().tags.size());
            return Current().tags.data();
        };
        h.pickupSlotName = [](int32_t slot) -> const char* {
            auto found = Current().slotNames.find(slot);
            return found != Current().slotNames.end() ? found->second.c_str() : nullptr;
        };
        h.refreshSummary = [](Inventory*) { Note("summary"); };
        h.postUIEvent = [](int32_t id) { Note("ui " + std::to_string(id)); };
        h.setTriple312 = [](int32_t a, int32_t b, int32_t c) {
            Note("312 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
        };
        return h;
    }
};

/// The stance assets of the creature package: flags of each, in asset order.
constexpr uint16_t kStanceFlags[] = {0, kStanceFlagShowHealthMeter, 0x1};

class CreatureWorld : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        CreatureDoubles::Current() = CreatureDoubles{};
        const goCreatureSeamHooks hooks = CreatureDoubles::Hooks();
        goCreatureSeams_Install(&hooks);
        // The tests' creature records lie on the stack as often as in the package.
        Creature_InstallDataView([](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        });
        ASSERT_TRUE(NamedPool_Register(&goSoldier::s_kind, "goSoldier", 16, sizeof(goSoldier)));
        ASSERT_TRUE(NamedPool_Register(&goWildlife::s_kind, "goWildlife", 16, sizeof(goWildlife)));
        ASSERT_TRUE(NamedPool_Register(&Inventory::s_kind, "Inventory", 16, sizeof(Inventory)));
        ASSERT_TRUE(NamedPool_Register(&goPassiveAI::s_kind, "goPassiveAI", 8, sizeof(goPassiveAI)));
        ASSERT_TRUE(NamedPool_Register(&tFlyingSystem::s_kind, "tFlyingSystem", 16, sizeof(tFlyingSystem)));
        ASSERT_TRUE(
            NamedPool_Register(&AttachmentList::s_kind, "attachment::tSet", 16, sizeof(AttachmentList)));
        if (s_extraKinds != nullptr) s_extraKinds();
        NamedPoolRegistry_Build();
        wad = LoadAndConstruct(LevelPackage(
            [](tools::WadWriter&) {}, true,
            [](tools::WadWriter& w) {
                std::vector<tools::Asset> assets;
                for (size_t i = 0; i < std::size(kStanceFlags); ++i) {
                    tools::ByteVector bytes(sizeof(dc::tAIStance), 0);
                    bytes[2] = uint8_t(kStanceFlags[i]);
                    bytes[3] = uint8_t(kStanceFlags[i] >> 8);
                    assets.push_back({"STN_" + std::to_string(i), kAssetKindAIStance, bytes, {}, {}});
                }
                assets.push_back({"CRT_Data", 850, tools::ByteVector(sizeof(dc::tCreature), 0), {}, {}});
                w.DataPackage("PKG_Creatures", assets);
                if (s_extraRecords != nullptr) s_extraRecords(w);
            }));
        ASSERT_NE(wad, nullptr);
        heap = wad->scope.heap;
    }
    void TearDown() override {
        // The soldiers a test leaves go with the pools below, without their destructors: their
        // motion records go back here, or a later case would walk a record naming freed memory.
        while (goSoldier* left = SoldierList_First()) {
            CreatureMotionPool_Release(left->motionRecord);
            left->motionRecord = nullptr;
            SoldierList_Unlink(left);
        }
        objects_.clear();
        if (heap != nullptr) NamedPoolRegistry_DestroyPools(heap);
        NamedPoolRegistry_Release();
        goCreatureSeams_Install(nullptr);
        Creature_InstallDataView(nullptr);
        GoServerTest::TearDown();
    }

    /// Pools of n blocks for each named class in the package's heap.
    void Pools(std::initializer_list<const char*> names, uint32_t n) {
        for (const char* name : names) NamedPoolRegistry_Find(StringHash64NoCase(name))->AddCount(heap, n);
        ASSERT_TRUE(NamedPoolRegistry_CreatePools(heap));
    }
    MemPool* PoolOf(NamedPoolType* kind) { return ClassPool_FindPool(kind, heap); }

    /// The package is current while the scope lives.
    struct Current {
        explicit Current(wadContext* package) : wads_(wadServer_Get()) { wads_->PushContext(package); }
        ~Current() { wads_->PopContext(); }
        wadServer* wads_;
    };

    const dc::tAIStanceBase* Stance(int i) {
        return static_cast<const dc::tAIStanceBase*>(
            Wad_FindAssetByName(("STN_" + std::to_string(i)).c_str(), wad, kAssetKindAIStance));
    }
    /// A creature record that lies in the package (its references are null).
    const dc::tCreature* PackageCreature() {
        return static_cast<const dc::tCreature*>(Wad_FindAssetByName("CRT_Data", wad, 850));
    }

    goGameObject* Make(const char* name, const Mat44& placement = Mat44_Identity()) {
        records_.push_back(std::make_unique<Record>(name, 0, placement));
        objects_.emplace_back(new goGameObject(records_.back()->Parm(), nullptr, nullptr));
        return objects_.back().get();
    }
    /// A soldier from the package's pool on a new object.
    goSoldier* MakeSoldier(const char* name, const dc::tCreature* spawn = nullptr,
                           const Mat44& placement = Mat44_Identity()) {
        goGameObject* object = Make(name, placement);
        Current current(wad);
        return new goSoldier(object, spawn);
    }

    CreatureDoubles& doubles() { return CreatureDoubles::Current(); }

    /// More records for the package, written after the creature data (set before SetUp).
    static inline void (*s_extraRecords)(tools::WadWriter&) = nullptr;
    /// More pooled kinds to register before the registry is built (set before SetUp).
    static inline void (*s_extraKinds)() = nullptr;

    wadContext* wad = nullptr;
    HeapZone* heap = nullptr;
    std::vector<std::unique_ptr<Record>> records_;
    std::vector<std::unique_ptr<goGameObject>> objects_;
};

} // namespace gotest
