// Package contexts reach the manager through the package layer's hooks: one whose parm carries
// an embedded index gets a binding table and is attached; it is detached when it goes.
#include "render/streaming/streamed_lod_manager.h"

#include "resources/tests/resources_test_support.h"
#include "tools/lod_pack_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Hand-built package contexts go through the same `wads->Create` call as loaded ones, with the LOD
// hooks installed, and the test then asks the manager which pack tables took each binding table.
// Make builds the parm and keeps it in the fixture, so it outlives the context made from it. The
// index bytes stay with the caller, who must keep them alive as long as the context.
class LodPackageHooksTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        renStreamedLodManager_InstallPackageHooks();
    }
    void TearDown() override {
        // The base is torn down first, while parms and hooks still exist, so a context destroyed
        // there can still reach both.
        PackageTest::TearDown();
        for (wadContextParm* parm : parms) delete parm;
        Wad_SetLodHooks(nullptr);
        renStreamedLodManager_Destroy();
    }
    /// A package context from a parm built by hand that carries `index`.
    wadContext* Make(const char* chunkName, std::vector<uint8_t>* index) {
        WadNameScope* scope = wads->OpenScope(0, 4, chunkName);
        auto* parm = new wadContextParm{};
        parm->typeWord = kWadServerId | kWadParmWordBits;
        parm->scope = *scope;
        std::snprintf(parm->name, sizeof parm->name, "%s", chunkName);
        // The parm points into the caller's vector without copying, so the vector must not be
        // resized or freed while the context lives.
        parm->lodIndex = index->data();
        parm->lodIndexSize = static_cast<uint32_t>(index->size());
        parms.push_back(parm);
        svrClient* made = wads->Create(parm, nullptr);
        wads->ReturnScope(scope);
        return static_cast<wadContext*>(made);
    }
    std::vector<wadContextParm*> parms;
};

TEST_F(LodPackageHooksTest, AContextWithAnIndexIsAttachedAndDetached) {
    tools::LodPackDescription pack;
    pack.bindingCount = 3;
    pack.blocks = {{4096, 0, 0, {}}, {4096, 0, 0, {}}};
    pack.meshes = {{0x10, 0, 0}, {0x11, 1, 0}};
    // Built before `shared` is set, so this index is unshared, while the next one has the same
    // content but is flagged shared.
    std::vector<uint8_t> own = tools::LodPack_BuildToc(pack);
    pack.shared = true;
    const std::vector<uint8_t> sharedToc = tools::LodPack_BuildToc(pack);
    renStreamedLodManager* lods = renStreamedLodManager_Get();
    ASSERT_NE(lods, nullptr);
    LodPackToc* shared = LodPackToc::Create(sharedToc.data(), sharedToc.size(), "Pack");
    ASSERT_TRUE(lods->AddPackTable(shared));

    wadContext* level = Make("WAD_Level", &own);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->lodBindings, nullptr);
    const auto* bindings = static_cast<const LodBindingTable*>(level->lodBindings);
    EXPECT_EQ(bindings->capacity, 3u);
    EXPECT_STREQ(bindings->name, "Level");
    ASSERT_EQ(lods->TableCount(), 2) << "no table of its name: its own index becomes one";
    // Table 0 is the shared pack added above.
    LodPackToc* levelTable = lods->Table(1);
    EXPECT_STREQ(levelTable->Name(), "Level");
    EXPECT_TRUE(levelTable->HasContext(bindings));
    EXPECT_FALSE(shared->HasContext(bindings)) << "an unshared index goes to the table of its name";

    // The interface package is flagged: its shared index marks the blocks it uses.
    pack.meshes = {{0x11, 0, 0}};
    // Mesh 0x11 now sits in block 0 of this index but in block 1 of the shared pack. Block 1 being
    // marked below shows that blocks are matched through the mesh, not by block number.
    pack.blocks.resize(1);
    std::vector<uint8_t> ui = tools::LodPack_BuildToc(pack);
    wadContext* hud = Make("WAD_R_UI", &ui);
    ASSERT_NE(hud, nullptr);
    EXPECT_TRUE(shared->HasContext(static_cast<const LodBindingTable*>(hud->lodBindings)));
    EXPECT_EQ(shared->Needed(1), kLodBlockNeeded);
    EXPECT_EQ(shared->Needed(0), 0);
    EXPECT_EQ(levelTable->UserCount(), 1) << "a per-package table takes only its own package";

    std::vector<uint8_t> none = tools::LodPack_BuildToc(tools::LodPackDescription{});
    wadContext* empty = Make("WAD_Empty", &none);
    EXPECT_EQ(empty->lodBindings, nullptr) << "no bindings asked for: no table";

    {
        svrImmediateScope immediate;
        // The contexts go while the index vectors above are still alive.
        wads->DestroyAllContexts();
    }
    EXPECT_EQ(shared->UserCount(), 0);
    EXPECT_EQ(levelTable->UserCount(), 0);
}

} // namespace
