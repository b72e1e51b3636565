// The profile: file names, the round trip through the user file, the fallbacks with their
// result codes, the schema's refusals and defaults, scores, the one-frame state machine and the
// block registry.
#include "save/profile.h"

#include "filesystem/mount.h"
#include "filesystem/tests/file_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The version the services report. It also stands in the user file's name and as the literal 3 in
// Wrap, so the three must be changed together.
constexpr int32_t kVersion = 3;

// One row of a small pickup database: the profile's text holds names, the record holds indices,
// and a class keeps each pickup at the slot given here.
struct PickupRow {
    const char* name;
    int32_t index;
    int32_t slot;
};
// "Far" has a slot past the loadout; "Ghost" an index past the upgrades.
constexpr PickupRow kPickups[] = {
    {"Axe", 0, 0}, {"Bow", 5, 1}, {"Shield", 1025, 63}, {"Far", 7, 64}, {"Ghost", 1026, 2},
};

// Values sent through the event service, in order: a save sends 1 when it starts and 0 when the
// next update finishes it.
std::vector<int32_t> g_events;

// Answers the profile's questions from kPickups. An unknown name or index gives -1, or null where
// a name is asked for, and the reader must treat that as a wrong entry.
ProfileServices TestServices() {
    ProfileServices services{};
    services.profileVersion = [] { return kVersion; };
    services.pickupIndexByName = [](const char* name) {
        for (const PickupRow& row : kPickups)
            if (std::strcmp(row.name, name) == 0) return row.index;
        return -1;
    };
    services.pickupName = [](int32_t index) -> const char* {
        for (const PickupRow& row : kPickups)
            if (row.index == index) return row.name;
        return nullptr;
    };
    services.pickupSlot = [](int32_t index) {
        for (const PickupRow& row : kPickups)
            if (row.index == index) return row.slot;
        return -1;
    };
    services.sendEvent343 = [](uint8_t value) { g_events.push_back(value); };
    return services;
}

class ProfileTest : public testing::Test {
protected:
    void SetUp() override {
        // The path is set before the file system starts, and the tests then expect the default
        // profile in the exec folder below this temporary root.
        setenv("PUB_PATH", root.Path().c_str(), 1);
        ASSERT_TRUE(sysStartFileSystem());
        // The profile's state is global, so it is reset before the services and the folder are
        // set, and again in TearDown.
        Profile_Reset();
        Profile_SetServices(TestServices());
        ASSERT_TRUE(Profile_SetFolder((root / "user").c_str()));
        std::filesystem::create_directories(root / "user");
        g_events.clear();
    }
    void TearDown() override {
        Profile_Reset();
        Profile_SetServices(ProfileServices{});
        sysStopFileSystem();
        unsetenv("PUB_PATH");
    }
    std::string UserPath() const { return root / "user/profile.user.3.sp.none.json"; }
    std::string DefaultPath() const { return root / "exec/profile.default.sp.none.json"; }
    // Puts the members that come first around the given text. Tutorial completion is left out on
    // purpose, since it is optional, and inner must not end with a comma because the braces close
    // right after it.
    static std::string Wrap(const std::string& inner) {
        return R"({"profile": {"version": 3, "last class": 1, )" + inner + "}}";
    }
    // The arguments come as classes, upgrades, scores, while the text has the scores before the
    // upgrades. Passing only classes gives empty arrays for the other two.
    static std::string Complete(const std::string& classes, const std::string& upgrades = "[]",
                                const std::string& scores = "[]") {
        return Wrap(R"("classes": )" + classes + R"(, "scores": )" + scores + R"(, "upgrades": )" + upgrades);
    }
    // Returns the reader's answer and leaves the record as the reader left it, so a test can fill
    // the record first and see whether a refusal clears it.
    bool Read(const std::string& text, Profile* profile) {
        filetest::WriteBytes(root / "in.json", text);
        return Profile_ReadFile(profile, (root / "in.json").c_str());
    }

    filetest::TempFolder root;
};

// A record that survives a round trip unchanged, which limits its values. Each pickup must sit at
// its own database slot (Axe 0, Bow 1, Shield 63), because reading puts it there. The scores must
// be nonzero without a gap from the start, because zeros are not written. Stage 0 differs from the
// default of -1, so the last upgrade is written too.
Profile Filled() {
    Profile profile;
    Profile_SetDefaults(&profile);
    profile.version = kVersion;
    profile.lastClass = 1;
    profile.tutorialComplete = 1;
    profile.classes[0].id = 11;
    profile.classes[0].money = 12.5f;
    std::strcpy(profile.classes[0].name, "Hunter");
    profile.classes[0].pickups[0] = 0;     // Axe
    profile.classes[0].pickups[63] = 1025; // Shield
    profile.classes[1].id = 12;
    profile.classes[1].pickups[1] = 5; // Bow
    profile.scores[0] = 400;
    profile.scores[1] = 7;
    profile.upgrades[5] = ProfileUpgrade{10, 20, 30, 2, 4};
    profile.upgrades[1025].stage = 0;
    return profile;
}

TEST_F(ProfileTest, AProfileSavedToTheUserFileLoadsBackEqual) {
    char path[PATH_MAX];
    ASSERT_TRUE(Profile_BuildPath(path, sizeof path, true));
    EXPECT_EQ(path, UserPath());
    const Profile saved = Filled();
    Profile_Get() = saved;
    ASSERT_TRUE(Profile_SaveToUser());
    EXPECT_EQ(Profile_GetResult(), kProfileResultSaved);
    // The record is overwritten before the load, so the equality below can only come from the
    // file.
    Profile_SetDefaults(&Profile_Get());
    ASSERT_TRUE(Profile_Load());
    EXPECT_EQ(Profile_GetResult(), kProfileResultLoadedUser);
    // A comparison of all bytes also covers the unused rest of the names and the untouched
    // classes, so the reader has to leave those exactly as the defaults do.
    EXPECT_EQ(std::memcmp(&Profile_Get(), &saved, sizeof saved), 0);
    size_t length = 0;
    const std::string copy = Profile_TextCopy(&length);
    EXPECT_EQ(copy.size(), length);
    EXPECT_EQ(copy, filetest::ReadBytes(UserPath())) << "the in-memory copy is the file's text";
    EXPECT_NE(copy.find("\n        \"version\": 3"), std::string::npos) << "pretty, 4 spaces a level";
}

TEST_F(ProfileTest, AnotherVersionOrNoUserProfileFallsBackToTheDefaultThenToTheRecordDefaults) {
    Profile other = Filled();
    // The file has the name of version 3 but says version 4 inside, so the version in the text
    // decides, not the name. The default file's last class of 7 then shows which file was loaded.
    other.version = kVersion + 1;
    ASSERT_TRUE(Profile_WriteFile(other, UserPath().c_str()));
    Profile shipped;
    Profile_SetDefaults(&shipped);
    shipped.version = kVersion;
    shipped.lastClass = 7;
    std::filesystem::create_directories(root / "exec");
    ASSERT_TRUE(Profile_WriteFile(shipped, DefaultPath().c_str()));

    EXPECT_TRUE(Profile_Load());
    EXPECT_EQ(Profile_GetResult(), kProfileResultLoadedDefault);
    EXPECT_EQ(Profile_Get().lastClass, 7);

    // The user file of the wrong version is still there, so now both sources fail. The load
    // answers false, yet the record holds usable defaults and not the 7 loaded before.
    std::filesystem::remove(DefaultPath());
    EXPECT_FALSE(Profile_Load());
    EXPECT_EQ(Profile_GetResult(), kProfileResultFailed);
    Profile defaults;
    Profile_SetDefaults(&defaults);
    EXPECT_EQ(std::memcmp(&Profile_Get(), &defaults, sizeof defaults), 0);
}

TEST_F(ProfileTest, EmptyClassesZeroScoresAndDefaultUpgradesAreLeftOutAndReadBackTheSame) {
    Profile empty;
    Profile_SetDefaults(&empty);
    empty.version = kVersion;
    ASSERT_TRUE(Profile_WriteFile(empty, UserPath().c_str()));
    const std::string text = filetest::ReadBytes(UserPath());
    EXPECT_NE(text.find("\"classes\": []"), std::string::npos);
    EXPECT_NE(text.find("\"scores\": []"), std::string::npos);
    EXPECT_NE(text.find("\"upgrades\": []"), std::string::npos);
    // The record starts filled, so entries that are left out of the file must be set back to their
    // defaults by the read rather than keep their old values.
    Profile back = Filled();
    ASSERT_TRUE(Profile_ReadFile(&back, UserPath().c_str()));
    EXPECT_EQ(std::memcmp(&back, &empty, sizeof empty), 0);
}

TEST_F(ProfileTest, EntryMembersDefaultWhenAbsentOrOfAnotherKind) {
    Profile profile;
    // The first upgrade has only its name, and the second has members of a wrong kind or range.
    // The xp of 1.5 is cut to 1, while 3e9 is above the 32-bit limit of 2147483647, so the stage
    // keeps its default of -1. Neither makes the profile invalid.
    ASSERT_TRUE(Read(
        Complete(R"([{"id": 4, "pickups": []}, {"id": 5, "money": "lots", "name": 3, "pickups": ["Bow"]}])",
                 R"([{"name": "Bow"}, {"name": "Axe", "xp": 1.5, "money": "x", "stage": 3e9}])"),
        &profile));
    const ProfileUpgrade& bow = profile.upgrades[5];
    EXPECT_EQ(bow.xp, 0);
    EXPECT_EQ(bow.money, 0);
    EXPECT_EQ(bow.shards, 0);
    EXPECT_EQ(bow.flags, 0);
    EXPECT_EQ(bow.stage, -1);
    EXPECT_EQ(profile.upgrades[0].xp, 1) << "an in-range double converts";
    EXPECT_EQ(profile.upgrades[0].money, 0);
    EXPECT_EQ(profile.upgrades[0].stage, -1) << "3e9 does not fit: absent";
    EXPECT_EQ(profile.classes[1].money, 0.0f);
    EXPECT_STREQ(profile.classes[1].name, "");
    EXPECT_EQ(profile.classes[1].pickups[1], 5) << "stored at the slot the database gives";
    EXPECT_EQ(profile.tutorialComplete, 0) << "optional";

    const std::string longName(70, 'n');
    ASSERT_TRUE(Read(Complete(R"([{"id": 1, "name": ")" + longName + R"(", "pickups": []}])"), &profile));
    // A name of 70 characters is shortened to 63 and a terminator instead of being refused.
    EXPECT_EQ(std::string(profile.classes[0].name), longName.substr(0, 63));
}

// Unlike the optional members, ids, upgrade names, the version and the arrays are required, and
// limits are enforced rather than clipped. A single wrong part rejects the whole profile.
TEST_F(ProfileTest, AProfileWithAWrongPartIsRefusedAndTheRecordHoldsTheDefaults) {
    std::string pickups65 = "[";
    // Each of the 65 names is a known pickup with a valid slot, so only their number can cause the
    // refusal.
    for (int i = 0; i < 65; ++i) pickups65 += std::string(i == 0 ? "" : ", ") + "\"Axe\"";
    pickups65 += "]";
    std::string classes13 = "[";
    for (int i = 0; i < 13; ++i) classes13 += std::string(i == 0 ? "" : ", ") + R"({"id": 1, "pickups": []})";
    classes13 += "]";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a class with 65 pickups", Complete(R"([{"id": 1, "pickups": )" + pickups65 + "}]")},
        {"13 classes", Complete(classes13)},
        {"a pickup with no slot below 64", Complete(R"([{"id": 1, "pickups": ["Far"]}])")},
        {"an unknown pickup", Complete(R"([{"id": 1, "pickups": ["Sword"]}])")},
        {"a class without an id", Complete(R"([{"pickups": []}])")},
        {"a class whose id is a string", Complete(R"([{"id": "1", "pickups": []}])")},
        {"an upgrade past 1026", Complete("[]", R"([{"name": "Ghost", "xp": 1}])")},
        {"an upgrade without a name", Complete("[]", R"([{"xp": 1}])")},
        {"no version", R"({"profile": {"last class": 1, "classes": [], "scores": [], "upgrades": []}})"},
        {"no upgrades", Wrap(R"("classes": [], "scores": [])")},
        {"classes not an array", Complete("{}")},
        {"no profile member", R"({"version": 3})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record starts filled so that the comparison below shows the refusal replaced it with
        // the defaults, including parts read before the wrong one.
        Profile profile = Filled();
        EXPECT_FALSE(Read(c.text, &profile));
        Profile defaults;
        Profile_SetDefaults(&defaults);
        EXPECT_EQ(std::memcmp(&profile, &defaults, sizeof defaults), 0);
    }
    Profile untouched = Filled();
    // Text that does not parse fails before the record is touched, so callers cannot count on
    // defaults after every failed read.
    EXPECT_FALSE(Read("{not json", &untouched));
    EXPECT_EQ(untouched.lastClass, 1) << "an unparsable file leaves the record";
}

TEST_F(ProfileTest, ScoresReadBackInOrderAndNeverCostTheProfile) {
    Profile profile = Filled();
    // The scores are now 0 and 7. Only the 7 is written, so it comes back at index 0: a score's
    // position is not kept when a zero stands before it.
    profile.scores[0] = 0;
    ASSERT_TRUE(Profile_WriteFile(profile, UserPath().c_str()));
    Profile back;
    ASSERT_TRUE(Profile_ReadFile(&back, UserPath().c_str()));
    EXPECT_EQ(back.scores[0], 7) << "zero scores are left out, the rest read in order";
    EXPECT_EQ(back.scores[1], 0);

    ASSERT_TRUE(
        Read(Complete("[]", "[]", R"([{"name": "?", "score": 1}, {"score": 2}, {"name": "?", "score": 3}])"),
             &back));
    EXPECT_EQ(back.scores[0], 1);
    EXPECT_EQ(back.scores[1], 0) << "an entry without a name stays 0";
}

TEST_F(ProfileTest, DefaultNamesAreUsedAsTheyStandOnlyWhenTheyAreDrivePathsOrHostPaths) {
    // An empty placed path means the name is refused, and then the output must be empty as well. A
    // drive letter counts only with a slash or backslash after the colon, so "C:p.json" is refused
    // while "d:/p.json" is used as it stands.
    const struct {
        const char* name;
        std::string placed;
    } rows[] = {
        {"profile.default.sp.none.json", root / "exec/profile.default.sp.none.json"},
        {"/host/profile.json", "/host/profile.json"},
        {"C:\\data\\p.json", "C:\\data\\p.json"},
        {"d:/p.json", "d:/p.json"},
        {"/srv/p.json", "/srv/p.json"},
        {"C:p.json", ""},
        {"../p.json", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        char out[PATH_MAX];
        EXPECT_EQ(Profile_PlaceDefaultName(row.name, out, sizeof out), !row.placed.empty());
        EXPECT_EQ(out, row.placed);
    }
    char path[PATH_MAX];
    ASSERT_TRUE(Profile_SetContentSet("dlc_1"));
    // A refused content set leaves the one before in force, so the path below still ends in dlc_1.
    EXPECT_FALSE(Profile_SetContentSet("../x"));
    EXPECT_FALSE(Profile_SetContentSet(""));
    ASSERT_TRUE(Profile_BuildPath(path, sizeof path, false));
    EXPECT_EQ(std::string(path), root / "exec/profile.default.sp.dlc_1.json");
    // Eight bytes cannot hold the path. The result is an empty string and not a cut one, which
    // could name another file.
    char tiny[8];
    EXPECT_FALSE(Profile_BuildPath(tiny, sizeof tiny, true));
    EXPECT_EQ(tiny[0], '\0');
}

TEST_F(ProfileTest, LoadsAndSavesReportToTheCallerAFrameLater) {
    Profile_Get() = Filled();
    ASSERT_TRUE(Profile_SaveToUser());
    // Both fields start at 9 so that the 0 written when the load begins can be seen. The status is
    // filled in by a later update, so it has to outlive the load.
    ProfileLoadStatus status{9, 9};
    ASSERT_TRUE(Profile_BeginLoad(&status));
    EXPECT_EQ(status.done, 0);
    EXPECT_TRUE(Profile_IsLoading());
    EXPECT_FALSE(Profile_BeginLoad(nullptr)) << "busy";
    EXPECT_FALSE(Profile_IsLoaded());
    Profile_Update();
    EXPECT_EQ(status.done, 1);
    EXPECT_EQ(status.failed, 0);
    EXPECT_TRUE(Profile_IsLoaded());
    EXPECT_FALSE(Profile_IsBusy());

    EXPECT_FALSE(Profile_SaveIfChanged()) << "nothing changed";
    // Taking the record through GetForChange is enough to mark it changed; plain Get above did not
    // make a save necessary.
    Profile_GetForChange()->lastClass = 2;
    ASSERT_TRUE(Profile_SaveIfChanged());
    EXPECT_TRUE(Profile_IsSaving());
    EXPECT_EQ(g_events, std::vector<int32_t>{1});
    Profile_Update();
    EXPECT_EQ(g_events, (std::vector<int32_t>{1, 0}));
    EXPECT_FALSE(Profile_IsDirty());

    // A failed write stays dirty and reports 1.
    ASSERT_TRUE(Profile_SetFolder((root / "gone").c_str()));
    Profile_MarkChanged();
    EXPECT_FALSE(Profile_SaveIfChanged());
    EXPECT_EQ(Profile_GetResult(), kProfileResultFailed);
    EXPECT_TRUE(Profile_IsDirty());
    // Finishes the failed save first, because a load is refused while the profile is busy.
    Profile_Update();
    ProfileLoadStatus failed{};
    // Starting the load succeeds even though neither a user file nor a default file exists; the
    // failure reaches the caller only through the status after the update.
    ASSERT_TRUE(Profile_BeginLoad(&failed));
    Profile_Update();
    EXPECT_EQ(failed.done, 1);
    EXPECT_EQ(failed.failed, 1);
}

TEST_F(ProfileTest, TheBlockRegistryHoldsSixteenAndCollectsAtMostEightInTableOrder) {
    // The registry keeps the records it is given and never reads them: any distinct addresses do.
    static const char bytes[20] = {};
    const auto block = [](int32_t i) { return reinterpret_cast<const dc::tActionBlock*>(bytes + i); };
    // Entries 0 to 9 belong to handle 42 and the other six to 43. Each add answers the index it
    // took, the lowest free one.
    for (int32_t i = 0; i < kBlockRegistryCount; ++i)
        EXPECT_EQ(BlockRegistry_Add(i < 10 ? 42 : 43, block(i)), i);
    // The table is full, so the add is refused with -1 and overwrites nothing.
    EXPECT_EQ(BlockRegistry_Add(42, block(16)), -1);
    EXPECT_EQ(BlockRegistry_Add(42, nullptr), -1);
    BlockRegistry_Remove(1);
    // Indices just outside the table are ignored, so only entry 1 is freed by these calls.
    BlockRegistry_Remove(-1);
    BlockRegistry_Remove(kBlockRegistryCount);
    const dc::tActionBlock* out[kBlockRegistryCollectMax];
    int32_t count = -1;
    // Nine entries of handle 42 are left: 0 and 2 to 9. The first eight are collected, so the last
    // one out is block 8, and block 9 is dropped without an error.
    BlockRegistry_CollectForHandle(42, out, &count);
    ASSERT_EQ(count, 8);
    EXPECT_EQ(out[0], block(0));
    EXPECT_EQ(out[1], block(2)) << "a removed entry is passed over";
    EXPECT_EQ(out[7], block(8));
    // An entry with handle 0 is put in the freed place on purpose: a collect for no object must
    // still find nothing, although a stored handle would match.
    EXPECT_EQ(BlockRegistry_Add(0, block(18)), 1);
    BlockRegistry_Collect(nullptr, out, &count);
    EXPECT_EQ(count, 0) << "no object: handle 0, which is nobody's";
    BlockRegistry_Remove(1);
    EXPECT_EQ(BlockRegistry_Add(42, block(17)), 1) << "the freed entry is reused";
    BlockRegistry_Clear();
    BlockRegistry_CollectForHandle(43, out, &count);
    EXPECT_EQ(count, 0);
}

} // namespace
