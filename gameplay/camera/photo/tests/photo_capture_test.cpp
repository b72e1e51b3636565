// Photo-mode captures: a photo written on the second frame after the button under the first free
// name, failures reported as failures, a sequence's numbering, frames and jitter, a video window.
#include "gameplay/camera/photo/tests/photo_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace photo;
using phototest::PhotoFixture;

// Tests begin with photo mode already entered and one update run, so a button press in a test body
// reaches a running photo mode. A press and the frames after it are separate steps: Press only
// raises the capture state, and the later capture steps advance it.
class PhotoCaptureTest : public PhotoFixture {
protected:
    void SetUp() override {
        PhotoFixture::SetUp();
        world_.folder = "/pictures";
        PhotoMode_Enter();
        PhotoMode_Update();
    }
    // Held for a single update and then released. The release moves the pressed bits into the pad
    // history without running another update, so a later Press counts as a new press. No capture
    // step runs here, so the caller still has to finish the button's frame.
    void Press() {
        world_.Buttons(1u << 6);
        PhotoMode_Update();
        world_.Buttons(0);
    }
    // The three calls keep the order of a game frame: input first, then the capture step, then the
    // notice that the frame's capture work is over.
    void Frame() {
        PhotoMode_Update();
        PhotoMode_CaptureStep();
        PhotoMode_PostCaptureFinished();
    }
    // Counts over all events noted since the list was last cleared, so a test with several
    // captures must clear it between them.
    int Finished() const {
        int n = 0;
        for (int32_t e : world_.events) n += e == kEventCaptureFinished;
        return n;
    }
};

TEST_F(PhotoCaptureTest, PhotoIsWrittenUnderTheFirstFreeNameTwoFramesAfterTheButton) {
    // Number 0 is taken, so the search has to move on to number 1.
    world_.existing["/pictures/Screenshot00000000.png"] = true;
    Press();
    PhotoMode_CaptureStep(); // the button's frame: 1 -> 2
    PhotoMode_PostCaptureFinished();
    Frame(); // 2 -> 3
    // Two capture steps have run and the state is 3, yet the file appears only in the third step.
    EXPECT_TRUE(world_.written.empty());
    Frame(); // 3: written
    ASSERT_EQ(world_.written, std::vector<std::string>{"/pictures/Screenshot00000001.png"});
    EXPECT_EQ(Finished(), 1);
    EXPECT_FALSE(PhotoMode_IsCapturing());
    EXPECT_FALSE(world_.filtering); // the capture's filtering override ends with it
    EXPECT_TRUE(PhotoMode_IsActive());
}

TEST_F(PhotoCaptureTest, FailureIsNeverReportedAsFinished) {
    struct Case {
        const char* what;
        const char* folder;
        bool writes;
    };
    for (const Case& c : {Case{"no folder", "", true}, Case{"write refused", "/pictures", false}}) {
        world_.folder = c.folder;
        world_.writeOk = c.writes;
        // Without this the second case would also count the first case's events.
        world_.events.clear();
        Press();
        // A successful photo needs three capture steps; the fourth frame gives a late finished
        // event the chance to show up.
        for (int i = 0; i < 4; ++i) Frame();
        EXPECT_EQ(Finished(), 0) << c.what;
        EXPECT_TRUE(PhotoMode().captureFailed) << c.what;
        EXPECT_FALSE(PhotoMode_IsCapturing()) << c.what;
    }
}

TEST_F(PhotoCaptureTest, SequenceTakesTheNextNumberAndJittersEachFrame) {
    // Taken sequences are recognised by their first image. Numbers 0 and 1 have one, so the new
    // sequence becomes number 2.
    world_.existing["/pictures/Screenshotsequence0000_0000.png"] = true;
    world_.existing["/pictures/Screenshotsequence0001_0000.png"] = true;
    world_.Buttons(1u << 9);
    // Button 9 is now in both the history and the current bits, while button 6 is new: a press of
    // 6 with 9 held, which opens the menu and picks the sequence mode.
    world_.Buttons((1u << 9) | (1u << 6));
    PhotoMode_Update();
    world_.Buttons(0);
    EXPECT_TRUE(PhotoMode().menuOpen);
    EXPECT_EQ(PhotoMode().captureMode, kCaptureSequence);
    EXPECT_EQ(PhotoMode().sequenceNumber, 2);
    int frames = 0;
    // The limit ends the loop if the capture never finishes; a complete run takes 3 * 64 = 192
    // passes.
    while (PhotoMode_IsCapturing() && frames < 400) {
        Frame();
        ++frames;
        if (PhotoMode().sequenceFrame == 9) {
            // Starting from 0 shows that the call really fills in both offsets, since an untouched
            // value would fail the checks below.
            float x = 0, y = 0;
            PhotoMode_ApplySequenceJitter(&x, &y);
            EXPECT_FLOAT_EQ(x, 0.125f);
            EXPECT_FLOAT_EQ(y, 0.125f);
        }
    }
    EXPECT_EQ(frames, 3 * kSequenceFrames); // three capture steps an image, the button's frame first
    ASSERT_EQ(world_.written.size(), size_t(kSequenceFrames));
    EXPECT_EQ(world_.written.front(), "/pictures/Screenshotsequence0002_0000.png");
    EXPECT_EQ(world_.written.back(), "/pictures/Screenshotsequence0002_0063.png");
    EXPECT_EQ(Finished(), 1);
    // The sequence mode lasts for one capture, after which a plain press takes a photo again.
    EXPECT_EQ(PhotoMode().captureMode, kCapturePhoto);
}

TEST_F(PhotoCaptureTest, VideoRecordsUntilTheButtonAgain) {
    PhotoMode_SetCaptureMode(kCaptureVideo);
    Press();
    // Five frames are more than the start-up needs, so state 4 is seen to hold while recording
    // goes on.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(PhotoMode().captureState, 4);
    Press();
    EXPECT_EQ(PhotoMode().captureState, 5);
    // One capture step after the second press is enough to close the video and report it.
    PhotoMode_CaptureStep();
    PhotoMode_PostCaptureFinished();
    EXPECT_FALSE(PhotoMode_IsCapturing());
    EXPECT_EQ(Finished(), 1);
}

TEST_F(PhotoCaptureTest, RealFolderGetsAFreshFileAndExistingOnesAreKept) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("photo_capture_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "Screenshot00000000.png") << "keep"; }
    // An unreadable file is still taken.
    { std::ofstream(dir / "Screenshot00000001.png") << "keep"; }
    std::filesystem::permissions(dir / "Screenshot00000001.png", std::filesystem::perms::none);
    // Static, so that the lambda below can use it without a capture.
    static std::string folder;
    folder = dir.string();
    host_.fileExists = nullptr; // the real check
    host_.captureFolder = [](char* out, size_t size) {
        std::snprintf(out, size, "%s", folder.c_str());
        return true;
    };
    // The host is handed over again because its fields changed after SetUp.
    PhotoMode_SetHost(&host_);
    char path[256];
    ASSERT_TRUE(PhotoMode_FindFreeScreenshotName(path, sizeof path));
    EXPECT_EQ(std::string(path), (dir / "Screenshot00000002.png").string());
    std::filesystem::permissions(dir / "Screenshot00000001.png", std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir);
}

} // namespace
