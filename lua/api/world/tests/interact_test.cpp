// The "Interact" library over the interact tag filter: its limits and messages (checked before
// anything is posted), requests that run only when the script's scope ends, and the room check
// the disabled set makes again as two posts of one scope run.
#include "lua/api/world/lua_interact.h"

#include "core/text/string_hash.h"
#include "lua/api/tests/api_test_support.h"
#include "script/interact_tags.h"

#include <string>

namespace {

// Every test starts and ends with an empty tag filter. The filter is reached through free
// functions, not through the Lua state, so a fresh VM alone would not clear the tags an earlier
// test left behind.
class InteractTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaInteractClassInit();
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassInteract, L, -1);
        lua_settop(L, 0);
        InteractTags_Reset();
    }
    void TearDown() override {
        InteractTags_Reset();
        ApiTest::TearDown();
    }
    /// "Interact.<function>(<tags>)" with `n` tags "<prefix>1" .. "<prefix>n".
    static std::string Call(const char* function, int n, const char* prefix = "T") {
        // Call("DisableTags", 2, "A") gives "Interact.DisableTags('A1', 'A2')". Results can be
        // joined without a separator, because Lua accepts one call statement directly after
        // another.
        std::string s = std::string("Interact.") + function + "(";
        for (int i = 1; i <= n; ++i) s += (i > 1 ? ", '" : "'") + std::string(prefix) + std::to_string(i) + "'";
        return s + ")";
    }
    static bool Filtered(const char* tag) { return Interact_IsTagFiltered(StringHash64NoCase(tag)); }
};

TEST_F(InteractTest, TheDisabledLimitCountsTagsNotYetDisabled) {
    // One call takes at most 16 tags, so 60 are reached in four calls: 3 * 16 + 12.
    ASSERT_EQ(RunScoped(Call("DisableTags", 16, "A") + Call("DisableTags", 16, "B") + Call("DisableTags", 16, "C") +
                        Call("DisableTags", 12, "D")),
              "");
    ASSERT_EQ(InteractTags_DisabledCount(), 60);
    // 60 + 5 = 65 is over 64, and the whole call is refused rather than filled up to the limit.
    EXPECT_EQ(RunScoped(Call("DisableTags", 5, "E")),
              "error: Too many disabled interact tags (max 64, current: )");
    EXPECT_EQ(InteractTags_DisabledCount(), 60) << "nothing was posted";
    // Five tags are given but D1 and D2 add nothing, so the count goes to 60 + 3 = 63. A check on
    // the raw number of arguments would have refused this call.
    EXPECT_EQ(RunScoped("Interact.DisableTags('D1', 'D2', 'F1', 'F2', 'F3')"), "") << "two are disabled already";
    EXPECT_EQ(InteractTags_DisabledCount(), 63);
    // The three spellings hash to the same key and use the last free place, 63 + 1 = 64.
    EXPECT_EQ(RunScoped("Interact.DisableTags('G1', 'g1', 'G1')"), "") << "one key for case variants";
    EXPECT_EQ(InteractTags_DisabledCount(), 64);
    EXPECT_TRUE(Filtered("g1"));
    // Enabling a tag that was not disabled is no error and takes nothing off the count: 64 - 1 =
    // 63.
    EXPECT_EQ(RunScoped("Interact.EnableTags('G1', 'never disabled')"), "");
    EXPECT_EQ(InteractTags_DisabledCount(), 63);
    EXPECT_FALSE(Filtered("G1"));
    EXPECT_EQ(RunScoped("Interact.EnableAllTags()"), "");
    EXPECT_EQ(InteractTags_DisabledCount(), 0);
}

// The limit is checked when the script calls and again when the request runs. Both calls pass the
// first check with 60 + 4 = 64, the E tags then fill the set, and the F tags are dropped without
// an error reaching the script.
TEST_F(InteractTest, TwoPostsOfOneScopeCannotOverfillTheSet) {
    ASSERT_EQ(RunScoped(Call("DisableTags", 16, "A") + Call("DisableTags", 16, "B") + Call("DisableTags", 16, "C") +
                        Call("DisableTags", 12, "D")),
              "");
    // Each call sees 60 and passes; the second one's tags find no room when it runs.
    EXPECT_EQ(RunScoped(Call("DisableTags", 4, "E") + Call("DisableTags", 4, "F")), "");
    EXPECT_EQ(InteractTags_DisabledCount(), 64);
    EXPECT_TRUE(Filtered("E4"));
    EXPECT_FALSE(Filtered("F1"));
}

// Several rows put a valid tag before the bad one. Door must still be unfiltered at the end, which
// shows that arguments are checked as a whole before any request is posted.
TEST_F(InteractTest, BadCallsRaiseBeforeAnythingIsPosted) {
    const struct {
        std::string script;
        const char* message;
    } rows[] = {
        {"Interact.DisableTags()", "error: Expected one or more tags"},
        {"Interact.EnableTags()", "error: Expected one or more tags"},
        {"Interact.ExclusiveEnable()", "error: Expected one or more tags"},
        {"return Interact.IsTagSetFiltered()", "error: Expected one or more tags"},
        {Call("DisableTags", 17), "error: Too many tags (max 16, got 17), please split it up into multiple calls."},
        {Call("EnableTags", 17), "error: Too many tags (max 16, got 17), please split it up into multiple calls."},
        {"Interact.DisableTags('Door', '')", "error: Interact tag cannot be an empty string"},
        {"Interact.EnableTags('')", "error: Interact tag cannot be an empty string"},
        {"Interact.DisableTags('Door', {})", "error: bad argument #2 to 'DisableTags' (string expected, got table)"},
        {Call("ExclusiveEnable", 33), "error: Too many exclusive-enable interact tags (max 32)"},
    };
    for (const auto& row : rows) EXPECT_EQ(RunScoped(row.script), row.message) << row.script;
    EXPECT_EQ(InteractTags_DisabledCount(), 0);
    EXPECT_EQ(InteractTags_FreeExclusive(), kInteractExclusiveCapacity);
    EXPECT_FALSE(Filtered("Door"));
}

TEST_F(InteractTest, ChangesRunWhenTheScopeEndsAndTheFilterReadsAllThreeParts) {
    EXPECT_EQ(RunScoped("Interact.DisableTags('Door')\nreturn Interact.IsTagSetFiltered('door')"), "false")
        << "not run yet";
    // One filtered tag is enough to filter the set: Lever is free, but door matches the disabled
    // Door.
    EXPECT_EQ(RunScoped("return Interact.IsTagSetFiltered('Lever', 'door')"), "true");
    // 32 distinct tags (a repeat and an empty one among them) replace the exclusive set.
    ASSERT_EQ(RunScoped(Call("ExclusiveEnable", 31, "X") + "Interact.ExclusiveEnable(" +
                        std::string("'X1', '', 'x2', ") + "'X3')"),
              "");
    // X1, x2, X3 and the empty string are four entries, so the empty string takes a place of its
    // own. Had the sets been merged, the 31 tags of the first call would count too.
    EXPECT_EQ(InteractTags_FreeExclusive(), kInteractExclusiveCapacity - 4) << "the second call replaced the first";
    ASSERT_EQ(RunScoped(Call("ExclusiveEnable", 32, "X")), "");
    // With an exclusive set in place, a tag outside it is filtered although nobody disabled it,
    // and X7 inside it passes.
    EXPECT_EQ(RunScoped("return Interact.IsTagSetFiltered('Lever')"), "true") << "not an exclusive tag";
    EXPECT_EQ(RunScoped("return Interact.IsTagSetFiltered('X7')"), "false");
    // DisableAll is a request as well, so the same script still reads the old value and the next
    // one sees the change.
    EXPECT_EQ(RunScoped("Interact.DisableAll()\nreturn Interact.GetAllDisabled()"), "false");
    EXPECT_EQ(RunScoped("return Interact.GetAllDisabled(), Interact.IsTagSetFiltered('X7')"), "true");
    EXPECT_TRUE(Filtered("X7")) << "all disabled holds exclusive tags back too";
    EXPECT_EQ(RunScoped("Interact.CheckFeature_RestoreAttachMode() Interact.ClearExclusiveEnable()"), "");
    EXPECT_EQ(RunScoped("return Interact.CheckFeature_IsTagSetFiltered_v2('Lever', 'X7')"), "false");
    // Door was disabled by name at the start and no call has enabled it since, so it stays
    // filtered.
    EXPECT_TRUE(Filtered("Door"));
}

} // namespace
