// Sorting and walking helpers: the 64-bit key comparator used with qsort over tables of
// records that start with a name hash, and iterators over a bucket list and over the set
// bits of an array of words.
#pragma once

#include <cstddef>
#include <cstdint>

/// Compares the first unsigned 64-bit word of two records: -1, 0 or 1. For qsort.
int CompareKey64(const void* a, const void* b);

/// Sorts records of `recordSize` bytes that start with a 64-bit key, ascending by key.
void SortByKey64(void* records, size_t count, size_t recordSize);

/// A node of a bucket list: `count` entries of the owner's kind follow the header.
struct BucketListNode {
    BucketListNode* next;
    uint32_t count;
};

struct BucketListBucket {
    BucketListNode* first;
    uint32_t count; // entries in the bucket
};

/// A list kept in buckets; the lists the engine walks this way have a single bucket.
struct BucketListTable {
    BucketListBucket* buckets;
    uint16_t bucketCount;
};

struct BucketListIterator {
    const BucketListTable* table;
    BucketListNode* node; // null once the walk is over
    uint32_t index;       // entry within the node
    uint16_t bucket;

    /// Starts at the first entry of the first bucket that holds any.
    static void Begin(BucketListIterator* iterator, const BucketListTable* table);
    /// Without a current node, moves to the first node of the next bucket that holds entries.
    static void Advance(BucketListIterator* iterator);
    /// Steps within the node first, then to the next node, then to the next bucket.
    static void Next(BucketListIterator* iterator);
};

/// Walks the set bits of an array of 64-bit words (every bit of the last word included).
struct BitWordIterator {
    const uint64_t* words;
    uint32_t wordIndex; // the current word; wordCount when the walk is over
    uint32_t wordCount;
    uint64_t currentWord; // the current word's bits not yet visited
    const uint64_t* endWords;
    uint32_t endWordCount;
    uint32_t endIndex;
    uint64_t endWord;
};

/// Starts at the first non-zero word of the (bitCount + 63) / 64 words.
void BitWordIterator_Init(BitWordIterator* iterator, const uint64_t* words, uint32_t bitCount);
bool BitWordIterator_Done(const BitWordIterator* iterator);
/// The next set bit's index, or -1 when none is left.
int64_t BitWordIterator_NextBit(BitWordIterator* iterator);
