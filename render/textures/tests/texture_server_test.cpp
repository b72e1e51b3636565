// The texture server: its record stack, the shared-data pool, records made from resource
// headers (streamed through the pack index, pooled, with extra blocks, refused into the
// fallback) and their release, the header accessors, and mirrors.
#include "render/textures/mirror.h"
#include "render/textures/portal_list.h"
#include "render/textures/tex_pack_toc.h"
#include "render/textures/tex_seams.h"
#include "render/textures/texture_header.h"
#include "render/textures/texture_server.h"

#include "core/memory/global_operators.h"
#include "core/text/string_hash.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/tests/dx_test_support.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/wad_chunk.h"
#include "shim/kdx/tlx.h"
#include "tools/tex_pack_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace tlx = kdx::Tlx;

// A texture resource header: a 2D RGBA8 texture of `mips` mips (linear), the data size of its
// console layout, and what `edit` changes.
struct Header {
    std::vector<uint8_t> bytes;
    uint64_t surfaceBytes = 0;

    template <typename T> void Put(size_t at, T value) { std::memcpy(bytes.data() + at, &value, sizeof value); }
};

Header MakeHeader(uint32_t width, uint32_t height, uint32_t mips, uint32_t dataFormat = DxPixelDataFormat(kPixelRGBA8),
                  size_t extraBytes = 0) {
    Header h;
    h.bytes.assign(kTexHdrSize + extraBytes, 0);
    tlx::Texture descriptor;
    EXPECT_EQ(descriptor.initAs2d(width, height, mips, tlx::DataFormat{dataFormat},
                                  tlx::kTileModeDisplay_LinearAligned, tlx::kNumFragments1),
              0);
    h.surfaceBytes = descriptor.getSizeAlign().m_size;
    h.Put<uint32_t>(kTexHdrWord, kTextureRecordWord);
    h.Put<uint8_t>(kTexHdrStreamByte, 255);
    h.Put<uint8_t>(kTexHdrMipCount, static_cast<uint8_t>(mips));
    h.Put<uint16_t>(kTexHdrWidth, static_cast<uint16_t>(width));
    h.Put<uint16_t>(kTexHdrHeight, static_cast<uint16_t>(height));
    h.Put<uint32_t>(kTexHdrDataSize, static_cast<uint32_t>(h.surfaceBytes));
    h.Put<uint32_t>(0x68, static_cast<uint32_t>(h.surfaceBytes));
    std::memcpy(h.bytes.data() + kTexHdrDescriptor, &descriptor, sizeof descriptor);
    return h;
}

void SetKey(Header* h, uint64_t key) {
    h->Put<uint32_t>(kTexHdrKindCMark, 1);
    h->Put<uint64_t>(kTexHdrContentKey, key);
}

// A data block as the loader hands it over: 8 bytes, then the surfaces.
std::vector<uint8_t> DataFor(const Header& h, uint8_t fill = 0x5A) {
    return std::vector<uint8_t>(8 + h.surfaceBytes, fill);
}

class TextureServerTest : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(DxInitialize(320, 200));
        counters_ = DxTexture_Counters();
        server_ = std::make_unique<renTextureServer>();
        ASSERT_TRUE(server_->Ready());
    }
    void TearDown() override {
        server_.reset();
        renDestroyTexPackIndex();
        DxTest::TearDown();
    }
    renTexture* Make(const Header& h, const uint8_t* data = nullptr, uint64_t length = 0) {
        return server_->CreateTexture(h.bytes.data(), h.bytes.size(), nullptr, data, length);
    }
    uint64_t LiveTextures() const {
        const DxTextureCounters now = DxTexture_Counters();
        uint64_t live = 0;
        for (int d = 0; d < 3; ++d)
            for (int c = 0; c < 2; ++c) live += now.count[d][c] - counters_.count[d][c];
        return live;
    }

    std::unique_ptr<renTextureServer> server_;
    DxTextureCounters counters_{};
};

// Records come from the stack's front with the last moved in: 0, 20,479, 20,478 ...; a freed
// record goes on the end; with every record taken a texture fails to load.
TEST_F(TextureServerTest, RecordsComeFromTheStackAndRunOut) {
    EXPECT_EQ(renTextureServer_Get(), server_.get());
    renTexture* first = server_->AllocRecord();
    renTexture* second = server_->AllocRecord();
    renTexture* third = server_->AllocRecord();
    EXPECT_EQ(renTexture_Id(first), 0);
    EXPECT_EQ(renTexture_Id(second), 20479);
    EXPECT_EQ(renTexture_Id(third), 20478);
    EXPECT_EQ(first->flags & kTexFree, 0u);
    EXPECT_EQ(renTexture_FromId(20479), second);
    server_->FreeRecord(first);
    server_->FreeRecord(first);
    EXPECT_EQ(server_->FreeRecordCount(), kTextureRecordCount - 2) << "a second free of a record is ignored";
    while (server_->AllocRecord() != nullptr) {
    }
    EXPECT_EQ(server_->FreeRecordCount(), 0);
    const Header h = MakeHeader(4, 4, 1);
    EXPECT_EQ(Make(h), nullptr) << "no record: the load fails";
}

// Equal key and length share one block until the last holder leaves; a length equal to a
// block size fits its class, a full class passes to the next larger one, 90,113 bytes are
// never pooled, and the 128th holder is refused rather than wrapping the 7-bit count.
TEST_F(TextureServerTest, SmallDataIsSharedByKeyAndLength) {
    EXPECT_EQ(TextureKey_Hash(0x1122334455667788ull, 2048), 0xe9fbff8b7f9092cfull);
    renTexturePool& pool = server_->Pool();
    void* a = server_->AllocPooledBlock(7, 2048);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, pool.ClassBase(0)) << "the first block of class 0";
    EXPECT_EQ(server_->AllocPooledBlock(7, 2048), a);
    EXPECT_NE(server_->AllocPooledBlock(7, 2047), a) << "another length is other data";
    EXPECT_EQ(pool.Holders(7, 2048), 2u);
    server_->FreePooledBlock(7, 2048);
    EXPECT_EQ(pool.FreeBlocks(0), 254u) << "still held once";
    server_->FreePooledBlock(7, 2048);
    EXPECT_EQ(pool.FreeBlocks(0), 255u);
    server_->FreePooledBlock(7, 2048);
    EXPECT_EQ(pool.FreeBlocks(0), 255u) << "an unknown key does nothing";

    EXPECT_EQ(server_->AllocPooledBlock(1, kTexturePoolMaxLength + 1), nullptr);
    void* largest = server_->AllocPooledBlock(1, kTexturePoolMaxLength);
    EXPECT_EQ(largest, pool.ClassBase(11));
    // Class 8 (47,104 bytes) has four blocks; the fifth request takes class 9.
    for (uint64_t key = 100; key < 104; ++key) EXPECT_NE(server_->AllocPooledBlock(key, 47104), nullptr);
    EXPECT_EQ(pool.FreeBlocks(8), 0u);
    EXPECT_EQ(server_->AllocPooledBlock(104, 47104), pool.ClassBase(9));
    // Class 11 runs out for good: nothing larger follows.
    for (uint64_t key = 200; key < 203; ++key) EXPECT_NE(server_->AllocPooledBlock(key, 90000), nullptr);
    EXPECT_EQ(server_->AllocPooledBlock(203, 90000), nullptr);

    for (uint32_t i = 0; i < kTexturePoolMaxHolders - 1; ++i) server_->AllocPooledBlock(9, 4096);
    EXPECT_EQ(pool.Holders(9, 4096), 126u);
    EXPECT_NE(server_->AllocPooledBlock(9, 4096), nullptr);
    EXPECT_EQ(server_->AllocPooledBlock(9, 4096), nullptr) << "the 128th holder gets data of its own";
    EXPECT_EQ(pool.Holders(9, 4096), kTexturePoolMaxHolders);
}

// A streamed texture finds its pack entry through the index: data size and size from the
// parts; a key no pack has leaves it unstreamed with no data size; a header without the kind C
// marks has key 0 and no extra block.
TEST_F(TextureServerTest, StreamedTexturesTakeTheirSizeFromThePack) {
    ASSERT_TRUE(renBuildTexPackIndex(nullptr, 0));
    const std::vector<uint8_t> toc =
        tools::TexPack_Build({{0xABC, 0, {{16, 16, 4, 1000, 0}, {64, 32, 6, 20000, 0}}}}, false).toc;
    void* block = Mem_GlobalAlloc(toc.size(), 16);
    std::memcpy(block, toc.data(), toc.size());
    ASSERT_TRUE(renAddTexPackToc("Base", block, toc.size()));

    Header streamed = MakeHeader(8, 8, 4);
    streamed.Put<uint8_t>(kTexHdrStreamByte, 2);
    SetKey(&streamed, 0xABC);
    const renTexture* t = Make(streamed);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags & (kTexStreamed | kTexFallback), kTexStreamed);
    EXPECT_EQ(t->packEntry, renTexPackIndex_Find(0xABC));
    EXPECT_EQ(t->dataSize, 21000u);
    EXPECT_EQ(t->description.width, 64);
    EXPECT_EQ(t->description.height, 32);
    EXPECT_EQ(t->resourceMipCount, 7);
    EXPECT_EQ(t->description.lastMip, 6);
    EXPECT_EQ(t->width, 8) << "the GPU texture is the package's own";

    Header missing = MakeHeader(8, 8, 4);
    missing.Put<uint8_t>(kTexHdrStreamByte, 2);
    SetKey(&missing, 0xDEF);
    const renTexture* m = Make(missing);
    EXPECT_EQ(m->flags & kTexStreamed, 0u);
    EXPECT_EQ(m->dataSize, 0u);
    EXPECT_EQ(m->packEntry, nullptr);
    EXPECT_EQ(m->resourceMipCount, 4);

    Header plain = MakeHeader(8, 8, 4);
    plain.Put<uint64_t>(kTexHdrContentKey, 0x1234);
    const renTexture* p = Make(plain);
    EXPECT_EQ(p->contentKey, 0u);
    EXPECT_EQ(p->flags & (kTexExtraA | kTexExtraB | kTexExtraC), 0u);
}

// Data in the pool: flag 0x8 and the block given back on release; data from the heap is
// never given to the pool. The GPU texture is made from the data, and released with the record.
TEST_F(TextureServerTest, PooledDataGoesBackToThePoolOnRelease) {
    Header h = MakeHeader(16, 16, 1);
    h.Put<uint16_t>(kTexHdrFlags, kTexHdrFlagPoolable | kTexHdrFlagLoaderData);
    SetKey(&h, 0x77);
    const std::vector<uint8_t> data = DataFor(h);
    auto* pooled = static_cast<uint8_t*>(server_->AllocPooledBlock(0x77, static_cast<uint32_t>(data.size())));
    ASSERT_NE(pooled, nullptr);
    std::memcpy(pooled, data.data(), data.size());
    const renTexture* t = Make(h, pooled, data.size());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags & (kTexPooled | kTexFallback), kTexPooled);
    EXPECT_EQ(t->pooledLength, data.size());
    EXPECT_EQ(t->cpuData, pooled);
    EXPECT_NE(t->bound.resource, nullptr);
    EXPECT_EQ(LiveTextures(), 5u) << "the four fallbacks and this one";

    Header heap = MakeHeader(16, 16, 1);
    heap.Put<uint16_t>(kTexHdrFlags, kTexHdrFlagPoolable | kTexHdrFlagLoaderData);
    SetKey(&heap, 0x77);
    const renTexture* h2 = Make(heap, data.data(), data.size());
    EXPECT_EQ(h2->flags & kTexPooled, 0u) << "not in the pool: its release must not touch the shared block";

    EXPECT_TRUE(server_->ReleaseTexture(heap.bytes.data()));
    EXPECT_EQ(server_->Pool().Holders(0x77, static_cast<uint32_t>(data.size())), 1u);
    EXPECT_TRUE(server_->ReleaseTexture(h.bytes.data()));
    EXPECT_EQ(server_->Pool().Holders(0x77, static_cast<uint32_t>(data.size())), 0u);
    EXPECT_FALSE(server_->ReleaseTexture(h.bytes.data()));
    EXPECT_EQ(LiveTextures(), 4u);
    EXPECT_EQ(server_->FreeRecordCount(), kTextureRecordCount);
}

// A texture without CPU data still gives its load-time GPU texture back.
TEST_F(TextureServerTest, ReleaseAlwaysReturnsTheLoadTimeTexture) {
    const Header h = MakeHeader(32, 32, 6);
    const renTexture* t = Make(h);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cpuData, nullptr);
    EXPECT_EQ(t->gpuMipCount, 6);
    EXPECT_EQ(LiveTextures(), 5u);
    EXPECT_TRUE(server_->ReleaseTexture(h.bytes.data()));
    EXPECT_EQ(LiveTextures(), 4u);
}

// A package's texture context keeps a copy of each texture record as its parm and makes the
// texture from it; the package's release walk gives back both. A record shorter than a parm
// makes nothing.
TEST_F(TextureServerTest, APackageTextureRecordBecomesItsParmAndGoesWithIt) {
    svrMultiClientParm contextParm;
    contextParm.typeWord = kSvrContextBit | kTextureServerId;
    renTextureContext context(&contextParm);
    Header h = MakeHeader(16, 8, 4);
    WadChunkHeader chunk{};
    chunk.length = static_cast<uint32_t>(h.bytes.size());
    const uint64_t before = LiveTextures();
    svrClientParm* parm =
        context.CreateClientParm(&chunk, reinterpret_cast<const svrClientType*>(h.bytes.data()));
    ASSERT_NE(parm, nullptr);
    EXPECT_NE(static_cast<void*>(parm), h.bytes.data()) << "the package's bytes are not kept";
    EXPECT_EQ(parm->typeWord, kTextureRecordWord);
    const renTexture* t = renTexture_FromParm(parm);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 16);
    EXPECT_EQ(t->gpuMipCount, 4);
    EXPECT_EQ(LiveTextures(), before + 1);
    renTextureServer_ReleaseTextureParm(parm);
    EXPECT_EQ(LiveTextures(), before);

    chunk.length = 8;
    EXPECT_EQ(context.CreateClientParm(&chunk, reinterpret_cast<const svrClientType*>(h.bytes.data())),
              nullptr);
    EXPECT_EQ(LiveTextures(), before);
}

// Headers the renderer cannot use get the black fallback and a log line, never a device call
// with a bad description; the fallbacks themselves are 4 x 4 but the one-dimensional 4 x 1.
TEST_F(TextureServerTest, UnusableHeadersGetTheFallback) {
    EXPECT_EQ(server_->Fallback(kFallbackBlack1D).width, 4);
    EXPECT_EQ(server_->Fallback(kFallbackBlack1D).height, 1);
    EXPECT_EQ(server_->Fallback(kFallbackBlack1D).dimension, 0);
    for (int32_t i : {kFallbackBlack, kFallbackWhite, kFallbackNormal}) {
        EXPECT_EQ(server_->Fallback(i).height, 4);
        EXPECT_NE(server_->Fallback(i).resource, nullptr);
    }

    Header shortData = MakeHeader(16, 16, 1);
    shortData.Put<uint16_t>(kTexHdrFlags, kTexHdrFlagLoaderData);
    const std::vector<uint8_t> data = DataFor(shortData);
    Header noFormat = MakeHeader(16, 16, 1, 0x3AC728);
    Header extraOutside = MakeHeader(16, 16, 1);
    extraOutside.Put<uint16_t>(kTexHdrFlags, kTexHdrFlagExtraA);
    extraOutside.Put<uint32_t>(kTexHdrExtraOffset, kTexHdrSize);
    Header truncated = MakeHeader(16, 16, 1);
    truncated.bytes.resize(kTexHdrSize - 1);
    struct Case {
        const char* name;
        const Header& header;
        uint64_t dataLength;
    } cases[] = {{"data one byte short", shortData, data.size() - 1},
                 {"format without a pixel code", noFormat, 0},
                 {"extra block past the header", extraOutside, 0},
                 {"header cut short", truncated, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const renTexture* t = server_->CreateTexture(c.header.bytes.data(), c.header.bytes.size(), nullptr,
                                                     data.data(), c.dataLength);
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->flags & kTexFallback, 0u);
        EXPECT_EQ(t->bound.resource, server_->Fallback(kFallbackBlack).resource);
        EXPECT_EQ(LiveTextures(), 4u) << "no texture was made";
        EXPECT_TRUE(server_->ReleaseTexture(c.header.bytes.data()));
        EXPECT_NE(server_->Fallback(kFallbackBlack).resource, nullptr) << "releasing a refused record keeps the fallback";
    }
    // Data handed over with a header that is refused is still freed with the record (the leak
    // checker watches).
    auto* handed = static_cast<uint8_t*>(Mem_GlobalAlloc(data.size(), 16));
    ASSERT_NE(server_->CreateTexture(truncated.bytes.data(), truncated.bytes.size(), nullptr, handed, data.size(),
                                     true),
              nullptr);
    EXPECT_TRUE(server_->ReleaseTexture(truncated.bytes.data()));

    Header good = MakeHeader(16, 16, 1);
    good.Put<uint16_t>(kTexHdrFlags, kTexHdrFlagLoaderData);
    const renTexture* t = Make(good, data.data(), data.size());
    EXPECT_EQ(t->flags & kTexFallback, 0u) << "the same data at full length is a texture";
}

// Extra blocks: A at the offset, B 4,116 bytes behind it when both are present, C from the
// kind C floats when any is non-zero; each accessor stays inside the header.
TEST_F(TextureServerTest, HeaderAccessorsAndExtraBlocks) {
    Header both = MakeHeader(4, 4, 1, DxPixelDataFormat(kPixelRGBA8), kTexExtraABytes + kTexExtraBBytes);
    both.Put<uint16_t>(kTexHdrFlags, kTexHdrFlagExtraA | kTexHdrFlagExtraB | kTexHdrFlagPoolable);
    both.Put<uint32_t>(kTexHdrExtraOffset, kTexHdrSize);
    both.bytes[kTexHdrSize] = 0xA1;
    both.bytes[kTexHdrSize + kTexExtraABytes] = 0xB1;
    both.Put<uint32_t>(0x70, 100);
    const TextureHeader header{both.bytes.data(), both.bytes.size()};
    const uint8_t* base = both.bytes.data();
    struct Row {
        const char* name;
        uint64_t got;
        uint64_t want;
    } rows[] = {
        {"flags", header.Flags(), kTexHdrFlagExtraA | kTexHdrFlagExtraB | kTexHdrFlagPoolable},
        {"poolable", header.Poolable(), 1},
        {"extra A", uint64_t(header.ExtraA() - base), kTexHdrSize},
        {"extra B", uint64_t(header.ExtraB() - base), kTexHdrSize + kTexExtraABytes},
        {"page table", uint64_t(header.PageTable() - base), kTexHdrPageTable},
        {"platform", uint64_t(header.Platform() - base), kTexHdrPlatform},
        {"descriptor bytes", header.DescriptorByteSize(), both.surfaceBytes + 100 + 8},
        {"width", header.Width(), 4},
        {"height", header.Height(), 4},
        {"depth", header.Depth(), 1},
        {"type", header.TextureType(), tlx::kTextureType2d},
        {"mips", header.MipCount(), 1},
        {"second size word", header.SecondSizeWord(), 4},
        {"kind C key", header.ContentKey(), 0},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
    EXPECT_EQ(header.KindCFloats(), nullptr);
    const TextureHeader cut{both.bytes.data(), uint64_t{kTexHdrSize} + kTexExtraABytes};
    EXPECT_EQ(cut.ExtraB(), nullptr) << "block B past the end";
    const TextureHeader none{nullptr, 0};
    EXPECT_EQ(none.U32(0), 0u);

    const renTexture* t = Make(both);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags & (kTexExtraA | kTexExtraB), kTexExtraA) << "A takes precedence";
    ASSERT_NE(t->ExtraA(), nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(t->ExtraA())[0], 0xA1);
    EXPECT_EQ(t->flags & kTexPooled, 0u) << "no data, nothing pooled";

    Header c = MakeHeader(4, 4, 1);
    SetKey(&c, 0x99);
    c.Put<float>(kTexHdrKindCFloats + 12, 0.5f);
    const renTexture* withC = Make(c);
    EXPECT_EQ(withC->contentKey, 0x99u);
    ASSERT_EQ(withC->flags & kTexExtraC, kTexExtraC);
    float f = 0;
    std::memcpy(&f, static_cast<const uint8_t*>(withC->extra) + 12, sizeof f);
    EXPECT_EQ(f, 0.5f);
}

// Mirrors take the node record's parameters with render sizes capped; a node whose object is in
// state 2 or 3 makes its mirror but does not register it; stop deactivates and frees it.
TEST(MirrorTest, SizesAreCappedAndLeavingObjectsDoNotRegister) {
    struct Row {
        int32_t width, height, wantWidth, wantHeight;
    } rows[] = {{3840, 2160, 1920, 1080}, {1920, 1080, 1920, 1080}, {640, 2000, 640, 1080}, {-1, -1, -1, -1}};
    for (const Row& r : rows) {
        uint8_t record[kMirrorRecordBytes] = {1, 2, 3};
        std::memcpy(record + 0x04, &r.width, 4);
        std::memcpy(record + 0x08, &r.height, 4);
        std::memcpy(record + 0x0C, &r.width, 4);
        std::memcpy(record + 0x10, &r.height, 4);
        const uint32_t values[4] = {11, 22, 33, 44};
        std::memcpy(record + 0x2C, values, sizeof values);
        const tMirror mirror(nullptr, record, sizeof record);
        EXPECT_EQ(mirror.colourSize[0], r.wantWidth);
        EXPECT_EQ(mirror.colourSize[1], r.wantHeight);
        EXPECT_EQ(mirror.depthSize[0], r.wantWidth);
        EXPECT_EQ(mirror.depthSize[1], r.wantHeight);
        EXPECT_EQ(mirror.nodeValues[0], 22u) << "0x30 comes first";
        EXPECT_EQ(mirror.nodeValues[1], 11u);
        EXPECT_EQ(mirror.optionBytes[2], 3);
    }
    const tMirror defaults(nullptr, nullptr, 0);
    EXPECT_EQ(defaults.nearDistance, 10.0f);
    EXPECT_EQ(defaults.farDistance, 25.0f);
    EXPECT_EQ(defaults.colourSize[0], -1);

    uint8_t record[kMirrorRecordBytes] = {};
    for (const uint8_t state : {0, 2, 3}) {
        SCOPED_TRACE(state);
        renPortalList::Init();
        renMirrorNode node{record, sizeof record, kMirrorNodeEnabled, state, nullptr, nullptr};
        MirrorNodeStart(&node);
        EXPECT_NE(node.mirror, nullptr);
        EXPECT_EQ(renPortalList::Count(), state == 0 ? 1 : 0);
        node.cleanup(&node);
        EXPECT_EQ(node.mirror, nullptr);
        EXPECT_EQ(renPortalList::Count(), 0);
    }
}

// The node type lands in the registry that is current.
TEST(MirrorTest, TheNodeTypeRegistersInTheCurrentRegistry) {
    alignas(16) static uint8_t pool[1 << 16];
    if (HashIdNodePool_Get() == nullptr || HashIdNodePool_Get()->freeHead == nullptr)
        HashIdNodePool_Init(pool, sizeof pool);
    NameRegistry* registry = NameRegistry_New();
    NameRegistry_Push(registry);
    EXPECT_TRUE(renMirrorNode_Register());
    EXPECT_FALSE(renMirrorNode_Register()) << "the name is taken";
    NameRegistry_Pop();
    const auto* ops = static_cast<const ScriptNodeOps*>(registry->FindByName("scr_mirror"));
    ASSERT_NE(ops, nullptr);
    EXPECT_STREQ(ops->name, "SCR_Mirror");
    EXPECT_EQ(ops->start, &MirrorNodeStart);
    NameRegistry_Delete(registry);
}

} // namespace
