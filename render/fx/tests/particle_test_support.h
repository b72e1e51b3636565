// The particle memory for a test: the small "Root" of the tests (started once per process), the
// pools and atlas copies built with rings of 512 KiB, 1 MiB and 256 KiB segments, the ramp
// dictionaries cleared; all of it torn down after the test.
#pragma once

#include "core/memory/mem_startup.h"
#include "render/fx/curve_lookup_table.h"
#include "render/fx/particles/particle_pools.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

class ParticleMemoryTest : public ::testing::Test {
protected:
    static constexpr uint32_t kRings[3] = {512u << 10, 1u << 20, 256u << 10};
    static void SetUpTestSuite() { testsupport::StartSmallMemory(); }
    void SetUp() override {
        ASSERT_NE(Mem_GetRootHeap(), nullptr);
        ASSERT_TRUE(particle::Memory_Build(kRings));
        CurveLookupTables_Setup();
    }
    void TearDown() override {
        particle::Memory_Destroy();
        CurveLookupTables_Setup();
    }
};
