// Packages written by the package writer, loaded through the stream loader: registration of the
// first package, assets with links and fixups, blobs and embedded files, asynchronous loads
// through the ring, external files, and unloads that leave nothing behind.
#include "resources/tests/resources_test_support.h"

#include "filesystem/sys_file_mem.h"
#include "resources/wad_guid_table.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace {

using restest::PackageTest;
using tools::Asset;
using tools::Bytes32;
using tools::ByteVector;

// Builds packages in memory with tools::WadWriter, writes them under the test root, runs them
// through the loader and inspects the wadContext that results by name, hash or type. LoadSync
// hands the context to the test, which gives it back with Destroy. A package that should see
// another one is loaded while that other is pushed as current, and is destroyed before it. Tests
// that compare two Snapshots count what the engine heaps and stacks hold, so bytes belonging to
// the test itself are kept off those heaps with ScopedHeap(nullptr).
constexpr uint32_t kLoaderHeap = 2u << 20;

// The same seed gives the same bytes on every run, so a failed comparison can be repeated. The low
// 8 bits of each draw are used.
ByteVector Pattern(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    ByteVector bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Copies the value out instead of casting the pointer, because an offset into package data need
// not be aligned for T. T must be trivially copyable, base must not be null, and offset +
// sizeof(T) must stay inside the data.
template <class T> T At(const void* base, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
    return value;
}

class LoaderTest : public PackageTest {};

TEST_F(LoaderTest, FirstPackageRegistersItsParmPermanentlyAndBeginsItsContext) {
    // Taken before the package is written and loaded, so the comparison after Destroy covers the
    // whole life of the package.
    const restest::Counts before = Snapshot();
    Write("R_System", Wad("R_System", kLoaderHeap, 1, [](tools::WadWriter& w) {
              // The first asset is 12 bytes: two 32-bit integers at offsets 0 and 4, then a float
              // at offset 8. The checks below read it back at those offsets.
              w.DataPackage("PKG_Sys", {{"GBL_RenderSettings", 209,
                                         [] {
                                             ByteVector b = Bytes32({65536, 1048576});
                                             tools::PutF32(&b, 1.0f);
                                             return b;
                                         }()},
                                        {"GBL_ProjectSettings", -1, {7, 0, 0, 0}}});
          }));
    wadContext* wad = LoadSync("R_System");
    ASSERT_NE(wad, nullptr);
    EXPECT_FALSE(ExternalFileLoader_LastLoadFailed());
    EXPECT_STREQ(wad->name, "R_System");
    EXPECT_STREQ(wad->ChunkName(), "WAD_R_System");
    EXPECT_EQ(wad->nameHash, StringHash64NoCase("r_system"));
    EXPECT_EQ(wad->DependencyCount(), 0) << "no package was current";
    EXPECT_TRUE(wad->ownsHeap);
    // The package asks for 2 MiB as a minimum; the heap it gets may be larger.
    EXPECT_GE(wad->heapSize, uint64_t(kLoaderHeap));
    // The loading flag is still set once the load has returned. wadContext::FinishLoad clears it,
    // as the links test below shows.
    EXPECT_NE(wad->wadFlags & kWadFlagLoading, 0u);
    // The parm sits in the permanent registry, where the begin-context chunk found it.
    EXPECT_EQ(NameRegistry_GetPermanent()->FindByName("WAD_R_System"), wad->parm);
    EXPECT_EQ(wads->FindContextByName("wad_r_system"), nullptr) << "not active yet";
    EXPECT_EQ(wads->FindContextByNameHash(StringHash64NoCase("R_System")), wad);
    EXPECT_EQ(wads->FindContextOwning(wad), wad);
    // The load leaves the package and registry stacks as it found them.
    EXPECT_EQ(wads->StackDepth(), before.wadDepth);
    EXPECT_EQ(NameRegistry_StackDepth(), before.registryDepth);

    const void* settings = Wad_FindAssetByName("GBL_RenderSettings", wad, 209);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(At<uint32_t>(settings, 0), 65536u);
    EXPECT_EQ(At<uint32_t>(settings, 4), 1048576u);
    EXPECT_EQ(At<float>(settings, 8), 1.0f);
    // A lookup type of -1 accepts an asset of any type: the type-41 tables below are found with it
    // too. The name is matched without regard to case.
    EXPECT_EQ(*static_cast<const uint8_t*>(Wad_FindAssetByName("gbl_projectsettings", wad, -1)), 7);
    EXPECT_EQ(Wad_FindAssetByName("GBL_ZuzLimits", wad, -1), nullptr) << "a missing asset is null";
    EXPECT_EQ(Wad_FindAsset(0, wad, -1), nullptr);
    // GetAssetOfType goes from type and position to address and GetAssetIndex goes back from the
    // address, so the two must agree with each other and with the lookup by name.
    EXPECT_EQ(wadContext::GetAssetOfType(wad, 209, 0), settings);
    EXPECT_EQ(wadContext::GetAssetIndex(wad, settings, 209), 0u);

    {
        svrImmediateScope immediate;
        ASSERT_TRUE(wads->Activate(wad));
    }
    EXPECT_EQ(wads->FindContextByName("WAD_R_SYSTEM"), wad);
    Destroy(wad);
    EXPECT_EQ(Snapshot(), before) << "unloading leaves nothing behind";
}

TEST_F(LoaderTest, LinksAndFixupsPointIntoThePackageData) {
    // The 64 bytes hold four 8-byte slots, at 0 and 8 for pointers and at 16 and 24 for links. The
    // pointer targets 32 and 48 lie behind them, so no slot overwrites another's target.
    Asset table{"TBL_Main", 41, ByteVector(64, 0)};
    table.pointers = {{0, 32}, {8, 48}}; // two self-relative pointers inside the asset
    table.links = {{16, "TBL_Other"}, {24, "TBL_Missing"}};
    // Listed after TBL_Main, which makes it entry 1 of type 41 and TBL_Main entry 0 in the index
    // checks below.
    Asset other{"TBL_Other", 41, Bytes32({0xC0FFEE})};
    tools::DataLayout layout;
    Write("R_Links", Wad("R_Links", kLoaderHeap, 0, [&](tools::WadWriter& w) {
              w.DataPackage("PKG_Links", {table, other}, true, &layout);
          }));
    wadContext* wad = LoadSync("R_Links");
    ASSERT_NE(wad, nullptr);
    const auto* main = static_cast<const uint8_t*>(Wad_FindAssetByName("TBL_Main", wad, -1));
    const void* found = Wad_FindAssetByName("TBL_Other", wad, -1);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(found, nullptr);
    // The pair {0, 32} became an absolute address: the slot at offset 0 now holds main + 32, and
    // the slot at 8 holds main + 48.
    EXPECT_EQ(At<const uint8_t*>(main, 0), main + 32);
    EXPECT_EQ(At<const uint8_t*>(main, 8), main + 48);
    EXPECT_EQ(At<const void*>(main, 16), found);
    EXPECT_EQ(At<uint64_t>(main, 24), 0u) << "an unresolved link leaves the target unchanged";
    // The type table lists both assets of type 41 (tShadows) in data order.
    EXPECT_EQ(wadContext::GetAssetOfType(wad, 41, 0), main);
    EXPECT_EQ(wadContext::GetAssetOfType(wad, 41, 1), found);
    EXPECT_EQ(wadContext::GetAssetOfType(wad, 41, 2), nullptr);
    EXPECT_EQ(wadContext::GetAssetIndex(wad, found, 41), 1u);
    EXPECT_EQ(wadContext::GetAssetIndex(wad, main + 4, 41), 0u)
        << "an address not listed counts what comes before";
    // tShadows derives from tEffectParm: finishing indexes both.
    wadContext::FinishLoad(wad);
    EXPECT_EQ(wad->wadFlags & kWadFlagLoading, 0u);
    // Starts as a non-null dummy that is never dereferenced, so the null seen afterwards proves
    // that FindClientByKey wrote the owner.
    wadContext* owner = reinterpret_cast<wadContext*>(1);
    EXPECT_EQ(wadContext::FindClientByKey(wad, StringHash64NoCase("TBL_Other"), &owner), found);
    EXPECT_EQ(owner, nullptr) << "an effect parameter belongs to no package";
    Destroy(wad);
}

TEST_F(LoaderTest, NamedValuesBlobsAndEmbeddedFiles) {
    const ByteVector text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'a', 'd'};
    Write("R_Blobs", Wad("R_Blobs", kLoaderHeap, 0, [&](tools::WadWriter& w) {
              w.NamedValue("VAL_Five", 5).NamedValue("VAL_Five", 6); // only adds: 5 stays
              w.NamedBlob("BLOB_Text", text).SizedBlob("BLOB_Sized", text).HeapBlob("BLOB_Heap", text);
              w.NamedBlob("BLOB_Gone", text).NamedBlob("BLOB_Gone", {});
              w.EmbeddedFile("notes.txt", text).EmbeddedFile("empty.txt", {});
          }));
    wadContext* wad = LoadSync("R_Blobs");
    ASSERT_NE(wad, nullptr);
    uint32_t value = 0;
    EXPECT_TRUE(wad->registry->FindValue(StringHash64NoCase("VAL_Five"), &value));
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(wadContext::LookupByName(wad, "VAL_Five"), nullptr)
        << "a named value is never read as a pointer";
    EXPECT_EQ(wadContext::LookupByName(wad, "BLOB_Text"), nullptr) << "a blob is never read as a client";
    EXPECT_EQ(std::memcmp(wadContext::LookupDataByName(wad, "BLOB_Text"), text.data(), text.size()), 0);
    const void* sized = wadContext::LookupDataByName(wad, "BLOB_Sized");
    ASSERT_NE(sized, nullptr);
    // A sized blob carries its length in front as 32 bits, here 9, so the text starts 4 bytes in.
    // A named blob starts with the text itself.
    EXPECT_EQ(At<uint32_t>(sized, 0), text.size());
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(sized) + 4, text.data(), text.size()), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wadContext::LookupDataByName(wad, "BLOB_Heap")) % 16, 0u);
    EXPECT_FALSE(wad->registry->Contains("BLOB_Gone")) << "a type-7 chunk of length 0 removes the name";

    // Embedded files are read through the memory file once the package is current.
    wads->PushContext(wad);
    sysFileMem file;
    // The embedded name is notes.txt, so this also shows that the case of the name is ignored.
    ASSERT_TRUE(file.Open("NOTES.TXT", kSysFileMemory, 0, 1));
    EXPECT_EQ(file.GetSize(), text.size());
    // Zero-filled because the file holds 9 bytes and no terminator; the 7 bytes left over end the
    // string that is compared below.
    char read[16] = {};
    // Asks for 16 bytes and gets 9, since a read past the end returns what is there.
    EXPECT_EQ(file.ReadNext(read, sizeof read, 0, nullptr, nullptr, 0), text.size());
    EXPECT_EQ(std::string(read), "hello wad");
    uint64_t position = 0;
    EXPECT_TRUE(file.PollRead(-1, &position));
    EXPECT_EQ(position, text.size());
    file.Close();
    sysFileMem empty;
    EXPECT_FALSE(empty.Open("empty.txt", kSysFileMemory, 0, 1)) << "a blob of size 0 is not openable";
    wads->PopContext();
    sysFileMem notCurrent;
    EXPECT_FALSE(notCurrent.Open("notes.txt", kSysFileMemory, 0, 1)) << "an inactive package is not searched";
    Destroy(wad);
}

TEST_F(LoaderTest, AsynchronousLoadStreamsThroughTheRingWithReadsInFlight) {
    // 40 MB of blobs in pieces that do not divide the ring: payloads wrap around its end, some
    // into the 8 KiB buffer, most into heap blocks, many handed over in place. The test's own
    // copies live outside the engine heaps.
    ScopedHeap outsideTheHeaps(nullptr);
    std::vector<std::pair<std::string, ByteVector>> blobs;
    size_t total = 0;
    std::mt19937 sizes(3);
    for (int i = 0; total < (40u << 20); ++i) {
        // Every seventh blob, from the first on, has 3000 to 7999 bytes and fits the 8 KiB buffer
        // of 8192. The others have 100000 to 3099999 bytes and cannot. The fixed seed keeps this
        // mix the same on every run.
        const size_t size = i % 7 == 0 ? 3000 + sizes() % 5000 : 100000 + sizes() % 3000000;
        // Each blob gets its index as seed, so a payload stored under the wrong name fails the
        // comparison as surely as a damaged one.
        blobs.emplace_back("BLOB_" + std::to_string(i), Pattern(size, static_cast<uint32_t>(i)));
        total += size;
    }
    Write("R_Stream", Wad("R_Stream", 96u << 20, 0, [&](tools::WadWriter& w) {
              for (const auto& [name, bytes] : blobs) w.NamedBlob(name, bytes);
          }));
    // The first completion waits (2 s at most) for a second read to be issued, so a worker that
    // keeps up with the loader on a busy machine still shows reads overlapping.
    static std::atomic<bool> held{false};
    held = false;
    ExternalFileLoader_SetReadFilter([](uint64_t, uint32_t) {
        // exchange returns the old value, so exactly one call finds false and waits, even when
        // several workers arrive together. The others pass straight through.
        if (!held.exchange(true)) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (ExternalFileLoader_ReadsInFlight() < 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
        return true;
    });
    const int updates = LoadAsync("R_Stream");
    // The filter belongs to the loader and not to the test, so it is taken out before later loads
    // can run into it.
    ExternalFileLoader_SetReadFilter(nullptr);
    EXPECT_GT(updates, 1);
    EXPECT_FALSE(ExternalFileLoader_LastLoadFailed());
    EXPECT_GT(ExternalFileLoader_PeakReadsInFlight(), 1);
    EXPECT_LE(ExternalFileLoader_PeakReadsInFlight(), 32);
    wadContext* wad = ExternalFileLoader_GetPublishedContext();
    ASSERT_NE(wad, nullptr);
    for (const auto& [name, bytes] : blobs) {
        const void* blob = wadContext::LookupDataByName(wad, name.c_str());
        ASSERT_NE(blob, nullptr) << name;
        ASSERT_EQ(std::memcmp(blob, bytes.data(), bytes.size()), 0) << name;
    }
    Destroy(wad);
}

TEST_F(LoaderTest, ACompressedPackageLoadsLikeAPlainOne) {
    // The last argument has Write store the package compressed. The load call is the same as for a
    // plain file.
    Write("R_Packed",
          Wad("R_Packed", kLoaderHeap, 0, [](tools::WadWriter& w) { w.NamedBlob("BLOB_A", Bytes32({42})); }),
          true);
    wadContext* wad = LoadSync("R_Packed");
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(At<uint32_t>(wadContext::LookupDataByName(wad, "BLOB_A"), 0), 42u);
    Destroy(wad);
}

TEST_F(LoaderTest, AMissingPackageReportsTheFailedOpen) {
    restest::LogCapture log;
    // The failed open is reported on standard output, while the directory case further down goes
    // to the log, so the two are captured separately.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExternalFileLoader_Load("R_Nowhere", kWadLoadSync).status, eWadLoadStatus::kOpenFailed);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ExternalFileLoader_LastResult().status, eWadLoadStatus::kOpenFailed);
    EXPECT_NE(out.find("Open failed: '"), std::string::npos) << out;
    EXPECT_TRUE(ExternalFileLoader_IsIdle());
    EXPECT_EQ(ExternalFileLoader_GetPublishedContext(), nullptr);
    // With the skip-missing flag the load ends silently.
    ExternalFileLoader_SetSkipMissing(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ExternalFileLoader_Load("R_Lang_xx", kWadLoadSync));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The setting stays on until it is cleared. Left on, it would also silence the reports of
    // later loads.
    ExternalFileLoader_SetSkipMissing(false);

    // A directory in a package's place: the one line that says so, naming the file.
    std::filesystem::create_directories(WadPath("R_Folder"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExternalFileLoader_Load("R_Folder", kWadLoadSync).status, eWadLoadStatus::kOpenFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.Contains("R_Folder.wad' is a directory")) << log.All();
}

TEST_F(LoaderTest, SecondPackageDependsOnTheCurrentOneAndFindsThroughIt) {
    Write("R_System", Wad("R_System", kLoaderHeap, 0, [](tools::WadWriter& w) {
              w.NamedBlob("BLOB_Shared", Bytes32({1}));
              w.DataPackage("PKG_Sys", {{"AST_Base", -1, Bytes32({11})}});
          }));
    Write("R_Level", Wad("R_Level", kLoaderHeap, 0, [](tools::WadWriter& w) {
              w.NamedBlob("BLOB_Own", Bytes32({2}));
              Asset linked{"AST_Level", -1, ByteVector(8, 0)};
              // AST_Base is not in this package, so the link can be resolved only through the
              // dependency on R_System.
              linked.links = {{0, "AST_Base"}};
              w.DataPackage("PKG_Level", {linked});
          }));
    wadContext* system = LoadSync("R_System");
    ASSERT_NE(system, nullptr);
    // Pushed before the second load, because the package that is current then becomes the new
    // package's dependency and takes its parm registration.
    wads->PushContext(system);
    // Counted after R_System is loaded, since that load adds its own parm to the permanent
    // registry.
    const int32_t permanentBefore = NameRegistry_GetPermanent()->Count();
    wadContext* level = LoadSync("R_Level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(wads->GetCurrentContext(), system) << "the load restores the current package";
    EXPECT_EQ(level->dependencies[0], system);
    EXPECT_TRUE(level->DependsOn(system));
    EXPECT_EQ(NameRegistry_GetPermanent()->Count(), permanentBefore)
        << "registered in the current package instead";
    EXPECT_EQ(system->registry->FindByName("WAD_R_Level"), level->parm);
    EXPECT_NE(wadContext::LookupDataByName(level, "BLOB_Shared"), nullptr) << "found through the dependency";
    // The dependency works one way: R_Level sees the names of R_System, but not the reverse.
    EXPECT_EQ(wadContext::LookupDataByName(system, "BLOB_Own"), nullptr);
    const auto* levelAsset = static_cast<const uint8_t*>(Wad_FindAssetByName("AST_Level", level, -1));
    EXPECT_EQ(At<const void*>(levelAsset, 0), Wad_FindAssetByName("AST_Base", system, -1))
        << "a link across packages";
    wadContext* owner = nullptr;
    EXPECT_NE(wadContext::LookupInTree(level, StringHash64NoCase("BLOB_Shared"), &owner,
                                       kWadLookupDependencies | kWadLookupData),
              nullptr);
    // The owner is the package that holds the name, not the one where the search began.
    EXPECT_EQ(owner, system);
    EXPECT_EQ(wadFindWadHoldingName(level, "blob_shared"), system);
    // The dependent package goes first, which leaves the registry of R_System alive for the check
    // that the parm entry is gone.
    Destroy(level);
    EXPECT_FALSE(system->registry->Contains("WAD_R_Level")) << "the parm registration goes with its package";
    wads->PopContext();
    Destroy(system);
}

TEST_F(LoaderTest, APackageThatBorrowedTheCurrentHeapLeavesItAliveAndClean) {
    const restest::Counts before = Snapshot();
    // A heap size of 0xFFFFFFFF means the scope makes no heap and uses the current one, here
    // testHeap. That heap survives the package, so blobs, assets and the cache record all have to
    // be given back to it.
    Write("R_Perm", Wad("R_Perm", 0xFFFFFFFFu, 2, [](tools::WadWriter& w) {
              w.NamedBlob("BLOB_A", Pattern(5000, 1)).SizedBlob("BLOB_B", Pattern(20000, 2));
              w.ClientAliases("WAD_R_Perm", {});
              w.DataPackage("PKG_Perm", {{"WST_Global", 207, Pattern(64, 3)}});
              w.CacheRecord("REC_A", Pattern(300, 4));
          }));
    wadContext* wad = LoadSync("R_Perm");
    ASSERT_NE(wad, nullptr);
    EXPECT_FALSE(wad->ownsHeap);
    EXPECT_EQ(wad->scope.heap, testHeap);
    EXPECT_EQ(wads->FindContextOwning(wad), nullptr) << "a borrowed heap is not the package's";
    Destroy(wad);
    EXPECT_EQ(Snapshot(), before) << "the borrowed heap holds nothing of the package any more";
    void* probe = Mem_HeapAlloc(testHeap, 64, 16);
    EXPECT_NE(probe, nullptr) << "the borrowed heap still serves";
    Mem_HeapFree(testHeap, probe);
}

TEST_F(LoaderTest, KeepHeapFlagLeavesTheHeapAliveAndEmpty) {
    Write("R_Keep", Wad("R_Keep", kLoaderHeap, 0,
                        [](tools::WadWriter& w) { w.NamedBlob("BLOB", Pattern(100000, 5)); }));
    wadContext* wad = LoadSync("R_Keep");
    ASSERT_NE(wad, nullptr);
    // Saved before Destroy, because the context cannot be read afterwards while the heap must
    // still be checked.
    HeapZone* heap = wad->scope.heap;
    wad->wadFlags |= kWadFlagKeepHeap;
    Destroy(wad);
    // The 100000-byte blob lived in this heap, so a figure below 1024 shows that it was released.
    EXPECT_LT(Mem_GetHeapUsed(heap, 0), 1024u) << "only the heap's own record";
    EXPECT_EQ(heap->flags & kZF_IgnoreFrees, 0u);
    void* block = Mem_HeapAlloc(heap, 4096, 16);
    EXPECT_NE(block, nullptr) << "ready for the next package";
    Mem_HeapFree(heap, block);
    // With the keep flag set, Destroy left the heap to the test, which has to destroy it.
    Mem_DestroyHeap(heap);
}

TEST_F(LoaderTest, ScopeHeapSizeComesFromTheScriptThenTheHandOver) {
    Write("R_Sized", Wad("R_Sized", kLoaderHeap, 0, [](tools::WadWriter&) {}));
    // The package itself asks for 2 MiB, so a heap of exactly 6 MiB can only come from this value.
    // It serves one scope and is then used up.
    ExternalFileLoader_SetNextHeapSize(6u << 20);
    wadContext* wad = LoadSync("R_Sized");
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(wad->heapSize, 6u << 20);
    EXPECT_FALSE(ExternalFileLoader_GetNextHeapSize(nullptr)) << "the first scope took the hand-over";
    Destroy(wad);

    // The second way to set the size, also good for one scope: the heap has 4 MiB and nothing is
    // pending afterwards.
    wadSetNextScopeHeapSize(4u << 20);
    wad = LoadSync("R_Sized");
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(wad->heapSize, 4u << 20);
    EXPECT_FALSE(wadGetNextScopeHeapSize(nullptr));
    Destroy(wad);

    // A scope that borrows the current heap ignores the override, which stays pending.
    Write("R_Borrow", Wad("R_Borrow", 0xFFFFFFFFu, 0, [](tools::WadWriter&) {}));
    wadSetNextScopeHeapSize(4u << 20);
    wad = LoadSync("R_Borrow");
    ASSERT_NE(wad, nullptr);
    EXPECT_FALSE(wad->ownsHeap);
    EXPECT_TRUE(wadGetNextScopeHeapSize(nullptr));
    Destroy(wad);
}

TEST_F(LoaderTest, EmbeddedPackageStreamsFromAMemoryFile) {
    tools::WadWriter inner =
        Wad("R_Inner", kLoaderHeap, 0, [](tools::WadWriter& w) { w.NamedBlob("BLOB_In", Bytes32({9})); });
    Write("R_Outer", Wad("R_Outer", kLoaderHeap, 0,
                         [&](tools::WadWriter& w) { w.EmbeddedFile("R_Inner", inner.Bytes()); }));
    wadContext* outer = LoadSync("R_Outer");
    ASSERT_NE(outer, nullptr);
    // An embedded package is looked up in the current package, so the outer one must be pushed
    // first. That also makes it the dependency checked below.
    wads->PushContext(outer);
    ASSERT_TRUE(ExternalFileLoader_LoadEmbedded("R_Inner", kWadLoadSync));
    wadContext* inner_ = ExternalFileLoader_GetPublishedContext();
    ASSERT_NE(inner_, nullptr);
    EXPECT_EQ(At<uint32_t>(wadContext::LookupDataByName(inner_, "BLOB_In"), 0), 9u);
    EXPECT_TRUE(inner_->HasDependency(outer));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ExternalFileLoader_LoadEmbedded("R_NotEmbedded", kWadLoadSync)) << "ends instead of waiting";
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Open failed"), std::string::npos);
    EXPECT_TRUE(ExternalFileLoader_IsIdle());
    wads->PopContext();
    // The inner package goes before the outer one it depends on.
    Destroy(inner_);
    Destroy(outer);
}

TEST_F(LoaderTest, TheSampleDataSetLoads) {
    for (const char* name : {"R_System", "R_Perm"}) {
        // The paths and strings built for the copy allocate too; this keeps them off the engine
        // heaps and ends with each pass of the loop, before anything is loaded.
        ScopedHeap outside(nullptr);
        std::filesystem::create_directories(RootPath("exec/wad/PC_LE"));
        std::filesystem::copy_file(std::string(WYRM_SAMPLE_DATA_DIR) + "/exec/wad/PC_LE/" + name + ".wad",
                                   WadPath(name));
    }
    wadContext* system = LoadSync("R_System");
    ASSERT_NE(system, nullptr);
    const void* settings = Wad_FindAssetByName("GBL_RenderSettings", system, 209);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(At<uint32_t>(settings, 0), 65536u);
    EXPECT_EQ(*static_cast<const uint8_t*>(Wad_FindAssetByName("GBL_ProjectSettings", system, 204)), 7);
    wadContext* perm = LoadSync("R_Perm");
    ASSERT_NE(perm, nullptr);
    EXPECT_STREQ(perm->name, "R_Perm");
    Destroy(perm);
    Destroy(system);
}

TEST_F(LoaderTest, TwoPackagesInOneFileEachKeepTheirOwnHeapAndCanGoInAnyOrder) {
    tools::WadWriter w = Wad("R_First", kLoaderHeap, 0,
                             [](tools::WadWriter& inner) { inner.NamedBlob("BLOB_1", Bytes32({1})); });
    const tools::WadWriter second = Wad(
        "R_Second", kLoaderHeap, 0, [](tools::WadWriter& inner) { inner.NamedBlob("BLOB_2", Bytes32({2})); });
    // Appends the finished bytes of the second package, so one file holds two complete outermost
    // scopes, one after the other.
    w.Raw(second.Bytes());
    Write("R_Pair", w);
    wadContext* last = LoadSync("R_Pair");
    ASSERT_NE(last, nullptr);
    // LoadSync returned the context made last, so the first one has to be found by its hash.
    wadContext* first = wads->FindContextByNameHash(StringHash64NoCase("R_First"));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(last->ChunkName(), "WAD_R_Second");
    EXPECT_TRUE(last->HasDependency(first)) << "made while the first was current";
    EXPECT_EQ(wads->FindContextOwning(last->parm), last) << "the second's parm lies in its own heap";
    EXPECT_EQ(wads->FindContextOwning(wadContext::LookupDataByName(last, "BLOB_2")), last);
    Destroy(first);
    EXPECT_EQ(last->DependencyCount(), 0) << "a package that goes leaves every dependency list";
    // Still readable after the first package is gone, because the blob lies in the second
    // package's own heap.
    EXPECT_EQ(At<uint32_t>(wadContext::LookupDataByName(last, "BLOB_2"), 0), 2u);
    Destroy(last);
}

TEST_F(LoaderTest, APackageInsideAScopeOfItsOwnHeapLeavesCleanly) {
    // An outer scope with a heap of its own, a package borrowing it inside: the package lives in
    // the outer heap and adopts the outer scope when it closes.
    const restest::Counts before = Snapshot();
    ScopedHeap outside(nullptr); // the test's own bytes
    tools::WadWriter w;
    w.BeginScope("WAD_Outer", kLoaderHeap, 0).NamedBlob("BLOB_Outer", Bytes32({1}));
    // The size 0xFFFFFFFF makes this scope use the heap WAD_Outer has just opened, so the parm and
    // the context end up in the outer heap.
    w.BeginScope("WAD_R_Inner", 0xFFFFFFFFu, 0).WadParm("WAD_R_Inner", {}).BeginContext("WAD_R_Inner");
    w.NamedBlob("BLOB_Inner", Bytes32({2})).EndScope().EndScope();
    // The last chunk is the one that ends the outer scope. Copying up to its start drops that
    // chunk alone and leaves the inner scope properly closed.
    tools::ByteVector cut(w.Bytes().begin(), w.Bytes().begin() + static_cast<long>(w.ChunkStarts().back()));
    // Undoes the push made by the ScopedHeap above ahead of time, so the loads below run on the
    // engine heap again while w and cut keep their memory outside it. The push at the end of the
    // test restores the balance.
    Mem_PopHeap();
    Write("R_Nested", w);
    wadContext* wad = LoadSync("R_Nested");
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(wad->adoptedScopeCount, 1);
    EXPECT_NE(wadContext::LookupDataByName(wad, "BLOB_Inner"), nullptr);
    Destroy(wad);
    EXPECT_EQ(Snapshot(), before);
    // Cut before the outer scope ends: refused, and the package made inside goes with it.
    WriteBytes("R_Nested", cut);
    {
        // The braces end the capture before the Snapshot, so nothing it holds can be counted.
        restest::LogCapture log;
        EXPECT_FALSE(ExternalFileLoader_Load("R_Nested", kWadLoadSync));
    }
    EXPECT_EQ(Snapshot(), before);

    // A scope that borrows the heap of a package made before it, refused while open: the scope
    // goes before the package whose heap it lies in.
    tools::WadWriter borrower;
    {
        // The writer is still alive when the Snapshot is taken, so its bytes are made outside the
        // engine heaps.
        ScopedHeap outsideAgain(nullptr);
        borrower = Wad("R_Holder", kLoaderHeap, 0, [](tools::WadWriter& inner) {
            // No EndScope comes before chunk 99, so WAD_Borrower is still open when the load is
            // refused, and it lies in the heap of R_Holder, whose context already exists.
            inner.BeginScope("WAD_Borrower", 0xFFFFFFFFu, 4).NamedBlob("BLOB_In", Bytes32({3}));
            inner.Chunk(99, "X", {});
        });
    }
    WriteBytes("R_Borrower", borrower.Bytes());
    {
        restest::LogCapture log;
        EXPECT_FALSE(ExternalFileLoader_Load("R_Borrower", kWadLoadSync));
    }
    EXPECT_EQ(Snapshot(), before);

    // A package begun after a scope that borrows its heap was opened, then refused.
    tools::WadWriter late;
    {
        ScopedHeap outsideAgain(nullptr);
        late.BeginScope("WAD_R_Late", kLoaderHeap, 0).WadParm("WAD_R_Late", {});
        // The parm is written in the outer scope but the context begins only in here, so this time
        // the borrowing scope is older than the package. Neither scope has been closed when chunk
        // 99 arrives.
        late.BeginScope("WAD_Inside", 0xFFFFFFFFu, 0)
            .BeginContext("WAD_R_Late")
            .NamedBlob("BLOB", Bytes32({4}));
        late.Chunk(99, "X", {});
    }
    WriteBytes("R_Late", late.Bytes());
    {
        restest::LogCapture log;
        EXPECT_FALSE(ExternalFileLoader_Load("R_Late", kWadLoadSync));
    }
    // Both scopes and the package begun between them must be gone, whatever order they were opened
    // in.
    EXPECT_EQ(Snapshot(), before);
    Mem_PushHeap(nullptr); // for the scope's pop
}

} // namespace
