// Interaction zones: tuning from the record, the score's neutral and ending terms, the
// selection's ties and stickiness, the prompt state machine (show-prompt ranges 0, locked,
// photo mode), the full active list, tags and the companion button.
#include "script/entity/tests/entity_marker_fixture.h"

#include "anim/anm_skeleton.h"
#include "gameobjects/typed_handle.h"
#include "script/entity/interact_zone.h"
#include "script/entity/interact_zone_select.h"
#include "script/interact_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace entity_test;

// Tests interaction zones against a small simulated world. The hook table reads its answers from
// the World() record and writes prompt entries, ray casts and script calls back into it, so a test
// changes that record, calls the zone code and inspects both. The fixture puts the player two
// metres in front of a zone and creates zones on owners listed as live. Distances and the sphere
// test are cached, so a test that changes them after an evaluation normally calls ResetCaches
// first. The last tests add a second record, Selected(), for the frame's selection and its own
// hooks.
struct ZoneWorld {
    bool hasPlayer = true;
    InteractPlayerView player;
    bool hasCompanion = false;
    InteractCompanionView companion;
    float onScreen = 1.0f;
    bool photo = false;
    bool clear = true;
    int32_t casts = 0;
    std::set<goGameObject*> live;
    std::vector<std::pair<uint64_t, bool>> entries; // icon, added
    std::vector<const char*> hooks;
};
// One record shared by the hooks and the tests. It outlives a single test, so the fixture resets
// it both before and after each one.
ZoneWorld& World() {
    static ZoneWorld world;
    return world;
}

// The entries are matched to the hook members by position, so inserting or swapping one would
// silently shift those behind it where the signatures agree. The null entries hold the places of
// hooks left unset.
const InteractWorldHooks kWorld = {
    [](InteractPlayerView* out) {
        *out = World().player;
        return World().hasPlayer;
    },
    [](InteractCompanionView* out) {
        *out = World().companion;
        return World().hasCompanion;
    },
    [](float out[3]) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = 1.0f; // looking along +z, at the zone
        return true;
    },
    [](const float*) { return World().onScreen; },
    [] { return World().photo; },
    nullptr,
    [](goGameObject*, const float*, const float*, float) {
        // Counting the casts lets a test prove that a repeated evaluation used the cached result.
        ++World().casts;
        return World().clear;
    },
    [](uint64_t id) -> goGameObject* {
        // A zone's owner id is the object's address in these tests. Membership in the live set
        // decides whether it resolves, so clearing the set makes owners dead without freeing the
        // objects.
        auto* object = reinterpret_cast<goGameObject*>(uintptr_t(id));
        return World().live.count(object) != 0 ? object : nullptr;
    },
    [](goGameObject* owner) -> void* { return owner; }, // any non-null element stands in
    [](void*, uint64_t icon, uint64_t, int32_t) { World().entries.emplace_back(icon, true); },
    [](void*, uint64_t icon) { World().entries.emplace_back(icon, false); },
    [](const char* hook, goGameObject*) { World().hooks.push_back(hook); },
    nullptr,
};

class InteractZones : public EntityZones {
protected:
    // The base fixture comes first because the zones need its objects. The world is reset before
    // its hooks are installed, so they do not answer from an earlier test's state.
    void SetUp() override {
        EntityZones::SetUp();
        World() = ZoneWorld{};
        // In front of the zone (at the origin, facing -z), two metres out, facing it.
        World().player.position[2] = -2.0f;
        World().player.forward[2] = 1.0f;
        InteractWorldHooks_Install(&kWorld);
        InteractZones_SetDefaults(nullptr);
        InteractZones_Reset();
        InteractTags_Reset();
    }
    // Zones go first, while the world hooks are still installed, because destroying a zone removes
    // its shown prompts through them. The base fixture is torn down last.
    void TearDown() override {
        zones_.clear();
        InteractZones_Reset();
        InteractTags_Reset();
        InteractWorldHooks_Install(nullptr);
        World() = ZoneWorld{};
        // clear() destroys the zones but may keep the vector's buffer. Swapping with an empty
        // vector gives the buffer back before the base fixture is torn down.
        std::vector<std::unique_ptr<InteractZone>>().swap(zones_);
        EntityZones::TearDown();
    }
    /// A zone on a live owner.
    InteractZone* Zone(const float* tuning = nullptr) {
        goGameObject* owner = Object();
        World().live.insert(owner);
        // The vector holds pointers, so the address returned here stays valid when more zones are
        // added. The zone is not registered; tests that need it in the active list call Register
        // themselves.
        zones_.push_back(std::make_unique<InteractZone>(uint64_t(uintptr_t(owner)), nullptr, 0));
        InteractZone* zone = zones_.back().get();
        if (tuning != nullptr) zone->ApplyTuning(tuning);
        return zone;
    }
    // Packs the shown prompts into one mask, bit k for prompt kind k, so a single comparison also
    // proves that no other prompt is showing.
    static int32_t Shown(const InteractZone* z) {
        int32_t bits = 0;
        for (int32_t k = 0; k < kPromptKinds; ++k) bits |= z->PromptShown(k) ? 1 << k : 0;
        return bits;
    }
    std::vector<std::unique_ptr<InteractZone>> zones_;
};

/// Tuning with every weight 0 and the given ranges.
struct Tuning {
    float v[kTuneCount] = {};
    // Returns the object itself for chaining. A temporary Tuning lives until the end of the full
    // expression, so its array can be passed straight to Zone or ApplyTuning but must not be kept.
    Tuning& Set(int32_t i, float value) {
        v[i] = value;
        return *this;
    }
};

// Distances, weights and percentages pass through unchanged, while angles are multiplied by pi /
// 180: 90 becomes about 1.571, 180 about 3.142 and 60 about 1.047. Distinct values in the record
// show up a field copied to the wrong place.
TEST_F(InteractZones, TuningComesInZoneOrderWithTheAnglesInRadians) {
    dc::tInteractTargetingParameters record{};
    record.HintPromptXZDistance = 1;
    record.HintPromptAngle = 90;
    record.HintPromptYDistance = 3;
    record.GlintAngle = 180;
    record.YRangeMin = 9;
    record.YRangeWeight = 11;
    record.InteractFrontAngleMax = 60;
    record.OnScreenPercentMin = 0.8f;
    record.CurrentTargetWeight = 31;
    float out[kTuneCount];
    InteractZoneTuning_FromRecord(record, out);
    EXPECT_EQ(out[kTune_HintXZ], 1.0f);
    EXPECT_EQ(out[kTune_HintY], 3.0f) << "zone order differs from the record's";
    EXPECT_FLOAT_EQ(out[kTune_HintAngle], 90 * 0.017453292f);
    EXPECT_FLOAT_EQ(out[kTune_GlintAngle], 180 * 0.017453292f);
    EXPECT_EQ(out[kTune_YMin], 9.0f);
    EXPECT_EQ(out[kTune_YWeight], 11.0f);
    EXPECT_FLOAT_EQ(out[kTune_InteractFrontMax], 60 * 0.017453292f);
    EXPECT_FLOAT_EQ(out[kTune_OnScreenMin], 0.8f);
    EXPECT_EQ(out[kTune_CurrentTargetWeight], 31.0f);

    InteractZones_SetDefaults(&record);
    InteractZone* zone = Zone();
    // The derived values come from the installed defaults, as the zone was made without tuning of
    // its own. The angle of 90 degrees is a full opening, so the test compares with the cosine of
    // half of it, cos 45, about 0.707.
    EXPECT_FLOAT_EQ(zone->derived.hintPromptXZDistanceSq, 1.0f);
    EXPECT_NEAR(zone->derived.hintPromptCosHalfAngle, std::cos(45 * 0.017453292f), 1e-6f);
    EXPECT_EQ(zone->GetPromptIcon(kPromptLocked), StringHash64NoCase("WORLD_INTERACT_LOCKED"));
    InteractZones_SetDefaults(nullptr);
}

// A term of weight 0 counts as 1, and so does a passed sphere test: 8 + 1 = 9. A term that reaches
// the end of its range does not merely add nothing, it makes the whole score 0.
TEST_F(InteractZones, NeutralTermsScoreNineAndATermAtItsEndScoresZero) {
    InteractZone* zone = Zone(Tuning().v);
    EXPECT_FLOAT_EQ(zone->ComputeScore(), 9.0f) << "eight neutral terms and the sphere result";

    // The sphere test, once per evaluation through its cache.
    zone->requirementFlags |= kRequireSphereTest;
    World().clear = false;
    // Without this the result from the first evaluation could be reused and the blocked sphere
    // test would go unnoticed. The two evaluations that follow share one cast.
    zone->ResetCaches();
    EXPECT_EQ(zone->ComputeScore(), 0.0f);
    EXPECT_EQ(zone->ComputeScore(), 0.0f);
    EXPECT_EQ(World().casts, 1);
    World().clear = true;
    zone->requirementFlags &= uint8_t(~kRequireSphereTest);

    struct Case {
        const char* what;
        Tuning tuning;
        float score;
    };
    // The player is 2 metres out. Under an XZ maximum of 4 he is halfway, so the term is 4 * 0.5 =
    // 2 in place of its neutral 1: 9 - 1 + 2 = 10. Facing head-on gives the full weight: 9 - 1 + 3
    // = 11. For the screen term the minimum lies above the maximum, and a full 1.0 gives 9 - 1 + 2
    // = 10.
    const Case cases[] = {
        {"at the XZ max", Tuning().Set(kTune_XZMin, 0).Set(kTune_XZMax, 2).Set(kTune_XZWeight, 5), 0.0f},
        {"inside the XZ range", Tuning().Set(kTune_XZMin, 0).Set(kTune_XZMax, 4).Set(kTune_XZWeight, 4),
         10.0f},
        {"min = max", Tuning().Set(kTune_YMin, 1).Set(kTune_YMax, 1).Set(kTune_YWeight, 1), 0.0f},
        {"facing head-on", Tuning().Set(kTune_FacingMax, 1).Set(kTune_FacingWeight, 3), 11.0f},
        {"on screen fully",
         Tuning().Set(kTune_OnScreenMin, 1).Set(kTune_OnScreenMax, 0).Set(kTune_OnScreenWeight, 2),
         9.0f + 1.0f},
    };
    for (const Case& c : cases) {
        zone->ApplyTuning(c.tuning.v);
        zone->ResetCaches();
        EXPECT_FLOAT_EQ(zone->ComputeScore(), c.score) << c.what;
    }

    // Behind the zone the interact-front term reaches its end.
    zone->ApplyTuning(Tuning().Set(kTune_InteractFrontMax, 3.14159265f).Set(kTune_InteractFrontWeight, 1).v);
    World().player.position[2] = 2.0f;
    zone->ResetCaches();
    EXPECT_EQ(zone->ComputeScore(), 0.0f);
    World().player.position[2] = -2.0f;
    EXPECT_GT(zone->ComputeScore(), 0.0f);

    // Locked, disabled, no player, a dead owner: 0.
    zone->Set(kZoneLocked, true);
    EXPECT_EQ(zone->ComputeScore(), 0.0f);
    zone->Set(kZoneLocked, false);
    World().hasPlayer = false;
    EXPECT_EQ(zone->ComputeScore(), 0.0f);
    World().hasPlayer = true;
    World().live.clear();
    EXPECT_EQ(zone->ComputeScore(), 0.0f);
}

// The companion zone competes separately: it wins its own slot although its score equals the
// others and it is listed last. On a tie between player zones the earlier one is kept.
TEST_F(InteractZones, EqualScoresKeepTheEarlierZoneAndTheWinnerSticks) {
    const Tuning sticky = Tuning().Set(kTune_CurrentTargetWeight, 0.5f);
    InteractZone* first = Zone(sticky.v);
    InteractZone* second = Zone(sticky.v);
    InteractZone* companion = Zone(sticky.v);
    companion->Set(kZoneSonInteract, true);
    InteractZone* list[] = {first, second, companion};
    InteractSelection best = InteractZones_SelectBest(list, 3);
    EXPECT_EQ(best.player, first);
    EXPECT_EQ(best.companion, companion);
    EXPECT_TRUE(first->Has(kZoneCurrentTarget));
    EXPECT_FALSE(second->Has(kZoneCurrentTarget));

    // Last frame's winner gains its weight: it stays ahead even listed later.
    InteractZone* reversed[] = {second, first};
    best = InteractZones_SelectBest(reversed, 2);
    EXPECT_EQ(best.player, first);
    EXPECT_FALSE(second->Has(kZoneCurrentTarget));
    // Being the current target is what separates the two zones here; their tuning and position are
    // the same.
    EXPECT_TRUE(first->CanInteractNow());
    EXPECT_FALSE(second->CanInteractNow());
}

TEST_F(InteractZones, PromptsFollowRangesLocksAndPhotoMode) {
    // Show-prompt ranges 0: the hint test decides between "unavailable" and the hint.
    const Tuning hinted = Tuning().Set(kTune_HintXZ, 5).Set(kTune_HintY, 5).Set(kTune_HintAngle, 3.0f);
    InteractZone* zone = Zone(hinted.v);
    zone->UpdatePrompts(false);
    EXPECT_EQ(Shown(zone), 1 << kPromptUnavailable) << "can-act false holds it unavailable";
    zone->UpdatePrompts(true);
    EXPECT_EQ(Shown(zone), 1 << kPromptHint);
    // The on-screen maximum in this tuning is 0, so -1 falls below it. Neither prompt remains,
    // because the unavailable prompt is not a fallback for a failed hint test.
    World().onScreen = -1.0f; // below the on-screen max: no hint
    zone->UpdatePrompts(true);
    EXPECT_EQ(Shown(zone), 0);
    World().onScreen = 1.0f;

    // The current target shows "normal", re-added each time; "hint" is added once.
    zone->Set(kZoneCurrentTarget, true);
    World().entries.clear();
    zone->UpdatePrompts(true);
    zone->UpdatePrompts(true);
    EXPECT_EQ(Shown(zone), 1 << kPromptNormal);
    int32_t normalAdds = 0;
    // Counts additions and leaves out removals. Two updates give two additions for the normal
    // icon, so a check of the shown bits alone would miss the repeated adding.
    for (auto& e : World().entries)
        normalAdds += e.first == zone->GetPromptIcon(kPromptNormal) && e.second ? 1 : 0;
    EXPECT_EQ(normalAdds, 2);
    zone->Set(kZoneCurrentTarget, false);

    // Locked: only "locked" within range, nothing beyond it.
    const Tuning ranged = Tuning().Set(kTune_ShowPromptXZ, 3).Set(kTune_ShowPromptY, 3);
    zone->ApplyTuning(ranged.v);
    zone->Set(kZoneLocked, true);
    zone->UpdatePrompts(true);
    EXPECT_EQ(Shown(zone), 1 << kPromptLocked);
    World().player.position[2] = -4.0f;
    // The player has moved since the last evaluation. The caches are reset so that the range test
    // sees the new distance.
    zone->ResetCaches();
    zone->UpdatePrompts(true);
    EXPECT_EQ(Shown(zone), 0);
    World().player.position[2] = -2.0f;
    zone->ResetCaches();
    zone->UpdatePrompts(true);
    EXPECT_EQ(Shown(zone), 1 << kPromptLocked);

    // Photo mode hides every prompt and the sparkle; leaving it shows them again.
    World().photo = true;
    zone->UpdatePromptsForMode(true);
    EXPECT_EQ(Shown(zone), 0);
    EXPECT_EQ(zone->promptFlags & kPromptSparkleShown, 0);
    World().photo = false;
    // The zone remains locked and in range during photo mode, so the same prompt comes back
    // without a change to the zone's own state.
    zone->UpdatePromptsForMode(true);
    EXPECT_EQ(Shown(zone), 1 << kPromptLocked);

    // A dead owner: the zone forgets it and shows nothing new.
    World().live.clear();
    // The owner id is set to 0 once it no longer resolves, so the zone does not keep the id of a
    // dead object.
    zone->UpdateIfOwnerAlive(true);
    EXPECT_EQ(zone->owner, 0u);
}

// The joint index must satisfy 0 <= index < jointCount for the skeleton to be used. Outside it the
// prompt falls back to the owner's matrix. The height in row 3, column 1 tells the sources apart:
// 5 or more for the joint, 1 for the owner.
TEST_F(InteractZones, ThePromptJointIsReadOnlyWithinTheSkeleton) {
    InteractZone* zone = Zone(Tuning().v);
    goGameObject* owner = reinterpret_cast<goGameObject*>(uintptr_t(zone->owner));
    EXPECT_FLOAT_EQ(Mat44_Get(zone->GetPromptMatrix(), 3, 1), 0.0f) << "no skeleton: the identity";
    anmSkeleton skeleton;
    // Local matrices come first and world matrices after them, so with two joints the world matrix
    // of joint 1 is at index 2 + 1 = 3. Index 2 as a joint would read past the end of the world
    // matrices.
    alignas(16) Mat44 matrices[4];
    const Mat44 raised =
        Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(0.0f, 5.0f, 0.0f, 1.0f));
    matrices[0] = matrices[2] = Mat44_Identity();
    matrices[1] = matrices[3] = raised; // joint 1's local and world matrices
    skeleton.jointCount = 2;
    skeleton.matrices = matrices;
    skeleton.owner = owner;
    owner->skeleton = &skeleton;
    owner->transform.local =
        Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f));
    // Marks the transform as changed after its local matrix was written directly, so that the new
    // height of 1 is taken up.
    owner->transform.node.Touch();
    zone->promptJointIndex = 1;
    EXPECT_GE(Mat44_Get(zone->GetPromptMatrix(), 3, 1), 5.0f) << "the joint's world matrix";
    zone->promptJointIndex = 2; // the joint count: past the matrices
    EXPECT_FLOAT_EQ(Mat44_Get(zone->GetPromptMatrix(), 3, 1), 1.0f) << "the owner's model matrix";
    zone->promptJointIndex = -1;
    EXPECT_FLOAT_EQ(Mat44_Get(zone->GetPromptMatrix(), 3, 1), 1.0f);
    // The skeleton and its matrices are local to this test, so the owner must let go of them
    // before they leave scope.
    owner->skeleton = nullptr;
}

TEST_F(InteractZones, TheActiveListRefusesItsLastPlaceAndSwapsOnRemoval) {
    std::vector<std::unique_ptr<InteractZone>> many;
    // These zones have owner id 0 and are made outside the fixture's list. Each registration up to
    // the capacity has to succeed.
    for (int32_t i = 0; i < kInteractZoneCapacity; ++i) {
        many.push_back(std::make_unique<InteractZone>(0, nullptr, 0));
        ASSERT_TRUE(many.back()->Register());
    }
    InteractZone extra(0, nullptr, 0);
    EXPECT_FALSE(extra.Register()) << "a full list refuses";
    EXPECT_EQ(InteractZones_ActiveCount(), kInteractZoneCapacity);
    // Removal fills the gap with the last zone, so the order of the list is not kept and an index
    // held from before may now name another zone.
    many[3]->Unregister();
    EXPECT_EQ(InteractZones_Active(3), many.back().get()) << "the last moved into its place";
    EXPECT_TRUE(extra.Register());
    extra.Unregister();
    // Place 3 now belongs to a different zone. The call must look for the zone itself and not
    // reuse its former index, or it would remove the wrong one.
    many[3]->Unregister(); // not listed: left alone
    EXPECT_EQ(InteractZones_ActiveCount(), kInteractZoneCapacity - 1);
    // Destroying the zones is enough to empty the list: there is no explicit call to Unregister
    // for those still listed.
    std::vector<std::unique_ptr<InteractZone>>().swap(many);
    EXPECT_EQ(InteractZones_ActiveCount(), 0);
}

TEST_F(InteractZones, RemovingAtAnIndexMovesTheLastZoneAndItsCullEntryIntoTheGap) {
    InteractZone* a = Zone();
    InteractZone* b = Zone();
    InteractZone* c = Zone();
    for (InteractZone* z : {a, b, c}) ASSERT_TRUE(z->Register());
    // A recognisable radius on the third entry. The cull entries run parallel to the zones, so a
    // removal that moved just the zone would leave c with the entry of a.
    InteractZones_CullEntry(2)->radiusSq = 42.0f;
    EXPECT_EQ(InteractZones_IndexOf(c), 2);
    EXPECT_EQ(InteractZones_IndexOf(nullptr), -1);
    InteractZones_RemoveAt(0);
    EXPECT_EQ(InteractZones_ActiveCount(), 2);
    EXPECT_EQ(InteractZones_Active(0), c);
    EXPECT_EQ(InteractZones_CullEntry(0)->radiusSq, 42.0f) << "the entry travels with its zone";
    EXPECT_EQ(InteractZones_IndexOf(a), -1);
    // Two zones remain at 0 and 1, so index 2 is already past the end although it was valid before
    // the first removal.
    InteractZones_RemoveAt(2); // past the end: nothing
    EXPECT_EQ(InteractZones_ActiveCount(), 2);
    // Removing from the back first means that no zone moves between these two calls.
    InteractZones_RemoveAt(1);
    InteractZones_RemoveAt(0);
    EXPECT_EQ(InteractZones_ActiveCount(), 0) << "removing the only zone empties the list";
    EXPECT_EQ(InteractZones_Active(0), nullptr);
}

TEST_F(InteractZones, AZoneFindsItsHandleAgainAndMakesANewOneOnlyAfterRelease) {
    InteractZone* zone = Zone();
    const uint64_t made = zone->handle;
    ASSERT_NE(made, 0u);
    EXPECT_EQ(zone->GetHandle(), made);
    // Clearing the field does not release the handle, so the lookup must return the same value
    // instead of making a second handle for the zone.
    zone->handle = 0; // forgotten, not released: the tracked handle is found again
    EXPECT_EQ(zone->GetHandle(), made);
    // After a release the zone no longer holds a handle, so the next request makes a different
    // one, which resolves to the zone and sets the holding flag again.
    zone->ReleaseHandle();
    EXPECT_EQ(zone->requirementFlags & kRequireHoldsHandle, 0);
    const uint64_t fresh = zone->GetHandle();
    EXPECT_NE(fresh, 0u);
    EXPECT_NE(fresh, made);
    EXPECT_EQ(TypedHandle_Resolve(fresh), zone);
    EXPECT_NE(zone->requirementFlags & kRequireHoldsHandle, 0);
}

TEST_F(InteractZones, DestroyingAZoneUnlistsItTakesItsPromptsAwayAndReleasesItsHandle) {
    const Tuning hinted = Tuning().Set(kTune_HintXZ, 5).Set(kTune_HintY, 5).Set(kTune_HintAngle, 3.0f);
    InteractZone* kept = Zone();
    InteractZone* zone = Zone(hinted.v);
    ASSERT_TRUE(kept->Register());
    ASSERT_TRUE(zone->Register());
    zone->UpdatePrompts(true);
    ASSERT_EQ(Shown(zone), 1 << kPromptHint);
    // Handle and icon are copied now because the zone is destroyed before they are checked.
    const uint64_t handle = zone->handle;
    const uint64_t hintIcon = zone->GetPromptIcon(kPromptHint);
    World().entries.clear();
    zones_.back().reset();
    EXPECT_EQ(InteractZones_ActiveCount(), 1);
    EXPECT_EQ(InteractZones_Active(0), kept);
    ASSERT_EQ(World().entries.size(), 1u);
    EXPECT_EQ(World().entries[0], std::make_pair(hintIcon, false)) << "the shown prompt's entry is removed";
    EXPECT_EQ(TypedHandle_Resolve(handle), nullptr);

    // The named flag tests read bits 3, 4 and 7 of the state byte.
    const struct {
        uint8_t bit;
        bool (InteractZone::*test)() const;
    } flags[] = {{0x08, &InteractZone::IsEnabled},
                 {0x10, &InteractZone::IsLocked},
                 {0x80, &InteractZone::IsSonInteract}};
    // Sets all bits but the one under test, then that bit alone. For 0x08 these are 0xF7 and 0x08,
    // so a test that read a neighbouring bit would fail one of the two.
    for (const auto& f : flags) {
        kept->stateFlags = uint8_t(~f.bit);
        EXPECT_FALSE((kept->*f.test)()) << int(f.bit);
        kept->stateFlags = f.bit;
        EXPECT_TRUE((kept->*f.test)()) << int(f.bit);
    }
}

TEST_F(InteractZones, CullEntriesKeepNearAndShowingZonesAsCandidates) {
    // The entry has to cover the largest distance of the zone, here the glint's 3 and not the
    // hint's 2: 2.9 is kept and 3.1 is dropped.
    const Tuning glint = Tuning().Set(kTune_GlintXZ, 3).Set(kTune_GlintY, 3).Set(kTune_HintXZ, 2);
    InteractZone* zone = Zone(glint.v);
    ASSERT_TRUE(zone->Register());
    InteractZone* out[4];
    EXPECT_EQ(InteractZones_CollectCandidates(0.0f, 2.9f, out, 4), 1);
    EXPECT_EQ(InteractZones_CollectCandidates(0.0f, 3.1f, out, 4), 0) << "outside the largest circle";
    zone->ShowPrompt(kPromptHint);
    // Showing a prompt does not update the cull entry by itself in this test; the refresh carries
    // it over. Dropping a showing zone by distance would leave no later update to hide its prompt.
    InteractZone_UpdateCullEntry(zone, InteractZones_CullEntry(0)); // the rotating refresh
    EXPECT_EQ(InteractZones_CollectCandidates(0.0f, 30.0f, out, 4), 1) << "a showing zone stays";
    zone->Unregister();
    EXPECT_EQ(Shown(zone), 0) << "unregistering hides its prompts";
}

TEST_F(InteractZones, TagsHoldTenWithTheEmptyNameApartAndBlockedTagsBlock) {
    InteractZone* zone = Zone(Tuning().v);
    zone->AddTag(nullptr);
    EXPECT_TRUE(zone->HasTag(""));
    // The empty name holds one place, so Tag0 to Tag8 fill the other nine and Tag9 to Tag11 are
    // refused. Removing the empty name frees a place but does not bring the refused ones back.
    for (int32_t i = 0; i < 12; ++i) zone->AddTag(("Tag" + std::to_string(i)).c_str());
    EXPECT_TRUE(zone->HasTag("tag8")) << "names ignore case";
    EXPECT_FALSE(zone->HasTag("Tag9")) << "the empty name takes the tenth place";
    EXPECT_FALSE(zone->HasTagRoom());
    zone->RemoveTag("");
    EXPECT_TRUE(zone->HasTagRoom());
    EXPECT_FALSE(zone->IsBlocked());
    // Disabling a name affects each zone that has the tag. It blocks this zone and brings its
    // score to 0 until the tags are cleared.
    ASSERT_TRUE(InteractTags_Disable("Tag4"));
    EXPECT_TRUE(zone->IsBlocked());
    EXPECT_EQ(zone->ComputeScore(), 0.0f);
    zone->ClearTags();
    EXPECT_FALSE(zone->IsBlocked());

    // Other blocking tests in their order.
    zone->playerMaxYDifference = 0.5f;
    World().player.position[1] = 1.0f;
    EXPECT_TRUE(zone->IsBlocked()) << "the player is too high above the zone";
    World().player.position[1] = 0.0f;
    zone->requirementFlags |= kRequireGrounded;
    World().player.groundedState = 0;
    EXPECT_TRUE(zone->IsBlocked());
    World().player.groundedState = 2;
    EXPECT_FALSE(zone->IsBlocked());
    World().player.inTraversal = true;
    EXPECT_TRUE(zone->IsBlocked());
    // Lifts the block for a player in traversal without changing the player's state.
    zone->promptFlags |= kPromptTraversalAllowed;
    EXPECT_FALSE(zone->IsBlocked());
}

TEST_F(InteractZones, TheCompanionButtonCallsItsHooks) {
    InteractZone* zone = Zone(Tuning().Set(kTune_HintXZ, 5).Set(kTune_HintY, 5).Set(kTune_HintAngle, 3.0f).v);
    zone->Set(kZoneSonInteract, true);
    ASSERT_TRUE(zone->Register());
    InteractZone* list[] = {zone};
    // Selection picks the companion zone, but the button works on the zone stored here, so the
    // result has to be handed over first.
    InteractZones_SetCurrentCompanionZone(InteractZones_SelectBest(list, 1).companion);
    EXPECT_TRUE(InteractZones_SonCanInteract());
    // The request only raises a pending state; the hook is called by the next handling call. The
    // state outlasts that call and is dropped by the one after, which calls no further hook.
    InteractZones_RequestSonButton();
    EXPECT_TRUE(InteractZones_IsSonInteractStarting());
    InteractZones_HandleSonButton();
    ASSERT_EQ(World().hooks.size(), 1u);
    EXPECT_STREQ(World().hooks[0], "OnSonInteractButtonPressed");
    EXPECT_TRUE(InteractZones_IsSonInteractStarting()) << "handled this frame";
    InteractZones_HandleSonButton();
    EXPECT_FALSE(InteractZones_IsSonInteractStarting());

    // While occupied: every companion zone that cannot act now but passes the hint test.
    zone->Set(kZoneCurrentTarget, false);
    InteractZones_RequestSonButtonOccupied();
    InteractZones_HandleSonButton();
    ASSERT_EQ(World().hooks.size(), 2u);
    EXPECT_STREQ(World().hooks[1], "OnSonInteractButtonPressedWhileOccupied");
    zone->Unregister();
    InteractZones_SetCurrentCompanionZone(nullptr);
}

// The frame's selection over the registered zones, with recording hooks.
struct SelectRecord {
    bool can = true;
    std::vector<std::pair<bool, bool>> flags; // player, companion
    int32_t asked = 0;
    bool healthOrRage = true;
    std::vector<bool> near;
};
SelectRecord& Selected() {
    static SelectRecord record;
    return record;
}
const InteractSelectHooks kSelect = {
    [] { return Selected().can; },
    [](bool player, bool companion) { Selected().flags.emplace_back(player, companion); },
    [](goGameObject*) {
        // The question is counted so that a test can show that the answer is kept between frames.
        ++Selected().asked;
        return Selected().healthOrRage;
    },
    [](bool near) { Selected().near.push_back(near); },
};

class InteractSelection_ : public InteractZones {
protected:
    // The world hooks and defaults come from the base and are needed before the selection state is
    // reset here.
    void SetUp() override {
        InteractZones::SetUp();
        Selected() = SelectRecord{};
        InteractSelectHooks_Install(&kSelect);
        InteractZone_ResetSelection();
    }
    void TearDown() override {
        InteractSelectHooks_Install(nullptr);
        InteractZone_ResetSelection();
        // The record's lists live in this test's heap: they go with it, not at the next test.
        Selected() = SelectRecord{};
        InteractZones::TearDown();
    }
};

// A chosen health zone: asked once over many frames, told once; when its owner goes, the zone is
// unregistered, both flags drop and the script hears false. While the player cannot interact
// nothing is asked or told.
TEST_F(InteractSelection_, TheHealthAnswerIsAskedOnceAndToldOnChange) {
    const Tuning near = Tuning().Set(kTune_ShowPromptXZ, 5.0f);
    InteractZone* zone = Zone(near.v);
    InteractZone* companion = Zone(near.v);
    companion->Set(kZoneSonInteract, true);
    ASSERT_TRUE(zone->Register());
    ASSERT_TRUE(companion->Register());
    // The interaction flags may be sent again from frame to frame, but the health question and the
    // script message must each occur once in these five frames.
    for (int frame = 0; frame < 5; ++frame) InteractZone_SelectForPlayer();
    EXPECT_EQ(Selected().asked, 1);
    EXPECT_EQ(Selected().near, std::vector<bool>{true});
    EXPECT_EQ(Selected().flags.back(), std::make_pair(true, true));
    EXPECT_EQ(InteractZones_SelectedCompanionZone(), companion);
    EXPECT_TRUE(zone->Has(kZoneCurrentTarget));

    // Taking interaction from the player drops his flag alone. The companion's stays true, and the
    // health message is not withdrawn.
    Selected().can = false;
    InteractZone_SelectForPlayer();
    EXPECT_EQ(Selected().flags.back(), std::make_pair(false, true));
    EXPECT_EQ(Selected().near.size(), 1u) << "the answer keeps its last value";
    Selected().can = true;

    World().live.clear();
    // With both owners dead, the first zone is removed and the companion zone moves into place 0.
    // The walk has already passed that place, so the count goes 2, 1, 0 over two frames.
    InteractZone_SelectForPlayer();
    EXPECT_EQ(InteractZones_ActiveCount(), 1) << "the zone moved into the freed place waits a frame";
    InteractZone_SelectForPlayer();
    EXPECT_EQ(InteractZones_ActiveCount(), 0);
    EXPECT_EQ(Selected().flags.back(), std::make_pair(false, false));
    EXPECT_EQ(Selected().near, (std::vector<bool>{true, false}));
    EXPECT_EQ(InteractZones_SelectedCompanionZone(), nullptr);

    World().hasPlayer = false;
    // Empties the record first, so that a single flag message sent without a player would be
    // noticed.
    Selected().flags.clear();
    InteractZone_SelectForPlayer();
    EXPECT_TRUE(Selected().flags.empty()) << "no player: nothing";
}

// A reach of 4 (a show-prompt distance of 2) takes the player within 2 metres of the zone.
TEST_F(InteractSelection_, TheReachIsComparedWithTheSquaredDistance) {
    // The squares are 1.9 * 1.9 = 3.61 and 2.1 * 2.1 = 4.41, on either side of 4. Comparing the
    // plain distance with 4 would wrongly take the player at 2.1 as well.
    for (const float distance : {1.9f, 2.1f}) {
        SCOPED_TRACE(distance);
        World().player.position[2] = -distance;
        InteractZone* zone = Zone(Tuning().Set(kTune_ShowPromptXZ, 2.0f).v);
        ASSERT_TRUE(zone->Register());
        InteractZone_SelectForPlayer();
        EXPECT_EQ(zone->Has(kZoneCurrentTarget), distance < 2.0f);
        // The zone stays allocated until teardown, so it is taken off the list here to keep it out
        // of the next distance's selection.
        zone->Unregister();
    }
}

} // namespace
