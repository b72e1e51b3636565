// Device creation over the headless layer: adapter choice, the vendor paths, the feature-level
// refusal, the swap chain and its back buffers, resizes and an orderly release.
#include "render/dx11/dx_dlss.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/com.h"
#include "shim/store/local_store.h"
#include "shim/upscale/ags.h"
#include "shim/upscale/nvapi.h"
#include "shim/win32/exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dxtest::DxTest;
using dxtest::FatalThrown;

// The ull suffix keeps the shift and the products built on these constants 64 bits wide. 4 * kGiB
// is 2^32, which would wrap to 0 in 32 bits.
constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kMiB = 1ull << 20;

// Fills the first four members by position: name, vendor id, dedicated video memory and a fixed 8
// GiB of shared memory. The shared size is larger than each video size used in these tests, so an
// answer of 8192 MB shows that the shared figure was taken. A test that needs flags, a
// feature-level cap, unified memory or an HDR output sets that member on the returned value.
d3d11::AdapterConfig Adapter(const char* name, uint32_t vendor, uint64_t video = 4 * kGiB) {
    return d3d11::AdapterConfig{name, vendor, video, 8 * kGiB};
}

class DxDevice : public DxTest {};

// Each row runs a start-up and a shutdown against its own adapter list. A saved index counts only
// while its present flag is set and nothing forces the vendor order. Without it the first adapter
// with a matching vendor id wins, and adapter 0 is the last resort. The index that was really used
// is written back to the saved display.
TEST_F(DxDevice, AdapterChoiceFollowsSavedIndexForcingAndVendorOrder) {
    struct Case {
        const char* what;
        std::vector<d3d11::AdapterConfig> adapters;
        bool saved;
        int32_t savedIndex;
        bool force;
        const char* chosen; // null: start-up fails
        // Compared only when start-up succeeds, so the 0 in the row without hardware is never
        // checked.
        int32_t indexAfter;
    };
    // Stands first in its list, so a choice by bare position would pick it. The row with intel
    // behind it expects index 0 although intel is the second entry of the vector: software
    // adapters do not count in the index.
    d3d11::AdapterConfig software = Adapter("software", 0x1414);
    software.flags = dxgi::DXGI_ADAPTER_FLAG_SOFTWARE;
    // Two rows are easily misread. In "only Intel" the index 3 is ignored because saved is false,
    // and the result is 0. In "saved index past the adapters" index 5 of two adapters falls back
    // to adapter 0, intel, and not to the vendor order, which would have found nv.
    const Case cases[] = {
        {"first NVIDIA-or-AMD wins",
         {Adapter("intel", 0x8086), Adapter("amd", 0x1002), Adapter("nv", 0x10DE)},
         false,
         0,
         false,
         "amd",
         1},
        {"AMD by its second id",
         {Adapter("intel", 0x8086), Adapter("amd2", 0x1022)},
         false,
         0,
         false,
         "amd2",
         1},
        {"saved index over vendor",
         {Adapter("nv", 0x10DE), Adapter("intel", 0x8086)},
         true,
         1,
         false,
         "intel",
         1},
        {"forcing disregards the saved index",
         {Adapter("nv", 0x10DE), Adapter("intel", 0x8086)},
         true,
         1,
         true,
         "nv",
         0},
        {"only Intel: adapter 0",
         {Adapter("other", 0x1234), Adapter("intel", 0x8086)},
         false,
         3,
         false,
         "other",
         0},
        {"saved index past the adapters",
         {Adapter("intel", 0x8086), Adapter("nv", 0x10DE)},
         true,
         5,
         false,
         "intel",
         0},
        {"software adapters are skipped", {software, Adapter("intel", 0x8086)}, false, 0, false, "intel", 0},
        {"no hardware adapter", {software}, false, 0, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d3d11::SetAdapters(c.adapters.data(), static_cast<int>(c.adapters.size()));
        // Start-up writes the chosen index into this state, so it is wiped before each row takes
        // its own values; otherwise one row's result would become the next row's input.
        DxGetSavedDisplay() = {};
        DxGetSavedDisplay().present = c.saved;
        DxGetSavedDisplay().adapterIndex = c.savedIndex;
        if (c.force) setenv("TB_FORCE_NVIDIA_CARD", "", 1);
        // The message-box counter keeps running from row to row, so the failing row is checked
        // against this snapshot and must add exactly one box.
        const uint64_t boxes = win32::GetLastMessageBox().count;
        const bool up = DxInitialize(64, 32);
        EXPECT_EQ(up, c.chosen != nullptr);
        if (up) {
            EXPECT_STREQ(DxGetAdapterDescription(), c.chosen);
            EXPECT_EQ(DxGetSavedAdapterIndex(), c.indexAfter);
            EXPECT_EQ(DxForceNvidia(), c.force);
        } else {
            EXPECT_EQ(win32::GetLastMessageBox().count, boxes + 1);
            EXPECT_STREQ(win32::GetLastMessageBox().caption, "Version Not Supported");
            EXPECT_STREQ(win32::GetLastMessageBox().text, "You need at least D3D_FEATURE_LEVEL_11_1.");
            EXPECT_EQ(DxGetDevice(), nullptr);
        }
        // Runs after a refused start-up as well, so DxShutdown has to cope with a state in which
        // no device was made.
        DxShutdown();
        // The environment belongs to the whole process. Left set, the variable would force the
        // vendor order in later rows, which expect DxForceNvidia() to be false.
        unsetenv("TB_FORCE_NVIDIA_CARD");
    }
}

// The vendor id is one the vendor order accepts, so only the feature level can cause the refusal.
// DxShutdown is not called before the checks: DxInitialize itself has to release what it made and
// stop the render thread before it returns false.
TEST_F(DxDevice, AFeatureLevelBelow11_1IsRefusedAndLeavesNothingBehind) {
    d3d11::AdapterConfig old = Adapter("old", 0x10DE);
    old.maxFeatureLevel = d3d11::D3D_FEATURE_LEVEL_11_0;
    d3d11::SetAdapters(&old, 1);
    // Taken after the adapters are set and before start-up, so the later comparison covers just
    // the objects that DxInitialize creates.
    const size_t live = dxgi::GetLiveObjectCount();
    const uint64_t boxes = win32::GetLastMessageBox().count;
    EXPECT_FALSE(DxInitialize(64, 32));
    EXPECT_FALSE(DxIsInitialized());
    EXPECT_EQ(win32::GetLastMessageBox().count, boxes + 1);
    EXPECT_STREQ(win32::GetLastMessageBox().text, "You need at least D3D_FEATURE_LEVEL_11_1.");
    EXPECT_STREQ(win32::GetLastMessageBox().caption, "Version Not Supported");
    EXPECT_EQ(DxGetDevice(), nullptr);
    EXPECT_EQ(DxGetSwapChain(), nullptr);
    EXPECT_FALSE(DxGetRenderThread().IsRunning());
    EXPECT_EQ(dxgi::GetLiveObjectCount(), live);
    EXPECT_TRUE(d3d11::GetLastLeakReport().empty());
}

TEST_F(DxDevice, CreationRetriesFourTimesAndAFailedSwapChainIsFatal) {
    // Starting at the first call, three calls fail, so the fourth is the one that succeeds. The
    // count of 4 therefore includes the failed attempts.
    d3d11::InjectFault(d3d11::Method::kD3D11CreateDevice, 1, dxgi::E_FAIL, 3);
    ASSERT_TRUE(DxInitialize(64, 32)) << "the fourth attempt succeeds";
    EXPECT_EQ(d3d11::CallCount(d3d11::Method::kD3D11CreateDevice), 4u);
    DxShutdown();

    // Sets the call counts back to zero. Without this the next part would count on from 4, and its
    // exact comparison would fail.
    d3d11::ResetDiagnostics();
    // With four failures every attempt is used up. The count must still be 4, which shows that
    // there is no fifth try, and the refusal shows the same message box as a missing feature
    // level.
    d3d11::InjectFault(d3d11::Method::kD3D11CreateDevice, 1, dxgi::E_FAIL, 4);
    EXPECT_FALSE(DxInitialize(64, 32));
    EXPECT_EQ(d3d11::CallCount(d3d11::Method::kD3D11CreateDevice), 4u);
    EXPECT_STREQ(win32::GetLastMessageBox().caption, "Version Not Supported");
    DxShutdown();

    d3d11::ResetDiagnostics();
    // A device exists by the time the swap chain is made, so this failure takes another route than
    // the retries: it raises a fatal error, which the test receives as FatalThrown, and
    // DxInitialize does not return false.
    d3d11::InjectFault(d3d11::Method::kCreateSwapChainForHwnd, 1, dxgi::E_INVALIDARG);
    try {
        DxInitialize(64, 32);
        ADD_FAILURE() << "a failed swap chain must stop the program";
    } catch (const FatalThrown& thrown) {
        EXPECT_EQ(thrown.code, kDxResultExceptionCode);
        EXPECT_EQ(thrown.name, "E_INVALIDARG");
        EXPECT_EQ(thrown.message, "Failed to create the DX11 swap-chain.");
    }
}

// Goes through the whole life of a device twice, with and without tearing support. The second pass
// starts up again in the same process, so it also relies on the first shutdown having cleared the
// global state.
TEST_F(DxDevice, SwapChainBackBuffersAndAnOrderlyRelease) {
    for (const bool tearing : {true, false}) {
        SCOPED_TRACE(tearing);
        d3d11::SetDxgiOptions({.factory6 = true, .tearing = tearing});
        ASSERT_TRUE(DxInitialize(64, 32));
        EXPECT_TRUE(DxIsInitialized());
        EXPECT_TRUE(DxGetRenderThread().IsRunning());
        EXPECT_EQ(DxGetFeatureLevel(), d3d11::D3D_FEATURE_LEVEL_11_1);
        const dxgi::DXGI_SWAP_CHAIN_DESC1& desc = DxGetSwapChainDesc();
        EXPECT_EQ(desc.Format, dxgi::DXGI_FORMAT_R10G10B10A2_UNORM);
        EXPECT_EQ(desc.BufferCount, 2u);
        EXPECT_EQ(desc.BufferUsage, 0x30u);
        EXPECT_EQ(desc.SwapEffect, dxgi::DXGI_SWAP_EFFECT_FLIP_DISCARD);
        EXPECT_EQ(desc.Scaling, dxgi::DXGI_SCALING_STRETCH);
        EXPECT_EQ(desc.SampleDesc.Count, 1u);
        // Tearing support changes the flags and nothing else in the description; the values above
        // are the same in both passes.
        EXPECT_EQ(desc.Flags, tearing ? 0x800u : 0u);
        // Asks the swap chain itself, so that the description the renderer keeps is compared with
        // what was really created.
        dxgi::DXGI_SWAP_CHAIN_DESC1 made{};
        ASSERT_EQ(DxGetSwapChain()->GetDesc1(&made), dxgi::S_OK);
        EXPECT_EQ(made.Flags, desc.Flags);
        EXPECT_EQ(DxGetMaximumFrameLatency(), 2u);
        // Width times height times two buffers times 4 bytes, as R10G10B10A2 packs a pixel into 32
        // bits: 64 * 32 * 2 * 4 = 16384.
        EXPECT_EQ(DxGetBackBufferBytes(), 64u * 32u * 2u * 4u);
        EXPECT_EQ(DxGetVideoMemoryMB(), 4096u);

        // Target 1 wraps the buffer that presents show; target 0 is a target of its own.
        DxBackBufferTarget* shown = DxGetBackBufferTarget(1);
        // Index 7 below is out of range and gives this same target, so a wrong index yields target
        // 0 and not null.
        DxBackBufferTarget* own = DxGetBackBufferTarget(0);
        EXPECT_EQ(DxGetBackBufferTarget(7), own);
        EXPECT_EQ(shown->texture, DxGetSwapChain()->CurrentBuffer());
        ASSERT_NE(own->texture, nullptr);
        EXPECT_NE(own->texture, shown->texture);
        for (const DxBackBufferTarget* target : {shown, own}) {
            EXPECT_EQ(target->width, 64u);
            EXPECT_EQ(target->height, 32u);
            EXPECT_NE(target->rtv, nullptr);
            EXPECT_NE(target->srv, nullptr);
        }
        EXPECT_EQ(DxDlss_Get().support, kDxDlssNotSupported);

        // The leak report is read after the shutdown, when the device and everything hanging on it
        // should be gone. The DLSS state must also go back from "not supported" to
        // "uninitialized", so that the next start-up decides afresh.
        DxShutdown();
        EXPECT_FALSE(DxIsInitialized());
        EXPECT_FALSE(DxGetRenderThread().IsRunning());
        EXPECT_EQ(DxGetDevice(), nullptr);
        EXPECT_EQ(DxDlss_Get().support, kDxDlssUninitialized);
        EXPECT_TRUE(d3d11::GetLastLeakReport().empty())
            << d3d11::GetLastLeakReport().size() << " objects left";
        EXPECT_EQ(dxtest::g_testWindow, nullptr) << "the window goes with the device";
    }
}

TEST_F(DxDevice, ResizeRecreatesBothTargetsAndCallsTheCallbackEvenAtTheSameSize) {
    ASSERT_TRUE(DxInitialize(64, 32));
    // Static so that the lambda can reach it without a capture. It therefore outlives the test
    // body and has to be cleared before use.
    static std::vector<std::vector<uint32_t>> g_resizes;
    g_resizes.clear();
    DxSetResizeCallback([](uint32_t rw, uint32_t rh, uint32_t w, uint32_t h) {
        g_resizes.push_back({rw, rh, w, h});
    });
    // Kept as a number, because the resize replaces the texture: a pointer to the old one would
    // dangle, and a new texture might get the same address.
    const uint64_t before = DxGetBackBufferTarget(0)->texture->LayerId();
    // The arguments are output size, render size, buffer count and HDR. The callback gets the
    // render size first, so 64x32 output with 48x24 render arrives as {48, 24, 64, 32}. The swap
    // chain was already 64x32 here, and the callback must still run.
    DxResizeSwapChain(64, 32, 48, 24, 2, false);
    DxResizeSwapChain(128, 64, 96, 48, 3, true);
    DxResizeSwapChain(0, 64, 96, 48, 3, true); // nothing happens
    DxSetResizeCallback(nullptr);
    ASSERT_EQ(g_resizes.size(), 2u);
    EXPECT_EQ(g_resizes[0], (std::vector<uint32_t>{48, 24, 64, 32}));
    EXPECT_EQ(g_resizes[1], (std::vector<uint32_t>{96, 48, 128, 64}));
    EXPECT_NE(DxGetBackBufferTarget(0)->texture->LayerId(), before);
    EXPECT_EQ(DxGetBackBufferTarget(1)->width, 128u);
    EXPECT_EQ(DxGetSwapChainDesc().BufferCount, 3u);
    EXPECT_EQ(DxGetBackBufferTarget(1)->texture, DxGetSwapChain()->CurrentBuffer());
    // QueryInterface adds a reference, which the Release below gives back. The HDR colour space
    // comes from the true passed in the second resize; the third call, with a width of 0, left it
    // alone.
    dxgi::IDXGISwapChain3* swapChain3 = nullptr;
    ASSERT_EQ(DxGetSwapChain()->QueryInterface(&swapChain3), dxgi::S_OK);
    EXPECT_EQ(swapChain3->ColorSpace(), dxgi::DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    swapChain3->Release();

    // A buffer that cannot be had stops the resize before the targets and the callback.
    g_resizes.clear();
    DxSetResizeCallback([](uint32_t rw, uint32_t rh, uint32_t w, uint32_t h) {
        g_resizes.push_back({rw, rh, w, h});
    });
    // Unlike the faults further down, a failed GetBuffer raises nothing. The resize returns with
    // both targets empty, so code that runs after it must expect null textures.
    d3d11::InjectFault(d3d11::Method::kGetBuffer, 1, dxgi::E_FAIL);
    DxResizeSwapChain(64, 32, 64, 32, 2, false);
    EXPECT_EQ(DxGetBackBufferTarget(1)->texture, nullptr);
    EXPECT_EQ(DxGetBackBufferTarget(0)->texture, nullptr);
    EXPECT_TRUE(g_resizes.empty());
    DxSetResizeCallback(nullptr);

    // Refused device calls of a resize stop the program with their message, never leave a
    // target half made or sized wrongly.
    struct Fault {
        d3d11::Method method;
        const char* message;
    };
    for (const Fault& f :
         {Fault{d3d11::Method::kResizeBuffers, "ResizeBuffers failed"},
          Fault{d3d11::Method::kCreateRenderTargetView,
                "ERROR: Could not create RTV for the back-buffer target"},
          Fault{d3d11::Method::kCreateTexture2D, "ERROR: Could not create the back-buffer target"}}) {
        // The failed resize before this loop left no targets, and each fault here interrupts
        // another resize, so DxResizeSwapChain must be able to start from a half-finished state.
        d3d11::InjectFault(f.method, 1, dxgi::E_INVALIDARG);
        try {
            DxResizeSwapChain(96, 48, 96, 48, 2, false);
            ADD_FAILURE() << f.message;
        } catch (const FatalThrown& thrown) {
            EXPECT_EQ(thrown.message, f.message);
            EXPECT_EQ(thrown.name, "E_INVALIDARG");
        }
        // Removes the injected fault before the next one is set, so each pass fails only at the
        // call it names.
        d3d11::ClearFaults();
    }
}

TEST_F(DxDevice, VendorPathsSetTheWarmUpFlag) {
    // NVIDIA: the executable's profile overrides the global one.
    upscale::NvapiScript nvapi{};
    // The global value is 1 and the profile's is 0. They differ on purpose: the flag checked below
    // then shows which of the two was used.
    nvapi.globalSetting = true;
    nvapi.globalValue = 1;
    nvapi.applicationProfile = true;
    nvapi.applicationSetting = true;
    nvapi.applicationValue = 0;
    upscale::SetNvapiScript(&nvapi);
    d3d11::AdapterConfig nv = Adapter("nv", 0x10DE);
    d3d11::SetAdapters(&nv, 1);
    ASSERT_TRUE(DxInitialize(64, 32));
    EXPECT_EQ(DxGetVendor(), kDxVendorNvidia);
    EXPECT_FALSE(DxShaderWarmUpAllowed());
    DxShutdown();
    EXPECT_GE(upscale::GetNvapiRecord().unloadCalls, 1);
    upscale::SetNvapiScript(nullptr);

    // AMD: the driver-extension device clears the flag and sets the compile threads.
    upscale::AgsScript ags{};
    upscale::SetAgsScript(&ags);
    d3d11::AdapterConfig amd = Adapter("amd", 0x1002);
    d3d11::SetAdapters(&amd, 1);
    // The record adds up over the process, so the test compares with a count taken before start-up
    // and not with a fixed number.
    const int created = upscale::GetAgsRecord().devicesCreated;
    ASSERT_TRUE(DxInitialize(64, 32));
    EXPECT_EQ(DxGetVendor(), kDxVendorAmd);
    EXPECT_EQ(upscale::GetAgsRecord().devicesCreated, created + 1);
    EXPECT_EQ(upscale::GetAgsRecord().requestedVersion, 0x1800001);
    EXPECT_GE(upscale::GetAgsRecord().compileThreads, 2u);
    EXPECT_FALSE(DxShaderWarmUpAllowed());
    DxShutdown();

    // The store's utilities query says yes: the plain device, the driver library never asked.
    steam::LocalStoreConfig store;
    store.handheld = true;
    steam::UseLocalStore(store);
    ASSERT_TRUE(steam::SteamAPI_Init());
    // A copy, not a reference, so it stays as it was while start-up may change the live record.
    // Equal counts afterwards prove that the library was neither initialised nor asked for a
    // device, although the amd adapter is still the one in place.
    const upscale::AgsRecord before = upscale::GetAgsRecord();
    ASSERT_TRUE(DxInitialize(64, 32));
    EXPECT_EQ(DxGetVendor(), kDxVendorAmd);
    EXPECT_EQ(upscale::GetAgsRecord().initializeCalls, before.initializeCalls);
    EXPECT_EQ(upscale::GetAgsRecord().devicesCreated, before.devicesCreated);
    EXPECT_EQ(DxGetAgsContext(), nullptr);
    // The device goes first and the store after it, the reverse of the order in which they were
    // started.
    DxShutdown();
    steam::SteamAPI_Shutdown();
    steam::UseNoStore();
    upscale::SetAgsScript(nullptr);
    EXPECT_TRUE(d3d11::GetLastLeakReport().empty());
}

TEST_F(DxDevice, VideoMemoryRoundingAndTheQueriesBeforeADevice) {
    struct Rounding {
        uint64_t bytes;
        uint32_t mb;
    };
    // The result is a whole, even number of megabytes, rounded up: 3 becomes 4, 4 stays, 5 becomes
    // 6, and 4 GiB plus 1 MiB is 4097 and becomes 4098. Zero stays zero.
    for (const Rounding& r : std::initializer_list<Rounding>{
             {0, 0}, {3 * kMiB, 4}, {4 * kMiB, 4}, {5 * kMiB, 6}, {kMiB, 2}, {4 * kGiB + kMiB, 4098}})
        EXPECT_EQ(DxRoundVideoMemoryMB(r.bytes), r.mb) << r.bytes;

    // Before a device: the first NVIDIA-or-AMD adapter ends the walk; small adapters count
    // their shared memory.
    d3d11::AdapterConfig adapters[3] = {Adapter("intel", 0x8086, 256 * kMiB),
                                        Adapter("amd", 0x1002, 3 * kMiB), Adapter("nv", 0x10DE, 6 * kGiB)};
    d3d11::SetAdapters(adapters, 3);
    EXPECT_EQ(DxGetVideoMemoryMB(), 8192u) << "max(intel's shared 8 GiB, amd's 3 MiB)";
    // A saved index replaces the walk: only adapter 2 counts, and its 6 GiB give 6144 even though
    // intel's shared memory is larger.
    DxGetSavedDisplay().present = true;
    DxGetSavedDisplay().adapterIndex = 2;
    EXPECT_EQ(DxGetVideoMemoryMB(), 6144u);
    DxGetSavedDisplay() = {};
    d3d11::SetAdapters(nullptr, 0);
    // With no adapters the answer is 2, not the 0 that DxRoundVideoMemoryMB gives for zero bytes.
    EXPECT_EQ(DxGetVideoMemoryMB(), 2u);

    // With a device: the unified-memory flag picks the shared memory.
    d3d11::AdapterConfig unified = Adapter("apu", 0x1002, 512 * kMiB);
    // The adapter has 512 MiB of its own, so 8192 can only come from the shared memory.
    unified.unifiedMemory = true;
    d3d11::SetAdapters(&unified, 1);
    ASSERT_TRUE(DxInitialize(64, 32));
    EXPECT_TRUE(DxIsUnifiedMemory());
    EXPECT_EQ(DxGetVideoMemoryMB(), 8192u);

    // Filled beforehand so the test can see that an index past the adapters leaves the caller's
    // buffer untouched. A caller has to initialise the buffer itself.
    char name[kDxAdapterNameSize] = "unchanged";
    DxGetAdapterName(3, name, sizeof(name));
    EXPECT_STREQ(name, "unchanged");
    DxGetAdapterName(0, name, sizeof(name));
    EXPECT_STREQ(name, "apu");
    // The second argument is the answer for a name that is not found, so "missing" gives back 7.
    EXPECT_EQ(DxFindAdapterIndex("apu", 7), 0);
    EXPECT_EQ(DxFindAdapterIndex("missing", 7), 7);
}

} // namespace

namespace {

TEST_F(DxDevice, TheWindowsOutputReportsHdrOnlyOnAnHdrPanel) {
    EXPECT_FALSE(DxDisplayReportsHdr()); // no device yet
    for (const bool hdr : {false, true}) {
        // The adapter list is set before start-up and a new device is made for each pass, so the
        // answer is tied to the panel of that pass and cannot be left over from the previous one.
        d3d11::AdapterConfig adapter = Adapter("panel", 0x10DE);
        adapter.hdrOutput = hdr;
        d3d11::SetAdapters(&adapter, 1);
        d3d11::SetDxgiOptions({.factory6 = true});
        ASSERT_TRUE(DxInitialize(64, 32));
        EXPECT_EQ(hdr, DxDisplayReportsHdr());
        DxShutdown();
    }
}

} // namespace
