// The program played from the sample's pad replay data/sample/replay/hero-walk.replay, which holds
// the left stick up for a few seconds once the level is up. Two runs of it, side by side, each
// capture one present, 60 frames apart, under the level's fixed overview camera: the run report
// says where the hero stood at each and how fast it moved, and the two pictures differ where its
// model was drawn in each.
#include "app/tests/gallery_picture.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

// Presents of the run (one a frame): the stick has been up for almost two seconds, the hero runs
// at full speed. Counted from the run's start like the replay's lines, not from the level's
// frame, which differs from run to run.
constexpr int kFirstCapture = 180;
constexpr int kFrameGap = 60;
constexpr float kFrameStep = 1.0f / 60.0f; // --fixed-step

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct HeroAtCapture {
    bool found = false;
    int frame = 0;
    float at[3] = {}, speed = 0.0f, target = 0.0f, screen[2] = {};
};

HeroAtCapture ParseHeroLine(const std::string& report) {
    HeroAtCapture out;
    const std::regex line(
        "capture: frame ([0-9]+): the hero stands at \\(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\\), "
        "moving at ([-0-9.]+) m/s \\(heading for ([-0-9.]+)\\), its feet drawn at "
        "\\(([-0-9.]+), ([-0-9.]+)\\) of the frame");
    std::smatch m;
    if (!std::regex_search(report, m, line)) return out;
    out.found = true;
    out.frame = std::stoi(m[1].str());
    for (int a = 0; a < 3; ++a) out.at[a] = std::stof(m[2 + a].str());
    out.speed = std::stof(m[5].str());
    out.target = std::stof(m[6].str());
    out.screen[0] = std::stof(m[7].str());
    out.screen[1] = std::stof(m[8].str());
    return out;
}

struct Picture {
    int width = 0, height = 0;
    unsigned char* pixels = nullptr;
    explicit Picture(const std::filesystem::path& path) {
        int channels = 0;
        pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    }
    ~Picture() { stbi_image_free(pixels); }
};

// The part of the frame the hero's model covers above its feet: a standing body a couple of
// metres off, some 14% of the frame's height.
apptest::GalleryRegion ModelRegion(const float feet[2]) {
    return {feet[0] - 0.03f, feet[0] + 0.03f, feet[1] - 0.14f, feet[1] + 0.01f};
}

TEST(HeroWalkRun, APadReplaysStickWalksTheHeroByItsLocomotionSpeedAndTwoCapturesShowItAtTwoPlaces) {
    const std::filesystem::path binary = std::filesystem::path(WYRM_SAMPLE_ROOT) / "wyrmfall";
    if (!std::filesystem::exists(binary)) GTEST_SKIP() << "the program is not built";
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("wyrm-hero-walk-" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    const int captures[2] = {kFirstCapture, kFirstCapture + kFrameGap};
    std::string command;
    for (int i = 0; i < 2; ++i) {
        const std::filesystem::path dir = base / std::to_string(i);
        // The test frame's window: a full-size frame rasterised headless takes minutes a run.
        std::filesystem::create_directories(dir / "save" / "Wyrmfall" / "0");
        std::ofstream(dir / "save" / "Wyrmfall" / "0" / "settings.ini")
            << "[Settings]\r\nWindowWidth=480\r\nWindowHeight=270\r\n";
        command += "(ASAN_OPTIONS=detect_leaks=0 '" + binary.string() +
                   "' 0 --fixed-step --no-limit --overview --replay '" WYRM_SOURCE_ROOT
                   "/data/sample/replay/hero-walk.replay' --capture " +
                   std::to_string(captures[i]) + " --save-dir '" + (dir / "save").string() + "' > '" +
                   (dir / "report.txt").string() + "' 2>&1; echo $? > '" + (dir / "status").string() +
                   "') & ";
    }
    command += "wait";
    ASSERT_EQ(std::system(command.c_str()), 0);

    HeroAtCapture hero[2];
    for (int i = 0; i < 2; ++i) {
        const std::filesystem::path dir = base / std::to_string(i);
        const std::string report = ReadFile(dir / "report.txt");
        EXPECT_EQ(std::atoi(ReadFile(dir / "status").c_str()), 0)
            << report.substr(report.size() > 6000 ? report.size() - 6000 : 0);
        hero[i] = ParseHeroLine(report);
        ASSERT_TRUE(hero[i].found) << "no hero line at the capture\n" << report;
    }
    EXPECT_EQ(hero[1].frame - hero[0].frame, kFrameGap);
    const float seconds = float(hero[1].frame - hero[0].frame) * kFrameStep;
    // Both captures fall in the stick's full run: the hero moves at the speed its locomotion heads
    // for, and the walk between them is that speed for the frames between.
    for (const HeroAtCapture& h : hero) {
        EXPECT_GT(h.target, 1.0f) << "the full stick asks for a run";
        EXPECT_NEAR(h.speed, h.target, 0.1f * h.target) << "at full speed by frame " << h.frame;
    }
    const float dx = hero[1].at[0] - hero[0].at[0], dz = hero[1].at[2] - hero[0].at[2];
    const float walked = std::sqrt(dx * dx + dz * dz);
    const float expected = 0.5f * (hero[0].target + hero[1].target) * seconds;
    EXPECT_NEAR(walked, expected, 0.15f * expected)
        << "from (" << hero[0].at[0] << ", " << hero[0].at[2] << ") to (" << hero[1].at[0] << ", "
        << hero[1].at[2] << ")";
    EXPECT_NEAR(hero[1].at[1], hero[0].at[1], 0.1f) << "on the floor";

    // The pictures: the hero drawn at two places, apart by more than its width on the screen, and
    // the two frames differ where it stands in each.
    const Picture first(base / "0" / "save" / ("capture_" + std::to_string(captures[0]) + ".png"));
    const Picture second(base / "1" / "save" / ("capture_" + std::to_string(captures[1]) + ".png"));
    ASSERT_NE(first.pixels, nullptr);
    ASSERT_NE(second.pixels, nullptr);
    ASSERT_EQ(first.width, second.width);
    ASSERT_EQ(first.height, second.height);
    const float apart =
        std::hypot(hero[1].screen[0] - hero[0].screen[0], hero[1].screen[1] - hero[0].screen[1]);
    EXPECT_GT(apart, 0.06f) << "the feet drawn at (" << hero[0].screen[0] << ", " << hero[0].screen[1]
                            << ") and (" << hero[1].screen[0] << ", " << hero[1].screen[1] << ")";
    for (const HeroAtCapture& h : hero) {
        const apptest::GalleryRegion region = ModelRegion(h.screen);
        const float pixels =
            (region[1] - region[0]) * float(first.width) * (region[3] - region[2]) * float(first.height);
        const uint64_t changed =
            apptest::ChangedPixels(first.pixels, second.pixels, first.width, first.height, region);
        EXPECT_GT(float(changed), 0.1f * pixels) << "where the hero stands at frame " << h.frame;
    }
    // Elsewhere the overview holds still, but for the lantern's sparks and the level's walker.
    const uint64_t all = apptest::ChangedPixels(first.pixels, second.pixels, first.width, first.height,
                                                {0.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_LT(float(all), 0.2f * float(first.width) * float(first.height));
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(base); // else kept for a look
}

} // namespace
