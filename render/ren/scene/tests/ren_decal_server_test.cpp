// The decal server: its context's decals through the server's update (ageing, slot rows,
// records, expiry and the slot given back), the material a destroyed decal takes with it, the
// parm's link to its material definition, and the decal job's bucket tests and commands.
#include "render/ren/scene/ren_decal_server.h"

#include "core/memory/frame_allocator.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_pass_custom_target.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/ren/scene/ren_model_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>

namespace {

// Drives a decal server through its public calls and reads the results back from the frame's
// record list, the GPU slot table, the decal material table and the pass pointers. The fixture
// builds one server with one active context, Add puts decals into it, and Update moves time on by
// g_step. Slot table, record list and material table are reached through static or free functions,
// so set-up and tear-down reset the slot table by hand. The job tests at the end need no server:
// they build records or states themselves and pass them to the bucket test and the draw call.
float g_step = 0.0f;

// Builds a box matrix from full edge lengths, not half ones: the scale sits on the diagonal and
// the centre in the fourth row. Box(2, 4, 6, 1, 2, 3) therefore reaches 1, 2 and 3 units either
// side of the point (1, 2, 3).
Mat44 Box(float sx, float sy, float sz, float x, float y, float z) {
    return Mat44_FromRows(Vec4_Set(sx, 0, 0, 0), Vec4_Set(0, sy, 0, 0), Vec4_Set(0, 0, sz, 0),
                          Vec4_Set(x, y, z, 1));
}

// A decal server with one active context; the material rig's server stands at id 10.
class RenDecalServer : public testing::Test {
protected:
    // The order matters: the schema and a fresh slot table stand before the server is made, and
    // the frame time is hooked up before the first update can ask for it. The hook reads g_step at
    // each call, so a test changes the step by assigning the variable. The immediate scope lasts
    // to the end of the method and so covers the context's creation and its activation.
    void SetUp() override {
        rig_ = std::make_unique<rentest::MaterialRig>();
        ASSERT_TRUE(rig_->Ok());
        dc::InstallSchema();
        renGpuSlotTable::Reset();
        renGpuSlotTable::Init();
        server_.reset(static_cast<renDecalServer*>(renDecalServer_Create()));
        ASSERT_NE(server_, nullptr);
        server_->Register();
        server_->frameTime = [] { return g_step; };
        contextParm_.typeWord = kSvrContextBit | kRenDecalServerId;
        svrImmediateScope immediate;
        context_ = static_cast<renDecalContext*>(
            static_cast<svrContextBase*>(server_->Create(&contextParm_, nullptr)));
        ASSERT_NE(context_, nullptr);
        server_->Activate(context_);
    }
    // Takes things down in reverse: contexts while their server still lives, then the server, then
    // the material rig, and last the slot table, to which destroyed decals give their slots back.
    // The null check is needed because one test resets the server itself.
    void TearDown() override {
        if (server_ != nullptr) server_->DestroyAllContexts();
        server_.reset();
        rig_.reset();
        renGpuSlotTable::Reset();
    }

    // Makes an active decal in the fixture's context, which has to be pushed around Create so that
    // the new client lands there. The matrix is set before activation, so no update sees the decal
    // without a place. If Create fails, the test is marked failed and null is returned, so callers
    // assert on the result. The caller's data is passed on by address.
    renDecal* Add(dc::tDecal* data, const Mat44& world) {
        parms_.emplace_back();
        renDecalParm& parm = parms_.back();
        EXPECT_TRUE(
            dc::InitTypeParm(&parm, kRenDecalServerId, "Decal", data, dc::TypeNumberOf<dc::tDecal>::value));
        svrImmediateScope immediate;
        server_->PushContext(context_);
        auto* decal = static_cast<renDecal*>(static_cast<goClient*>(server_->Create(&parm, nullptr)));
        server_->PopContext();
        EXPECT_NE(decal, nullptr);
        if (decal == nullptr) return nullptr;
        decal->SetWorldMatrix(world);
        server_->Activate(decal);
        return decal;
    }

    std::unique_ptr<rentest::MaterialRig> rig_;
    std::unique_ptr<renDecalServer> server_;
    svrMultiClientParm contextParm_{};
    renDecalContext* context_ = nullptr;
    // A deque, because growing it at the end leaves earlier elements where they are; a vector
    // would move the parms whose addresses were already handed to Create.
    std::deque<renDecalParm> parms_;
};

TEST_F(RenDecalServer, DecalsAgeWriteTheirSlotsAndATimedOneIsDestroyedAtItsEnd) {
    alignas(8) dc::tDecal timedData{}, levelData{};
    timedData.Opacity = 1.0f;
    levelData.Opacity = 0.5f;
    levelData.Type = 1;
    levelData.ViewID = 1;
    renDecal* timed = Add(&timedData, Box(1, 1, 1, 0, 0, 0));
    renDecal* level = Add(&levelData, Box(2, 4, 6, 1, 2, 3));
    ASSERT_TRUE(timed && level);
    // Lifetime 2 and fade 1 make the decal full until age 2, then fall in a line to its end at 3:
    // at 2.5 the opacity is 1 - (2.5 - 2) / 1 = 0.5.
    renDecal_SetTimed(timed, 2.0f, 1.0f, -1);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 2u);

    // Half a second an update: the timed decal's opacity at each age, then its end.
    g_step = 0.5f;
    // Ages are running totals, so the rows take 1, 2, 2 and 1 updates. The last row expects one
    // record, since a decal that reaches its end in an update is no longer recorded by it; its
    // opacity column is not read.
    const struct {
        float age;
        int32_t records;
        float opacity;
    } frames[] = {{0.5f, 2, 1.0f}, {1.5f, 2, 1.0f}, {2.5f, 2, 0.5f}, {3.0f, 1, 0.0f}};
    float age = 0.0f;
    for (const auto& f : frames) {
        // Steps of 0.5 are exact in binary, so the float comparison ends at precisely the wanted
        // age with no extra update.
        while (age < f.age) {
            server_->Update(nullptr);
            age += 0.5f;
        }
        ASSERT_EQ(renDecal_GetRecordCount(), f.records) << f.age;
        if (f.records == 2) EXPECT_FLOAT_EQ(renDecal_GetRecord(0)->opacity, f.opacity) << f.age;
    }
    // The timed decal's record came first while it lived; with it gone the level decal moves up to
    // index 0.
    const renDecalRecord* r = renDecal_GetRecord(0);
    EXPECT_FLOAT_EQ(r->opacity, 0.5f) << "the level decal keeps its data's opacity";
    EXPECT_EQ(r->projection, 1);
    EXPECT_EQ(r->type, 1);
    EXPECT_EQ(r->slot, level->state.slot);
    // The slot holds the half axes and the centre.
    const float* rows = renGpuSlotTable::Volumes(eRenGpuList::kPrimary) + size_t{level->state.slot} * 12;
    // Four groups of three floats: the x, y and z half axes, then the centre. The edges 2, 4 and 6
    // give 1, 2 and 3 on the diagonal.
    const float want[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 3};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(rows[i], want[i]) << i;
    EXPECT_EQ(context_->expired, 1u);
    // Expiry only asks for the destruction. The decal can still be read here, but not after the
    // next update has run the request.
    EXPECT_EQ(timed->PendingRequest(), kSvrRequestDestroy);

    server_->Update(nullptr); // the queued destruction runs first
    EXPECT_EQ(renDecal_GetRecordCount(), 1);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 1u) << "its slot went back";
    // A slot freed twice, or one that was never handed out, would be expected to show up here as a
    // refusal.
    EXPECT_EQ(renGpuSlotTable::RefusedFrees(), 0u);
}

TEST_F(RenDecalServer, TheServerInstallsTheDecalJobAndTheDefaultStates) {
    EXPECT_EQ(server_->serverId, 14);
    for (const auto& state : server_->depthStates) {
        EXPECT_EQ(state[0], 0x5040101u);
        EXPECT_EQ(state[1], 1536u);
    }
    EXPECT_EQ(renDecal_GetWriteMask(), 0x777u);
    // Compares the function pointer itself: the model code reaches the decal count through this
    // hook, and the server's end has to clear it again.
    EXPECT_EQ(renModelHooks().decalCount, &renDecal_FrameCount);
    alignas(8) dc::tDecal data{};
    data.Opacity = 1.0f;
    Add(&data, Box(1, 1, 1, 0, 0, 0));
    server_->Update(nullptr);
    EXPECT_EQ(renModelHooks().decalCount(), 1u);
    // Pointers 0-2 share one custom-target pass object, 3-7 another.
    tb::Pass* const* passes = renDecalServer_Passes();
    ASSERT_NE(passes[0], nullptr);
    ASSERT_NE(passes[3], nullptr);
    EXPECT_NE(passes[0], passes[3]);
    for (int32_t i = 0; i < kRenDecalPassPointers; ++i) {
        EXPECT_EQ(passes[i], passes[i < 3 ? 0 : 3]) << i;
        EXPECT_STREQ(passes[i]->ClassName(), "DrawCustomRenderTarget") << i;
    }
    // The contexts go first, as in TearDown, which then finds a null server and skips this step.
    server_->DestroyAllContexts();
    server_.reset();
    EXPECT_EQ(renModelHooks().decalCount, nullptr) << "no server, no decal jobs";
    for (int32_t i = 0; i < kRenDecalPassPointers; ++i) EXPECT_EQ(passes[i], nullptr) << i;
}

// A context's last deactivation takes its timed decals (active or not) and leaves the rest,
// unless the context is paused.
TEST_F(RenDecalServer, DeactivatingTheContextDestroysItsTimedDecalsUnlessPaused) {
    alignas(8) dc::tDecal data{};
    data.Opacity = 1.0f;
    // The three cover the cases: untimed and active, timed and active, timed but inactive. The
    // last must go too, although it sits in the other list.
    renDecal* level = Add(&data, Box(1, 1, 1, 0, 0, 0));
    renDecal* active = Add(&data, Box(1, 1, 1, 4, 0, 0));
    renDecal* resting = Add(&data, Box(1, 1, 1, 8, 0, 0));
    ASSERT_TRUE(level && active && resting);
    renDecal_SetTimed(active, 5.0f, 1.0f, -1);
    renDecal_SetTimed(resting, 5.0f, 1.0f, -1);
    // Stays open for the rest of the test, so that destroyed decals have left the lists by the
    // time they are counted; queued requests would leave them there until an update.
    svrImmediateScope immediate;
    server_->Deactivate(resting);
    // Returns the active count, the inactive count and the timed decals of both lists together.
    // The context keeps the two lists in different forms, hence the two ways of walking them. The
    // inner "active" hides the decal of that name outside.
    auto counts = [&] {
        int32_t active = 0, inactive = 0, timed = 0;
        svrContainer_ForEach(context_->active, [&](svrClientList* c) {
            ++active;
            timed += static_cast<renDecal*>(static_cast<goClient*>(c))->state.timed;
        });
        for (svrClientList* c = context_->inactive.head; c != nullptr; c = c->next) {
            ++inactive;
            timed += static_cast<renDecal*>(static_cast<goClient*>(c))->state.timed;
        }
        return std::array<int32_t, 3>{active, inactive, timed};
    };
    ASSERT_EQ(counts(), (std::array<int32_t, 3>{2, 1, 2}));

    // Deactivation still succeeds on a halted context; only the clearing of timed decals is left
    // out.
    context_->halted = 1;
    EXPECT_TRUE(server_->Deactivate(context_));
    EXPECT_EQ(counts(), (std::array<int32_t, 3>{2, 1, 2})) << "a paused context keeps them";
    context_->halted = 0;
    // The context has to be active again, or the next call would not be a deactivation that could
    // take the decals.
    ASSERT_TRUE(server_->Activate(context_));
    EXPECT_TRUE(server_->Deactivate(context_));
    // From {2, 1, 2} both timed decals go, one out of each list. The level decal stays in the
    // context's active list although the context itself is now inactive, and it keeps the one slot
    // still allocated.
    EXPECT_EQ(counts(), (std::array<int32_t, 3>{1, 0, 0})) << "only the level decal stays";
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 1u);
}

TEST_F(RenDecalServer, TheDecalMaterialTableHoldsEachDefinitionOnceUntilReset) {
    EXPECT_EQ(DecalMaterialTable_Get().count, 0) << "a new server starts it empty";
    rentest::MaterialBytes bytes;
    renMaterialClientParm* definition = rig_->Definition(bytes);
    ASSERT_NE(definition, nullptr);
    // Linking picks material definitions out of a parm's children by this word, so the loose
    // definition has to carry the material server's id.
    definition->typeWord = kMaterialServerId;
    alignas(8) dc::tDecal data{};
    renDecalParm parms[2];
    for (renDecalParm& parm : parms) {
        ASSERT_TRUE(
            dc::InitTypeParm(&parm, kRenDecalServerId, "Decal", &data, dc::TypeNumberOf<dc::tDecal>::value));
        svrtest::AddChild(&parm, definition);
        renDecalParm_Link(&parm);
        // Empties the child list so that the next parm can take the same definition as its child.
        svrtest::FreeChildren(&parm);
    }
    EXPECT_EQ(parms[0].materialEntry, 0);
    EXPECT_EQ(parms[1].materialEntry, 0) << "one row a definition";
    // Rows are compared by address only: stand-ins fill the rest.
    alignas(8) static uint8_t others[kRenDecalMaterialRows][8];
    // Starts at 1 because the definition already holds row 0. That leaves others[0] as an address
    // the table has not met, to be refused once it is full.
    for (int32_t i = 1; i < kRenDecalMaterialRows; ++i)
        EXPECT_EQ(DecalMaterialTable_Add(reinterpret_cast<const renMaterialClientParm*>(others[i])), i);
    // The counter is compared with its value just before, so refusals from earlier use do not
    // matter.
    const uint32_t refused = DecalMaterialTable_Refused();
    EXPECT_EQ(DecalMaterialTable_Add(reinterpret_cast<const renMaterialClientParm*>(others[0])), -1);
    EXPECT_EQ(DecalMaterialTable_Refused(), refused + 1) << "a full table refuses and counts";
    // The search for an existing row comes before the test for room; the other way round, a full
    // table would refuse definitions it already holds.
    EXPECT_EQ(DecalMaterialTable_Add(definition), 0) << "a known definition keeps its row when full";
    EXPECT_EQ(DecalMaterialTable_Add(nullptr), -1);

    DecalMaterialTable_Reset();
    const renDecalMaterialTable& table = DecalMaterialTable_Get();
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.lock, 0u);
    for (const renMaterialClientParm* row : table.rows) EXPECT_EQ(row, nullptr);
    // The address refused a moment ago now gets row 0, which shows that the reset made room and
    // did not merely clear the count.
    EXPECT_EQ(DecalMaterialTable_Add(reinterpret_cast<const renMaterialClientParm*>(others[0])), 0);
}

TEST_F(RenDecalServer, ADestroyedDecalTakesOnlyAMaterialOfItsOwnWithIt) {
    rentest::MaterialBytes bytes;
    renMaterialClientParm* definition = rig_->Definition(bytes);
    ASSERT_NE(definition, nullptr);
    // One row with no flag set, then one for each flag alone, so each is shown to be enough by
    // itself to keep the material alive.
    const struct {
        uint8_t shared, kept, notOwn;
        bool released;
    } rows[] = {{0, 0, 0, true}, {1, 0, 0, false}, {0, 1, 0, false}, {0, 0, 1, false}};
    for (const auto& row : rows) {
        renMaterial* material = rig_->Material(definition);
        ASSERT_NE(material, nullptr);
        material->shared = row.shared;
        material->kept = row.kept;
        alignas(8) dc::tDecal data{};
        renDecal* decal = Add(&data, Box(1, 1, 1, 0, 0, 0));
        ASSERT_NE(decal, nullptr);
        renDecal_SetMaterial(decal, material);
        // Set after the material is, because taking a material is what settles whether the decal
        // owns it.
        if (row.notOwn != 0) decal->materialNotOwn = 1;
        // In the second row the decal took the material while shared was 1. Clearing it now must
        // not turn the material into the decal's own, so no release is expected.
        material->shared = 0; // read when the decal took it, not when it goes
        material->kept = 0;
        {
            svrImmediateScope immediate;
            server_->Deactivate(decal);
            EXPECT_TRUE(server_->Destroy(decal));
        }
        // The release appears as a destroy request on the material, which can therefore still be
        // read after its decal is gone.
        EXPECT_EQ(material->PendingRequest() == kSvrRequestDestroy, row.released)
            << int(row.shared) << int(row.kept) << int(row.notOwn);
    }
}

TEST_F(RenDecalServer, TheParmLinksItsFirstMaterialDefinitionOnce) {
    rentest::MaterialBytes bytes;
    renMaterialClientParm* first = rig_->Definition(bytes);
    renMaterialClientParm* second = rig_->Definition(bytes);
    ASSERT_TRUE(first && second);
    first->typeWord = kMaterialServerId;
    second->typeWord = kMaterialServerId;
    svrtest::TestParm texture = svrtest::ClientParm(21, 0, "texture");
    alignas(8) dc::tDecal data{};
    renDecalParm parm;
    ASSERT_TRUE(
        dc::InitTypeParm(&parm, kRenDecalServerId, "Decal", &data, dc::TypeNumberOf<dc::tDecal>::value));
    // A child of another server comes first, so the link has to go by the server id and not simply
    // take the first child.
    svrtest::AddChild(&parm, &texture);
    svrtest::AddChild(&parm, first);
    svrtest::AddChild(&parm, second);
    context_->ReleaseClientParm(nullptr, &parm);
    EXPECT_EQ(parm.material, first) << "the first material definition among the children";
    // Pointing the parm at the other definition makes a repeated search visible: a link that ran
    // again would put the first one back.
    parm.material = second;
    context_->ReleaseClientParm(nullptr, &parm);
    EXPECT_EQ(parm.material, second) << "a second link changes nothing";
    svrtest::FreeChildren(&parm);
}

// A drawn pair's per-draw record: no palette and 1.0 for every owner (neither exists yet), and
// the material's buffer A, whose upload a single-buffered material asks for with each draw.
TEST_F(RenDecalServer, ThePerDrawRecordCarriesTheMaterialsCustomTargetBuffer) {
    rentest::MaterialBytes bytes;
    bytes.bindings = {{kMatBindingCustomTarget, 0, 0}};
    const renMaterialClientParm* definition = rig_->Definition(bytes);
    ASSERT_NE(definition, nullptr);
    rentest::LooseMaterial single(definition, true), doubled(definition, false);
    // Makes sure the material has a buffer A of its own; with the shared empty one the rows below
    // would prove little.
    ASSERT_NE(single->customTargetBufferA, renMaterial_SharedEmptyBuffer());
    renMaterialServer* materials = rig_->Server();
    const struct {
        const char* what;
        const renMaterial* material;
        const DxBuffer* buffer;
        uint32_t uploads;
    } rows[] = {
        {"no material", nullptr, nullptr, 0},
        {"single-buffered", single.get(), &single->customTargetBufferA->buffer, 1},
        {"double-buffered", doubled.get(), &doubled->customTargetBufferA->buffer, 0},
    };
    for (const auto& row : rows) {
        renDecalRecord record{};
        record.material = row.material;
        // Set so that the palette index of -1 is shown to hold even for a skinned owner.
        record.skinnedOwner = 1;
        // Uploads are counted as a difference per row, since the material server's counter runs on
        // through the loop.
        const uint32_t before = materials->UploadCount();
        renDecalPerDraw perDraw;
        renDecal_FillPerDraw(record, &perDraw);
        EXPECT_EQ(perDraw.customTargetBuffer, row.buffer) << row.what;
        EXPECT_EQ(materials->UploadCount() - before, row.uploads) << row.what;
        EXPECT_EQ(perDraw.paletteIndex, -1) << row.what;
        EXPECT_EQ(perDraw.palette[0], 0u) << row.what;
        EXPECT_EQ(renHalfToFloat(perDraw.ownerValue), 1.0f) << row.what;
    }
}

// The decal job

renDecalRecord Record(const Mat44& world, uint8_t projection, uint8_t type, uint8_t customTarget = 255) {
    renDecalRecord r{};
    r.world = world;
    r.opacity = 1.0f;
    r.projection = projection;
    r.type = type;
    r.customTarget = customTarget;
    r.slot = kRenGpuSlotNone;
    return r;
}

TEST(RenDecalJob, BucketsTakeADecalByTheirMasksPlanesAndVisibility) {
    const float facingX[1][4] = {{1, 0, 0, 0}}; // keeps x >= 0
    // The 1 is the type mask and the 128 the projection mask: together they take type 0 with
    // projection 0 and nothing else used below.
    renDecalBucketView main{nullptr, 1, 128, 0, nullptr, {}, 1, 1};
    renDecalBucketView planes = main;
    planes.planeCount = 1;
    planes.planes = facingX;
    renDecalBucketView target = main;
    // Custom target n asks for bit 256 << n, here 2048. It replaces the bit of the decal's type,
    // which is why the same record is turned away by the main view.
    target.typeMask = 256u << 3;
    // Along x the boxes span 1.5 to 2.5, -1.5 to 0.5 and -2.5 to -1.5. Against the plane at x = 0
    // the second is kept because part of it is in front.
    const Mat44 atTwo = Box(1, 1, 1, 2, 0, 0), straddling = Box(2, 2, 2, -0.5f, 0, 0),
                behind = Box(1, 1, 1, -2, 0, 0);
    // Without planes the visibility mask decides, and a decal with no result yet is drawn rather
    // than dropped. With planes the mask is not looked at, so a mask of 0 still draws.
    const struct {
        const char* what;
        renDecalRecord record;
        const renDecalBucketView* view;
        uint32_t visibility;
        bool drawn;
    } rows[] = {
        {"type 0, projection 0 in the main view", Record(atTwo, 0, 0), &main, kRenGpuMaskNoResult, true},
        {"projection 1 asks for 256", Record(atTwo, 1, 0), &main, kRenGpuMaskNoResult, false},
        {"type 1 asks for 4", Record(atTwo, 0, 1), &main, kRenGpuMaskNoResult, false},
        {"a known mask without bit 0", Record(atTwo, 0, 0), &main, 0x2u, false},
        {"a known mask with bit 0", Record(atTwo, 0, 0), &main, 0x1u, true},
        {"planes ignore the mask", Record(atTwo, 0, 0), &planes, 0u, true},
        {"a box reaching over the plane", Record(straddling, 0, 0), &planes, 0u, true},
        {"a box wholly behind the plane", Record(behind, 0, 0), &planes, 0u, false},
        {"custom target 3 in its view", Record(atTwo, 0, 0, 3), &target, kRenGpuMaskNoResult, true},
        {"custom target 3 not in the main view", Record(atTwo, 0, 0, 3), &main, kRenGpuMaskNoResult, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(renDecal_DrawnInBucket(row.record, renDecal_TypeMask(row.record),
                                         renDecal_ProjectionMask(row.record), *row.view, row.visibility),
                  row.drawn)
            << row.what;
    }
}

// Runs outside the fixture, so it sets up memory, the frame region and the slot table itself.
// Begin, the updates and End must come in that order, as they fill the record list the draw call
// then reads.
TEST(RenDecalJob, EachDrawnPairGetsItsConstantCommand) {
    svrtest::StartMemory();
    ASSERT_TRUE(FrameRegion_Init(1u << 20));
    renGpuSlotTable::Reset();
    renGpuSlotTable::Init();
    const float origin[3] = {};
    renDecalFrame_Begin(origin);
    renDecalState near, far;
    near.world = Box(1, 1, 1, 2, 0, 0);
    far.world = Box(1, 1, 1, 40, 0, 0);
    far.projection = 1;
    for (renDecalState* d : {&near, &far})
        ASSERT_EQ(renDecalFrame_Update(d, 0.0f, false, false), eRenDecalUpdate::kDrawn);
    renDecalFrame_End();

    // Three buckets: two take projection 0, one projection 1.
    renDecalBucketView views[3] = {{nullptr, 1, 128, 0, nullptr, {}, 1, 1},
                                   {nullptr, 1, 128 | 512, 0, nullptr, {}, 1, 1},
                                   {nullptr, 1, 256, 0, nullptr, {}, 1, 1}};
    const uint64_t before = renDecal_DrawnPairs();
    // Asks for the full record range although only two exist. The near decal, projection 0, goes
    // into the first two buckets and the far one into the third, which makes three pairs with one
    // command each. No view has planes, so the distance of 40 plays no part.
    const renDecalJobStats stats = renDecal_DrawRecords(0, kRenDecalJobRecords, views, 3, 1080.0f);
    EXPECT_EQ(stats.pairs, 3u);
    EXPECT_EQ(stats.commands, 3u);
    EXPECT_EQ(stats.refused, 0u);
    EXPECT_EQ(renDecal_DrawnPairs(), before + 3);

    // The command: header, then the record's constants.
    renDecalCommandRef command = renDecal_NewConstantCommand();
    ASSERT_NE(command.record, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(command.record) % 64, 0u);
    EXPECT_EQ(command.record->recordSize, kRenDecalCommandBytes);
    EXPECT_EQ(command.payload, reinterpret_cast<uint8_t*>(command.record) + 24);
    EXPECT_NE(command.record->bind, nullptr);
    uint8_t cursorBytes[200];
    // Starts one byte in, so the carving has to round the address up before it can place a
    // command.
    uint8_t* cursor = cursorBytes + 1;
    renDecalCommandRef carved = renDecal_NewConstantCommand(&cursor, cursorBytes + sizeof cursorBytes);
    ASSERT_NE(carved.record, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(carved.record) % 8, 0u);
    EXPECT_EQ(cursor, reinterpret_cast<uint8_t*>(carved.record) + kRenDecalCommandBytes);
    EXPECT_EQ(renDecal_NewConstantCommand(&cursor, cursorBytes + sizeof cursorBytes).record, nullptr)
        << "nothing is carved past the end";
    // The bare form: the constants alone, 4-byte aligned and zeroed.
    std::memset(cursorBytes, 0xAB, sizeof cursorBytes);
    cursor = cursorBytes + 1;
    renDecalCommandRef bare =
        renDecal_NewConstantCommand(&cursor, cursorBytes + sizeof cursorBytes, kRenDecalBarePayload);
    // A null record is normal for the bare form, which has no header. Whether it fitted is told by
    // the payload alone.
    EXPECT_EQ(bare.record, nullptr);
    ASSERT_EQ(bare.payload, cursorBytes + 4);
    EXPECT_EQ(cursor, cursorBytes + 4 + kRenDecalConstantBytes);
    EXPECT_TRUE(std::all_of(bare.payload, cursor, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(cursorBytes[4 + kRenDecalConstantBytes], 0xAB) << "nothing written past the payload";
    EXPECT_EQ(renDecal_NewConstantCommand(&cursor, cursorBytes + sizeof cursorBytes, kRenDecalBarePayload).payload,
              nullptr)
        << "a second does not fit";
    // Comes last because commands made without a cursor live in the frame region.
    FrameRegion_Release();
}

} // namespace
