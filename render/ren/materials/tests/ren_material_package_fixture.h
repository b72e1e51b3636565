// Packages loaded through the package layer with a registered material server, so their
// material contexts and definitions are made as a level's are.
#pragma once

#include "core/memory/heap_stack.h"
#include "render/dx11/dx_shader.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material_server.h"
#include "resources/tests/resources_test_support.h"

#include <gtest/gtest.h>

namespace rentest {

class MaterialPackageTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        CustomTargetRegistry_Clear();
        {
            ScopedHeap outside(nullptr);
            materials = new renMaterialServer;
        }
        ASSERT_TRUE(materials->Ready());
        materials->Register();
    }
    void TearDown() override {
        PackageTest::TearDown(); // the packages go while the material server is there
        materials->DestroyAllContexts();
        delete materials;
        DxGetShaderQueue().Reset();
    }

    renMaterialServer* materials = nullptr;
};

} // namespace rentest
