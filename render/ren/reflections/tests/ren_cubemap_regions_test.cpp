// The cubemap-region server: its context's clients, their slots by shape, what the context's
// deactivation gives back, and the parameter record's entry selection.
#include "render/ren/reflections/ren_cubemap_regions.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "render/ren/culling/ren_gpu_slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

class CubemapRegionServer : public ::testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        dc::InstallSchema();
        renGpuSlotTable::Reset();
        renGpuSlotTable::Init();
    }
    void TearDown() override { renGpuSlotTable::Reset(); }

    cubemapRegion::Client* Add(dc::tCubemapRegion* data) {
        parms_.emplace_back();
        cubemapRegion::ClientParm& parm = parms_.back();
        const uint32_t identity = cubemapRegion::kServerId | (1u << kSvrKindShift);
        if (!dc::InitTypeParm(&parm, identity, "Region", data, dc::TypeNumberOf<dc::tCubemapRegion>::value))
            return nullptr;
        return static_cast<cubemapRegion::Client*>(context_.AddClientToContext(&parm, nullptr));
    }

    svrMultiClientParm contextParm_{};
    cubemapRegion::Context context_{&contextParm_, false};
    std::vector<cubemapRegion::ClientParm> parms_ = [] {
        std::vector<cubemapRegion::ClientParm> v;
        v.reserve(8);
        return v;
    }();
};

TEST_F(CubemapRegionServer, SlotsFollowTheShapeAndTheContextsDeactivationGivesThemBack) {
    alignas(16) dc::tCubemapRegion box{}, sphere{}, full{};
    sphere.Shape = 1;
    box.Filename = "no_such_cubemap";
    cubemapRegion::Client* b = Add(&box);
    cubemapRegion::Client* s = Add(&sphere);
    cubemapRegion::Client* f = Add(&full);
    ASSERT_TRUE(b && s && f);
    EXPECT_EQ(b->texture, nullptr) << "a region without its texture still gets a client";
    EXPECT_EQ(b->slot, cubemapRegion::kNoSlot);

    cubemapRegion::ActivateClient(b);
    cubemapRegion::ActivateClient(s);
    cubemapRegion::ActivateClient(b); // holds one already
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 1u);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary), 1u);
    // A region that got no slot (a full table) holds 0xFFFE: giving it back pushes nothing.
    f->slot = static_cast<int16_t>(kRenGpuSlotNone);

    cubemapRegion::Server server;
    EXPECT_EQ(server.serverId, 20);
    server.OnContextDeactivate(&context_);
    for (const cubemapRegion::Client* c : {b, s, f}) EXPECT_EQ(c->slot, cubemapRegion::kNoSlot);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 0u);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary), 0u);
    EXPECT_EQ(renGpuSlotTable::RefusedFrees(), 0u);
    // The freed box slot is the next one handed out: nothing else went onto the free list.
    const uint16_t again = renGpuSlotTable::AllocPrimarySlot();
    renGpuSlotTable::FreePrimarySlot(again);
    for (cubemapRegion::Client* c : {b, s, f}) context_.RemoveClient(c);
}

// Taking its slot, a region asks for its cubemap's full resolution once; one without a texture
// asks nothing.
// Golden influence matrices: half the scale on each axis, the rotation about x, then y, then z,
// at the position; the geometry proxy the same way from its own fields.
TEST_F(CubemapRegionServer, InfluenceAndProxyMatricesScaleByHalfThenTurnThenMove) {
    alignas(16) dc::tCubemapRegion region{};
    region.InfluenceScale = {2, 4, 6};
    region.InfluenceRotation = {0, 90, 0};
    region.InfluencePosition = {1, 2, 3};
    region.GeometryProxyScale = {2, 2, 2};
    region.GeometryProxyRotation = {90, 0, 90};
    cubemapRegion::Client* c = Add(&region);
    ASSERT_NE(c, nullptr);
    const float influence[4][4] = {{0, 0, -1, 0}, {0, 2, 0, 0}, {3, 0, 0, 0}, {1, 2, 3, 1}};
    const float proxy[4][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};
    const Mat44 m = c->GetInfluenceMatrix();
    const Mat44 p = c->GetGeometryProxyMatrix();
    const Mat44 w = c->GetWorldInfluenceMatrix(); // no owner: the local form
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            EXPECT_NEAR(Mat44_Get(m, row, column), influence[row][column], 1e-6f) << row << column;
            EXPECT_NEAR(Mat44_Get(p, row, column), proxy[row][column], 1e-6f) << row << column;
            EXPECT_EQ(Mat44_Get(w, row, column), Mat44_Get(m, row, column));
        }
    // The unit cube's corner lands at the box's corner.
    const Vec4 corner = Mat44_Transform(Vec4_Set(1, 1, 1, 1), m);
    EXPECT_NEAR(Vec4_GetX(corner), 4.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(corner), 4.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(corner), 2.0f, 1e-5f);
    int companion = 0;
    EXPECT_EQ(c->GetCompanion(), nullptr);
    c->SetCompanion(&companion);
    EXPECT_EQ(c->GetCompanion(), &companion);
    context_.RemoveClient(c);
}

TEST_F(CubemapRegionServer, ActivationAsksForTheCubemapOnce) {
    static std::vector<const void*> asked;
    asked.clear();
    cubemapRegion::SetTextureRequest([](const void* texture) { asked.push_back(texture); });
    alignas(16) dc::tCubemapRegion with{}, without{};
    cubemapRegion::Client* a = Add(&with);
    cubemapRegion::Client* b = Add(&without);
    ASSERT_TRUE(a && b);
    int cubemap = 0;
    a->texture = &cubemap;
    for (int i = 0; i < 2; ++i) {
        cubemapRegion::ActivateClient(a);
        cubemapRegion::ActivateClient(b);
    }
    EXPECT_EQ(asked, std::vector<const void*>{&cubemap});
    cubemapRegion::SetTextureRequest(nullptr);
    for (cubemapRegion::Client* c : {a, b}) context_.RemoveClient(c);
}

// Publication: the volume goes into the slot of the list it came from, and the slot's GPU
// result is dropped (mask all ones) only when the volume moved.
TEST_F(CubemapRegionServer, PublicationWritesTheWorldVolumeAndDirtiesOnlyOnChange) {
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::strncpy(record.name, "Room", sizeof record.name - 1);
    record.placement[0] = record.placement[4] = record.placement[8] = 2.0f; // scaled by 2
    record.placement[9] = 3.0f;
    goGameObject owner(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    alignas(16) dc::tCubemapRegion sphere{}, box{};
    sphere.Shape = 1;
    sphere.InfluenceScale = {10, 1, 1};
    sphere.InfluencePosition = {1, 0, 0};
    box.InfluenceScale = {2, 4, 6};
    cubemapRegion::ClientParm sp, bp;
    const uint32_t identity = cubemapRegion::kServerId | (1u << kSvrKindShift);
    ASSERT_TRUE(dc::InitTypeParm(&sp, identity, "S", &sphere, dc::TypeNumberOf<dc::tCubemapRegion>::value));
    ASSERT_TRUE(dc::InitTypeParm(&bp, identity, "B", &box, dc::TypeNumberOf<dc::tCubemapRegion>::value));
    {
        cubemapRegion::Client s(&sp, &owner), b(&bp, &owner);
        cubemapRegion::ActivateClient(&s);
        cubemapRegion::ActivateClient(&b);
        const auto ss = static_cast<uint16_t>(s.slot), bs = static_cast<uint16_t>(b.slot);
        const float* spheres = renGpuSlotTable::Volumes(eRenGpuList::kSecondary) + 4 * ss;
        EXPECT_EQ(spheres[3], 10.0f) << "10 x 0.5 x 2";
        EXPECT_EQ(spheres[0], 5.0f) << "(1, 0, 0) scaled by 2, moved by 3";
        const float* rows = renGpuSlotTable::Volumes(eRenGpuList::kPrimary) + 12 * bs;
        const float want[12] = {2, 0, 0, 0, 4, 0, 0, 0, 6, 3, 0, 0};
        for (int i = 0; i < 12; ++i) EXPECT_EQ(rows[i], want[i]) << i;

        uint32_t* sphereMasks = renGpuSlotTable::Masks(eRenGpuList::kSecondary);
        uint32_t* boxMasks = renGpuSlotTable::Masks(eRenGpuList::kPrimary);
        sphereMasks[ss] = boxMasks[bs] = 1u; // a culling result arrived
        for (int frame = 0; frame < 3; ++frame) {
            cubemapRegion::Publish(&s);
            cubemapRegion::Publish(&b);
        }
        EXPECT_EQ(sphereMasks[ss], 1u) << "still: no new result wanted";
        EXPECT_EQ(boxMasks[bs], 1u);
        Mat44 moved = Mat44_Identity();
        moved.r[3] = Vec4_Set(0, 1, 0, 1);
        owner.transform.SetWorldMatrix(moved);
        cubemapRegion::Publish(&s);
        cubemapRegion::Publish(&b);
        EXPECT_EQ(sphereMasks[ss], kRenGpuMaskNoResult);
        EXPECT_EQ(boxMasks[bs], kRenGpuMaskNoResult);
        EXPECT_FLOAT_EQ(spheres[3], 5.0f);

        // The shape changing after activation still frees into the list the slot came from.
        sphere.Shape = 0;
        cubemapRegion::DeactivateClient(&s);
        cubemapRegion::DeactivateClient(&b);
        EXPECT_EQ(renGpuSlotTable::RefusedFrees(), 0u);
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary), 0u);

        // A client whose table was full publishes nothing, not even into the spare record.
        const float spare = renGpuSlotTable::Volumes(eRenGpuList::kSecondary)[4 * kRenGpuSlotNone + 3];
        s.slot = static_cast<int16_t>(kRenGpuSlotNone);
        s.sphereSlot = true;
        cubemapRegion::Publish(&s);
        EXPECT_EQ(renGpuSlotTable::Volumes(eRenGpuList::kSecondary)[4 * kRenGpuSlotNone + 3], spare);
        s.slot = cubemapRegion::kNoSlot;
    }
}

TEST_F(CubemapRegionServer, TheLevelFlagAndTheSelectedEntry) {
    cubemapRegion::Server server;
    svrMultiClientParm parm{};
    for (const auto& [flags, want] : {std::pair{0x4u, true}, std::pair{0x3u, false}}) {
        uint32_t level[2] = {flags, 0};
        auto* context = static_cast<cubemapRegion::Context*>(server.NewContext(&parm, level));
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->levelFlag, want);
        server.DeleteContext(context);
    }
    const uint32_t entries[3] = {7, 8, 9};
    cubemapRegion::ClientParm entry;
    cubemapRegion::SelectEntry(&entry, entries, 3, 0);
    EXPECT_EQ(entry.selectedEntry, &entries[0]);
    cubemapRegion::SelectEntry(&entry, entries, 3, 2);
    EXPECT_EQ(entry.selectedEntry, &entries[2]);
    cubemapRegion::SelectEntry(&entry, entries, 3, 3);
    EXPECT_EQ(entry.selectedEntry, nullptr) << "an index past the array selects nothing";
}

// The deleting forms free only with bit 0, whatever bit 2 says: objects made in place are only
// destroyed (a free of the buffer would be an invalid free), made ones are freed (not leaked).
TEST_F(CubemapRegionServer, TheDeletingFormsFreeOnlyWithBitZero) {
    svrMultiClientParm parm{};
    cubemapRegion::Server owner;
    HeapZone* heap = Mem_GetCurrentHeap();
    ASSERT_NE(heap, nullptr);
    // A first pair settles what the servers and contexts make once.
    cubemapRegion::Context::Destroy(static_cast<cubemapRegion::Context*>(owner.NewContext(&parm, nullptr)),
                                    cubemapRegion::kDestroyFree);
    cubemapRegion::Server::Destroy(static_cast<cubemapRegion::Server*>(cubemapRegion_CreateServer()),
                                   cubemapRegion::kDestroyFree);
    const uint64_t used = Mem_GetHeapUsed(heap, 0);
    for (const uint32_t flags :
         {cubemapRegion::kDestroyFree, cubemapRegion::kDestroyFree | cubemapRegion::kDestroySized}) {
        cubemapRegion::Context::Destroy(
            static_cast<cubemapRegion::Context*>(owner.NewContext(&parm, nullptr)), flags);
        cubemapRegion::Server::Destroy(static_cast<cubemapRegion::Server*>(cubemapRegion_CreateServer()),
                                       flags);
        EXPECT_EQ(Mem_GetHeapUsed(heap, 0), used) << flags;
    }
    alignas(cubemapRegion::Context) unsigned char context[sizeof(cubemapRegion::Context)];
    alignas(cubemapRegion::Server) unsigned char server[sizeof(cubemapRegion::Server)];
    for (const uint32_t flags : {0u, cubemapRegion::kDestroySized}) {
        cubemapRegion::Context::Destroy(new (context) cubemapRegion::Context(&parm, false), flags);
        cubemapRegion::Server::Destroy(new (server) cubemapRegion::Server, flags);
    }
}

} // namespace
