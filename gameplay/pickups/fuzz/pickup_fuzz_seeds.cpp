// Seeds for the pickup fuzz targets: a global tuning record laid out by the test fixture (pickups
// with stages, timer, timeout, plain, HUD, control, creature-setting, meter and combat features,
// triggers of several events and unlock conditions, three counters with thresholds) written as the
// fuzz targets read a block: every 8-aligned word that points into the block becomes 0xA5 in its
// top byte over its offset. The inventory target's seed puts a two-byte split before it and a save
// block after it.
//
//   pickup_fuzz_seeds instance DIR   // one seed for pickup_instance_fuzz
//   pickup_fuzz_seeds snap DIR       // one seed for snap_joint_fuzz
//   pickup_fuzz_seeds inventory DIR  // one seed for inventory_block_fuzz
#include "core/text/string_hash.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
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
    // The HUD, control and setting features, with the arrays their records point to.
    auto* shown = f.AddFeature<dc::tShowMpAnnouncementFeature>(s1, 22);
    auto* lines = f.New<dc::tMPAnnounce>(2);
    lines[0].MessageIdx = -1;
    lines[0].Sound = StringHash64NoCase("UI_Announce");
    lines[1].MessageIdx = 12;
    shown->Announcements.Set(lines, 2);
    auto* wear = f.AddFeature<dc::tUseAttachmentFeature>(s1, 9);
    auto** names = f.New<const char*>(2);
    names[0] = f.Text("ATT_Cloak");
    names[1] = f.Text("ATT_Hood");
    wear->Name.Set(names, 2);
    wear->Priority = 40;
    auto* tags = f.AddFeature<dc::tModifyTagsFeature>(s1, 5);
    tags->Add = 3;
    tags->Remove = 6;
    f.AddFeature<dc::tAffectControlsFeature>(s1, 42);
    f.AddFeature<dc::tReticleGroupFeature>(s1, 39)->ReticleTargetGroup = StringHash64NoCase("Targets");
    f.AddFeature<dc::tDeactivateOnWiggleFeature>(s1, 21)->Threshold = 50.0f;
    for (dc::tPickupFeature* hud : std::initializer_list<dc::tPickupFeature*>{shown, wear, tags}) {
        hud->Visibility = 63;
        hud->AvailableInDifficulty = 15;
        hud->OnWhenAcquired = 1;
    }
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
    dc::tPickupStage* ws = f.AddStage(w, "", 1.0f);
    // A snap with a bow string of three joints.
    auto* control = f.New<dc::tSnapJointControl>();
    control->ParentJoint.JointName = StringHash64NoCase("Hand");
    control->ChildJoint.JointName = StringHash64NoCase("Nock");
    control->ChildJoint.SubObjectName = StringHash64NoCase("Bow");
    control->JointOffset.X.Set(0.25f);
    control->BowString = f.New<dc::tBowString>();
    auto* stringNames = f.New<uint64_t>(3);
    for (uint64_t k = 0; k < 3; ++k) stringNames[k] = StringHash64NoCase("String") + k;
    control->BowString->JointNames.Set(stringNames, 3);
    auto* snap = f.AddFeature<dc::tSnapJointFeature>(ws, 54);
    snap->Visibility = 63;
    snap->AvailableInDifficulty = 15;
    snap->On = snap->Off = -1.0f;
    snap->SnapData = control;
    // An emitter every half second and an attractor of one orb type.
    auto* emit = f.AddFeature<dc::tEmitOrbsFeature>(ws, 33);
    emit->Visibility = 63;
    emit->AvailableInDifficulty = 15;
    emit->On = emit->Off = -1.0f;
    emit->Rate = 0.5f;
    emit->Emitter = f.New<dc::tOrbEmitter>();
    auto* attract = f.AddFeature<dc::tAttractOrbsFeature>(ws, 34);
    attract->Visibility = 63;
    attract->AvailableInDifficulty = 15;
    attract->On = 0.1f;
    attract->Off = 1.0f;
    attract->OrbType = StringHash64NoCase("Health");
    AddCombatStage(f);
    // An explosive whose meter decides its use, and a fire.
    dc::tPickupStage* bomb = f.AddStage(f.AddPickup("Bomb", 3, -1, kPTExplosive | kPTWeapon, 0x10), "", 1.0f);
    auto* creator = f.AddFeature<dc::tCreateMeterFeature>(bomb, 19);
    creator->Visibility = 63;
    creator->AvailableInDifficulty = 15;
    creator->On = creator->Off = -1.0f;
    creator->Meter = f.New<dc::tMeterBase>();
    creator->Meter->Name = StringHash64NoCase("Health");
    f.AddStage(f.AddPickup("Flame", 4, -1, kPTFire | kPTWeapon, 0x10), "", 0.5f);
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

/// snap_joint_fuzz's input: a joint count, a control record whose 11-joint bow string names
/// joints 3 to 13 of the skeleton, and the skeleton (names, parents, world matrices).
std::vector<uint8_t> SnapImage() {
    constexpr int32_t kJoints = 16;
    constexpr uint64_t kString = 11;
    struct alignas(8) Block {
        dc::tSnapJointControl control;
        dc::tBowString string;
        uint64_t names[kString];
    } block{};
    const auto offsetOf = [&](const void* p) {
        return (uint64_t{0xA5} << 56) |
               uint64_t(reinterpret_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(&block));
    };
    for (uint64_t k = 0; k < kString; ++k) block.names[k] = 3 + k;
    const uint64_t stringAt = offsetOf(&block.string), namesAt = offsetOf(block.names);
    std::memcpy(&block.control.BowString, &stringAt, 8);
    std::memcpy(&block.string.JointNames, &namesAt, 8);
    const uint32_t count = kString;
    std::memcpy(reinterpret_cast<uint8_t*>(&block.string.JointNames) + 8, &count, 4);
    std::vector<uint8_t> out{uint8_t(kJoints)};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
    out.insert(out.end(), bytes, bytes + sizeof block);
    for (int32_t j = 0; j < kJoints; ++j) {
        // Joints 1 and 2 the horns; the string hangs from joint 2 down, its sides from the horns.
        out.push_back(uint8_t(j));
        out.push_back(uint8_t(j == 7 ? 2 : j == 9 ? 3 : j)); // parent = byte % (j + 1) - 1
        const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.1f * float(j), 1.0f - 0.125f * float(j), 0.3f};
        const auto* f = reinterpret_cast<const uint8_t*>(m);
        out.insert(out.end(), f, f + sizeof m);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pickup_fuzz_seeds instance|inventory|snap DIR\n");
        return 2;
    }
    std::vector<uint8_t> seed = std::strcmp(argv[1], "snap") == 0 ? SnapImage() : Image();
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
