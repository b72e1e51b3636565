// Health: the limits of SetHealth and what it tells, NaN, the player's ModifyHealth, the damage
// veto, the preview through the meter's link, the hit records, and the hit-modifier sources.
#include "gameobjects/creatures/health/tests/health_test_support.h"

#include <cmath>

namespace {

using namespace healthtest;

using HealthTest = HealthWorld;

// Each accepted change passes the old health to the controller. The expected list therefore lags
// one step behind: 100 before the set to 40, 40 before the clamp to 100, 100 before the clamp to
// 10.
TEST_F(HealthTest, SetHealthKeepsTheLimitsTellsTheOldValueAndIgnoresNaN) {
    goSoldier* s = Soldier("Guard");
    RecordingController& brain = Brain(s);
    s->SetHealth(40.0f, false);
    s->SetHealth(150.0f, false);
    EXPECT_EQ(s->GetHealth(), 100.0f);
    // The soldier's meter reads this definition directly, so a new limit counts from the next
    // change on without setting the meter up again.
    HealthMeter(s).Min.Base = 10.0f;
    s->SetHealth(-5.0f, false);
    EXPECT_EQ(s->GetHealth(), 10.0f) << "the minimum first";
    EXPECT_EQ(brain.told, (std::vector<float>{100.0f, 40.0f, 100.0f})) << "the value before each change";
    s->SetHealth(std::nanf(""), false);
    EXPECT_EQ(s->GetHealth(), 10.0f);
    EXPECT_EQ(brain.told.size(), 3u) << "a NaN changes nothing and tells nothing";
    EXPECT_FLOAT_EQ(s->GetHealthFraction(), 0.1f);
    // The fraction divides by the maximum, so a maximum of 0 needs its own answer.
    HealthMeter(s).Max.Base = 0.0f;
    EXPECT_EQ(s->GetHealthFraction(), 0.0f) << "no maximum: no fraction";
    // 10 + 5 gives 15, which passes the minimum of 10 and is then cut to the maximum of 0.
    s->AddHealth(5.0f);
    EXPECT_EQ(s->GetHealth(), 0.0f) << "max 0 wins over min 10: max applies last";
}

TEST_F(HealthTest, ThePlayersHealthChangeOnlyGainsAndAlwaysFlagsTheResend) {
    goPlayer player;
    goSoldier* hero = Soldier("Hero", &player);
    hero->SetHealth(50.0f, false);
    const uint64_t health = StringHash64NoCase("Health");
    // The loss is dropped for a player, but the flag checked below is set all the same, so it does
    // not mean that the health changed.
    hero->ModifyHealth(health, -20.0f);
    EXPECT_EQ(hero->GetHealth(), 50.0f);
    EXPECT_EQ(player.playerFlags & kPlayerFlagHealthModified, kPlayerFlagHealthModified);
    // 50 + 12.5 gives 62.5, while the gain is reported as a whole number, 12.
    hero->ModifyHealth(health, 12.5f);
    EXPECT_EQ(hero->GetHealth(), 62.5f);
    // The whole log is compared, so this also proves that the refused loss reported no gain.
    EXPECT_EQ(Seen::Get().calls, (std::vector<std::string>{"gained 12"}));
    hero->ModifyHealth(StringHash64NoCase("Stamina"), 5.0f); // no such meter: nothing
    EXPECT_EQ(hero->GetHealth(), 62.5f);

    goSoldier* guard = Soldier("Guard");
    // The gain-only rule belongs to the player's controller. A soldier with another controller
    // takes the loss, 100 - 20 = 80.
    guard->ModifyHealth(health, -20.0f);
    EXPECT_EQ(guard->GetHealth(), 80.0f);
}

// The preview must agree with what ApplyDamage would leave without changing the health, so it goes
// through the same veto, link and limits. Health stays at 50 until the last step, and each
// expected value is counted from there.
TEST_F(HealthTest, DamageAndItsPreviewRespectTheVetoAndTheLink) {
    goSoldier* s = Soldier("Guard");
    s->SetHealth(50.0f, false);
    Brain(s).immune = true;
    s->ApplyDamage(10.0f, false);
    EXPECT_EQ(s->GetHealth(), 50.0f);
    EXPECT_EQ(s->PreviewDamage(10.0f, false), 50.0f);
    Brain(s).immune = false;
    EXPECT_EQ(s->PreviewDamage(80.0f, false), 0.0f) << "clamped to the minimum";

    // A link of mode 1 (decreases) with scale 0.5 to a meter the owner has.
    dc::tMeterBase shield{};
    shield.Name = StringHash64NoCase("Shield");
    shield.Max.Base = 100.0f;
    // A link is followed by meter name, so the target must exist in the owner's records. This one
    // stands in the second record.
    s->meterRecords[1].Init(s, &shield);
    dc::tRedirectInfo link{};
    link.MeterRedirectTo = shield.Name;
    link.RedirectType = ms::kRedirectDecreases;
    link.ScaleOriginal = 0.5f;
    s->meterRecords[0].redirect = &link;
    // The link scales the loss, 10 * 0.5 = 5, which leaves 45. With true as the second argument
    // the link is passed over and the full 10 is taken.
    EXPECT_EQ(s->PreviewDamage(10.0f, false), 45.0f);
    EXPECT_EQ(s->PreviewDamage(10.0f, true), 40.0f);
    EXPECT_EQ(s->PreviewDamage(-10.0f, false), 60.0f) << "mode 1 leaves a gain alone";
    link.RedirectType = ms::kRedirectIncreases;
    // In this mode only gains are scaled, so the loss counts in full: 50 - 10 = 40.
    EXPECT_EQ(s->PreviewDamage(10.0f, false), 40.0f);
    link.RedirectType = 7;
    // Negative damage is a gain: 10 * 0.5 = 5 on top of 50.
    EXPECT_EQ(s->PreviewDamage(-10.0f, false), 55.0f) << "any other mode scales both ways";
    link.MeterRedirectTo = StringHash64NoCase("Missing");
    EXPECT_EQ(s->PreviewDamage(10.0f, false), 40.0f) << "a link to a meter the owner lacks";
    // Without the link the real damage below is taken in full, 50 - 15 = 35.
    s->meterRecords[0].redirect = nullptr;
    s->ApplyDamage(15.0f, false);
    EXPECT_EQ(s->GetHealth(), 35.0f);
}

// One RecordHit call can fill up to three records. The first hit, by the victim itself and not
// deadly, may touch only the last one; the second, by another creature down to zero health, fills
// all three.
TEST_F(HealthTest, HitRecordsKeepTheLastTheHostileAndTheLethalHit) {
    goSoldier* victim = Soldier("Victim");
    goSoldier* attacker = Soldier("Attacker");
    Mat44 placed = Mat44_Identity();
    placed.r[3] = Vec4_Set(0.0f, 0.0f, 5.0f, 1.0f);
    attacker->localTransform = placed;

    CreatureHitRecord self{};
    self.attacker = IdOf(victim);
    self.healthBefore = 100.0f;
    self.healthAfter = 90.0f;
    self.hitFlags = 0x40;
    victim->RecordHit(self);
    // This is a reference into the victim, so after the second RecordHit it shows the new hit
    // without being fetched again.
    const CreatureHitRecord& last = victim->lastHit[kHitRecordLast];
    EXPECT_EQ(last.hitFlags, 0x40u);
    // A hit by the victim itself has no useful place of origin, so it gets z -1. The w of 0
    // checked next makes it a direction and not a point.
    EXPECT_EQ(Vec4_GetZ(last.attackerPosition), -1.0f);
    EXPECT_EQ(Vec4_GetW(last.attackerPosition), 0.0f);
    // The hostility hook of the fixture answers true for any pair, so this must come from the
    // check for the victim itself.
    EXPECT_EQ(victim->lastHit[kHitRecordHostile].attacker, 0u) << "a hit by itself is never hostile";
    EXPECT_EQ(victim->lastHit[kHitRecordLethal].attacker, 0u);

    CreatureHitRecord blow{};
    blow.attacker = IdOf(attacker);
    // Health going from 4 to 0 is what makes the hit lethal, as opposed to the drop from 100 to 90
    // before.
    blow.healthBefore = 4.0f;
    blow.healthAfter = 0.0f;
    victim->RecordHit(blow);
    EXPECT_NEAR(Vec4_GetZ(last.attackerPosition), 5.0f, 1e-5f) << "the attacker in the victim's space";
    EXPECT_EQ(victim->GetLastAttacker(), attacker);
    EXPECT_EQ(victim->GetLastHostileAttacker(), attacker);
    EXPECT_EQ(victim->lastHit[kHitRecordLethal].healthBefore, 4.0f);
    EXPECT_EQ(victim->lastHitSecond, 100u);
    EXPECT_TRUE(victim->IsInvulnerableTo(attacker) == false);
    victim->SetLastHostileAttacker(nullptr);
    EXPECT_EQ(victim->GetLastHostileAttacker(), nullptr);
}

TEST_F(HealthTest, HitModifierSourcesAreFoundByKeyWithTheDefaultSourceAsFallBack) {
    goSoldier* s = Soldier("Guard");
    // Sources are told apart by the address of the key, so these two integers differ although both
    // hold 0.
    int shieldKey = 0, otherKey = 0;
    EXPECT_EQ(s->GetActiveHitModifierSource(&shieldKey), nullptr) << "no source, no default";

    dc::tHitModifier half{};
    half.DamageScale = 0.5f;
    dc::tHitModifierWithConditions entry{};
    entry.ActivationFlags = 0x1;
    entry.PartFlags = ~0u;
    entry.HitModifier = &half;
    const dc::tHitModifierWithConditions* list[] = {&entry};
    s->AddHitModifierSource({&shieldKey, 3.0f, list, 1});
    // The null key marks the default source, which answers for keys that have no record of their
    // own.
    s->AddHitModifierSource({nullptr, 1.0f, nullptr, 0});
    const dc::tHitModifier* out = nullptr;
    EXPECT_EQ(Creature_ResolveHitModifier(s, 0, 0x1, 0, 0, &shieldKey, 1, &out),
              s->FindHitModifierSource(&shieldKey));
    EXPECT_EQ(out, &half);
    // Type 0x2 shares no bit with the slot's mask 0x1. The shield has a record, so the default
    // source does not step in, and the output is set back to null.
    EXPECT_EQ(Creature_ResolveHitModifier(s, 0, 0x2, 0, 0, &shieldKey, 1, &out), nullptr)
        << "no slot matches";
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Creature_ResolveHitModifier(s, 0, 0x2, 0, 0, &otherKey, 1, &out),
              s->FindHitModifierSource(nullptr));
    EXPECT_EQ(out, HitModifier_Default()) << "the default source has no modifiers: the default one";
    // The flag makes the hit pass by the sources altogether. Type 0x1 would otherwise match the
    // slot and give the half-damage modifier.
    EXPECT_EQ(Creature_ResolveHitModifier(s, kHitFlagNoShield, 0x1, 0, 0, &shieldKey, 1, &out), nullptr);

    s->AddHitModifierSource({&shieldKey, 0.0f, list, 1}); // the same key: refilled, now spent
    EXPECT_EQ(s->GetActiveHitModifierSource(&shieldKey), nullptr)
        << "its own record decides, not the default";
    // Removal goes by key alone, as the other fields given here do not match the stored ones. It
    // also frees a record that the count below relies on.
    s->RemoveHitModifierSource({&shieldKey, 0.0f, nullptr, 0});
    EXPECT_EQ(s->FindHitModifierSource(&shieldKey), nullptr);
    char keys[9];
    // The default source holds one of the eight records, so seven are left: keys 0 to 6 fit, and
    // the last two of the nine are dropped.
    for (char& key : keys) s->AddHitModifierSource({&key, 1.0f, nullptr, 0});
    EXPECT_NE(s->FindHitModifierSource(&keys[6]), nullptr);
    EXPECT_EQ(s->FindHitModifierSource(&keys[7]), nullptr) << "eight records: the default and seven more";
}

// The response is looked up in two stages: first an active source of the given key, then the table
// of the move system. If the result is an evade, the direction of the hit picks its normal or its
// failed form.
TEST_F(HealthTest, TheApplicableResponseIsTheSourcesElseTheDefaultTableAndSidesByTheFailAngle) {
    goSoldier* s = Soldier("Guard");
    ms::MoveSystem moves(s);
    s->moveSystem = &moves;
    // Facing -z (the identity's negated z axis); a 60 degree evade whose failed form refuses hits.
    dc::tHitModifierEvade evade{};
    evade.Type = kHitModifierEvade;
    evade.AllowHit = 1;
    evade.FailAngle = 60.0f;
    // The failed form differs from the normal one here, and the cases compare addresses, so the
    // two cannot be taken for each other.
    evade.HitModifierIfFailed.AllowHit = 0;
    dc::tHitModifierWithConditions onHead{};
    onHead.ActivationFlags = 0x1;
    onHead.PartFlags = 0x4;
    onHead.HitModifier = &evade;
    const dc::tHitModifierWithConditions* table[] = {&onHead};
    HitModifiers_Reset(&moves.hitModifiers, table, 1);

    const Vec4 still = Vec4_Zero();
    struct Case {
        const char* what;
        uint32_t partMask;
        Vec4 velocity;
        Vec4 attacker;
        const dc::tHitModifier* expected;
        int32_t side;
    };
    // The angle lies between the facing and the way back along the hit, with height ignored.
    // Velocity +z comes from the front, 0 degrees; -z gives 180 and -x gives 90, both beyond 60.
    // Without horizontal velocity the attacker's place is used: 0.5 aside and 4 ahead is about 7
    // degrees, so the failed form applies.
    const Case cases[] = {
        {"another part: the default modifier", 0x2, Vec4_Set(0, 0, 1, 0), still, HitModifier_Default(), 0},
        {"from the front: within the angle, the failed form", 0x4, Vec4_Set(0, -1, 1, 0), still,
         &evade.HitModifierIfFailed, 2},
        {"from behind: beyond the angle", 0x4, Vec4_Set(0, 0, -1, 0), still, &evade, 1},
        {"from the side, 90 degrees", 0x4, Vec4_Set(-1, 0, 0, 0), still, &evade, 1},
        {"no horizontal velocity: the way to an attacker in front", 0x4, Vec4_Set(0, -3, 0, 0),
         Vec4_Set(0.5f, 0, -4, 1), &evade.HitModifierIfFailed, 2},
        {"no horizontal velocity: an attacker behind", 0x4, still, Vec4_Set(0, 0, 4, 1), &evade, 1},
    };
    for (const Case& c : cases) {
        // The cases expect 0, 1 or 2, so -1 shows whether the call wrote a side at all.
        int32_t side = -1;
        EXPECT_EQ(Creature_ApplicableHitResponse(s, 0, 0x1, 0, 0, nullptr, c.partMask, c.velocity, c.attacker,
                                                 &side),
                  c.expected)
            << c.what;
        EXPECT_EQ(side, c.side) << c.what;
    }

    // An active source of the key takes the place of the table; kHitFlagNoShield passes it by.
    dc::tHitModifier shield{};
    shield.AllowHit = 1;
    dc::tHitModifierWithConditions any{};
    any.ActivationFlags = 0x1;
    any.PartFlags = ~0u;
    any.HitModifier = &shield;
    const dc::tHitModifierWithConditions* list[] = {&any};
    int key = 0;
    s->AddHitModifierSource({&key, 2.0f, list, 1});
    const Vec4 front = Vec4_Set(0, 0, 1, 0);
    // The shield is a plain modifier, so it is returned whatever the angle. The side pointer may
    // be null when the caller has no use for it.
    EXPECT_EQ(Creature_ApplicableHitResponse(s, 0, 0x1, 0, 0, &key, 0x4, front, still, nullptr), &shield);
    EXPECT_EQ(
        Creature_ApplicableHitResponse(s, kHitFlagNoShield, 0x1, 0, 0, &key, 0x4, front, still, nullptr),
        &evade.HitModifierIfFailed);
    EXPECT_EQ(Creature_ApplicableHitResponse(s, 0, 0x1, 0, 0, nullptr, 0x4, front, still, nullptr),
              &evade.HitModifierIfFailed)
        << "a keyed source answers its own key only";
    // Without a move system there is no table to search, so the plain default must come back. This
    // also drops the pointer to the local move system before the test ends.
    s->moveSystem = nullptr;
    EXPECT_EQ(Creature_GetDefaultHitResponse(s, 0x1, 0x4, 0, 0), HitModifier_Default());
}

} // namespace
