// libFuzzer target of effect playing: the input makes an Effect Heap from fuzzed settings, then
// plays fuzzed `PlayFX` records (every flag, order, Heap code, NaN scales and rotations) on
// objects with and without a parent, attached or placed, for 120 frames with releases, seeks
// and stops between them. After every detached node is ended no block may stay taken and no
// handle may resolve.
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
        EffectPlayServices services{};
        services.findResident = [](uint64_t hash, wadContext** package) -> const svrClientParm* {
            *package = nullptr;
            for (auto& [parm, t] : Templates())
                if (StringHash64NoCase(t->record.name) == hash)
                    return static_cast<const svrClientParm*>(parm);
            return nullptr;
        };
        EffectPlay_Install(&services);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The world first, on the first input whatever its size: memory set up later would not
    // take back what libFuzzer allocated before it.
    static World world;
    constexpr size_t kHead = 12;
    if (size < kHead + sizeof(PlayFX)) return 0;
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
    const size_t count = (size - kHead) / sizeof(PlayFX);
    std::vector<PlayFX> records(count);
    std::memcpy(records.data(), data + kHead, count * sizeof(PlayFX));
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
    for (int frame = 0; frame < 120; ++frame) {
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
    ScriptNode_DeactivateAllDetached();
    world.script.server->FlushRequests();
    for (TypedHandle h : played)
        if (EffectMonitor::Resolve(h) != nullptr) std::abort();
    if (EffectHeap_Get()->blocksInUse != 0) std::abort();
    if (!Made().empty()) std::abort();
    if (BlockRegion_ActiveScope() != nullptr) std::abort(); // every spawn ended its scope
    EffectHeap_Release();
    return 0;
}
