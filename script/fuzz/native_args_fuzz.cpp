// libFuzzer target of the level-script natives of timers, decks, arrays and arithmetic; objects;
// sound, music, pads and movies; text and UI; entities, events and hooks; game flow and save
// slots; pickups, the inventory, loadouts and a player slot table over a small pickup database
// (pickup, slot and class arguments of any size or name; named-value texts with unbalanced and deep brackets,
// long names and "MSG:" forms, event receivers, slot numbers of any size, mood lists with every separator
// and over-long names on a marker's creature). Each call takes a native of those
// families, a host (a level entity running, or none: a behaviour host, bare or a run of one of two
// behaviour clients, which may be remade with its timer and pad receiver pending; their timers
// run and the pad sends between calls) and a value stack of 0-20 fuzzed
// values of any tag: numbers of every size, script strings (heap strings from the input, some
// without a character before their end, and null), arrays of fuzzed length whose addresses carry
// that length, and addresses whose variable vouched for nothing. Nothing may read past the stack
// or an array, leave a string counted wrongly, or overflow a table; text elements keep no pointer
// to a script's string, and the UI package list stays within its 64.
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/level_data_module.h"
#include "cinematics/script_timers.h"
#include "core/memory/heap_zone.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_client.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/behaviour/bhvr_handles.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_expr_test_support.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/server/evt_server.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"
#include "testsupport/small_memory.h"
#include "ui/text_object.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct World;
World& TheWorld();

const svrClientParm kBehaviourParm = [] {
    svrClientParm p;
    p.typeWord = kBhvrServerId;
    return p;
}();

/// A behaviour whose script calls the natives: the timer ids it hears must be the table's.
class FuzzClient final : public bhvrClient {
public:
    FuzzClient() : bhvrClient(&kBehaviourParm, nullptr) {}
    bool HandleEvent(bhvrExecutor*, const bhvrEvent& event) override {
        uint64_t id = 0;
        std::memcpy(&id, event.data + 8, sizeof id);
        if (event.number == kEntityTimerEvent &&
            (id < kEntityTimerIdBase || id >= uint64_t(kEntityTimerIdBase + kEntityTimerCount)))
            std::abort();
        return true;
    }
};

struct World {
    World() {
        testsupport::StartSmallMemory();
        static std::unique_ptr<unsigned char[]> nodes(new unsigned char[(1 << 20) + 16]);
        HashIdNodePool_Init(
            reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(nodes.get()) + 15) & ~uintptr_t(15)),
            1 << 20);
        svrClearServerTable();
        constexpr uint32_t kBytes = 8u << 20;
        block.reset(new uint64_t[kBytes / 8]);
        zone = Mem_CreateHeap(block.get(), kBytes, "NativeFuzz", nullptr);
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
        // The stand-in package is only named, never read.
        static EntityNeighbours neighbours{};
        neighbours.packageName = [](const svrContextBase*) -> const char* { return "WAD_NativeFuzz"; };
        neighbours.packageActive = [](const svrContextBase*) { return true; };
        EntityNeighbours_Install(&neighbours);
        LevelNatives_Install();
        events = evtServer_Create();
        for (FuzzClient*& c : behaviours) c = new FuzzClient;
        MakePickups();
        svrImmediateScope immediate;
        server = new EntityServer;
        server->Register();
        // One entity without properties, in a context of a stand-in package: the level host's.
        contextParm.typeWord = uint32_t(EntityServer::kServerId) | kSvrContextBit;
        context = static_cast<EntityContext*>(server->Create(&contextParm, nullptr));
        if (context == nullptr) std::abort();
        context->ownerPackage = reinterpret_cast<svrContextBase*>(uintptr_t(0x10000)); // compared only
        server->Activate(context);
        if (!dc::InitTypeParm(&entityParm, EntityServer::kServerId, "NativeCaller", &entityRecord,
                              dc::TypeNumberOf<dc::tEntity>::value))
            std::abort();
        entityParm.typeWord = EntityServer::kServerId;
        server->PushContext(context);
        svrClient* made = server->Create(&entityParm, nullptr);
        server->PopContext();
        entity = static_cast<EntityClient*>(static_cast<goClient*>(static_cast<svrClientList*>(made)));
        if (entity == nullptr) std::abort();
        server->Activate(entity);
        // A marker whose object a soldier drives: the creature natives' target when it is current.
        creatureRecord.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        creatureObject =
            new goGameObject(reinterpret_cast<const svrClientParm*>(&creatureRecord), nullptr, nullptr);
        soldier = new (soldierBytes) goSoldier(creatureObject, nullptr);
        marker = server->NewMarkerElement();
        if (marker == nullptr) std::abort();
        context->AppendMarker(marker);
        marker->object = creatureObject;
        marker->markerId = 3;
        LevelNativeFlowHooks flow;
        flow.moodMask = [](uint64_t hash) { return static_cast<uint32_t>(hash & 0x5u); };
        // Streaming reads every name it is handed to its end: an overread shows there.
        flow.findOrAddLevel = [](const char* name) {
            return static_cast<int32_t>(std::strlen(name) % 2) - 1;
        };
        flow.setWantedLevels = [](int32_t count, const char* const* names) {
            size_t total = 0;
            for (int32_t i = 0; i < count; ++i) total += std::strlen(names[i]);
            (void)total;
        };
        flow.levelNameOfPackage = [](const wadContext*) -> const char* { return "Zez100_Uzazi"; };
        flow.requestLoadCheck = [](int32_t count, const char* const* names) {
            int32_t marked = 0;
            for (int32_t i = 0; i < count; ++i) marked += std::strlen(names[i]) > 3 ? 1 : 0;
            return marked;
        };
        flow.clearStreamingBusy = [] {};
        flow.setCurrentLevel = [](int32_t) {};
        flow.levelWadsExcluded = [](const wadContext* package) { return package == nullptr; };
        flow.streamingLocked = [] { return false; };
        // Any index outside the table would read past it.
        flow.realmName = [](int32_t index) {
            static const char* const names[kLevelNativeRealmCount] = {"H", "1", "2", "3", "4", "5", "6", "7"};
            return names[index];
        };
        flow.requestRender4K = [](bool) {};
        LevelNatives_SetFlowHooks(flow);
        // The running entity's own object (a null name) carries two text elements; the UI
        // cameras and camera targets read every name to its end.
        if (!TextSystem_Init()) std::abort();
        for (int i = 0; i < 2; ++i)
            if (TextObject_CreateFor(creatureObject, -1, nullptr, nullptr, nullptr, 2) == nullptr)
                std::abort();
        static CineNeighbourHooks cine{};
        cine.levelEntityRunning = [] { return TheWorld().server->currentEntity != nullptr; };
        cine.levelEntityObject = [] { return TheWorld().creatureObject; };
        cine.levelEntityRegistry = []() -> wadContext* { return nullptr; };
        CineNeighbours_Install(&cine);
        LevelNativeUiCameraHooks cameras;
        cameras.push = [](wadContext*, const char* name) { return std::strlen(name) % 2 == 0; };
        cameras.pop = [](const char* name) -> const char* {
            return name == nullptr || std::strlen(name) % 2 == 0 ? "CAM_Popped" : nullptr;
        };
        cameras.set = [](wadContext*, const char* name) -> const char* {
            return std::strlen(name) % 3 == 0 ? nullptr : "CAM_Set";
        };
        cameras.setWorldCamera = [](wadContext*, const char* name) {
            if (name != nullptr) (void)std::strlen(name);
        };
        LevelNatives_SetUiCameraHooks(cameras);
        LevelNativeCameraTargetHooks targets;
        targets.start = [](goGameObject* object, float) {
            if (object == nullptr) std::abort();
        };
        targets.stop = [](goGameObject* object) {
            if (object == nullptr) std::abort();
        };
        targets.setWeight = [](goGameObject* object, float) {
            if (object == nullptr) std::abort();
        };
        LevelNatives_SetCameraTargetHooks(targets);
        // Streaming reads every name it is handed, up to the count.
        LevelNativeUiHooks ui{};
        ui.setUiPackages = [](int32_t count, const char* const* names) {
            if (count < 0 || count > kSliStackDepth) std::abort();
            for (int32_t i = 0; i < count; ++i)
                if (names[i] == nullptr || std::strlen(names[i]) > (1u << 20)) std::abort();
        };
        LevelNatives_SetUiHooks(ui);
        const LevelNativeRow* rows = LevelNatives_Rows();
        for (size_t i = 0; i < kLevelNativeCount; ++i) {
            const eLevelNativeFamily f = rows[i].family;
            if (f == eLevelNativeFamily::kTimers || f == eLevelNativeFamily::kObjects ||
                f == eLevelNativeFamily::kTextUi || f == eLevelNativeFamily::kSound ||
                f == eLevelNativeFamily::kEntityEvents || f == eLevelNativeFamily::kGameFlow ||
                f == eLevelNativeFamily::kAvatar)
                natives.push_back(StringHash32NoCase(rows[i].name));
        }
    }
    // Pickups 0-3 over slots 3 and 5, stages with xp, money, stage and lone unlock conditions, an
    // attribute; the player's slot table holds two of them.
    void MakePickups() {
        using pickuptest::PickupFixture;
        // Kept for the process: its arena is the database's, and the heaps end before statics do.
        PickupFixture& f = *new PickupFixture(64u << 10);
        f.AddSlot("Hands", 3);
        f.AddSlot("Allegiance", 5);
        f.AddAttribute("Power");
        const struct {
            const char* name;
            int8_t slot;
            uint8_t condition;
            int32_t value;
        } pickups[] = {{"Sword", 3, 4, 100}, {"Shield", 3, 7, 0}, {"Bow", 5, 5, 50}, {"Ring", -1, 3, 1}};
        for (int16_t id = 0; id < 4; ++id) {
            dc::tPickup* p =
                f.AddPickup(pickups[id].name, id, pickups[id].slot, kPTPickup, 0x10u << id, 1u << id);
            for (int32_t stage = 0; stage < id + 1; ++stage) {
                dc::tPickupStage* s = f.AddStage(p, "", 0.0f);
                auto* c = f.New<dc::tUnlockCondition>(2);
                c[0].Type = pickups[id].condition;
                c[0].Id.Hash = StringHash64NoCase("Sword");
                c[0].Value = pickups[id].value * stage;
                c[1].Type = kUCPickupMoney;
                c[1].Value = 10 * stage;
                s->UnlockConditions.Set(c, stage == 0 ? 1u : 2u);
                auto* modify = f.AddFeature<dc::tModifyAttributesFeature>(s, kPickupFeatureModifyAttributes);
                auto* data = f.New<dc::tAttributeData>(1);
                data[0].Attribute = StringHash64NoCase("Power");
                data[0].Value = 1.5f * float(stage + 1);
                modify->Modifiers.Set(data, 1);
            }
        }
        f.Finish();
        if (!PickupDb_Init(f.Source())) std::abort();
        Inventory_Reset();
        Profile* profile = Profile_GetForChange();
        profile->lastClass = 0x30;
        profile->classes[1].id = 0x30;
        profile->classes[1].money = 1000.0f;
        static Inventory table(nullptr);
        table.slotWords[3] = 0 | 1u << 12 | kPickupSlotActivated;
        table.slotWords[5] = 2 | 0x7Fu << 12;
        TheWorldPlayer() = &table;
        InventoryHost host{};
        host.playerTable = [] { return TheWorldPlayer(); };
        Inventory_SetHost(host);
    }
    static Inventory*& TheWorldPlayer() {
        static Inventory* table = nullptr;
        return table;
    }
    std::unique_ptr<uint64_t[]> block;
    HeapZone* zone = nullptr;
    EntityServer* server = nullptr;
    std::vector<uint32_t> natives;
    svrMultiClientParm contextParm{};
    EntityContext* context = nullptr;
    alignas(16) dc::tEntity entityRecord{};
    dc::ClientBase::ClientParmBase entityParm;
    EntityClient* entity = nullptr;
    goInstanceRecord creatureRecord{};
    goGameObject* creatureObject = nullptr;
    alignas(goSoldier) unsigned char soldierBytes[sizeof(goSoldier)];
    goSoldier* soldier = nullptr;
    UIMarkerElement* marker = nullptr;
    evtServer* events = nullptr;
    FuzzClient* behaviours[2] = {};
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
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
};

// A mood list whose second name is longer than a mood name may be.
constexpr char kLongMoodList[] =
    "Alert;xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx;Calm";
constexpr const char* kTexts[] = {
    "Shrine",       "%Light",           "Hero",     "Hero|joint",   "",       "Timer", "a/../b",  "MAT",
    "[[[[[[[[[[1]", "x[y[z[w]]]",       "MSG:12b",  "MSG:-1",       "Entity", "*Hero", "*Shrine", "WAD_a:b:c",
    "]]]]",         "a.b[2]",           ":name[1]", "NativeCaller", "Sword",  "Hands", "Ring",    "Power",
    "Allegiance",   "Alert; Calm,\tx ", ";;, \t",   kLongMoodList};
constexpr size_t kTextCount = sizeof kTexts / sizeof kTexts[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    Reader in{data, size};
    for (int call = 0; call < 4 && in.at < in.size; ++call) {
        const uint32_t hash = w.natives[in.Byte() % w.natives.size()];
        const uint8_t host = in.Byte();
        w.server->currentEntity = (host & 1) != 0 ? w.entity : nullptr;
        w.server->currentMarker = (host & 2) != 0 ? w.marker : nullptr;
        // A behaviour's run: its client is the run's machine; a remade client leaves its timer
        // and pad receiver behind.
        const bool behaviourRun = (host & 5) == 4;
        FuzzClient*& client = w.behaviours[(host >> 3) & 1];
        if (behaviourRun && (host & 0x10) != 0) {
            const evtReceiver* left = bhvrClient_PadReceiver(client);
            delete client;
            client = new FuzzClient;
            if (left != nullptr && evtServer_IsReceiverRegistered(w.events, left)) std::abort();
        }
        bhvrExprContext run(nullptr, nullptr);
        run.machine = client;
        sliInterpreter bare{};
        sliInterpreter& interp = behaviourRun ? static_cast<sliInterpreter&>(run) : bare;
        const int32_t count = in.Byte() % 21;
        std::vector<std::unique_ptr<uint64_t[]>> arrays;
        std::vector<char*> made;
        const size_t liveBefore = bhvr_expr_test::CountingHeap::Live();
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t tag = in.Byte() % 9;
            sliValue& v = interp.stack[interp.top++];
            v.type = tag;
            switch (tag) {
            case kSliFloat:
            case kSliInt:
            case kSliBool:
                v.value = in.U32();
                break;
            case kSliString: {
                // Up to 180 characters: names past the resolvers' 127. Length 1: a listed text alone.
                const uint8_t length = in.Byte() % 181;
                if (length == 0) {
                    v.value = 0; // null
                    break;
                }
                std::string chars;
                for (uint8_t i = 0; length > 1 && i < length; ++i)
                    chars.push_back(static_cast<char>(in.Byte() | 1));
                const bool withText = length == 1 || (in.Byte() & 1) != 0;
                char* text =
                    sliString_Concat(chars.c_str(), withText ? kTexts[in.Byte() % kTextCount] : nullptr);
                if (text == nullptr) {
                    v.value = 0;
                    break;
                }
                sliString_Retain(text); // the stack's reference
                made.push_back(text);
                v.value = reinterpret_cast<uintptr_t>(text);
                break;
            }
            case kSliFloatAddress:
            case kSliIntAddress:
            case kSliBoolAddress:
            case kSliStringAddress: {
                const uint32_t length = in.Byte() % 140;
                auto cells = std::make_unique<uint64_t[]>(length + 1);
                for (uint32_t i = 0; i < length; ++i)
                    cells[i] = tag == kSliStringAddress
                                   ? reinterpret_cast<uintptr_t>(
                                         (in.Byte() & 1) != 0 ? kTexts[in.Byte() % kTextCount] : nullptr)
                                   : in.U32();
                v.value = length != 0 || (in.Byte() & 1) != 0 ? reinterpret_cast<uintptr_t>(cells.get()) : 0;
                // Most addresses carry their length; some vouch for none.
                v.elements = (in.Byte() & 3) != 0 ? length : 0;
                arrays.push_back(std::move(cells));
                break;
            }
            default:
                v.value = in.U32();
                break;
            }
        }
        interp.stack[interp.top++] = {static_cast<uint64_t>(count), kSliInt};
        uint64_t result = 0;
        const int32_t type = GameModule_Instance().CallFunction(&interp, hash, &result);
        if (type == kSliString) sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(result)));
        if (interp.top != 0) std::abort(); // the call pops its count and arguments
        // The game module releases only its own heap's strings: the stack's references to the test
        // heap's go here, and then none may be left (no native keeps one).
        for (char* text : made) sliString_Drop(text);
        if (bhvr_expr_test::CountingHeap::Live() != liveBefore) std::abort();
        for (TextObject* o = TextObjects_FirstLive(); o != nullptr; o = o->nextLive)
            if (o->text != nullptr && (o->flags & kTextOwnedText) == 0) std::abort();
        // Timers run and the pad sends to whoever still listens.
        EntityTimers_Update(static_cast<float>(in.Byte()) / 32.0f);
        evtPadState pad;
        pad.buttons = in.Byte();
        evtServer_UpdateButtons(w.events, pad, 0.05f);
        if (EntityTimer_Count() < 0 || EntityTimer_Count() > kEntityTimerCount) std::abort();
        for (EntityTimer* t = EntityTimer_First(); t != nullptr; t = EntityTimer_Next(t))
            if (bhvrClient_FromHandle(t->key) == nullptr) std::abort(); // the update dropped those
        if (w.events->receiverCount < 0 || w.events->receiverCount > kEvtReceiverCount) std::abort();
    }
    w.server->currentEntity = nullptr;
    w.server->currentMarker = nullptr;
    return 0;
}
