// External files read instead of a package's embedded chunks, optional ones that are missing,
// buffers handed to the package, the external-file cache, and a voice bank read into a buffer.
#include "resources/tests/resources_test_support.h"

#include "resources/external_file_cache.h"

#include <cstring>

namespace {

using restest::PackageTest;
using tools::Bytes32;
using tools::ByteVector;
using tools::WadWriter;

// 2 << 20 is 2097152 bytes, the heap size given to each package here, well above the 700000-byte
// blob of the first test.
constexpr uint32_t kExternalFileHeap = 2u << 20;

class ExternalFileTest : public PackageTest {
protected:
    void WriteFile(const std::string& relative, const WadWriter& writer) {
        // Selecting no heap for this scope keeps the temporary string out of whichever package
        // heap happens to be current.
        ScopedHeap outside(nullptr);
        filetest::WriteBytes(RootPath(relative), std::string(writer.Bytes().begin(), writer.Bytes().end()));
    }
    // BLOB_Embedded sits between the opening and closing chunks, so it shows up only when the file
    // is not read. BLOB_After follows the closing chunk and must load in both cases, which proves
    // that loading resumes at the right place.
    static WadWriter Package(uint16_t type, const std::string& file) {
        return Wad("R_Ext", kExternalFileHeap, 0, [&](WadWriter& w) {
            w.OpenExternal(type, file);
            w.NamedBlob("BLOB_Embedded", Bytes32({1}));
            w.CloseExternal();
            w.NamedBlob("BLOB_After", Bytes32({2}));
        });
    }
};

TEST_F(ExternalFileTest, APresentFileIsReadInsteadOfTheEmbeddedChunks) {
    WadWriter external;
    const std::string debug = "made by the test";
    external.Chunk(kWadChunkNamedBlob, "BLOB_External", Bytes32({3, 4}), 0, {}, &debug);
    external.NamedValue("VAL_External", 9);
    external.HeapBlob("BLOB_Big", ByteVector(700000, 0x33)); // past one read-ahead
    WriteFile("exec/dc/PC_LE/ext_data.dcb", external);
    // The package stores only the bare name. The directory and extension come from the chunk type:
    // this type turns "ext_data" into exec/dc/PC_LE/ext_data.dcb, and the waypoint type further
    // down turns "zone" into exec/wad/PC_LE/zone.wypdb.
    Write("R_Ext", Package(kWadChunkOpenExternalDcb, "ext_data"));
    for (int32_t mode : {kWadLoadSync, kWadLoadAsync}) {
        wadContext* wad = nullptr;
        if (mode == kWadLoadSync) {
            wad = LoadSync("R_Ext");
        } else {
            LoadAsync("R_Ext");
            // The asynchronous path hands back no context here, so the finished package is fetched
            // from where the loader published it.
            wad = ExternalFileLoader_GetPublishedContext();
        }
        ASSERT_NE(wad, nullptr) << mode;
        EXPECT_NE(wadContext::LookupDataByName(wad, "BLOB_External"), nullptr) << mode;
        EXPECT_TRUE(wad->registry->FindValue(StringHash64NoCase("VAL_External"), nullptr)) << mode;
        const auto* big = static_cast<const uint8_t*>(wadContext::LookupDataByName(wad, "BLOB_Big"));
        ASSERT_NE(big, nullptr) << mode;
        EXPECT_EQ(big[0], 0x33);
        // The last of the 700000 bytes, which is right only if every later read landed directly
        // behind the one before.
        EXPECT_EQ(big[699999], 0x33);
        EXPECT_EQ(wadContext::LookupDataByName(wad, "BLOB_Embedded"), nullptr)
            << "skipped up to the closing chunk";
        EXPECT_NE(wadContext::LookupDataByName(wad, "BLOB_After"), nullptr) << mode;
        Destroy(wad);
    }
}

TEST_F(ExternalFileTest, AMissingOptionalFileLeavesTheEmbeddedChunksToLoad) {
    // No file is written under this name, so the same package layout as before has to fall back to
    // its own chunk.
    Write("R_Ext", Package(kWadChunkOpenExternalWaypointSm, "no_such_file"));
    wadContext* wad = LoadSync("R_Ext");
    ASSERT_NE(wad, nullptr);
    EXPECT_NE(wadContext::LookupDataByName(wad, "BLOB_Embedded"), nullptr);
    EXPECT_NE(wadContext::LookupDataByName(wad, "BLOB_After"), nullptr);
    Destroy(wad);
}

TEST_F(ExternalFileTest, AWaypointFileBufferBelongsToThePackageUntilItGoes) {
    WadWriter external;
    external.NamedBlob("BLOB_Waypoints", ByteVector(5000, 7));
    WriteFile("exec/wad/PC_LE/zone.wypdb", external);
    Write("R_Ext", Package(kWadChunkOpenExternalWaypointDb, "zone"));
    wadContext* wad = LoadSync("R_Ext");
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(wad->unloadList.count, 1) << "the C-library buffer is freed by an unload action";
    EXPECT_NE(wadContext::LookupDataByName(wad, "BLOB_Waypoints"), nullptr);
    Destroy(wad);
}

TEST_F(ExternalFileTest, ACachedSoundBankIsReplayedAndLeavesTheCacheWithItsPackage) {
    const std::string name = "music_bank";
    WadChunkHeader header{};
    header.type = kWadChunkNamedBlob;
    // The header's length must equal the payload size below, because the cache is given no other
    // size.
    header.length = 80;
    std::snprintf(header.name, sizeof header.name, "BLOB_Bank");
    ByteVector payload(80, 0xEE);
    // Copies the 10 characters without a terminator. The offset plus 10 has to stay within the 80
    // bytes.
    std::memcpy(payload.data() + kExternalFileCacheNameOffset, name.c_str(), name.size());
    // The entry exists before the load and no bank file is written, so the blob found later can
    // only come from the cache.
    ASSERT_TRUE(ExternalFileCache_Add(name.c_str(), header, payload.data()));
    Write("R_Bank", Wad("R_Bank", kExternalFileHeap, 0,
                        [&](WadWriter& w) { w.OpenExternal(32, name).CloseExternal(); }));
    wadContext* wad = LoadSync("R_Bank");
    ASSERT_NE(wad, nullptr);
    const auto* blob = static_cast<const uint8_t*>(wadContext::LookupDataByName(wad, "BLOB_Bank"));
    ASSERT_NE(blob, nullptr) << "the cached header's handler ran on the copy";
    uint32_t word = 0;
    std::memcpy(&word, blob + kExternalFileCacheReplayWord, 4);
    // The payload built above holds only 0xEE and the name's letters, so a value of 4 cannot come
    // from it and must have been written for the replay.
    EXPECT_EQ(word, 4u);
    EXPECT_EQ(blob[0], 0xEE);
    ExternalFileCacheEntry* entry = ExternalFileCache_Find(name.c_str());
    ASSERT_NE(entry, nullptr);
    // One payload is the one added by hand, the other is the copy made for this package.
    EXPECT_EQ(entry->payloadCount, 2u);
    EXPECT_EQ(wad->unloadList.count, 1);
    Destroy(wad);
    // Destroying the package takes the count from 2 to 1, so the payload added by hand survives
    // it.
    EXPECT_EQ(ExternalFileCache_Find(name.c_str())->payloadCount, 1u) << "the replayed copy left the entry";
}

// A global, because the handler is a plain function pointer and its lambda can capture nothing.
int g_blobHandlerCalls = 0;

TEST_F(ExternalFileTest, AVoiceBankIsReadIntoTheCallersBufferAndNoHandlerRunsOnIt) {
    WadWriter bank;
    bank.Chunk(kWadChunkNamedBlob, "BANK", ByteVector(100, 0x42));
    WriteFile("exec/wad/PC_LE/soundbanks/voice01.sbp", bank);
    // Larger than the file and filled with zeros, so a byte that the read did not touch is still
    // 0.
    std::vector<uint8_t> buffer(256, 0);
    // The bytes are the caller's: a bank record's chunk would otherwise make a second record.
    g_blobHandlerCalls = 0;
    // The handler table outlives this test, so the previous handler is kept and put back after the
    // read.
    const WadChunkHandler previous = WadChunk_SetHandler(kWadChunkNamedBlob, [](WadChunkHeader*, void*) {
        ++g_blobHandlerCalls;
        return true;
    });
    ASSERT_TRUE(
        ExternalFileLoader_ReadExternalInto("voice01", buffer.data(), static_cast<uint32_t>(buffer.size())));
    // The call above only starts the read, and each update moves it on until it returns false. The
    // limit turns a loader that never finishes into a failure instead of a hang.
    int updates = 0;
    while (ExternalFileLoader_Update()) ASSERT_LT(++updates, 100000);
    WadChunk_SetHandler(kWadChunkNamedBlob, previous);
    EXPECT_EQ(g_blobHandlerCalls, 0);
    // The payload starts at index 0, so the chunk header is not copied into the buffer.
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(buffer[99], 0x42);
    // The 100 bytes of 0x42 fill indexes 0 to 99 and 12 more bytes follow them, which makes index
    // 112 the first one past the read.
    EXPECT_EQ(buffer[112], 0) << "the payload is the rest of the file, 112 bytes";
    EXPECT_TRUE(ExternalFileLoader_IsIdle());
}

} // namespace
