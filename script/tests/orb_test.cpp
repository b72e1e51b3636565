// Orbs on the effect fixture with the RANMAR state seeded: the ring, the counts and the 30-orb
// limit, the low-health table, the flight (hover, fade, attraction, one grant, a receiver that
// dies, a short spawn time, data that is not finite), the grant of pending orbs and the draws.
#include "script/effects/orb.h"
#include "script/tests/effect_fixture.h"

#include "core/math/ranmar.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/object_seams.h"

#include <cmath>
#include <cstdlib>
#include <set>

namespace fxtest {
namespace {

// What the fake services read (player, health, death, resource) and what they record (grants,
// sounds, blocks). SetUp assigns a fresh value, so nothing is carried from test to test.
struct OrbWorld {
    scripttest::Creature* player = nullptr;
    goGameObject* playerObject = nullptr;
    float health = 100.0f;
    bool dead = false;
    float granted = 0.0f;
    int grants = 0;
    std::vector<std::string> sounds;
    std::set<void*> blocks;
    const svrClientParm* resource = nullptr;
};
// The services are plain function pointers whose lambdas cannot capture the fixture, so they reach
// their state through this function.
OrbWorld& O() {
    static OrbWorld world;
    return world;
}
// An arbitrary value that only has to agree between receiverHandle, resolveReceiver and the check
// on the orbs.
constexpr TypedHandle kReceiverHandle = 0x1234;

// Stands in for the game behind the orbs. The player is the only receiver, and a handle resolves
// to it only while there is a player.
OrbServices Services() {
    OrbServices s{};
    s.player = [] { return O().player != nullptr ? O().player->Token() : nullptr; };
    s.objectOf = [](goSoldier*) { return O().playerObject; };
    s.health = [](goSoldier*) { return O().health; };
    s.height = [](goSoldier*) { return 2.0f; };
    s.receiverHandle = [](goSoldier*) { return kReceiverHandle; };
    s.resolveReceiver = [](TypedHandle h) -> goSoldier* {
        return h == kReceiverHandle && O().player != nullptr ? O().player->Token() : nullptr;
    };
    s.isDeadOrDying = [](goSoldier*) { return O().dead; };
    s.modifyMeter = [](goSoldier*, uint64_t meter, float points) {
        EXPECT_EQ(meter, StringHash64NoCase("Health"));
        O().granted += points;
        ++O().grants;
    };
    s.postSound = [](goSoldier*, const char* event) { O().sounds.push_back(event); };
    // Answers for one name only, so an orb whose GOName is anything else gets no resource.
    s.findResource = [](wadContext*, uint64_t hash) {
        return hash == StringHash64NoCase("FX_Orb") ? O().resource : nullptr;
    };
    s.takeBlock = [](wadContext*) -> void* {
        // The cap of 40 lies above the 30-orb limit, so in the limit test it is the orb code that
        // refuses and not this allocator.
        if (O().blocks.size() >= 40) return nullptr;
        void* block = std::aligned_alloc(kOrbBlockAlignment, kOrbBlockSize);
        O().blocks.insert(block);
        return block;
    };
    s.freeBlock = [](void* block) {
        // The set knows each block that is out, so a second return, or the return of a foreign
        // pointer, erases nothing and fails.
        EXPECT_EQ(O().blocks.erase(block), 1u) << "a block goes back once";
        std::free(block);
    };
    return s;
}

class OrbTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // The heap is made anew with 40 times 4096 bytes, because up to 30 orbs can be live and
        // each has an effect of its own.
        EffectHeap_Release();
        ASSERT_TRUE(EffectHeap_Create(4096, 4096 * 40, 0.5f));
        O() = OrbWorld{};
        const OrbServices services = Services();
        Orbs_Install(&services);
        Template& t = MakeTemplate("FX_Orb", {Emitter(-1, 1.0f, 1.0f), Light()});
        O().resource = t.Parm();
        scripttest::Creature& player = MakeCreature(99);
        O().player = &player;
        O().playerObject = MakeObject("GO_Player");
        source = MakeObject("GO_Chest");
        orb.OscillateFreq = 1.0f;
        orb.OscillateAmpl = 0.1f;
        orb.LifeTime = 2.0f;
        orb.SpawnTime = 0.5f;
        orb.AttractTime = 0.5f;
        orb.AttractRadius = 3.0f;
        orb.Points = 5.0f;
        orb.PickupSnd = "SND_OrbPickup";
        orb.GOName = "FX_Orb";
        orb.OrbType = StringHash64NoCase("Health");
        emitter.Orb = &orb;
        emitter.TargetRadius = 2.0f;
        // Min equals Max in both tables, so the counts do not depend on the random numbers: 3 from
        // the normal table and 1 from the low-health one. The number of orbs therefore tells which
        // table was used.
        SetTable(&emitter.NormalHealth, 1.0f, 3, 3);
        SetTable(&emitter.LowHealth, 1.0f, 1, 1);
        // At 0.1 s a frame the times set above become frames: 5 for the flight, 5 for the
        // attraction and 20 for the lifetime.
        for (float& step : TimeGroupSteps) step = 0.1f;
        // A fixed seed makes each run draw the same sequence, so the landing places repeat.
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
    }
    void TearDown() override {
        // The orbs go first and the services last, because the blocks return through freeBlock.
        // The two checks run in between, while a block still missing can be noticed.
        Orb_ReleaseAll();
        Release();
        ScriptNode_DeactivateAllDetached();
        Release();
        EXPECT_EQ(Orb_LiveCount(), 0);
        EXPECT_TRUE(O().blocks.empty());
        Orbs_Install(nullptr);
        EffectTest::TearDown();
    }
    static void SetTable(dc::tOrbEmitter_tRandomizer* table, float probability, int8_t min, int8_t max) {
        const uint16_t half = HalfFromFloat(probability);
        // The chance is stored as a half float and copied as bytes, which leaves the field's
        // declared type out of it.
        std::memcpy(&table->Probability, &half, sizeof half);
        table->Min = min;
        table->Max = max;
    }
    void PlacePlayer(float x, float y, float z) {
        // Row 3 of the local matrix is the position. It is written directly, past the transform
        // node, so the node is touched afterwards.
        O().playerObject->transform.local.r[3] = Vec4_Set(x, y, z, 1.0f);
        O().playerObject->transform.node.Touch();
    }
    void Emit() { OrbEmitter::Emit(&emitter, source, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 0, 0, 1)); }

    goGameObject* source = nullptr;
    dc::tOrb orb{};
    dc::tOrbEmitter emitter{};
};

// Degrees from +z towards +x, from 0 up to 360. Rounding can make the orb at 0 slightly negative;
// values down to -0.01 are left alone, since adding 360 would sort that orb last instead of first.
float Heading(const Vec4& v) {
    float degrees = std::atan2(Vec4_GetX(v), Vec4_GetZ(v)) * 180.0f / 3.14159265f;
    return degrees < -0.01f ? degrees + 360.0f : degrees;
}

TEST_F(OrbTest, ThreeOrbsLandAtAThirdOfATurnEach) {
    // A player 100 away is far outside the attract radius of 3, so the orbs keep to their own
    // landing places.
    PlacePlayer(100, 0, 0);
    OrbEmitter::Emit(&emitter, source, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 0, 0, 1));
    ASSERT_EQ(Orb_LiveCount(), 3);
    EXPECT_EQ(BlocksInUse(), 3u) << "one effect each, forced";
    TypedHandle handles[8];
    // The buffer has room for more than the three expected, so surplus orbs would show in the
    // count.
    const int32_t n = TypedHandle_CollectOfTag(tScriptObject<odbOrb*>::s_classTag, handles, 8);
    ASSERT_EQ(n, 3);
    std::vector<float> headings;
    for (int32_t i = 0; i < n; ++i) {
        auto* o = tScriptObject<odbOrb*>::Resolve(handles[i]);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->receiver, kReceiverHandle);
        EXPECT_EQ(o->receiverJoint, -1);
        headings.push_back(Heading(o->destination));
        // The orbs are sent towards the origin, so the length of the destination is its distance
        // from the centre, which TargetRadius limits to 2.
        EXPECT_LE(Vec4_GetX(Vec4_Length3(o->destination)), 2.0f);
    }
    // The handles are not assumed to come in ring order, so the headings are sorted before they
    // are compared with 0, 120 and 240.
    std::sort(headings.begin(), headings.end());
    EXPECT_NEAR(headings[0], 0.0f, 0.05f);
    EXPECT_NEAR(headings[1], 120.0f, 0.05f);
    EXPECT_NEAR(headings[2], 240.0f, 0.05f);
}

TEST_F(OrbTest, CountsTheLimitAndTheLowHealthTable) {
    PlacePlayer(100, 0, 0);
    SetTable(&emitter.NormalHealth, 1.0f, 1, 1);
    OrbEmitter::Emit(&emitter, source, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 0, 0, 1));
    EXPECT_EQ(Orb_LiveCount(), 1) << "a single orb";
    // One orb is already live, and 27 more make the 28 from which the next step runs into the
    // limit.
    SetTable(&emitter.NormalHealth, 1.0f, 27, 27);
    Emit();
    ASSERT_EQ(Orb_LiveCount(), 28);
    SetTable(&emitter.NormalHealth, 1.0f, 5, 5);
    Emit();
    EXPECT_EQ(Orb_LiveCount(), 30) << "28 live and 5 asked: 2";
    // At the limit a further emission adds none, and it does not replace older orbs either: the
    // count stays at 30.
    Emit();
    EXPECT_EQ(Orb_LiveCount(), 30);
    emitter.HealthThreshold = 150.0f; // above the receiver's health: the low-health table
    // The arguments are the chance, Min and Max. A certain chance does not help when the range 4
    // to 2 is empty, and on the next line a chance of 0 gives none although the range 1 to 9 is
    // good.
    EXPECT_EQ(OrbEmitter_PickCount(HalfFromFloat(1.0f), 4, 2), 0) << "Min above Max";
    EXPECT_EQ(OrbEmitter_PickCount(HalfFromFloat(0.0f), 1, 9), 0);
}

TEST_F(OrbTest, LowHealthUsesItsTable) {
    PlacePlayer(100, 0, 0);
    // The player's health is 100, so the threshold of 150 counts it as low and one orb comes
    // instead of three.
    emitter.HealthThreshold = 150.0f;
    Emit();
    EXPECT_EQ(Orb_LiveCount(), 1);
}

TEST_F(OrbTest, ASingleOrbLandsAlongZAndFlyingFarAwayGrantsNothing) {
    PlacePlayer(100, 0, 0);
    SetTable(&emitter.NormalHealth, 1.0f, 1, 1);
    Emit();
    TypedHandle handles[2];
    ASSERT_EQ(TypedHandle_CollectOfTag(tScriptObject<odbOrb*>::s_classTag, handles, 2), 1);
    odbOrb* o = tScriptObject<odbOrb*>::Resolve(handles[0]);
    ASSERT_NE(o, nullptr);
    // The first place on the ring is heading 0, that is +z, so x is 0 whatever radius was drawn; z
    // is that radius and can be 0.
    EXPECT_NEAR(Vec4_GetX(o->destination), 0.0f, 1e-6f);
    EXPECT_GE(Vec4_GetZ(o->destination), 0.0f);
    EXPECT_NE(o->TestFlags(kOrbSpawning), 0u);
    Orb_GrantPending();
    EXPECT_EQ(O().grants, 0) << "flying far from the player";
    // Hovering, never attracted: it fades in its last second and goes without a grant.
    float fadeAt15 = -1.0f;
    for (int frame = 1; frame <= 25 && Orb_LiveCount() > 0; ++frame) {
        Tick();
        // The pointer is used only while the orb is live, as the orb's block is freed at its end.
        // At frame 15, 1.5 s of the 2 s lifetime have passed, so half of the fading second is
        // left.
        if (frame == 15 && Orb_LiveCount() > 0) fadeAt15 = o->fade;
        if (frame == 6 && Orb_LiveCount() > 0) EXPECT_NE(o->TestFlags(kOrbSeeking), 0u);
    }
    EXPECT_NEAR(fadeAt15, 0.5f, 0.06f);
    EXPECT_EQ(Orb_LiveCount(), 0);
    EXPECT_EQ(O().grants, 0);
    // One more tick is needed, because the effect is gone only after the orb that owned it.
    Tick();
    EXPECT_EQ(BlocksInUse(), 0u) << "the effect ended with its orb";
}

TEST_F(OrbTest, AttractedOrbsGrantOnceOnTheLastAttractFrame) {
    // The orbs land within 2 of the origin and the player stands 1 from it, so along the ground
    // none is farther away than 1 + 2 = 3, the attract radius.
    PlacePlayer(0, 0, 1);
    SetTable(&emitter.NormalHealth, 1.0f, 3, 3);
    Emit();
    Orb_GrantPending();
    EXPECT_EQ(O().grants, 3) << "all near the player";
    // Cleared so that the grants counted below come from the flight alone. The sounds are not
    // cleared, so finding exactly three of them at the end also shows that the grant of pending
    // orbs plays none.
    O().grants = 0;
    O().granted = 0.0f;
    int lastGrantFrame = -1;
    for (int frame = 1; frame <= 40 && Orb_LiveCount() > 0; ++frame) {
        const int before = O().grants;
        Tick();
        if (O().grants != before) lastGrantFrame = frame;
    }
    EXPECT_EQ(O().grants, 3);
    // Three orbs of 5 points each.
    EXPECT_FLOAT_EQ(O().granted, 15.0f) << "the receiver's meter rises by 15";
    EXPECT_EQ(O().sounds.size(), 3u);
    EXPECT_EQ(Orb_LiveCount(), 0);
    // 0.5 s of flight, attracted on the next frame, 0.5 s of attraction at 0.1 s a frame.
    EXPECT_GE(lastGrantFrame, 10);
}

TEST_F(OrbTest, AReceiverThatDiesTakesItsOrbsAway) {
    PlacePlayer(0, 0, 1);
    Emit();
    // One frame of the five in flight, so the receiver dies while the orbs are on their way to the
    // ground.
    Tick();
    O().dead = true;
    Tick();
    EXPECT_EQ(Orb_LiveCount(), 0);
    EXPECT_EQ(O().grants, 0);
}

TEST_F(OrbTest, ShortOrBadTimes) {
    PlacePlayer(100, 0, 0);
    SetTable(&emitter.NormalHealth, 1.0f, 1, 1);
    orb.SpawnTime = 0.001f; // below a frame: straight to hovering
    Emit();
    TypedHandle handles[2];
    ASSERT_EQ(TypedHandle_CollectOfTag(tScriptObject<odbOrb*>::s_classTag, handles, 2), 1);
    odbOrb* o = tScriptObject<odbOrb*>::Resolve(handles[0]);
    ASSERT_NE(o, nullptr);
    Tick();
    EXPECT_NE(o->TestFlags(kOrbSeeking), 0u) << "hovering after its first tick";
    // The record changes after the first orb was emitted. The count then falls to one and not to
    // none, so a live orb does not pick up the new lifetime.
    orb.LifeTime = NAN;
    Emit();
    ASSERT_EQ(Orb_LiveCount(), 2);
    Tick();
    Tick();
    EXPECT_EQ(Orb_LiveCount(), 1) << "a lifetime that is not a number ends at once";
    EXPECT_EQ(O().grants, 0);
}

TEST_F(OrbTest, EachOrbDrawsSevenNumbers) {
    PlacePlayer(100, 0, 0);
    SetTable(&emitter.NormalHealth, 1.0f, 2, 2);
    // A copy taken before the emission, so that the same sequence can be replayed beside the
    // global one.
    RanmarState copy = *Ranmar_Global();
    Emit();
    ASSERT_EQ(Orb_LiveCount(), 2);
    // The count: one chance and one pick; then four and three for each orb.
    for (int i = 0; i < 2 + 2 * 7; ++i) (void)Ranmar::Next(&copy);
    // The next numbers agree only if both generators stand at the same place: 2 draws for the
    // count and 7 for each of two orbs, 16 in all. One draw more or less in the orb code shifts
    // the global state and fails here.
    EXPECT_EQ(Ranmar::Next(&copy), Ranmar_Uniform());
}

TEST_F(OrbTest, TheGameObjectCodeEmitsThroughTheSeam) {
    PlacePlayer(100, 0, 0);
    OrbEmitter_InstallEmit(&OrbEmitter::Emit);
    OrbEmitter_Emit(&emitter, source, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 0, 0, 1));
    // Three orbs, the count of the normal table, show that the call through the seam reached the
    // installed function.
    EXPECT_EQ(Orb_LiveCount(), 3);
}

} // namespace
} // namespace fxtest
