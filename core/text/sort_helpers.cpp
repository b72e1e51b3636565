/*
 * Sorts records by a leading 64-bit key and provides two resumable walks, one over bucketed linked
 * nodes and one over the set bits of a word array. Both iterators keep their whole position in a
 * caller-owned struct and skip empty stretches. The bucket walk ends with a null node, the bit
 * walk with -1.
 */
#include "core/text/sort_helpers.h"

#include <cstdlib>
#include <cstring>

// Copying the keys out lets records have any alignment. The result comes from comparisons because
// a 64-bit difference cut to int could lose its sign or become 0, as with keys 0 and 0x100000000.
int CompareKey64(const void* a, const void* b) {
    uint64_t left;
    uint64_t right;
    std::memcpy(&left, a, sizeof left);
    std::memcpy(&right, b, sizeof right);
    return left < right ? -1 : left > right ? 1 : 0;
}

// Records need at least 8 bytes. Those with equal keys end up in no particular order, as qsort is
// not stable.
void SortByKey64(void* records, size_t count, size_t recordSize) {
    if (count > 1) std::qsort(records, count, recordSize, &CompareKey64);
}

void BucketListIterator::Begin(BucketListIterator* iterator, const BucketListTable* table) {
    iterator->table = table;
    iterator->node = nullptr;
    iterator->index = 0;
    iterator->bucket = 0;
    if (table == nullptr || table->bucketCount == 0) return;
    if (table->buckets[0].count != 0) iterator->node = table->buckets[0].first;
    // Does nothing when bucket 0 supplied a node.
    Advance(iterator);
}

void BucketListIterator::Advance(BucketListIterator* iterator) {
    const BucketListTable* table = iterator->table;
    while (iterator->node == nullptr && table != nullptr && iterator->bucket + 1 < table->bucketCount) {
        ++iterator->bucket;
        iterator->index = 0;
        if (table->buckets[iterator->bucket].count != 0)
            iterator->node = table->buckets[iterator->bucket].first;
    }
}

void BucketListIterator::Next(BucketListIterator* iterator) {
    if (iterator->node == nullptr) return;
    // With 3 entries in the node, index 2 steps to 3, fails this test and moves on to entry 0 of
    // the next node.
    if (++iterator->index < iterator->node->count) return;
    iterator->index = 0;
    iterator->node = iterator->node->next;
    Advance(iterator);
}

void BitWordIterator_Init(BitWordIterator* iterator, const uint64_t* words, uint32_t bitCount) {
    // Widened to 64 bits so that rounding up cannot wrap for a bitCount near the 32-bit limit; 70
    // bits give 2 words.
    uint32_t wordCount = static_cast<uint32_t>((static_cast<uint64_t>(bitCount) + 63) / 64);
    *iterator = {words, 0, wordCount, 0, words, wordCount, wordCount, 0};
    while (iterator->wordIndex < wordCount && words[iterator->wordIndex] == 0) ++iterator->wordIndex;
    if (iterator->wordIndex < wordCount) iterator->currentWord = words[iterator->wordIndex];
}

// Can still be false just after the last set bit was returned, because the index moves on only in
// the next BitWordIterator_NextBit call.
bool BitWordIterator_Done(const BitWordIterator* iterator) {
    return iterator->wordIndex >= iterator->wordCount;
}

int64_t BitWordIterator_NextBit(BitWordIterator* iterator) {
    while (!BitWordIterator_Done(iterator)) {
        if (iterator->currentWord != 0) {
            int bit = __builtin_ctzll(iterator->currentWord);
            // Clears the lowest set bit. If word 1 holds binary 1010, successive calls return 65
            // and then 67.
            iterator->currentWord &= iterator->currentWord - 1;
            return static_cast<int64_t>(iterator->wordIndex) * 64 + bit;
        }
        if (++iterator->wordIndex < iterator->wordCount)
            iterator->currentWord = iterator->words[iterator->wordIndex];
    }
    return -1;
}
