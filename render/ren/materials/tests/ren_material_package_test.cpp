// Material records through a package load: a package's material context, its shader records
// and a material definition whose component list links them, ended by the loader; the
// package's shared material set with the definition's shared instance; the unload.
#include "framework/schema/schema.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/materials/tests/ren_material_package_fixture.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/ren/views/ren_targets.h"

#include "core/system/byte_order.h"
#include "render/dx11/dx_shader.h"
#include "resources/tests/resources_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Gives a record that differs from the default only in its flag word: no bindings, no swap
// variants, no name and a zero target GUID.
tools::ByteVector MaterialRecord(uint32_t flags) {
    rentest::MaterialBytes bytes;
    bytes.flags = flags;
    return bytes.Build();
}

using RenMaterialPackage = rentest::MaterialPackageTest;

// Follows one package from its bytes to its unload. MTL_Stone has shader references as children
// and no per-object flag; MTL_Decal has the flag and no children, so it is the counterexample for
// both the link and the shared instance.
TEST_F(RenMaterialPackage, AMaterialLinksItsShadersWhenItsListEndsAndGetsItsSharedInstance) {
    // The package's material context is a child of its package parm, made with the package.
    tools::WadWriter w;
    w.BeginScope("WAD_R_Mats", 2u << 20, 8)
        .BeginChildren()
        .WadParm("WAD_R_Mats", tools::MakeGuid(0x1000, 1, 2, 3), 7, 4, {{10, 1, 0, 2}, {10, 0, 2, 2}});
    w.ClientParm("", {}, restest::Record(10, 0, 0, true)).EndChildren();
    // WriteMaterialWithShaders writes into whichever context is open in the writer, so the context
    // has to be begun first.
    w.BeginContext("WAD_R_Mats");
    rentest::WriteMaterialWithShaders(w, "Stone", "MTL_Stone", MaterialRecord(0));
    // The helper above has used the GUIDs 0x2000:1:0:1 to 3, so this one ends in 4 to stay
    // distinct within the package.
    w.ClientParm("MTL_Decal", tools::MakeGuid(0x2000, 1, 0, 4), MaterialRecord(kMatFlagPerObject));
    w.EndScope();
    Write("R_Mats", w);
    wadContext* wad = LoadSync("R_Mats");
    ASSERT_NE(wad, nullptr);
    auto* set = static_cast<renMaterialServerContext*>(wad->materialContext);
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->name, "MATX_Shared_R_Mats");

    auto* stone = static_cast<renMaterialClientParm*>(wadContext::LookupByName(wad, "MTL_Stone"));
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->linked, 1);
    ASSERT_EQ(stone->shaderVariantCount, 1);
    const renShaderSet* variant = stone->shaderVariants[0];
    // Both shader records carry the features 0x200 and pass 0, so they combine into one variant
    // with key 0x200 and pass mask 1 << 0 = 1.
    EXPECT_EQ(variant->key, 0x200u);
    EXPECT_EQ(variant->passMask, 1u);
    auto* vs = static_cast<renShaderRecord*>(wadContext::LookupByName(wad, "SHD_Stone_vs"));
    auto* ps = static_cast<renShaderRecord*>(wadContext::LookupByName(wad, "SHD_Stone_ps"));
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    // Addresses are compared: the pair has to point into the package's own shader records, which
    // were found by name above, and not at copies of them.
    EXPECT_EQ(variant->pairs[0].shader, &vs->shader);
    EXPECT_EQ(variant->pairs[0].secondary, &ps->shader);
    ASSERT_NE(stone->sharedInstance, nullptr);
    EXPECT_EQ(stone->sharedInstance->ownerIndex, set->slotIndex) << "the shared instance lives in the set";

    auto* decal = static_cast<renMaterialClientParm*>(wadContext::LookupByName(wad, "MTL_Decal"));
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(decal->linked, 0) << "no component list, no link";
    EXPECT_EQ(decal->sharedInstance, nullptr);

    // wad, set, stone and decal point into what goes away here, so only the server's own lists are
    // read afterwards.
    Destroy(wad);
    EXPECT_EQ(materials->activeContexts.count + materials->inactiveContexts.count, 0)
        << "the set and the package's material context go with the package";
}

// The GUID ties three things together: the target's file name holds it as text, the material names
// it twice, and the registry entry is looked up by it.
TEST_F(RenMaterialPackage, ACustomTargetAndTheMaterialReadingItComeAndGoWithTheirPackage) {
    dc::InstallSchema();
    // Loading the package already makes the targets, so the counting factory has to be in place
    // before LoadSync.
    renSetTargetFactory(&rentest::CountTargetCreate, &rentest::CountTargetRelease);
    // The counts live in a function-local static, so they are zeroed here for the exact numbers
    // checked below.
    rentest::Targets() = {};
    rentest::CustomTargetBytes target;
    target.clearMethod = 4;
    target.count = 2;
    Guid guid;
    ASSERT_TRUE(Guid_FromString(&guid, target.file.c_str()));
    rentest::MaterialBytes reader;
    reader.target = guid; // it names the target
    reader.targets[0] = guid;
    // The 5 is the binding's record value. It comes back in the last texture check, where entry 0
    // of the material's table has to point to the target's textures[5].
    reader.bindings = {{kMatBindingCustomTarget, 0, 5}};
    tools::WadWriter w;
    w.BeginScope("WAD_R_Targets", 2u << 20, 8)
        .BeginChildren()
        .WadParm("WAD_R_Targets", tools::MakeGuid(0x1000, 1, 2, 4), 7, 4, {{10, 3, 0, 1}, {10, 0, 1, 1}});
    w.ClientParm("", {}, restest::Record(10, 0, 0, true)).EndChildren();
    w.BeginContext("WAD_R_Targets");
    w.ClientParm("CRT_Trails", tools::MakeGuid(0x2000, 2, 0, 1), target.Build());
    // The material becomes a child of the target's record. Its reference to the target still goes
    // by the GUID alone.
    w.BeginChildren()
        .ClientParm("MTL_Trails", tools::MakeGuid(0x2000, 2, 0, 2), reader.Build())
        .EndChildren();
    w.EndScope();
    Write("R_Targets", w);
    wadContext* wad = LoadSync("R_Targets");
    ASSERT_NE(wad, nullptr);

    const int32_t entry = CustomTargetRegistry_Find(guid);
    ASSERT_GE(entry, 0);
    // A reference into the registry, not a copy, so it is read only while the package is loaded.
    const renCustomTargetEntry& e = CustomTargetRegistry_Get().entries[entry];
    ASSERT_NE(e.target, nullptr);
    EXPECT_EQ(e.owner, wad) << "the package owns the target";
    EXPECT_EQ(CustomTargetRegistry_FindActive(guid), nullptr) << "until it is active";
    EXPECT_EQ(e.useCount, 2) << "the target and the definition naming it";
    EXPECT_EQ(rentest::Targets().made, 4) << "two targets and their two companions";
    auto* material = static_cast<renMaterialClientParm*>(wadContext::LookupByName(wad, "MTL_Trails"));
    ASSERT_NE(material, nullptr);
    // Entry n gives bit 8 + n: entry 0 gives 256 and entry 3 gives 2048.
    EXPECT_EQ(material->customTargetBit, 256u << entry);
    ASSERT_NE(material->sharedInstance, nullptr);
    {
        // The activation has to be done when Update runs below, since that is where the material
        // picks up the target's texture.
        svrImmediateScope immediate;
        ASSERT_TRUE(wads->Activate(wad));
    }
    materials->Update(nullptr); // the frame's custom-target check finds the target active now
    EXPECT_EQ(material->sharedInstance->textureTable[0], &e.target->textures[5].texture);

    Destroy(wad);
    EXPECT_EQ(CustomTargetRegistry_Find(guid), -1) << "both uses went with the package";
    EXPECT_EQ(rentest::Targets().released, 4);
    // The factory is program-wide, so the counting functions are taken out again for the tests
    // that follow.
    renSetTargetFactory(nullptr, nullptr);
}

} // namespace
