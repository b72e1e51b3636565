/*
 * Writes shader packs with the pack tool, damages or mislabels some of them, and checks what the
 * parser keeps and what the cache registers, warms and skips. Packs go from a temporary folder
 * through LoadPacksFrom into the process-wide shader queue, which builds nodes on demand. Start
 * arms the warm-up, SetMode sets its pace, and repeated UpdateProgress calls carry it to done. The
 * fixture resets the shared queue around each test and stops the cache's threads before it
 * releases the device they use.
 */
#include "render/dx11/dx_shader_cache.h"

#include "render/dx11/dx_check.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/diagnostics.h"
#include "tools/shader_pack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace dx_shader_cache_test {

// The name goes into the blob, so programs of the same type with different names get different
// bytes and therefore different keys.
std::vector<uint8_t> Program(d3d11::D3D11_SHADER_VERSION_TYPE type, const std::string& name) {
    d3d11::ShaderProgram program;
    program.type = type;
    program.name = name;
    return d3d11::WriteShaderBlob(program);
}

// Builds an entry whose label, byte code and key agree; tests that need a mismatch change a field
// afterwards. The kind indexes the table below and must be 0 to 3. The key is set last because it
// is computed from the finished byte code.
tools::ShaderPackEntry Entry(uint8_t kind, const std::string& name) {
    static constexpr d3d11::D3D11_SHADER_VERSION_TYPE kTypes[] = {
        d3d11::D3D11_SHVER_COMPUTE_SHADER, d3d11::D3D11_SHVER_PIXEL_SHADER, d3d11::D3D11_SHVER_VERTEX_SHADER,
        d3d11::D3D11_SHVER_GEOMETRY_SHADER};
    tools::ShaderPackEntry entry{0, kind, Program(kTypes[kind], name)};
    entry.key = tools::ShaderKey(entry.bytecode);
    return entry;
}

// Overwrites bytes in place through memcpy, so the offset needs no alignment. The pack does not
// grow, and the caller must keep the offset within it.
void PutU32(std::vector<uint8_t>* pack, size_t at, uint32_t value) {
    std::memcpy(pack->data() + at, &value, 4);
}
void PutU64(std::vector<uint8_t>* pack, size_t at, uint64_t value) {
    std::memcpy(pack->data() + at, &value, 8);
}

TEST(DxShaderPack, ParsesEntriesAndRefusesWhatDoesNotFit) {
    const std::vector<tools::ShaderPackEntry> entries = {Entry(kDxShaderPixel, "a"), Entry(kDxShaderVertex, "b")};
    const std::vector<uint8_t> good = tools::WriteShaderPack(entries);
    DxShaderPackInfo info{};
    std::vector<DxShaderPackEntry> parsed;
    ASSERT_EQ(DxParseShaderPack(good.data(), good.size(), &info, &parsed), eDxPackResult::kOk);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1].key, entries[1].key);
    EXPECT_EQ(parsed[1].kind, kDxShaderVertex);
    // This is the length of the byte code after unpacking; the length stored in the pack is the
    // separate compressedSize.
    EXPECT_EQ(parsed[1].size, entries[1].bytecode.size());

    // A damage to the header refuses the whole pack and keeps nothing. A damage to one entry drops
    // only that entry, so the result is still kOk and one of the two is kept.
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>*);
        eDxPackResult result;
        size_t kept;
    };
    // The offsets used below place the version at byte 8 and the count at byte 32. Within an entry
    // the key is at 0, the kind at 8, the compressed size at 12, the full size at 16 and the data
    // offset at 20. The extreme values also test the arithmetic: a count of 2^60 times an entry of
    // at least 24 bytes exceeds 64 bits, and an offset of 0xFFFFFFF0 plus a size can wrap in 32
    // bits.
    const Case cases[] = {
        {"bad magic", [](std::vector<uint8_t>* p) { (*p)[0] = 'X'; }, eDxPackResult::kBadMagic, 0},
        {"short header", [](std::vector<uint8_t>* p) { p->resize(95); }, eDxPackResult::kTooSmall, 0},
        {"version 2", [](std::vector<uint8_t>* p) { PutU64(p, 8, 2); }, eDxPackResult::kOtherVersion, 0},
        {"count past the file", [](std::vector<uint8_t>* p) { PutU64(p, 32, uint64_t{1} << 60); },
         eDxPackResult::kBadCount, 0},
        {"offset past the data", [](std::vector<uint8_t>* p) { PutU32(p, kDxShaderPackHeaderSize + 20, 0xFFFFFFF0u); },
         eDxPackResult::kOk, 1},
        {"compressed size past the data",
         [](std::vector<uint8_t>* p) { PutU32(p, kDxShaderPackHeaderSize + 12, 0xFFFFFFFFu); }, eDxPackResult::kOk, 1},
        {"stated size is not what the block gives",
         [](std::vector<uint8_t>* p) {
             // Reads the true size first, so the stated one is wrong by a single byte and still
             // plausible.
             uint32_t size;
             std::memcpy(&size, p->data() + kDxShaderPackHeaderSize + 16, 4);
             PutU32(p, kDxShaderPackHeaderSize + 16, size + 1);
         },
         eDxPackResult::kOk, 1},
        {"unknown kind", [](std::vector<uint8_t>* p) { (*p)[kDxShaderPackHeaderSize + 8] = 9; }, eDxPackResult::kOk, 1},
        {"kind the byte code is not", [](std::vector<uint8_t>* p) { (*p)[kDxShaderPackHeaderSize + 8] = kDxShaderCompute; },
         eDxPackResult::kOk, 1},
        {"repeated key in one pack",
         [](std::vector<uint8_t>* p) {
             // Copies the first entry's 8-byte key over the second's, so the later entry is the
             // one dropped.
             std::memcpy(p->data() + kDxShaderPackHeaderSize + kDxShaderPackEntrySize, p->data() + kDxShaderPackHeaderSize, 8);
         },
         eDxPackResult::kOk, 1},
    };
    for (const Case& c : cases) {
        // Each case damages a new copy. The parsed list is reused, so a refused pack must also
        // clear what the previous case left in it.
        std::vector<uint8_t> pack = good;
        c.damage(&pack);
        EXPECT_EQ(DxParseShaderPack(pack.data(), pack.size(), &info, &parsed), c.result) << c.what;
        EXPECT_EQ(parsed.size(), c.kept) << c.what;
        for (const DxShaderPackEntry& e : parsed) {
            // Parsed entries point into the pack's own memory instead of copying it, so the range
            // must lie inside the buffer and the buffer must outlive them.
            EXPECT_GE(e.data, pack.data()) << c.what;
            EXPECT_LE(e.data + e.compressedSize, pack.data() + pack.size()) << c.what;
        }
    }
}

TEST(DxShaderCacheCounts, BuildThreadsFromProcessors) {
    // The values fit the processor count minus two, held between 3 and 6: 6 gives 4, 2 gives 0 and
    // is raised to 3, 32 gives 30 and is cut to 6.
    const std::pair<int, uint32_t> cases[] = {{2, 3}, {4, 3}, {5, 3}, {6, 4}, {8, 6}, {32, 6}};
    for (const auto& [processors, threads] : cases)
        EXPECT_EQ(DxShaderCache_BuildThreadCount(processors), threads) << processors;
}

class DxShaderCacheTest : public testing::Test {
protected:
    void SetUp() override {
        // Fatal stops become exceptions for the length of a test, and TearDown puts the previous
        // handler back as its last step.
        previous_ = DxSetFatalHandler(&dxtest::ThrowFatal);
        ASSERT_EQ(d3d11::D3D11CreateDevice(nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 7,
                                           &device_, nullptr, &context_),
                  d3d11::S_OK);
        DxGetShaderQueue().Reset();
        DxGetShaderQueue().SetDevice(device_);
        // The process id and the test name keep runs at the same time from sharing a folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("dx_shader_cache_" + std::to_string(::getpid()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // Done after the device exists, so the call counts cover only what the test itself causes.
        d3d11::ResetDiagnostics();
    }
    void TearDown() override {
        // The order matters: the builder threads end first, then the cache and the queue drop what
        // they hold, and only then are the context and the device released.
        cache_.Stop();
        cache_.Reset();
        DxGetShaderQueue().Reset();
        context_->Release();
        device_->Release();
        std::filesystem::remove_all(folder_);
        DxSetFatalHandler(previous_);
    }
    // The stream closes when the function returns, so the file is complete before a test loads the
    // folder.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Drives the warm-up as the frame does until it is done (20 s at most).
    void UpdateUntilDone() {
        // On a timeout the loop just ends without a failure, so callers must check for
        // kDxCacheDone themselves.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (cache_.GetState() != kDxCacheDone && std::chrono::steady_clock::now() < deadline) {
            cache_.UpdateProgress();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    DxShaderCache cache_;
    std::filesystem::path folder_;
    d3d11::ID3D11Device* device_ = nullptr;
    d3d11::ID3D11DeviceContext* context_ = nullptr;
    DxFatalHandler previous_ = nullptr;
};

TEST_F(DxShaderCacheTest, FirstPackInByteOrderWinsAndBadFilesAreSkipped) {
    const tools::ShaderPackEntry shared = Entry(kDxShaderPixel, "shared");
    const tools::ShaderPackEntry onlyB = Entry(kDxShaderCompute, "onlyB");
    // The same key with other compressed bytes in "b": the node must hold a's bytes.
    tools::ShaderPackEntry sharedOther = Entry(kDxShaderPixel, "shared-other");
    sharedOther.key = shared.key;
    // The pack b is written before a, so the order in which files were created cannot pass for the
    // order of their names.
    Write("b.shaderpack", tools::WriteShaderPack({sharedOther, onlyB}));
    Write("ab.shaderpack", tools::WriteShaderPack({Entry(kDxShaderVertex, "ab")}, 2)); // counted, registers nothing
    Write("a.shaderpack", tools::WriteShaderPack({shared}));
    Write("0.shaderpack", {});                                         // empty: skipped
    Write("c.SHADERPACK", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'c', 'k'}); // wrong magic
    Write("d.txt", tools::WriteShaderPack({Entry(kDxShaderPixel, "other extension")}));
    std::filesystem::create_directory(folder_ / "dir.shaderpack");
    // A link may lead out of the package folder: it is not followed.
    const std::filesystem::path outside = folder_.string() + "_outside.shaderpack";
    {
        std::ofstream out(outside, std::ios::binary);
        const std::vector<uint8_t> pack = tools::WriteShaderPack({Entry(kDxShaderPixel, "outside")});
        out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    }
    std::filesystem::create_symlink(outside, folder_ / "e.shaderpack");

    cache_.LoadPacksFrom(folder_.c_str());
    std::vector<std::string> names;
    for (const std::string& path : cache_.PackPaths()) names.push_back(std::filesystem::path(path).filename());
    // A dot sorts before a letter, so a.shaderpack comes before ab.shaderpack. The upper-case
    // extension is accepted and its file listed although it is refused later; the empty file, the
    // other extension, the directory and the link are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"a.shaderpack", "ab.shaderpack", "b.shaderpack", "c.SHADERPACK"}));
    // The shared key appears once, at the place of the first pack that holds it, and only onlyB is
    // added from b.
    EXPECT_EQ(cache_.WarmList(), (std::vector<uint64_t>{shared.key, onlyB.key}));
    // The packs read are a, ab and b; the one refused is c. Reading a pack does not mean that it
    // registers a key, as ab shows.
    EXPECT_EQ(cache_.Stats().packsRead, 3u);
    EXPECT_EQ(cache_.Stats().packsRefused, 1u);
    EXPECT_EQ(cache_.Stats().keysRegistered, 2u);
    // This file lies beside the test folder, so the removal in TearDown would not reach it.
    std::filesystem::remove(outside);

    DxShaderNode* node = DxGetShaderQueue().Find(shared.key);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->size, shared.bytecode.size());
    DxShader handle{kDxShaderPixel, node};
    // The handle is filled in by hand, so its reference has to be taken by hand too;
    // DxShader_Reset at the end gives it back.
    DxShader_AddRef(node);
    // No build threads run in this test, so the node must be built here before the wait below,
    // which would otherwise have nobody to end it.
    ASSERT_TRUE(DxGetShaderQueue().BuildOne(0));
    ASSERT_TRUE(DxShader_WaitBuilt(&handle));
    EXPECT_NE(node->ps, nullptr);
    DxShader_Reset(&handle);
}

TEST_F(DxShaderCacheTest, WarmUpCreatesAndReleasesEveryPackShader) {
    std::vector<tools::ShaderPackEntry> entries;
    // The kinds cycle through 0 to 3, giving ten entries of each, and the number in the name keeps
    // all 40 keys distinct.
    for (int i = 0; i < 40; ++i) entries.push_back(Entry(static_cast<uint8_t>(i % 4), "warm" + std::to_string(i)));
    Write("warm.shaderpack", tools::WriteShaderPack(entries));
    cache_.LoadPacksFrom(folder_.c_str());
    ASSERT_EQ(cache_.WarmList().size(), 40u);
    // Taken after loading, so only objects left behind by the warm-up can change the count.
    const size_t liveBefore = dxgi::GetLiveObjectCount();
    // Start loads from the package folder; the packs above are loaded already.
    cache_.Start(true, 8);
    EXPECT_EQ(cache_.BuildThreadCount(), 6u);
    // Start alone creates nothing; the cache stays armed until SetMode asks for a pace.
    EXPECT_EQ(cache_.GetState(), kDxCacheArmed);
    cache_.SetMode(kDxWarmOne);
    UpdateUntilDone();
    ASSERT_EQ(cache_.GetState(), kDxCacheDone);
    EXPECT_EQ(cache_.GetProgress(), 100.0f);
    EXPECT_EQ(cache_.KeysWarmed(), 40u);
    EXPECT_EQ(d3d11::CallCount(d3d11::Method::kCreatePixelShader), 10u);
    EXPECT_EQ(d3d11::CallCount(d3d11::Method::kCreateVertexShader), 10u);
    // Warming builds no node: nothing stays referenced or built, and no object stays alive.
    EXPECT_EQ(DxGetShaderQueue().StateTotals(kDxShaderBuilt).count, 0u);
    EXPECT_EQ(dxgi::GetLiveObjectCount(), liveBefore);
}

TEST_F(DxShaderCacheTest, WarmUpSkipsAnEntryOfTheWrongKind) {
    // A pixel entry holding compute byte code fails alone, as in the queue's own build.
    tools::ShaderPackEntry wrongKind = Entry(kDxShaderCompute, "wrong kind");
    // Only the label changes. The byte code and the key remain those of a compute shader.
    wrongKind.kind = kDxShaderPixel;
    Write("kinds.shaderpack", tools::WriteShaderPack({wrongKind, Entry(kDxShaderPixel, "right kind")}));
    cache_.LoadPacksFrom(folder_.c_str());
    cache_.Start(true, 8);
    cache_.SetMode(kDxWarmOne);
    UpdateUntilDone();
    // The bad entry must not stall the warm-up, which still has to reach done.
    ASSERT_EQ(cache_.GetState(), kDxCacheDone);
    EXPECT_EQ(d3d11::CallCount(d3d11::Method::kCreatePixelShader), 1u) << "only the entry of the right kind";
}

TEST_F(DxShaderCacheTest, ModeRequests) {
    // Off: requests are ignored and the state stays 0.
    cache_.Start(false, 4);
    cache_.SetMode(kDxWarmAll);
    EXPECT_EQ(cache_.GetMode(), kDxWarmOff);
    EXPECT_EQ(cache_.GetState(), kDxCacheIdle);
    cache_.Stop();
    cache_.Reset();

    // Armed with a list that never ends before the test looks: 2 <-> 3 switch the pace.
    std::vector<tools::ShaderPackEntry> entries;
    for (int i = 0; i < 400; ++i) entries.push_back(Entry(kDxShaderPixel, "pace" + std::to_string(i)));
    Write("pace.shaderpack", tools::WriteShaderPack(entries));
    cache_.LoadPacksFrom(folder_.c_str());
    // Held before Start, so the first builder to create a shader blocks in the call. The 400
    // entries therefore cannot run out while the modes are checked.
    d3d11::HoldCalls(d3d11::Method::kCreatePixelShader);
    cache_.Start(true, 8);
    cache_.SetMode(1);
    EXPECT_EQ(cache_.GetMode(), kDxWarmArmed);
    cache_.SetMode(kDxWarmAll);
    EXPECT_EQ(cache_.GetMode(), kDxWarmAll);
    // Polls for up to five seconds and returns the last count seen, so a failed check shows the
    // real number.
    const auto wait = [&](uint32_t active) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (cache_.ActiveBuilders() != active && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return cache_.ActiveBuilders();
    };
    // Eight processors give six build threads, and kDxWarmAll puts all of them to work.
    EXPECT_EQ(wait(6), 6u);
    EXPECT_EQ(cache_.GetState(), kDxCacheWarming);
    cache_.SetMode(kDxWarmOne);
    // The count falls to 1 while the create calls are still held, so the change of pace does not
    // wait for them to return.
    EXPECT_EQ(wait(1), 1u);
    // Once warming has begun, a request to go back to armed is ignored and the current pace stays.
    cache_.SetMode(kDxWarmArmed);
    EXPECT_EQ(cache_.GetMode(), kDxWarmOne);
    // The held calls are released before Stop, because builders blocked inside a create call could
    // not end.
    d3d11::ReleaseHeldCalls(d3d11::Method::kCreatePixelShader);
    cache_.Stop();
}

} // namespace dx_shader_cache_test
