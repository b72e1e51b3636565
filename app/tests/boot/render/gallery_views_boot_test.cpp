// The running sample (the shared run "pixels", app/tests/sample_run.h): the gallery's pictures of
// chosen views (scripts/gallery.sh's list: the release game with `--look`) are what the game draws
// from those views. Once the shrine's pixels are read (the boxes at rest, the shrine's script still
// held, so the shrine stands where it was placed), the part fixes the game camera at each listed
// view in turn, lets the frame settle, captures the present and gives the blend back; each capture
// is compared with its kept picture as the level's is.
#include "app/boot/program_entry.h"
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/gallery_picture.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "gameobjects/go_game_object.h"
#include "render/dx11/dx_render_thread.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace gallery_views_boot {
namespace {

// A picture of the list with a fixed view: "name|frames|capture|eye and target|what it shows".
struct GalleryView {
    std::string name;
    float eye[3], at[3];
};

std::vector<GalleryView> ReadGalleryViews() {
    std::vector<GalleryView> views;
    std::ifstream script(WYRM_SOURCE_ROOT "/scripts/gallery.sh");
    const std::regex line(R"re(^\s*"([a-z]+)\|[0-9]+\|[^|]+\|([-0-9.,]+)\|)re");
    for (std::string text; std::getline(script, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        GalleryView view{m[1].str(), {}, {}};
        float* values[6] = {&view.eye[0], &view.eye[1], &view.eye[2], &view.at[0], &view.at[1], &view.at[2]};
        const std::string numbers = m[2].str();
        if (std::sscanf(numbers.c_str(), "%f,%f,%f,%f,%f,%f", values[0], values[1], values[2], values[3],
                        values[4], values[5]) == 6)
            views.push_back(view);
    }
    return views;
}

constexpr int kTurn = 1;                   // after the shrine's pixels; before the decal hides its owner
constexpr uint32_t kFramesToSettle = 12;   // after the camera moved: the frame's history follows it
constexpr uint32_t kFramesOfTheTurn = 400; // at most

// Where the view draws the walking bodies, whose pose the kept picture caught at another moment of
// their walk: left out of the comparison (SkinnedBodiesBoot reads the bodies).
struct SkippedRegions {
    uint32_t count = 0;
    float boxes[2][4] = {};
};

struct Capture {
    bool fixed = false;   // the camera took the view
    bool written = false; // its present was captured
    uint32_t armedAt = 0;
    SkippedRegions bodies;
    char path[512] = {};
};

SkippedRegions WalkingBodies() {
    SkippedRegions out;
    for (const std::array<float, 4>& box :
         apptest::WalkingBodyRegions({apptest::SampleHero(), apptest::SampleLevelObject("GO_Shrine")})) {
        if (out.count == 2) break;
        std::copy(box.begin(), box.end(), out.boxes[out.count++]);
    }
    return out;
}

std::vector<GalleryView> g_views;
std::vector<Capture> g_captures;
size_t g_current = 0;
uint32_t g_movedAt = 0;
bool g_released = false;

void Prepare() {
    g_views = ReadGalleryViews();
    g_captures.assign(g_views.size(), Capture{});
    for (size_t i = 0; i < g_views.size(); ++i)
        std::snprintf(g_captures[i].path, sizeof g_captures[i].path, "%s/gallery_%s.png",
                      apptest::QuietRunSaveDir(), g_views[i].name.c_str());
    g_current = 0;
    g_movedAt = 0;
    g_released = false;
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (g_released) return;
    if (g_current == g_views.size()) {
        CameraServices_ClearFixedView();
        g_released = true;
        return;
    }
    Capture& capture = g_captures[g_current];
    if (g_movedAt == 0) {
        capture.fixed = CameraServices_SetFixedView(g_views[g_current].eye, g_views[g_current].at);
        g_movedAt = Frame_Number();
        return;
    }
    if (capture.armedAt == 0) {
        if (Frame_Number() < g_movedAt + kFramesToSettle) return;
        DxGetRenderThread().WaitAllPresented();
        DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, capture.path);
        capture.armedAt = Frame_Number();
        capture.bodies = WalkingBodies();
        return;
    }
    if (!DxPresentCaptureWritten()) return;
    capture.written = true;
    ++g_current;
    g_movedAt = 0;
}

bool Done() {
    return g_released || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn;
}

struct PictureSize {
    int width, height;
};

void Finish(apptest::SampleRecord& record) {
    CameraServices_ClearFixedView();
    record.Put("gallery views.count", static_cast<uint32_t>(g_views.size()));
    for (size_t i = 0; i < g_views.size(); ++i) {
        const std::string key = "gallery views." + g_views[i].name;
        record.Put(key + ".fixed", g_captures[i].fixed);
        record.Put(key + ".bodies", g_captures[i].bodies);
        PictureSize size{};
        int channels = 0;
        unsigned char* pixels = g_captures[i].written
                                    ? stbi_load(g_captures[i].path, &size.width, &size.height, &channels, 4)
                                    : nullptr;
        record.Put(key + ".size", size);
        record.PutArray(key, pixels, pixels != nullptr ? size_t(size.width) * size_t(size.height) * 4 : 0);
        stbi_image_free(pixels);
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"pixels", "gallery views", kTurn, &Prepare, &Observe, &Done, &Finish});

// Each listed view's kept picture against this run's capture of it. Close up, the glyphs' and the
// rings' edges are long, and the two builds and sizes put them a pixel apart (past 48 in a channel:
// 6, 317 and 267 pixels of the boxes, the sign and the shrine), so a pixel differs here only when its
// kept value lies outside what the capture holds within one pixel (0 of each); at most 0.05% of the
// frame (64 pixels) may. A missing or moved object differs in its whole inside.
TEST(GalleryViewsBoot, EachListedViewsPictureIsWhatTheGameDrawsFromThere) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    const std::vector<GalleryView> views = ReadGalleryViews();
    ASSERT_GE(views.size(), 3u)
        << "scripts/gallery.sh lists the boxes, the sign and the shrine with their views";
    ASSERT_EQ(record.Get<uint32_t>("gallery views.count"), views.size());
    for (const GalleryView& view : views) {
        SCOPED_TRACE(view.name);
        const std::string key = "gallery views." + view.name;
        EXPECT_TRUE(record.Get<bool>(key + ".fixed")) << "the camera did not take the view";
        const PictureSize size = record.Get<PictureSize>(key + ".size");
        const std::vector<unsigned char> shown = record.Array<unsigned char>(key);
        ASSERT_FALSE(shown.empty()) << "the run wrote no capture of the view";
        const std::string kept = std::string(WYRM_SOURCE_ROOT "/docs/gallery/") + view.name + ".png";
        const SkippedRegions bodies = record.Get<SkippedRegions>(key + ".bodies");
        std::vector<apptest::GalleryRegion> skipped;
        for (uint32_t b = 0; b < bodies.count && b < 2; ++b)
            skipped.push_back(
                {bodies.boxes[b][0], bodies.boxes[b][1], bodies.boxes[b][2], bodies.boxes[b][3]});
        const apptest::GalleryComparison c =
            apptest::CompareWithGalleryPicture(kept, shown, size.width, size.height, skipped);
        ASSERT_TRUE(c.read) << kept << " is not there, or not a multiple of the test frame";
        std::printf(
            "gallery: %llu of %llu pixels differ from docs/gallery/%s.png past %d, %llu beyond a pixel's "
            "shift (%zu walking bodies left out)\n",
            static_cast<unsigned long long>(c.differing), static_cast<unsigned long long>(c.pixels),
            view.name.c_str(), apptest::kGalleryChannelTolerance,
            static_cast<unsigned long long>(c.differingNearby), skipped.size());
        EXPECT_LE(c.differingNearby * 10000, c.pixels * 5)
            << kept
            << " no longer shows what the game draws from its view (scripts/gallery.sh makes it again)";
    }
}

// The comparison itself: a square a pixel to the side counts only in the strict count; a missing
// square counts in both, its whole inside beyond a pixel's shift.
TEST(GalleryViewsBoot, AShapeAPixelApartIsToleratedAMissingOneIsNot) {
    constexpr int kW = 24, kH = 16, kScale = 2;
    const auto picture = [](int w, int h, int x0, int y0, int side) {
        std::vector<unsigned char> p(size_t(w) * size_t(h) * 4, 128);
        for (int y = y0; y < y0 + side; ++y)
            for (int x = x0; x < x0 + side; ++x)
                for (int c = 0; c < 3; ++c) p[(size_t(y) * size_t(w) + size_t(x)) * 4 + c] = c == 2 ? 96 : 20;
        return p;
    };
    const std::vector<unsigned char> kept =
        picture(kW * kScale, kH * kScale, 8 * kScale, 4 * kScale, 6 * kScale);
    const apptest::GalleryComparison same =
        apptest::ComparePictures(kept.data(), kW * kScale, kH * kScale, picture(kW, kH, 8, 4, 6), kW, kH);
    ASSERT_TRUE(same.read);
    EXPECT_EQ(same.differing, 0u);
    const apptest::GalleryComparison shifted =
        apptest::ComparePictures(kept.data(), kW * kScale, kH * kScale, picture(kW, kH, 9, 4, 6), kW, kH);
    EXPECT_EQ(shifted.differing, 12u) << "a column of 6 gained and one lost";
    EXPECT_EQ(shifted.differingNearby, 0u);
    const apptest::GalleryComparison missing =
        apptest::ComparePictures(kept.data(), kW * kScale, kH * kScale, picture(kW, kH, 0, 0, 0), kW, kH);
    EXPECT_EQ(missing.differing, 36u);
    EXPECT_EQ(missing.differingNearby, 36u);
    EXPECT_FALSE(apptest::ComparePictures(kept.data(), kW * kScale, kH * kScale, picture(kW - 1, kH, 0, 0, 0),
                                          kW - 1, kH)
                     .read)
        << "sizes that are not a whole multiple";
}

} // namespace
} // namespace gallery_views_boot
