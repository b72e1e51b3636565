// The run report's start-up line on what the sample's system package does not carry.
#include "app/boot/run_report.h"
#include "app/tests/app_test_support.h"
#include "render/ren/ren_shader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Missing(uint32_t shaders, const std::vector<const char*>& files,
                    const std::vector<const char*>& textures, size_t capacity = 1000) {
    std::vector<char> line(capacity);
    const size_t length = RunReport_FormatMissingSystemData(
        shaders, files.data(), static_cast<uint32_t>(files.size()), textures.data(),
        static_cast<uint32_t>(textures.size()), line.data(), line.size());
    EXPECT_EQ(length, std::string(line.data()).size());
    return line.data();
}

TEST(RunReport, WhatTheSystemPackageLacksIsOneLineWithItsReason) {
    EXPECT_EQ(Missing(0, {}, {}), "") << "nothing missing: no line";
    EXPECT_EQ(
        Missing(14, {"ssao_ao", "ssao_blur"}, {}),
        "sample data: \"WAD_R_System\" lacks 14 shaders the passes ask for (files ssao_ao, ssao_blur): the "
        "headless layer has no programs for those passes, which draw nothing");
    EXPECT_EQ(
        Missing(0, {}, {"filmgrain.dds", "sphere_ao.dds"}),
        "sample data: \"WAD_R_System\" lacks the system textures \"filmgrain.dds\", \"sphere_ao.dds\" (their "
        "slots stay empty)");
    const std::string both = Missing(3, {"video"}, {"BlueNoiseR.dds"});
    EXPECT_NE(both.find("which draw nothing; and the system textures \"BlueNoiseR.dds\""), std::string::npos)
        << both;

    // Many files: the names end where their room does and the count of the rest says the others;
    // the reason is always there.
    std::vector<const char*> many(60, "volumetric_fog_transmittance");
    const std::string line = Missing(200, many, {"filmgrain.dds"});
    EXPECT_LT(line.size(), 600u) << line;
    EXPECT_NE(line.find(" more): the headless layer has no programs"), std::string::npos) << line;
    EXPECT_NE(line.find("(their slots stay empty)"), std::string::npos) << line;

    // A short buffer is cut, terminated.
    EXPECT_EQ(Missing(3, {"video"}, {}, 13), "sample data:");
}

// The line's shader names come from the renderer: the misses before the start-up takes them are
// only counted; later ones are logged as they happen, and the next take counts only them.
void TakeTheStartUpMisses() {
    EXPECT_EQ(renFindShader("alpha_fx.hlsl", 0, 1), nullptr);
    EXPECT_EQ(renFindShader("alpha_fx.hlsl", 1, 2), nullptr);
    EXPECT_EQ(renFindShader("alpha_fx.hlsl", 0, 1), nullptr); // the same name again
    EXPECT_EQ(renFindShader("beta.hlsl", 2, 0), nullptr);
    testing::internal::CaptureStderr();
    const renMissingShaders start = renTakeMissingShaders();
    EXPECT_EQ(renFindShader("gamma.hlsl", 1, 0), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(start.names, 3u);
    ASSERT_EQ(start.fileCount, 2u);
    EXPECT_STREQ(start.files[0], "alpha_fx");
    EXPECT_STREQ(start.files[1], "beta");
    EXPECT_EQ(err.find("alpha_fx"), std::string::npos) << "the start-up's misses are in the one line only";
    EXPECT_NE(err.find("no shader \"gamma_ps_00000000\""), std::string::npos) << err;
    const renMissingShaders later = renTakeMissingShaders();
    EXPECT_EQ(later.names, 1u);
    EXPECT_EQ(later.fileCount, 0u);
}

TEST(RunReport, TheStartUpLineTakesTheShaderMissesOnce) {
    apptest::RunInChild(&TakeTheStartUpMisses);
}

} // namespace
