/*
 * Plays generated clips through the video player, and through the movie request that drives it,
 * with hooks standing in for the game. The fixture builds the file root, heaps, scheduler, frame
 * memory and device the player needs, and the hooks read and record through g_world. Frame is one
 * turn of the main loop: the decode callback starts a job on a thread with the render slot,
 * VideoPlayer_Update finishes it, and the test clock moves on. Movie cases call Movie_Update
 * between such frames, so the request's state and the player's frame counter advance in known
 * steps. Closing is spread over several updates, which is why tests keep updating after a stop.
 */
#include "cinematics/tests/video_readback.h"
#include "cinematics/video/movie.h"
#include "cinematics/video/video_gpu.h"
#include "cinematics/video/video_player.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "filesystem/mount.h"
#include "platform/input/pad_input_state.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/device.h"
#include "shim/video/test_view.h"
#include "shim/video/tests/video_test_files.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kRenderSlot = 10; // the render thread's scheduler slot

// Time as the codec sees it. It moves only when Frame adds to it, so a slow machine does not
// change which frame is due.
uint64_t g_now = 0;
uint64_t Clock() {
    return g_now;
}

// What the hooks answer and what they record. Each test has a fresh one, so counts and lists start
// empty.
struct World {
    int32_t aspect = 0;
    std::vector<int32_t> aspectSets;
    float step = 0.1f;
    PadInputState pad{};
    int32_t waits = 0;
    // The movie's neighbours.
    int32_t token = 0;
    bool inGame = true;
    bool paused = false;
    bool overlay = false;
    const char* death = "death";
    std::vector<std::string> materialsAsked;
    std::vector<std::pair<int32_t, uint64_t>> posts;
    d3d11::ID3D11Device* device = nullptr;
    int32_t pauseTimerStops = 0;
    int32_t reasonClears = 0;
};
// The hooks are lambdas without captures, so they find the current test's World through this
// pointer. It must be set before a hook can run and stay set until the player and the movie are
// shut down.
World* g_world = nullptr;

const VideoPlayerHooks kPlayerHooks = {
    [] { return g_world->device; },
    [] { ++g_world->waits; },
    [] { return g_world->aspect; },
    [](int32_t index) {
        g_world->aspect = index;
        g_world->aspectSets.push_back(index);
    },
    [] { return g_world->step; },
    [] { return &g_world->pad; },
};

// Only its address counts: it stands for the owner of the materials and is what Movie_StopIfIn is
// matched against.
int g_owner = 0;
const MovieHooks kMovieHooks = {
    [] { return &g_world->token; },
    [] { return g_world->inGame; },
    [] { return g_world->paused; },
    [] { return g_world->overlay; },
    [](const char* name) -> const void* {
        g_world->materialsAsked.emplace_back(name);
        return &g_owner;
    },
    [] { return g_world->death; },
    [] {
        ++g_world->pauseTimerStops;
        return true;
    },
    [] { ++g_world->reasonClears; },
    [](int32_t id, uint64_t a, uint64_t, uint64_t) { g_world->posts.emplace_back(id, a); },
};

// The player over a mount root with exec/cinematics of this test's, its heaps in a heap of the
// test's, a scheduler for the decode job and frame memory for its group.
class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_world = &world_;
        world_.pad.Construct();
        g_now = 1000000;
        video::test::SetClock(&Clock);
        video::test::Reset();
        // The folder and PUB_PATH have to exist before the file system starts, so that it can find
        // its root there.
        std::filesystem::create_directories(root_.Path() + "/exec/cinematics");
        setenv("PUB_PATH", root_.Path().c_str(), 1);
        ASSERT_TRUE(sysStartFileSystem());
        testsupport::StartSmallMemory();
        Scheduler_SetThreadSlot(0);
        schedulerBlock_ = std::aligned_alloc(16384, Scheduler_MemorySize(2));
        ASSERT_TRUE(Scheduler_Start(2, schedulerBlock_));
        heapBlock_ = std::aligned_alloc(16384, kHeapBytes);
        heap_ = Mem_CreateHeap(heapBlock_, kHeapBytes, "VideoTestHeap", nullptr);
        // Frame memory may already exist in the process. Only a region made here is released in
        // TearDown.
        ownFrames_ = FrameRegion_Current() == nullptr;
        if (ownFrames_) ASSERT_TRUE(FrameRegion_Init(1u << 20));
        ASSERT_EQ(d3d11::D3D11CreateDevice(nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                           d3d11::D3D11_SDK_VERSION, &world_.device, nullptr, nullptr),
                  d3d11::S_OK);
        VideoPlayer_InstallHooks(&kPlayerHooks);
        Movie_InstallHooks(&kMovieHooks);
        Mem_PushHeap(heap_); // the player's heaps are carved from the caller's
        const bool init = VideoPlayer_Init();
        // Popped before the result is checked, so a failed init does not leave the test's heap
        // pushed.
        Mem_PopHeap();
        ASSERT_TRUE(init);
        ASSERT_NE(VideoPlayer_Get().backend, nullptr);
    }
    void TearDown() override {
        // Stopping the movie and shutting the player down still need the hooks, the device, the
        // scheduler and the heap, so those go afterwards. The player's heaps lie inside heap_, and
        // each raw block is freed only after what lives in it has been taken down.
        Movie_Stop();
        VideoPlayer_Shutdown();
        if (world_.device != nullptr) world_.device->Release();
        Movie_State() = {};
        VideoPlayer_InstallHooks(nullptr);
        Movie_InstallHooks(nullptr);
        if (ownFrames_) FrameRegion_Release();
        Mem_DestroyHeap(heap_);
        std::free(heapBlock_);
        Scheduler_Shutdown();
        std::free(schedulerBlock_);
        sysStopFileSystem();
        unsetenv("PUB_PATH");
        video::test::SetClock(nullptr);
        EXPECT_EQ(video::test::OpenVideos(), 0);
        g_world = nullptr;
    }

    // Writes a 64 by 64 clip where the player looks for it, replacing one of the same name. The
    // header is returned so that PlanesShow can work out the expected picture.
    video::ContainerHeader Clip(const char* name, uint32_t frames, bool alpha = false) {
        const video::ContainerHeader header = videotest::Header(64, 64, frames, alpha, 25000);
        videotest::WriteFile(root_.Path() + "/exec/cinematics/" + name + ".bk2",
                             videotest::PatternVideo(header));
        return header;
    }

    // One frame of the main loop: the render thread's callback, then the main thread's step.
    void Frame() {
        RenderThread();
        VideoPlayer_Update();
        g_now += 40000;
    }

    // The decode callback on a thread of the render thread's slot.
    static void RenderThread() {
        // A thread of its own is needed because the scheduler slot belongs to the calling thread,
        // and the main one keeps slot 0. Joining here means the callback has returned before
        // VideoPlayer_Update runs.
        std::thread render([] {
            Scheduler_SetThreadSlot(kRenderSlot);
            VideoPlayer_StartFrameDecode();
        });
        render.join();
    }

    void HoldSkip(bool held) { world_.pad.recordA.buttons = world_.pad.recordB.buttons = held ? 0x20u : 0u; }

    static constexpr uint32_t kHeapBytes = 16u << 20;
    World world_;
    videotest::TempFolder root_;
    void* heapBlock_ = nullptr;
    void* schedulerBlock_ = nullptr;
    HeapZone* heap_ = nullptr;
    bool ownFrames_ = false;
};

TEST_F(VideoPlayerTest, PlaysEveryFrameThenStaysOnTheLast) {
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha" : "opaque");
        const video::ContainerHeader header = Clip("intro", 4, alpha);
        ASSERT_TRUE(VideoPlayer_Open("intro"));
        EXPECT_EQ(video::test::LastOpenFlags(), 0x100400u);
        EXPECT_TRUE(VideoPlayer_IsActive());
        EXPECT_TRUE(VideoPlayer_IsBuffered());
        EXPECT_EQ(VideoPlayer_HasAlpha(), alpha);
        VideoGpuDecoder* decoder = VideoPlayer_Get().decoder.load();
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->blocksX, 2u);
        EXPECT_TRUE(HeapZone_Contains(VideoPlayer_Get().cpuHeap, decoder)) << "the codec's memory";
        EXPECT_TRUE(HeapZone_Contains(VideoPlayer_Get().cpuHeap, VideoPlayer_Get().video.load()));

        // One Frame shows one video frame, counted from 1. PlanesShow counts from 0, so after
        // three rounds it is asked for frame 2.
        for (uint32_t frame = 1; frame <= 3; ++frame) {
            Frame();
            EXPECT_EQ(VideoPlayer_CurrentFrame(), frame);
        }
        // Frame 3's planes, rebuilt by the compute passes, read back from the plane textures.
        EXPECT_TRUE(videotest::PlanesShow(*decoder, header, 2));
        EXPECT_EQ(decoder->mapped.load(), nullptr);
        EXPECT_EQ(decoder->info.coefficientData[0], nullptr) << "the codec's pointers go with the upload";

        EXPECT_TRUE(VideoPlayer_IsPlaying());
        Frame();
        EXPECT_EQ(VideoPlayer_CurrentFrame(), 4u);
        EXPECT_FALSE(VideoPlayer_IsPlaying());
        Frame();
        EXPECT_EQ(VideoPlayer_CurrentFrame(), 4u);
        EXPECT_TRUE(VideoPlayer_IsOpen()) << "the player does not close a video on its own";
        VideoPlayer_Stop();
        // VideoPlayer_Stop only asks for the close; three updates are enough to carry it out.
        for (int i = 0; i < 3; ++i) VideoPlayer_Update();
        EXPECT_FALSE(VideoPlayer_IsOpen());
    }
    // Two clips of four frames make 8, so the extra Frame on the last picture decoded nothing.
    EXPECT_EQ(video::test::FramePlaneCount(video::kBinkFrameDecode), 8u);
    EXPECT_GT(world_.waits, 0);
}

TEST_F(VideoPlayerTest, PausedVideoDecodesNothing) {
    Clip("intro", 4);
    ASSERT_TRUE(VideoPlayer_Open("intro"));
    Frame();
    VideoPlayer_Pause(1);
    EXPECT_TRUE(VideoPlayer_IsPaused());
    // The clock runs on by three frames during the pause, yet after resuming a single Frame leads
    // to frame 2: the player goes on where it stopped and does not skip ahead.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(VideoPlayer_CurrentFrame(), 1u);
    VideoPlayer_Pause(2);
    EXPECT_FALSE(VideoPlayer_IsPaused());
    Frame();
    EXPECT_EQ(VideoPlayer_CurrentFrame(), 2u);
}

TEST_F(VideoPlayerTest, DecodeGroupComesFromTheFrameAllocator) {
    Clip("intro", 2);
    ASSERT_TRUE(VideoPlayer_Open("intro"));
    AtomicFrameAllocator* frame = FrameRegion_Current();
    const uint64_t before = frame->Remaining();
    // Only the render half runs, so the group can be looked at before VideoPlayer_Update collects
    // the job, clears the pointer and counts the frame.
    RenderThread();
    tb::Scheduler::JobGroup* group = VideoPlayer_Get().decodeJob.load();
    ASSERT_NE(group, nullptr);
    const auto address = reinterpret_cast<uint64_t>(group);
    EXPECT_EQ(address % 64, 0u);
    EXPECT_GE(address, frame->range.base);
    EXPECT_LT(address, frame->range.base + frame->Capacity());
    EXPECT_LT(frame->Remaining(), before);
    VideoPlayer_Update();
    EXPECT_EQ(VideoPlayer_Get().decodeJob.load(), nullptr);
    EXPECT_EQ(VideoPlayer_CurrentFrame(), 1u);
}

TEST_F(VideoPlayerTest, OpenFailsWithoutAFileAndRefusesLongNames) {
    EXPECT_FALSE(VideoPlayer_Open("absent"));
    EXPECT_FALSE(VideoPlayer_Open(std::string(300, 'a').c_str()));
    EXPECT_FALSE(VideoPlayer_Open(nullptr));
    EXPECT_FALSE(VideoPlayer_IsOpen());
    EXPECT_FALSE(VideoPlayer_IsPlaying());
    EXPECT_EQ(VideoPlayer_CurrentFrame(), 0u);
    // With nothing open the stop is dropped at once; if it were kept, it could end the next video
    // opened.
    VideoPlayer_Stop();
    VideoPlayer_Update();
    EXPECT_EQ(VideoPlayer_Get().stopRequested, 0);
}

TEST_F(VideoPlayerTest, SkipHoldStopsAtHalfASecondAndClosesTwoUpdatesLater) {
    Clip("intro", 100);
    world_.step = 0.1f;
    // At 0.1 seconds a step, four frames hold for 0.4 and five reach the 0.5 that stops the video.
    for (const auto& [frames, stops] : std::vector<std::pair<int, bool>>{{4, false}, {5, true}}) {
        SCOPED_TRACE(frames);
        ASSERT_TRUE(VideoPlayer_Open("intro"));
        VideoPlayer_Get().videoFlags = kVideoSkippable;
        // Raised beforehand, so that the 0 found after the frames must have been put there by the
        // player.
        world_.pad.SetPriority(1);
        HoldSkip(true);
        for (int i = 0; i < frames; ++i) Frame();
        EXPECT_EQ(world_.pad.priorityLevel, 0);
        HoldSkip(false);
        Frame();
        if (!stops) {
            EXPECT_FLOAT_EQ(VideoPlayer_Get().skipHoldSeconds, 0.0f) << "a release starts the hold again";
            EXPECT_EQ(VideoPlayer_Get().closing.load(), 0);
            VideoPlayer_Stop();
            Frame();
        }
        // The stop is taken up: closing 1, then 2, then the close.
        EXPECT_EQ(VideoPlayer_Get().closing.load(), stops ? 2 : 1);
        EXPECT_FALSE(VideoPlayer_IsActive());
        if (!stops) Frame();
        VideoPlayer_Stop(); // during the close: no new stop
        EXPECT_EQ(VideoPlayer_Get().stopRequested, 0);
        Frame();
        EXPECT_FALSE(VideoPlayer_IsOpen());
    }
}

TEST_F(VideoPlayerTest, CloseRestoresTheSavedAspectUnlessLooping) {
    Clip("intro", 2);
    struct Case {
        int32_t saved;
        uint8_t flags;
        int32_t after;
    };
    // The saved index is held to 0 through 3 on restore, so 7 comes back as 3 and -1 as 0. A
    // looping video restores nothing: the aspect stays at the forced 2, not the saved 1.
    for (const Case& c : {Case{3, 0, 3}, Case{7, 0, 3}, Case{-1, 0, 0}, Case{1, kVideoLooping, 2}}) {
        SCOPED_TRACE(c.saved);
        world_.aspect = c.saved;
        ASSERT_TRUE(VideoPlayer_Open("intro"));
        EXPECT_EQ(VideoPlayer_ForceWidescreen(), 3);
        EXPECT_EQ(world_.aspect, kAspect16x9);
        VideoPlayer_Get().videoFlags = c.flags;
        // Four frames run past the end of the two-frame clip, so only a looping video can still be
        // playing.
        for (int i = 0; i < 4; ++i) Frame();
        EXPECT_EQ(VideoPlayer_IsPlaying(), c.flags == kVideoLooping) << "after the last frame";
        VideoPlayer_Stop();
        for (int i = 0; i < 3; ++i) VideoPlayer_Update();
        EXPECT_FALSE(VideoPlayer_IsOpen());
        EXPECT_EQ(world_.aspect, c.after);
    }
}

// --- The movie request ---

class MovieTest : public VideoPlayerTest {};

TEST_F(MovieTest, FullScreenMovieStepsOncePerCall) {
    Clip("intro", 3);
    world_.aspect = 1;
    Movie_Request(false, "intro");
    // Without a name Movie_Play starts the movie already requested, and without a material it
    // falls back to MAT_video, as the lookup below shows.
    Movie_Play(false, nullptr, nullptr);
    MovieRequest& m = Movie_State();
    EXPECT_EQ(m.flags & kMovieOwnFlags, kMoviePlayRequested);
    // State after each call of the update, with the player's frame between them.
    const int32_t states[] = {1, 2, 3, 4, 5};
    for (int32_t expected : states) {
        Movie_Update();
        EXPECT_EQ(m.state, expected);
        if (expected == 1) EXPECT_EQ(world_.token, kMovieLoadToken);
        if (expected == 2) EXPECT_EQ(world_.token, 0);
        if (expected < 4) continue;
        EXPECT_EQ(m.coversScreen, expected == 5);
        Frame();
    }
    EXPECT_EQ(world_.materialsAsked, std::vector<std::string>{"MAT_video"});
    EXPECT_EQ(m.materialOwner, &g_owner);
    EXPECT_STREQ(m.playingMovieName, "intro");
    EXPECT_EQ(world_.aspect, kAspect16x9);
    EXPECT_EQ(VideoPlayer_Get().videoFlags, kVideoSkippable);
    Movie_Update();
    EXPECT_EQ(m.state, 5) << "frames left";
    // Two frames were shown during states 4 and 5, so the first of these reaches the third and
    // last, and the second changes nothing. Only then does the request leave state 5.
    Frame();
    Frame();
    ASSERT_EQ(VideoPlayer_CurrentFrame(), 3u);
    for (int32_t expected : {6, 7, 8, 0}) {
        Movie_Update();
        EXPECT_EQ(m.state, expected);
        EXPECT_FALSE(m.coversScreen);
    }
    EXPECT_FALSE(m.requested);
    EXPECT_EQ(m.flags & kMovieOwnFlags, 0);
    // The request is back at 0 before the player has closed, and the aspect returns only with that
    // close.
    for (int i = 0; i < 3; ++i) VideoPlayer_Update();
    EXPECT_FALSE(VideoPlayer_IsOpen());
    EXPECT_EQ(world_.aspect, 1) << "restored";
    EXPECT_TRUE(world_.posts.empty());
}

TEST_F(MovieTest, WorldMovieKeepsPlayingAndTheAspect) {
    Clip("screen", 2);
    // The overlay flag is up throughout and does not keep a movie in the world from starting.
    world_.overlay = true;
    Movie_Play(false, "screen", "tv");
    for (int i = 0; i < 4; ++i) Movie_Update();
    EXPECT_EQ(Movie_State().state, 4);
    EXPECT_STREQ(Movie_State().playingMaterial, "tv");
    EXPECT_EQ(world_.materialsAsked, std::vector<std::string>{"MAT_tv"});
    EXPECT_EQ(VideoPlayer_Get().videoFlags, kVideoLooping);
    EXPECT_TRUE(world_.aspectSets.empty());
    for (int i = 0; i < 6; ++i) {
        Frame();
        Movie_Update();
    }
    EXPECT_EQ(Movie_State().state, 5) << "a movie in the world stays until stopped";
    // The first range names another owner and is ignored. The second matches the owner the
    // material lookup returned, and that stop alone makes the one post.
    Movie_StopIfIn(WadMemoryRange{0, 0, &world_});
    EXPECT_TRUE(Movie_State().requested);
    Movie_StopIfIn(WadMemoryRange{0, 0, &g_owner});
    EXPECT_FALSE(Movie_State().requested);
    EXPECT_EQ(world_.posts.size(), 1u);
}

TEST_F(MovieTest, StopPostsByHowFarTheRequestCame) {
    Clip("intro", 50);
    const uint64_t hash = StringHash64NoCase("intro");
    struct Case {
        const char* name;
        // -1 skips Movie_Play altogether. After 2 updates the file is open but not playing, and
        // after 6 the movie covers the screen.
        int updates; // of the request before the stop
        std::vector<std::pair<int32_t, uint64_t>> posts;
    };
    const std::vector<Case> cases = {
        {"nothing requested", -1, {}},
        {"opened, not played", 2, {{kUiEvtMovieCancelled, hash}, {kUiEvtMovieStopped, hash}}},
        {"covering the screen", 6, {{kUiEvtMovieStopped, hash}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world_.posts.clear();
        world_.reasonClears = 0;
        if (c.updates >= 0) Movie_Play(false, "intro", nullptr);
        for (int i = 0; i < c.updates; ++i) {
            Movie_Update();
            Frame();
        }
        Movie_Stop();
        EXPECT_EQ(world_.posts, c.posts);
        EXPECT_EQ(world_.reasonClears, 1);
        EXPECT_FALSE(Movie_State().requested);
        EXPECT_FALSE(Movie_State().coversScreen);
        // Lets the player finish closing, so the next case does not begin with the old video still
        // open.
        for (int i = 0; i < 3; ++i) VideoPlayer_Update();
        EXPECT_FALSE(VideoPlayer_IsOpen());
    }
}

TEST_F(MovieTest, StartWaitsForPlayGameAndDeathMovieRules) {
    Clip("intro", 5);
    Clip("death", 5);
    // Both spellings need a file where the file system tells case apart.
    Clip("DEATH", 5);
    struct Case {
        const char* name;
        bool levelEntity;
        bool paused;
        bool inGame;
        bool starts;
    };
    for (const Case& c :
         {Case{"intro", true, true, true, false}, Case{"intro", false, true, true, true},
          Case{"DEATH", false, false, false, false}, Case{"death", false, false, true, true}}) {
        SCOPED_TRACE(std::string(c.name) + (c.levelEntity ? " level entity" : ""));
        world_.paused = c.paused;
        world_.inGame = c.inGame;
        Movie_Request(c.levelEntity, c.name);
        for (int i = 0; i < 3; ++i) Movie_Update();
        EXPECT_EQ(Movie_State().state, 3);
        Movie_Update();
        EXPECT_EQ(Movie_State().state, 3) << "no play asked for";
        Movie_Play(c.levelEntity, nullptr, nullptr);
        Movie_Update();
        EXPECT_EQ(Movie_State().state, c.starts ? 4 : 3);
        world_.paused = false;
        world_.inGame = true;
        // With the obstacles gone the held movies start. Those already started stay at 4, because
        // no Frame runs here to decode a picture.
        Movie_Update();
        EXPECT_EQ(Movie_State().state, 4);
        Movie_Stop();
        for (int i = 0; i < 3; ++i) VideoPlayer_Update();
    }
}

TEST_F(MovieTest, NamesAndControls) {
    Clip("intro", 5);
    Movie_Request(false, "intro");
    // These bits lie outside kMovieOwnFlags, so neither the repeated request nor the stop may
    // touch them.
    Movie_State().flags |= 0xE0; // other users' bits
    Movie_Update();
    Movie_Request(true, "INTRO"); // the same movie: nothing changes
    EXPECT_EQ(Movie_State().state, 1);
    EXPECT_EQ(Movie_State().flags, 0xE0);
    // Names with path parts could lead out of the cinematics folder. They are refused, and the
    // earlier request stays as it was.
    for (const char* bad : {"../intro", "a/b", "a\\b", ".."}) {
        Movie_Request(false, bad);
        EXPECT_STREQ(Movie_State().movieName, "intro") << bad;
    }
    Movie_Stop();
    EXPECT_EQ(Movie_State().flags, 0xE0) << "other users' bits stay";
    Movie_State().flags = 0;

    // Names over 55 characters or of other characters are refused, not cut into another name.
    for (const char* bad : {"a b", "intro\n", "intro%s"}) {
        Movie_Request(false, bad);
        EXPECT_STREQ(Movie_State().movieName, "") << bad;
    }
    // 56 characters is one too many, and the whole call is dropped: neither the play flag nor the
    // level entity flag is set. The 55 below is still taken.
    Movie_Play(true, std::string(56, 'm').c_str(), "tv");
    EXPECT_STREQ(Movie_State().movieName, "");
    EXPECT_EQ(Movie_State().flags, 0);
    const std::string longest(55, 'm');
    // A bad material does not take the movie with it. The next call has no name, so it keeps the
    // movie and only adds the material.
    Movie_Play(true, longest.c_str(), "tv/../x");
    EXPECT_EQ(std::string(Movie_State().movieName), longest);
    EXPECT_STREQ(Movie_State().materialName, "") << "the material is refused";
    Movie_Play(true, nullptr, "tv-1.a");
    EXPECT_STREQ(Movie_State().materialName, "MAT_tv-1.a");
    EXPECT_EQ(Movie_State().flags, kMoviePlayRequested | kMovieFromLevelEntity);
    Movie_Stop();

    Movie_Play(false, nullptr, "tv");
    EXPECT_FALSE(Movie_State().requested) << "no movie named";
    EXPECT_EQ(Movie_State().flags, 0);

    // Nothing open: the controls only change the player's flag.
    Movie_Request(false, "intro");
    for (int i = 0; i < 4; ++i) Movie_Update();
    Movie_Control(1);
    EXPECT_TRUE(VideoPlayer_IsPaused());
    Movie_Control(2);
    EXPECT_FALSE(VideoPlayer_IsPaused());
    EXPECT_EQ(world_.pauseTimerStops, 1);
    Movie_Control(9);
    Movie_Control(0);
    EXPECT_FALSE(Movie_State().requested);
}

TEST_F(MovieTest, MissingFileWaitsInStateTwo) {
    Movie_Play(false, "absent", nullptr);
    // The open is tried again without the movie moving on. The token is already free by then, so a
    // missing file does not hold up level loading.
    for (int i = 0; i < 5; ++i) Movie_Update();
    EXPECT_EQ(Movie_State().state, 2);
    EXPECT_EQ(world_.token, 0);
    EXPECT_FALSE(Movie_IsReady());
}

TEST_F(MovieTest, WaitsForTheLoadToken) {
    Clip("intro", 5);
    world_.token = 1; // level loading holds it
    Movie_Request(false, "intro");
    Movie_Update();
    EXPECT_EQ(Movie_State().state, 0);
    // Once the other holder lets go, the next update takes the token and reaches state 1. The stop
    // comes while the movie holds it and must hand it back, or later loads would wait.
    world_.token = 0;
    Movie_Update();
    EXPECT_EQ(Movie_State().state, 1);
    Movie_Stop();
    EXPECT_EQ(world_.token, 0) << "the stop gives the token back";
}

} // namespace
