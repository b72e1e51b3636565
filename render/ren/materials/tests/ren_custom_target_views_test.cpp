// The custom targets' views: where each follow mode puts the box, the processing order and the
// nine views, photo mode, the world-to-texture rows and the one history swap a frame, and the
// render view each view's passes draw with (frustum and constants).
#include "core/memory/frame_allocator.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_target_views.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/tests/ren_test_owner.h"
#include "render/ren/views/ren_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Keeps a record beside the parameter block that points to it. Targets are held through
// unique_ptr, so growing the vector does not move them and the pointers in the registry and in
// parm.data stay valid.
struct Target {
    dc::tCustomRT data{};
    customRT::ClientParm parm;
};

// Registers hand-filled targets without creating device objects. Tests that loop over cases call
// TearDown themselves and then empty targets_; in that order the views and the registry let go of
// the blocks before they are freed.
class RenCustomTargetViews : public testing::Test {
protected:
    void SetUp() override { CustomTargetRegistry_Clear(); }
    void TearDown() override {
        CustomTargetViews_Reset();
        CustomTargetRegistry_Clear();
    }
    customRT::ClientParm* Add(uint8_t follow, uint8_t clearMethod = 0, int8_t sortId = 0,
                              const char* name = "00000000-0000-0000-0000-000000000001") {
        auto t = std::make_unique<Target>();
        t->data.Follow = follow;
        t->data.ClearMethod = clearMethod;
        t->data.SortID = sortId;
        t->data.TargetCount = 1;
        t->data.Width = t->data.Height = 64;
        t->data.SizeXws = 32.0f;
        t->data.SizeYws = 16.0f;
        t->data.SizeZws = 8.0f;
        t->data.CameraBorderBufferSize = 0.25f;
        t->data.Filename = name;
        t->parm.data = &t->data;
        t->parm.clearMode = clearMethod;
        t->parm.colourCount = 1;
        // The GUID comes from the number of targets, not from `name`, which sets just the record's
        // file name. Distinct GUIDs matter because a second target under the same GUID would
        // replace the first. Numbering restarts when targets_ is emptied, so the registry must
        // have been cleared by then.
        const uint32_t n = static_cast<uint32_t>(targets_.size()) + 1;
        EXPECT_GE(CustomTargetRegistry_Add(Guid{n, 0, 0, 0}, &t->parm, &owner_, static_cast<uint8_t>(sortId)),
                  0);
        targets_.push_back(std::move(t));
        return &targets_.back()->parm;
    }
    static float Origin(int32_t view, int axis) { return CustomTargetView_Get(view)->origin[axis]; }

    rentest::ActiveOwner owner_;
    std::vector<std::unique_ptr<Target>> targets_;
};

// A camera at (3, 5, -2) looking along +x.
renCamera TestCamera() {
    renCamera c;
    // Rows are the camera's axes and position: the third row, (1, 0, 0), is forward and the fourth
    // is where it stands.
    c.camera = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                              Vec4_Set(3, 5, -2, 1));
    c.view = Mat44_Inverse(c.camera);
    // The scales 2 and 4 differ so that a mix-up of x and y shows. The third row copies depth into
    // w, which makes this a perspective projection, unlike the boxes'.
    c.projection = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 4, 0, 0), Vec4_Set(0, 0, 1, 1),
                                  Vec4_Set(0, 0, -1, 0));
    return c;
}

TEST_F(RenCustomTargetViews, EachFollowModePlacesTheBox) {
    const renCamera camera = TestCamera();
    const Mat44 player = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(10, 1, 20, 1));
    struct Case {
        uint8_t follow;
        bool withPlayer;
        float origin[3];
    };
    // The expected origins differ between camera, player and world origin, so a box placed by the
    // wrong rule cannot pass. Half of the 8 units of SizeZws gives the 4 units in front of the
    // camera.
    const Case cases[] = {
        {kFollowPlayer_TopDown, true, {10, 1, 20}},
        {kFollowPlayer_TopDown, false, {3, 5, -2}}, // no player: the camera
        {kFollowCamera_TopDown, true, {3, 5, -2}},
        {kFollowFrontOfCamera_TopDown, true, {3 + 4, 5, -2}}, // half of SizeZws along the ground forward
        {kOrigin_TopDown, true, {0, 0, 0}},
        {kFollowCamera, true, {3, 5, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.follow) * 10 + int(c.withPlayer));
        TearDown();
        targets_.clear();
        Add(c.follow);
        renCustomTargetViewInputs in;
        in.camera = &camera;
        in.player = c.withPlayer ? &player : nullptr;
        CustomTargetViews_Update(in);
        ASSERT_EQ(CustomTargetViews_Count(), 1);
        for (int axis = 0; axis < 3; ++axis) EXPECT_FLOAT_EQ(Origin(0, axis), c.origin[axis]) << axis;
        const renCustomTargetView* v = CustomTargetView_Get(0);
        if (c.follow == kFollowCamera) {
            // The border of 0.25 scales the camera's projection by 1 - 0.25, so 2 becomes 1.5 and
            // 4 becomes 3. A smaller scale takes in a wider field.
            EXPECT_FLOAT_EQ(Mat44_Get(v->projection, 0, 0), 2.0f * 0.75f) << "widened by the border";
            EXPECT_FLOAT_EQ(Mat44_Get(v->projection, 1, 1), 4.0f * 0.75f);
        } else {
            // A top-down box spans its size across the clip range of 2, hence 2 / size. The
            // texture's vertical runs along world z, so SizeZws is used here and SizeYws becomes
            // the depth.
            EXPECT_FLOAT_EQ(Mat44_Get(v->projection, 0, 0), 2.0f / 32.0f);
            EXPECT_FLOAT_EQ(Mat44_Get(v->projection, 1, 1), 2.0f / 8.0f);
            // Straight down: world -y is the view's depth.
            const Vec4 down = Mat44_Transform(Vec4_Set(0, -1, 0, 0), v->view);
            EXPECT_FLOAT_EQ(Vec4_GetLane(down, 2), 1.0f);
        }
        if (c.follow == kFollowFrontOfCamera_TopDown) {
            // The box's up axis is the flattened forward direction, +x here.
            const Vec4 ahead = Mat44_Transform(Vec4_Set(1, 0, 0, 0), v->view);
            EXPECT_FLOAT_EQ(Vec4_GetLane(ahead, 1), 1.0f);
        }
    }
}

TEST_F(RenCustomTargetViews, OriginBoxIgnoresMovementAndMapsItsCentreToTheTextureCentre) {
    customRT::ClientParm* t = Add(kOrigin_TopDown);
    renCamera camera = TestCamera();
    renCustomTargetViewInputs in;
    in.camera = &camera;
    CustomTargetViews_Update(in);
    float first[16];
    // The first frame's rows are kept as bytes, since the next update writes parameters[0] again
    // and moves the old rows to parameters[1].
    std::memcpy(first, t->parameters[0], sizeof first);
    // The inputs hold a pointer to this camera, so the new position reaches the next update
    // without setting it again.
    camera.camera.r[3] = Vec4_Set(100, 7, 50, 1);
    CustomTargetViews_Update(in);
    EXPECT_EQ(std::memcmp(first, t->parameters[0], sizeof first), 0) << "the camera moved, the box did not";
    EXPECT_EQ(std::memcmp(t->parameters[1], t->parameters[0], sizeof first), 0) << "last frame's rows";
    // The rows are shader rows: u = row 0 . p, v = row 1 . p.
    const float* rows = t->parameters[0];
    // Multiplies one row by the point with w = 1, as a shader would.
    const auto at = [&](int row, float x, float y, float z) {
        return rows[4 * row] * x + rows[4 * row + 1] * y + rows[4 * row + 2] * z + rows[4 * row + 3];
    };
    EXPECT_FLOAT_EQ(at(0, 0, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(at(1, 0, 0, 0), 0.5f);
    // u = 0.5 + 16 / 32 = 1. The next line has v = 0.5 - 4 / 8 = 0, with the sign turned because v
    // grows downwards.
    EXPECT_FLOAT_EQ(at(0, 16, 0, 0), 1.0f) << "half of SizeXws reaches the edge";
    EXPECT_FLOAT_EQ(at(1, 0, 0, 4), 0.0f) << "+z is up the texture";
}

TEST_F(RenCustomTargetViews, ViewsInProcessingOrderAndATenthTargetStillUpdates) {
    std::vector<customRT::ClientParm*> added;
    // Sort ids run from 20 down to 11, so the processing order is the reverse of the registration
    // order and the first target added is the one left over.
    for (int i = 0; i < 10; ++i) added.push_back(Add(kOrigin_TopDown, 0, static_cast<int8_t>(20 - i)));
    renCustomTargetViewInputs in;
    CustomTargetViews_Update(in);
    ASSERT_EQ(CustomTargetViews_Count(), kRenCustomTargetViews);
    const renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    // Sorted by sort id: the last added comes first.
    for (int n = 0; n < kRenCustomTargetViews; ++n) {
        const renCustomTargetView* v = CustomTargetView_Get(n);
        EXPECT_EQ(v->target, added[9 - n]) << n;
        EXPECT_EQ(v->viewId, n + 7);
        // The view id follows the processing order, the mask follows the registry entry. View 0
        // here shows entry 9, so its id is 7 and its mask is 256 << 9.
        EXPECT_EQ(v->viewMask, 256u << v->entry);
        EXPECT_EQ(registry.entries[v->entry].viewIndex, n);
        EXPECT_EQ(CustomTargetView_Find(v->viewMask), v);
    }
    EXPECT_EQ(registry.entries[0].viewIndex, -1) << "the tenth has no view";
    // Updating the rows does not depend on getting a view: materials can still sample the tenth
    // target with a current mapping.
    EXPECT_NE(added[0]->parameters[0][0], 0.0f) << "but its rows were written";
    EXPECT_EQ(renCustomTargetView_Target(9), nullptr);
}

TEST_F(RenCustomTargetViews, PhotoModeKeepsOnlyTheNamedScrollingTarget) {
    // This target has the lowest sort id and would be view 0. When photo mode drops it, the named
    // one moves up to view 0, so the views stay without gaps.
    Add(kOrigin_TopDown, 5, 0, "00000000-0000-0000-0000-000000000001");
    customRT::ClientParm* kept = Add(kOrigin_TopDown, 5, 1, kRenPhotoModeScrollTarget);
    // Mode 1 does not scroll, so photo mode leaves this target alone whatever its file name.
    customRT::ClientParm* plain = Add(kOrigin_TopDown, 1, 2);
    renCustomTargetViewInputs in;
    in.photoMode = true;
    CustomTargetViews_Update(in);
    ASSERT_EQ(CustomTargetViews_Count(), 2);
    EXPECT_EQ(renCustomTargetView_Target(0), kept);
    EXPECT_EQ(renCustomTargetView_Target(1), plain);
    in.photoMode = false;
    CustomTargetViews_Update(in);
    EXPECT_EQ(CustomTargetViews_Count(), 3);
}

TEST_F(RenCustomTargetViews, TheHistoryTurnsOnceAFrameAndTheMenuRuleHolds) {
    customRT::ClientParm* t = Add(kFollowCamera_TopDown, 4);
    // The widths label the two descriptions: target 0 starts with 1 and its history companion 4
    // with 2.
    t->descriptions[0].width = 1;
    t->descriptions[4].width = 2;
    renCustomTargetViewInputs in;
    CustomTargetViews_Update(in);
    EXPECT_EQ(t->descriptions[0].width, 2);
    renMaterialServer_FrameStep(); // the frame step is the same update, not a second swap
    // The step has to swap once more, which brings 1 back; a second swap within it would leave 2.
    EXPECT_EQ(t->descriptions[0].width, 1);
    // In the pause menu only the first level's targets draw; outside it the others need the
    // main view.
    in.pauseMenu = true;
    CustomTargetViews_Update(in);
    EXPECT_EQ(CustomTargetViews_Count(), 0);
    // The fixture registered the target under owner_, so naming that owner as the first level lets
    // it draw in the pause menu.
    in.firstLevel = &owner_;
    CustomTargetViews_Update(in);
    EXPECT_EQ(CustomTargetViews_Count(), 1);
    in = renCustomTargetViewInputs{};
    in.mainViewEnabled = false;
    CustomTargetViews_Update(in);
    EXPECT_EQ(CustomTargetViews_Count(), 0);
    in.worldReset = true;
    // Cleared by hand so that the 1 must come from the update. The main view is still off, so the
    // reset reaches a target under inputs that have just given it no view.
    t->firstClear = 0;
    CustomTargetViews_Update(in);
    EXPECT_EQ(t->firstClear, 1) << "a world reset clears the target again";
}

// Reads a float at a byte offset of the constant block; memcpy avoids any assumption about the
// block's type.
float At(const void* block, uint32_t offset) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, sizeof v);
    return v;
}

// Row r of a transposed matrix in the block, applied to a world point.
float Row(const void* block, uint32_t matrix, int r, float x, float y, float z) {
    // A row is four floats, 16 bytes; the fourth is added unscaled because the point has w = 1.
    const uint32_t o = matrix + 16u * static_cast<uint32_t>(r);
    return At(block, o) * x + At(block, o + 4) * y + At(block, o + 8) * z + At(block, o + 12);
}

TEST_F(RenCustomTargetViews, EachViewsRenderViewHoldsItsBoxFrustumAndConstants) {
    std::vector<uint8_t> bytes(1u << 16);
    // Rounding up to a multiple of 128 can skip up to 127 bytes, so the size handed over is 128
    // less than the buffer and the context cannot run past its end.
    dmaVectorContext frame{(reinterpret_cast<uint64_t>(bytes.data()) + 127) & ~uint64_t{127},
                           (1u << 16) - 128};
    renRenderViewRecords_Setup();
    const renCamera camera = TestCamera(); // at (3, 5, -2), clips 0.1 and 1000
    const Mat44 second = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(7, 8, 9, 1));
    // Box 32 x 16 x 8 (x, depth along y, z); points given relative to the box origin.
    struct Probe {
        float p[3];
        bool inside;
    };
    // The half sizes are 16, 8 and 4. The probes lie 0.1 to either side of them, which catches
    // swapped axes as well as full sizes used for half ones.
    const Probe box[] = {
        {{15.9f, 7.9f, 3.9f}, true}, {{-15.9f, -7.9f, -3.9f}, true}, {{16.1f, 0, 0}, false},
        {{0, 8.1f, 0}, false},       {{0, -8.1f, 0}, false},         {{0, 0, 4.1f}, false},
    };
    struct Case {
        uint8_t follow;
        float origin[3];
        float clips[2];
    };
    const Case cases[] = {
        {kOrigin_TopDown, {0, 0, 0}, {-8, 8}},
        {kFollowCamera_TopDown, {3, 5, -2}, {-8, 8}},
        {kFollowCamera, {3, 5, -2}, {0.1f, 1000.0f}}, // the main camera's clips
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.follow));
        TearDown();
        targets_.clear();
        // A first target takes entry 0 and view 0, so the one under test sits at index 1 and a
        // record taken from a fixed index 0 would be noticed.
        Add(kOrigin_TopDown, 0, 0, "00000000-0000-0000-0000-00000000000A"); // entry 0
        Add(c.follow, 0, 1);                                                // entry 1, view 1
        // Frame memory is rewound for each case, after TearDown has dropped the views whose
        // constants lie in it.
        frame.Reset();
        renCustomTargetViewInputs in;
        in.camera = &camera;
        in.secondCamera = &second;
        in.frameMemory = &frame;
        CustomTargetViews_Update(in);
        ASSERT_EQ(CustomTargetViews_Count(), 2);
        const renCustomTargetView* v = CustomTargetView_Get(1);
        const renView* r = v->record;
        ASSERT_EQ(r, renGetViewArray(9, nullptr) + 1);
        // View 1 has id 1 + 7 = 8, and entry 1 has the mask 256 << 1 = 512.
        EXPECT_EQ(r->viewId, 8);
        EXPECT_EQ(r->mask, 512u);
        EXPECT_EQ(r->setUp, 1);
        EXPECT_FLOAT_EQ(r->viewport[2], 64.0f);
        EXPECT_FLOAT_EQ(r->viewport[3], 64.0f);
        EXPECT_FLOAT_EQ(r->nearClip, c.clips[0]);
        EXPECT_FLOAT_EQ(r->farClip, c.clips[1]);
        if (c.follow != kFollowCamera) {
            for (const Probe& p : box) {
                const Vec4 world =
                    Vec4_Set(c.origin[0] + p.p[0], c.origin[1] + p.p[1], c.origin[2] + p.p[2], 1);
                EXPECT_EQ(renFrustum_Contains(r->frustum, world), p.inside)
                    << p.p[0] << " " << p.p[1] << " " << p.p[2];
            }
        } else {
            // The main camera's frustum: ahead along +x between the clips, not behind it.
            EXPECT_TRUE(renFrustum_Contains(r->frustum, Vec4_Set(13, 5, -2, 1)));
            EXPECT_FALSE(renFrustum_Contains(r->frustum, Vec4_Set(-7, 5, -2, 1)));
        }
        const void* block = r->constants;
        ASSERT_NE(block, nullptr);
        // The reference positions: the main camera's and the second camera's.
        const float mainAt[3] = {3, 5, -2}, secondAt[3] = {7, 8, 9};
        for (int k = 0; k < 3; ++k) {
            // The main camera's position is at byte 464 and the second camera's at 448. Both stay
            // the cameras' own, even when the box stands elsewhere.
            EXPECT_FLOAT_EQ(At(block, 464 + 4 * k), mainAt[k]) << k;
            EXPECT_FLOAT_EQ(At(block, 448 + 4 * k), secondAt[k]) << k;
        }
        EXPECT_FLOAT_EQ(At(block, 512), 64.0f);
        EXPECT_FLOAT_EQ(At(block, 520), 1.0f / 64.0f);
        // The view-projection maps the box's corner to the clip corner at mid depth.
        if (c.follow != kFollowCamera) {
            // Adding half of SizeXws and SizeZws reaches the corner, where clip x and y are 1.
            // Height stays at the centre, halfway between the clips, so depth is 0.5, and w stays
            // 1 as the projection is orthographic.
            const float x = c.origin[0] + 16, y = c.origin[1], z = c.origin[2] + 4;
            EXPECT_NEAR(Row(block, 256, 0, x, y, z), 1.0f, 1e-5f);
            EXPECT_NEAR(Row(block, 256, 1, x, y, z), 1.0f, 1e-5f);
            EXPECT_NEAR(Row(block, 256, 2, x, y, z), 0.5f, 1e-5f);
            EXPECT_NEAR(Row(block, 256, 3, x, y, z), 1.0f, 1e-5f);
        }
    }
    // Without frame memory the view still gets its frustum, but no block.
    {
        TearDown();
        targets_.clear();
        Add(kOrigin_TopDown);
        renCustomTargetViewInputs in;
        in.camera = &camera;
        // No frame memory is given, so there is nowhere to put constants and the pointer must be
        // null. Culling still works, as the frustum lies in the view record itself.
        CustomTargetViews_Update(in);
        ASSERT_EQ(CustomTargetViews_Count(), 1);
        EXPECT_EQ(CustomTargetView_Get(0)->record->constants, nullptr);
        EXPECT_TRUE(renFrustum_Contains(CustomTargetView_Get(0)->record->frustum, Vec4_Set(1, 1, 1, 1)));
    }
}

} // namespace
