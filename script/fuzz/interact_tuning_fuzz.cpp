// libFuzzer target of interaction zones and the level-object creators: fuzzed targeting records
// and raw tuning tables (NaN, infinities, negatives, min = max, inverted ranges) tune zones around
// a fuzzed player, which are scored, selected, culled and prompted; fuzzed creature tweaks (kind
// byte, flags, word, short assets) go through the creature creation, fuzzed tweak, object and
// animation names (prefixes, "!" numbers, names past the object-name buffer) through the enemy
// and object creators and the animation lookup. Nothing may read outside the input, hang or
// leave a save item taken.
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "save/save_list.h"
#include "script/entity/entity_creators.h"
#include "script/entity/interact_zone.h"
#include "testsupport/small_memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every read is total: once the input runs out, Byte returns 0 and leaves the position at size, so
// a short input still drives each step to the end, with zero fields and empty text.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Builds the float from four little-endian bytes, so 00 00 80 3F gives bits 0x3F800000, or
    // 1.0. All bit patterns pass through unfiltered, which is how NaN and infinities reach the
    // zones.
    float Float() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= uint32_t(Byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    /// Up to n bytes as text (NULs end it early).
    std::string Text(size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            const char c = static_cast<char>(Byte());
            // The NUL is consumed along with the text, so the next field starts right after it and
            // not n bytes further on.
            if (c == '\0') break;
            s.push_back(c);
        }
        return s;
    }
};

// What the installed hooks answer with. They are captureless lambdas stored in static tables, so
// the values for the current input have to travel through a global; Zones and Creators fill it
// before making the calls that may ask.
struct FuzzWorld {
    InteractPlayerView player;
    float onScreen = 1.0f;
    bool clear = true;
    bool photo = false;
    goGameObject* owner = nullptr;
    std::vector<uint8_t> tweak; // the fuzzed tweak asset, its own allocation
};
FuzzWorld g_fuzz;

struct World {
    World() {
        testsupport::StartSmallMemory();
        svrClearServerTable();
        constexpr uint32_t kBytes = 8u << 20;
        block.reset(new uint64_t[kBytes / 8]);
        zone = Mem_CreateHeap(block.get(), kBytes, "InteractFuzz", nullptr);
        if (zone == nullptr) std::abort();
        Mem_PushHeap(zone);
        dc::InstallSchema();
        if (!SaveItems_Init(zone)) std::abort();
        // The record was value-initialised before this body ran, so setting the three diagonal
        // cells leaves an identity 3x3 placement.
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
        g_fuzz.owner = new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
        // Initialised by position: each nullptr holds the place of a hook that is not supplied, so
        // adding or moving an entry shifts those after it. Static, because its address is
        // installed for the whole process.
        static const InteractWorldHooks hooks = {
            [](InteractPlayerView* out) {
                *out = g_fuzz.player;
                return true;
            },
            [](InteractCompanionView* out) {
                *out = InteractCompanionView{};
                return true;
            },
            nullptr,
            [](const float*) { return g_fuzz.onScreen; },
            [] { return g_fuzz.photo; },
            nullptr,
            [](goGameObject*, const float*, const float*, float) { return g_fuzz.clear; },
            [](uint64_t id) -> goGameObject* { return id == 1 ? g_fuzz.owner : nullptr; },
            [](goGameObject*) -> void* { return nullptr; },
            nullptr,
            nullptr,
            nullptr,
            nullptr,
        };
        InteractWorldHooks_Install(&hooks);
        static const EntityCreatorHooks creators = {
            [](uint64_t, wadContext*) -> const void* { return g_fuzz.tweak.empty() ? nullptr : g_fuzz.tweak.data(); },
            // The test layout: kind, flags, then a little-endian word; a short asset is unreadable.
            [](const void* asset, CreatureTweakFacts* out) {
                // Accepts only the current tweak buffer, and only with the full layout present: 1
                // + 1 + 4 = 6 bytes. The word sits at offset 2, hence the copy instead of a direct
                // 32-bit read.
                if (asset != g_fuzz.tweak.data() || g_fuzz.tweak.size() < 6) return false;
                out->kind = g_fuzz.tweak[0];
                out->flags = g_fuzz.tweak[1];
                std::memcpy(&out->word, &g_fuzz.tweak[2], 4);
                return true;
            },
            [](SaveListItem* item, EntityClient*, wadContext*) -> goGameObject* {
                (void)item->GetDataSize();
                // No object is ever produced, so the creator has to hand its save item back; the
                // pool check at the end of each input notices one that stays taken.
                return nullptr;
            },
            nullptr,
            [](uint64_t, EntityClient*) { return false; },
            nullptr,
            nullptr,
        };
        EntityCreatorHooks_Install(&creators);
    }
    // The owner object is constructed from this record's address, so it lives in the process-long
    // World and not on the constructor's stack.
    goInstanceRecord record{};
    std::unique_ptr<uint64_t[]> block;
    HeapZone* zone = nullptr;
};

World& TheWorld() {
    static World world;
    return world;
}

void Zones(Reader& in) {
    dc::tInteractTargetingParameters record{};
    float* fields = reinterpret_cast<float*>(&record);
    static_assert(sizeof record >= 31 * sizeof(float));
    for (int i = 0; i < 31; ++i) fields[i] = in.Float();
    // A signed byte in quarter steps: -32 to 31.75, so 0xFF gives -0.25. Unlike the other player
    // floats, the position is always finite.
    for (int i = 0; i < 3; ++i) g_fuzz.player.position[i] = float(int8_t(in.Byte())) * 0.25f; // near the zones
    for (int i = 0; i < 3; ++i) g_fuzz.player.forward[i] = in.Float();
    g_fuzz.player.capsuleHeight = in.Float();
    g_fuzz.player.groundedState = in.Byte() % 4;
    const uint8_t bits = in.Byte();
    g_fuzz.player.inTraversal = (bits & 1) != 0;
    g_fuzz.player.deadOrDying = (bits & 2) != 0;
    g_fuzz.player.busy = (bits & 4) != 0;
    g_fuzz.clear = (bits & 8) != 0;
    g_fuzz.photo = (bits & 16) != 0;
    g_fuzz.onScreen = in.Float();

    // The record is a local, so the defaults are set back to null before this function returns.
    InteractZones_SetDefaults((bits & 32) != 0 ? &record : nullptr);
    InteractZones_Reset();
    std::unique_ptr<InteractZone> zones[3];
    InteractZone* list[3];
    for (int i = 0; i < 3; ++i) {
        zones[i] = std::make_unique<InteractZone>(i == 2 ? 0 : 1, nullptr, 0);
        InteractZone* z = zones[i].get();
        list[i] = z;
        // The middle zone takes raw floats straight from the input; the outer two go through the
        // record conversion, so both routes into ApplyTuning run on every input.
        if (i == 1) {
            float raw[kTuneCount];
            for (float& v : raw) v = in.Float();
            z->ApplyTuning(raw);
        } else {
            float tuned[kTuneCount];
            InteractZoneTuning_FromRecord(record, tuned);
            z->ApplyTuning(tuned);
        }
        z->stateFlags = in.Byte();
        z->promptFlags = in.Byte();
        z->requirementFlags = in.Byte();
        z->promptMode = in.Byte() % 3;
        z->playerMaxYDifference = (in.Byte() & 1) != 0 ? in.Float() : -1.0f;
        z->AddTag(in.Text(8).c_str());
        (void)z->Register();
    }
    // The zones are not rebuilt between frames, so prompt and target state left by one pass feeds
    // the next.
    for (int frame = 0; frame < 3; ++frame) {
        InteractZone* candidates[3];
        const int32_t n = InteractZones_CollectCandidates(g_fuzz.player.position[0], g_fuzz.player.position[2],
                                                          candidates, 3);
        // Selection gets all three zones, whether or not Register accepted them; the candidates
        // above come from the collection call, and only the first n entries are read.
        const InteractSelection best = InteractZones_SelectBest(list, 3);
        (void)best;
        for (int32_t i = 0; i < n; ++i) candidates[i]->UpdatePromptsForMode((in.Byte() & 1) != 0);
        for (InteractZone* z : list) {
            (void)z->TestGlint();
            (void)z->TestShowPromptRange();
            (void)z->CanInteractNow();
        }
        InteractZones_RefreshPlayerTarget();
        InteractZones_RequestSonButton();
        InteractZones_RequestSonButtonOccupied();
        InteractZones_HandleSonButton();
    }
    // Destroyed explicitly so that the zones go before the defaults are cleared; leaving it to the
    // end of the scope would reverse that order.
    for (auto& z : zones) z.reset();
    InteractZones_SetDefaults(nullptr);
}

void Creators(Reader& in) {
    // Lengths 0 to 11 cover three cases: 0 makes the asset lookup return null, 1 to 5 is found but
    // unreadable, 6 to 11 is readable.
    const size_t tweakBytes = in.Byte() % 12;
    g_fuzz.tweak.assign(tweakBytes, 0);
    for (uint8_t& b : g_fuzz.tweak) b = in.Byte();
    const Mat44 world = Mat44_Identity();
    (void)Entity_CreateCreature(nullptr, world, 1 + in.Byte(), in.Byte(), int16_t(in.Byte()), in.Byte(), in.Byte(),
                                in.Byte() & 1);
    static const char* const kPrefixes[] = {"", "GEN_", "WAV_", "gen_", "IO_", "brk_", "BRK_"};
    const std::string enemy = kPrefixes[in.Byte() % std::size(kPrefixes)] + in.Text(16);
    (void)EntityClient_CreateEnemy(nullptr, world, enemy.c_str(), 0, 0, 0, 0);
    const std::string tweak = kPrefixes[in.Byte() % std::size(kPrefixes)] + in.Text(8);
    const std::string object = in.Text(in.Byte() % 80);
    const std::string anim = ((in.Byte() & 1) != 0 ? "!" : "") + in.Text(10);
    (void)EntityClient_CreateObject(nullptr, world, tweak.c_str(), 0, 0, object.c_str(), anim.c_str(), in.Float(),
                                    in.Float(), (in.Byte() & 1) != 0, in.Float());
    (void)Entity_FindAnimIndex(nullptr, anim.c_str(), nullptr);
    // Swapping with an empty vector releases the storage, which clear() would keep, so the next
    // input's tweak does not sit inside a larger old buffer.
    std::vector<uint8_t>().swap(g_fuzz.tweak);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TheWorld();
    Reader in{data, size};
    svrImmediateScope immediate;
    Zones(in);
    Creators(in);
    // Runs after both halves, when each pool must be full again. Checking per input pins a leaked
    // item on the input that caused it.
    for (size_t k = 0; k < size_t(eSaveItemKind::kCount); ++k)
        if (SaveItems_FreeBlocks(eSaveItemKind(k)) != SaveItems_PoolCapacity(eSaveItemKind(k))) std::abort();
    return 0;
}
