// Banter rules: tagged values and criteria, the rule chunk reader, resolution, the server with a
// test player, triggers, responses, monitors and the facts the game gives the rules.
#include "cinematics/banter/banter_criteria.h"
#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_resolver.h"
#include "cinematics/banter/banter_rules.h"
#include "cinematics/banter/banter_server.h"
#include "cinematics/banter/banter_triggers.h"
#include "core/math/ranmar.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameplay/voice/audio_arbitrator.h"
#include "save/fact_store.h"
#include "testsupport/hash_id_nodes.h"
#include "tools/banter_rule_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using criteria_resolution::BanterCombinedCriteriaList;
using criteria_resolution::BanterCombinedFactList;
using criteria_resolution::BanterFactList;
using criteria_resolution::Fact;

// The hash ignores case, so "In Combat" and "in combat" give the same key. The tests name facts,
// concepts, rules and animations through this one helper and compare hashes, not text.
uint64_t BanterH(const char* name) {
    return StringHash64NoCase(name);
}

// Runs from SetUp and again from the LoadedBank constructor, because plain TEST cases that load a
// bank have no fixture to start the pool for them.
void InitNodePool() {
    testsupport::StartHashIdNodePool();
}

// The allocation callback given to BanterRules_Load. The user pointer is the LoadedBank's block
// vector, and recording each block there is what lets the destructor free them.
void* TestAlloc(size_t size, size_t alignment, void* user) {
    auto* blocks = static_cast<std::vector<void*>*>(user);
    // std::aligned_alloc expects a size that is a multiple of the alignment, so the request is
    // rounded up: 20 bytes at alignment 16 become 32.
    void* memory = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    blocks->push_back(memory);
    return memory;
}

// A loaded bank whose blocks go with it.
struct LoadedBank {
    BanterRuleBank bank;
    // Owns the memory behind the bank. It also works as evidence: if it is still empty after a
    // refused load, the loader allocated nothing.
    std::vector<void*> blocks;
    BanterChunkStats stats;
    const char* failure = nullptr;
    bool ok = false;

    // Loads at once and keeps the outcome in ok, stats and failure instead of asserting, so that
    // the same type serves tests that expect a refusal.
    explicit LoadedBank(const std::vector<uint8_t>& chunk) {
        InitNodePool();
        ok = BanterRules_Load(chunk.data(), chunk.size(), &bank, &TestAlloc, &blocks, &stats, &failure);
    }
    ~LoadedBank() {
        // The bank is cleared while its blocks still exist, because the rules it refers to live in
        // them; freeing first would leave it with dangling pointers.
        BanterRuleBank_Clear(&bank);
        for (void* block : blocks) std::free(block);
    }
};

// The operator stays text here. It becomes a comparison when the loader parses it, so a test can
// pass an unknown one such as "~=" and see how loading treats it.
tools::BanterCriterionDesc Crit(const char* name, int64_t value, const char* op = "==") {
    return tools::BanterCriterionDesc{BanterH(name), value, op};
}

// Builds the smallest useful rule: one line spoken by Hero, with the line's hash equal to the
// rule's. The score used in resolution is the number of criteria plus bonus, so three criteria
// with bonus 2 score 5.
tools::BanterRuleDesc HeroRule(const char* id, std::vector<tools::BanterCriterionDesc> general = {},
                               uint8_t bonus = 0) {
    tools::BanterRuleDesc rule;
    rule.id = BanterH(id);
    rule.bonus = bonus;
    rule.lines.push_back(tools::BanterLineDesc{BanterH(id), BanterH("Hero"), 0, 0, 1, 0.0f});
    rule.general = std::move(general);
    return rule;
}

// Goes through the same writer as the tools, so the loader is tested on real chunk bytes. The
// bad-chunk cases then edit or cut those bytes.
std::vector<uint8_t> Chunk(const std::string& bank, std::vector<tools::BanterGroupDesc> groups) {
    return tools::BanterRuleChunk_Build(tools::BanterChunkDesc{bank, std::move(groups)});
}

// A test player (hero creature 1) and the doubles that record what banter asks of the
// conversation half.
struct World {
    // Supplies addresses and nothing else: creatures need a non-null object pointer, and nothing
    // in this file reads through it.
    static inline int objects[8];
    // The hook lambdas capture nothing, so whatever they read or record has to be static. These
    // values therefore outlive a test, and Install must reset every one of them.
    static inline bool player = true;
    static inline bool suspended = false;
    static inline int32_t axeState = -1;
    static inline std::map<uint64_t, BanterCreatureInfo> creatures;
    static inline std::vector<uint64_t> started, queued;
    // Ids of the conversation callbacks given back, in order; the trigger tests compare the order
    // as well as the contents.
    static inline std::vector<int32_t> released;
    static inline std::vector<std::pair<int32_t, int32_t>> wallet;
    static inline std::vector<std::pair<uint64_t, uint64_t>> lookAts;

    // Puts the world in its starting state and then installs both hook tables. Tests that need
    // another behaviour copy the neighbour hooks afterwards, replace one or two entries and
    // install the copy.
    static void Install() {
        creatures.clear();
        started.clear();
        queued.clear();
        released.clear();
        wallet.clear();
        lookAts.clear();
        player = true;
        suspended = false;
        axeState = -1;
        // Has to come before AddCreature, which registers a speaker with the arbitrator that this
        // call leaves empty.
        AudioArbitrator_Get()->Build(0); // no layers, no speakers
        AddCreature(1, {0, 0, 0});
        BanterNeighbourHooks hooks{};
        hooks.playerExists = [] { return player; };
        hooks.playSuspended = [] { return suspended; };
        // Handle 0 means no creature, so clearing the player flag removes the hero from the game's
        // view without touching the creature map.
        hooks.heroCreature = []() -> uint64_t { return player ? 1 : 0; };
        // The companion is creature 2 and exists once a test adds it. Until then the companion
        // facts take their no-companion values.
        hooks.companionCreature = []() -> uint64_t { return creatures.count(2) != 0 ? 2 : 0; };
        hooks.creatureInfo = [](uint64_t handle, BanterCreatureInfo* out) {
            auto it = creatures.find(handle);
            if (it == creatures.end()) return false;
            *out = it->second;
            return true;
        };
        hooks.isAvailable = [](uint64_t, int32_t) { return true; };
        hooks.heroAxeState = [] { return axeState; };
        // Hacksilver is the one known resource, at index 4; any other key gives -1, which is how
        // the tests reach the unknown-resource path.
        hooks.resourceIndex = [](uint64_t key) { return key == BanterH("Hacksilver") ? 4 : -1; };
        hooks.heroWalletAdd = [](int32_t resource, int32_t amount) {
            wallet.emplace_back(resource, amount);
            return true;
        };
        hooks.lookAtSetTarget = [](uint64_t looker, uint64_t target, bool) {
            lookAts.emplace_back(looker, target);
        };
        hooks.forEachEntity = [](BanterEntityVisitor visit, void* user) {
            // The companion's object answers the entity identifier 5.
            if (creatures.count(2) == 0) return;
            BanterEntity entity;
            entity.identifier = 5;
            entity.object = creatures[2].object;
            entity.carriesSoldier = true;
            entity.controllerHandle = 2;
            visit(entity, user);
        };
        BanterNeighbours_Install(&hooks);
        BanterConversationHooks conversations{};
        conversations.start = [](const BanterRule* rule, const BanterRequest&, bool) {
            started.push_back(rule->id);
            return true;
        };
        conversations.queueAdd = [](const BanterRule* rule, const BanterRequest&, int32_t, float) {
            queued.push_back(rule->id);
            return true;
        };
        // The lowest int32 score, so nothing already queued can outscore a new conversation.
        // Together with the free speakers below, this leaves the choice between starting and
        // queueing to the banter code itself.
        conversations.queueHighestSharingScore = [](const SpeakerSet&) { return INT32_MIN; };
        conversations.findBusySpeaker = [](SpeakerRef*, const SpeakerSet&, bool) { return false; };
        conversations.invokeCallback = [](const ConversationCallbackRef& callback) {
            released.push_back(callback.id);
        };
        BanterConversations_Install(&conversations);
    }

    // Adding a handle again replaces its whole record, so flags set earlier, such as deadOrDying,
    // return to their defaults along with the new position.
    static void AddCreature(uint64_t handle, BanterVec3 position) {
        BanterCreatureInfo info;
        // Handles that are 8 apart share an address: 2 and 10 both get &objects[2]. Compare
        // creatures by handle, not by object, when a test uses many of them.
        info.object = reinterpret_cast<goGameObject*>(&objects[handle % 8]);
        info.position = position;
        info.aiOrPlayerControlled = true;
        info.playerControlled = handle == 1;
        creatures[handle] = info;
        AudioArbitrator_Get()->AddSpeaker(handle); // a free voice: critical lines may take it
    }
};

// Fixture for tests that touch global banter state: hooks, facts, triggers and the fact store.
// Tests of pure values, lists and chunks use plain TEST and reset what little they share
// themselves.
class BanterTest : public ::testing::Test {
protected:
    // The hooks go in before the resets, so the banter code has a world to ask from its first
    // call. Facts, triggers and the store are global and would otherwise carry over from the
    // previous test.
    void SetUp() override {
        InitNodePool();
        World::Install();
        BanterFacts_Reset();
        BanterTriggers_Reset();
        FactStore_Reset();
    }
    // The contexts go before the server that made them, and both go while the hooks are still
    // installed. Only then are the hooks removed, so that no later test runs against this one's
    // world.
    void TearDown() override {
        if (server_ != nullptr) {
            server_->DestroyAllContexts();
            delete server_;
        }
        BanterNeighbours_Install(nullptr);
        BanterConversations_Install(nullptr);
        BanterTriggers_Reset();
    }

    // Leaves the server in server_ for TearDown and returns one active context. Call it once per
    // test: a second call would overwrite the pointer to the first server. Further contexts are
    // created from server_ directly.
    banterServerContext* MakeServerContext() {
        server_ = BanterServer_Create();
        svrMultiClientParm parm;
        // The type word joins the context bit with the banter server's id; both parts are passed
        // to Create to ask for this server's kind of context.
        parm.typeWord = kSvrContextBit | kBanterServerId;
        auto* context = static_cast<banterServerContext*>(server_->Create(&parm, nullptr));
        // EXPECT rather than ASSERT, because the fatal gtest macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_NE(context, nullptr);
        EXPECT_TRUE(server_->Activate(context));
        return context;
    }

    // Owned by the fixture. Stays null in tests without a server, which is why TearDown checks it.
    banterServer* server_ = nullptr;
};

// Values and criteria

TEST(BanterValues, TaggedWordsAndConflictMarkers) {
    // A number is stored as value * 1024, truncated, then doubled so that its low bit is 0: 1.5
    // becomes 1536 and then 3072. A symbol is hash * 2 + 1, so its low bit is 1 and the two kinds
    // cannot be confused.
    EXPECT_EQ(FactValue_Number(1.5), 1536 * 2);
    EXPECT_EQ(FactValue_Number(-0.0009), 0); // truncated toward zero
    EXPECT_EQ(FactValue_FromInt(3), 3 * 2048);
    // A percentage is scaled to 0..100 before it is tagged, so 0.25 is stored as the number 25,
    // which is 51200.
    EXPECT_EQ(FactValue_Percent(0.25), 25 * 1024 * 2);
    EXPECT_EQ(FactValue_FromInt(-666), -0x14D000);
    // The marker for clashing numbers is the ordinary number -666, that is -666 * 2048 =
    // -0x14D000. Clashing symbols use the symbol "Undefined", so the kind of the value survives a
    // conflict.
    EXPECT_EQ(FactValue_Conflict(false), -0x14D000);
    EXPECT_EQ(FactValue_Conflict(true), FactValue_Symbol("Undefined"));
    EXPECT_EQ(FactValue_Symbol("in combat"), static_cast<int64_t>(BanterH("In Combat") * 2 + 1));
    EXPECT_EQ(FactValue_Number(std::nan("")), 0);
    EXPECT_GT(FactValue_Number(1e300), 0); // saturates, keeps its sign and tag
    EXPECT_EQ(FactValue_Number(1e300) & 1, 0);
    // Doubling a 64-bit hash pushes its top bit out, so the original cannot be recovered for
    // certain. Two candidates come back, one for each state of that bit, and either may be the
    // right one.
    uint64_t hashes[2];
    FactValue_SymbolHashes(FactValue_Symbol("Axe"), hashes);
    EXPECT_TRUE(hashes[0] == BanterH("Axe") || hashes[1] == BanterH("Axe"));
}

// Booleans are stored as the symbols True and False, not as the numbers 1 and 0, so a criterion on
// such a fact must compare with a symbol.
TEST(BanterValues, FactInitialisersTagTheirValues) {
    BanterFact fact{};
    BanterFact_InitBool(&fact, BanterH("Met"), true);
    EXPECT_EQ(fact.value, static_cast<int64_t>(BanterH("True") * 2 + 1));
    EXPECT_EQ(fact.lifetime, DBL_MAX);
    BanterFact_InitBool(&fact, BanterH("Met"), false);
    EXPECT_EQ(fact.value, static_cast<int64_t>(BanterH("False") * 2 + 1));
    BanterFact_InitInt(&fact, BanterH("Kills"), -7);
    EXPECT_EQ(fact.name, BanterH("Kills"));
    EXPECT_EQ(fact.value, -7 * 2048);
    EXPECT_EQ(fact.lifetime, DBL_MAX);
    // INT64_MAX * 2048 does not fit in 64 bits. Wrapping could turn a huge count negative or set
    // the symbol bit, so both the sign and the low bit are checked.
    BanterFact_InitInt(&fact, BanterH("Kills"), INT64_MAX);
    EXPECT_GT(fact.value, 0) << "saturated, not wrapped";
    EXPECT_EQ(fact.value & 1, 0);
    // 0.75 * 1024 is 768, doubled for the tag. This initialiser takes a lifetime, where the bool
    // and int ones store DBL_MAX.
    BanterFact_InitFloat(&fact, BanterH("Health"), 0.75f, 12.5);
    EXPECT_EQ(fact.value, 768 * 2);
    EXPECT_EQ(fact.lifetime, 12.5) << "a number's bound is the caller's";
}

TEST(BanterCriteria, OperatorsAndTheMissingFactRule) {
    struct Row {
        const char* op;
        int64_t fact, value;
        // The expected result when the list has no fact of that name, which is a separate rule
        // from the comparison itself.
        bool holds, holdsWithoutFact;
    };
    const int64_t t = FactValue_True(), f = FactValue_False();
    // A missing fact mostly behaves as 0: "< 4" holds and "> 4" does not. It also equals False.
    // "!=" is the special case: against True it holds, but against 5 it fails even though 0
    // differs from 5. Keep these rows when changing the operators, since rules depend on facts
    // that may be absent.
    const Row rows[] = {
        {"==", 4, 4, true, false},  {"==", 4, 0, false, true},  {"==", t, f, false, true},
        {"!=", 4, 5, true, false},  {"!=", f, t, true, true},   {"<", 3, 4, true, true},
        {"<", 4, -2, false, false}, {"<=", 4, 4, true, true},   {"<=", 4, -2, false, false},
        {">", 5, 4, true, false},   {">", 5, -2, true, true},   {">=", 4, 4, true, false},
        {">=", 4, 0, true, true},   {"<", -5, -4, true, false}, // signed 64-bit
        {"=<", 4, 4, false, false}, {"<x", 3, 4, false, false}, // unknown texts never hold
    };
    for (const Row& row : rows) {
        BanterCriterion criterion = BanterCriterion_Make("Fact", row.value, row.op);
        // Parsing turns the operator text into the comparison that Criterion_Holds uses, so it
        // must run first. It returns how many texts it did not recognise.
        const uint32_t unknown = CriteriaList_ParseOperators(&criterion, 1);
        Fact storage[1] = {{BanterH("Fact"), row.fact, kFactPermanent}};
        // Two views of the same storage, one with a count of 1 and one with 0. The fact is still
        // in memory behind the second, so reading past the count would show up as a wrong result.
        BanterFactList with(storage, 1, 1), without(storage, 0, 1);
        EXPECT_EQ(Criterion_Holds(criterion, with), row.holds)
            << row.op << " " << row.fact << " " << row.value;
        EXPECT_EQ(Criterion_Holds(criterion, without), row.holdsWithoutFact) << row.op << " " << row.value;
        const bool known = std::strcmp(row.op, "=<") != 0 && std::strcmp(row.op, "<x") != 0;
        EXPECT_EQ(unknown, known ? 0u : 1u) << row.op;
    }
    char unknown = 0;
    BanterCriterion odd = BanterCriterion_Make("Fact", 0, "<x");
    // The character reported is the one that broke the match, not the first of the text: "<" is a
    // valid start, so "<x" reports the x.
    EXPECT_EQ(AttributeCompare::ParseOperator(&odd, &unknown), nullptr);
    EXPECT_EQ(unknown, 'x');
}

// For CT and DT the fact's value is the index of a fact set, stored as a plain integer without the
// number tag. The criterion's own value is the member looked for.
TEST(BanterCriteria, ContainsReadsTheFactSetAndABadIndexIsEmpty) {
    BanterFacts_Reset();
    const uint32_t set = FactSet_Take();
    ASSERT_NE(set, kFactSetNone);
    ASSERT_TRUE(FactSet_Append(set, FactValue_Symbol("Draugr")));
    BanterCriterion ct = BanterCriterion_Make("Enemies", FactValue_Symbol("Draugr"), "CT");
    BanterCriterion dt = BanterCriterion_Make("Enemies", FactValue_Symbol("Draugr"), "DT");
    CriteriaList_ParseOperators(&ct, 1);
    CriteriaList_ParseOperators(&dt, 1);
    // One live index, one for a set this test did not fill, and one far out of range. The bad ones
    // read as an empty set, so CT fails and DT holds instead of memory being read outside the
    // sets.
    for (int64_t index : {static_cast<int64_t>(set), int64_t{50}, int64_t{0xFFFFFFFF}}) {
        Fact storage[1] = {{BanterH("Enemies"), index, kFactPermanent}};
        BanterFactList facts(storage, 1, 1);
        const bool inSet = index == static_cast<int64_t>(set);
        EXPECT_EQ(Criterion_Holds(ct, facts), inSet) << index;
        EXPECT_EQ(Criterion_Holds(dt, facts), !inSet) << index;
    }
    // Releasing empties the sets too, so a fact that still carries the old index finds no members.
    FactSet_ReleaseAll();
    EXPECT_EQ(FactSet_Get(set).count, 0u);
}

TEST(BanterFactLists, TickAppendAndAppendAll) {
    // Capacity 4 matches the four facts appended, so the fifth append meets a full list and must
    // fail without changing the count.
    Fact storage[4];
    BanterFactList list(storage, 4);
    ASSERT_TRUE(list.Append({BanterH("Permanent"), 1, kFactPermanent}));
    ASSERT_TRUE(list.Append({BanterH("Short"), 1, 0.5}));
    ASSERT_TRUE(list.Append({BanterH("Until forgetting"), 1, FactLifetime_UntilClear()}));
    ASSERT_TRUE(list.Append({BanterH("Long"), 1, 3.0}));
    EXPECT_FALSE(list.Append({BanterH("Fifth"), 1, kFactPermanent}));
    EXPECT_EQ(list.count, 4u);

    // Removal swaps the last fact into the gap, so order is not kept: "Short" leaves slot 1 and
    // "Long" moves there from slot 3. Code that holds an index or pointer into the list must look
    // it up again after a tick.
    list.Tick(0.6, false); // the short fact goes; the last takes its place
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.items[1].name, BanterH("Long"));
    EXPECT_TRUE(FactLifetime_IsUntilClear(list.Find(BanterH("Until forgetting"))->lifetime));
    // The second argument is what ends an until-clear fact; the 0.6 seconds above did not touch
    // it. "Long" has 2.3 s left and stays, which together with "Permanent" makes 2.
    list.Tick(0.1, true); // a forgetting pass
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.Find(BanterH("Until forgetting")), nullptr);
    EXPECT_EQ(list.Find(BanterH("Permanent"))->lifetime, kFactPermanent);

    Fact more[3] = {{BanterH("A"), 1, 1}, {BanterH("B"), 1, 1}, {BanterH("C"), 1, 1}};
    BanterFactList source(more, 3, 3);
    // AppendAll is all or nothing. A partial copy would leave some of the source's facts in the
    // list with no sign of which ones.
    EXPECT_FALSE(list.AppendAll(source)); // 2 + 3 > 4: nothing copied
    EXPECT_EQ(list.count, 2u);
    source.count = 2;
    EXPECT_TRUE(list.AppendAll(source));
    EXPECT_EQ(list.count, 4u);
    // Deliberately breaks the invariant count <= capacity. The test for a full list has to treat 9
    // of 4 as full, or the append would write beyond the storage.
    list.count = 9; // a count past the capacity reads as full
    EXPECT_FALSE(list.Append({BanterH("D"), 1, 1}));
}

TEST(BanterFactLists, IndexFindsWhatTheScanFinds) {
    // Sizes around the table's growth and past the indexed limit; names repeat so that the
    // first fact of a name has to win.
    for (uint32_t size : {0u, 1u, 63u, 424u, criteria_resolution::FactIndex::kMaxFacts, 1100u}) {
        SCOPED_TRACE(size);
        // Two more slots than facts, for the appends made after the index is built.
        std::vector<Fact> storage(size + 2);
        // Names wrap at 300, so the list of 424 holds "Fact 0" to "Fact 123" twice, and the later
        // copies must stay hidden.
        for (uint32_t i = 0; i < size; ++i)
            storage[i] = {BanterH(("Fact " + std::to_string(i % 300)).c_str()), static_cast<int64_t>(i), 1};
        BanterFactList list(storage.data(), size, size + 2);
        // One index serves all the sizes in turn, so Build also has to forget the names of the
        // previous list.
        static criteria_resolution::FactIndex index;
        index.Build(list);
        // Appended after the build: a repeat of a name stays hidden behind the first, a new
        // name is found at its place.
        list.Append({BanterH("Fact 0"), -1, 1});
        list.Append({BanterH("Late"), -2, 1});
        // Runs beyond the 300 names in use, so names that are absent are compared as well. The
        // linear scan is the reference, and both report absence as list.count.
        for (uint32_t n = 0; n < 320; ++n) {
            const uint64_t name = BanterH(("Fact " + std::to_string(n)).c_str());
            EXPECT_EQ(index.Find(name), criteria_resolution::FindFactIndex(list.items, list.count, name))
                << n;
        }
        // The index was built before this fact existed, so finding it shows that Find also covers
        // what was appended since the build.
        EXPECT_EQ(index.Find(BanterH("Late")), list.count - 1);
        EXPECT_EQ(index.Find(BanterH("Nowhere")), list.count);
    }
}

TEST(BanterResolution, AnIndexedGeneralListResolvesAsTheScan) {
    Fact storage[3] = {{BanterH("Level"), FactValue_FromInt(3), kFactPermanent},
                       {BanterH("Level"), FactValue_FromInt(9), kFactPermanent}, // hidden by the first
                       {BanterH("Mood"), FactValue_FromInt(1), kFactPermanent}};
    BanterFactList general(storage, 3, 3);
    criteria_resolution::FactIndex index;
    index.Build(general);
    // With the first "Level" winning, the four results are true, false, true and false. The two
    // "Missing" rows take the absent-fact path through the index, where reading a slot would be
    // wrong.
    BanterCriterion criteria[] = {BanterCriterion_Make("Level", FactValue_FromInt(3), "=="),
                                  BanterCriterion_Make("Level", FactValue_FromInt(9), "=="),
                                  BanterCriterion_Make("Missing", 0, "=="),
                                  BanterCriterion_Make("Missing", FactValue_FromInt(1), ">=")};
    CriteriaList_ParseOperators(criteria, 4);
    for (const BanterCriterion& c : criteria)
        EXPECT_EQ(Criterion_Holds(c, general, index), Criterion_Holds(c, general));
    // A list of one criterion, "Level" == 3. The general list passes it by its first fact; the
    // other list has Level 9 and must fail it.
    criteria_resolution::BanterCriteriaList list(criteria, 1);
    // Read through the general list's index, this list would answer with its first fact (3).
    Fact other[2] = {{BanterH("Mood"), FactValue_FromInt(3), kFactPermanent},
                     {BanterH("Level"), FactValue_FromInt(9), kFactPermanent}};
    BanterFactList elsewhere(other, 2, 2);
    EXPECT_TRUE(list.Matches(&general, &index));
    EXPECT_FALSE(list.Matches(&elsewhere, &index)); // an index of another list is not used
}

// The rule chunk

TEST(BanterRules, NameAlignmentGroupsAndFixUps) {
    // The three lengths sit on either side of a padding step in the chunk, and each must still
    // load with everything after the name found at the right place.
    for (const std::string& name : {std::string("ab"), std::string("abcdef"), std::string("abcdefg")}) {
        tools::BanterRuleDesc rule = HeroRule("Greet", {Crit("Time Idle", FactValue_Number(5), ">")}, 2);
        rule.lines.push_back(tools::BanterLineDesc{BanterH("vo_b"), BanterH("Son"), 1, 2, 0, 0.5f});
        rule.fidgets = {
            {BanterH("fidget_a"), 0.0f, 0}, {BanterH("fidget_b"), 0.1f, 2}, {BanterH("fidget_c"), 0.2f, 4}};
        rule.responses.push_back({BanterH("Greeted"), FactValue_True(), kFactPermanent});
        const std::vector<uint8_t> chunk = Chunk(
            name,
            {{BanterH("Empty"), {}}, {BanterH("Idle"), {rule}}, {BanterH("Idle"), {HeroRule("Again")}}});
        // The offsets fit a name field that starts at byte 12 and grows in steps of 8. Six letters
        // plus two more bytes fill 8 and end at 20; seven need 9, are padded to 16 and end at 28.
        const size_t countAt = name.size() == 7 ? 28 : 20;
        uint64_t total = 0;
        // Copied rather than read through a cast pointer, because offsets 20 and 28 are not
        // multiples of 8 for a 64-bit read.
        std::memcpy(&total, chunk.data() + countAt, 8);
        // The header's total counts the rules of every group, including "Again" in the repeated
        // "Idle", although the loaded set will not contain that rule.
        EXPECT_EQ(total, 2u) << name;

        LoadedBank loaded(chunk);
        ASSERT_TRUE(loaded.ok) << name << ": " << loaded.failure;
        // The bank name is stored in upper case, so a lookup or log by name must expect that form.
        EXPECT_STREQ(loaded.bank.name, name == "ab" ? "AB" : (name == "abcdef" ? "ABCDEF" : "ABCDEFG"));
        EXPECT_EQ(loaded.stats.concepts, 2u);        // "Empty" and "Idle"
        EXPECT_EQ(loaded.stats.refiledConcepts, 1u); // the second "Idle" keeps the first set
        const BanterRuleSet* idle = loaded.bank.Find(BanterH("Idle"));
        ASSERT_NE(idle, nullptr);
        // The count is 1 and not 2: the second "Idle" group is neither merged into the first nor
        // put in its place.
        ASSERT_EQ(idle->count, 1u);
        const BanterRule* copy = idle->Entries()[0].rule;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % kBanterRuleAlignment, 0u);
        EXPECT_EQ(copy->id, BanterH("Greet"));
        EXPECT_EQ(idle->Entries()[0].Count(), 3); // one criterion + bonus 2
        // A part of the rule with no entries becomes a null pointer, not a pointer to an empty
        // array, so readers have to test it.
        EXPECT_EQ(copy->observerCriteria, nullptr);
        ASSERT_NE(copy->generalCriteria, nullptr);
        // Loading has already replaced the operator text by its comparison function, so nothing is
        // parsed while rules are being matched.
        EXPECT_EQ(copy->generalCriteria->op.compare, &AttributeCompare::Greater);
        EXPECT_EQ(copy->responses->name, BanterH("Greeted"));
        EXPECT_EQ(copy->Lines()[0].fidgets, nullptr);
        ASSERT_NE(copy->Lines()[1].fidgets, nullptr);
        // In the chunk a line names its fidgets by first index and count within the rule. Loading
        // turns that into a pointer, so first index 1 makes element 0 of this line "fidget_b".
        EXPECT_EQ(copy->Lines()[1].fidgets[0].animation, BanterH("fidget_b"));
        EXPECT_EQ(loaded.bank.Find(BanterH("Empty"))->count, 0u);
    }
}

TEST(BanterRules, BadChunksAreRefusedWhole) {
    // With the four-letter name the total is at byte 20 and the first group at 28; the edits below
    // depend on those offsets.
    const std::vector<uint8_t> good = Chunk("Bank", {{BanterH("Idle"), {HeroRule("A"), HeroRule("B")}}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The damage is in the second rule, after a complete first one, so a loader that filed rules
    // while still checking would leave "A" behind.
    cases.push_back({"cut inside the second rule", {good.begin(), good.end() - 10}});
    cases.push_back({"cut inside the header", {good.begin(), good.begin() + 14}});
    std::vector<uint8_t> more = good;
    more[20] = 3; // three rules promised, two given
    cases.push_back({"total past the groups", more});
    std::vector<uint8_t> negative = good;
    // A group begins with its 8-byte concept hash, so its 32-bit rule count is at 28 + 8. Four
    // 0xFF bytes make it -1.
    negative[28 + 8] = 0xFF, negative[28 + 9] = 0xFF, negative[28 + 10] = 0xFF, negative[28 + 11] = 0xFF;
    cases.push_back({"negative group count", negative});
    tools::BanterRuleDesc bad = HeroRule("C");
    bad.lines[0].firstFidget = 1;
    bad.lines[0].fidgetCount = 1; // the rule has no fidgets
    cases.push_back({"fidget outside the rule", Chunk("Bank", {{BanterH("Idle"), {bad}}})});
    tools::BanterRuleDesc huge = HeroRule("D");
    // ~0 + 2 wraps round to 1, which is within the one fidget this rule has. A check written as
    // first + count <= total would accept it, so the range has to be tested without letting the
    // sum overflow.
    huge.lines[0].firstFidget = ~0ull;
    huge.lines[0].fidgetCount = 2;
    huge.fidgets.resize(1);
    cases.push_back({"fidget index wrapping", Chunk("Bank", {{BanterH("Idle"), {huge}}})});
    std::vector<uint8_t> longName = good;
    longName[12] = 250; // the name runs past the chunk
    cases.push_back({"name past the chunk", longName});
    for (const Case& c : cases) {
        // The check is run by itself and again as part of loading; both must refuse. Empty blocks
        // then show that the refusal comes before the first allocation.
        EXPECT_NE(BanterRules_Check(c.bytes.data(), c.bytes.size()), nullptr) << c.what;
        LoadedBank loaded(c.bytes);
        EXPECT_FALSE(loaded.ok) << c.what;
        EXPECT_EQ(loaded.bank.Find(BanterH("Idle")), nullptr) << c.what;
        EXPECT_TRUE(loaded.blocks.empty()) << c.what;
    }
    // The untouched chunk passes, so each refusal above comes from its own edit and not from the
    // base bytes.
    EXPECT_EQ(BanterRules_Check(good.data(), good.size()), nullptr);
}

TEST(BanterRules, UnknownOperatorNeverHolds) {
    // An unknown operator does not refuse the chunk; it is counted, and the rule stays in the bank
    // as one that cannot match. The value 0 matters: with "==" and a missing fact the criterion
    // would hold, so the false result below comes from the operator.
    LoadedBank loaded(Chunk("Bank", {{BanterH("Idle"), {HeroRule("A", {Crit("Time Idle", 0, "~=")})}}}));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.stats.unknownOperators, 1u);
    const BanterCombinedCriteriaList& entry = loaded.bank.Find(BanterH("Idle"))->Entries()[0];
    Fact none[1];
    BanterFactList empty(none, 0, 1);
    BanterCombinedFactList facts;
    facts.general = &empty;
    EXPECT_FALSE(entry.MatchesAll(facts));
}

// Resolution

struct PlainResolver : Resolver {};

// Candidates are collected in the order they are considered. A higher score replaces the ones held
// so far, an equal score joins them and a lower one is turned away.
TEST(BanterResolution, BestScoreWinsAndTwentyOfEqualScoreStay) {
    // Rules of 3 and 5 criteria that all hold, a 3 with bonus 2 (ties the 5), then 25 of 1.
    const std::vector<tools::BanterCriterionDesc> three(3, Crit("Zero", 0, "==")),
        five(5, Crit("Zero", 0, "<="));
    std::vector<tools::BanterRuleDesc> rules = {HeroRule("Three", three), HeroRule("Five", five),
                                                HeroRule("ThreeBonus", three, 2)};
    // One criterion plus bonus 4 gives each of these a score of 5.
    for (int i = 0; i < 25; ++i)
        rules.push_back(HeroRule(("One" + std::to_string(i)).c_str(), {Crit("Zero", 0)}, 4));
    LoadedBank loaded(Chunk("Bank", {{BanterH("Idle"), rules}}));
    ASSERT_TRUE(loaded.ok);
    const BanterRuleSet* set = loaded.bank.Find(BanterH("Idle"));
    Fact none[1];
    BanterFactList empty(none, 0, 1);
    BanterCombinedFactList facts;
    facts.general = &empty;

    PlainResolver resolver;
    BanterResolveStats stats;
    // "Three" scores 3 and is held for a moment, "Five" raises the best to 5 and drops it, then
    // "ThreeBonus" ties with 3 + 2.
    for (uint32_t i = 0; i < 3; ++i) resolver.Consider(&stats, facts, &set->Entries()[i], 0);
    EXPECT_EQ(stats.best, 5);
    ASSERT_EQ(stats.count, 2);
    EXPECT_EQ(stats.candidates[0]->rule->id, BanterH("Five"));
    EXPECT_EQ(stats.candidates[1]->rule->id, BanterH("ThreeBonus"));

    // Fresh stats, so the 25 rules compete among themselves and the earlier pair does not take up
    // room.
    BanterResolveStats ones;
    // Consider returns true for the five rules that no longer fit as well: the result says the
    // rule matched at the best score, not that it was stored.
    for (uint32_t i = 3; i < set->count; ++i)
        EXPECT_TRUE(resolver.Consider(&ones, facts, &set->Entries()[i], 0));
    EXPECT_EQ(ones.count, kBanterMaxCandidates);
    EXPECT_EQ(ones.candidates[19]->rule->id, BanterH("One19"));
    EXPECT_FALSE(resolver.Consider(&ones, facts, &set->Entries()[0], 0)); // below the best
}

TEST_F(BanterTest, TriggerFactsJoinTheWorldFactsForOneTriggerOnly) {
    // The global facts come first because the world facts are built from them. The fact store was
    // reset, so nothing remembered is added and the two counts agree.
    Banter_BuildGlobalFacts(0.016f);
    Banter_BuildWorldFacts();
    const uint32_t worldCount = Banter_WorldFacts().count;
    EXPECT_EQ(worldCount, kBanterGlobalFactCount);
    BanterTrigger trigger;
    Banter_InitTrigger(&trigger, BanterH("Idle"));
    // The world facts already hold "In Combat" as False. The trigger's value takes precedence
    // without adding an entry, so two trigger facts raise the count by one.
    Banter_AddTriggerFact(&trigger, BanterFact_Make("In Combat", FactValue_True()));
    Banter_AddTriggerFact(&trigger, BanterFact_Make("Trigger Only", FactValue_FromInt(1)));
    Banter_SetCurrentTriggerFacts(&trigger.factList);
    const auto& general = Banter_GetGeneralFacts();
    EXPECT_EQ(general.Find(BanterH("In Combat"))->value, FactValue_True());
    ASSERT_NE(general.Find(BanterH("Trigger Only")), nullptr);
    EXPECT_EQ(general.count, worldCount + 1);
    // The trigger's facts must not leak into the next trigger. The overridden fact is back to
    // False, the extra one is gone, and the world list itself was not changed in between.
    Banter_ClearCurrentTriggerFacts();
    EXPECT_EQ(Banter_GetGeneralFacts().Find(BanterH("In Combat"))->value, FactValue_False());
    EXPECT_EQ(Banter_GetGeneralFacts().Find(BanterH("Trigger Only")), nullptr);
    EXPECT_EQ(Banter_WorldFacts().count, worldCount);
}

// The server

TEST_F(BanterTest, CriticalConceptStartsWithATestPlayer) {
    banterServerContext* context = MakeServerContext();
    // Nothing is fighting in the test world, so "In Combat" is False and the criterion holds.
    const auto chunk = Chunk(
        "Bank", {{BanterH("Shrine Reached"), {HeroRule("Praise", {Crit("In Combat", FactValue_False())})}}});
    ASSERT_TRUE(context->LoadRuleChunk(chunk.data(), chunk.size(), "test"));
    EXPECT_TRUE(Banter_HasRules(server_, BanterH("Shrine Reached")));
    EXPECT_FALSE(Banter_HasRules(server_, BanterH("Nothing")));
    const BanterRuleTotals totals = Banter_RuleTotals(server_);
    EXPECT_EQ(totals.banks, 1);
    EXPECT_EQ(totals.rules, 1u);

    // Disabling stops ordinary triggers, while critical ones still resolve. A critical line starts
    // directly; an ordinary one goes to the queue, as the second half shows.
    Banter_SetEnabled(server_, false);
    BanterTrigger* critical = Banter_NewTrigger(BanterH("Shrine Reached"));
    Banter_SetTriggerCritical(critical);
    Banter_NewTrigger(BanterH("Shrine Reached")); // not critical: nothing while disabled
    server_->Update(nullptr);
    ASSERT_EQ(World::started.size(), 1u);
    EXPECT_EQ(World::started[0], BanterH("Praise"));
    EXPECT_TRUE(World::queued.empty());
    // The ignored trigger is used up by the update too, so it cannot play later once banter is
    // enabled again.
    EXPECT_EQ(Banter_PendingTriggerCount(), 0u);

    Banter_SetEnabled(server_, true);
    Banter_NewTrigger(BanterH("Shrine Reached"));
    server_->Update(nullptr);
    EXPECT_EQ(World::queued.size(), 1u);

    // Without a player even a critical trigger finds no rule, although the bank and the concept
    // are still loaded.
    World::player = false;
    BanterTrigger* none = Banter_NewTrigger(BanterH("Shrine Reached"));
    Banter_SetTriggerCritical(none);
    EXPECT_EQ(Banter_ResolveTriggerNow(none), nullptr);
}

TEST_F(BanterTest, DrawPicksAmongEqualCandidatesAcrossContexts) {
    banterServerContext* first = MakeServerContext();
    svrMultiClientParm parm;
    parm.typeWord = kSvrContextBit | kBanterServerId;
    // A second context on the same server. Its rules join the first one's when a concept is
    // resolved, so one draw covers all three.
    auto* second = static_cast<banterServerContext*>(server_->Create(&parm, nullptr));
    ASSERT_TRUE(server_->Activate(second));
    const auto a = Chunk("One", {{BanterH("Idle"), {HeroRule("A"), HeroRule("B")}}});
    const auto b = Chunk("Two", {{BanterH("Idle"), {HeroRule("C")}}});
    ASSERT_TRUE(first->LoadRuleChunk(a.data(), a.size(), "one"));
    ASSERT_TRUE(second->LoadRuleChunk(b.data(), b.size(), "two"));
    const uint64_t order[3] = {BanterH("A"), BanterH("B"), BanterH("C")};
    bool seen[3] = {};
    // A fixed seed makes the sequence repeatable, which the check that each rule appears in thirty
    // draws needs.
    Ranmar_SeedFromInt(Ranmar_Global(), 1234);
    for (int draw = 0; draw < 30; ++draw) {
        // Drawing from a copy predicts the next number without using it up. It also pins the cost
        // of resolving to one random number: a second draw would throw off the following
        // predictions.
        RanmarState copy = *Ranmar_Global();
        // Candidates are in order of context and then of rule. A draw of 0.5 gives 1.5, cut to 1,
        // which picks "B". The cap at 2 below covers a product that rounds up to 3.
        const int32_t expected = static_cast<int32_t>(3.0f * Ranmar::Next(&copy));
        BanterTrigger* trigger = Banter_NewTrigger(BanterH("Idle"));
        Banter_SetTriggerCritical(trigger);
        const BanterRule* rule = Banter_ResolveTriggerNow(trigger);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->id, order[std::min(expected, 2)]);
        seen[std::min(expected, 2)] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(BanterTest, NinthChunkOfAContextIsRefused) {
    banterServerContext* context = MakeServerContext();
    const auto chunk = Chunk("Bank", {{BanterH("Idle"), {HeroRule("A")}}});
    // Loading the same chunk repeatedly is allowed; each load takes a bank slot of its own. Once
    // the slots are full the load fails and leaves the existing banks as they were.
    for (int i = 0; i < kBanterBanksPerContext; ++i)
        ASSERT_TRUE(context->LoadRuleChunk(chunk.data(), chunk.size(), "p"));
    EXPECT_FALSE(context->LoadRuleChunk(chunk.data(), chunk.size(), "p"));
    EXPECT_EQ(context->bankCount, kBanterBanksPerContext);
    // A rule pointer can be traced back to the context whose memory holds it. The stack variable
    // below is the counterexample.
    EXPECT_TRUE(context->OwnsAddress(context->banks[0].Find(BanterH("Idle"))->Entries()[0].rule));
    int local = 0;
    EXPECT_FALSE(context->OwnsAddress(&local));
}

TEST_F(BanterTest, SkipInputIsIgnoredWhilePausedAndPromptsFollowTheSlots) {
    bhvrEvent press{};
    press.number = kBanterSkipEvent;
    BanterEvtReceiver receiver;
    receiver.Receive(press);
    // Taking the input clears it, so one press skips once.
    EXPECT_TRUE(Banter_TakeSkipInput());
    EXPECT_FALSE(Banter_TakeSkipInput());

    // Static because the hooks below cannot capture, and cleared by hand because statics would
    // keep the entries of an earlier run.
    static std::vector<std::pair<uint64_t, int32_t>> added;
    static std::vector<uint64_t> removed;
    added.clear();
    removed.clear();
    BanterNeighbourHooks hooks = BanterNeighbours();
    hooks.markerAddEntry = [](uint64_t key, uint64_t, int32_t button) { added.emplace_back(key, button); };
    hooks.markerRemoveEntries = [](uint64_t key, int32_t) { removed.push_back(key); };
    BanterNeighbours_Install(&hooks);
    // The flags are what is wanted and what is already shown. Entries are added on true/false and
    // removed on false/true, while true/true does nothing, which is why four calls give two
    // additions and one removal.
    Banter_UpdateSkipPrompt(BanterH("TEMP_SKIP_INTERACT"), true, false);
    Banter_UpdateSkipPrompt(BanterH("TEMP_SKIP_INTERACT_TEXT"), true, false);
    Banter_UpdateSkipPrompt(BanterH("TEMP_SKIP_INTERACT_TEXT"), true, true);
    Banter_UpdateSkipPrompt(BanterH("TEMP_SKIP_INTERACT"), false, true);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].second, kBanterSkipPromptButton);
    EXPECT_EQ(added[1].second, kBanterNoButtonOverride);
    EXPECT_EQ(removed, std::vector<uint64_t>{BanterH("TEMP_SKIP_INTERACT")});
}

// Triggers

TEST_F(BanterTest, FortyFiveTriggersResolveForty) {
    for (int i = 0; i < 45; ++i) {
        BanterTrigger* trigger = Banter_NewTrigger(BanterH("Nothing"));
        // The callback id doubles as a serial number, so a record shows which trigger it holds and
        // the release list shows the order.
        trigger->play.id = i;
    }
    // Records are reused in a circle of 40, so triggers 40 to 44 replace 0 to 4, and 5 to 39
    // remain.
    EXPECT_EQ(Banter_TriggerAt(0)->play.id, 40); // the 41st overwrote the first record
    Banter_ResolvePendingTriggers();
    EXPECT_EQ(Banter_TriggersResolved(), 40u);
    EXPECT_EQ(Banter_PendingTriggerCount(), 0u);
    // The five overwritten records gave their callbacks back when they were overwritten, then
    // the forty resolved ones (no line) theirs: no entry outlives its trigger.
    ASSERT_EQ(World::released.size(), 45u);
    EXPECT_EQ(World::released[0], 0);
    EXPECT_EQ(World::released[4], 4);
}

TEST_F(BanterTest, NoLineReleasesPlayThenFinishAndADiscardReleasesWhatItDrops) {
    BanterTrigger* trigger = Banter_NewTrigger(BanterH("Nothing"));
    trigger->play.id = 7;
    Banter_NewTrigger(BanterH("Nothing"))->finish.id = 3;
    BanterTrigger* both = Banter_NewTrigger(BanterH("Nothing"));
    both->play.id = 8;
    both->finish.id = 9;
    Banter_ResolvePendingTriggers();
    // A trigger that ends without a line hands back both callbacks, play before finish. Ids that
    // were not set are left out, so three triggers give four releases.
    EXPECT_EQ(World::released, (std::vector<int32_t>{7, 3, 8, 9}));

    World::released.clear();
    // Discarding must hand callbacks back as well, or whoever waits on them would not hear again.
    for (int i = 0; i < 3; ++i) Banter_NewTrigger(BanterH("Nothing"))->play.id = i;
    Banter_DiscardPendingTriggers();
    Banter_ResolvePendingTriggers();
    EXPECT_EQ(World::released, (std::vector<int32_t>{0, 1, 2})) << "dropped unresolved: callbacks given back";
    EXPECT_EQ(Banter_PendingTriggerCount(), 0u);
    EXPECT_EQ(Banter_TriggersResolved(), 3u);
}

TEST_F(BanterTest, MemoryWritesMergeToTheLastOfEachName) {
    struct Row {
        std::vector<int64_t> values;
        int64_t merged;
    };
    const int64_t foo = FactValue_Symbol("Foo"), bar = FactValue_Symbol("Bar");
    // Two different writes in one batch leave a conflict marker instead of choosing a winner, and
    // the marker sticks: Foo, Bar, Bar stays "Undefined" although the last two agree.
    const Row rows[] = {
        {{foo, foo}, foo},
        {{foo, bar}, FactValue_Symbol("Undefined")},
        {{FactValue_FromInt(3), FactValue_FromInt(4)}, -0x14D000},
        {{foo, FactValue_FromInt(4)}, -0x14D000}, // the later value's kind decides
        {{foo, bar, bar}, FactValue_Symbol("Undefined")},
    };
    for (const Row& row : rows) {
        // Each row needs an empty pending list, because the checks below read it by position.
        FactStore_Reset();
        for (int64_t value : row.values) Banter_QueueMemoryWrite(BanterFact_Make("A", value));
        Banter_QueueMemoryWrite(BanterFact_Make("B", foo));
        EXPECT_EQ(Banter_MergeMemoryWrites(), 1);
        const BanterFactList& pending = FactStore_PendingList();
        // A merged name keeps the place of its first write, so "A" stays ahead of "B" however many
        // writes it had.
        EXPECT_EQ(pending.items[0].value, row.merged);
        EXPECT_EQ(pending.items[1].name, BanterH("B"));
    }
}

TEST_F(BanterTest, AddResourceAmounts) {
    struct Row {
        // For "AddResource" the fact's lifetime word carries the amount, while the value names the
        // resource.
        double word;
        int32_t added; // 0: nothing
    };
    // The two lifetime markers are not amounts and count as 1. Real amounts are truncated, so 5.9
    // adds 5 and 0.4 adds nothing; negative and NaN add nothing, and 1e20 is held at INT32_MAX
    // rather than overflowing.
    const Row rows[] = {{1.7976931348623157e308, 1},
                        {FactLifetime_UntilClear(), 1},
                        {5.9, 5},
                        {0.4, 0},
                        {-3.0, 0},
                        {std::nan(""), 0},
                        {1e20, INT32_MAX}};
    for (const Row& row : rows) {
        World::wallet.clear();
        // True means the fact was an action and has been dealt with, even if nothing was added.
        // False, as for "Met" below, means the caller should remember it.
        EXPECT_TRUE(Banter_ApplyResponseFact(
            BanterFact{BanterH("AddResource"), FactValue_Symbol("Hacksilver"), row.word}, nullptr));
        if (row.added == 0)
            EXPECT_TRUE(World::wallet.empty()) << row.word;
        else
            EXPECT_EQ(World::wallet, (std::vector<std::pair<int32_t, int32_t>>{{4, row.added}})) << row.word;
    }
    World::wallet.clear();
    EXPECT_TRUE(Banter_ApplyResponseFact(BanterFact{BanterH("AddResource"), FactValue_Symbol("Nothing"), 2.0},
                                         nullptr));
    EXPECT_TRUE(World::wallet.empty());
    EXPECT_FALSE(Banter_ApplyResponseFact(BanterFact_Make("Met", FactValue_True()), nullptr)); // remembered
}

TEST_F(BanterTest, PartyMatchingAndTheNearestActor) {
    World::AddCreature(2, {2, 0, 0});
    // A speaker is a value and a kind together: the hero and the object both have value 1 but are
    // different speakers.
    const SpeakerRef hero{1, kSpeakerCreature, 0}, head{0, kSpeakerCarriedHead, 0},
        son{2, kSpeakerCreature, 0}, stranger{9, kSpeakerCreature, 0}, object{1, kSpeakerObject, 0};
    SpeakerRef party[3];
    EXPECT_EQ(Banter_GetPartyList(party), 3);
    EXPECT_TRUE(Banter_IsPartyMember(head));
    EXPECT_FALSE(Banter_IsPartyMember(object)); // same value, other kind
    SpeakerSet set;
    set.members[0] = son;
    set.count = 1;
    // The set holds just the son. With the flag set, the hero matches through shared party
    // membership; without it, the set needs the same speaker.
    EXPECT_TRUE(SpeakerSet::Contains(&set, hero, true)); // a party member matches any
    EXPECT_FALSE(SpeakerSet::Contains(&set, hero, false));
    EXPECT_FALSE(SpeakerSet::Contains(&set, stranger, true));
    EXPECT_TRUE(SpeakerSet::HasPartyMember(&set));

    // Two entities at the same distance: the first visited stays.
    static int a = 0, b = 0;
    BanterNeighbourHooks hooks = BanterNeighbours();
    hooks.forEachEntity = [](BanterEntityVisitor visit, void* user) {
        BanterEntity first, second;
        first.identifier = second.identifier = 77;
        first.object = reinterpret_cast<goGameObject*>(&a);
        second.object = reinterpret_cast<goGameObject*>(&b);
        first.position = BanterVec3{3, 0, 0};
        second.position = BanterVec3{-3, 0, 0};
        // The far-side entity is visited first, and both are 3 units from the origin. Keeping &b
        // shows that the comparison is strict, so an equal distance does not replace the current
        // best.
        visit(second, user);
        visit(first, user);
    };
    BanterNeighbours_Install(&hooks);
    const float origin[3] = {0, 0, 0};
    // Starts as true so that the check proves the call wrote false.
    bool soldier = true;
    EXPECT_EQ(Banter_FindNearestActorEntity(&soldier, origin, 77), reinterpret_cast<goGameObject*>(&b));
    EXPECT_FALSE(soldier);
    EXPECT_EQ(Banter_FindNearestActorEntity(&soldier, origin, 78), nullptr);
}

TEST_F(BanterTest, ObserversAreTheNearestLiveTrackedCreatures) {
    // Creature 20 is dead, 21 the target, 22 beyond 50, 23 the first that passes.
    for (uint64_t handle : {20, 21, 23, 22}) {
        const float distance = handle == 22 ? 60.0f : static_cast<float>(handle - 19);
        World::AddCreature(handle, {distance, 0, 0});
        Banter_TrackCreature(handle);
    }
    World::creatures[20].deadOrDying = true;
    // Tracking only takes a slot; the update fills in each creature's facts, so it has to follow
    // the position and death changes and precede the resolve.
    Banter_UpdateTrackedCreatures();
    tools::BanterRuleDesc rule = HeroRule("Watch");
    rule.observer.push_back(Crit("Distance to Hero", FactValue_Number(55), "<"));
    LoadedBank loaded(Chunk("Bank", {{BanterH("Idle"), {rule}}}));
    ASSERT_TRUE(loaded.ok);
    Banter_BuildWorldFacts();
    BanterResolveStats stats;
    // The target is 21 and no observer is given. The final true allows a search for one among the
    // tracked creatures.
    BanterResolver resolver(loaded.bank.Find(BanterH("Idle")), 21, 0, false, true, true);
    resolver.ResolveRuleSet(&stats);
    ASSERT_EQ(stats.count, 1);
    EXPECT_EQ(stats.observers[0], 23u);

    BanterResolveStats none;
    // Same target with the search switched off. A rule with observer criteria cannot match without
    // an observer, so the set yields nothing.
    BanterResolver noSearch(loaded.bank.Find(BanterH("Idle")), 21, 0, false, true, false);
    noSearch.ResolveRuleSet(&none);
    EXPECT_EQ(none.count, 0);
}

TEST_F(BanterTest, HeadTrackTurnsTheCompanionAndIsRemembered) {
    World::AddCreature(2, {2, 0, 0});
    HeadTrackList heads;
    // "Varek" resolves to the hero, so the companion, creature 2, is turned to creature 1. The
    // result is false, so the fact is still remembered, unlike the "Nobody" case, which turns no
    // one and ends there.
    EXPECT_FALSE(
        Banter_ApplyResponseFact(BanterFact_Make("HeadTrackSon", FactValue_Symbol("Varek")), &heads));
    ASSERT_EQ(heads.count, 1);
    EXPECT_EQ(heads.lookers[0], 2u);
    EXPECT_EQ(World::lookAts, (std::vector<std::pair<uint64_t, uint64_t>>{{2, 1}}));
    EXPECT_TRUE(
        Banter_ApplyResponseFact(BanterFact_Make("HeadTrackSon", FactValue_Symbol("Nobody")), &heads));
    EXPECT_EQ(heads.count, 1);
}

// Monitors

TEST_F(BanterTest, EncounterEndedCarriesSevenFacts) {
    // The accumulators hold plain numbers until the trigger is raised: 3 kills become 3 * 2048 =
    // 6144 and 12.5 damage becomes 25600.
    Banter_AddEncounterStats(3, 12.5f, 1, 0, 2, 4);
    Banter_MarkEncounterEnded();
    Banter_UpdateCombatMonitor();
    ASSERT_EQ(Banter_PendingTriggerCount(), 1u);
    const BanterTrigger* trigger = Banter_TriggerAt(0);
    EXPECT_EQ(trigger->conceptHash, BanterH("Encounter Ended"));
    // The encounter facts fill the trigger's list completely, so one more fact here needs a larger
    // kBanterTriggerFacts.
    ASSERT_EQ(trigger->factList.count, kBanterTriggerFacts);
    EXPECT_EQ(trigger->factList.Find(BanterH("Enemies Killed"))->value, 6144);
    EXPECT_EQ(trigger->factList.Find(BanterH("Damage Taken"))->value, 25600);
    EXPECT_NE(trigger->factList.Find(BanterH("Num Son Commands")), nullptr);
    Banter_UpdateCombatMonitor(); // the accumulators and the flag were cleared
    EXPECT_EQ(Banter_PendingTriggerCount(), 1u);
}

TEST_F(BanterTest, AxeAndTickMonitors) {
    // Counts pending triggers of one concept, looking at no more than the 40 records that exist.
    auto raised = [](const char* name) {
        int n = 0;
        for (uint32_t i = 0; i < Banter_PendingTriggerCount() && i < 40; ++i)
            n += Banter_TriggerAt(static_cast<int32_t>(i))->conceptHash == BanterH(name) ? 1 : 0;
        return n;
    };
    World::axeState = 64;
    // 25 frames of 0.1 s make 2.5 s, enough to pass the limit and then show that staying in the
    // state does not raise the trigger again.
    for (int frame = 0; frame < 25; ++frame) Banter_UpdateAxeMonitor(0.1f);
    EXPECT_EQ(raised("Axe Lost"), 1); // once, after 2.0 s
    World::axeState = 32;
    // The return is raised on the change of state, so the second frame with the same state adds
    // nothing.
    Banter_UpdateAxeMonitor(0.1f);
    Banter_UpdateAxeMonitor(0.1f);
    EXPECT_EQ(raised("Axe Returning"), 1);

    // Empties the pending list so that the tick checks start from zero.
    Banter_DiscardPendingTriggers();
    Banter_ResolvePendingTriggers();
    Banter_ResetTickTimer();
    Banter_TickMonitor(0.95f);
    World::suspended = true;
    // A suspended frame throws away the 0.95 s gathered so far, instead of pausing the timer, so
    // play has to run a full interval again afterwards.
    Banter_TickMonitor(0.1f);
    EXPECT_EQ(Banter_PendingTriggerCount(), 0u);
    EXPECT_EQ(Banter_TickTimer(), 0.0f);
    World::suspended = false;
    // Eleven frames rather than ten, because 0.1f added ten times need not land exactly on 1.0.
    // The interval is passed once and the next is far off.
    for (int frame = 0; frame < 11; ++frame) Banter_TickMonitor(0.1f);
    EXPECT_EQ(raised("Banter Tick"), 1);
}

// Facts

TEST_F(BanterTest, GlobalFactsInOrderAndNoneWithoutAPlayer) {
    Banter_BuildGlobalFacts(0.016f);
    const BanterFactList& global = Banter_GlobalFacts();
    ASSERT_EQ(global.count, kBanterGlobalFactCount);
    EXPECT_EQ(global.items[0].name, BanterH("Hero Health"));
    EXPECT_EQ(global.items[1].value, FactValue_Number(kBanterNoCompanionDistance));
    // The positions are part of what is tested: inserting a fact in the middle of the list moves
    // every later one.
    EXPECT_EQ(global.items[15].name, BanterH("In Cinematic"));
    EXPECT_EQ(global.items[23].name, BanterH("Level Wad List"));
    World::player = false;
    BanterFacts_Reset();
    // The earlier facts were reset first, so a count of 0 shows that this build added none.
    Banter_BuildGlobalFacts(0.016f);
    EXPECT_EQ(Banter_GlobalFacts().count, 0u);
}

TEST(BanterFacts, Directions) {
    const BanterVec3 viewX{1, 0, 0}, viewZ{0, 0, -1}; // looking down +z... forward is -viewZ
    struct Row {
        BanterVec3 offset;
        const char* direction;
    };
    // Forward is +z here, so 100 degrees gives s = 0.985 and c = -0.174, an offset slightly behind
    // the right-hand side. Exactly 90 degrees still counts as "Right".
    const float c = std::cos(100.0f * 3.14159265f / 180.0f), s = std::sin(100.0f * 3.14159265f / 180.0f);
    const Row rows[] = {
        {{0, 0, 5}, "In Front"}, {{5, 0, 0}, "Right"},
        {{-5, 0, 0}, "Left"},    {{s * 5, 0, c * 5}, "Behind"}, // 100 degrees off the forward direction
        {{0, 4, 1}, "Above"},    {{0, -4, 1}, "Below"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Banter_Direction(row.offset, viewX, viewZ, nullptr), BanterH(row.direction))
            << row.direction;
}

TEST_F(BanterTest, TrackedCreaturesSlotsAndNoticedTime) {
    // Handles 10 to 50, one more than there are slots, each as far from the hero as its number.
    for (uint64_t handle = 10; handle < 10 + kBanterTrackedCreatureCount + 1; ++handle) {
        World::AddCreature(handle, {static_cast<float>(handle), 0, 0});
        Banter_TrackCreature(handle);
    }
    EXPECT_EQ(Banter_TrackedCreatureCount(), kBanterTrackedCreatureCount); // the 41st refused
    // The creature disappears from the world without being untracked; the next update notices and
    // frees its slot.
    World::creatures.erase(12);
    Banter_UpdateTrackedCreatures();
    EXPECT_EQ(Banter_TrackedCreatureCount(), kBanterTrackedCreatureCount - 1);
    EXPECT_EQ(Banter_TrackedCreatureAt(0)->creature, 10u); // nearest first
    Banter_TrackCreature(50);
    // Creature 50 was refused a slot earlier. Its record is replaced here, which also moves it
    // from 50 units away to 1.
    World::AddCreature(50, {1, 0, 0});
    Banter_UpdateTrackedCreatures();
    EXPECT_NE(Banter_FindCreatureFacts(50), nullptr); // the freed slot taken again
    EXPECT_EQ(Banter_FindCreatureFacts(12), nullptr);

    BanterCreatureInfo info = World::creatures[10];
    info.onCamera = true;
    World::creatures[10] = info;
    BanterNeighbourHooks hooks = BanterNeighbours();
    // Noticing needs time on camera added up over updates: 0.6 s is not enough, and 1.2 s after
    // the second update is.
    hooks.gameTimeStep = [] { return 0.6f; };
    BanterNeighbours_Install(&hooks);
    Banter_UpdateTrackedCreatures();
    EXPECT_EQ(Banter_FindCreatureFacts(10)->Find(BanterH("Has Been Noticed"))->value, FactValue_False());
    Banter_UpdateTrackedCreatures();
    EXPECT_EQ(Banter_FindCreatureFacts(10)->Find(BanterH("Has Been Noticed"))->value, FactValue_True());
}

TEST(BanterFacts, ThreeFightHistory) {
    BanterFacts_Reset();
    const std::vector<std::vector<const char*>> fights = {{"A", "B"}, {"B", "C"}, {"B"}};
    for (const auto& fight : fights) {
        // Types are gathered in the current fight's set, and Banter_EndFightSummary then folds
        // that set into the history sets.
        for (const char* type : fight) Banter_EnemySet(kEnemiesThisFight).InsertKey(BanterH(type));
        Banter_EndFightSummary();
    }
    // Any fight is the union, A, B and C. All fights is the intersection, which leaves B. The last
    // fight had B alone.
    EXPECT_EQ(Banter_EnemySet(kEnemiesAnyFight).Count(), 3u);
    EXPECT_EQ(Banter_EnemySet(kEnemiesAllFights).Count(), 1u);
    EXPECT_TRUE(Banter_EnemySet(kEnemiesAllFights).Contains(BanterH("B")));
    EXPECT_EQ(Banter_EnemySet(kEnemiesLastFight).Count(), 1u);
}

} // namespace
