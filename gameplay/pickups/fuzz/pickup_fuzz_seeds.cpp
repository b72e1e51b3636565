// Seeds for the pickup fuzz targets: a global tuning record laid out by the test fixture (pickups
// with stages, timer, timeout, plain, meter and combat features, triggers of several events and
// unlock conditions, three counters with thresholds) written as the fuzz targets read a block: every
// 8-aligned word that points into the block becomes 0xA5 in its top byte over its offset. The
// inventory target's seed puts a two-byte split before it and a save block after it.
//
//   pickup_fuzz_seeds instance DIR   // one seed for pickup_instance_fuzz
//   pickup_fuzz_seeds inventory DIR  // one seed for inventory_block_fuzz
#include "core/text/string_hash.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

/// Below the targets' 8192-byte inputs, with room for the inventory seed's split and block.
constexpr size_t kSeedBytes = 8000;

template <class T> T* Feature(pickuptest::PickupFixture& f, dc::tPickupStage* stage, uint8_t type) {
    T* feature = f.AddFeature<T>(stage, type);
    feature->Visibility = 63;
    feature->AvailableInDifficulty = 15;
    feature->On = feature->Off = -1.0f;
    return feature;
}

/// A pickup whose stage holds one feature of each meter and combat type.
void AddCombatStage(pickuptest::PickupFixture& f) {
    f.AddAttribute("Might");
    dc::tPickup* p = f.AddPickup("Charm", 2, -1, kPTPickup, 0x10);
    dc::tPickupStage* s = f.AddStage(p, "", 1.0f);
    auto* meter = f.New<dc::tMeterBase>();
    meter->Name = StringHash64NoCase("Rage");
    Feature<dc::tCreateMeterFeature>(f, s, 19)->Meter = meter;
    auto* adjust = Feature<dc::tAdjustMeterFeature>(f, s, 26);
    adjust->MeterName = StringHash64NoCase("Health");
    adjust->InitialAmount = -5.0f;
    adjust->TickAmount = 1.0f;
    adjust->TickInterval = 0.25f;
    adjust->HealthMeterUseDamagePipeline = 1;
    adjust->AttackerAdjustment = StringHash64NoCase("Might");
    auto* redirect = f.New<dc::tRedirectInfo>();
    redirect->MeterRedirectFrom = adjust->MeterName;
    redirect->MeterRedirectTo = meter->Name;
    Feature<dc::tRedirectMeterFeature>(f, s, 52)->RedirectData = redirect;
    auto* mods = f.New<dc::tAttributeData>(1);
    mods[0].Attribute = StringHash64NoCase("Might");
    mods[0].Value = 100.0f;
    Feature<dc::tModifyAttributesFeature>(f, s, 4)->Modifiers.Set(mods, 1);
    auto* modifier = f.New<dc::tHitModifier>();
    modifier->DamageScale = 0.5f;
    auto* conditional = f.New<dc::tHitModifierWithConditions>();
    conditional->ActivationFlags = 1;
    conditional->HitModifier = modifier;
    auto* contexts = f.New<uint64_t>(2);
    contexts[0] = 7;
    contexts[1] = 9;
    conditional->EnemyContextList.Set(contexts, 2);
    auto** list = f.New<dc::tHitModifierWithConditions*>(1);
    list[0] = conditional;
    auto* shield = Feature<dc::tUseShieldFeature>(f, s, 12);
    shield->ExposedSideName = StringHash64NoCase("Front");
    shield->Shield = 20.0f;
    shield->ShieldDefaultHitModifierList.Set(list, 1);
    Feature<dc::tUseHitModifierFeature>(f, s, 13)->HitModifier = conditional;
    Feature<dc::tStunCreatureFeature>(f, s, 41);
    auto* block = f.New<dc::tActionBlock>();
    block->HitFlags = 1;
    Feature<dc::tBlockFeature>(f, s, 55)->BlockData = block;
    auto* fire = Feature<dc::tFireConcussionFeature>(f, s, 29);
    fire->Concussion = f.New<dc::tConcussionBase>();
    fire->Rate = 0.5f;
}

std::vector<uint8_t> Image() {
    static pickuptest::PickupFixture f(1u << 15);
    dc::tPickup* p = f.AddPickup("Hourglass", 0, -1, kPTPickup, 0x10);
    dc::tPickupStage* s0 = f.AddStage(p, "", 2.0f);
    dc::tPickupStage* s1 = f.AddStage(p, "", 0.0f);
    auto* timer = f.AddFeature<dc::tTimerFeature>(s0, 1);
    timer->Visibility = 63;
    timer->AvailableInDifficulty = 15;
    timer->On = timer->Off = -1.0f;
    timer->Duration = s0->Cooldown;
    timer->Duration.Base = 0.5f;
    auto* timeout = f.AddFeature<dc::tDeactivateOnTimeoutFeature>(s1, 20);
    timeout->Visibility = 63;
    timeout->AvailableInDifficulty = 15;
    timeout->On = 0.2f;
    timeout->Off = 1.0f;
    timeout->Timeout = s0->Cooldown;
    timeout->Timeout.Base = 0.7f;
    auto* gem = f.AddFeature<dc::tGemAttributesFeature>(s1, 3);
    gem->Visibility = 63;
    gem->AvailableInDifficulty = 15;
    gem->OnWhenAcquired = 1;
    auto* triggers = f.New<dc::tEventTrigger>(3);
    triggers[0].Event = 13;
    triggers[0].Stage = 1;
    triggers[0].Probability = 1.0f;
    triggers[1].Event = 4;
    triggers[1].Stage = 0;
    triggers[1].Probability = 0.5f;
    triggers[2].Event = 11;
    triggers[2].Stage = 1;
    triggers[2].Probability = 1.0f;
    s0->Triggers.Set(triggers, 3);
    auto* conditions = f.New<dc::tUnlockCondition>(2);
    conditions[0].Type = 5;
    conditions[0].Id.Hash = StringHash64NoCase("Hourglass");
    conditions[0].Value = 10;
    conditions[1].Type = 8;
    conditions[1].Id.Hash = StringHash64NoCase("Kills");
    conditions[1].Value = 3;
    s1->UnlockConditions.Set(conditions, 2);
    dc::tPickup* w = f.AddPickup("Sling", 1, 2, kPTWeapon | kPTPickup, 0x10);
    f.AddStage(w, "", 1.0f);
    AddCombatStage(f);
    auto* counters = f.New<dc::tGlobal_tCounter>(2);
    counters[0].Name = StringHash64NoCase("Kills");
    counters[0].Max = 50;
    counters[1].Name = StringHash64NoCase("Total");
    counters[1].Max = -1;
    auto* children = f.New<uint64_t>(1);
    children[0] = counters[1].Name;
    counters[0].Children.Set(children, 1);
    auto** thresholds = f.New<dc::tGlobal_tCounterThreshold*>(1);
    thresholds[0] = f.New<dc::tGlobal_tCounterThreshold>();
    thresholds[0]->Value = 5;
    counters[0].Threshold.Set(thresholds, 1);
    f.global->PlayerCounter.Set(counters, 2);
    f.Finish();

    const WadDataView view = f.View();
    const auto* begin = reinterpret_cast<const uint8_t*>(f.global);
    const size_t bytes = size_t(view.end - begin) < kSeedBytes ? size_t(view.end - begin) : kSeedBytes;
    if (f.Used() > size_t(begin - view.begin) + kSeedBytes)
        std::fprintf(stderr, "pickup_fuzz_seeds: the record is cut at %zu bytes\n", kSeedBytes);
    std::vector<uint8_t> out(begin, begin + bytes);
    for (size_t at = 0; at + 8 <= out.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, out.data() + at, 8);
        const uintptr_t address = uintptr_t(word);
        if (address < uintptr_t(begin) || address >= uintptr_t(begin) + bytes) continue;
        word = (uint64_t{0xA5} << 56) | uint64_t(address - uintptr_t(begin));
        std::memcpy(out.data() + at, &word, 8);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pickup_fuzz_seeds instance|inventory DIR\n");
        return 2;
    }
    std::vector<uint8_t> seed = Image();
    if (std::strcmp(argv[1], "inventory") == 0) {
        const size_t split = seed.size();
        seed.insert(seed.begin(), {uint8_t(split & 0xFF), uint8_t(split >> 8)});
        const int32_t block[] = {2, 0, 1, 1, 0};
        const auto* b = reinterpret_cast<const uint8_t*>(block);
        seed.insert(seed.end(), b, b + sizeof block);
    }
    const std::string path = std::string(argv[2]) + "/seed_" + argv[1];
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 1;
    const bool ok = std::fwrite(seed.data(), 1, seed.size(), file) == seed.size();
    return std::fclose(file) == 0 && ok ? 0 : 1;
}
