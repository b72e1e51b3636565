// A token from the level script in the running sample (the shared run "level",
// app/tests/sample_run.h): once the check sets `tokenTagCheck`, the level script makes a token with
// Token.New in one update, where its tag cannot be read yet (the create request runs when the
// update returns), reads the tag in its next update and deletes the token. Both lines are printed.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/system/debug_output.h"
#include "gameplay/ai/ai_tokens.h"
#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace token_tag_boot {
namespace {

constexpr int kTurn = 40;
constexpr uint32_t kFramesAllowed = 30;
constexpr char kMade[] = "Zez100_Uzazi: Token.New ";
constexpr char kRead[] = "Zez100_Uzazi: Token next update ";

struct TokenTagRun {
    bool asked;
    uint32_t tokensBefore, tokensAfter;
    int32_t madeFrame, readFrame; // frames of the turn the lines came in; -1: not seen
    char made[96], read[96];      // the text after each prefix
};
TokenTagRun g_run{};
tb::DebugSink g_previous = nullptr;

void Keep(char* out, size_t capacity, const char* text) {
    std::snprintf(out, capacity, "%s", text);
    if (char* end = std::strchr(out, '\n')) *end = '\0';
}

void Watch(const char* text) {
    if (g_run.asked) {
        const int32_t frame = int32_t(apptest::FramesOfTurn(kTurn));
        if (const char* at = std::strstr(text, kMade)) {
            Keep(g_run.made, sizeof g_run.made, at + sizeof kMade - 1);
            g_run.madeFrame = frame;
        }
        if (const char* at = std::strstr(text, kRead)) {
            Keep(g_run.read, sizeof g_run.read, at + sizeof kRead - 1);
            g_run.readFrame = frame;
        }
    }
    if (g_previous != nullptr) g_previous(text);
}

void Observe(const char* list, const char* step) {
    if (!apptest::AtTheLevelsFrame(list, step)) return;
    if (g_run.readFrame >= 0 && g_run.tokensAfter == ~0u) g_run.tokensAfter = uint32_t(TokenTable::Count());
    if (g_run.asked) return;
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return;
    g_run.tokensBefore = uint32_t(TokenTable::Count());
    lua_pushboolean(L, 1);
    lua_setglobal(L, "tokenTagCheck");
    g_run.asked = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "token tag", kTurn,
     [] {
         g_run = TokenTagRun{};
         g_run.madeFrame = g_run.readFrame = -1;
         g_run.tokensAfter = ~0u;
         g_previous = tb::SetDebugSink(&Watch);
     },
     &Observe, [] { return g_run.tokensAfter != ~0u || apptest::FramesOfTurn(kTurn) >= kFramesAllowed; },
     [](apptest::SampleRecord& record) {
         tb::SetDebugSink(g_previous);
         if (lua_State* L = apptest::SampleLevelLuaState()) {
             lua_pushnil(L);
             lua_setglobal(L, "tokenTagCheck");
         }
         record.Put("token tag.run", g_run);
     }});

TEST(TokenTagBoot, TheLevelScriptReadsANewTokensTagInItsNextUpdate) {
    WYRM_SAMPLE_RUN(record, "level");
    const TokenTagRun run = record.Get<TokenTagRun>("token tag.run");
    ASSERT_TRUE(run.asked) << "the level's VM at the part's turn";
    ASSERT_GE(run.madeFrame, 0) << "the level script printed no Token.New line";
    ASSERT_GE(run.readFrame, 0) << "the level script printed no tag line";
    EXPECT_GT(run.readFrame, run.madeFrame) << "the tag is read in a later update";
    unsigned id = 0;
    ASSERT_EQ(std::sscanf(run.made, "Token %u (invalid)", &id), 1) << run.made;
    EXPECT_EQ(std::string(run.made), "Token " + std::to_string(id) + " (invalid) tag readable false")
        << "not in the table within the update that made it";
    EXPECT_EQ(std::string(run.read).rfind("Token " + std::to_string(id) + " [tag=NextUpdateTag owner=", 0),
              0u)
        << run.read;
    EXPECT_NE(std::string(run.read).find("] GetTag NextUpdateTag"), std::string::npos) << run.read;
    EXPECT_EQ(run.tokensAfter, run.tokensBefore) << "the script deleted its token";
}

} // namespace
} // namespace token_tag_boot
