// The checkpoint's boat block: written only while riding a vehicle with a spawn record, kept
// only whole, finite and naming a package, spawned again only where that package is loaded, and
// boarded once.
#include "gameplay/vehicles/boat_checkpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The tests run the checkpoint functions through hooks that answer from s_world and record into
// it, so no real boat, package or object is needed. The pointers are arbitrary addresses that the
// tests only hand out and compare. A block goes through write, read, respawn and board in that
// order, and the tests check what each step leaves pending for the next. The fixture resets both
// s_world and the checkpoint's own state before each test.
goSoldier* const kBoat = reinterpret_cast<goSoldier*>(0x100);
goGameObject* const kSpawned = reinterpret_cast<goGameObject*>(0x200);
wadContext* const kPackage = reinterpret_cast<wadContext*>(0x300);
constexpr uint64_t kHome = 0xB0A7B0A7ull;
constexpr uint64_t kReference = 0x5EED;

// The first three fields are what the hooks answer with; the others record what the checkpoint
// asked for. It lives at namespace scope because the hooks are lambdas without captures.
struct World {
    goSoldier* ridden = nullptr;
    bool hasRecord = true;
    uint64_t loadedHash = kHome;
    int32_t spawns = 0;
    uint64_t spawnedReference = 0;
    Mat44 spawnedAt = Mat44_Identity();
    std::vector<std::string> boardings;
    float blend = 0.0f;
};
World s_world;

// The three coordinates differ from each other and from the identity matrix, so a lost or swapped
// lane shows up in the checks for x = 4 and z = 12.
Mat44 Placed() {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(4.0f, -1.5f, 12.0f, 1.0f);
    return m;
}

class BoatCheckpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_world = World{};
        BoatCheckpoint_Reset();
        BoatCheckpointHooks hooks{};
        hooks.riddenVehicle = [] { return s_world.ridden; };
        // Both outputs are filled even when the answer is false, so a refused write can only come
        // from the return value, not from an empty package hash.
        hooks.spawnRecord = [](goSoldier*, uint64_t* reference, uint64_t* package) {
            *reference = kReference;
            *package = kHome;
            return s_world.hasRecord;
        };
        hooks.worldMatrix = [](goSoldier*) { return Placed(); };
        hooks.loadedPackage = [](uint64_t hash) { return hash == s_world.loadedHash ? kPackage : nullptr; };
        hooks.spawnBoat = [](wadContext* package, uint64_t reference, const Mat44& at) {
            EXPECT_EQ(package, kPackage);
            ++s_world.spawns;
            s_world.spawnedReference = reference;
            s_world.spawnedAt = at;
            return kSpawned;
        };
        hooks.board = [](goGameObject* boat, const char* move, float blend) {
            EXPECT_EQ(boat, kSpawned);
            s_world.boardings.push_back(move);
            s_world.blend = blend;
            return true;
        };
        BoatCheckpoint_InstallHooks(&hooks);
    }
    void TearDown() override {
        // The hooks are taken out first, then the state is cleared, so that nothing pending
        // reaches a later test.
        BoatCheckpoint_InstallHooks(nullptr);
        BoatCheckpoint_Reset();
    }
    // Leaves s_world.ridden set to the boat. The block is allocated at exactly the needed size, so
    // the size returned here means that it was really written.
    std::vector<uint8_t> Saved() {
        s_world.ridden = kBoat;
        std::vector<uint8_t> block(kBoatCheckpointBlockSize);
        EXPECT_EQ(BoatCheckpoint_Write(block.data(), uint32_t(block.size())), kBoatCheckpointBlockSize);
        return block;
    }
};

TEST_F(BoatCheckpointTest, ARiddenBoatIsWrittenReadBackRespawnedAtItsPlaceAndBoardedOnce) {
    uint8_t out[kBoatCheckpointBlockSize];
    EXPECT_EQ(BoatCheckpoint_Write(out, sizeof out), 0u) << "on foot";
    s_world.ridden = kBoat;
    s_world.hasRecord = false;
    EXPECT_EQ(BoatCheckpoint_Write(out, sizeof out), 0u) << "a vehicle without a spawn record";
    s_world.hasRecord = true;
    // One byte too few for the 80-byte block. The return value is the size needed, so a caller
    // must compare it with its own capacity: a nonzero result alone does not mean that the buffer
    // was filled.
    EXPECT_EQ(BoatCheckpoint_Write(out, 79), kBoatCheckpointBlockSize) << "does not fit: the size asked";

    const std::vector<uint8_t> block = Saved();
    uint64_t hash = 0, reference = 0;
    // The block's layout is the package hash at byte 0, the reference at byte 8 and sixteen matrix
    // floats from byte 16, which makes 16 + 64 = 80 bytes.
    std::memcpy(&hash, block.data(), 8);
    std::memcpy(&reference, block.data() + 8, 8);
    EXPECT_EQ(hash, kHome);
    EXPECT_EQ(reference, kReference);
    BoatCheckpoint_Read(block.data(), uint32_t(block.size()));
    ASSERT_TRUE(BoatCheckpoint_IsPending());
    Mat44 kept;
    BoatCheckpoint_GetMatrix(&kept);
    EXPECT_EQ(Vec4_GetZ(kept.r[3]), 12.0f);

    // Boarding too early must not use up the pending boat: the respawn that follows still has to
    // find it.
    BoatCheckpoint_Board();
    EXPECT_TRUE(s_world.boardings.empty()) << "nothing to board before the respawn";
    BoatCheckpoint_Respawn();
    ASSERT_EQ(s_world.spawns, 1);
    EXPECT_EQ(s_world.spawnedReference, kReference);
    EXPECT_EQ(Vec4_GetX(s_world.spawnedAt.r[3]), 4.0f);
    EXPECT_EQ(BoatCheckpoint_SpawnedBoat(), kSpawned);
    BoatCheckpoint_Board();
    // The first call clears the pending boat and the spawned pointer, so this one has nothing left
    // to board.
    BoatCheckpoint_Board();
    ASSERT_EQ(s_world.boardings.size(), 1u);
    EXPECT_EQ(s_world.boardings[0], "BRA_BoatEnterCheckpointRestart");
    EXPECT_EQ(s_world.blend, -1.0f);
    EXPECT_FALSE(BoatCheckpoint_IsPending());
    EXPECT_EQ(BoatCheckpoint_SpawnedBoat(), nullptr);
    BoatCheckpoint_Respawn();
    EXPECT_EQ(s_world.spawns, 1) << "the boat is made once";
}

TEST_F(BoatCheckpointTest, BlocksThatNameNoUsableBoatLeaveTheHeroOnFoot) {
    const std::vector<uint8_t> good = Saved();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Copies the good block and overwrites a few bytes, so each case is wrong in one respect only.
    auto with = [&](uint32_t at, const void* value, size_t size) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, value, size);
        return b;
    };
    const uint64_t zero = 0;
    // The matrix starts at byte 16. Float 5 (byte 36) is row 1, lane 1, inside an axis, and float
    // 13 (byte 68) is row 3, lane 1, the y of the position, so both the rotation and the position
    // are covered.
    const struct {
        const char* what;
        std::vector<uint8_t> block;
    } cases[] = {
        {"79 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"81 bytes",
         [&] {
             std::vector<uint8_t> b = good;
             b.push_back(0);
             return b;
         }()},
        {"no package hash", with(0, &zero, 8)},
        {"a NaN in the matrix", with(16 + 4 * 5, &nan, 4)},
        {"an infinite position", with(16 + 4 * 13, &inf, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A good block is read first so that a boat is pending. Without it, a reader that merely
        // ignored the bad block would pass too.
        BoatCheckpoint_Read(good.data(), uint32_t(good.size()));
        ASSERT_TRUE(BoatCheckpoint_IsPending());
        BoatCheckpoint_Read(c.block.data(), uint32_t(c.block.size()));
        EXPECT_FALSE(BoatCheckpoint_IsPending()) << "the earlier boat is cleared too";
        BoatCheckpoint_Respawn();
        EXPECT_EQ(s_world.spawns, 0);
    }
    BoatCheckpoint_Read(good.data(), uint32_t(good.size()));
    BoatCheckpoint_Read(nullptr, 0);
    EXPECT_FALSE(BoatCheckpoint_IsPending()) << "an empty block: no boat";

    // The package is no longer streamed: nothing is spawned, nothing boarded.
    s_world.loadedHash = 0;
    // The block is good again, so only the package that is not loaded can stop the spawn.
    BoatCheckpoint_Read(good.data(), uint32_t(good.size()));
    BoatCheckpoint_Respawn();
    BoatCheckpoint_Board();
    EXPECT_EQ(s_world.spawns, 0);
    EXPECT_TRUE(s_world.boardings.empty());
}

} // namespace
