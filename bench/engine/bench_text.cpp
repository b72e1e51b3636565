// Text and data: the name hash against its own serial chain (the bare recurrence over a known
// length) and FNV-1a (the floor of a byte-serial hash), with XXH3 for information, the hash-id tree against
// std::map, and MD5 / SHA-1 against OpenSSL.
#include "core/text/hash_id_tree.h"
#include "core/text/md5.h"
#include "core/text/sha1.h"
#include "core/text/string_hash.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // OpenSSL's direct digest calls

namespace {

// 100,000 identifiers shaped like the engine's names: 6 to 40 characters.
struct Names {
    std::vector<std::string> texts;
    // The total length without terminators, used to turn iterations into a byte rate.
    size_t bytes = 0;

    // The fixed seed gives the same names on every run, so results from different runs can be
    // compared.
    Names() {
        static const char* kParts[] = {"Player", "door", "_",    "Soldier", "fx",    "Camera",
                                       "01",     "Anim", "left", "grab",    "Wad",   "R_",
                                       "System", "tag",  "Boat", "Lua",     "trail", "7"};
        std::mt19937 random(1);
        texts.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            // The loop below draws a new length limit before each added part, so short names are
            // more common than long ones. The limit is at least 6, so no name ends up shorter than
            // that.
            std::string name;
            while (name.size() < 6 + random() % 35) name += kParts[random() % std::size(kParts)];
            // Must come before the move, which leaves the string's content unspecified.
            bytes += name.size();
            texts.push_back(std::move(name));
        }
    }
};

// Built on first use and shared by all the name cases. HashAllNames fetches it before its timed
// loop, so the building is not measured.
const Names& TheNames() {
    static const Names names;
    return names;
}

// The xor comes before the multiply, which is what makes this the 1a variant. An empty text
// returns the starting value unchanged.
uint64_t Fnv1a64(const char* text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (; *text != '\0'; ++text) {
        // Without the cast, a char above 127 would be negative where char is signed, and sign
        // extension would flip the upper 56 bits of h.
        h ^= static_cast<unsigned char>(*text);
        h *= 0x100000001b3ull;
    }
    return h;
}

// Hash is a template parameter, so each lambda has its own type and can be inlined here without an
// indirect call. One iteration hashes all 100,000 names.
template <class Hash> void HashAllNames(benchmark::State& state, Hash hash) {
    const Names& names = TheNames();
    for (auto _ : state) {
        uint64_t sum = 0;
        // Summing makes every result count, so no call can be dropped as unused. The sum may wrap,
        // which is well defined for unsigned values. No hash depends on the one before it, so the
        // processor may overlap the work of neighbouring names.
        for (const std::string& name : names.texts) sum += hash(name);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * names.bytes));
}

void NameHash_NoCase64(benchmark::State& state) {
    HashAllNames(state, [](const std::string& s) { return StringHash64NoCase(s.c_str()); });
}
void NameHash_64(benchmark::State& state) {
    HashAllNames(state, [](const std::string& s) { return StringHash64(s.c_str()); });
}
void NameHash_32(benchmark::State& state) {
    // Widened to 64 bits only to fit the shared sum; the hashing itself stays 32-bit.
    HashAllNames(state, [](const std::string& s) { return uint64_t{StringHash32(s.c_str())}; });
}
void NameHash_Fnv1a(benchmark::State& state) {
    HashAllNames(state, [](const std::string& s) { return Fnv1a64(s.c_str()); });
}
// The hash's own recurrence over bytes whose count is known: no terminator test, no folding.
// What is left is the serial chain of add, multiply, shift and xor per byte.
void NameHash_SerialChain(benchmark::State& state) {
    HashAllNames(state, [](const std::string& s) {
        uint64_t h = 0;
        for (size_t i = 0; i < s.size(); ++i)
            h = detail::HashStep<uint64_t>(h, static_cast<unsigned char>(s[i]));
        return h;
    });
}
void NameHash_Xxh3(benchmark::State& state) {
    // Receives the length from the string, while the engine's hashes and FNV-1a must look for the
    // terminator as they go.
    HashAllNames(state, [](const std::string& s) { return XXH3_64bits(s.data(), s.size()); });
}

// One long name: nothing to overlap, so the time is the serial chain itself.
const std::string& LongName() {
    static const std::string name = [] {
        // The piece appended below has 32 characters, so 128 rounds give exactly 4,096 bytes.
        std::string text;
        while (text.size() < 4096) text += "R_System_PlayerCamera_grab_left_";
        return text;
    }();
    return name;
}

// LongName() is called inside the loop, but after the first call it only checks that the string
// exists, which is little beside hashing 4,096 bytes.
void LongName_NoCase64(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(StringHash64NoCase(LongName().c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LongName().size()));
}
void LongName_64(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(StringHash64(LongName().c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LongName().size()));
}
// Runs the same recurrence from zero as NameHash_SerialChain. Each step needs the h of the step
// before, so the steps cannot run side by side.
void LongName_SerialChain(benchmark::State& state) {
    const std::string& s = LongName();
    for (auto _ : state) {
        uint64_t h = 0;
        for (size_t i = 0; i < s.size(); ++i)
            h = detail::HashStep<uint64_t>(h, static_cast<unsigned char>(s[i]));
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

// The global node pool, with room for the largest tree and its sentinel.
void EnsurePool() {
    // The static initialiser runs once, however many tree cases call this. The block is never
    // freed, because the global pool keeps using it until the process ends.
    static void* block = [] {
        constexpr int32_t kBytes = 2 * kHashIdNodePoolByteSize;
        void* memory = std::aligned_alloc(16, kBytes);
        HashIdNodePool_Init(memory, kBytes);
        return memory;
    }();
    benchmark::DoNotOptimize(block);
}

// The tree cases pass n as both count and seed, so at a given size the engine's tree and std::map
// receive identical keys in identical order.
std::vector<uint64_t> RandomKeys(size_t count, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> keys(count);
    for (uint64_t& key : keys) key = random(); // name ids are spread over all 64 bits
    return keys;
}

void TreeFind_Ours(benchmark::State& state) {
    EnsurePool();
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<uint64_t> keys = RandomKeys(n, n);
    HashIdTree tree(false);
    // The stored pointer is only a non-null filler; the std::map case stores the address of its
    // map in the same way.
    for (uint64_t key : keys) tree.Insert(&tree, key);
    // Looking keys up in insertion order could walk nodes in the order they were handed out, which
    // flatters the cache. The shuffle breaks that link, and the same seed gives the peer the same
    // sequence. Every lookup is a hit.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(2));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.Find(keys[i]));
        // Wraps by comparison, which spares the timed loop a division.
        if (++i == n) i = 0;
    }
    // The node pool is shared with the other tree cases, so the tree is emptied before it goes out
    // of scope.
    tree.Clear();
}

void TreeFind_StdMap(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<uint64_t> keys = RandomKeys(n, n);
    std::map<uint64_t, void*> map;
    for (uint64_t key : keys) map.emplace(key, &map);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(2));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i]));
        if (++i == n) i = 0;
    }
}

// Fill to N entries, then empty again in another order: one iteration is N inserts and N erases.
void TreeInsertErase_Ours(benchmark::State& state) {
    EnsurePool();
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<uint64_t> keys = RandomKeys(n, n);
    // A second, independent order, so that erasing does not simply retrace the insertions.
    std::vector<uint64_t> order = keys;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    HashIdTree tree(false);
    for (auto _ : state) {
        for (uint64_t key : keys) tree.Insert(&tree, key);
        // Every key is erased again, so each iteration starts from an empty tree and repeats the
        // same work. The time of an erase includes the lookup that finds its node.
        for (uint64_t key : order) tree.Erase(tree.Find(key));
    }
    // Inserts and erases both count as items: at n = 1,024, one iteration is 2,048 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n * 2));
}

void TreeInsertErase_StdMap(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<uint64_t> keys = RandomKeys(n, n);
    std::vector<uint64_t> order = keys;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    // With its default allocator the map takes each node from the heap and gives it back on erase,
    // so this row includes the allocator's cost, while the engine's tree draws on its pool.
    std::map<uint64_t, void*> map;
    for (auto _ : state) {
        for (uint64_t key : keys) map.emplace(key, &map);
        // Erasing the end iterator is undefined, so every find must hit, which requires the keys
        // to be distinct. For 262,144 random 64-bit keys, the odds of a repeat are about one in
        // 2^29.
        for (uint64_t key : order) map.erase(map.find(key));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n * 2));
}

// Each size is 16 times the one before, which shows how the cost grows from a small tree to one
// with much more data to visit.
void TreeSizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {64, 1024, 16384, 262144}) b->Arg(n);
}

// The fixed seed means both sides hash the same bytes, and a shorter payload is a prefix of a
// longer one.
std::vector<uint8_t> Payload(size_t size) {
    std::vector<uint8_t> data(size);
    std::mt19937 random(4);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    return data;
}

// Each iteration is a complete digest with a fresh context, so set-up and final padding are part
// of the time.
void Md5_Ours(benchmark::State& state) {
    const std::vector<uint8_t> data = Payload(static_cast<size_t>(state.range(0)));
    uint8_t digest[16];
    for (auto _ : state) {
        Md5Context context;
        Md5_Init(&context);
        Md5_Update(&context, data.data(), data.size());
        Md5_Final(&context, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// These calls differ from the engine's in the case of their names and in MD5_Final taking the
// digest first and the context second.
void Md5_OpenSsl(benchmark::State& state) {
    const std::vector<uint8_t> data = Payload(static_cast<size_t>(state.range(0)));
    uint8_t digest[16];
    for (auto _ : state) {
        MD5_CTX context;
        MD5_Init(&context);
        MD5_Update(&context, data.data(), data.size());
        MD5_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void Sha1_Ours(benchmark::State& state) {
    const std::vector<uint8_t> data = Payload(static_cast<size_t>(state.range(0)));
    uint8_t digest[20];
    for (auto _ : state) {
        Sha1Context context;
        Sha1_Init(&context);
        Sha1_Update(&context, data.data(), data.size());
        Sha1_Final(&context, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void Sha1_OpenSsl(benchmark::State& state) {
    const std::vector<uint8_t> data = Payload(static_cast<size_t>(state.range(0)));
    uint8_t digest[20];
    for (auto _ : state) {
        SHA_CTX context;
        SHA1_Init(&context);
        SHA1_Update(&context, data.data(), data.size());
        SHA1_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// Both digests work in 64-byte blocks and append padding and a length, so 64 bytes cost two
// blocks, half of them overhead. 1,024 bytes cost 17 blocks instead of 16, and at 65,536 the extra
// block hardly shows.
void DigestSizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {64, 1024, 65536}) b->Arg(n);
}

} // namespace

// Rows sharing the text before the slash do the same job; after it, "ours" is the engine's code,
// "floor" the bare recurrence and "peer" another implementation.
BENCHMARK(NameHash_NoCase64)->Name("NameHash/ours:StringHash64NoCase");
BENCHMARK(NameHash_64)->Name("NameHash/ours:StringHash64");
BENCHMARK(NameHash_32)->Name("NameHash/ours:StringHash32");
BENCHMARK(NameHash_SerialChain)->Name("NameHash/floor:serial_chain");
BENCHMARK(NameHash_Fnv1a)->Name("NameHash/peer:fnv1a_64");
BENCHMARK(NameHash_Xxh3)->Name("NameHash/peer:xxh3_64");
BENCHMARK(LongName_NoCase64)->Name("NameHashLong/ours:StringHash64NoCase");
BENCHMARK(LongName_64)->Name("NameHashLong/ours:StringHash64");
BENCHMARK(LongName_SerialChain)->Name("NameHashLong/floor:serial_chain");

// Apply registers one row per size, and the case reads its size back through state.range(0).
BENCHMARK(TreeFind_Ours)->Name("TreeFind/ours:hash_id_tree")->Apply(TreeSizes);
BENCHMARK(TreeFind_StdMap)->Name("TreeFind/peer:std_map")->Apply(TreeSizes);
BENCHMARK(TreeInsertErase_Ours)->Name("TreeInsertErase/ours:hash_id_tree")->Apply(TreeSizes);
BENCHMARK(TreeInsertErase_StdMap)->Name("TreeInsertErase/peer:std_map")->Apply(TreeSizes);

BENCHMARK(Md5_Ours)->Name("Md5/ours:md5")->Apply(DigestSizes);
BENCHMARK(Md5_OpenSsl)->Name("Md5/peer:openssl")->Apply(DigestSizes);
BENCHMARK(Sha1_Ours)->Name("Sha1/ours:sha1")->Apply(DigestSizes);
BENCHMARK(Sha1_OpenSsl)->Name("Sha1/peer:openssl")->Apply(DigestSizes);
