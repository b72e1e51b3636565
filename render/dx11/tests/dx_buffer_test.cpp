/*
 * Creates buffers through DxBuffer and checks the objects, descriptors, counters and shared
 * entries that result. One test follows three buffers over the same source from creation to the
 * last release, one compares kinds and usages with the descriptors and views they lead to, and one
 * runs the entry pool dry. The fixture initialises rendering before each test, and its helpers
 * fill in a buffer's fields and read back the descriptor of what was created. Counters are
 * compared with a snapshot from the start of the test, while entry counts are expected to be
 * exact.
 */
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DxBufferTest : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(DxInitialize(320, 200));
    }
    void TearDown() override { DxTest::TearDown(); }

    static void Describe(DxBuffer* buffer, const void* source, int32_t size, uint8_t kind, uint8_t usage = 0,
                         uint8_t flags = 0, uint8_t format = kPixelNone, int32_t stride = 0) {
        buffer->source = source;
        buffer->size = size;
        buffer->stride = stride;
        buffer->format = format;
        buffer->usage = usage;
        buffer->kind = kind;
        buffer->flags = flags;
    }
    static d3d11::D3D11_BUFFER_DESC BufferDesc(const DxBuffer* buffer) {
        d3d11::D3D11_BUFFER_DESC desc{};
        // Going through GetObjects lets one helper serve both sharing buffers and those with
        // objects of their own.
        DxBuffer::GetObjects(buffer)->buffer->GetDesc(&desc);
        return desc;
    }
};

} // namespace

TEST_F(DxBufferTest, BuffersFromOneSourceShareTheFirstOnesObjects) {
    const DxBufferCounters before = DxBuffer_Counters();
    std::vector<uint32_t> data(256, 7);
    DxBuffer users[3] = {};
    Describe(&users[0], data.data(), 1024, kDxBufKindVertex, 0, kDxBufShare);
    // This user asks for another size and kind, but sharing goes by the source pointer, so it
    // still gets the first user's 1024-byte buffer.
    Describe(&users[1], data.data(), 512, kDxBufKindIndex, 0, kDxBufShare);
    Describe(&users[2], data.data(), 1024, kDxBufKindVertex, 0, kDxBufShare);
    for (DxBuffer& user : users) ASSERT_TRUE(DxBuffer::CreateAsync(&user, nullptr, 0));
    const DxBuffer* objects = DxBuffer::WaitReady(&users[0]);
    ASSERT_NE(objects->buffer, nullptr);
    EXPECT_EQ(DxBuffer::WaitReady(&users[1])->buffer, objects->buffer);
    EXPECT_EQ(users[1].twin, users[0].twin);
    // Nothing waited on this one: it is ready because the entry it shares already is.
    EXPECT_TRUE(DxBuffer::IsReady(&users[2]));
    EXPECT_EQ(BufferDesc(&users[1]).ByteWidth, 1024u); // the first user's descriptor
    EXPECT_EQ(BufferDesc(&users[1]).Usage, d3d11::D3D11_USAGE_IMMUTABLE);
    DxBufferCounters during = DxBuffer_Counters();
    // Three users count as one shared buffer of 1024 bytes, and the unshared count does not move.
    EXPECT_EQ(during.sharedCount - before.sharedCount, 1u);
    EXPECT_EQ(during.sharedBytes - before.sharedBytes, 1024u);
    EXPECT_EQ(during.count, before.count);
    EXPECT_EQ(AsyncBufferManager::EntryCount(), 1u);

    DxBuffer::Release(&users[1]);
    EXPECT_EQ(users[1].twin, nullptr);
    EXPECT_EQ(AsyncBufferManager::EntryCount(), 1u);
    // The first user leaves before the last one, yet the shared counters hold: the entry lives
    // until its last user is released, whoever made it.
    DxBuffer::Release(&users[0]);
    EXPECT_EQ(DxBuffer_Counters().sharedCount, during.sharedCount);
    DxBuffer::Release(&users[2]);
    const DxBufferCounters after = DxBuffer_Counters();
    EXPECT_EQ(after.sharedCount, before.sharedCount);
    EXPECT_EQ(after.sharedBytes, before.sharedBytes);
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(AsyncBufferManager::EntryCount(), 0u);

    // Without a source there is nothing to share by.
    DxBuffer alone{};
    Describe(&alone, nullptr, 64, kDxBufKindVertex, 0, kDxBufShare);
    DxBuffer::CreateAsync(&alone, nullptr, 0);
    EXPECT_EQ(alone.shareable, 0);
    EXPECT_EQ(alone.twin, nullptr);
    // Counted as an ordinary buffer, which the sharing users above were not.
    EXPECT_EQ(DxBuffer_Counters().count, before.count + 1);
    DxBuffer::Release(&alone);
    // A null buffer is accepted and ignored.
    DxBuffer::Release(nullptr);
}

TEST_F(DxBufferTest, KindsAndUsagesGiveTheirFlagsAndViews) {
    std::vector<uint8_t> bytes(4096, 1);
    DxBuffer structured{};
    // With neither a format nor a stride given, the buffer is structured in 4-byte elements, so
    // 256 bytes give the 64 elements checked below.
    Describe(&structured, nullptr, 256, kDxBufKindReadWrite);
    DxBuffer::CreateAsync(&structured, nullptr, 0);
    d3d11::D3D11_BUFFER_DESC desc = BufferDesc(&structured);
    EXPECT_EQ(desc.StructureByteStride, 4u);
    EXPECT_EQ(desc.MiscFlags, static_cast<uint32_t>(d3d11::D3D11_RESOURCE_MISC_BUFFER_STRUCTURED));
    EXPECT_EQ(desc.BindFlags, static_cast<uint32_t>(d3d11::D3D11_BIND_UNORDERED_ACCESS | d3d11::D3D11_BIND_SHADER_RESOURCE));
    ASSERT_NE(structured.srv, nullptr);
    ASSERT_NE(structured.uav, nullptr);
    d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    structured.srv->GetDesc(&srv);
    EXPECT_EQ(srv.Buffer.NumElements, 64u);

    DxBuffer computeVertices{};
    // The stride of 16 does not shape this view: it is typed as R32_UINT, so 400 bytes make 400 /
    // 4 = 100 elements, not 25. The append flag does not reach the view's flags either.
    Describe(&computeVertices, nullptr, 400, kDxBufKindVertexCompute, 0, kDxBufAppend, kPixelNone, 16);
    DxBuffer::CreateAsync(&computeVertices, nullptr, 0);
    EXPECT_EQ(computeVertices.srv, nullptr);
    ASSERT_NE(computeVertices.uav, nullptr);
    d3d11::D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
    computeVertices.uav->GetDesc(&uav);
    EXPECT_EQ(uav.Format, dxgi::DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(uav.Buffer.NumElements, 100u);
    EXPECT_EQ(uav.Buffer.Flags, 0u);

    struct UsageRow {
        uint8_t kind;
        uint8_t usage;
        bool source;
        uint8_t flags;
        d3d11::D3D11_USAGE expected;
        uint32_t cpu;
        uint32_t misc;
    };
    // The first two rows differ only in their source: Direct3D 11 needs initial data for an
    // immutable buffer, so without any the usage falls back to default. Usage 1 gives a dynamic
    // buffer for the mapped kind but a default one for the copy kind.
    const UsageRow rows[] = {
        {kDxBufKindVertex, 0, true, 0, d3d11::D3D11_USAGE_IMMUTABLE, 0, 0},
        {kDxBufKindVertex, 0, false, 0, d3d11::D3D11_USAGE_DEFAULT, 0, 0},
        {kDxBufKindReadOnlyMapped, 1, false, 0, d3d11::D3D11_USAGE_DYNAMIC, d3d11::D3D11_CPU_ACCESS_WRITE, 0},
        {kDxBufKindReadOnlyCopy, 1, false, 0, d3d11::D3D11_USAGE_DEFAULT, 0, 0},
        {kDxBufKindStaging, 2, true, 0, d3d11::D3D11_USAGE_STAGING, d3d11::D3D11_CPU_ACCESS_READ, 0},
        {kDxBufKindReadWriteViews, 0, false, kDxBufDrawIndirect, d3d11::D3D11_USAGE_DEFAULT, 0,
         d3d11::D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS},
    };
    for (const UsageRow& row : rows) {
        DxBuffer buffer{};
        // Typed (R32 float) so that read-only kinds are not structured.
        Describe(&buffer, row.source ? bytes.data() : nullptr, 256, row.kind, row.usage, row.flags, kPixelR32f);
        DxBuffer::CreateAsync(&buffer, nullptr, 0);
        ASSERT_NE(buffer.buffer, nullptr) << int(row.kind);
        desc = BufferDesc(&buffer);
        EXPECT_EQ(desc.Usage, row.expected) << int(row.kind);
        EXPECT_EQ(desc.CPUAccessFlags, row.cpu) << int(row.kind);
        EXPECT_EQ(desc.MiscFlags, row.misc) << int(row.kind);
        if (row.usage == 2) {
            // A read-back buffer keeps its own copy of the source.
            ASSERT_NE(buffer.dataCopy, nullptr);
            EXPECT_EQ(buffer.dataCopyLength, 256u);
            // The source is filled with ones, so a 1 in the last byte shows that the copy reached
            // the end.
            EXPECT_EQ(static_cast<uint8_t*>(buffer.dataCopy)[255], 1);
        }
        DxBuffer::Release(&buffer);
        EXPECT_EQ(buffer.buffer, nullptr);
    }
    DxBuffer::Release(&structured);
    DxBuffer::Release(&computeVertices);
}

// With room for a single entry, the first buffer takes it and the second, over a different source,
// finds none left. The second must still get a working object of its own, only without a twin.
TEST_F(DxBufferTest, AnExhaustedEntryPoolMakesTheBufferUnshared) {
    // The pool is rebuilt with one entry here and with its default size at the end, so the small
    // size does not outlast this test. Both buffers are released before it is shut down.
    AsyncBufferManager::Shutdown();
    AsyncBufferManager::Init(1);
    const uint32_t first[4] = {1, 2, 3, 4};
    const uint32_t second[4] = {5, 6, 7, 8};
    DxBuffer a{};
    DxBuffer b{};
    Describe(&a, first, 16, kDxBufKindVertex, 0, kDxBufShare);
    Describe(&b, second, 16, kDxBufKindVertex, 0, kDxBufShare);
    DxBuffer::CreateAsync(&a, nullptr, 0);
    DxBuffer::CreateAsync(&b, nullptr, 0);
    EXPECT_NE(a.twin, nullptr);
    EXPECT_EQ(b.twin, nullptr);
    EXPECT_NE(b.buffer, nullptr);
    DxBuffer::Release(&a);
    DxBuffer::Release(&b);
    AsyncBufferManager::Shutdown();
    AsyncBufferManager::Init();
}
