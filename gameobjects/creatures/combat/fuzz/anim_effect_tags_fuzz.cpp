// The animation effect tags over fuzzed tag events of one animated object with a creature on
// it: kinds (the ignore, effect, character-effect, decay, swap and material-animation tags and
// others), phases, durations (0, negative, NaN, infinite) and payload bytes (groups outside 1..7,
// masks, NaN targets, states), then the fades advanced over fuzzed frame times (clang with libFuzzer only).
// Every parameter written must lie in 0..1 inside its group's 32 floats, and a swap is recorded
// on the object only, at level 0 or 1.
#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/combat/anim_effect_tags.h"
#include "gameobjects/creatures/combat/contact_effects.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/fuzz/go_fuzz_records.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "script/effects/effect_nodes.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr int32_t kEvents = 16;
constexpr uint32_t kKinds[] = {StringHash32("ignoreikfxtag"),
                               StringHash32("characterfxtag"),
                               StringHash32("characterfxdecaytag"),
                               StringHash32("soundtag"),
                               StringHash32("fxtag"),
                               StringHash32("materialswaptag"),
                               StringHash32("materialanimationtag")};
constexpr uint32_t kKindCount = uint32_t(sizeof kKinds / sizeof kKinds[0]);
constexpr size_t kPayloadBytes = sizeof(FxTagData) > sizeof(CharacterFxTagData) ? sizeof(FxTagData)
                                                                                : sizeof(CharacterFxTagData);

goInstanceRecord g_record;
goGameObject* g_object = nullptr;
float g_params[8 * 32];
uint8_t g_decay = 0;

void Setup() {
    GoFuzz_Start();
    g_record = GoFuzz_InstanceRecord("Animated");
    g_object = new goGameObject(reinterpret_cast<const svrClientParm*>(&g_record), nullptr, nullptr);
    alignas(goSoldier) static unsigned char block[sizeof(goSoldier)];
    (void)new (block) goSoldier(g_object, nullptr);
    EffectNodeServices fx{};
    fx.getFxParam = [](goGameObject*, int32_t offset, int32_t i) {
        if (offset < 0 || offset % 128 != 0 || offset / 128 >= 8 || i < 0 || i >= 32) std::abort();
        return g_params[offset / 4 + i];
    };
    fx.setFxParam = [](goGameObject*, int32_t offset, int32_t i, float v) {
        if (offset < 128 || offset % 128 != 0 || offset / 128 > kCharacterFxGroups || i < 0 || i >= 32)
            std::abort();
        if (!(v >= 0.0f && v <= 1.0f)) std::abort();
        g_params[offset / 4 + i] = v;
    };
    EffectNodes_Install(&fx);
    CharacterFxDecayHooks decay{};
    decay.get = [](goGameObject*, uint8_t* state) {
        *state = g_decay;
        return true;
    };
    decay.set = [](goGameObject*, uint8_t state) { g_decay = state; };
    CharacterFxDecay_InstallHooks(&decay);
    // An animation client, so the swap tags reach their record (a level of 0 or 1 only).
    g_object->clientLists[1] = new anmClient(nullptr, nullptr);
    static const MaterialSwapTagHooks swaps{[](goGameObject* o, uint64_t, int32_t level) {
                                                if (o != g_object || (level != 0 && level != 1)) std::abort();
                                            },
                                            nullptr, nullptr, nullptr};
    MaterialSwapTag_InstallHooks(&swaps);
    // Every reference names some event, so the tags' rays are cast too (into an empty world).
    FxTag_InstallEventLookup([](uint64_t reference) { return int32_t(reference & 0x3FF) - 8; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (Setup(), true);
    (void)started;
    GoFuzzReader in{data, size};
    alignas(8) static unsigned char payloads[kEvents][kPayloadBytes];
    anmTag tags[kEvents];
    anmEvent events[kEvents];
    const int32_t count = in.Get<uint8_t>() % (kEvents + 1);
    for (int32_t i = 0; i < count; ++i) {
        tags[i] = anmTag{kKinds[in.Get<uint8_t>() % kKindCount], 0.0f, in.Get<float>(), 0, nullptr};
        in.Bytes(payloads[i], sizeof payloads[i]);
        tags[i].data = (in.Get<uint8_t>() & 1) != 0 ? payloads[i] : nullptr;
        events[i] = anmEvent{in.Get<uint8_t>(), 1.0f, nullptr, 0, &tags[i]};
    }
    for (int frame = 0; frame < 3; ++frame) {
        IgnoreIkEffects_Clear();
        AnimEffectTags_Apply(g_object, events, uint32_t(count));
        CharacterFx_UpdateFades(in.Get<float>());
    }
    if (CharacterFx_FadeCount() > kCharacterFxFades || CharacterFxDecay_Count() > kCharacterFxDecays)
        std::abort();
    CharacterFx_ResetAll();
    IgnoreIkEffects_Clear();
    return 0;
}
