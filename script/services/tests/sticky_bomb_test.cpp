// Sticky bombs on the effect fixture: the fuse burnt by the target's scaled frame time, one
// concussion from the attacker, a target that goes (silent end, 0.1 s fade), bombs with no
// effect or no concussion, what stops a bomb being made, and the block going back to the pool
// it came from.
#include "script/services/sticky_bomb.h"
#include "script/tests/effect_fixture.h"

#include "core/math/ranmar.h"
#include "gameplay/pickups/concussion.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace fxtest {
namespace {

// What the fake services read and record. The services are lambdas without captures, so their
// state has to live in one place that they can reach through B().
struct BombWorld {
    std::map<goSoldier*, goGameObject*> objects;
    std::set<goSoldier*> alive;
    const svrClientParm* effect = nullptr;
    std::vector<ConcussionSpawnParams> concussions;
    std::map<void*, wadContext*> blocks; // block -> the context it came from
    std::vector<wadContext*> freedTo;
    wadContext* spawnWad = nullptr;
    bool poolEmpty = false;
    int aimCalls = 0;
};
BombWorld& B() {
    static BombWorld world;
    return world;
}

// Gives a distinct address to stand for a context; the fakes compare it and do not look inside. n
// must be 0 to 3, the bounds of the array.
wadContext* FakeContext(int n) {
    alignas(16) static char cells[4][16];
    return reinterpret_cast<wadContext*>(cells[n]);
}

// Controller handles are the creature tokens' addresses.
StickyBombServices Services() {
    StickyBombServices s{};
    s.resolveSpawnWad = [](int32_t, goSoldier*) { return B().spawnWad; };
    s.takeBlock = [](wadContext* context) -> void* {
        if (B().poolEmpty) return nullptr;
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up to the next 16: 100 bytes would become 112.
        void* block = std::aligned_alloc(alignof(StickyBomb), (sizeof(StickyBomb) + 15) & ~size_t(15));
        B().blocks[block] = context;
        return block;
    };
    s.freeBlock = [](void* block, wadContext* context) {
        // Returning a block erases its entry, so a second return finds nothing, fails the
        // expectation and leaves before std::free could run twice on the same memory.
        auto it = B().blocks.find(block);
        EXPECT_NE(it, B().blocks.end()) << "a block goes back once";
        if (it == B().blocks.end()) return;
        EXPECT_EQ(it->second, context) << "to the pool it came from";
        B().freedTo.push_back(context);
        B().blocks.erase(it);
        std::free(block);
    };
    s.controllerHandle = [](goSoldier* c) { return TypedHandle(reinterpret_cast<uintptr_t>(c)); };
    // A handle resolves only while its creature is in the alive set. A test makes a creature go by
    // erasing it there, which leaves the token itself valid, so it can be put back later.
    s.resolveCreature = [](TypedHandle h) -> goSoldier* {
        auto* c = reinterpret_cast<goSoldier*>(uintptr_t(h));
        return B().alive.count(c) != 0 ? c : nullptr;
    };
    s.objectOf = [](goSoldier* c) -> goGameObject* {
        auto it = B().objects.find(c);
        return it != B().objects.end() && B().alive.count(c) != 0 ? it->second : nullptr;
    };
    // Joint preferences 0-3 exist on every creature.
    s.aimPoint = [](goSoldier*, goSoldier*, int32_t preference, Mat44* out, int32_t* chosen) {
        // The count lets a test show that an attach gave up before it asked for an aim point. A
        // preference of -1 or 7 ends with -1 chosen and returns false.
        ++B().aimCalls;
        *out = Mat44_Identity();
        *chosen = preference <= 3 ? preference : -1;
        return *chosen >= 0;
    };
    s.findEffect = [](uint64_t key, wadContext** package) {
        *package = nullptr;
        return key == StickyBomb_NameKey("FX_Bomb") ? B().effect : nullptr;
    };
    s.spawnConcussion = [](const ConcussionSpawnParams& spawn) { B().concussions.push_back(spawn); };
    return s;
}

class StickyBombTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // The world is a static that outlives each test, so it starts afresh here before the
        // services are installed.
        B() = BombWorld{};
        B().spawnWad = FakeContext(0);
        const StickyBombServices services = Services();
        StickyBomb_Install(&services);
        B().effect = MakeTemplate("FX_Bomb", {Emitter(-1, 1.0f, 1.0f)}).Parm();
        attacker = AddCreature(1, "GO_Attacker");
        target = AddCreature(2, "GO_Target");
        record.MinFuse = record.MaxFuse = 2.0f;
        record.EffectName = "fx_bomb"; // the key is case-blind
        record.Concussion = &concussion;
        // A fixed seed gives the same run of random fuses each time.
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
    }
    // The order matters: ending a bomb returns its block through the installed services, so the
    // bombs end and the counts are checked before the services are taken out.
    void TearDown() override {
        ScriptNode_DeactivateAllDetached();
        Release();
        EXPECT_EQ(StickyBomb_LiveCount(), 0);
        EXPECT_TRUE(B().blocks.empty());
        StickyBomb_Install(nullptr);
        EffectTest::TearDown();
    }
    goSoldier* AddCreature(uint64_t id, const char* name) {
        goSoldier* token = MakeCreature(id).Token();
        B().objects[token] = MakeObject(name);
        B().alive.insert(token);
        return token;
    }
    void Attach(int32_t joint = 1) {
        StickyBombDesc::Attach(reinterpret_cast<const dc::tStickyBomb*>(&record), attacker, target, joint);
    }
    // Gives null for no bomb and also for two or more, so a test that uses it must let the
    // previous bomb end first.
    StickyBomb* OnlyBomb() {
        TypedHandle handles[4];
        const int32_t n = TypedHandle_CollectOfTag(tScriptObject<StickyBomb*>::s_classTag, handles, 4);
        return n == 1 ? static_cast<StickyBomb*>(TypedHandle_Resolve(handles[0])) : nullptr;
    }
    /// Ticks until the bomb has gone (or the limit), the game time passed.
    float RunOut(int32_t limit, float step) {
        // Tick() is not given the step; it is only added up here, so it has to match the frame the
        // fixture advances. The loop also ends at the first concussion, and if one is already
        // recorded it returns 0 without ticking.
        float time = 0.0f;
        for (int32_t i = 0; i < limit && StickyBomb_LiveCount() > 0; ++i) {
            if (!B().concussions.empty()) break;
            Tick();
            time += step;
        }
        return time;
    }

    goSoldier* attacker = nullptr;
    goSoldier* target = nullptr;
    StickyBombRecord record{};
    uint8_t concussion[64] = {};
};

TEST_F(StickyBombTest, AFuseOfTwoSecondsOnAHalfSpeedTargetGoesOffAfterFourSecondsOnce) {
    // A tick of 0.1 s burns 0.1 x 0.5 = 0.05 s of the fuse, so 2 s take 40 ticks, or 4 s. Rounding
    // in the repeated subtraction may move that by a tick, hence the tolerance of one frame.
    B().objects[target]->timeScale = 0.5f;
    Attach();
    StickyBomb* bomb = OnlyBomb();
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(bomb->fuse, 2.0f) << "min = max gives exactly that fuse";
    EXPECT_NE(EffectMonitor::Resolve(bomb->effect), nullptr);
    EXPECT_EQ(bomb->target, TypedHandle(reinterpret_cast<uintptr_t>(target)));
    const float time = RunOut(100, 0.1f);
    ASSERT_EQ(B().concussions.size(), 1u);
    EXPECT_NEAR(time, 4.0f, 0.1f + 1e-3f) << "within a frame of 4 s";
    EXPECT_EQ(B().concussions[0].concussion, reinterpret_cast<const dc::tConcussionBase*>(concussion));
    EXPECT_EQ(B().concussions[0].joint, -1);
    // Gone on the tick that went off; nothing more is delivered.
    EXPECT_EQ(StickyBomb_LiveCount(), 0);
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(B().concussions.size(), 1u);
    EXPECT_EQ(B().freedTo, std::vector<wadContext*>{FakeContext(0)});
}

TEST_F(StickyBombTest, ATargetThatGoesEndsTheBombSilentlyAndFadesItsEffect) {
    Attach();
    StickyBomb* bomb = OnlyBomb();
    ASSERT_NE(bomb, nullptr);
    // The handle is copied now because the bomb's block is freed when its target goes, and the
    // effect has to be looked up after that.
    const TypedHandle effect = bomb->effect;
    // One update with the target still there shows that the bomb keeps running, so what ends it
    // next is the target's going.
    Tick();
    B().alive.erase(target);
    Tick();
    EXPECT_EQ(StickyBomb_LiveCount(), 0);
    EXPECT_TRUE(B().concussions.empty());
    EffectMonitor* monitor = EffectMonitor::Resolve(effect);
    ASSERT_NE(monitor, nullptr) << "the effect fades rather than vanishing";
    EXPECT_FLOAT_EQ(monitor->fadeDuration, kStickyBombFadeSeconds);
}

TEST_F(StickyBombTest, BombsWithoutAnEffectEndOnTheirFirstUpdateWithoutAConcussion) {
    struct Case {
        const char* name;
        int32_t joint;
        const char* effect;
    };
    const Case cases[] = {
        {"negative joint preference", -1, "FX_Bomb"},
        {"no joint chosen", 7, "FX_Bomb"},
        {"template not found", 1, "FX_Missing"},
        {"no effect name", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is shared by the cases, so each sets its own name and leaves a single reason
        // for the effect to be absent.
        record.EffectName = c.effect;
        Attach(c.joint);
        Tick();
        EXPECT_EQ(StickyBomb_LiveCount(), 0);
        EXPECT_TRUE(B().concussions.empty());
        EXPECT_TRUE(B().blocks.empty());
    }
}

TEST_F(StickyBombTest, NoConcussionStillEndsTheBombAndDetonateGoesOffOnce) {
    record.Concussion = nullptr;
    Attach();
    // There is no concussion to stop RunOut here, so it ends when the live count reaches 0.
    RunOut(100, 0.1f);
    EXPECT_EQ(StickyBomb_LiveCount(), 0) << "it went off and ended";
    EXPECT_TRUE(B().concussions.empty());

    record.Concussion = &concussion;
    Attach();
    StickyBomb* bomb = OnlyBomb();
    ASSERT_NE(bomb, nullptr);
    // The pointer is still good for the second call because a detonated bomb stays until its next
    // update. The second call must add no concussion.
    StickyBomb::Detonate(bomb);
    StickyBomb::Detonate(bomb);
    EXPECT_EQ(B().concussions.size(), 1u);
    Tick();
    EXPECT_EQ(StickyBomb_LiveCount(), 0) << "the next update ends a detonated bomb";
    EXPECT_EQ(B().concussions.size(), 1u);
}

TEST_F(StickyBombTest, NothingIsMadeWithoutBothCreaturesASpawnWadOrABlock) {
    const auto* data = reinterpret_cast<const dc::tStickyBomb*>(&record);
    StickyBombDesc::Attach(data, nullptr, target, 1);
    StickyBombDesc::Attach(data, attacker, nullptr, 1);
    B().spawnWad = nullptr;
    Attach();
    // The spawn wad is restored, to another context, before the pool is emptied, so the last
    // attach can fail only for want of a block.
    B().spawnWad = FakeContext(1);
    B().poolEmpty = true;
    Attach();
    EXPECT_EQ(StickyBomb_LiveCount(), 0);
    EXPECT_EQ(B().aimCalls, 0);
    EXPECT_TRUE(B().blocks.empty());
}

TEST_F(StickyBombTest, TheBlockGoesBackToTheSpawnWadsPoolAndTheFuseStaysInItsRange) {
    // Context 2 differs from the 0 that SetUp chose, so the check at the end shows that the blocks
    // follow the spawn wad in use at the attach.
    B().spawnWad = FakeContext(2);
    record.MinFuse = 1.0f;
    record.MaxFuse = 3.0f;
    for (int i = 0; i < 20; ++i) {
        Attach();
        StickyBomb* bomb = OnlyBomb();
        ASSERT_NE(bomb, nullptr);
        EXPECT_GE(bomb->fuse, 1.0f);
        EXPECT_LT(bomb->fuse, 3.0f);
        // Taking the target away ends this round's bomb on the tick. Putting it back lets the next
        // attach succeed, with one bomb alive at a time as OnlyBomb needs.
        B().alive.erase(target);
        Tick();
        B().alive.insert(target);
    }
    ASSERT_EQ(B().freedTo.size(), 20u);
    for (wadContext* c : B().freedTo) EXPECT_EQ(c, FakeContext(2));
}

// Equal limits give that value. Reversed limits, a NaN or an infinity give a fuse of 0.
TEST(StickyBombFuse, RangesFromData) {
    Ranmar_Init(Ranmar_Global(), 1802, 9373);
    const float nan = std::nanf("");
    struct Case {
        float min, max, expected;
    } const fixed[] = {{2, 2, 2}, {3, 1, 0}, {nan, 2, 0}, {1, INFINITY, 0}, {-INFINITY, 1, 0}};
    for (const Case& c : fixed)
        EXPECT_EQ(StickyBomb_ChooseFuse(c.min, c.max), c.expected) << c.min << " " << c.max;
    // Both limits are finite but their difference, 6e38, is above the largest float, about 3.4e38.
    // The result must be finite all the same.
    const float wide = StickyBomb_ChooseFuse(-3e38f, 3e38f);
    EXPECT_TRUE(std::isfinite(wide));
}

TEST(StickyBombKey, UpperCasedNameHash) {
    EXPECT_EQ(StickyBomb_NameKey(nullptr), 0u);
    EXPECT_EQ(StickyBomb_NameKey(""), 0u);
    EXPECT_EQ(StickyBomb_NameKey("fx_Bomb"), StickyBomb_NameKey("FX_BOMB"));
    // One character: h = c * 1025, then h ^= h >> 6.
    const uint64_t h = uint64_t('A') * 1025u;
    // For 'a', raised to 'A' = 65, h is 65 x 1025 = 66625 and h >> 6 is 1041, so the key is 65616.
    // No further mixing follows the last character.
    EXPECT_EQ(StickyBomb_NameKey("a"), h ^ (h >> 6));
}

} // namespace
} // namespace fxtest
