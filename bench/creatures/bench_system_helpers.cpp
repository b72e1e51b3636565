// Sorted key tables against std::lower_bound, and UTF-8 to UTF-16 conversion against
// glibc's iconv.
#include "core/routines/sorted_key_table.h"
#include "shim/win32/text_conversion.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Backing memory for one SortedKeyTable plus the keys to look up in it. Both find benchmarks build
// one from the same count, so they search equal tables with equal probes.
struct TableFixture {
    std::vector<uint64_t> storage;
    std::vector<uint64_t> probes;

    // Two header words, then three words per entry: a count of 64 takes 194 words. The words start
    // at zero, so entry fields other than the key stay zero.
    explicit TableFixture(uint32_t count) : storage(2 + size_t{count} * 3) {
        // The fixed seed makes keys and probes repeat from run to run.
        std::mt19937_64 random(42);
        std::vector<uint64_t> keys(count);
        for (uint64_t& key : keys) key = random();
        // Both searches need the entries in ascending key order.
        std::sort(keys.begin(), keys.end());
        auto* table = reinterpret_cast<tb::SortedKeyTable*>(storage.data());
        table->first = 0;
        table->count = count;
        for (uint32_t i = 0; i < count; ++i) table->Entries()[i].key = keys[i];
        // Even probes are keys from the table and odd ones are random 64-bit values, nearly all
        // misses. The count must not be zero because of the modulo.
        for (int i = 0; i < 1024; ++i) probes.push_back(i % 2 == 0 ? keys[random() % count] : random());
    }
    const tb::SortedKeyTable* Table() const {
        return reinterpret_cast<const tb::SortedKeyTable*>(storage.data());
    }
};

void SortedFind_Ours(benchmark::State& state) {
    TableFixture fixture(static_cast<uint32_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index over the 1024 probes. Find takes the key's address, hence the
        // reference.
        const uint64_t& key = fixture.probes[i++ & 1023];
        benchmark::DoNotOptimize(tb::SortedKeyTable::Find(fixture.Table(), &key));
    }
}

void SortedFind_StdLowerBound(benchmark::State& state) {
    TableFixture fixture(static_cast<uint32_t>(state.range(0)));
    const tb::SortedKeyEntry* begin = fixture.Table()->Entries();
    const tb::SortedKeyEntry* end = begin + fixture.Table()->count;
    size_t i = 0;
    for (auto _ : state) {
        const uint64_t key = fixture.probes[i++ & 1023];
        const tb::SortedKeyEntry* found = std::lower_bound(
            begin, end, key, [](const tb::SortedKeyEntry& entry, uint64_t k) { return entry.key < k; });
        // lower_bound gives an insertion point even on a miss, so the end test must come before
        // the key is compared.
        benchmark::DoNotOptimize(found != end && found->key == key ? found : nullptr);
    }
}

// A mixed text: ASCII path characters with some accented and some astral characters.
std::string MixedText() {
    std::string text;
    // Each repeat is 30 bytes and becomes 27 UTF-16 units: the accented letter shrinks from two
    // bytes to one unit, the astral character from four bytes to a surrogate pair.
    for (int i = 0; i < 40; ++i) text += "exec/wad/PC_LE/caf\xC3\xA9_\xF0\x9F\x98\x80.wad;";
    return text;
}

void Utf8ToUtf16_Ours(benchmark::State& state) {
    const std::string text = MixedText();
    // UTF-8 never yields more UTF-16 units than it has bytes, so this is large enough.
    std::u16string out(text.size() + 1, u'\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(win32::MultiByteToWideChar(win32::CP_UTF8, 0, text.data(),
                                                            static_cast<int>(text.size()), out.data(),
                                                            static_cast<int>(out.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Utf8ToUtf16_Iconv(benchmark::State& state) {
    const std::string text = MixedText();
    std::u16string out(text.size() + 1, u'\0');
    // Naming the byte order keeps iconv from writing a byte order mark.
    iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        // iconv advances both pointers and lowers both counts, so all four are set again for each
        // conversion.
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* o = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * 2;
        benchmark::DoNotOptimize(iconv(converter, &in, &inLeft, &o, &outLeft));
    }
    iconv_close(converter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(SortedFind_Ours)->Name("SortedKeyTableFind/ours:halving")->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(SortedFind_StdLowerBound)
    ->Name("SortedKeyTableFind/peer:std_lower_bound")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(262144);
BENCHMARK(Utf8ToUtf16_Ours)->Name("Utf8ToUtf16/ours:MultiByteToWideChar");
BENCHMARK(Utf8ToUtf16_Iconv)->Name("Utf8ToUtf16/peer:iconv");
