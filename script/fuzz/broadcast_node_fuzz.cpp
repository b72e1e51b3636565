// libFuzzer target of broadcast reactions: the input fills a broadcast node's record (any number
// of filters with any radii, NaN and negative included, lists of any length inside their arrays,
// any flags and MaxReactions) and places up to 64 creatures (positions, type keys, markers,
// contexts, invulnerability, the broadcaster's two targets), then reads the record and gathers for
// 12 steps while creatures move, delivering every record with fuzzed move outcomes. The list must
// stay within 50 distinct creatures other than the broadcaster and within MaxReactions, every
// record within 15 entries of listed creatures, each creature put in a record at most once.
#include "framework/schema/schema_types.h"
#include "gameplay/combat_moves/broadcast_reaction.h"
#include "script/nodes/broadcast_node.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Larger than the 50 creatures the list may hold, so a crowded world can press against that limit.
constexpr int32_t kMostCreatures = 64;
constexpr int32_t kFilters = 40; // past the node's 32
constexpr int32_t kListRoom = 8;

// Once the input runs dry Byte gives 0 and Float gives 0.0f, so a short input still plays all 12
// steps the same way each time. Float copies raw bits, which is how NaN and infinities get in;
// with 1 to 3 bytes left it takes none of them.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    float Float() {
        float f = 0.0f;
        if (size >= 4) {
            std::memcpy(&f, data, 4);
            data += 4, size -= 4;
        }
        return f;
    }
};

struct Fake {
    float x, y, z;
    uint64_t type, marker, context;
    bool invulnerable;
};
// The lambdas in Install capture nothing, so they reach the world through these globals. Only the
// first g_count entries count as existing.
Fake g_fakes[kMostCreatures];
int32_t g_count = 0;
int32_t g_tether = -1;
int32_t g_combat = -1;
// Points at the Reader on the current call's stack, so each call has to set it before a reaction
// can be played.
Reader* g_in = nullptr;

// Null for any index outside the world: this ends the first/next walk after the last creature and
// makes a target index of -1 mean no target.
goSoldier* At(int32_t i) {
    return i >= 0 && i < g_count ? reinterpret_cast<goSoldier*>(&g_fakes[i]) : nullptr;
}
// Turns the pointer back into an index and aborts on one past g_count, so each callback that uses
// it also checks the creature it was handed.
int32_t IndexOf(goSoldier* s) {
    const int32_t i = int32_t(reinterpret_cast<Fake*>(s) - g_fakes);
    if (i < 0 || i >= g_count) {
        std::fprintf(stderr, "broadcast_node_fuzz: a creature outside the world\n");
        std::abort();
    }
    return i;
}

void Fail(const char* what) {
    std::fprintf(stderr, "broadcast_node_fuzz: %s\n", what);
    std::abort();
}

void Install() {
    BroadcastWorld w{};
    w.first = [] { return At(0); };
    w.next = [](goSoldier* s) { return At(IndexOf(s) + 1); };
    w.position = [](goSoldier* s, float out[3]) {
        const Fake& f = g_fakes[IndexOf(s)];
        out[0] = f.x, out[1] = f.y, out[2] = f.z;
    };
    // Ids start at 100, so creature 5 has id 105 and soldierOfId answers null for anything lower.
    w.objectId = [](goSoldier* s) { return uint64_t(100 + IndexOf(s)); };
    w.soldierOfId = [](uint64_t id) { return id >= 100 ? At(int32_t(id - 100)) : nullptr; };
    w.typeKey = [](goSoldier* s) { return g_fakes[IndexOf(s)].type; };
    w.markerId = [](goSoldier* s) { return g_fakes[IndexOf(s)].marker; };
    w.currentContext = [](goSoldier* s) { return g_fakes[IndexOf(s)].context; };
    w.invulnerable = [](goSoldier* s) { return g_fakes[IndexOf(s)].invulnerable; };
    w.tetherTarget = [](goSoldier*) { return At(g_tether); };
    w.combatTarget = [](goSoldier*) { return At(g_combat); };
    // Lies in the range 0 to 3 that creature contexts and filter lists are drawn from, so matches
    // do occur.
    w.ownContext = [](goSoldier*) { return uint64_t(3); };
    // One input byte decides both results: bit 0 the return value, bit 1 the flag. A byte of 3
    // gives true with 0x80000, a byte of 0 gives false with no flag.
    w.playReaction = [](goSoldier*, goSoldier*, uint64_t, uint64_t, uint32_t* flags) {
        const uint8_t b = g_in->Byte();
        *flags = (b & 2) != 0 ? 0x80000u : 0u;
        return (b & 1) != 0;
    };
    w.targetBroadcaster = [](goSoldier* target, goSoldier*) { (void)IndexOf(target); };
    BroadcastReaction_InstallWorld(&w);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (Install(), true);
    (void)installed;
    if (size < 4) return 0;
    Reader in{data, size};
    g_in = &in;

    // Static because the record and its filters point into these arrays. Old list values may
    // remain from an earlier input, but each count covers only what this input wrote.
    static uint64_t lists[kFilters][3][kListRoom];
    static dc::tFilterData filters[kFilters];
    const int32_t filterCount = in.Byte() % (kFilters + 1);
    for (int32_t i = 0; i < filterCount; ++i) {
        dc::tFilterData& f = filters[i];
        f = dc::tFilterData{};
        dc::Array<uint64_t>* arrays[3] = {&f.EnemyIDFilterList, &f.MarkerIDFilterList,
                                          &f.EnemyContextFilterList};
        for (int32_t k = 0; k < 3; ++k) {
            const uint32_t n = in.Byte() % (kListRoom + 1);
            // Values 0 to 3, the same range as the creatures' types, markers and contexts, so
            // filters both hit and miss.
            for (uint32_t j = 0; j < n; ++j) lists[i][k][j] = in.Byte() % 4;
            arrays[k]->Set(n > 0 ? lists[i][k] : nullptr, n);
        }
        // An odd byte takes a raw float, an even one a whole radius from 0 to 11: bytes 0 and 25
        // give 25 % 12 = 1.
        f.FilterRadius = (in.Byte() & 1) != 0 ? in.Float() : float(in.Byte() % 12);
        f.HitFlags = in.Byte();
    }
    static dc::tActionBroadcastReaction record;
    record = dc::tActionBroadcastReaction{};
    // An odd first byte picks one of the two largest 64-bit values, an even one a value from 0 to
    // 255.
    record.BroadcastContext = (in.Byte() & 1) != 0 ? ~0ull - (in.Byte() & 1) : in.Byte();
    record.FilterData.Set(filters, uint32_t(filterCount));
    record.FilterFlags = in.Byte();
    record.ReactionFlags = in.Byte();
    // Bytes from 0x80 up become negative, and a negative maximum skips the MaxReactions check
    // below.
    record.MaxReactions = int8_t(in.Byte());

    // At least 1, since creature 0 is the broadcaster.
    g_count = 1 + in.Byte() % kMostCreatures;
    for (int32_t i = 0; i < g_count; ++i)
        g_fakes[i] = Fake{float(in.Byte() % 16) - 4.0f,
                          0.0f,
                          0.0f,
                          uint64_t(in.Byte() % 4),
                          uint64_t(in.Byte() % 4),
                          uint64_t(in.Byte() % 4),
                          (in.Byte() & 1) != 0};
    // Gives -1 to 63; an index at or past g_count also ends up as no target through At.
    g_tether = int32_t(in.Byte() % (kMostCreatures + 1)) - 1;
    g_combat = int32_t(in.Byte() % (kMostCreatures + 1)) - 1;

    BroadcastFilterEntry entries[32];
    const BroadcastDefinition definition =
        BroadcastReaction_ReadDefinition(reinterpret_cast<const ActionScript*>(&record), entries, 32);
    if (definition.filterCount > 32) Fail("more filters than room");

    // Both live across all steps: the list carries over from one gather to the next, and reacted
    // remembers each id delivered so far.
    BroadcastCandidates candidates;
    std::set<uint64_t> reacted;
    goSoldier* broadcaster = At(0);
    for (int32_t step = 0; step < 12; ++step) {
        BroadcastRecord out;
        const bool filled = BroadcastReaction_Gather(definition, &candidates, &out, broadcaster);
        // Has to come before the set is built, because a bad count would make the range below run
        // outside the array.
        if (candidates.count < 0 || candidates.count > kBroadcastCandidates) Fail("list past 50");
        if (definition.maxReactions >= 0 && candidates.count > definition.maxReactions)
            Fail("past MaxReactions");
        std::set<goSoldier*> distinct(candidates.creatures, candidates.creatures + candidates.count);
        if (int32_t(distinct.size()) != candidates.count || distinct.count(broadcaster) != 0)
            Fail("a creature listed twice, or the broadcaster listed");
        if (filled) {
            if (out.count < 0 || out.count > kBroadcastRecordEntries) Fail("record past 15");
            for (int32_t j = 0; j < out.count; ++j) {
                if (!reacted.insert(out.entries[j].target).second) Fail("a creature in two records");
                (void)BroadcastReaction_Deliver(out, broadcaster, j);
            }
        }
        // The broadcaster may be the one that moves, which shifts every distance at once for the
        // next gather.
        const int32_t mover = in.Byte() % g_count;
        g_fakes[mover].x = (in.Byte() & 1) != 0 ? in.Float() : float(in.Byte() % 16) - 4.0f;
    }
    return 0;
}
