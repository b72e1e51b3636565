// Keyed tables come from packages: any bytes. The input's first 12 bytes are a count (signed, as
// a package gives it) and a probe key; the rest is read as 16-byte entries, in place (unsorted
// keys, fillers anywhere) and once more sorted and laid out breadth first. A table never claims
// more entries than lie in it (the package check sees to that), so the count is cut to them and
// the entries sit in a heap block of exactly that size: the sanitizer sees any read past it.
// Every lookup must agree with the plain walk, and a laid-out table must find each of its keys.
#include "framework/containers/breadth_first_keys.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

/// The walk as written out: equal returns, an empty key stops, the equal-or-greater side is 2i+1.
template <class K> int32_t PlainWalk(const unsigned char* entries, K key, int32_t count) {
    for (int64_t i = 0; i < count;) {
        K stored;
        std::memcpy(&stored, entries + 16 * i + 8, sizeof stored);
        if (stored == key) return static_cast<int32_t>(i);
        if (stored == static_cast<K>(~K{0})) return -1;
        i = stored >= key ? 2 * i + 1 : 2 * i + 2;
    }
    return -1;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void Probe(const unsigned char* entries, int32_t count, uint64_t key) {
    const int32_t at = EytzingerFindKey(entries, key, count);
    Check(at == PlainWalk<uint64_t>(entries, key, count));
    Check(at < 0 || at < count);
    const SortedIdTable ids{reinterpret_cast<const SortedIdEntry*>(entries), count};
    uint32_t value = 0xA5A5A5A5u;
    const bool found = ids.Lookup(key, &value);
    Check(found == (at >= 0));
    if (found) {
        uint32_t stored;
        std::memcpy(&stored, entries + 16 * static_cast<int64_t>(at), sizeof stored);
        Check(value == stored);
    } else {
        Check(value == 0xA5A5A5A5u);
    }
    Check((EytzingerFindValue(entries, key, count) != nullptr) == (at >= 0));

    const auto key16 = static_cast<uint16_t>(key);
    const int32_t at16 = EytzingerFindKey16(entries, key16, count);
    Check(at16 == PlainWalk<uint16_t>(entries, key16, count));
    const BreadthFirstTable16 narrow{reinterpret_cast<const BreadthFirstEntry16*>(entries), count};
    const void* reference = EytzingerFindValue16(narrow, key16);
    Check(at16 < 0 ? reference == nullptr : reference == narrow.entries[at16].value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    int32_t count;
    uint64_t key;
    std::memcpy(&count, data, 4);
    std::memcpy(&key, data + 4, 8);
    const auto held = static_cast<int32_t>(std::min<size_t>((size - 12) / 16, 4096));
    count = std::min(count, held);
    const size_t bytes = static_cast<size_t>(held) * 16;
    const std::unique_ptr<unsigned char[]> block(new unsigned char[bytes > 0 ? bytes : 1]);
    std::memcpy(block.get(), data + 12, bytes);
    const unsigned char* entries = bytes > 0 ? block.get() : nullptr;

    Probe(entries, count, key);
    Probe(entries, count, ~uint64_t{0});
    for (int32_t i = 0; i < held; ++i) {
        uint64_t stored;
        std::memcpy(&stored, entries + 16 * i + 8, sizeof stored);
        Probe(entries, count, stored);
        Probe(entries, count, stored + 1);
    }

    // The same keys sorted, distinct and laid out breadth first, with fillers behind them: each
    // real key is found, with its payload.
    std::vector<uint64_t> keys;
    for (int32_t i = 0; i < held; ++i) {
        uint64_t stored;
        std::memcpy(&stored, entries + 16 * i + 8, sizeof stored);
        if (stored != ~uint64_t{0}) keys.push_back(stored);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const auto n = static_cast<int32_t>(keys.size());
    std::vector<int32_t> order(keys.size());
    if (n > 0) BreadthFirst_Layout(n, order.data());
    const int32_t padded = n + (count > 0 ? count % 8 : 0);
    std::vector<SortedIdEntry> laid(static_cast<size_t>(padded), SortedIdEntry{0, 0, ~uint64_t{0}});
    for (int32_t slot = 0; slot < n; ++slot)
        laid[slot] = {static_cast<uint32_t>(order[slot]), 0, keys[order[slot]]};
    const SortedIdTable table{laid.data(), padded};
    for (int32_t i = 0; i < n; ++i) {
        uint32_t value = 0;
        Check(table.Lookup(keys[i], &value) && value == static_cast<uint32_t>(i));
        Probe(reinterpret_cast<const unsigned char*>(laid.data()), padded, keys[i] + 1);
    }
    return 0;
}
