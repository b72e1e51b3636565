// A target's per-frame steps (damping, interest, visible share) and the target lists of the
// camera states: order, cap and the weighted fills.
#include "gameplay/camera/camera_target_list.h"

#include "framework/schema/schema_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(CameraTargetSteps, DampingKeepsItsShareOfTheLagAndItsRadius) {
    const Vec4 raw = Vec4_Set(0, 0, 0, 1);
    // A still raw point: the lag keeps Damping of itself per 1/60 s.
    const Vec4 damped = camera::DampTargetPosition(raw, raw, Vec4_Set(1, 0, 0, 1), 0.5f, 10.0f, 1.0f / 60.0f);
    EXPECT_NEAR(Vec4_GetX(damped), 0.5f, 1e-4f);
    // A jump of the raw point lags behind by at most the radius.
    const Vec4 jumped =
        camera::DampTargetPosition(raw, Vec4_Set(10, 0, 0, 1), raw, 0.9f, 0.25f, 1.0f / 60.0f);
    EXPECT_NEAR(Vec4_GetX(jumped), 9.75f, 1e-4f);
    EXPECT_EQ(Vec4_GetW(jumped), 1.0f);
}

TEST(CameraTargetSteps, InterestWeights) {
    const dc::tThermometer t{0.8f, 2.0f, 4.0f, 0.0f};
    const dc::tThermometer instant{0.8f, 0.0f, 0.0f, 0.0f};
    const dc::tThermometer damped{1.0f, 1.0f, 1.0f, 0.5f};
    struct Case {
        float weight;
        bool condition;
        const dc::tThermometer* tuning;
        float dt;
        bool snap;
        float result;
    };
    const Case cases[] = {
        {0.3f, true, &t, 0.1f, true, 0.8f},
        {0.3f, false, &t, 0.1f, true, 0.0f},
        {0.3f, true, &t, 0.0f, false, 0.3f},
        {0.3f, true, &t, 0.5f, false, 0.5f},
        {0.7f, true, &t, 0.5f, false, 0.8f},
        {0.3f, false, &t, 0.5f, false, 0.2f},
        {0.3f, true, &instant, 0.01f, false, 0.8f},
        {0.3f, false, &instant, 0.01f, false, 0.0f},
        {0.5f, true, &damped, 0.5f, false, 0.75f},
        {0.0015f, false, &damped, 0.001f, false, 0.0f},
        // A slow rise from 0 is not settled back to 0 (its first step is below 0.001).
        {0.0f, true, &damped, 0.001f, false, 0.0005f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(camera::UpdateTargetInterest(c.weight, c.condition, *c.tuning, c.dt, c.snap), c.result,
                    1e-5f)
            << c.weight << " " << c.condition << " " << c.dt;
}

TEST(CameraTargetSteps, TheVisibilityWindowCapsAt64) {
    EXPECT_EQ(camera::VisibleShare(~uint64_t(0), 10.0f), 1.0f);
    EXPECT_EQ(camera::VisibleShare(uint64_t(1) << 63, 10.0f), 1.0f / 64.0f); // bit 63 is inside
    EXPECT_NEAR(camera::VisibleShare(0b1101, 0.1f), 2.0f / 3.0f, 1e-6f);     // three samples
    EXPECT_EQ(camera::VisibleShare(~uint64_t(0), 0.0f), 0.0f);
    EXPECT_EQ(camera::VisibleShare(~uint64_t(0), 1e30f), 1.0f);
    EXPECT_EQ(camera::VisibleShare(~uint64_t(0), std::nanf("")), 0.0f);
}

class CameraTargetList : public testing::Test {
protected:
    camera::TargetEntry* Add(int32_t priority, float distance = 0.0f, uint32_t kind = camera::kBoomTarget) {
        entries.emplace_back(std::make_unique<camera::TargetEntry>());
        camera::TargetEntry* e = entries.back().get();
        e->Priority = priority;
        e->Distance = distance;
        e->Kind = kind;
        list.Insert(e);
        return e;
    }
    std::vector<const camera::TargetEntry*> Order() const {
        std::vector<const camera::TargetEntry*> out;
        for (const camera::TargetEntry* e = list.First; e != nullptr; e = e->Next) out.push_back(e);
        std::vector<const camera::TargetEntry*> back;
        for (const camera::TargetEntry* e = list.Last; e != nullptr; e = e->Prev)
            back.insert(back.begin(), e);
        EXPECT_EQ(out, back) << "links agree both ways";
        EXPECT_EQ(static_cast<int32_t>(out.size()), list.Count);
        return out;
    }

    camera::TargetList list;
    std::vector<std::unique_ptr<camera::TargetEntry>> entries;
};

TEST_F(CameraTargetList, EqualPrioritiesPutTheLaterEntryFirst) {
    camera::TargetEntry* a = Add(5);
    camera::TargetEntry* b = Add(9);
    camera::TargetEntry* c = Add(5);
    camera::TargetEntry* d = Add(1);
    EXPECT_EQ(Order(), (std::vector<const camera::TargetEntry*>{b, c, a, d}));
    list.Unlink(c);
    EXPECT_EQ(Order(), (std::vector<const camera::TargetEntry*>{b, a, d}));
}

TEST_F(CameraTargetList, TheCapSortsTheFirstRunAndFallsOff) {
    camera::TargetEntry* top = Add(9, 1.0f);
    camera::TargetEntry* far = Add(5, 9.0f);
    camera::TargetEntry* mid = Add(5, 4.0f);
    camera::TargetEntry* near = Add(5, 2.0f);
    camera::TargetEntry* low = Add(1, 0.0f);
    list.ApplyCap(5, 0, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(Order(), (std::vector<const camera::TargetEntry*>{top, near, mid, far, low}));
    for (const camera::TargetEntry* e : {near, mid, far}) EXPECT_EQ(e->CapWeight, 0.0f);
    EXPECT_EQ(top->CapWeight, 1.0f);
    EXPECT_EQ(low->CapWeight, 1.0f);
    // One kept; the others ease off over 4 beyond it (linear with tangents 1: 1 - a = 1 - b = 1).
    list.ApplyCap(5, 1, 4.0f, 0.0f, 0.0f);
    EXPECT_EQ(near->CapWeight, 1.0f);
    EXPECT_NEAR(mid->CapWeight, camera::TargetEase(0.5f, 0.0f, 0.0f), 1e-6f);
    EXPECT_EQ(far->CapWeight, 0.0f);
}

TEST_F(CameraTargetList, FillsShareTheWeightInListOrder) {
    struct Case {
        float w0, w1, x;
    };
    // Entries at x 0 and x 8: the first takes w0 of the share, the second w1 of what is left,
    // a share left over is renormalised away; nothing given out leaves the origin.
    const Case cases[] = {
        {0.5f, 0.25f, 1.0f / 0.625f}, {1.0f, 1.0f, 0.0f}, {0.0f, 0.5f, 8.0f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        list.Init(nullptr);
        entries.clear();
        camera::TargetEntry* a = Add(2);
        camera::TargetEntry* b = Add(1);
        a->BaseWeight = c.w0;
        b->BaseWeight = c.w1;
        a->Point = Vec4_Set(0, 0, 0, 1);
        b->Point = Vec4_Set(8, 0, 0, 1);
        const Vec4 p = list.FillPoint();
        EXPECT_NEAR(Vec4_GetX(p), c.x, 1e-5f) << c.w0 << " " << c.w1;
        EXPECT_EQ(Vec4_GetW(p), 1.0f);
    }
    // Look points share the radii in w; the weighted centre is the plain mean.
    list.Init(nullptr);
    entries.clear();
    camera::TargetEntry* a = Add(2, 0, camera::kLookTarget | camera::kRotateTarget);
    camera::TargetEntry* b = Add(1, 0, camera::kLookTarget);
    a->BaseWeight = 0.5f;
    a->Radius = 2.0f;
    a->Point = Vec4_Set(0, 4, 0, 1);
    b->Radius = 4.0f;
    b->Point = Vec4_Set(0, 0, 0, 1);
    const Vec4 look = list.FillLookPoint();
    EXPECT_NEAR(Vec4_GetY(look), 2.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetW(look), 3.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(list.WeightedCentre(camera::kLookTarget)), 4.0f / 3.0f, 1e-5f);
    EXPECT_EQ(list.RotateWeight(), 0.5f);
    EXPECT_TRUE(list.HasWeighted(camera::kRotateTarget));
    EXPECT_FALSE(list.HasWeighted(camera::kBoomTarget));
    // By tween: the first fully in spends the share; the second is dropped at once.
    const Vec4 byTween = list.FillByTween(camera::kLookTarget);
    EXPECT_NEAR(Vec4_GetY(byTween), 4.0f, 1e-5f);
    EXPECT_EQ(b->TweenState, 0);
    EXPECT_EQ(b->Wanted, 0);
    EXPECT_EQ(a->TweenState, 2);
}

TEST_F(CameraTargetList, FramesAndOtherWeight) {
    camera::TargetEntry* player = Add(5, 0, camera::kLookTarget | camera::kPlayerTarget);
    camera::TargetEntry* other = Add(3, 0, camera::kLookTarget);
    Add(1, 0, camera::kLookTarget)->TweenWeight = 0.5f;
    other->Scale = 0.0f; // the frame weight leaves Scale and BaseWeight out
    const float targetRect[4] = {1, 2, 3, 4}, playerRect[4] = {5, 6, 7, 8};
    list.SetFrames(targetRect, playerRect, 0.5f);
    EXPECT_EQ(player->FrameRect[0], 5.0f);
    EXPECT_EQ(player->Radius, 0.5f);
    EXPECT_EQ(other->FrameRect[3], 4.0f);
    EXPECT_EQ(other->Radius, 1.0f);
    EXPECT_EQ(list.OtherWeight(0), 1.5f);
    EXPECT_EQ(list.OtherWeight(3), 1.0f);
}

} // namespace
