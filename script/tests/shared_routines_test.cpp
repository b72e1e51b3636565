// The routines other modules call: particle randoms, the bounded name hash, the sampled-pose
// dictionary, the emitter rotation, the vehicle curve and the hit record with its lists.
#include "core/text/string_hash.h"
#include "script/effects/hit_payload.h"
#include "script/shared_routines.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

namespace {

// The generators keep global state, so the order of the draws is part of the test: an extra draw
// anywhere shifts the expected values after it.
TEST(SharedRoutines, ParticleRandoms) {
    ParticleRandom_Reset();
    EXPECT_EQ(ParticleRandom_NextU32(), 0u) << "a zero state stays zero";
    EXPECT_EQ(ParticleRandom4_Next().lane[2], 0.0f);
    ParticleRandom_Seed();
    // Peeking must not advance the state, which is why the next draw returns the same number.
    EXPECT_EQ(ParticleRandom_PeekU32(), 3572304012u);
    EXPECT_EQ(ParticleRandom_NextU32(), 3572304012u);
    EXPECT_EQ(ParticleRandom_NextU32(), 3396009010u);

    // Two integer draws have already happened, yet this still returns the untouched seed. The
    // four-lane generator therefore keeps a state apart from the integer one.
    const ParticleRandom4 seed = ParticleRandom4_Next();
    EXPECT_EQ(seed.lane[0], 0.352356493473053f) << "the first draw is the seed itself";
    const ParticleRandom4 next = ParticleRandom4_Next();
    const double exact[4] = {0.426300048828125, 0.6720123291015625, 0.7854766845703125, 0.566131591796875};
    // The single-precision path's own results (within 6e-7 of the exact Lehmer values).
    const uint32_t pinned[4] = {1054491674u, 1059850492u, 1061754121u, 1058074113u};
    for (int i = 0; i < 4; ++i) {
        // The near check ties the result to the mathematics and the bit check below ties it to the
        // exact float. Around 0.43 neighbouring floats are about 3e-8 apart, so 1e-6 alone would
        // let a changed order of operations through.
        EXPECT_NEAR(next.lane[i], exact[i], 1e-6) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(next.lane[i]), pinned[i]) << i << " " << next.lane[i];
    }
    EXPECT_EQ(Lehmer4_Step(ParticleRandom4{{0.0f, 0.0f, 0.0f, 0.0f}}).lane[1], 0.0f);
    ParticleRandom4 v = next;
    for (int step = 0; step < 2000; ++step) {
        v = Lehmer4_Step(v);
        // Both ends of the range are allowed. A NaN fails the comparisons too, so this also
        // catches a state that has broken down.
        for (float lane : v.lane) ASSERT_TRUE(lane >= 0.0f && lane <= 1.0f) << step;
    }
    // Puts the global generators back to the zero state for whichever test runs next.
    ParticleRandom_Reset();
}

TEST(SharedRoutines, BoundedNameHash) {
    EXPECT_EQ(NameHash64_CaseInsensitiveN("SCR_EffectMonitor", 64, 0u), 0x59fc92d1a7283e49ull);
    EXPECT_EQ(NameHash64_CaseInsensitiveN("scr_sound", 64, 0u), 0x5a092156a8a8930eull) << "case folded";
    EXPECT_EQ(NameHash64_CaseInsensitiveN("GLOBAL_ENC", 10, 0u), 0xb43fe5dc68afbc01ull);
    // With nothing to hash, the third argument comes back unchanged. The four cases are a zero
    // bound, a negative bound, null text and empty text.
    EXPECT_EQ(NameHash64_CaseInsensitiveN("Health", 0, 77), 77u);
    EXPECT_EQ(NameHash64_CaseInsensitiveN("Health", -3, 77), 77u);
    EXPECT_EQ(NameHash64_CaseInsensitiveN(nullptr, 8, 5), 5u);
    EXPECT_EQ(NameHash64_CaseInsensitiveN("", 8, 5), 5u);
    // The same value is expected for "HEALTH" further down, so the bound cuts off "XYZ"
    // completely.
    EXPECT_EQ(NameHash64_CaseInsensitiveN("HealthXYZ", 6, 0u), 0x9b19dbe095711f08ull) << "cut at 6";
    // Unterminated text is read only up to the bound.
    const char unterminated[4] = {'H', 'e', 'a', 'l'};
    EXPECT_EQ(NameHash64_CaseInsensitiveN(unterminated, 4, 0u), StringHash64NoCase("Heal"));
    uint64_t running = 0;
    // Feeding "Hea" and then "lth" must equal hashing "Health" in one go. The running value is
    // thus the complete state, with no closing step that would spoil a continuation.
    NameHash64_CaseInsensitiveNInOut("Hea", 3, &running);
    NameHash64_CaseInsensitiveNInOut("lth", 3, &running);
    EXPECT_EQ(running, 0x9b19dbe095711f08ull);
    // Starts at 1 to show that this form overwrites its output instead of using it as a seed. The
    // bound of 100 is longer than the text, so the terminator ends the read.
    uint64_t out = 1;
    NameHash64_CaseInsensitiveNTo(&out, "HEALTH", 100);
    EXPECT_EQ(out, 0x9b19dbe095711f08ull);
}

TEST(SharedRoutines, SampledPoseDictionaryRefusesWhenFull) {
    SampledPoses_Clear();
    // One block for key 0, one for each of the slots, and one for the insert that is refused.
    int blocks[kSampledPoseCapacity + 2];
    EXPECT_TRUE(SampledPoses_Insert(0, &blocks[0])) << "key 0 sits beside the slots";
    // These keys are multiples of 64 and share their low six bits, so the table is filled with
    // keys that differ only higher up.
    for (int i = 1; i <= kSampledPoseCapacity; ++i)
        ASSERT_TRUE(SampledPoses_Insert(uint64_t(i) * 64, &blocks[i])) << i;
    EXPECT_EQ(SampledPoses_Count(), kSampledPoseCapacity + 1);
    EXPECT_TRUE(SampledPoses_Insert(64, &blocks[0])) << "an existing key is overwritten";
    EXPECT_EQ(SampledPoses_Find(64), &blocks[0]);
    // Capture begins after the table is filled and the overwrite is done, so the message found
    // below comes from the refused insert.
    testsupport::LogCapture log;
    EXPECT_FALSE(SampledPoses_Insert(999, &blocks[kSampledPoseCapacity + 1])) << "a full table refuses";
    EXPECT_TRUE(log.Contains("full"));
    EXPECT_EQ(SampledPoses_Find(999), nullptr) << "an absent key's lookup ends in a full table";
    // Key 128 went in at i = 2. Removing it frees the one place that lets the refused key 999 in.
    EXPECT_TRUE(SampledPoses_Remove(128));
    EXPECT_TRUE(SampledPoses_Insert(999, &blocks[1]));
    EXPECT_EQ(SampledPoses_Find(999), &blocks[1]);
    // The dictionary is global and holds pointers into the local array, so it must be emptied
    // before the test returns.
    SampledPoses_Clear();
    EXPECT_EQ(SampledPoses_Count(), 0);
}

TEST(SharedRoutines, EmitterRotationIsTransposed) {
    Mat44 m = Mat44_FromRows(Vec4_Set(1, 2, 3, 0), Vec4_Set(4, 5, 6, 0), Vec4_Set(7, 8, 9, 0),
                             Vec4_Set(10, 11, 12, 1));
    float out[9];
    EmitterParams_SetRotation(out, m);
    // The first three outputs are 1, 4, 7, the first components of the three rows. The fourth row,
    // 10, 11, 12, must not appear at all.
    const float expected[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(SharedRoutines, VehicleCurveAndTuning) {
    VehicleCurveTuning tuning;
    VehicleCurveTuning_InitDefaults(&tuning);
    struct Case {
        int curve;
        float input;
        float expected;
    };
    // Two lines meet at a knee, here at input 0.2 with value 1. Below it, 0.1 gives 0.1 / 0.2 =
    // 0.5. Above it, curve 1 rises to 2 at full input, so 0.6 gives 1 + (0.4 / 0.8) * 1 = 1.5.
    // Curve 0 stays flat at 1. Inputs beyond 1 are clamped and the sign is mirrored.
    const Case cases[] = {{0, 0.1f, 0.5f},   {0, -0.1f, -0.5f}, {0, 0.6f, 1.0f},
                          {1, 0.6f, 1.5f},   {1, 1.0f, 2.0f},   {1, 3.0f, 2.0f},
                          {1, -3.0f, -2.0f}, {0, 0.0f, 0.0f},   {1, 0.2f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(VehicleCurveTuning_Evaluate(tuning, c.curve, c.input), c.expected)
            << c.curve << " " << c.input;
    EXPECT_EQ(TyreGripCurve(0.6f, 0.2f, 1.0f, 2.0f), VehicleCurve_Evaluate(0.6f, 0.2f, 1.0f, 2.0f));
    EXPECT_EQ(VehicleCurve_Evaluate(0.5f, 1.0f, 1.0f, 3.0f), 0.5f) << "knee 1: only the first line";
    EXPECT_EQ(VehicleCurve_Evaluate(1.0f, 1.0f, 1.0f, 3.0f), 3.0f) << "no division by 1 - knee = 0";
    EXPECT_FALSE(std::isnan(VehicleCurve_Evaluate(0.5f, 1.0f, 1.0f, 3.0f)));

    VehicleCurveTuning other = tuning;
    other.valueAtFull[1] = 4.0f;
    other.scale = 3.0f;
    VehicleCurveTuning mixed;
    // A weight of 0.25 moves a quarter of the way to the second tuning: the full value goes from 2
    // to 2 + 0.25 * (4 - 2) = 2.5.
    VehicleCurveTuning_Blend(&mixed, tuning, other, 0.25f);
    EXPECT_FLOAT_EQ(mixed.valueAtFull[1], 2.5f);
    EXPECT_FLOAT_EQ(mixed.scale, 1.5f);
    EXPECT_FLOAT_EQ(mixed.lastValue, 1.5f);
    EXPECT_FLOAT_EQ(Tuning_MphToMetresPerSecond(10.0f), 4.4704005f);
    EXPECT_FLOAT_EQ(Tuning_DegreesToRadians(180.0f), 3.1415926f);
    // One radian per second is 60 / (2 * pi) = 9.5493 turns per minute.
    EXPECT_FLOAT_EQ(Tuning_RadiansPerSecondToRpm(1.0f), 9.549296f);
}

TEST(SharedRoutines, HitRecordAndFixedLists) {
    HitRecord record;
    // Filling the record with 0xCD first makes a checked field that the initialiser skips show up
    // as garbage instead of passing by luck on zeroed memory. The cast to void* states that
    // overwriting a class object is intended.
    std::memset(static_cast<void*>(&record), 0xCD, sizeof record);
    HitRecord_InitDefaults(&record);
    EXPECT_EQ(record.enabled, 1);
    EXPECT_EQ(record.payload.concussionEnabled, 1);
    EXPECT_EQ(record.payload.source, nullptr);
    EXPECT_EQ(record.payload.payload, nullptr);
    EXPECT_EQ(Mat44_Get(record.payload.hitTransform, 1, 1), 1.0f);
    EXPECT_EQ(Mat44_Get(record.payload.hitTransform, 3, 0), 0.0f);

    HitRecordList40 hits;
    EXPECT_TRUE(hits.Empty());
    // Reads the last slot while the list is still empty, so the value can come only from the
    // list's own construction and not from an append.
    EXPECT_EQ(hits[39].enabled, 1) << "every element default-initialised";
    while (!hits.Full()) hits.Append(record);
    EXPECT_EQ(hits.count, 40);
    HitRecordList80 more;
    EXPECT_EQ(more.kCapacity, 80);
    hits.Clear();
    EXPECT_TRUE(hits.Empty());

    ObjectPtrList<4> objects;
    int a = 0, b = 0;
    EXPECT_EQ(objects.IndexOf(nullptr), -1) << "an empty list finds nothing, not even null";
    objects.Append(&a);
    objects.Append(&b);
    objects.Append(&a);
    // &a is stored at 0 and 2, and the lower position is returned.
    EXPECT_EQ(objects.IndexOf(&a), 0u);
    EXPECT_EQ(objects.IndexOf(&b), 1);
    // Overwrites position 1, which held the sole &b, so the next search for it fails.
    objects.CopyIn(1, &a);
    EXPECT_EQ(objects.IndexOf(&b), -1);
}

} // namespace
