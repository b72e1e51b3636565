// libFuzzer target of effect playing: the input makes an Effect Heap from fuzzed settings, then
// plays fuzzed `PlayFX` records (every flag, order, Heap code, NaN scales and rotations) on
// objects with and without a parent, attached or placed, for 120 frames with releases, seeks
// and stops between them. After every detached node is ended no block may stay taken and no
// handle may resolve. The rest of the input is action records of the six move-bound effect nodes (one
// fuzzed `MFXTrigger` and `DecayFX` record shared by their nodes), spawned on a creature whose
// move clock the input drives, run over the same 120 frames and stopped: no block may then stay
// taken either.
#include "script/effects/effect_nodes.h"
#include "script/effects/effect_play.h"
#include "script/tests/effect_world.h"
#include "script/tests/script_fuzz_world.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace fxtest;

struct World {
    scripttest::FuzzScriptWorld script;
    Template templates[3];
    std::unique_ptr<goGameObject> parent;
    std::unique_ptr<goGameObject> target;
    TypedHandle targetHandle = 0;
    scripttest::Creature* creature = nullptr;
    float fx[8 * 128 + 32] = {};
    int32_t registry = 0;

    World() {
        Made().reserve(256);
        const char* names[3] = {"FX_A", "FX_B", "FX_C"};
        for (int i = 0; i < 3; ++i) {
            Template& t = templates[i];
            t.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
            std::strncpy(t.record.name, names[i], sizeof t.record.name - 1);
            t.record.placement[0] = t.record.placement[4] = t.record.placement[8] = 1.0f;
            Templates()[t.Parm()] = &t;
        }
        templates[0].clients = {Emitter(2, 0.2f, 0.5f), Group(0), Light()};
        templates[1].clients = {Emitter(-1, 1.0f, 1.0f), Model(), Collision()};
        templates[1].children = {{Emitter(1, 0.1f, 0.0f)}};
        templates[2].clients = {Light()};
        static goInstanceRecord plain{};
        plain.typeWord = templates[0].record.typeWord;
        parent.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&plain), nullptr, nullptr));
        target.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&plain), parent.get(), nullptr));
        GameObject_MakeTypedHandle(&targetHandle, target.get());
        const EffectClientHooks hooks = Hooks();
        EffectClients_Install(&hooks);
        static constexpr EffectObjectFactory kFactory{&Create, &Free};
        EffectObjects_Install(&kFactory);
        if (!EffectMonitor_Register("SCR_EffectMonitor")) std::abort();
        if (!LeaveEffectMonitor_Register("SCR_LeaveEffectMonitor")) std::abort();
        if (!SCR_PlayEffect_Register("SCR_PlayFX") || !SCR_SendBreakEvent_Register("SCR_SendBreakEvent") ||
            !SCR_MFXTrigger_Register("SCR_MFXTrigger") || !SCR_CharacterFX_Register("SCR_CharacterFX") ||
            !SCR_SetCharacterEmissiveScale_Register("SCR_SetCharacterEmissiveScale") ||
            !SCR_DecayFX_Register("SCR_DecayFX"))
            std::abort();
        creature = &scripttest::World::Get().creatures.emplace_back(77);
        static goCreatureController controller;
        creature->controller = &controller;
        EffectPlayServices services{};
        services.creatureOf = [](goGameObject* o) -> goSoldier* {
            return o == Get()->target.get() ? Get()->creature->Token() : nullptr;
        };
        services.objectOf = [](goSoldier*) { return Get()->target.get(); };
        services.objectIdOf = [](goSoldier*) -> uint64_t { return 77; };
        services.attachmentObject = [](goSoldier*, uint64_t name, int32_t side) -> goGameObject* {
            return (name + uint64_t(side)) % 3 == 1 ? Get()->parent.get() : nullptr;
        };
        services.player = [] { return Get()->creature->Token(); };
        EffectNodeServices nodes{};
        nodes.cameraWorld = [](Mat44* out) {
            *out = Mat44_Identity();
            return true;
        };
        nodes.getFxParam = [](goGameObject*, int32_t offset, int32_t region) {
            if (offset < 0 || region < 0 || offset + region >= int32_t(std::size(Get()->fx))) std::abort();
            return Get()->fx[offset + region];
        };
        nodes.setFxParam = [](goGameObject*, int32_t offset, int32_t region, float value) {
            if (offset < 0 || region < 0 || offset + region >= int32_t(std::size(Get()->fx))) std::abort();
            Get()->fx[offset + region] = value;
        };
        nodes.attachmentObjects = [](goSoldier*, goGameObject** out, int32_t capacity) {
            int32_t n = 0;
            while (n < capacity && n < 9) out[n++] = Get()->parent.get();
            return n;
        };
        nodes.registryHas = [](const goGameObject*) { return Get()->registry % 2 == 1; };
        nodes.registryCount = [] { return Get()->registry; };
        nodes.registryAdd = [](goGameObject*, goGameObject*) {
            if (++Get()->registry > 64) std::abort();
        };
        nodes.findDecayResource = [](goSoldier*, uint64_t hash,
                                     wadContext** package) -> const svrClientParm* {
            *package = nullptr;
            return hash % 2 == 0 ? Get()->templates[hash % 3].Parm() : nullptr;
        };
        nodes.animationProgress = [](goSoldier*, float* time, float* clip) {
            *time = 0.5f;
            *clip = 1.0f;
            return true;
        };
        EffectNodes_Install(&nodes);
        services.findResident = [](uint64_t hash, wadContext** package) -> const svrClientParm* {
            *package = nullptr;
            for (auto& [parm, t] : Templates())
                if (StringHash64NoCase(t->record.name) == hash)
                    return static_cast<const svrClientParm*>(parm);
            return nullptr;
        };
        EffectPlay_Install(&services);
    }
    static World*& Get() {
        static World* world = nullptr;
        return world;
    }
};

// "SCR_LeaveEffectMonitor" comes from kFLeave records: a detached node ends itself, so it is
// never in the move's list.
const char* const kNodeTypes[6] = {
    "SCR_PlayFX", "SCR_SendBreakEvent", "SCR_MFXTrigger", "SCR_CharacterFX", "SCR_SetCharacterEmissiveScale",
    "SCR_DecayFX"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The world first, on the first input whatever its size: memory set up later would not
    // take back what libFuzzer allocated before it.
    static World world;
    World::Get() = &world;
    // Settings, the shared MFXTrigger and DecayFX records, the PlayFX count.
    constexpr size_t kHead = 12 + sizeof(MFXTrigger) + sizeof(DecayFX) + 1;
    if (size < kHead) return 0;
    for (float& step : TimeGroupSteps) step = 1.0f / 30.0f;
    uint32_t settings[2];
    float threshold;
    std::memcpy(settings, data, 8);
    std::memcpy(&threshold, data + 8, 4);
    // Small heaps only, of blocks that hold the fixture's effects: the sizes are bounded here
    // (a block smaller than its effects is the data's fault: logged, the block kept), the rest
    // of the settings is not.
    settings[0] = settings[0] % 65536u;
    if (settings[0] != 0 && settings[0] < 16384u) settings[0] += 16384u;
    settings[1] = settings[1] % (1u << 20);
    if (!EffectHeap_Create(settings[0], settings[1], threshold))
        (void)EffectHeap_Create(8192, 8192 * 6, 0.75f);
    static MFXTrigger trigger;
    static DecayFX decay;
    std::memcpy(&trigger, data + 12, sizeof trigger);
    std::memcpy(&decay, data + 12 + sizeof trigger, sizeof decay);
    const size_t count = std::min<size_t>(data[kHead - 1] % 4, (size - kHead) / sizeof(PlayFX));
    std::vector<PlayFX> records(count);
    if (count != 0) std::memcpy(records.data(), data + kHead, count * sizeof(PlayFX));
    const char* names[3] = {"FX_A", "FX_B", "FX_C"};
    std::vector<fxPlayHandle> handles(count);
    std::vector<TypedHandle> played;
    for (size_t i = 0; i < count; ++i) {
        PlayFX& r = records[i];
        r.GOName =
            StringHash64NoCase(names[r.GOName % 4 == 3 ? 0 : r.GOName % 3]) + (r.GOName % 4 == 3 ? 1 : 0);
        r.SoundAction = {nullptr, 0, 0}; // lists of code memory are the package loader's to check
        r.SoundWindowAction = {nullptr, 0, 0};
        handles[i] = fxPlayHandle{};
        if (r.AttachName & 1)
            fxPlayHandle::PlayDetached(&handles[i], Mat44_Identity(), &r, nullptr, nullptr);
        else
            fxPlayHandle::PlayOnGameObject(&handles[i], world.target.get(), &r, nullptr, nullptr);
        if (handles[i].monitor != 0) played.push_back(handles[i].monitor);
    }
    // The node records after the PlayFX ones: a type byte, a window byte and 40 field bytes.
    ScriptMove move{};
    move.clock.duration = 1.0f;
    std::vector<scripttest::Definition> definitions;
    PlayFX nodeRecord = PlayFX_Default();
    nodeRecord.GOName = StringHash64NoCase("FX_A");
    constexpr size_t kNodeRecord = 42;
    for (size_t at = kHead + count * sizeof(PlayFX); at + kNodeRecord <= size && definitions.size() < 24;
         at += kNodeRecord) {
        const char* type = kNodeTypes[data[at] % 6];
        scripttest::Definition d =
            scripttest::Def(type, 0.0f, float(data[at + 1] % 8) * 0.25f, kCSMImmediate, data[at + 1] & 0x80);
        std::memcpy(d.fields, data + at + 2, sizeof d.fields);
        // The reference fields point at records of this input (a package loader's check).
        const int32_t kind = data[at] % 6;
        const void* reference = nullptr;
        if (kind == 0) reference = records.empty() ? &nodeRecord : &records[0];
        if (kind == 2) reference = &trigger;
        if (kind == 5) reference = &decay;
        if (reference != nullptr) std::memcpy(d.fields, &reference, sizeof reference);
        definitions.push_back(d);
    }
    ScriptNodeList list;
    PtrList_Init(&list);
    for (const scripttest::Definition& d : definitions) {
        ScriptNodeParams params;
        params.objectId = 77;
        params.move = &move;
        params.definition = &d.head;
        params.typeHash = d.head.ScriptName;
        if (goScript* node = ms::script::Create(params, nullptr)) (void)ScriptNodeList_Append(&list, node);
    }
    for (int frame = 0; frame < 120; ++frame) {
        move.clock.time = float(frame) / 120.0f;
        {
            testsupport::ThreadFrameStack stack(1u << 20);
            world.script.server->Update(nullptr);
        }
        world.script.server->FlushRequests();
        const size_t i = size_t(frame) % (count == 0 ? 1 : count);
        if (count == 0) continue;
        const uint8_t op = data[kHead + (frame % 64) % (size - kHead)];
        if (EffectMonitor* m = EffectMonitor::Resolve(handles[i].monitor)) {
            if (op % 7 == 1) m->Release(records[i].ScaleX);
            if (op % 7 == 2) m->SeekTo(records[i].RotateY);
            if (op % 7 == 3) m->SetIntensity(records[i].NumParticleScale);
        }
        if (op % 11 == 5) fxPlayHandle::Stop(&handles[i]);
    }
    ScriptNodeList_DeactivateAll(&list, kScriptNodeDestroyNow);
    world.script.server->FlushRequests();
    ScriptNodeList_Clear(&list);
    if (!PtrList_IsEmpty(ScriptNode_ActiveList(world.creature->Token()))) std::abort();
    ScriptNode_DeactivateAllDetached();
    world.script.server->FlushRequests();
    world.registry = 0;
    for (TypedHandle h : played)
        if (EffectMonitor::Resolve(h) != nullptr) std::abort();
    if (EffectHeap_Get()->blocksInUse != 0) std::abort();
    if (!Made().empty()) std::abort();
    if (BlockRegion_ActiveScope() != nullptr) std::abort(); // every spawn ended its scope
    EffectHeap_Release();
    return 0;
}
