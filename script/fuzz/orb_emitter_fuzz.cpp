// libFuzzer target of orbs: the input is an `Orb` record, an `OrbEmitter` record (NaN and
// negative times, radii and variances, any count tables) and a receiver's distance and health.
// Orbs are emitted a few times and fly for 600 frames: at most 30 may live, each grants at most
// once, and the live count, the orb blocks and the Effect Heap's blocks return to their start.
#include "core/math/ranmar.h"
#include "framework/schema/schema_types.h"
#include "script/effects/orb.h"
#include "script/tests/effect_world.h"
#include "script/tests/script_fuzz_world.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

using namespace fxtest;

struct World {
    scripttest::FuzzScriptWorld script;
    Template effect;
    std::unique_ptr<goGameObject> receiver;
    std::unique_ptr<goGameObject> source;
    std::set<void*> blocks;
    int grants = 0;
    float health = 0.0f;
    bool dead = false;

    static World& Get();
    World() {
        Made().reserve(256);
        effect.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        std::strncpy(effect.record.name, "FX_Orb", sizeof effect.record.name - 1);
        effect.record.placement[0] = effect.record.placement[4] = effect.record.placement[8] = 1.0f;
        effect.clients = {Emitter(-1, 1.0f, 1.0f), Light()};
        Templates()[effect.Parm()] = &effect;
        static goInstanceRecord plain{};
        plain.typeWord = effect.record.typeWord;
        receiver.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&plain), nullptr, nullptr));
        source.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&plain), nullptr, nullptr));
        const EffectClientHooks hooks = Hooks();
        EffectClients_Install(&hooks);
        static constexpr EffectObjectFactory kFactory{&Create, &Free};
        EffectObjects_Install(&kFactory);
        if (!EffectMonitor_Register("SCR_EffectMonitor")) std::abort();
        OrbServices s{};
        s.player = [] { return reinterpret_cast<goSoldier*>(uintptr_t(0x40)); };
        s.objectOf = [](goSoldier*) { return Get().receiver.get(); };
        s.health = [](goSoldier*) { return Get().health; };
        s.receiverHandle = [](goSoldier*) { return TypedHandle(7); };
        s.resolveReceiver = [](TypedHandle h) {
            return h == 7 ? reinterpret_cast<goSoldier*>(uintptr_t(0x40)) : nullptr;
        };
        s.isDeadOrDying = [](goSoldier*) { return Get().dead; };
        s.modifyMeter = [](goSoldier*, uint64_t, float) { ++Get().grants; };
        s.findResource = [](wadContext*, uint64_t hash) {
            return hash == StringHash64NoCase("FX_Orb") ? Get().effect.Parm() : nullptr;
        };
        s.takeBlock = [](wadContext*) -> void* {
            void* block = std::aligned_alloc(kOrbBlockAlignment, kOrbBlockSize);
            Get().blocks.insert(block);
            return block;
        };
        s.freeBlock = [](void* block) {
            if (Get().blocks.erase(block) != 1) std::abort(); // a block goes back once
            std::free(block);
        };
        Orbs_Install(&s);
    }
};

World& World::Get() {
    static World world;
    return world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The world first, on the first input whatever its size: memory set up later would not
    // take back what libFuzzer allocated before it.
    World& world = World::Get();
    constexpr size_t kOrb = 48;     // the floats of the Orb record
    constexpr size_t kEmitter = 80; // the OrbEmitter record (its pointers are set here)
    if (size < kOrb + kEmitter + 8) return 0;
    if (!EffectHeap_Create(4096, 4096 * 40, 0.5f)) std::abort();
    for (float& step : TimeGroupSteps) step = 1.0f / 30.0f;
    Ranmar_Init(Ranmar_Global(), 1802, 9373);
    dc::tOrb orb{};
    std::memcpy(&orb, data, 44);
    orb.PickupSnd = "SND_Orb";
    orb.GOName = (data[44] & 1) != 0 ? "FX_Orb" : "FX_None";
    orb.OrbType = StringHash64NoCase("Health");
    dc::tOrbEmitter emitter{};
    std::memcpy(&emitter, data + kOrb, kEmitter);
    emitter.Orb = &orb;
    emitter.EmitterJoint = emitter.TargetJoint = emitter.AttractJoint = nullptr;
    float distance;
    std::memcpy(&distance, data + kOrb + kEmitter, 4);
    std::memcpy(&world.health, data + kOrb + kEmitter + 4, 4);
    world.dead = false;
    world.grants = 0;
    world.receiver->transform.local.r[3] = Vec4_Set(std::isfinite(distance) ? distance : 0.0f, 0, 0, 1);
    world.receiver->transform.node.Touch();
    int emitted = 0;
    for (int frame = 0; frame < 600; ++frame) {
        if (frame % 150 == 0) {
            const int before = Orb_LiveCount();
            OrbEmitter::Emit(&emitter, world.source.get(), Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 0, 0, 1));
            emitted += Orb_LiveCount() - before;
        }
        if (Orb_LiveCount() > kMaxLiveOrbs) std::abort();
        if (frame == 400 && (data[45] & 1) != 0) world.dead = true;
        {
            testsupport::ThreadFrameStack stack(1u << 20);
            world.script.server->Update(nullptr);
        }
        world.script.server->FlushRequests();
    }
    if (world.grants > emitted) std::abort(); // each orb grants at most once
    Orb_ReleaseAll();
    world.script.server->FlushRequests();
    ScriptNode_DeactivateAllDetached();
    world.script.server->FlushRequests();
    if (Orb_LiveCount() != 0 || !world.blocks.empty()) std::abort();
    if (EffectHeap_Get()->blocksInUse != 0 || !Made().empty()) std::abort();
    EffectHeap_Release();
    return 0;
}
