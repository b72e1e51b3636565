// The AI controller's spawn hooks: which spawn move plays, and that every spawn ends spawned with
// both after-hooks called, whether or not a move was found.
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/go_creature_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The hooks below capture nothing, so this one shared record carries a row's answers to them and
// brings back what they saw.
struct SpawnLog {
    const char* preSpawnName = nullptr; // what "OnAIPreSpawn" returns; null: nothing
    uint64_t knownMove = 0;             // the one hash that names a move
    std::string calls;
    // Starts at an address that is neither null nor &kMove, so a play hook called with a null move
    // can be told from one that never ran.
    const void* played = reinterpret_cast<const void*>(1);
    float blend = -1.0f;
    int32_t playedAt = -1; // the state when the move played
    static SpawnLog& Get() {
        static SpawnLog log;
        return log;
    }
};

// Only its address matters: it stands for the move asset that the find hooks return.
const int kMove = 0;

class AISpawnTest : public testing::Test {
protected:
    void SetUp() override {
        SpawnLog::Get() = SpawnLog{};
        goAIHooks h{};
        h.preSpawnHook = [](goAI*, char* name, int32_t capacity) {
            SpawnLog::Get().calls += "pre ";
            const char* text = SpawnLog::Get().preSpawnName;
            if (text == nullptr) return false;
            // Writes at most capacity - 1 characters, leaving the buffer's last byte as the caller
            // set it.
            std::strncpy(name, text, size_t(capacity - 1));
            return true;
        };
        h.findSpawnMove = [](goAI*, uint64_t hash) -> const void* {
            return hash == SpawnLog::Get().knownMove ? &kMove : nullptr;
        };
        h.findSpawnMoveByName = [](goAI*, const char* name) -> const void* {
            return std::strcmp(name, "Spawn_FromGround") == 0 ? &kMove : nullptr;
        };
        h.spawnMoveBlend = [](const void*) { return 0.25f; };
        h.playSpawnMove = [](goAI* ai, const void* move, const goAISpawnMove&, float blend) {
            SpawnLog& log = SpawnLog::Get();
            log.calls += "play ";
            log.played = move;
            log.blend = blend;
            // Sampled inside the hook because the state has already changed by the time
            // RunSpawnHooks returns.
            log.playedAt = ai->state;
        };
        h.settleSpawnMove = [](goAI*) { SpawnLog::Get().calls += "settle "; };
        h.postSpawnHook = [](goAI* ai) {
            // The text depends on the completed bit, so the log also proves that the bit was set
            // before this hook ran.
            SpawnLog::Get().calls += (ai->spawnBits & kAISpawnCompleted) != 0 ? "post(done) " : "post ";
        };
        h.spawnedHook = [](goAI*) { SpawnLog::Get().calls += "spawned"; };
        goAIHooks_Install(&h);
    }
    void TearDown() override { goAIHooks_Install(nullptr); }
};

TEST_F(AISpawnTest, TheSpawnMoveAndTheHooks) {
    const uint64_t named = 0x5F00D;
    struct Row {
        const char* what;
        const char* preSpawnName;
        uint64_t spawnHash;
        bool moveFound; // a move asset was played
        bool played;    // the play hook ran (the default command counts)
        float blend;
    };
    // The second row's hash 0x1234 is unknown to findSpawnMove, so only the name can yield &kMove.
    // The last row pairs an unknown name with a valid hash and still expects nothing: a failed
    // name does not fall back to the hash. The third row expects 0.5, the spawn's own blendTime,
    // since there is no move to ask for its 0.25.
    const Row rows[] = {
        {"the spawn's own hash names the move", nullptr, named, true, true, 0.25f},
        {"OnAIPreSpawn's name wins over the spawn's hash", "Spawn_FromGround", 0x1234, true, true, 0.25f},
        {"no hash: the default command with the spawn's blend", nullptr, 0, false, true, 0.5f},
        {"a hash that names nothing plays nothing", nullptr, 0x1234, false, false, -1.0f},
        {"a name that names nothing plays nothing", "Nowhere", named, false, false, -1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The hooks append to calls, so without a fresh log each row would also see the text of
        // the rows before it.
        SpawnLog::Get() = SpawnLog{};
        SpawnLog::Get().preSpawnName = row.preSpawnName;
        SpawnLog::Get().knownMove = named;
        goAI ai;
        ASSERT_EQ(ai.state, kAIStateUnspawned);
        goAISpawnMove spawn;
        spawn.moveHash = row.spawnHash;
        spawn.blendTime = 0.5f;
        const void* used = ai.RunSpawnHooks(spawn);
        EXPECT_EQ(used, row.moveFound ? &kMove : nullptr);
        const std::string moved = row.played ? "play settle " : "";
        // Comparing the whole string checks order and number of calls at once: a played row must
        // give exactly "pre play settle post(done) spawned".
        EXPECT_EQ(SpawnLog::Get().calls, "pre " + moved + "post(done) spawned");
        if (row.played) {
            EXPECT_EQ(SpawnLog::Get().played, row.moveFound ? &kMove : nullptr);
            EXPECT_FLOAT_EQ(SpawnLog::Get().blend, row.blend);
            EXPECT_EQ(SpawnLog::Get().playedAt, kAIStateUnspawned) << "spawned only after the move";
        }
        EXPECT_EQ(ai.state, kAIStateSpawned) << "spawned with or without a spawn move";
        EXPECT_NE(ai.spawnBits & kAISpawnCompleted, 0);
    }
}

TEST_F(AISpawnTest, WithoutHooksASpawnStillCompletes) {
    // Takes away the hooks that SetUp installed; TearDown's second null install then changes
    // nothing.
    goAIHooks_Install(nullptr);
    goAI ai;
    goAISpawnMove spawn;
    spawn.moveHash = 0x99;
    EXPECT_EQ(ai.RunSpawnHooks(spawn), nullptr);
    EXPECT_EQ(ai.state, kAIStateSpawned);
    EXPECT_NE(ai.spawnBits & kAISpawnCompleted, 0);
}

} // namespace
