// The chained-weapon visual nodes through the framework on test chains: ChainFX's ten slots per
// chain, each effect at its frame's position with a uniform scale and the surplus released as the
// fraction shrinks, the trail anchor's clamped sample and its buffers, the glow's sweep and its end,
// and a weapon trail that cannot start.
#include "script/weapon_nodes/chain_fx_nodes.h"
#include "script/weapon_nodes/placement_creature.h"
#include "script/weapon_nodes/tests/weapon_node_fixture.h"

#include <deque>
#include <map>
#include <vector>

namespace {

using scripttest::Creature;

// One fake chain: the fields and effect slots that the node writes, and the frame count it is
// offered at fraction 1.
struct FxChain {
    ChainWeaponFields fields{};
    ChainEffectSlot slots[kChainFxSlots] = {};
    int32_t frames = 0; // what ComputeFxFrames answers (before the cap)
};
// A deque, because g_of and the nodes keep pointers to its elements and emplace_back at the end
// does not move them.
std::deque<FxChain> g_fxChains;
std::map<goSoldier*, std::vector<FxChain*>> g_of;
// Starts at 1 since handle 0 marks an empty slot. It is not reset between tests, so a handle is
// not used twice and g_placed cannot mix up two effects.
uint64_t g_nextHandle = 1;
std::map<uint64_t, Mat44> g_placed; // each effect's local matrix, by handle
int g_plays = 0, g_moves = 0, g_releases = 0;
int32_t g_clipFrames = 0;
float g_step = 0.0f;

// ChainRef points to const; the cast is sound because each chain handed out is a non-const element
// of g_fxChains.
FxChain& F(ChainRef c) {
    return *const_cast<FxChain*>(static_cast<const FxChain*>(c));
}

class ChainFxNodeTest : public scripttest::WeaponNodeTest {
protected:
    void SetUp() override {
        WeaponNodeTest::SetUp();
        g_fxChains.clear();
        g_of.clear();
        g_placed.clear();
        g_plays = g_moves = g_releases = 0;
        g_clipFrames = 0;
        g_step = 1.0f / 60.0f;
        ChainNodeServicesTable chains{};
        chains.gather = [](goSoldier* c, uint32_t, ChainRef* out) {
            int32_t n = 0;
            for (FxChain* chain : g_of[c])
                if (n < kChainsHeld) out[n++] = chain;
            return n;
        };
        chains.holds = [](goSoldier* c, ChainRef chain) {
            for (FxChain* held : g_of[c])
                if (held == chain) return true;
            return false;
        };
        chains.fields = [](ChainRef c) { return &F(c).fields; };
        ChainNodeServices_Install(&chains);
        ChainFxServicesTable fx{};
        // The identity curve keeps the numbers traceable: half the time is a fraction of one half.
        fx.evaluateCurve = [](const void*, float x) { return x; };
        fx.linkFrame = [](ChainRef, float x, Mat44* out) {
            *out = Mat44_Identity();
            out->r[3] = Vec4_Set(x, 0, 0, 1);
            return true;
        };
        // The count is truncated: 8 frames at fraction 0.5 give 4. Only as many as fit are
        // written, but the full count is returned, so 30 frames into ten places answer 30 with ten
        // matrices filled.
        fx.fxFrames = [](ChainRef c, float, float fraction, bool, Mat44* out, int32_t capacity) {
            const int32_t n = int32_t(float(F(c).frames) * fraction);
            // A turned frame: only its position is the effect's.
            for (int32_t i = 0; i < n && i < capacity; ++i)
                out[i] = Mat44_FromRows(Vec4_Set(0, 1, 0, 0), Vec4_Set(-1, 0, 0, 0), Vec4_Set(0, 0, 1, 0),
                                        Vec4_Set(float(i), 7, 0, 1));
            return n; // may exceed the capacity: the node caps it
        };
        fx.slots = [](ChainRef c) { return F(c).slots; };
        fx.effectLive = [](const ChainEffectSlot& s) { return s.handle != 0; };
        fx.moveEffect = [](const ChainEffectSlot& s, const Mat44& m) {
            g_placed[s.handle] = m;
            ++g_moves;
        };
        // Moves the live slots and reports the others as bits, bit i for slot i, for the node to
        // play. With slots 0 to 3 live out of 8 the answer is 0xF0.
        fx.moveEffects = [](ChainEffectSlot* slots, const Mat44* frames, float scale, int32_t n) {
            uint32_t notLive = 0;
            for (int32_t i = 0; i < n; ++i) {
                if (slots[i].handle == 0) {
                    notLive |= 1u << i;
                } else {
                    // Built from the frame's position row and the scale alone, so the turned axes
                    // of the fake frame never reach the effect.
                    g_placed[slots[i].handle] =
                        Mat44_FromRows(Vec4_Set(scale, 0, 0, 0), Vec4_Set(0, scale, 0, 0),
                                       Vec4_Set(0, 0, scale, 0), frames[i].r[3]);
                    ++g_moves;
                }
            }
            return notLive;
        };
        // A new handle on each play is what makes replaying visible: g_plays rises and the slot's
        // handle changes, while a move keeps both.
        fx.playEffect = [](ChainEffectSlot* s, const Mat44& m, const void*, goSoldier*, const float*) {
            s->handle = g_nextHandle++;
            g_placed[s->handle] = m;
            ++g_plays;
        };
        fx.releaseEffect = [](ChainEffectSlot* s) {
            s->handle = 0;
            ++g_releases;
        };
        fx.clipFrames = [](goSoldier*) { return g_clipFrames; };
        fx.sampleClip = [](goSoldier*, ChainRef, ChainTrailSample* out, int32_t frames) {
            // The whole sample: the node's buffer comes from a shared heap and holds old bytes.
            for (int32_t i = 0; i < frames; ++i) out[i] = ChainTrailSample{};
            // The sample's own index goes into the x of row 2, so the anchor's x tells which
            // sample the node picked.
            for (int32_t i = 0; i < frames; ++i) out[i].rows[2][0] = float(i);
        };
        fx.trailKind = [](uint64_t) { return 3; };
        fx.releaseTrailSlot = [](ChainRef) {};
        // Refuses every weapon trail, which the last test depends on.
        fx.startTrail = [](WeaponTrail*, goSoldier*, const WeaponTrailSettings&) { return false; };
        fx.updateTrail = [](WeaponTrail*) {};
        fx.stopTrail = [](WeaponTrail*) {};
        ChainFxServices_Install(&fx);
        PlacementCreatureFields placement{};
        // The creature stands 100 along z while the samples have z 0, so an anchor with z 100 must
        // have gone through the world matrix.
        placement.worldMatrix = [](goSoldier*, Mat44* out) {
            *out = Mat44_Identity();
            out->r[3] = Vec4_Set(0, 0, 100, 1);
            return true;
        };
        // Read through the global on each call, so a test can change the step between frames after
        // the table is installed.
        placement.timeStep = [](goSoldier*) { return g_step; };
        PlacementCreature_Install(&placement);
        move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    }
    void TearDown() override {
        // Comes before the three tables are taken away, so a node that is stopped there can still
        // release its effects.
        ScriptNodeTest::TearDown();
        ChainNodeServices_Install(nullptr);
        ChainFxServices_Install(nullptr);
        PlacementCreature_Install(nullptr);
    }
    FxChain& Chain(Creature& c, int32_t frames) {
        FxChain& chain = g_fxChains.emplace_back();
        chain.frames = frames;
        g_of[c.Token()].push_back(&chain);
        return chain;
    }
    // Counts all slots, not just a leading run, so a release that left a gap would still be
    // counted right.
    static int32_t Live(const FxChain& chain) {
        int32_t n = 0;
        for (const ChainEffectSlot& s : chain.slots) n += s.handle != 0 ? 1 : 0;
        return n;
    }
};

TEST_F(ChainFxNodeTest, ChainFxKeepsAtMostTenPerChainMovesLiveOnesAndReleasesTheSurplus) {
    Creature& c = MakeCreature(1);
    FxChain& a = Chain(c, 30); // 30 frames at the full fraction: capped at 10
    FxChain& b = Chain(c, 8);
    static int effect = 0;
    auto& r = Make<ActionChainFX>("SCR_ChainFX");
    r.ChainFX = &effect;
    r.FinalTime = 1.0f;
    r.ScaleMin = 1.0f;
    r.ScaleMax = 2.0f;
    goScript* node = Run(c, r);
    EXPECT_EQ(Live(a), 0) << "fraction 0 at the start";
    // Set after the node has started, so the start itself is seen at fraction 0 and the next frame
    // goes straight to fraction 1.
    g_step = 1.0f; // the whole duration in one frame
    Frame();
    EXPECT_EQ(Live(a), 10);
    EXPECT_EQ(Live(b), 8);
    const int plays = g_plays;
    Frame();
    EXPECT_EQ(g_plays, plays) << "live effects are moved, not played again";
    // The 10 live effects of the first chain plus the 8 of the second are each moved in this
    // frame.
    EXPECT_GE(g_moves, 18);
    // The first chain's count changes but stays above the cap, so nothing may be released there;
    // the second goes from 8 to 4 and has to give up four slots.
    a.frames = 12; // 12 x 1: still 10
    b.frames = 4;  // shrinks
    Frame();
    EXPECT_EQ(Live(a), 10);
    EXPECT_EQ(Live(b), 4) << "the surplus released";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(Live(a) + Live(b), 0);
}

// Played, then moved, through the batch and slot by slot: each effect sits at its frame's
// position with the uniform scale of the moment, not the frame's rotation.
TEST_F(ChainFxNodeTest, ChainFxEffectsTakeTheFramePositionAndTheUniformScale) {
    // The batch pass has to come first: the second pass installs a table without moveEffects, and
    // nothing in the loop puts it back.
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch" : "slot by slot");
        if (!batch) {
            // Copies the installed table and drops just the batch call, so the node has to go
            // through effectLive and moveEffect for each slot with all other fakes unchanged.
            ChainFxServicesTable fx = ChainFxServices();
            fx.moveEffects = nullptr;
            ChainFxServices_Install(&fx);
        }
        Creature& c = MakeCreature(batch ? 40 : 41);
        FxChain& chain = Chain(c, 8);
        static int effect = 0;
        auto& r = Make<ActionChainFX>("SCR_ChainFX");
        r.ChainFX = &effect;
        r.FinalTime = 1.0f;
        r.ScaleMin = 1.0f;
        r.ScaleMax = 3.0f;
        goScript* node = Run(c, r);
        g_step = 0.5f;
        const int moves = g_moves;
        // Each frame adds half of FinalTime. The first gives scale 1 + (3 - 1) x 0.5 = 2 and 8 x
        // 0.5 = 4 effects, the second scale 3 and all 8.
        for (const float scale : {2.0f, 3.0f}) { // played at half time, moved at the end
            Frame();
            ASSERT_EQ(Live(chain), scale < 2.5f ? 4 : 8);
            for (int32_t i = 0; i < Live(chain); ++i) {
                const Mat44& m = g_placed.at(chain.slots[i].handle);
                // Scale on the diagonal and the frame's position (i, 7, 0) in the last row. A node
                // that passed the frame's rotation on would put values in row 0, column 1 and row
                // 1, column 0.
                const float want[4][4] = {
                    {scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}, {float(i), 7, 0, 1}};
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 4; ++col)
                        EXPECT_FLOAT_EQ(Vec4_GetLane(m.r[row], col), want[row][col])
                            << "slot " << i << " at scale " << scale;
            }
        }
        // The first frame finds no live slot and only plays; the second moves those four and plays
        // four more.
        EXPECT_EQ(g_moves - moves, 4) << "the four live from half time moved, the rest played";
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
}

TEST_F(ChainFxNodeTest, ChainTrailsAnchorOneSampleAheadClampedAndNoBufferForAnEmptyClip) {
    for (const int32_t frames : {0, 10}) {
        g_clipFrames = frames;
        Creature& c = MakeCreature(10 + frames);
        FxChain& chain = Chain(c, 0);
        auto& r = Make<ActionChainTrails>("SCR_ChainTrails");
        goScript* node = Run(c, r);
        auto* helper = static_cast<SCR_ChainTrails*>(ScriptNode_Helper(node));
        // A clip without frames gets no buffer, yet the trail below is still enabled and its kind
        // still set.
        EXPECT_EQ(helper->buffers[0] != nullptr, frames > 0);
        EXPECT_EQ(chain.fields.trailEnabled, 1);
        EXPECT_EQ(chain.fields.trailDefIndex, 3);
        for (const float t : {0.1f, 0.9f}) {
            move.clock.time = t;
            // Cleared before each frame, so the anchor read afterwards was written in that frame;
            // with the empty clip it has to stay 0.
            chain.fields.trailAnchor = Vec4_Zero();
            Frame();
            // 1 + trunc(t x 29.999998): 3 at 0.1, 27 at 0.9, clamped to the last sample 9.
            const float expected = frames == 0 ? 0.0f : t < 0.5f ? 3.0f : 9.0f;
            EXPECT_FLOAT_EQ(Vec4_GetX(chain.fields.trailAnchor), expected) << frames << " frames at " << t;
            if (frames > 0) {
                EXPECT_FLOAT_EQ(Vec4_GetZ(chain.fields.trailAnchor), 100.0f) << "in world space";
            }
        }
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        EXPECT_EQ(chain.fields.trailEnabled, 0);
    }
}

TEST_F(ChainFxNodeTest, GlowSweepsTheRampPlaysItsEffectOnceAndKeepsTheGlowAtItsEnd) {
    Creature& c = MakeCreature(20);
    FxChain& chain = Chain(c, 0);
    static int effect = 0;
    auto& r = Make<ActionGlowChains>("SCR_GlowChains");
    r.EmissiveMin = 0.1f;
    r.EmissiveMaxBegin = 1.0f;
    r.EmissiveMaxEnd = 3.0f;
    // Without a pulse width the sweep position is the plain time, which keeps the value expected
    // below at exactly 0.5.
    r.PulseWidth = 0.0f;
    r.GlowChainEffect = &effect;
    goScript* node = Run(c, r);
    // Played by the start itself, before any frame has run.
    EXPECT_EQ(g_plays, 1);
    move.clock.time = 0.5f;
    Frame();
    EXPECT_FLOAT_EQ(chain.fields.glowRamp[3], 0.5f) << "the sweep";
    // At time 0.5 the lit value is 1 + (3 - 1) x 0.5 = 2; the unlit value in glowRamp[0] stays at
    // EmissiveMin.
    EXPECT_FLOAT_EQ(chain.fields.glowRamp[1], 2.0f) << "lit glow halfway from 1 to 3";
    EXPECT_FLOAT_EQ(chain.fields.glowRamp[0], 0.1f);
    EXPECT_EQ(g_plays, 1) << "the live effect moves";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    // The stop lets go of the effect but does not write the ramp, so the values of the last frame
    // remain on the chain.
    EXPECT_EQ(g_releases, 1);
    EXPECT_FLOAT_EQ(chain.fields.glowRamp[3], 0.5f) << "the chains keep the last glow";
}

TEST_F(ChainFxNodeTest, AWeaponTrailThatCannotStartFinishesAtOnce) {
    Creature& c = MakeCreature(30);
    goScript* node = Run(c, Make<ActionWeaponTrail>("SCR_WeaponTrail"));
    // Checked without a Frame() call: the refused start alone has to finish the node.
    EXPECT_TRUE((node->flags & kScriptNodeFinished) != 0);
}

} // namespace
