/*
 * Carries out one award and reports the amount it may give. A name is resolved to a record and a
 * context (manager, bounds view, wallet), and the record's Type then decides whether a prop, a
 * wallet change, a counter change or a queued spawn follows. The awards of one roll share an
 * AwardScratchSet, so their order matters: a resource replaced earlier can keep a recipe out
 * later. The type-specific award record is taken through the context's view before its extra
 * fields are read, and a null from the view ends that grant quietly.
 */
#include "gameplay/economy/loot.h"

#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/runes.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/hashed_map.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/player_counters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The records are read in place from package data, so these sizes belong to the data format. A
// field added to a struct would shift what is read; the asserts stop the build first.
static_assert(sizeof(dc::tAward) == 24 && sizeof(dc::tPropAward) == 32 && sizeof(dc::tInteractAward) == 72);
static_assert(sizeof(dc::tAmount) == 16 && sizeof(dc::tRangeAmount) == 24 && sizeof(dc::tLootGlobals) == 4);

namespace {

// These values are compared with the type bytes stored in the records, so they must not be
// renumbered. A new award kind needs a case in both LootAward_Grant and LootAward_DescribeAmount.
enum : uint8_t { kAwardProp = 0, kAwardCollectible = 1, kAwardXP = 2, kAwardInteract = 3 };
enum : uint8_t { kCollectResource = 0, kCollectRecipe = 1, kCollectRune = 2 };
enum : uint8_t { kAmountFixed = 0, kAmountRange = 1 };

const EconomyHost& AwardHost() {
    return EconomyHost_Get();
}

// Null without a player callback. LootAmount_Roll then keeps the factor 1, and
// LootAward_SpawnInteract refuses the spawn.
goSoldier* AwardPlayer() {
    return AwardHost().player != nullptr ? AwardHost().player() : nullptr;
}

// NaN becomes 0 and the clamp comes before the cast, because converting NaN or an out-of-range
// double to int32_t is undefined. -10.5 gives -10, and 3e9 gives 2147483647.
int32_t ToInt(double value) {
    if (!(value == value)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(value), double(INT32_MIN), double(INT32_MAX)));
}

// The contents of m may be used only after a true result; a null creature or a host without the
// callback gives false.
bool Matrix(goSoldier* creature, float m[16]) {
    return creature != nullptr && AwardHost().worldMatrix != nullptr && AwardHost().worldMatrix(creature, m);
}

// The axes sit in m[0..2], m[4..6] and m[8..10], the translation in m[12..14]. The point (0, 1.5,
// 0) becomes the translation plus 1.5 times the second axis.
void Transform(const float m[16], float x, float y, float z, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = x * m[i] + y * m[4 + i] + z * m[8 + i] + m[12 + i];
}

// The buffer must hold 64 characters; a null text is copied as an empty one.
void CopyCut(char* out, const char* text) {
    // 63 characters and a terminator: longer texts are cut.
    std::strncpy(out, text != nullptr ? text : "", 63);
    // strncpy leaves no terminator when the text fills all 63 places.
    out[63] = '\0';
}

// Gives the rolled amount, or the replacement resource when the named one needs replacing. In that
// case the award's own Amount is not rolled: the quantity follows from the flags of the replaced
// resource.
void GrantResource(const LootContext& context, const dc::tAward& award, ResourceWallet& wallet,
                   goSoldier* creature, const ResourceChangeContext& change, AwardScratchSet& scratch) {
    int32_t resource = -1;
    if (!Resources_FindIndex(award.Name, &resource)) return;
    int32_t amount = 0;
    if (Resources_NeedsReplacement(award.Name)) {
        const char* pickup = nullptr;
        // The pickup's hash is remembered for the rest of the roll, so that GrantRecipe can leave
        // out a recipe whose key item it is.
        if (Resources_GetNotifyPickupName(award.Name, &pickup) && pickup != nullptr)
            scratch.Insert(StringHash64NoCase(pickup));
        // Read the flags before the index is overwritten below: they must be those of the original
        // resource, not of its replacement.
        const FlagSet replaced = Resource_Flags(*Resources_At(resource));
        resource = Resources_GetReplacementIndex();
        if (resource < 0) return;
        amount = Resources_GetReplacementAmount(replaced);
    } else {
        amount = LootAmount_Roll(context, award.Amount, creature);
        // A negative roll is dropped, so an award cannot take from the wallet; zero still goes
        // through.
        if (amount < 0) return;
    }
    wallet.ChangeAmount(resource, amount, true, &change, false);
}

// Adds the recipe unless its key item was replaced earlier in the same roll. A recipe without a
// key item is not checked against the scratch set.
void GrantRecipe(const dc::tAward& award, ResourceWallet& wallet, const AwardScratchSet& scratch) {
    int32_t recipe = -1;
    if (!Recipes_FindIndex(award.Name, &recipe)) return;
    const dc::tRecipe& r = *Recipes_At(recipe);
    const dc::tRecipeItem* key = nullptr;
    // The key item is the first input if that is a pickup, otherwise the first input that is not
    // consumed. With a consumed resource first and a kept item second, the second is the key; a
    // consumed pickup in second place is not.
    if (r.Input.Count() > 0) {
        if (r.Input.Data()[0]->Type == kRecipeItemPickup) key = r.Input.Data()[0];
        for (uint32_t i = 0; key == nullptr && i < r.Input.Count(); ++i)
            if (r.Input.Data()[i]->Consume == 0) key = r.Input.Data()[i];
    }
    if (key != nullptr) {
        const uint64_t hash =
            key->Name != nullptr && key->Name[0] != '\0' ? StringHash64NoCase(key->Name) : 0;
        if (scratch.Contains(hash)) return;
    }
    wallet.AddRecipe(recipe);
}

// Ends in one of four ways: dust for a full pool, a new rune in the wallet, a replacement
// resource, or an existing rune moved over.
void GrantRune(const dc::tAward& award, ResourceWallet& wallet, const ResourceChangeContext& change) {
    // This test comes first, so a full pool pays 50 RuneDust even if the named rune already
    // exists. The dust goes to the HERO wallet, whichever wallet the rune was meant for.
    if (!Runes_HasFreeSlot()) {
        static int32_t dust = -1;
        if (dust < 0) Resources_FindIndex(StringHash64NoCase("RuneDust"), &dust);
        ResourceWallet* hero = ResourceWallet::FindByName(StringHash64NoCase("HERO"));
        if (dust >= 0 && hero != nullptr) hero->ChangeAmount(dust, 50, false, &change, false);
        return;
    }
    if (RuneRolls_Find(award.Name) == nullptr) return;
    Rune* rune = nullptr;
    if (!RuneRolls_GetOrCreateRune(award.Name, &rune)) return;
    // The rune returned above may be an existing one that a wallet already holds, so its id is
    // looked up before it is added.
    ResourceWallet* holder = ResourceWallet::FindByRuneId(rune->id);
    if (holder == nullptr) {
        // A rune the wallet refuses has no holder, so the reference is given up here.
        if (!wallet.AddRune(rune, false)) rune->Release();
        return;
    }
    // In New Game Plus a rune this wallet already holds is paid out as the replacement resource,
    // and the held rune stays where it is.
    if (Pickups_IsNewGamePlus() && holder == &wallet) {
        const int32_t resource = Resources_GetReplacementIndex();
        if (resource >= 0)
            wallet.ChangeAmount(resource, Resources_GetReplacementAmount(rune->flags), true, &change, false);
        return;
    }
    // The rune leaves its socket and its old wallet before it joins the new one. Outside New Game
    // Plus both may be the same wallet.
    rune->Unsocket();
    rune->RemoveFromWallet();
    wallet.AddRune(rune, false);
}

} // namespace

// Picks the fixed value or draws from the range, then scales it by the ModStat factor. An
// unreadable record or an unknown type gives 0.
int32_t LootAmount_Roll(const LootContext& context, const dc::tAmount* pointer, goSoldier* creature) {
    const auto* amount = context.view.Record<dc::tAmount>(pointer);
    if (amount == nullptr) return 0;
    int32_t value = 0;
    if (amount->Type == kAmountFixed) {
        const auto* fixed = context.view.Record<dc::tFixedAmount>(pointer);
        if (fixed != nullptr) value = fixed->Fixed;
    } else if (amount->Type == kAmountRange) {
        // One is added to Max before the draw, except at INT32_MAX, where the addition would
        // overflow.
        const auto* range = context.view.Record<dc::tRangeAmount>(pointer);
        if (range != nullptr)
            value = Ranmar_GlobalRandInt(range->Min, range->Max < INT32_MAX ? range->Max + 1 : range->Max);
    }
    float factor = 1.0f;
    // The victim's stats scale the amount, or the player's when there is no victim. A fixed 7 with
    // a factor of 1.5 makes 10.5 and is cut to 10.
    goSoldier* who = creature != nullptr ? creature : AwardPlayer();
    if (amount->ModStat != nullptr && who != nullptr &&
        context.view.Record<dc::tModStat>(amount->ModStat) != nullptr)
        factor = CreatureStats_Factor(who, amount->ModStat);
    return ToInt(double(value) * factor);
}

// Leaves min and max untouched when the record is unreadable or its type unknown, so the caller
// must set them first. The range is the one in the data, without the ModStat factor.
void LootAmount_GetRange(const LootContext& context, const dc::tAmount* pointer, int32_t* min, int32_t* max) {
    const auto* amount = context.view.Record<dc::tAmount>(pointer);
    if (amount == nullptr) return;
    if (amount->Type == kAmountFixed) {
        if (const auto* fixed = context.view.Record<dc::tFixedAmount>(pointer)) *min = *max = fixed->Fixed;
    } else if (amount->Type == kAmountRange) {
        if (const auto* range = context.view.Record<dc::tRangeAmount>(pointer)) {
            *min = range->Min;
            *max = range->Max;
        }
    }
}

// Dispatches on the award's type and reports no result: a missing callback, record or wallet
// simply grants nothing. Only collectibles and experience use the wallet; props and interactive
// objects work with a null one.
void LootAward_Grant(const LootContext& context, const dc::tAward& award, ResourceWallet* wallet,
                     goSoldier* creature, const ResourceChangeContext& change, AwardScratchSet& scratch) {
    const EconomyHost& host = AwardHost();
    switch (award.Type) {
    case kAwardProp: {
        const auto* prop = context.view.Record<dc::tPropAward>(&award);
        float m[16];
        if (prop == nullptr || !Matrix(creature, m) || host.spawnProp == nullptr) return;
        // DropOffset is in the victim's own space, so the prop lands relative to the way the
        // victim stands.
        float at[3];
        Transform(m, prop->DropOffset.X.Get(), prop->DropOffset.Y.Get(), prop->DropOffset.Z.Get(), at);
        host.spawnProp(creature, award.Name, at);
        return;
    }
    case kAwardCollectible: {
        const auto* collectible = context.view.Record<dc::tCollectibleAward>(&award);
        if (collectible == nullptr || wallet == nullptr) return;
        switch (collectible->CollectibleType) {
        case kCollectResource:
            GrantResource(context, award, *wallet, creature, change, scratch);
            return;
        case kCollectRecipe:
            GrantRecipe(award, *wallet, scratch);
            return;
        case kCollectRune:
            GrantRune(award, *wallet, change);
            return;
        default:
            return;
        }
    }
    case kAwardXP: {
        const auto* xp = context.view.Record<dc::tXPAward>(&award);
        if (xp == nullptr) return;
        // Without the flag the experience goes to a player counter, and no wallet is needed.
        if (xp->BoolIncrementResource == 0) {
            PlayerCounter* counter = PlayerCounters_Lookup(award.Name);
            if (counter == nullptr) return;
            // Added in 64 bits and then clamped: a counter at 2147483000 that gains 1000 stops at
            // 2147483647 instead of overflowing.
            const int64_t value = int64_t(counter->value) + LootAmount_Roll(context, award.Amount, creature);
            counter->SetValue(static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
            return;
        }
        int32_t resource = -1;
        if (wallet == nullptr || !Resources_FindIndex(award.Name, &resource)) return;
        // The resource goes to the wallet named after the player's character, not to the wallet
        // passed in, which only has to be non-null.
        ResourceWallet* own =
            ResourceWallet::FindByName(host.playerCharacterId != nullptr ? host.playerCharacterId() : 0);
        if (own == nullptr) return;
        const int32_t amount = LootAmount_Roll(context, award.Amount, creature);
        if (amount >= 0) own->ChangeAmount(resource, amount, true, &change, false);
        return;
    }
    case kAwardInteract:
        if (creature != nullptr) LootAward_SpawnInteract(context, award, creature);
        return;
    default:
        return;
    }
}

// Needs the matrices of both player and victim, since the throw direction runs from one to the
// other. The record starts zeroed, so velocity stays zero.
bool LootAward_SpawnInteract(const LootContext& context, const dc::tAward& award, goSoldier* creature) {
    const EconomyHost& host = AwardHost();
    const auto* interact = context.view.Record<dc::tInteractAward>(&award);
    goSoldier* player = AwardPlayer();
    float pm[16], cm[16];
    if (interact == nullptr || !Matrix(player, pm) || !Matrix(creature, cm)) return false;
    LootSpawnRecord record{};
    const char* hook = context.view.Text(interact->HookName);
    CopyCut(record.hookName, hook != nullptr && hook[0] != '\0' ? hook : "LuaHook_SpawnLootObject");
    const char* name = host.gameObjectName != nullptr ? host.gameObjectName(creature) : nullptr;
    // The name after its first two characters; a shorter name gives none (not a read past it).
    CopyCut(record.telemetryDescriptor, name != nullptr && std::strlen(name) >= 2 ? name + 2 : "");
    record.object = award.Name;
    record.wakeJoint = interact->WakePhysicsJoint;
    record.cullDistance = interact->CullDistance;
    record.isStatic = interact->SpawnStatic != 0;
    record.variant = interact->Variant;
    const char* parent = context.view.Text(interact->ParentWadNameToSpawn);
    // An empty name counts as none. The pointer is kept as view.Text returned it, while the two
    // names above are copied into the record.
    record.level = parent != nullptr && parent[0] != '\0' ? parent : nullptr;
    record.spawner = creature;
    const float p[3] = {pm[12], pm[13], pm[14]};
    const float c[3] = {cm[12], cm[13], cm[14]};
    float s[3];
    // The object starts 1.5 units along the victim's second axis, above its origin when it stands
    // upright.
    Transform(cm, 0.0f, 1.5f, 0.0f, s);
    // A candidate 1.8 units beyond the victim, away from the player, turned up to 35 degrees.
    const float angle = Ranmar_RandomRange(-35.0f, 35.0f) * 3.14159265f / 180.0f;
    const float dx = c[0] - p[0], dy = c[1] - p[1], dz = c[2] - p[2];
    // Turns the horizontal part about the y axis and keeps the height difference. For a player at
    // the origin, a victim at (0, 0, 4) and 30 degrees, the direction is (0.5, 0, 0.87) and the
    // candidate (0.9, 0, 5.56).
    float d[3] = {dx * std::cos(angle) + dz * std::sin(angle), dy,
                  -dx * std::sin(angle) + dz * std::cos(angle)};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // With player and victim on the same spot there is no direction; zeros avoid the division and
    // make the candidate the victim's own position.
    for (float& v : d) v = length > 0.0f ? v / length : 0.0f;
    const float candidate[3] = {c[0] + 1.8f * d[0], c[1] + 1.8f * d[1], c[2] + 1.8f * d[2]};
    float drop[3];
    bool found = host.findDropPoint != nullptr && host.findDropPoint(p, candidate, drop);
    if (found) {
        const float ex = drop[0] - s[0], ey = drop[1] - s[1], ez = drop[2] - s[2];
        // Squares are compared, so no root is needed. A drop point over 30 units from the start
        // position is refused.
        if (ex * ex + ey * ey + ez * ez > 30.0f * 30.0f) found = false;
    }
    if (found && host.deathFirstFlag != nullptr && host.deathFirstFlag(creature)) found = false;
    // Without a usable drop point the object appears 1.5 units above the player and drops at the
    // player's position; the spawner stays the victim.
    if (!found) {
        s[0] = p[0];
        s[1] = p[1] + 1.5f;
        s[2] = p[2];
        std::memcpy(drop, p, sizeof(drop));
    }
    std::memcpy(record.position, s, sizeof(s));
    record.drop = true;
    std::memcpy(record.dropPoint, drop, sizeof(drop));
    record.dropFactor = 0.9f;
    if (host.queueSpawn == nullptr || !host.queueSpawn(record)) {
        tb::DebugPrintf("Loot: the spawn queue is full; the loot object of \"%s\" is dropped\n",
                        record.telemetryDescriptor);
        return false;
    }
    return true;
}

// True means the award was found; context->wallet may still be null if no wallet has that name.
bool LootAwards_Find(uint64_t awardName, uint64_t walletName, const dc::tAward** found,
                     LootContext* context) {
    *found = nullptr;
    if (!LootContext_Get(walletName, context)) return false;
    *found = context->view.Record<dc::tAward>(
        ConditionManager_FindAward(context->manager, awardName, context->view));
    return *found != nullptr;
}

// True means the award exists, not that something was granted. The scratch set is new for this
// call, so replacements from earlier calls have no influence.
bool LootAwards_GrantByName(uint64_t awardName, uint64_t walletName, goSoldier* creature,
                            const ResourceChangeContext& change) {
    LootContext context;
    const dc::tAward* award = nullptr;
    if (!LootAwards_Find(awardName, walletName, &award, &context)) return false;
    AwardScratchSet scratch;
    LootAward_Grant(context, *award, context.wallet, creature, change, scratch);
    return true;
}

// Fills the text id and the amount range without rolling or granting. Props and interactive
// objects give false, and fields that are not filled stay at -1.
bool LootAward_DescribeAmount(const LootContext& context, const dc::tAward* award, LootAmountInfo* info) {
    *info = LootAmountInfo{};
    if (award == nullptr) return false;
    switch (award->Type) {
    case kAwardCollectible: {
        const auto* collectible = context.view.Record<dc::tCollectibleAward>(award);
        if (collectible == nullptr) return false;
        if (collectible->CollectibleType == kCollectRecipe) {
            int32_t index = -1;
            if (!Recipes_FindIndex(award->Name, &index)) return false;
            info->textId = Recipes_At(index)->LamsName;
            // A recipe or a rune comes as a single piece, so the award's Amount is not read.
            info->min = info->max = 1;
            return true;
        }
        if (collectible->CollectibleType == kCollectRune) {
            const dc::tRuneCreator* roll = RuneRolls_Find(award->Name);
            if (roll == nullptr) return false; // nothing to describe
            info->textId = roll->CreatorLamsName;
            info->min = info->max = 1;
            return true;
        }
        if (collectible->CollectibleType == kCollectResource) {
            int32_t index = -1;
            if (!Resources_FindIndex(award->Name, &index)) return false;
            info->textId = Resources_GetLamsNameId(award->Name);
            LootAmount_GetRange(context, award->Amount, &info->min, &info->max);
            return true;
        }
        return true;
    }
    case kAwardXP: {
        const EconomyHost& host = AwardHost();
        const dc::tLootGlobals* globals = nullptr;
        // An installed findAsset takes precedence over the built-in lookup. Either way the record
        // is checked against the view that came with it.
        if (host.findAsset != nullptr) {
            const EconomyAsset asset =
                host.findAsset(StringHash64NoCase("UI_LOOT_GLOBALS"), kAssetLootGlobals);
            globals = asset.view.Record<dc::tLootGlobals>(asset.record);
        } else {
            WadDataView view{nullptr, nullptr};
            globals = view.Record<dc::tLootGlobals>(LootGlobals_Get(&view));
        }
        // Without a readable globals record the text id falls back to 176.
        info->textId = globals != nullptr ? globals->XPLamsID : 176;
        LootAmount_GetRange(context, award->Amount, &info->min, &info->max);
        return true;
    }
    default:
        return false;
    }
}

bool LootAwards_DescribeAmount(uint64_t awardName, uint64_t walletName, LootAmountInfo* info) {
    *info = LootAmountInfo{};
    LootContext context;
    const dc::tAward* award = nullptr;
    if (!LootAwards_Find(awardName, walletName, &award, &context)) return false;
    return LootAward_DescribeAmount(context, award, info);
}
