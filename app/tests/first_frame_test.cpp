// The first presented frame, end to end: the program boots the sample data, presents three
// frames and writes the third as a PNG. The frame clear fills the frame buffer, and the gamma
// pass, whose shader pair the system package carries, draws it into the presented buffer through
// the brightness curve (the default brightness, 50, is the power 1): the presented picture is
// the clear colour everywhere, and the log reports no missing gamma shader. What the curve does
// at other brightnesses is the renderer's pass test, with the same gamma program. The same run
// takes a screenshot through the screenshot pass after frame 1: the frame buffer as it stands
// before the gamma pass, the clear colour, in "Pictures/Wyrmfall" of the save folder.
#include "app/tests/app_test_support.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(FirstFrame, TheThirdPresentIsTheClearedFrameThroughTheGammaPass) {
    const std::filesystem::path binary = std::filesystem::path(WYRM_SAMPLE_ROOT) / "wyrmfall";
    if (!std::filesystem::exists(binary)) GTEST_SKIP() << "the program is not built";
    const std::filesystem::path save =
        std::filesystem::temp_directory_path() / ("wyrm-first-frame-" + std::to_string(getpid()));
    std::filesystem::remove_all(save);
    std::filesystem::create_directories(save);
    const std::filesystem::path log = save / "run.log";
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 '" + binary.string() + "' 3 --fixed-step --no-limit " +
        "--capture 3 --screenshot 1 --quiet --save-dir '" + save.string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    apptest::NoteBoot(3, false);
    ASSERT_EQ(status, 0);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("no shader \"gammaadjust"), std::string::npos) << text;
    const std::string png = (save / "capture_3.png").string();
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << png;
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    // (0.1, 0.2, 0.1, 1.0) in 8 bits, everywhere.
    size_t wrong = 0;
    for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
        const unsigned char* p = pixels + i * 4;
        if (p[0] < 25 || p[0] > 26 || p[1] < 51 || p[1] > 52 || p[2] < 25 || p[2] > 26 || p[3] != 255)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    stbi_image_free(pixels);

    std::vector<std::filesystem::path> shots;
    for (const auto& entry : std::filesystem::directory_iterator(save / "Pictures" / "Wyrmfall"))
        if (entry.path().filename().string().rfind("ScreenShot-", 0) == 0) shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 1u);
    pixels = stbi_load(shots[0].c_str(), &width, &height, &channels, 0);
    ASSERT_NE(pixels, nullptr) << shots[0];
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(channels, 3);
    wrong = 0;
    for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
        const unsigned char* p = pixels + i * 3;
        if (p[0] != 25 || p[1] != 51 || p[2] != 25) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    stbi_image_free(pixels);
    std::filesystem::remove_all(save);
}

} // namespace
