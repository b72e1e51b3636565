// The program played from the sample's pad replay data/sample/replay/hero-walk.replay, which holds
// the left stick up and right for a few seconds once the level is up, then down and right. One run
// of it, under the level's fixed overview camera and at a small headless frame (the CPU rasteriser
// under the sanitizers draws a full-size frame in seconds), captures two presents 60 frames apart
// in the first hold and one late in the second: the run report says, at each, where the hero stood
// and faced, what its move input asked for and how fast it moved, and the first two pictures differ
// where its model was drawn in each.
#include "app/tests/gallery_picture.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace hero_walk_run {
namespace {

// Presents of the run (one a frame), counted from the run's start like the replay's lines, not
// from the level's frame, which differs from run to run: the stick has been up for well over a
// second at the first, so the hero's speed has settled. The third comes a second into the second
// hold.
constexpr int kCaptures[3] = {150, 210, 270};
constexpr float kFrameStep = 1.0f / 60.0f; // --fixed-step
constexpr int kWidth = 160, kHeight = 90;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct HeroAtCapture {
    bool found = false;
    int frame = 0;
    float at[3] = {}, facing[2] = {}, speed = 0.0f, target = 0.0f, move[3] = {}, speedClass = 0.0f,
          screen[2] = {};
};

// The run's hero lines in order, one a capture (the frame a present shows is the main thread's
// frame, which need not be the present's number).
std::vector<HeroAtCapture> ParseHeroLines(const std::string& report) {
    std::vector<HeroAtCapture> out;
    const std::string number = "([-0-9.]+)";
    const std::regex line("capture: frame ([0-9]+): the hero stands at \\(" + number + ", " + number + ", " +
                          number + "\\) facing \\(" + number + ", " + number + "\\), moving at " + number +
                          " m/s \\(heading for " + number + "\\), its move input \\(" + number + ", " +
                          number + "\\) of " + number + " at speed class " + number +
                          ", its feet drawn at \\(" + number + ", " + number + "\\) of the frame");
    for (std::sregex_iterator m(report.begin(), report.end(), line), end; m != end; ++m) {
        float v[13];
        for (int i = 0; i < 13; ++i) v[i] = std::strtof((*m)[2 + i].str().c_str(), nullptr);
        HeroAtCapture h;
        h.found = true;
        h.frame = std::atoi((*m)[1].str().c_str());
        std::copy(v, v + 3, h.at);
        std::copy(v + 3, v + 5, h.facing);
        h.speed = v[5];
        h.target = v[6];
        std::copy(v + 7, v + 10, h.move);
        h.speedClass = v[10];
        std::copy(v + 11, v + 13, h.screen);
        out.push_back(h);
    }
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
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

// The part of the frame the hero's model covers above its feet: a standing body a few metres off,
// some 14% of the frame's height. The walk cycle's pelvis carries its root motion (up to 1.6 m over
// a cycle along the model's -z, the way it faces), which the body is drawn with, so across the screen the
// body may stand that far to either side of its object once the hero turns to face its walk.
apptest::GalleryRegion ModelRegion(const float feet[2]) {
    return {feet[0] - 0.08f, feet[0] + 0.08f, feet[1] - 0.14f, feet[1] + 0.03f};
}

struct HeroWalk {
    std::filesystem::path base;
    int status = -1;
    std::string report;
    HeroAtCapture hero[3];
    std::unique_ptr<Picture> picture[3];
};

class HeroWalkRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        run_ = new HeroWalk;
        const std::filesystem::path binary = std::filesystem::path(WYRM_SAMPLE_ROOT) / "wyrmfall";
        if (!std::filesystem::exists(binary)) return;
        run_->base = std::filesystem::temp_directory_path() / ("wyrm-hero-walk-" + std::to_string(getpid()));
        std::filesystem::remove_all(run_->base);
        std::filesystem::create_directories(run_->base);
        const std::string command =
            "ASAN_OPTIONS=detect_leaks=0 '" + binary.string() + "' 0 --fixed-step --no-limit --overview " +
            "--frame-size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
            " --replay '" WYRM_SOURCE_ROOT "/data/sample/replay/hero-walk.replay' --capture " +
            std::to_string(kCaptures[0]) + " --capture " + std::to_string(kCaptures[1]) + " --capture " +
            std::to_string(kCaptures[2]) + " --save-dir '" + (run_->base / "save").string() + "' > '" +
            (run_->base / "report.txt").string() + "' 2>&1";
        const int status = std::system(command.c_str());
        run_->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run_->report = ReadFile(run_->base / "report.txt");
        const std::vector<HeroAtCapture> lines = ParseHeroLines(run_->report);
        for (int i = 0; i < 3; ++i) {
            if (size_t(i) < lines.size()) run_->hero[i] = lines[size_t(i)];
            run_->picture[i] = std::make_unique<Picture>(
                run_->base / "save" / ("capture_" + std::to_string(kCaptures[i]) + ".png"));
        }
    }
    static void TearDownTestSuite() {
        // A failed run keeps its report and pictures for a look.
        if (!run_->base.empty() && !failed_) std::filesystem::remove_all(run_->base);
        delete run_;
        run_ = nullptr;
    }
    void SetUp() override {
        if (run_->base.empty()) GTEST_SKIP() << "the program is not built";
    }
    void TearDown() override { failed_ = failed_ || HasFailure(); }

    std::string Tail() const {
        const std::string& r = run_->report;
        return r.substr(r.size() > 6000 ? r.size() - 6000 : 0);
    }

    static inline HeroWalk* run_ = nullptr;
    static inline bool failed_ = false;
};

TEST_F(HeroWalkRun, OneRunTakesBothCapturesAtItsFrameSizeAndTheHerosMoveInputAnswersTheStick) {
    ASSERT_EQ(run_->status, 0) << Tail();
    for (int i = 0; i < 2; ++i) {
        const HeroAtCapture& h = run_->hero[i];
        ASSERT_TRUE(h.found) << "no hero line for capture " << kCaptures[i] << "\n" << Tail();
        ASSERT_NE(run_->picture[i]->pixels, nullptr) << "capture " << kCaptures[i];
        EXPECT_EQ(run_->picture[i]->width, kWidth);
        EXPECT_EQ(run_->picture[i]->height, kHeight);
        // The stick fully up and right, read in the overview camera's ground frame (it looks along
        // +z, its right is -x): the player's update ran with it and asks for a full-speed move.
        EXPECT_NEAR(h.move[0], -0.7071f, 0.05f) << "frame " << h.frame;
        EXPECT_NEAR(h.move[1], 0.7071f, 0.05f) << "frame " << h.frame;
        EXPECT_NEAR(h.move[2], 1.0f, 0.01f) << "the full deflection";
        EXPECT_EQ(h.speedClass, 4.0f) << "the full deflection's speed class";
        EXPECT_GT(h.target, 1.0f) << "the locomotion heads for a run";
        EXPECT_GT(h.screen[0], 0.0f);
        EXPECT_LT(h.screen[0], 1.0f);
        EXPECT_GT(h.screen[1], 0.0f);
        EXPECT_LT(h.screen[1], 1.0f);
    }
    EXPECT_EQ(run_->hero[1].frame - run_->hero[0].frame, kCaptures[1] - kCaptures[0]) << "a present a frame";
    EXPECT_EQ(run_->report.find("was not written"), std::string::npos) << Tail();
}

// The hero's ground state record translates it by the pad at its data's running speed, which is
// what its locomotion heads for.
TEST_F(HeroWalkRun, TheHeroWalksByItsLocomotionSpeedAndTheCapturesShowItAtTwoPlaces) {
    ASSERT_EQ(run_->status, 0) << Tail();
    const HeroAtCapture* hero = run_->hero;
    ASSERT_TRUE(hero[0].found && hero[1].found) << Tail();
    const float seconds = float(hero[1].frame - hero[0].frame) * kFrameStep;
    // Both captures fall in the stick's full run: the hero moves at the speed its locomotion heads
    // for, and the walk between them is that speed for the frames between.
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(hero[i].speed, hero[i].target, 0.1f * hero[i].target)
            << "at full speed by frame " << hero[i].frame;
    const float dx = hero[1].at[0] - hero[0].at[0], dz = hero[1].at[2] - hero[0].at[2];
    const float walked = std::sqrt(dx * dx + dz * dz);
    const float expected = 0.5f * (hero[0].target + hero[1].target) * seconds;
    EXPECT_NEAR(walked, expected, 0.15f * expected)
        << "from (" << hero[0].at[0] << ", " << hero[0].at[2] << ") to (" << hero[1].at[0] << ", "
        << hero[1].at[2] << ")";
    EXPECT_NEAR(hero[1].at[1], hero[0].at[1], 0.1f) << "on the floor";

    // The pictures: the hero drawn at two places, apart by more than its width on the screen, and
    // the two frames differ where it stands in each.
    const Picture& first = *run_->picture[0];
    const Picture& second = *run_->picture[1];
    ASSERT_TRUE(first.pixels != nullptr && second.pixels != nullptr);
    const float apart =
        std::hypot(hero[1].screen[0] - hero[0].screen[0], hero[1].screen[1] - hero[0].screen[1]);
    EXPECT_GT(apart, 0.06f) << "the feet drawn at (" << hero[0].screen[0] << ", " << hero[0].screen[1]
                            << ") and (" << hero[1].screen[0] << ", " << hero[1].screen[1] << ")";
    // The body covers a standing figure's box (0.06 of the frame wide, 0.15 high) wherever in the
    // wider region its drawn walk carries it: a tenth of that box changed.
    const float bodyPixels = 0.06f * float(kWidth) * 0.15f * float(kHeight);
    for (int i = 0; i < 2; ++i) {
        const apptest::GalleryRegion region = ModelRegion(hero[i].screen);
        const uint64_t changed = apptest::ChangedPixels(first.pixels, second.pixels, kWidth, kHeight, region);
        EXPECT_GT(float(changed), 0.1f * bodyPixels) << "where the hero stands at frame " << hero[i].frame;
    }
    // Elsewhere the overview holds still, but for the lantern's sparks and the level's walker.
    const uint64_t all =
        apptest::ChangedPixels(first.pixels, second.pixels, kWidth, kHeight, {0.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_LT(float(all), 0.2f * float(kWidth) * float(kHeight));
}

// The hero's ground record turns it by the pad: a second after the stick is set, the hero faces
// where the stick walks it, for the first hold and for the quarter turn of the second.
TEST_F(HeroWalkRun, TheHeroTurnsToFaceTheWayTheStickWalksIt) {
    ASSERT_EQ(run_->status, 0) << Tail();
    const struct {
        int capture;
        float walk[2]; // the stick's direction in the overview camera's ground frame
    } cases[] = {
        {1, {-0.7071f, 0.7071f}},  // up and right
        {2, {-0.7071f, -0.7071f}}, // down and right
    };
    auto degreesApart = [](const float a[2], const float b[2]) {
        const float c = (a[0] * b[0] + a[1] * b[1]) / (std::hypot(a[0], a[1]) * std::hypot(b[0], b[1]));
        return std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.29578f;
    };
    for (const auto& c : cases) {
        const HeroAtCapture& h = run_->hero[c.capture];
        ASSERT_TRUE(h.found) << "no hero line for capture " << kCaptures[c.capture] << "\n" << Tail();
        EXPECT_NEAR(h.move[0], c.walk[0], 0.05f) << "frame " << h.frame;
        EXPECT_NEAR(h.move[1], c.walk[1], 0.05f) << "frame " << h.frame;
        EXPECT_LT(degreesApart(h.facing, h.move), 3.0f)
            << "frame " << h.frame << ": facing (" << h.facing[0] << ", " << h.facing[1] << ")";
    }
    // The first hold's walk between its two captures goes the way the hero faces.
    const float walked[2] = {run_->hero[1].at[0] - run_->hero[0].at[0],
                             run_->hero[1].at[2] - run_->hero[0].at[2]};
    EXPECT_LT(degreesApart(run_->hero[1].facing, walked), 3.0f);
}

} // namespace
} // namespace hero_walk_run
