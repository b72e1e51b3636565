// The emitter's frame step: its generators, the emission count in each rate mode with its caps,
// the 336-byte spawn batch header and the sub-frame polynomials of moving emitters. A recording
// stand-in for the system hands out batches from the real frame ring.
#include "particle_test_support.h"

#include "render/fx/particles/particle_emission.h"
#include "render/fx/particles/particle_geometry.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <vector>

namespace {

using namespace particle;
namespace eo = emitter_offsets;

// An emitter record as raw bytes, zero except for what a test writes by offset. The constructor
// gives the neutral values the tests build on: a modulation of 1, a cap of -1, which means no cap,
// and no bursts.
struct RecordBytes {
    alignas(8) uint8_t bytes[kEmitterRecordBytes] = {};
    RecordBytes() {
        Set(eo::RateModulate, 1.0f);
        Set(eo::EmissionCap, int32_t{-1});
        Set(eo::BurstCount, int32_t{0});
    }
    // The argument's type decides how many bytes are written, hence the 1.0f and int32_t{7} at the
    // call sites; a plain 1.0 would write eight bytes and run over the next field. The offset plus
    // that size must stay inside the record.
    template <class T> RecordBytes& Set(uint32_t offset, T value) {
        std::memcpy(bytes + offset, &value, sizeof value);
        return *this;
    }
    RecordBytes& Byte(uint32_t offset, uint8_t value) { return Set(offset, value); }
    // The view points into this object, so it must not outlive it. Step and Start take a new one
    // per call.
    EmitterRecord View() const { return {bytes, sizeof bytes}; }
};

// The system side: every batch up to `room` particles, one per block of 64.
struct Batches {
    // Batches in the order they were handed out. Their memory belongs to the frame ring, so
    // clearing this list between frames forgets pointers and frees nothing.
    std::vector<SpawnBatch*> made;
    // Particles still to be granted, counted down over all calls; the default is far more than
    // these tests emit.
    uint32_t room = 1u << 30;
    // The callback an EmitContext carries, with its system pointer coming back as self. A grant is
    // the smallest of the wish, the room left and 64, so a frame of 100 particles takes two calls,
    // for 64 and 36. The fixed age of 0.25 in the grant shows up again in the golden header.
    static bool Allocate(void* self, EmitContext*, uint32_t wanted, BatchGrant* out) {
        auto* b = static_cast<Batches*>(self);
        const uint32_t n = std::min({wanted, b->room, 64u});
        *out = {};
        if (n == 0) return false;
        auto* batch = static_cast<SpawnBatch*>(GetMemory()->rings[0].Alloc(sizeof(SpawnBatch), 16));
        if (batch == nullptr) return false;
        // Ring memory can hold old bytes. Clearing it makes the header words that the emitter
        // leaves alone read as zero, which the golden header and the pinned hashes both depend on.
        std::memset(static_cast<void*>(batch), 0, sizeof *batch);
        batch->count = n;
        // Room is taken after the ring allocation has worked, so a failed one costs nothing.
        b->room -= n;
        b->made.push_back(batch);
        *out = {batch, n, 0.25f};
        return true;
    }
};

class ParticleEmission : public ParticleMemoryTest {
protected:
    // Seeding the shared generator before each test keeps the golden values independent of test
    // order, because EmitterState_Init copies the shared state and moves it on.
    void SetUp() override {
        ParticleMemoryTest::SetUp();
        Random_Seed();
    }
    // One Emit at the given time step and frame; the count of the frame.
    uint32_t Step(const RecordBytes& r, float dt, const Mat44& frame = Mat44_Identity(), bool hidden = false) {
        // The context is built anew for each step. What carries over from frame to frame is the
        // fixture's state, the batches and the reserved byte count.
        EmitContext context;
        context.system = &batches;
        context.allocate = &Batches::Allocate;
        context.reservedBytes = &reserved;
        context.particleStride = 104;
        context.timeStep = dt;
        EmitArgs args{};
        args.multiplier = 1.0f;
        args.viewPoint = Vec4_UnitW();
        args.baseFrame = frame;
        args.hidden = hidden;
        args.decay = decay;
        Emitter_Emit(&state, r.View(), &context, args);
        // The copy lets a test read what the step worked out beside the count, such as spacing,
        // motionClass and direction.
        last = context;
        return context.count;
    }
    // The mode is worked out here from the record's bytes, so type, custom type and shape must be
    // set before this call. Neither geometry nor a curve is offered, so a surface emitter started
    // this way would become directional; the surface test does its own setup for that reason.
    void Start(const RecordBytes& r) {
        EmitterState_Init(&state, r.View());
        bool scripted = false;
        state.mode = Emitter_ResolveMode(r.View(), false, false, &scripted);
        // Full-transform interpolation needs older frames as well as the current one, so that
        // setting turns the history on.
        state.hasHistory = r.View().SubFrameInterpolation() == eSubFrameInterpolation::kFullTransform;
    }
    EmitterState state{};
    Batches batches;
    // The context holds a pointer to this counter, and Start does not clear it; a test that wants
    // a per-frame figure stores 0 itself.
    std::atomic<int32_t> reserved{0};
    EmitContext last;
    // Null stands for an owner without a registry entry. The pointer is borrowed, so the source
    // must live through each Step that uses it.
    const DecaySource* decay = nullptr;
};

TEST_F(ParticleEmission, GeneratorsGiveTheirGoldenLanesAndEmittersCopyTheSharedState) {
    RecordBytes r;
    EmitterState first{}, second{};
    EmitterState_Init(&first, r.View());
    EmitterState_Init(&second, r.View());
    EXPECT_EQ(first.random.lane[0], 0.352356493473053f) << "the first emitter copies the seed state";
    EXPECT_EQ(first.seed, 3572304012u);
    EXPECT_EQ(second.seed, 3396009010u);
    // The second emitter has the state after one step: the pinned single-precision values.
    const uint32_t pinned[4] = {1054491674u, 1059850492u, 1061754121u, 1058074113u};
    // Comparing bit patterns rather than floats leaves no room for rounding: one different last
    // bit in a lane fails the test.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::bit_cast<uint32_t>(second.random.lane[i]), pinned[i]) << i;
    // A draw hands out the state before its step.
    const EmitterRandom drawn = EmitterRandom_Draw(&second.random);
    // The drawn value equals the pinned state from above while the stored lane has already moved
    // on, so reading the state after a draw would give the next value instead.
    EXPECT_EQ(std::bit_cast<uint32_t>(drawn.lane[2]), pinned[2]);
    EXPECT_NE(std::bit_cast<uint32_t>(second.random.lane[2]), pinned[2]);
    // Lanes stay within [0, 1.0000153].
    EmitterRandom v = drawn;
    for (int step = 0; step < 5000; ++step) {
        v = EmitterRandom_Step(v);
        for (float lane : v.lane) ASSERT_TRUE(lane >= 0.0f && lane <= 1.0000153f) << step;
    }
    // From all-zero lanes the step gives floor(0 + 0.5) = 0, a product of 0 and so 0 again;
    // without a seed the generator cannot leave that state.
    Random_Reset();
    EXPECT_EQ(RandomU32(), 0u) << "a zero state stays zero";
}

// The four-lane step rounds every lane as the one-lane formula with std::floor does, also for
// lanes no seed reaches: negatives, -0, halves, whole values past 2^23, infinities and NaN.
TEST_F(ParticleEmission, TheFourLaneStepMatchesTheScalarFormulaBitForBit) {
    // The reference formula rounds to the nearest 1/65536, multiplies, keeps the fraction and
    // stretches it by 1 + 1/65536. For x = 0.5, n is 32768, the product about 37.4994 and the
    // result about 0.4994. A fraction just under 1 can therefore come out slightly above 1.
    auto scalar = [](float x) {
        const float n = std::floor(65536.0f * x + 0.5f);
        const float product = n * 0.001144391717389226f;
        return (product - std::floor(product)) * 1.0000152587890625f;
    };
    const float lanes[] = {0.0f,       -0.0f,     0.352356493473053f, 1.0000153f, -0.3f,     -1.0f,
                           0.5f / 65536.0f, -0.5f / 65536.0f, 127.99999f, 9.0e6f,  -9.0e6f,   3.0e38f,
                           INFINITY,   -INFINITY, NAN,                1.0e-40f,   -1.0e-40f, 65535.5f};
    constexpr size_t kCount = sizeof lanes / sizeof lanes[0];
    for (size_t at = 0; at < kCount; at += 4) {
        EmitterRandom v{};
        // There are 18 values in groups of four, so the fifth group starts at 16 and wraps round
        // to values 0 and 1 to fill its last two lanes.
        for (size_t i = 0; i < 4; ++i) v.lane[i] = lanes[(at + i) % kCount];
        const EmitterRandom next = EmitterRandom_Step(v);
        // Bits are compared because NaN is not equal to itself as a float, and because 0 and -0
        // would pass as equal.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(std::bit_cast<uint32_t>(next.lane[i]), std::bit_cast<uint32_t>(scalar(v.lane[i])))
                << "lane value " << v.lane[i];
    }
    // And every lane along a long walk from the seed.
    EmitterRandom walk{{0.352356493473053f, 0.10228800028562546f, 0.7304890751838684f, 0.060878999531269073f}};
    // From a seeded lane n lies between 0 and 65537, and n alone decides the next value. With
    // 65,538 possible values, 70,000 steps are enough for each lane to start repeating itself.
    for (int step = 0; step < 70000; ++step) {
        const EmitterRandom next = EmitterRandom_Step(walk);
        for (size_t i = 0; i < 4; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(next.lane[i]), std::bit_cast<uint32_t>(scalar(walk.lane[i])))
                << "step " << step << " lane " << i;
        walk = next;
    }
}

TEST_F(ParticleEmission, ModesResolveCustomTypeFirstAndFallBackToDirectional) {
    struct Case {
        uint8_t type, custom, shape;
        bool geometry, curve;
        uint8_t mode;
        bool scripted;
    };
    const Case cases[] = {
        {1, 0, 0, false, false, kModeOmni, false},
        {2, 0, 0, false, false, kModeDirectional, false}, // a surface without its geometry
        {2, 0, 0, true, false, kModeSurface, false},
        {3, 0, 0, false, false, kModeDirectional, false}, // a curve without its client
        {4, 0, 1, false, false, kModeVolumeSphere, false},
        {4, 0, 4, false, false, kModeVolumeTorus, false},
        {4, 0, 5, false, false, kModeDirectional, false}, // a shape past the torus
        {1, 1, 0, false, false, kModeSkeleton, false},
        {1, 2, 0, false, false, kModeDecay, false},
        {0, 4, 0, false, false, kModeScriptedLine, true},
        {0, 6, 0, false, false, kModeScriptedFollowLine, true},
        {1, 3, 0, false, false, kModeOmni, true}, // emit from the last point: the type decides
        {9, 9, 0, false, false, kModeDirectional, false}, // unknown bytes read as the first values
    };
    for (const Case& c : cases) {
        RecordBytes r;
        r.Byte(eo::emitterType, c.type).Byte(eo::CustomType, c.custom).Byte(eo::volumeShape, c.shape);
        // Starting from the opposite of the expected answer makes the check fail if the call
        // leaves the flag unwritten.
        bool scripted = !c.scripted;
        EXPECT_EQ(Emitter_ResolveMode(r.View(), c.geometry, c.curve, &scripted), c.mode)
            << int(c.type) << "/" << int(c.custom) << "/" << int(c.shape);
        EXPECT_EQ(scripted, c.scripted) << int(c.custom);
    }
}

// The emission count over frames, case by case.
TEST_F(ParticleEmission, EmissionCountsFollowRatesBurstsAndCaps) {
    struct Case {
        const char* what;
        // A null setup marks the counter case, which runs its own loop of rates and has 0 frames
        // for the common one.
        void (*setup)(RecordBytes&);
        float dt;
        int frames;
        uint32_t total;   // particles over all frames
        uint32_t maxOne;  // the most in one frame
        // Rate 10 over 300 frames of 1/30 s is 100 particles, but the last falls due right at the
        // end, where rounding decides; a slack of 1 accepts 100 or 101.
        uint32_t slack = 0; // a particle due exactly at the end of the run may fall either side
    };
    // Totals follow from rate x dt x frames unless a limit steps in. 15,000 x 0.1 asks for 1,500
    // and gets 1,000; 100 x 0.1 gives 10 a frame, so 100 over ten frames.
    const Case cases[] = {
        {"dt 0 emits nothing", [](RecordBytes& r) { r.Set(eo::rate, 100.0f); }, 0.0f, 10, 0, 0},
        {"rate 10 at 1/30 s: one particle every third frame, 10 a second",
         [](RecordBytes& r) { r.Set(eo::rate, 10.0f); }, 1.0f / 30.0f, 300, 100, 1, 1},
        {"1,500 asked in a frame: 1,000", [](RecordBytes& r) { r.Set(eo::rate, 15000.0f); }, 0.1f, 1, 1000, 1000},
        {"a huge rate without a cap stays at 1,000",
         [](RecordBytes& r) { r.Set(eo::rate, 3.4e38f); }, 0.1f, 2, 2000, 1000},
        {"cap 0: no continuous particles",
         [](RecordBytes& r) { r.Set(eo::rate, 100.0f).Set(eo::EmissionCap, int32_t{0}); }, 0.1f, 10, 0, 0},
        {"cap 0 still fires bursts",
         [](RecordBytes& r) {
             // Two bursts of 7 make 14, with the continuous rate of 100 shut off by the cap. Equal
             // minimum and maximum counts take the random draw out of the result.
             r.Set(eo::rate, 100.0f).Set(eo::EmissionCap, int32_t{0}).Set(eo::BurstCount, int32_t{2});
             r.Set(eo::BurstMinParticleCount, int32_t{7}).Set(eo::BurstMaxParticleCount, int32_t{7});
             r.Set(eo::BurstInterval, 0.5f);
         },
         0.1f, 20, 14, 7},
        {"cap -1: none", [](RecordBytes& r) { r.Set(eo::rate, 100.0f); }, 0.1f, 10, 100, 10},
        {"three bursts then none",
         [](RecordBytes& r) {
             // Forty frames of 0.25 s last 10 s, far longer than three bursts a second apart need,
             // so a fourth burst would push the total past 12.
             r.Set(eo::BurstCount, int32_t{3}).Set(eo::BurstInterval, 1.0f);
             r.Set(eo::BurstMinParticleCount, int32_t{4}).Set(eo::BurstMaxParticleCount, int32_t{4});
         },
         0.25f, 40, 12, 4},
        {"BurstCount -1 never ends",
         [](RecordBytes& r) {
             // The total of 44 is 11 bursts of 4: over 10 s at one a second, those due at 0 and at
             // 10 both count.
             r.Set(eo::BurstCount, int32_t{-1}).Set(eo::BurstInterval, 1.0f);
             r.Set(eo::BurstMinParticleCount, int32_t{4}).Set(eo::BurstMaxParticleCount, int32_t{4});
         },
         0.25f, 40, 44, 4},
        {"a muted emitter emits nothing",
         [](RecordBytes& r) { r.Set(eo::rate, 100.0f).Byte(eo::Mute, 1); }, 0.1f, 10, 0, 0},
        {"speed threshold 0.5 against 0.4 a frame",
         [](RecordBytes& r) {
             // The threshold is held against the distance moved in the frame. As a speed, 0.4 in
             // 0.01 s would be 40 a second and well over 0.5, and the emitter would fire.
             r.Set(eo::rate, 100.0f).Set(eo::ScaleRateBySpeed, 1.0f).Set(eo::EmitBySpeedThreshold, 0.5f);
         },
         0.01f, 10, 0, 0},
        {"rate as counter rising 0 -> 5 emits only once it holds", nullptr, 0.1f, 0, 5, 5},
    };
    for (const Case& c : cases) {
        RecordBytes r;
        if (c.setup != nullptr) c.setup(r);
        // The type is set before Start, which resolves the mode from it; the cases all run as omni
        // emitters.
        r.Byte(eo::emitterType, 1);
        Start(r);
        uint32_t total = 0, maxOne = 0;
        // Far enough back that an emission in frame 0 passes the gap check, since 0 - (-3) is 3.
        int lastEmitting = -3;
        if (c.setup == nullptr) { // the counter: 0, 2.5, 5, then held at 5
            r.Byte(eo::RateMode, 1);
            const float rates[] = {0.0f, 2.5f, 5.0f, 5.0f, 5.0f};
            // In counter mode the rate is a number of particles, not a number per second: at dt
            // 0.1 a rate of 5 would give half a particle. Nothing comes while it climbs, all 5
            // come in the first frame it repeats, and holding on adds none.
            const uint32_t expected[] = {0, 0, 0, 5, 0};
            for (int f = 0; f < 5; ++f) {
                r.Set(eo::rate, rates[f]);
                const uint32_t n = Step(r, c.dt);
                EXPECT_EQ(n, expected[f]) << c.what << " frame " << f;
                total += n, maxOne = std::max(maxOne, n);
            }
        }
        for (int f = 0; f < c.frames; ++f) {
            Mat44 frame = Mat44_Identity();
            frame.r[3] = Vec4_Set(0.4f * float(f), 0, 0, 1); // moves 0.4 a frame
            const uint32_t n = Step(r, c.dt, frame);
            total += n, maxOne = std::max(maxOne, n);
            if (c.slack != 0 && n != 0) {
                EXPECT_GE(f - lastEmitting, 2) << c.what << ": never two frames running, frame " << f;
                lastEmitting = f;
            }
            // Time left over from a frame is carried to the next. More than one spacing of it
            // would mean a particle that was due has been left out.
            EXPECT_LE(state.carry, last.spacing + 1e-6f) << c.what << ": the carry stays within a period";
        }
        EXPECT_GE(total, c.total) << c.what;
        EXPECT_LE(total, c.total + c.slack) << c.what;
        EXPECT_EQ(maxOne, c.maxOne) << c.what;
    }
}

TEST_F(ParticleEmission, ASphereVolumeScaledByTwoEmitsEightTimesTheRate) {
    RecordBytes r;
    r.Byte(eo::emitterType, 4).Byte(eo::volumeShape, 1).Set(eo::volumeSweep, 1.0f);
    r.Set(eo::rate, 10.0f).Set(eo::ScaleRateBySize, 1.0f);
    float spacing[2];
    for (int i = 0; i < 2; ++i) {
        Start(r);
        Mat44 frame = Mat44_Identity();
        // The three axes are scaled and the position row is left alone, so the determinant goes
        // from 1 to 8.
        for (int k = 0; k < 3; ++k) frame.r[k] = Vec4_Scale(frame.r[k], i == 0 ? 1.0f : 2.0f);
        Step(r, 0.5f, frame);
        spacing[i] = last.spacing;
    }
    // A sweep of 1 gives a volume of 0.375, so the rate is 3.75 a second and the spacing about
    // 0.267 s; at twice the size it is about 0.033 s.
    EXPECT_FLOAT_EQ(spacing[0], 1.0f / (10.0f * 0.375f)) << "V = 0.375 x sweep";
    EXPECT_NEAR(spacing[0] / spacing[1], 8.0f, 1e-4f) << "the determinant of a scale of 2";
}

TEST_F(ParticleEmission, AHiddenJointResetsEveryFrameAndAZeroDirectionIsUp) {
    RecordBytes r;
    r.Byte(eo::emitterType, 1).Set(eo::rate, 100.0f);
    Start(r);
    Mat44 frame = Mat44_Identity();
    frame.r[3] = Vec4_Set(5, 0, 0, 1);
    EXPECT_EQ(Step(r, 0.1f, frame), 10u);
    EXPECT_EQ(Vec4_GetX(state.previousPosition), 5.0f);
    // The jump from 5 to 9 happens while hidden, which makes a history that wrongly advanced easy
    // to see.
    frame.r[3] = Vec4_Set(9, 0, 0, 1);
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(Step(r, 0.1f, frame, true), 0u);
        // The pending flag stays set through the hidden frames, so the first visible frame is the
        // one that performs the reset.
        EXPECT_NE(state.stateFlags & kEmitterResetPending, 0) << "reset every hidden frame";
        EXPECT_EQ(Vec4_GetX(state.previousPosition), 5.0f) << "the history does not advance";
        EXPECT_EQ(state.lastEmitted, 0u);
    }
    EXPECT_EQ(Vec4_GetY(last.direction), 1.0f) << "a zero direction is +Y";
    // Shown again: the history starts from the current frame, so nothing interpolates the jump.
    EXPECT_EQ(Step(r, 0.1f, frame), 10u);
    EXPECT_EQ(last.motionClass, 0u);
    // The reset fills the whole history with the current position, the older entry included; a 5
    // left there would smear particles over the jump.
    EXPECT_EQ(Vec4_GetX(state.positionTwoAgo), 9.0f);
}

TEST_F(ParticleEmission, AStaticOmniBatchHeaderHasItsGoldenBytes) {
    RecordBytes r;
    r.Byte(eo::emitterType, 1).Set(eo::rate, 20.0f).Set(eo::directionX, 0.0f).Set(eo::directionZ, 2.0f);
    r.Set(eo::spread, 0.5f).Set(eo::speed, 3.0f).Set(eo::speedRandom, 0.5f).Set(eo::minDistance, 1.0f);
    r.Set(eo::maxDistance, 0.5f).Set(eo::awayFromCenter, 2.0f).Byte(eo::EmitFromSurface, 1);
    Start(r);
    Mat44 frame = Mat44_Identity();
    // The frame is a quarter turn about y, so x points along -z and z along +x. The turn tells
    // values kept in the emitter's own axes apart from those in the world's.
    frame.r[0] = Vec4_Set(0, 0, -1, 0);
    frame.r[2] = Vec4_Set(1, 0, 0, 0);
    frame.r[3] = Vec4_Set(1, 2, 3, 1);
    ASSERT_EQ(Step(r, 0.1f, frame), 2u);
    ASSERT_EQ(batches.made.size(), 1u);
    const SpawnBatch& b = *batches.made[0];
    // The header is 336 bytes, read as 84 words of 4.
    uint32_t words[84];
    std::memcpy(words, &b, sizeof words);
    auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    // Words not set below must be zero in the batch too, so a stray write into an unlisted field
    // fails the test.
    std::vector<uint32_t> golden(84, 0);
    golden[2] = 2;                       // count (the system's)
    golden[5] = 1;                       // omni
    golden[8] = f(0.05f);                // spacing 1 / 20
    golden[9] = f(0.25f);                // the block's age
    golden[10] = f(10.0f);               // 1 / dt
    golden[11] = f(0.1f);                // previous dt: the reset seeds 0.1
    golden[22] = 2;                      // EmitFromSurface
    // The record's direction (0, 0, 2) is brought to length 1 but not turned by the frame; turned,
    // it would be (1, 0, 0). The axes further down carry the rotation.
    golden[25] = f(1.0f);                // direction (0, 0, 1)
    golden[26] = f(3.0f), golden[27] = f(0.5f);
    // The spread is a fraction of a quarter turn: 0.5 gives about 0.785 radians, or 45 degrees.
    golden[28] = f(0.5f * 1.5707964f);
    // The record has a maximum of 0.5 under a minimum of 1, a range of -0.5, so the range is held
    // at 0 and its word stays zero.
    golden[30] = f(1.0f);                // min distance; max - min clamped at 0
    golden[32] = f(2.0f);
    golden[40] = f(1.0f), golden[41] = f(2.0f), golden[42] = f(3.0f);
    // Axes by columns: x of the three axes (0, 0, 1), then y (0, 1, 0), then z (-1, 0, 0).
    golden[51] = f(1.0f), golden[53] = f(1.0f), golden[55] = f(-1.0f);
    for (int i = 0; i < 84; ++i) EXPECT_EQ(words[i], golden[i]) << "word " << i << " (byte " << 4 * i << ")";
    // Storage is reserved by whole blocks: 2 particles still cost 64 x 104 = 6,656 bytes.
    EXPECT_EQ(reserved.load(), 64 * 104) << "a block's worth of particle storage";
}

TEST_F(ParticleEmission, AFullTransformVolumeBatchCarriesItsPolynomialsByColumns) {
    RecordBytes r;
    r.Byte(eo::emitterType, 4).Byte(eo::volumeShape, 0).Byte(eo::SubFrameInterpolation, 2);
    r.Set(eo::rate, 10.0f).Set(eo::volumeOffsetX, 1.0f);
    Start(r);
    // Frames at x = 0, 1, 3 (plus the volume offset of 1 along the emitter's x) and a growing y axis.
    const float xs[3] = {0.0f, 1.0f, 3.0f};
    for (int i = 0; i < 3; ++i) {
        Mat44 frame = Mat44_Identity();
        frame.r[1] = Vec4_Set(0, 1.0f + float(i), 0, 0);
        frame.r[3] = Vec4_Set(xs[i], 0, 0, 1);
        // Clearing before each step leaves the third frame's batches, the first for which two
        // earlier frames are known.
        batches.made.clear();
        Step(r, 0.1f, frame);
    }
    ASSERT_EQ(last.motionClass, 2u);
    ASSERT_FALSE(batches.made.empty());
    const SpawnBatch& b = *batches.made[0];
    EXPECT_EQ(b.shapeCode, 5u) << "a cube";
    EXPECT_EQ(b.motionClass, 2u);
    // Position through x = 1, 2, 4 at L = 0, 0.1, 0.2: C = 1, B = 5, A = 50.
    EXPECT_NEAR(b.position[0][0], 1.0f, 1e-5f);
    // Tracing the three coefficients back: at L = 0.1, 50 x 0.01 + 5 x 0.1 + 1 = 2, and at L =
    // 0.2, 2 + 1 + 1 = 4, the positions that went in.
    EXPECT_NEAR(b.position[1][0], 5.0f, 1e-3f);
    EXPECT_NEAR(b.position[2][0], 50.0f, 1e-2f);
    // The y axis grows linearly: constant (0, 1, 0), linear (0, 10, 0), quadratic 0; column y of
    // the matrices is entry 3 + axis.
    EXPECT_NEAR(b.axes[0][3 + 1], 1.0f, 1e-5f);
    EXPECT_NEAR(b.axes[1][3 + 1], 10.0f, 1e-3f);
    EXPECT_NEAR(b.axes[2][3 + 1], 0.0f, 1e-2f);
    EXPECT_NEAR(b.axes[0][0], 1.0f, 1e-6f) << "x of the x axis";
}

TEST_F(ParticleEmission, SeekingBurstsWithoutAnIntervalFinishesThemAll) {
    RecordBytes r;
    r.Set(eo::BurstCount, int32_t{4}).Set(eo::BurstStart, 1.0f).Set(eo::BurstInterval, 0.0f);
    Start(r);
    // The second number is a fraction of the bursts' whole length, start + (count - 1) x interval.
    // Here that is 1 + 3 x 0 = 1, so the target is 0.5, with 0.5 left to the start.
    EmitterState_SeekBursts(&state, r.View(), 0.5f);
    EXPECT_EQ(state.burstsDone, 0u) << "half of a length of 1 is before the start";
    EXPECT_FLOAT_EQ(state.timeToNextBurst, 0.5f);
    r.Set(eo::BurstInterval, 2.0f);
    EmitterState_SeekBursts(&state, r.View(), 0.5f); // length 1 + 3 x 2 = 7, target 3.5
    EXPECT_EQ(state.burstsDone, 1u);
    // Bursts are due at 1, 3, 5 and 7, so a target of 3.5 has 1.5 to wait for the one at 5.
    EXPECT_FLOAT_EQ(state.timeToNextBurst, 1.5f);
    r.Set(eo::BurstInterval, -1.0f).Set(eo::BurstStart, 0.0f);
    // Cleared by hand so that nothing pending from the seek before reaches this one.
    state.pendingBurst = 0;
    EmitterState_SeekBursts(&state, r.View(), 1.0f);
    EXPECT_EQ(state.burstsDone, 0u) << "length 0 + 3 x -1 < start: nothing is past the start";
    EXPECT_TRUE(EmitterState_BurstsRemain(state, r.View()));
}

TEST_F(ParticleEmission, ProcessorSpawnedParticlesStartAtTheirOwnTimeAlongTheFrame) {
    // A surface of one degenerate triangle at the emitter's origin: each particle starts where the
    // frame was at its time. The frame moves 1 along x every 0.1 s.
    struct alignas(8) Mesh {
        // The mesh is zero-initialised, so all three vertices lie at the origin and a particle's
        // position comes from the frame alone. The header points at the arrays beside it, so the
        // object must stay in place while the emitter uses it.
        GeometryMesh header;
        GeometryVertex vertices[3];
        GeometryTriangle triangles[1];
    } mesh{};
    mesh.header.vertexCount = 3;
    mesh.header.vertices = mesh.vertices;
    mesh.header.triangles = mesh.triangles;
    mesh.triangles[0] = {{0, 1, 2}, 65535};
    RecordBytes r;
    r.Byte(eo::emitterType, 2).Byte(eo::SubFrameInterpolation, 1).Set(eo::rate, 100.0f);
    EmitterState_Init(&state, r.View());
    bool scripted = false;
    // Start would pass no geometry and end up directional, so the state is set up by hand with
    // geometry offered, and the mesh and its triangle count are filled in before the first step.
    state.mode = Emitter_ResolveMode(r.View(), true, false, &scripted);
    ASSERT_EQ(state.mode, kModeSurface);
    state.mesh = &mesh.header;
    state.triangleCount = 1;
    for (int f = 0; f < 3; ++f) {
        Mat44 frame = Mat44_Identity();
        frame.r[3] = Vec4_Set(float(f), 0, 0, 1);
        batches.made.clear();
        // Spawn records are written to ring 2. Its frame is begun before the step, so the segment
        // read after the loop is the one the last step wrote to.
        GetMemory()->rings[2].BeginFrame();
        Step(r, 0.1f, frame);
    }
    ASSERT_EQ(last.motionClass, 1u);
    ASSERT_EQ(batches.made.size(), 1u);
    const SpawnBatch& b = *batches.made[0];
    EXPECT_EQ(b.shapeCode, 0u) << "positions from the spawn records";
    const FrameRing& ring = GetMemory()->rings[2];
    // firstRecord counts whole records from the start of the ring's current segment, hence the
    // cast before the addition.
    const auto* records = reinterpret_cast<const SpawnRecord*>(ring.segments[ring.segmentIndex]) + b.firstRecord;
    // Both start values lie outside the path from 1 to 2 on the wrong side, so the first record
    // replaces them.
    float lowest = 10.0f, highest = -10.0f;
    for (uint32_t i = 0; i < b.count; ++i) {
        lowest = std::min(lowest, records[i].position[0]);
        highest = std::max(highest, records[i].position[0]);
    }
    // The last frame goes from x = 1 to x = 2 with 10 particles 0.01 s apart, so their starts are
    // 0.1 apart, from about 1.0 to about 1.9.
    EXPECT_NEAR(lowest, 1.0f, 1e-3f) << "the first particle where the frame was at the frame's start";
    EXPECT_GT(highest, 1.8f);
    EXPECT_LT(highest, 2.0f) << "none past the frame's end";
    EXPECT_FLOAT_EQ(Vec4_GetX(state.previousPosition), 2.0f) << "the history takes the frame, not a particle's";
}

} // namespace

namespace {

// A decay emitter spreads its batches over the owner's registry entry: one start element for the
// frame, the elements each particle covers, and the entry's offset and index for the GPU.
TEST_F(ParticleEmission, ADecayEmitterSpawnsFromItsOwnersRegistryEntry) {
    RecordBytes r;
    r.Byte(eo::emitterType, 1).Byte(eo::CustomType, 2).Set(eo::rate, 100.0f);
    struct Case {
        uint32_t elements;
        bool registered;
        float perParticle;
        size_t batches;
    };
    // Elements are shared out evenly with a floor of one: 1000 over 100 particles is 10 each,
    // while 50 over 100 would be 0.5 and becomes 1.
    const Case cases[] = {
        {1000, true, 10.0f, 2}, // 100 particles in blocks of 64: two batches
        {50, true, 1.0f, 2},    // fewer elements than particles: each still covers one
        {0, true, 0.0f, 0},     // an entry without a share emits nothing
        {1000, false, 0.0f, 0}, // no entry at all
    };
    for (const Case& c : cases) {
        batches = {};
        Start(r);
        ASSERT_EQ(state.mode, kModeDecay);
        // The source lives for one pass of the loop, and decay is pointed at this pass's copy
        // before any step runs.
        const DecaySource source{c.elements, 77, 5};
        decay = c.registered ? &source : nullptr;
        Mat44 frame = Mat44_Identity();
        // A first step gets the initial reset out of the way, so the measured step has a history
        // and real motion to ignore.
        Step(r, 1.0f / 30.0f, frame);
        frame.r[3] = Vec4_Set(1, 0, 0, 1); // moving: a decay batch still has no polynomials
        // Taken after the first step, this is the state the measured step draws from; its lane 0
        // then predicts the start element.
        const EmitterRandom prior = state.random;
        const float lane = prior.lane[0];
        const EmitterRandom after = EmitterRandom_Step(state.random);
        batches.made.clear();
        // The frame's count is 100 even where no source exists and no batch is made, so the number
        // of batches is what shows that nothing was spawned.
        ASSERT_EQ(Step(r, 1.0f, frame), 100u) << c.elements << "/" << c.registered;
        ASSERT_EQ(batches.made.size(), c.batches) << c.elements << "/" << c.registered;
        if (c.batches == 0) {
            EXPECT_EQ(std::memcmp(&state.random, &prior, sizeof prior), 0) << "no draw without a source";
            continue;
        }
        EXPECT_EQ(std::memcmp(&state.random, &after, sizeof after), 0) << "one draw for the whole frame";
        uint32_t before = 0;
        for (const SpawnBatch* b : batches.made) {
            EXPECT_EQ(b->shapeCode, 3u);
            EXPECT_EQ(b->motionClass, 0u);
            EXPECT_EQ(b->startTime, 0.0f);
            // The running offset is 0 for the first batch and 64 for the second, so the two cover
            // different elements although they share one start.
            EXPECT_EQ(b->firstRecord, before) << "the particles emitted before this batch";
            EXPECT_EQ(b->decayStart, uint32_t(lane * float(c.elements)));
            EXPECT_EQ(b->decayElements, c.elements);
            EXPECT_EQ(b->decaySecond, 77u);
            EXPECT_EQ(b->decaySlot, 5u);
            EXPECT_EQ(b->decayPerParticle, c.perParticle);
            before += b->count;
        }
        EXPECT_EQ(before, 100u);
    }
}

// The generator's lane can pass 1: the start element stays inside the source.
TEST_F(ParticleEmission, ADecayStartElementStaysInsideItsSource) {
    RecordBytes r;
    r.Byte(eo::emitterType, 1).Byte(eo::CustomType, 2).Set(eo::rate, 10.0f);
    Start(r);
    // No source is set yet, so this step makes no batch and the later count of 1 belongs to the
    // second step alone.
    Step(r, 0.1f);
    state.random.lane[0] = 1.0000153f;
    // With the lane at its highest, 131072 x 1.0000153 is about 131074, past the last index of
    // 131071, so the start has to be held there.
    const DecaySource source{131072, 0, 0};
    decay = &source;
    ASSERT_EQ(Step(r, 0.1f), 1u);
    ASSERT_EQ(batches.made.size(), 1u);
    EXPECT_EQ(batches.made.back()->decayStart, 131071u);
}

} // namespace

namespace {

// Every byte an emitter hands out over a run: the batches, the frame's counts and the carried
// state, folded into one FNV-1a value so that a faster frame step must give the same particles.
TEST_F(ParticleEmission, RunsOfFramesGiveTheirPinnedBatchBytes) {
    struct Case {
        const char* what;
        void (*setup)(RecordBytes&);
        uint64_t pinned;
    };
    const Case cases[] = {
        {"a moving full-transform cube",
         [](RecordBytes& r) {
             r.Byte(eo::emitterType, 4).Byte(eo::SubFrameInterpolation, 2).Set(eo::rate, 30.0f);
             r.Set(eo::speed, 2.0f)
                 .Set(eo::spread, 0.3f)
                 .Set(eo::directionY, 1.0f)
                 .Set(eo::volumeSweep, 1.0f);
             r.Set(eo::volumeOffsetX, 0.5f).Set(eo::maxDistance, 2.0f).Set(eo::minDistance, 0.5f);
         },
         10393852424186950030ull},
        {"an omni with a random rate, a cap and endless jittered bursts",
         [](RecordBytes& r) {
             r.Byte(eo::emitterType, 1).Byte(eo::SubFrameInterpolation, 1).Set(eo::rate, 100.0f);
             r.Set(eo::RateRandom, 0.3f).Set(eo::EmissionCap, int32_t{25}).Set(eo::BurstCount, int32_t{-1});
             r.Set(eo::BurstInterval, 0.3f).Set(eo::BurstIntervalRandom, 0.5f);
             r.Set(eo::BurstMinParticleCount, int32_t{2}).Set(eo::BurstMaxParticleCount, int32_t{9});
         },
         4948178639152801206ull},
        {"a directional counter with a rising rate",
         [](RecordBytes& r) { r.Byte(eo::RateMode, 1).Set(eo::rate, 4.0f).Set(eo::RateModulate, 1.5f); },
         9230967631737639459ull},
        {"a sphere scaled by size and speed, smoothed and modulated by distance",
         [](RecordBytes& r) {
             r.Byte(eo::emitterType, 4).Byte(eo::volumeShape, 1).Byte(eo::SubFrameInterpolation, 2);
             r.Set(eo::rate, 20.0f).Set(eo::volumeSweep, 0.8f).Set(eo::ScaleRateBySize, 1.5f);
             r.Set(eo::ScaleRateBySpeed, 0.25f).Set(eo::ScaleRateOffset, 3.0f).Set(eo::SmoothPosition, 4.0f);
             r.Set(eo::SmoothOrientation, 6.0f).Set(eo::EmissionModulationStartDistance, 1.0f);
             r.Set(eo::EmissionModulationEndDistance, 30.0f).Set(eo::EmissionModulationStartValue, 1.0f);
             r.Set(eo::EmissionModulationEndValue, 0.2f);
         },
         5961931785031609443ull},
        {"a huge rate held at 1,000 a frame",
         [](RecordBytes& r) { r.Byte(eo::emitterType, 1).Set(eo::rate, 3.0e5f); }, 6415536645460758571ull},
    };
    // The step lengths repeat every seven frames and include a 0, so paused frames and changes of
    // step are part of the pinned bytes.
    const float steps[] = {1.0f / 30.0f, 1.0f / 60.0f, 0.05f, 0.0f, 1.0f / 30.0f, 0.02f, 1.0f / 30.0f};
    for (const Case& c : cases) {
        RecordBytes r;
        c.setup(r);
        // Reseeding for each case keeps its hash independent of the cases run before it.
        Random_Seed();
        Start(r);
        uint64_t hash = 1469598103934665603ull;
        size_t batchCount = 0;
        // The fold depends on order as well as content, so the same values folded in another
        // sequence give another hash. Any change to what is folded below means new pinned values.
        auto fold = [&](const void* data, size_t size) {
            for (size_t i = 0; i < size; ++i)
                hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
        };
        for (int f = 0; f < 40; ++f) {
            // The counter case is recognised by its setup pointer at index 2, so it has to stay
            // third in the table. Its rate is 4 for five frames, then 9, 10, 11, 12 and 13, then 4
            // again.
            if (c.setup == cases[2].setup)
                r.Set(eo::rate, 4.0f + float(f / 5 % 2) * float(f)); // rises, holds
            const float angle = 0.05f * float(f), x = 0.3f * float(f) + 0.01f * float(f * f);
            Mat44 frame = Mat44_Identity();
            frame.r[0] = Vec4_Set(std::cos(angle), std::sin(angle), 0, 0);
            // The y axis leans by 0, 0.1 and 0.2 in turn, so the frames are not pure rotations and
            // the axis polynomials have something to follow.
            frame.r[1] = Vec4_Set(-std::sin(angle), std::cos(angle), 0.1f * float(f % 3), 0);
            frame.r[3] = Vec4_Set(x, 1.0f, -0.5f * x, 1);
            batches.made.clear();
            reserved.store(0);
            const uint32_t n = Step(r, steps[f % 7], frame);
            fold(&n, sizeof n);
            fold(&state.carry, sizeof state.carry);
            fold(&state.random, sizeof state.random);
            fold(&state.timeToNextBurst, sizeof state.timeToNextBurst);
            // Whole headers are folded, untouched words included, which works because the
            // allocator clears them first.
            for (const SpawnBatch* b : batches.made) fold(b, sizeof *b);
            batchCount += batches.made.size();
        }
        // Guards the hash: without it, a run that emitted nothing could be pinned and would still
        // pass.
        EXPECT_GE(batchCount, 3u) << c.what << ": the run emits";
        EXPECT_EQ(hash, c.pinned) << c.what;
    }
}

} // namespace
