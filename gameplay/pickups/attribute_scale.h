// Attribute-scaled values and attribute conditions: the evaluation of tModFloat values against a
// soldier's attributes (base + bonus of the catalogue position), piecewise-linear user curves,
// creature stats (tModStat) with their sums, products and damage scaling, attribute conditions
// (tCheckAttribute) and the difficulty defaults of a soldier's attributes. Records are read in
// place through the view of the package that holds them. Game thread.
//
//   const float cooldown = AttributeScale_Apply(owner, &stage->Cooldown, nullptr);
#pragma once

#include <cstdint>

class goSoldier;
namespace dc {
struct tModFloat;
struct tModStat;
struct tUserCurve;
struct tCheckAttribute;
struct tAttributeStatus;
} // namespace dc

// ERefCreature, EModFloatType, EEaseScale, eGameEffector and eAttributeCondition values.
constexpr uint8_t kRCSelf = 0;
constexpr uint8_t kRCPlayer = 1;
constexpr uint8_t kRCTarget = 2;
constexpr uint8_t kRCLastAttacker = 3;
constexpr uint8_t kRCPickupOwner = 4;
constexpr uint8_t kMFScale = 0;
constexpr uint8_t kMFOffset = 1;
constexpr uint8_t kESLinear = 0;
constexpr uint8_t kESLog = 1;
constexpr uint8_t kESQuadratic = 2;
constexpr uint8_t kESCubic = 3;
constexpr uint8_t kGFDamage = 1;
constexpr uint8_t kGFDefense = 2;
constexpr uint8_t kGFCooldown = 4;
constexpr uint8_t kACLessThan = 0;
constexpr uint8_t kACGreaterThan = 1;
constexpr uint8_t kACEqual = 2;
constexpr uint8_t kACInRange_GEMin_LEMax = 3;
constexpr uint8_t kACInRange_GEMin_LTMax = 4;
constexpr uint8_t kACInRange_GTMin_LEMax = 5;
constexpr uint8_t kACInRange_GTMin_LTMax = 6;

/// The eased, summed attribute terms of the value for the creature (other: the last attacker
/// stand-in); terms without a creature or outside the catalogue add nothing.
float AttributeScale_EvaluateTerms(goSoldier* creature, const dc::tModFloat* value, goSoldier* other);
/// The final value: Base scaled or offset by the terms, then max with Min and min with Max
/// (Max wins over a smaller Min, NaN gives Min); 0 for another Type.
float AttributeScale_Apply(goSoldier* creature, const dc::tModFloat* value, goSoldier* other);
/// The ease of the record's EaseType on an already normalised x (kESLog with LogEase 0 eases
/// linearly).
float AttributeScale_Ease(float x, const dc::tModFloat* value);
/// Through the curve's points; x itself without points; equal neighbouring X take the later Y.
float UserCurve_Evaluate(float x, const dc::tUserCurve* curve);

/// A stat's value: AttributeScale_Apply of its ModFloat with the other creature (0 without one),
/// through its curve when it has one.
float CreatureStats_Value(goSoldier* creature, const dc::tModStat* stat, goSoldier* other);
/// The stat value for the creature alone; 1 for no stat (the loot code's factor).
float CreatureStats_Factor(goSoldier* creature, const dc::tModStat* stat);
/// Adds the values of the creature's stats of that name to *sum; true when one exists.
bool CreatureStats_Sum(goSoldier* creature, uint64_t name, float* sum);
/// The product of the factors of the creature's stats that match; 1 when none does.
float CreatureStats_Product(goSoldier* creature, goSoldier* other, uint8_t effectors, uint64_t hitFlags,
                            uint64_t statusMeter);
/// value x the victim's kGFDefense product (x the attacker's kGFDamage product with one).
float CreatureStats_ScaleDamage(float value, goSoldier* victim, goSoldier* attacker, uint64_t hitFlags,
                                uint64_t statusMeter);

/// The creature's cooldown-rate factor: the product of its cooldown stats whose conditions hold
/// (1 when none, and for no creature).
float CreatureStats_CooldownRate(goSoldier* creature);
/// The pickup stage's cooldown for the creature: AttributeScale_Apply of the stage's Cooldown;
/// with `adjusted` divided by the creature's cooldown-rate factor (a factor that is not above 0
/// leaves it undivided). 0 for a pickup or stage not in the database.
float PickupStage_Cooldown(goSoldier* creature, int32_t id, int32_t stage, bool adjusted);

/// kind 0 a < b, 1 a > b, 2 a = b; any other kind true.
bool AttributeCondition_Compare(float a, float b, int32_t kind);
bool AttributeCondition_EvaluateOne(goSoldier* creature, goSoldier* attacker, goSoldier* victim,
                                    const dc::tCheckAttribute* check);
/// True for a null status or creature, or when every check holds (stops at the first that fails).
bool AttributeCondition_Evaluate(goSoldier* creature, goSoldier* attacker, goSoldier* victim,
                                 const dc::tAttributeStatus* status);

/// Applies the difficulty defaults of the creature's tuning: base += new - old per attribute
/// (the current difficulty against the previous one, 0: none), then +1 on "NewGamePlusAttrib"
/// under New Game Plus.
void CreatureAttributes_Recompute(goSoldier* creature, uint64_t previousDifficulty);
/// The same for every soldier of the game-object core's creature lists.
void CreatureAttributes_RecomputeAll(uint64_t previousDifficulty);
/// The name hash of the current difficulty stage (0 without one).
uint64_t CreatureAttributes_CurrentDifficultyName();
