/*
 * Checks three rings and the small sorting and iteration helpers beside them. RingBuffer stores
 * records as a 4-byte length word plus payload and moves through write, claim and release, so
 * several readers may finish in any order while space returns in record order. StreamRing hands
 * out unbroken blocks that may be completed out of order but become readable in order. HistoryRing
 * is a first-in, first-out queue of 16 values in the caller's array. Most cases place data right
 * at the end of an area, where wrapping matters.
 */
#include "core/text/history_ring.h"
#include "core/text/ring_buffer.h"
#include "core/text/sort_helpers.h"
#include "core/text/stream_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(RingBuffer, CapacityAndTheOneUnusedByte) {
    uint8_t data[16];
    RingBuffer ring;
    RingBuffer_Init(&ring, data, sizeof data);
    uint8_t payload[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_FALSE(RingBuffer_Write(data, &ring, payload, 12)); // 12 + 4 is not below 16
    // 11 + 4 = 15 bytes leaves one of the 16 unused.
    EXPECT_TRUE(RingBuffer_Write(data, &ring, payload, 11));
    // Even an empty record needs its 4-byte length word, and a single byte is left.
    EXPECT_FALSE(RingBuffer_Write(data, &ring, payload, 0)); // until the first is read and released
    EXPECT_FALSE(RingBuffer_IsDrained(&ring));

    uint8_t out[16] = {};
    uint32_t length = 0;
    // A reader's buffer that is too small gets false and the record is not consumed, as the next
    // read shows.
    EXPECT_FALSE(RingBuffer_Read(data, &ring, out, 10)); // too long: stays for a larger reader
    EXPECT_TRUE(RingBuffer_Read(data, &ring, out, sizeof out, &length));
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(0, std::memcmp(out, payload, 11));
    EXPECT_TRUE(RingBuffer_IsDrained(&ring));
    EXPECT_FALSE(RingBuffer_Read(data, &ring, out, sizeof out));
    EXPECT_TRUE(RingBuffer_Write(data, &ring, payload, 0));
}

TEST(RingBuffer, LengthWordAndPayloadWrapAroundTheEnd) {
    uint8_t data[16];
    RingBuffer ring;
    RingBuffer_Init(&ring, data, sizeof data);
    uint8_t out[16];
    const uint8_t first[10] = {};
    // 10 + 4 = 14 bytes, so after the read the ring is empty with its position at offset 14.
    ASSERT_TRUE(RingBuffer_Write(data, &ring, first, 10));
    ASSERT_TRUE(RingBuffer_Read(data, &ring, out, sizeof out));
    // The next length word starts 2 bytes before the end: 2 + 2 bytes, payload from offset 2.
    const uint8_t second[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    ASSERT_TRUE(RingBuffer_Write(data, &ring, second, 5));
    // The length 5 is stored least significant byte first and split: 5 and 0 at offsets 14 and 15,
    // then 0 and 0 at offsets 0 and 1.
    EXPECT_EQ(data[14], 5);
    EXPECT_EQ(data[15], 0);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 0);
    EXPECT_EQ(0, std::memcmp(data + 2, second, 5));
    uint8_t peeked[kRingBufferPeekMax];
    // Peeking copies the payload but leaves the record in place for the read below.
    EXPECT_TRUE(RingBuffer_Peek(data, &ring, peeked));
    EXPECT_EQ(0, std::memcmp(peeked, second, 5));
    uint32_t length = 0;
    ASSERT_TRUE(RingBuffer_Read(data, &ring, out, sizeof out, &length));
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(0, std::memcmp(out, second, 5));
    EXPECT_TRUE(RingBuffer_IsDrained(&ring));

    // A payload that wraps after a whole length word, and a length word that ends exactly at
    // the end of the area.
    for (uint32_t size : {9u, 3u, 8u, 0u, 11u, 7u, 1u}) {
        uint8_t bytes[11];
        // The sizes differ and i stays below 16, so no two records share a byte value; leftovers
        // of an earlier one cannot pass for the new one.
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(size * 16 + i);
        ASSERT_TRUE(RingBuffer_Write(data, &ring, bytes, size)) << size;
        // Reading straight after writing keeps the ring empty between sizes, so even 11 bytes
        // always fit. The first record starts at offset 7 (14 + 4 + 5 = 23, less 16), with its
        // length word at 7 to 10 and its payload running from 11 over the end to 3.
        ASSERT_TRUE(RingBuffer_Read(data, &ring, out, sizeof out, &length));
        ASSERT_EQ(length, size);
        EXPECT_EQ(0, std::memcmp(out, bytes, size)) << size;
    }
}

TEST(RingBuffer, SpaceReturnsInRecordOrder) {
    uint8_t data[64];
    RingBuffer ring;
    RingBuffer_Init(&ring, data, sizeof data);
    const uint8_t a[6] = {}, b[10] = {};
    ASSERT_TRUE(RingBuffer_Write(data, &ring, a, sizeof a));
    ASSERT_TRUE(RingBuffer_Write(data, &ring, b, sizeof b));
    // Two consumers have claimed A (at 0) and B (at 10); B finishes first.
    ring.claim.store(24);
    // The top bit of the length word, in its last byte, marks a record as finished. It is set by
    // hand here in place of a reader.
    data[10 + 3] |= 0x80;
    RingBuffer_Release(data, &ring);
    EXPECT_EQ(ring.release.load(), 0u); // B's space waits for A
    data[0 + 3] |= 0x80;
    RingBuffer_Release(data, &ring);
    // Release starts at the oldest unreleased record and goes on while records are marked, so
    // finishing A frees B as well.
    EXPECT_EQ(ring.release.load(), 24u); // both at once
    EXPECT_TRUE(RingBuffer_IsDrained(&ring));
}

TEST(RingBuffer, PeekAndDrain) {
    uint8_t data[256];
    RingBuffer ring;
    RingBuffer_Init(&ring, data, sizeof data);
    uint8_t out[128];
    // An empty ring has nothing to peek at.
    EXPECT_FALSE(RingBuffer_Peek(data, &ring, out));
    const uint8_t big[81] = {};
    ASSERT_TRUE(RingBuffer_Write(data, &ring, big, sizeof big));
    EXPECT_FALSE(RingBuffer_Peek(data, &ring, out)); // longer than 80 bytes
    ASSERT_TRUE(RingBuffer_Write(data, &ring, big, 3));
    // Drain answers the number of records it removed. The buffer must hold the largest of them,
    // here 81 bytes.
    EXPECT_EQ(RingBuffer_Drain(&ring, out, sizeof out), 2);
    EXPECT_TRUE(RingBuffer_IsDrained(&ring));
}

// Several posters (serialised) and several consumers: every record arrives once, intact, and
// the ring ends drained.
TEST(RingBuffer, PostersAndConsumersUnderContention) {
    constexpr int kPosters = 3;
    constexpr int kConsumers = 4;
    constexpr uint32_t kPerPoster = 20000;
    // Far smaller than the traffic, so writers keep meeting a full ring and records wrap again and
    // again.
    std::vector<uint8_t> data(1024);
    RingBuffer ring;
    RingBuffer_Init(&ring, data.data(), static_cast<uint32_t>(data.size()));
    sysSpinLock lock = 0;
    std::atomic<uint32_t> received{0};
    std::vector<std::atomic<uint32_t>> seen(kPosters * kPerPoster);
    // Threads report through this flag, and the verdict is given once they have all joined.
    std::atomic<bool> bad{false};

    std::vector<std::thread> threads;
    for (int p = 0; p < kPosters; ++p) {
        threads.emplace_back([&, p] {
            for (uint32_t i = 0; i < kPerPoster; ++i) {
                uint32_t record[8];
                uint32_t words = 1 + (i % 7);
                // Lengths run from 4 to 28 bytes, so record boundaries fall at changing offsets.
                record[0] = p * kPerPoster + i;
                // The words after the first depend on the record's number and their own position,
                // so a record mixed from two others or shifted by a word is noticed.
                for (uint32_t w = 1; w < words; ++w) record[w] = record[0] ^ (w * 0x9E3779B9u);
                // The lock admits one poster at a time. False means no room yet, and the poster
                // yields so that consumers can free some.
                while (!RingBuffer_WriteShared(data.data(), &ring, &lock, record, words * 4))
                    std::this_thread::yield();
            }
        });
    }
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&] {
            while (received.load() < kPosters * kPerPoster) {
                uint32_t record[8];
                uint32_t length = 0;
                // False is normal here: the ring may be empty for the moment, or another consumer
                // was faster.
                if (!RingBuffer_Read(data.data(), &ring, record, sizeof record, &length)) {
                    std::this_thread::yield();
                    continue;
                }
                for (uint32_t w = 1; w < length / 4; ++w)
                    if (record[w] != (record[0] ^ (w * 0x9E3779B9u))) bad = true;
                // The number is checked against the range before it is used as an index. fetch_add
                // gives the count before adding, so anything but 0 means the record arrived twice.
                if (record[0] >= seen.size() || seen[record[0]].fetch_add(1) != 0) bad = true;
                // Bad records are counted too; otherwise the consumers would wait for ever after a
                // single damaged one.
                received.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(bad.load());
    EXPECT_EQ(received.load(), kPosters * kPerPoster);
    EXPECT_TRUE(RingBuffer_IsDrained(&ring));
}

TEST(StreamRing, CompletionsOutOfOrderAndReadsAcrossTheEnd) {
    std::vector<uint8_t> area(kStreamRingCapacity);
    StreamRing ring;
    StreamRing_Init(&ring, area.data());
    uint8_t* b1 = StreamRing_Reserve(&ring, 100);
    uint8_t* b2 = StreamRing_Reserve(&ring, 200);
    uint8_t* b3 = StreamRing_Reserve(&ring, 300);
    EXPECT_EQ(StreamRing_Free(&ring), kStreamRingCapacity - 600);
    EXPECT_TRUE(StreamRing_Complete(&ring, b2, 200));
    EXPECT_TRUE(StreamRing_Complete(&ring, b3, 300));
    // 500 bytes are complete, but the oldest block is not, so a reader may have none of them yet.
    // Completing b1 then makes all 600 readable at once.
    EXPECT_EQ(StreamRing_Filled(&ring), 0);
    EXPECT_TRUE(StreamRing_Complete(&ring, b1, 100));
    EXPECT_EQ(StreamRing_Filled(&ring), 600);
    EXPECT_EQ(ring.pendingCount, 0);

    // Move the read end close to the area's end, then fill across it.
    StreamRing_Skip(&ring, 600);
    // 600 bytes have passed already, so this block ends 10 bytes before the end of the area.
    uint8_t* big = StreamRing_Reserve(&ring, kStreamRingCapacity - 600 - 10);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(StreamRing_Complete(&ring, big, kStreamRingCapacity - 600 - 10));
    StreamRing_Skip(&ring, kStreamRingCapacity - 600 - 10);
    EXPECT_EQ(StreamRing_BytesToEnd(&ring), 10);
    // The ring is empty, yet the request fails, because only 10 bytes remain before the end and a
    // block must be in one piece.
    EXPECT_EQ(StreamRing_Reserve(&ring, 20), nullptr); // blocks never wrap
    uint8_t* tail = StreamRing_Reserve(&ring, 10);
    uint8_t* head = StreamRing_Reserve(&ring, 10);
    EXPECT_EQ(head, area.data()); // the reserve end moved back to the start
    // Numbered in stream order, 0 to 9 at the end and 10 to 19 at the start, though the second
    // block is completed first.
    for (int i = 0; i < 10; ++i) tail[i] = static_cast<uint8_t>(i), head[i] = static_cast<uint8_t>(10 + i);
    EXPECT_TRUE(StreamRing_Complete(&ring, head, 10));
    EXPECT_EQ(StreamRing_Filled(&ring), 0);
    EXPECT_TRUE(StreamRing_Complete(&ring, tail, 10));
    EXPECT_EQ(StreamRing_Filled(&ring), 20);
    // 20 bytes are readable, but only 10 lie side by side before the end. Peek returns a pointer
    // into the area, so it refuses 11.
    EXPECT_EQ(StreamRing_ContiguousFilled(&ring), 10);
    EXPECT_EQ(StreamRing_Peek(&ring, 11), nullptr);
    EXPECT_EQ(StreamRing_Peek(&ring, 10), tail);
    uint8_t out[15];
    // Read copies and can therefore cross the end: 10 bytes from the tail and 5 from the start,
    // which leaves the read end at offset 5.
    StreamRing_Read(&ring, out, 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(out[i], i);
    EXPECT_EQ(ring.read, area.data() + 5);
    EXPECT_EQ(StreamRing_Filled(&ring), 5);
}

TEST(HistoryRing, PushPopAndCount) {
    uint32_t values[16];
    HistoryRing ring(values);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.Count(), 0);
    for (uint32_t i = 0; i < 16; ++i) ring.Push(i);
    // All 16 slots are usable; this ring keeps no slot free to tell full from empty.
    EXPECT_TRUE(ring.IsFull());
    EXPECT_EQ(ring.Count(), 16);
    EXPECT_EQ(ring.Front(), 0u);
    EXPECT_EQ(ring.Back(), 15u);
    EXPECT_EQ(ring.Pop(), 0u);
    // Goes into the slot that the Pop has just freed, so the contents are now 1 to 16, oldest
    // first.
    ring.Push(16);
    EXPECT_EQ(ring.At(0), 1u);
    EXPECT_EQ(ring.Back(), 16u);
    for (uint32_t i = 1; i <= 16; ++i) EXPECT_EQ(ring.Pop(), i);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.tail, 0);
}

TEST(SortHelpers, KeyComparatorAndIterators) {
    struct Record {
        uint64_t key;
        const char* name;
    };
    Record records[] = {{0x8000000000000000ull, "high"}, {3, "three"}, {1, "one"}};
    // Records are ordered by the unsigned 64-bit key at their start, so the one with the top bit
    // set goes last.
    SortByKey64(records, 3, sizeof(Record));
    EXPECT_STREQ(records[0].name, "one");
    EXPECT_STREQ(records[2].name, "high");
    EXPECT_EQ(CompareKey64(&records[0], &records[0]), 0);

    const uint64_t words[3] = {0, 0x5, 0x8000000000000000ull};
    BitWordIterator bits;
    BitWordIterator_Init(&bits, words, 150);
    // Init has already passed over the empty first word. 150 bits are rounded up to 3 whole words.
    EXPECT_EQ(bits.wordIndex, 1u);
    EXPECT_EQ(bits.wordCount, 3u);
    std::vector<int64_t> set;
    for (int64_t bit; (bit = BitWordIterator_NextBit(&bits)) >= 0;) set.push_back(bit);
    // 0x5 in word 1 gives 64 + 0 and 64 + 2, and the top bit of word 2 gives 128 + 63 = 191. That
    // is past the 150 asked for, because the limit works in whole words.
    EXPECT_EQ(set, (std::vector<int64_t>{64, 66, 191}));
    const uint64_t none[2] = {};
    BitWordIterator_Init(&bits, none, 128);
    EXPECT_TRUE(BitWordIterator_Done(&bits));

    struct Node {
        // Must stay the first member: the loop below casts the header's address back to the whole
        // node.
        BucketListNode header;
        int entries[2];
    };
    // Made before first, which points to it. Its header counts one entry, so the 0 after the 3
    // must not be visited.
    Node second{{nullptr, 1}, {3, 0}};
    Node first{{&second.header, 2}, {1, 2}};
    BucketListBucket bucket{&first.header, 3};
    BucketListTable table{&bucket, 1};
    std::vector<int> seen;
    BucketListIterator it;
    for (BucketListIterator::Begin(&it, &table); it.node != nullptr; BucketListIterator::Next(&it))
        seen.push_back(reinterpret_cast<Node*>(it.node)->entries[it.index]);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    BucketListBucket emptyBucket{nullptr, 0};
    BucketListTable empty{&emptyBucket, 1};
    // With nothing in the table, Begin itself ends at a null node, so the loop form above needs no
    // extra test.
    BucketListIterator::Begin(&it, &empty);
    EXPECT_EQ(it.node, nullptr);
}

} // namespace
