// Mini-model mesh draws: which parts draw in which views, their mesh draw records and items.
#include "core/memory/frame_allocator.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/ren/scene/ren_particle_mesh_draws.h"
#include "render/ren/scene/ren_particle_server.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Drives the mini-model draw code with fake render models and checks the draw counts, the
// five-word mesh draw records and the draw items that come back. Each test starts with fresh
// memory and a frame whose record span points into a vector the test can read. The first test goes
// through WriteMiniModelDraws, which gets its parts from the registered Parts callback; the second
// calls MakeMeshDraw directly with hand-built parts. The model table and slots are globals because
// the callback receives no fixture.
constexpr uint16_t kHidden = 0x8, kShownAnyway = 0x10;
constexpr uint32_t kWorldMaterial = 4;

struct PartSpec {
    uint16_t partFlags;
    uint32_t materialFlags;
    uint32_t indexCount, startIndex;
};

// The test's render models: a model pointer is an index into the table.
std::vector<std::vector<PartSpec>> g_models;
renPartDrawSlot g_slots[16];

// Stands in for the real part enumerator. Model pointers are the table index plus one, so the
// first model is not null; they are only converted back to numbers here, never dereferenced.
void Parts(const svrClientParm* model, particle::MiniModelPartFn fn, void* user) {
    const auto m = reinterpret_cast<uintptr_t>(model) - 1;
    for (size_t i = 0; i < g_models[m].size(); ++i) {
        const PartSpec& s = g_models[m][i];
        particle::MiniModelPart part{};
        part.part.flags = s.partFlags;
        part.material.flags = s.materialFlags;
        // Eight slots per model keep two models apart: model 0 uses 0 to 7, model 1 uses 8 to 15.
        // The slots are global so that a pointer to one stays valid after the callback returns,
        // unlike the local part.
        renPartDrawSlot& slot = g_slots[(m * 8 + i) % 16];
        slot = {nullptr, nullptr, s.indexCount, s.startIndex};
        part.slot = &slot;
        fn(user, part);
    }
}

class ParticleMeshDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(1u << 20));
        FrameBlockAllocator::Sync();
        particle::Memory_Destroy();
        const uint32_t rings[3] = {1u << 20, 1u << 20, 64u << 10};
        ASSERT_TRUE(particle::Memory_Build(rings));
        particle::SetMiniModelParts(&Parts);
        frame = std::make_unique<particle::FrameData>();
        // Room for 32 records of five words. The fill pattern makes a record that was never
        // written recognisable.
        records.assign(32 * 5, 0xCDCDCDCDu);
        frame->meshDraws = {records.data(), 32};
        // Slot 1 rather than 0, so that the item test can tell that the argument buffer is picked
        // by the frame's slot.
        frame->slot = 1;
    }
    void TearDown() override {
        // The callback is unregistered before the table it reads is cleared.
        particle::SetMiniModelParts(nullptr);
        particle::Memory_Destroy();
        g_models.clear();
        FrameRegion_Release();
    }
    // Appends a view to one list; only its mask is set, the rest stays zeroed.
    void View(int32_t list, uint64_t mask) {
        particle::ViewEntry& v = frame->views[list][frame->viewCount[list]++];
        v = {};
        v.mask = mask;
    }
    std::unique_ptr<particle::FrameData> frame;
    std::vector<uint32_t> records;
};

// Model 1: a world part, a pass-3 part, a hidden one and one shown anyway; model 2: a world part.
TEST_F(ParticleMeshDrawTest, EachDrawnPartDrawsInTheViewsOfItsPassAndFillsItsRecord) {
    g_models = {{{0, kWorldMaterial, 36, 0},
                 {0, 0, 12, 36},
                 {kHidden, kWorldMaterial, 6, 48},
                 {kHidden | kShownAnyway, 0, 9, 54}},
                {{0, kWorldMaterial, 24, 0}}};
    const svrClientParm* models[2] = {reinterpret_cast<const svrClientParm*>(uintptr_t{1}),
                                      reinterpret_cast<const svrClientParm*>(uintptr_t{2})};
    View(0, 1);
    View(0, 4); // another view mask: not the system's
    View(1, 1);
    View(1, 1);
    View(3, 1);
    struct Case {
        const char* what;
        uint8_t flags2;
        uint8_t meshes;
        uint32_t draws;
    };
    // Draws are summed per part over the matching views. With flags2 at 0 each world part matches
    // one view in list 0 and each other part one in list 3, giving 4; with flags2 at 1 the two
    // world parts meet both views of list 1, giving 6.
    const Case cases[] = {
        {"world parts in list 0, the others in list 3", 0, 5, 1 + 1 + 1 + 1},
        {"the second-flag bit moves world parts to list 1", 1, 5, 2 + 1 + 1 + 2},
        {"a part past the reserved meshes draws nothing", 0, 4, 1 + 1 + 1},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so records left by the previous one cannot satisfy the checks.
        std::fill(records.begin(), records.end(), 0xCDCDCDCDu);
        particle::SystemClientParm parm{};
        parm.miniModels = models;
        parm.miniModelCount = 2;
        parm.miniModelMeshes = c.meshes;
        parm.flags2 = c.flags2;
        particle::MeshDrawParams p{};
        p.viewMask = 1;
        p.meshBase = 10;
        p.instanceBase = 1000;
        p.blocks = 3;
        // A hidden part still uses up its record index and instance range: part 3 lands in record
        // 13 with base 1000 + 3 * 192 = 1576, while record 12 keeps the fill pattern.
        EXPECT_EQ(particle::WriteMiniModelDraws(&parm, frame.get(), p), c.draws) << c.what;
        // Records {index count, 0 for the GPU, start index, 0, instance base}, 3 x 64 apart.
        const uint32_t expected[5][5] = {{36, 0, 0, 0, 1000},
                                         {12, 0, 36, 0, 1192},
                                         {0xCDCDCDCDu, 0xCDCDCDCDu, 0xCDCDCDCDu, 0xCDCDCDCDu, 0xCDCDCDCDu},
                                         {9, 0, 54, 0, 1576},
                                         {24, 0, 0, 0, 1768}};
        for (uint32_t k = 0; k < c.meshes; ++k)
            for (int w = 0; w < 5; ++w)
                ASSERT_EQ(records[(10 + k) * 5 + w], expected[k][w])
                    << c.what << ": part " << k << " word " << w;
        // With four meshes reserved, record 14 of the fifth part must stay untouched.
        for (uint32_t k = c.meshes; k < 5; ++k) EXPECT_EQ(records[(10 + k) * 5], 0xCDCDCDCDu) << c.what;
    }
}

TEST_F(ParticleMeshDrawTest, AnItemDrawsIndirectlyFromItsRecordAndItsInstances) {
    particle::MeshDrawParams p{{1, 2, 3}, 4.5f, 1, 0, 0, 2, 7};
    particle::ViewEntry view{};
    renPartDrawSlot slot{nullptr, nullptr, 30, 6};
    for (const uint32_t materialFlags : {kWorldMaterial, 0u}) {
        particle::MiniModelPart part{};
        part.material.flags = materialFlags;
        part.slot = &slot;
        // Record 5 and first instance 640 are passed in directly, so no base or block arithmetic
        // is involved here.
        renDrawItem* item = particle::MakeMeshDraw(frame.get(), view, part, 5, 640, 2, p);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->listFlags, materialFlags != 0 ? 4096u : 2049u);
        EXPECT_EQ(item->indirectArgs0, &particle::GetGpuResources()->frames[1].drawArgsB);
        // A record is five 32-bit words, hence 20 bytes each and byte offset 100 for record 5.
        EXPECT_EQ(item->indirectOffset, 5u * 20);
        EXPECT_EQ(item->partShaders, &slot);
        EXPECT_EQ(item->callerValue, 7u);
        EXPECT_FLOAT_EQ(renHalfToFloat(item->opacity), 1.0f);
        EXPECT_FLOAT_EQ(renHalfToFloat(item->paramA), 1.0f);
        const float sphere[4] = {1, 2, 3, 4.5f};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(item->boundingSphere[k], sphere[k]);
        EXPECT_EQ(Vec4_GetX(item->world.r[0]), 1.0f);
        // The render state may be null, in which case this check is skipped. The instance value
        // carries the integer's bits, so it is compared by bit pattern and not by numeric value.
        if (item->renderState != nullptr)
            EXPECT_EQ(std::bit_cast<uint32_t>(item->renderState->instanceValue), 640u)
                << "the part's first instance";
        EXPECT_EQ(records[5 * 5 + 0], 30u);
        EXPECT_EQ(records[5 * 5 + 2], 6u);
        EXPECT_EQ(records[5 * 5 + 4], 640u);
    }
    // A record past the frame's mesh draws is no draw, and nothing is written.
    particle::MiniModelPart part{};
    part.slot = &slot;
    // Valid records are 0 to 31, so 32 is the first index out of range.
    EXPECT_EQ(particle::MakeMeshDraw(frame.get(), view, part, 32, 0, 2, p), nullptr);
}

} // namespace
