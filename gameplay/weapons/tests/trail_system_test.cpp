// The weapon trails: the ring's commit rule (60 samples a second at most, the live head), teleports,
// the 59 committed samples, expiry from the tail, the shared index buffer, the two vertex streams
// by frame parity and the draws, the limits of eight trails and eight kinds, moves of a whole
// trail and the style table's model names.
#include "gameplay/weapons/trail_system.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace trails;

constexpr uint64_t kOwner = 0x100; // an object id (bit 0 is the system's)

// The hooks are lambdas without captures, so what they record has to live at namespace scope. The
// address of this vector also serves as a non-null model pointer that a test can recognise.
std::vector<TrailDraw> g_draws;
std::vector<std::string> g_lines;
bool g_teleported = false;
// Taken over in SetUp and put back in TearDown, so that no later test logs into g_lines.
tb::DebugSink g_previousSink = nullptr;

// An upright two-point line, one unit high. Its x is the sample's identity: reading x back from a
// ring slot tells which sample that slot holds.
TrailSample Blade(float x) {
    TrailSample s{};
    s.lineCount = 2;
    s.points[0] = Vec4_Set(x, 0, 0, 1);
    s.points[1] = Vec4_Set(x, 1, 0, 1);
    return s;
}

// Steps from tail to head round the ring. Adding kTrailSamples first keeps the remainder from
// going negative once the head has wrapped: with 60 slots, tail 12 and head 11 give (11 - 12 + 60)
// % 60 = 59. The head's own slot is not counted.
int32_t Live(const TrailRecord& r) {
    return (r.head - r.tail + kTrailSamples) % kTrailSamples;
}

class TrailSystemTest : public testing::Test {
protected:
    void SetUp() override {
        TrailSystem::ResetAll();
        g_draws.clear();
        g_lines.clear();
        g_teleported = false;
        // Static because only its address is handed over, while the calls come later, from the
        // test body. The teleport hook reads the flag at each call, so a test can switch it
        // between two samples.
        static const TrailHooks hooks{[](uint64_t) { return g_teleported; },
                                      [](const TrailDraw& d) { g_draws.push_back(d); }};
        TrailSystem_InstallHooks(&hooks);
        g_previousSink = tb::SetDebugSink([](const char* text) { g_lines.emplace_back(text); });
        static const TrailStyleEntry styles[] = {{StringHash64NoCase("TRS_Axe"), "TRS_Axe"}};
        TrailSystem::LoadStyles(styles, 1, [](const char*) -> const void* { return &g_draws; });
    }
    void TearDown() override {
        tb::SetDebugSink(g_previousSink);
        TrailSystem_InstallHooks(nullptr);
        TrailSystem::ResetAll();
    }
    // The default lifetime of 10 is longer than the time the other tests let pass (the ring test
    // runs 70 * 0.05 = 3.5), so nothing expires unless a test passes a shorter one.
    void Add(float x, uint64_t owner = kOwner, int32_t key = 1, float lifetime = 10.0f) {
        TrailSystem::AddSample(owner, key, Vec4_Set(x + 0.1f, 1, 0, 1), Blade(x), lifetime, 1.0f, nullptr,
                               nullptr, 0);
    }
    // AddSample is given the plain owner id, but the slot is filed under the id with bit 0 set, so
    // look-ups need kOwner | 1.
    const TrailRecord& Trail() const { return TrailSystem::Record(TrailSystem::FindSlot(kOwner | 1, 1)); }
};

// The first sample fills two slots with the same points: slot 0 is committed and slot 1 is the
// live head. A ribbon between them has no length, hence no indices and no draw.
TEST_F(TrailSystemTest, TheFirstSampleIsCommittedAndLiveAndDrawsNothingUntilThePointsMove) {
    Add(0.0f);
    const TrailRecord& r = Trail();
    EXPECT_EQ(r.tail, 0);
    EXPECT_EQ(r.head, 1);
    EXPECT_FLOAT_EQ(Vec4_GetX(r.lines[0][0]), Vec4_GetX(r.lines[0][1]));
    TrailSystem::Update(0.02f);
    EXPECT_EQ(r.indexCount, 0);
    EXPECT_TRUE(g_draws.empty());
}

// The age that counts is that of the committed sample just behind the head. While it is under 1/60
// a new sample replaces the head; after that the head advances one slot.
TEST_F(TrailSystemTest, TheHeadIsOverwrittenUntilTheSampleBeforeItIsASixtiethOld) {
    struct Case {
        float dt;
        int32_t committedAfterTen;
    };
    // At 1/150 a step, three steps make 0.02, the first multiple past 0.0167, so the adds numbered
    // 3, 6 and 9 commit: 3 in all. At 1/30 each add commits, giving 10. With no time passing none
    // does, and the live count stays at the 1 from the first sample.
    for (const Case c : {Case{1.0f / 150.0f, 3}, Case{1.0f / 30.0f, 10}, Case{0.0f, 0}}) {
        TrailSystem::ResetAll();
        Add(0.0f);
        for (int i = 1; i <= 10; ++i) {
            TrailSystem::Update(c.dt);
            Add(0.1f * static_cast<float>(i));
        }
        EXPECT_EQ(Live(Trail()), 1 + c.committedAfterTen) << "dt " << c.dt;
        EXPECT_FLOAT_EQ(Vec4_GetX(Trail().lines[0][Trail().head]), 1.0f) << "the head is the newest sample";
    }
}

TEST_F(TrailSystemTest, ATeleportEmptiesTheTrailAndKeepsItsKey) {
    for (int i = 0; i < 5; ++i) {
        Add(0.1f * static_cast<float>(i));
        TrailSystem::Update(0.05f);
    }
    ASSERT_GT(Live(Trail()), 2);
    g_teleported = true;
    // The add that sees the teleport only empties the ring; its own sample is not stored either.
    // The following add is the one that starts the trail again.
    Add(50.0f);
    EXPECT_EQ(Live(Trail()), 0);
    EXPECT_GE(TrailSystem::FindSlot(kOwner | 1, 1), 0) << "the key stays taken";
    g_teleported = false;
    Add(50.0f);
    EXPECT_EQ(Live(Trail()), 1) << "an empty trail starts again with a commit";
    EXPECT_FLOAT_EQ(Vec4_GetX(Trail().lines[0][Trail().tail]), 50.0f) << "no streak from the old place";
}

// The head holds x = 70 and each slot behind it is one unit older, so the tail, 59 steps back,
// holds 11. The step of 0.05 is over a sixtieth, so each add commits.
TEST_F(TrailSystemTest, TheRingKeepsFiftyNineCommittedSamplesAndDropsTheOldest) {
    Add(0.0f);
    for (int i = 1; i <= 70; ++i) {
        TrailSystem::Update(0.05f);
        Add(static_cast<float>(i));
    }
    const TrailRecord& r = Trail();
    EXPECT_EQ(Live(r), kTrailSamples - 1);
    EXPECT_FLOAT_EQ(Vec4_GetX(r.lines[0][r.tail]), 70.0f - 59.0f);
}

// The first position sits in two slots, so the ring runs 0, 0, 0.5, 1.0 and the live 1.5. Dropping
// the two oldest removes both zeros, which leaves 0.5 at the tail and two steps to the head.
TEST_F(TrailSystemTest, SamplesExpireFromTheTailAndAnExpiredTrailIsNotDrawn) {
    for (int i = 0; i < 4; ++i) {
        Add(0.5f * static_cast<float>(i), kOwner, 1, 0.25f);
        TrailSystem::Update(0.1f);
    }
    // The two oldest have outlived 0.25 and gone from the tail.
    const int32_t slot = TrailSystem::FindSlot(kOwner | 1, 1);
    const TrailRecord& r = Trail();
    EXPECT_EQ(Live(r), 2);
    EXPECT_FLOAT_EQ(Vec4_GetX(r.lines[0][r.tail]), 0.5f);
    TrailSystem::Update(0.5f);
    EXPECT_EQ(Live(r), 0);
    // Earlier updates did draw. Clearing here, then updating by zero time, shows what an already
    // empty trail does.
    g_draws.clear();
    TrailSystem::Update(0.0f);
    EXPECT_TRUE(g_draws.empty());
    EXPECT_GE(TrailSystem::FindSlot(kOwner | 1, 1), 0) << "still taken until cleared";
    // An expired trail keeps its record, so r still refers to the right slot and the add restarts
    // it there.
    Add(3.0f, kOwner, 1, 0.25f);
    EXPECT_EQ(Live(r), 1);
    TrailSystem::ClearTrail(kOwner, 1);
    // A free slot is marked by key -1 and owner 0. Key 0 would not do as the mark, since it is a
    // usable key: the chained trail below is filed under it.
    EXPECT_EQ(TrailSystem::Key(slot).key, -1);
    EXPECT_EQ(TrailSystem::Key(slot).ownerId, 0u);
}

TEST_F(TrailSystemTest, TheSharedIndexBufferHoldsTwoTrianglesAQuad) {
    ASSERT_TRUE(TrailSystem::IndexBufferBuilt());
    const uint16_t* i = TrailSystem::IndexBuffer();
    // The last quad is included to prove that the buffer is filled to its end.
    for (int k : {0, 1, 700, kTrailQuadCount - 1}) {
        // Quad k owns vertices 4k to 4k + 3, and its triangles share the diagonal from corner 0 to
        // corner 2. For k = 700 the indices are 2800, 2802, 2803 and 2800, 2801, 2802.
        const uint16_t b = static_cast<uint16_t>(4 * k);
        const uint16_t expected[6] = {b, uint16_t(b + 2), uint16_t(b + 3),
                                      b, uint16_t(b + 1), uint16_t(b + 2)};
        for (int j = 0; j < 6; ++j) EXPECT_EQ(i[6 * k + j], expected[j]) << "quad " << k;
    }
}

TEST_F(TrailSystemTest, AMovingBladeDrawsQuadsIntoThisFramesStreamWithSixIndicesAQuad) {
    for (int frame = 0; frame < 8; ++frame) {
        Add(0.25f * static_cast<float>(frame));
        // Cleared in each round, so after the loop only the draw of the last update is left.
        g_draws.clear();
        TrailSystem::Update(0.05f);
    }
    const TrailRecord& r = Trail();
    ASSERT_EQ(g_draws.size(), 1u);
    const TrailDraw& d = g_draws[0];
    EXPECT_GT(d.vertexCount, 0);
    EXPECT_EQ(d.vertexCount % 4, 0);
    // Four vertices and six indices a quad: 40 vertices would give 40 / 4 * 6 = 60 indices.
    EXPECT_EQ(d.indexCount, d.vertexCount / 4 * 6);
    EXPECT_EQ(d.model, &g_draws) << "the style's model";
    EXPECT_EQ(r.stream, TrailSystem::FrameParity());
    // The draw carries a pointer into the trail's own stream, not a copy, so its contents hold
    // only until that stream is written again.
    EXPECT_EQ(d.positions, TrailSystem::Streams(d.trail).positions[TrailSystem::FrameParity()]);
    // The ribbon lies between the two lines along the drawn samples; u never reaches below the
    // first step (the oldest sliver is left out) and the last quad ends at 1.
    float minU = 1.0f, maxU = 0.0f;
    for (int32_t v = 0; v < d.vertexCount; ++v) {
        EXPECT_GE(Vec4_GetY(d.positions[v]), -1e-4f);
        EXPECT_LE(Vec4_GetY(d.positions[v]), 1.0f + 1e-4f);
        EXPECT_TRUE(d.uvs[v][1] == 0.0f || d.uvs[v][1] == 1.0f);
        minU = std::fmin(minU, d.uvs[v][0]);
        maxU = std::fmax(maxU, d.uvs[v][0]);
    }
    EXPECT_GT(minU, 0.0f);
    EXPECT_FLOAT_EQ(maxU, 1.0f);
    // The next frame writes the other copy.
    const int32_t parity = TrailSystem::FrameParity();
    // The parity flips with each update, so the stream handed out in the last frame is left alone
    // while this frame's is filled.
    Add(2.0f);
    TrailSystem::Update(0.05f);
    EXPECT_NE(TrailSystem::FrameParity(), parity);
    EXPECT_EQ(Trail().stream, TrailSystem::FrameParity());
}

// Six lines are combined with steps of 40 units over 60 frames, and the lifetime of 100 lets
// nothing expire in the 3 that pass. The check for more than zero keeps the limit from being met
// by drawing nothing.
TEST_F(TrailSystemTest, ALongTrailStaysWithinTheVertexBudget) {
    TrailSample six{};
    six.lineCount = 6;
    for (int frame = 0; frame < 60; ++frame) {
        for (int line = 0; line < 6; ++line)
            six.points[line] = Vec4_Set(40.0f * static_cast<float>(frame), static_cast<float>(line), 0, 1);
        TrailSystem::AddSample(kOwner, 1, six.points[5], six, 100.0f, 1.0f, nullptr, nullptr, 0);
        TrailSystem::Update(0.05f);
    }
    EXPECT_GT(Trail().vertexCount, 0);
    EXPECT_LE(Trail().vertexCount, kTrailMaxVertices);
}

TEST_F(TrailSystemTest, TheNinthTrailAndTheNinthKindAreDroppedWithOneLine) {
    for (uint64_t owner = 1; owner <= 9; ++owner) Add(0.0f, owner << 8);
    // The second round finds the first eight trails again and has the ninth refused once more, yet
    // the message must still appear only once.
    for (uint64_t owner = 1; owner <= 9; ++owner) Add(0.0f, owner << 8);
    EXPECT_EQ(TrailSystem::FindSlot((9ull << 8) | 1, 1), -1);
    // One of the eight places is already used, so kind0 to kind6 fill the other seven, and both
    // kind7 and kind8 are refused with a single line between them.
    for (int32_t kind = 0; kind < 9; ++kind)
        TrailSystem::BindKindStyle(StringHash64NoCase(("kind" + std::to_string(kind)).c_str()),
                                   StringHash64NoCase("TRS_Axe"));
    EXPECT_EQ(TrailSystem::FindKindStyle(StringHash64NoCase("kind6")), 0);
    EXPECT_EQ(TrailSystem::FindKindStyle(StringHash64NoCase("kind7")), -1) << "ChainTrail took one binding";
    // kind2 already has its place, so the -1 here is for a style name that was not loaded, not for
    // a full table.
    EXPECT_EQ(TrailSystem::BindKindStyle(StringHash64NoCase("kind2"), StringHash64NoCase("Nothing")), -1);
    int trailLines = 0, kindLines = 0;
    for (const std::string& line : g_lines) {
        trailLines += line.find("further trail") != std::string::npos;
        kindLines += line.find("further kind") != std::string::npos;
    }
    EXPECT_EQ(trailLines, 1);
    EXPECT_EQ(kindLines, 1);
}

TEST_F(TrailSystemTest, MovingATrailShorterThanAHundredthDoesNothing) {
    Add(0.0f);
    TrailSystem::Update(0.05f);
    Add(1.0f);
    // The length of this move is sqrt(2 * 0.005 * 0.005), about 0.0071, which is under 0.01, so it
    // is ignored.
    TrailSystem::MoveTrails(kOwner, Vec4_Set(0.005f, 0.005f, 0, 0));
    EXPECT_FLOAT_EQ(Vec4_GetX(Trail().lines[1][Trail().tail]), 0.0f);
    TrailSystem::MoveTrails(kOwner, Vec4_Set(0.0f, 0.0f, 2.0f, 0));
    // The test for the end comes after the check, because the head's slot has to be moved along
    // with the committed ones. Stopping at the head in the loop condition would skip it.
    for (int32_t i = Trail().tail;; i = (i + 1) % kTrailSamples) {
        EXPECT_FLOAT_EQ(Vec4_GetZ(Trail().lines[1][i]), 2.0f);
        if (i == Trail().head) break;
    }
    TrailSystem::ClearObject(kOwner);
    // For a key that no slot holds, FindSlot answers with a free slot, here the last of the eight.
    // The -1 seen with nine owners comes when no slot is free.
    EXPECT_EQ(TrailSystem::FindSlot(kOwner | 1, 1), 7) << "free again";
}

TEST_F(TrailSystemTest, StylesAreTheModelsOfTheirNamesAndACutNameIsLogged) {
    // Static so that the loader, a lambda without captures, can reach it; cleared because a static
    // outlives one run of the test.
    static std::vector<std::string> asked;
    asked.clear();
    const std::string longName(80, 'x');
    const TrailStyleEntry styles[] = {{StringHash64NoCase("TRS_Axe"), "TRS_Axe"}, {2, longName.c_str()}};
    TrailSystem::LoadStyles(styles, 2, [](const char* name) -> const void* {
        asked.emplace_back(name);
        return nullptr;
    });
    // The name of 80 characters never reaches the loader, but its style still counts below, so the
    // indices of the styles follow the table. A null model does not stop a style from being found
    // either.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "MDL_TRS_Axe");
    EXPECT_EQ(TrailSystem::StyleCount(), 2);
    EXPECT_EQ(TrailSystem::FindStyle(StringHash64NoCase("TRS_Axe")), 0);
    bool logged = false;
    for (const std::string& line : g_lines) logged = logged || line.find("is cut") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace

namespace {

// A six-line trail one unit long whose head points are 0.3 apart (two strip steps a segment).
TrailSample SixLines(float x) {
    TrailSample s{};
    s.lineCount = 6;
    for (int line = 0; line < 6; ++line) s.points[line] = Vec4_Set(x, 0.3f * float(line), 0, 1);
    return s;
}

// Vec4_Dot3 returns a vector with the result in x, and leaves w out of the distance.
float TrailSystemDistance(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    return std::sqrt(Vec4_GetX(Vec4_Dot3(d, d)));
}

} // namespace

// A chained trail's head is closed against its chain: four strips (two steps each here) from the
// head segments to the chain at the same shares of the length, bulging out by the side vector
// towards the middle lines; its inner ribbons stop short of the head, the outer ones reach it.
TEST_F(TrailSystemTest, AChainedTrailIsClosedAgainstItsChain) {
    Vec4 links[6];
    // The links have the x and y of the final head points and lie one unit off in z. A point on
    // the chain therefore differs from its partner on the head by z + 1 and the sideways bulge
    // alone.
    for (int k = 0; k < 6; ++k) links[k] = Vec4_Set(1.0f, 0.3f * float(k), 1.0f, 1.0f);
    struct Case {
        const char* what;
        TrailChain chain;
        bool linksGiven; // else the chain runs on from the head points
    };
    const Case cases[] = {
        {"its links", {links, 6, nullptr, 0, Vec4_Set(0.5f, 0, 0, 0)}, true},
        {"the other list", {nullptr, 0, links, 6, Vec4_Set(0.5f, 0, 0, 0)}, true},
        {"no links", {nullptr, 0, nullptr, 0, Vec4_Set(0, 0, 0, 0)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrailSystem::ResetAll();
        static const TrailStyleEntry styles[] = {{StringHash64NoCase("TRS_Axe"), "TRS_Axe"}};
        TrailSystem::LoadStyles(styles, 1, [](const char*) -> const void* { return &g_draws; });
        for (const float x : {0.0f, 1.0f}) {
            TrailSystem::AddSample(kOwner, 0, Vec4_Set(x, 1.5f, 0, 1), SixLines(x), 10.0f, 1.0f, nullptr,
                                   &c.chain, 0);
            TrailSystem::Update(0.05f);
        }
        const TrailRecord& r = TrailSystem::Record(TrailSystem::FindSlot(kOwner | 1, 0));
        const TrailStreams& streams = TrailSystem::Streams(TrailSystem::FindSlot(kOwner | 1, 0));
        const Vec4* p = streams.positions[r.stream];
        const float(*uv)[2] = streams.uvs[r.stream];
        // Four strips of two steps, four vertices a step: 32. They are the last thing written to
        // the stream, so they begin at vertexCount - 32.
        constexpr int kStripVertices = 4 * 2 * 4;
        ASSERT_GT(r.vertexCount, kStripVertices);
        const int first = r.vertexCount - kStripVertices;
        for (int q = 0; q < kStripVertices / 4; ++q) {
            const int at = first + 4 * q;
            // Two quads a strip: quad 5 belongs to segment 2, whose head side lies between y = 0.6
            // and y = 0.9.
            const int segment = q / 2;
            EXPECT_FLOAT_EQ(uv[at + 1][0], 1.0f) << "the chain side";
            EXPECT_LT(uv[at][0], 1.0f) << "the head side at 1 - x";
            for (const int corner : {0, 3}) {
                // On the head segment of its strip, at x = 1.
                EXPECT_NEAR(Vec4_GetX(p[at + corner]), 1.0f, 1e-5f);
                EXPECT_GE(Vec4_GetY(p[at + corner]), 0.3f * float(segment) - 1e-5f);
                EXPECT_LE(Vec4_GetY(p[at + corner]), 0.3f * float(segment + 1) + 1e-5f);
            }
            // Without links there is no given chain to compare with, so only the head side and the
            // u values are checked.
            if (!c.linksGiven) continue;
            for (const int corner : {1, 2}) {
                // Corners 0 and 3 lie on the head, 1 and 2 on the chain; 0 faces 1 and 3 faces 2,
                // and each pair shares its v.
                const int onHead = corner == 1 ? 0 : 3;
                const float v = uv[at + corner][1];
                EXPECT_FLOAT_EQ(uv[at + onHead][1], v);
                // The bulge is zero at v = 0 and v = 1 and full at v = 0.5. At v = 0.2 it is
                // sin(0.2 * pi), about 0.588, which moves the point 0.294 along x.
                const float push = std::sin(3.14159265f * (0.5f - std::fabs(0.5f - v)));
                const Vec4 wanted = Vec4_Add(p[at + onHead], Vec4_Set(0.5f * push, 0, 1, 0));
                EXPECT_LT(TrailSystemDistance(p[at + corner], wanted), 1e-4f)
                    << "quad " << q << " corner " << corner;
            }
        }
        // The ribbons before the strips: inner ones (v strictly inside) end short of the head.
        float innerMost = 0.0f, outerMost = 0.0f;
        for (int at = 0; at < first; at += 4) {
            // With six lines v goes up by 0.2 a line, so the lower v of a quad times five is its
            // ribbon: 0.4 and 0.6 give ribbon 2. Ribbons 1 to 3 are the inner ones, 0 and 4 the
            // outer.
            const int ribbon = static_cast<int>(std::lround(5.0f * std::min(uv[at][1], uv[at + 1][1])));
            float& most = ribbon >= 1 && ribbon <= 3 ? innerMost : outerMost;
            most = std::max(most, uv[at][0]);
        }
        EXPECT_LT(innerMost, 1.0f);
        EXPECT_FLOAT_EQ(outerMost, 1.0f);
    }
}

// A style whose layout takes edge directions gets, per corner, the unit directions of the quad's
// edges to the next corner and the one before; other styles get none.
TEST_F(TrailSystemTest, EdgeDirectionsAreWrittenOnlyForAStyleThatUsesThem) {
    for (const bool used : {false, true}) {
        SCOPED_TRACE(used ? "used" : "not used");
        // Each pass builds its trail anew, and the style's flag is set before the update that
        // draws it.
        TrailSystem::ClearObject(kOwner);
        g_draws.clear();
        TrailSystem::SetStyleEdgeDirections(0, used);
        EXPECT_EQ(TrailSystem::StyleUsesEdgeDirections(0), used);
        Add(0.0f);
        TrailSystem::Update(0.05f);
        Add(2.0f);
        TrailSystem::Update(0.05f);
        ASSERT_FALSE(g_draws.empty());
        const TrailDraw& d = g_draws.back();
        if (!used) {
            EXPECT_EQ(d.edges[0], nullptr);
            EXPECT_EQ(d.edges[1], nullptr);
            continue;
        }
        ASSERT_NE(d.edges[0], nullptr);
        ASSERT_NE(d.edges[1], nullptr);
        for (int q = 0; q < d.vertexCount; q += 4)
            for (int k = 0; k < 4; ++k) {
                const Vec4 corner = d.positions[q + k];
                // Corners go round the quad modulo four. Adding 3 steps back by one without going
                // negative: corner 0 has 1 as its next and 3 as the one before.
                const Vec4 toNext = Vec4_Sub(d.positions[q + (k + 1) % 4], corner);
                const Vec4 toLast = Vec4_Sub(d.positions[q + (k + 3) % 4], corner);
                for (const auto& [edge, along] :
                     {std::pair{d.edges[0][q + k], toNext}, {d.edges[1][q + k], toLast}}) {
                    const float length = std::sqrt(Vec4_GetX(Vec4_Dot3(along, along)));
                    ASSERT_GT(length, 0.0f);
                    // A dot product equal to the edge's length, together with the unit length
                    // checked next, leaves only one direction possible: along the edge, away from
                    // this corner.
                    EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(edge, along)), length, 1e-4f) << "unit, along the edge";
                    EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(edge, edge)), 1.0f, 1e-4f);
                }
            }
    }
    // Only one style is loaded, so index 5 is out of range; the answer is false.
    EXPECT_FALSE(TrailSystem::StyleUsesEdgeDirections(5)) << "no such style";
}
