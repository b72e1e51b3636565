// Lua value text, class names and call stacks: the names argument errors print, the text of a
// run of values, call stacks of deep and shallow states, source names, the capture's hash and
// the panic path through a recording stop.
#include "lua/lua_error_report.h"

#include "lua/api/tests/api_test_support.h"
#include "lua/lua_class.h"

#include <string>
#include <vector>

namespace {

using apitest::ApiTest;

class ValueTextTest : public ApiTest {};

// Results of the last capture(). Each call overwrites them, so a test that compares two captures
// copies the first.
std::string g_stack;
int32_t g_captured = 0;
uint64_t g_hash = 0;

// capture(): the call stack of the running state, and a capture of 8 entries, into the globals.
int Capture(lua_State* L) {
    char text[4096];
    lua_Debug entries[8];
    // The record is given room for 8 entries. Formatting fills it beside the text, so the text can
    // list more levels than the record holds.
    LuaCallStackRecord record{entries, 8};
    LuaFormatCallStack(L, text, sizeof text, "\n", &record);
    g_stack = text;
    g_captured = record.count;
    // Hashed here because the entries are a local array and are gone once this function returns.
    g_hash = LuaCallStackRecord::Hash(record);
    return 0;
}

// Splits at each newline and keeps empty pieces: "\na" gives "" and "a", and an empty text gives
// one empty line. Stack text starts with its separator, so its first line is empty and the levels
// start at index 1.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    // The bound includes size() so that a text ending in a newline still yields its last, empty
    // line.
    while (at <= text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// Runs the chunk under the given name with capture() as a global.
void RunNamed(lua_State* L, const char* source, const char* name) {
    lua_register(L, "capture", &Capture);
    // A name starting with "@" stands for a file and one starting with "=" is shown as it is. A
    // failing ASSERT leaves this helper only, so the calling test goes on.
    ASSERT_EQ(luaL_loadbuffer(L, source, std::strlen(source), name), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
}

TEST_F(ValueTextTest, ClassNamesAndTypeNamesOfValues) {
    goGameObject* gone = Spawn("goGone");
    Spawn("goShrine");
    ASSERT_EQ(Run("foo = setmetatable({}, {CLASSNAME = 'Foo'}) three = setmetatable({}, {CLASSNAME = 3})"),
              "");
    // The box is made while the object lives and the object is destroyed afterwards, which leaves
    // a box whose reference no longer resolves.
    LuaPushGameObjectHandle(L, gone);
    lua_setglobal(L, "stale");
    Destroy(gone);
    // A class name comes from an engine box or from CLASSNAME in the metatable, where the number 3
    // reads as "3". Values without one have no class name, and the argument type name falls back
    // to Lua's own type name.
    const struct {
        const char* value;
        const char* className; // null: none
        const char* argTypeName;
    } cases[] = {
        {"goShrine", "GameObject", "GameObject"},
        {"stale", "(nil reference)", "(nil reference)"},
        {"{}", nullptr, "table"},
        {"foo", "Foo", "Foo"},
        {"three", "3", "3"},
        {"5", nullptr, "number"},
        {"Vector.New()", "Vector", "Vector"},
        {"print", nullptr, "function"},
        {"nil", nullptr, "nil"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.value).c_str()), LUA_OK) << c.value;
        const int top = lua_gettop(L);
        const char* name = LuaGetClassName(L, 1);
        // A null name is turned into "(none)" on both sides, since a std::string cannot be built
        // from null.
        EXPECT_EQ(name != nullptr ? std::string(name) : "(none)",
                  c.className != nullptr ? c.className : "(none)")
            << c.value;
        EXPECT_STREQ(LuaGetArgTypeName(L, 1), c.argTypeName) << c.value;
        EXPECT_EQ(lua_gettop(L), top) << "the stack is left as found";
        // One value was returned, so index 2 lies past the top. That is reported as a missing
        // argument, not as nil.
        EXPECT_STREQ(LuaGetArgTypeName(L, 2), "(no argument)");
        lua_settop(L, 0);
    }
}

TEST_F(ValueTextTest, ValuesRunTogetherWithoutSeparators) {
    // Numbers are cut to three significant digits, so 1234567 becomes 1.23e+06. Nil has its own
    // marker, and a classed table shows its class name.
    const struct {
        const char* values;
        const char* text;
    } cases[] = {
        {"1, 'a', nil, true", "1a<nil>true"},
        {"0.5", "0.5"},
        {"1234567", "1.23e+06"},
        {"false, setmetatable({}, {CLASSNAME = 'Foo'})", "falseFoo"},
        {"Vector.New(1, 2, 3)", "(+1.000 +2.000 +3.000)"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.values).c_str()), LUA_OK);
        char buffer[kLuaValuesTextSize];
        // The count is of values at the top of the stack, here everything the chunk returned. The
        // returned length leaves out the terminator.
        const uint32_t length = LuaValuesToText(L, lua_gettop(L), buffer);
        EXPECT_EQ(std::string(buffer, length), c.text) << c.values;
        lua_settop(L, 0);
    }
    // A value longer than the buffer is cut at its end, terminated.
    ASSERT_EQ(luaL_dostring(L, "return string.rep('x', 3000), 'more'"), LUA_OK);
    char buffer[kLuaValuesTextSize];
    // The 3000 characters alone overfill the buffer, so the second value adds nothing. The length
    // is one less than the size because the last byte is the terminator.
    EXPECT_EQ(LuaValuesToText(L, 2, buffer), kLuaValuesTextSize - 1);
    EXPECT_EQ(buffer[kLuaValuesTextSize - 1], '\0');
    lua_settop(L, 0);
}

// A recursion of `depth` Lua frames under the main chunk, capture() at the bottom: 1 + depth + 1
// levels.
std::string Recursion(int depth) {
    return "local function f(n)\n"
           "  if n == 0 then capture() return 0 end\n"
           "  local r = f(n - 1)\n"
           "  return r\n"
           "end\n"
           "f(" +
           std::to_string(depth - 1) + ")\n";
}

TEST_F(ValueTextTest, DeepCallStacksShowTheirFirstAndLastElevenLevels) {
    RunNamed(L, Recursion(28).c_str(), "@x/gameart/scripts/ai/x.lua"); // 30 levels: 0 .. 29
    std::vector<std::string> lines = Lines(g_stack);
    ASSERT_EQ(lines.size(), 1u + 11 + 1 + 11) << g_stack; // the leading separator, 11, "...", 11
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "  [C]: in function 'capture'");
    EXPECT_EQ(lines[2], "  ai/x.lua:2: in function 'f'");
    EXPECT_EQ(lines[3], "  ai/x.lua:3: in function 'f'");
    EXPECT_EQ(lines[12], "  ...");
    EXPECT_EQ(lines[23], "  ai/x.lua:6: in main chunk");
    EXPECT_EQ(g_captured, 8) << "the capture holds its capacity";

    // 1 + 21 + 1 = 23 levels. That is one more than the 22 a shortened list shows, and still
    // nothing is left out.
    RunNamed(L, Recursion(21).c_str(), "@x/gameart/scripts/ai/x.lua"); // 23 levels: last = 22
    lines = Lines(g_stack);
    EXPECT_EQ(lines.size(), 1u + 23) << "listed whole";
    for (const std::string& line : lines) EXPECT_NE(line, "  ...");

    // A function without a name shows where it was defined; a tail call says so on its own line.
    RunNamed(L, "(function()\n capture()\nend)()\n", "=stdin");
    lines = Lines(g_stack);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "  stdin:2: in function <stdin:1>");
    // "return g()" replaces h's frame with g's. With the caller gone Lua can't tell g's name, so g
    // too is shown by its place of definition, followed by the tail call line.
    RunNamed(L, "local function g() capture() end\nlocal function h() return g() end\nh()\n", "@t.lua");
    EXPECT_NE(g_stack.find("  t.lua:1: in function <t.lua:1>\n  (...tail calls...)"), std::string::npos)
        << g_stack;
}

TEST_F(ValueTextTest, SourceNamesDropTheArtRootAndOneComponent) {
    // The text up to "gameart" and the component after it is dropped, so
    // "x/gameart/scripts/ai/x.lua" leaves "ai/x.lua". A path without that root keeps everything
    // but its first mark. The short form keeps backslashes, and the formatted one turns them into
    // slashes.
    const struct {
        const char* source;
        const char* shown;
        const char* formatted;
    } cases[] = {
        {"@x/gameart/scripts/ai/x.lua", "ai/x.lua", "ai/x.lua"},
        {"@x\\gameart\\scripts\\ai\\x.lua", "ai\\x.lua", "ai/x.lua"},
        {"=stdin", "stdin", "stdin"},
        {"@levels/zez100.lua", "levels/zez100.lua", "levels/zez100.lua"},
        {"@gameart/scripts", "scripts", "scripts"}, // no separator after the component: the scan ends
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(LuaShortSourcePath(c.source), c.shown) << c.source;
        char out[64];
        // The result is the length written, without the terminator.
        EXPECT_EQ(LuaFormatSourceName(out, sizeof out, c.source), std::strlen(c.formatted));
        EXPECT_STREQ(out, c.formatted) << c.source;
    }
    EXPECT_STREQ(LuaShortSourcePath(nullptr), "");
}

TEST_F(ValueTextTest, TheCaptureHashFollowsTheFramesAndAnEmptyCaptureIsZero) {
    lua_Debug none[1];
    // A capacity of 0, on a state where no function is running, so the count stays 0 and the hash
    // has nothing to work on.
    LuaCallStackRecord empty{none, 0};
    char text[256];
    LuaFormatCallStack(L, text, sizeof text, "\n", &empty);
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(LuaCallStackRecord::Hash(empty), 0u);
    RunNamed(L, "capture()\n", "@a.lua");
    // Copied because the next run overwrites g_hash.
    const uint64_t first = g_hash;
    RunNamed(L, "capture()\n", "@a.lua");
    EXPECT_EQ(g_hash, first) << "the same frames hash alike";
    EXPECT_NE(first, 0u);
    RunNamed(L, "\ncapture()\n", "@a.lua");
    EXPECT_NE(g_hash, first) << "another line";
}

// Texts handed to the recording stop, one for each panic.
std::vector<std::string> g_stops;

// Calls the panic handler from inside a running chunk, so there is a call stack to report. The
// message must be on top when the handler runs, and the handler's result is then pushed above it
// as the return value.
int PanicFromLua(lua_State* L) {
    lua_pushstring(L, "boom\nforged");
    lua_pushinteger(L, LuaPanicHandler(L));
    return 1;
}

TEST_F(ValueTextTest, ThePanicReportsHeaderAndCallStackThenStops) {
    g_stops.clear();
    // This stop records and returns, so the handler carries on and its return value can be
    // checked. The previous stop is kept to be put back below.
    const LuaPanicStop previous = LuaSetPanicStop([](const char* text) { g_stops.emplace_back(text); });
    lua_register(L, "panic", &PanicFromLua);
    testing::internal::CaptureStdout();
    const char source[] = "local r = panic()\nreturn r\n";
    ASSERT_EQ(luaL_loadbuffer(L, source, sizeof source - 1, "@x/gameart/scripts/level/shrine.lua"), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    const std::string out = testing::internal::GetCapturedStdout();
    LuaSetPanicStop(previous);
    EXPECT_EQ(lua_tointeger(L, -1), 0) << "past the stop the handler returns 0";
    ASSERT_EQ(g_stops.size(), 1u);
    // The stop gets the message with its newline as it is, then a blank line and the stack from
    // the innermost level outwards.
    EXPECT_EQ(g_stops[0], "Running VM ?: Unrecoverable Lua error\nboom\nforged\n"
                          "\n  [C]: in function 'panic'\n  level/shrine.lua:1: in main chunk");
    // On the terminal the newline inside the message becomes the four characters \x0A, so "forged"
    // can't pass for a line of the report.
    EXPECT_NE(out.find("Running VM ?: Unrecoverable Lua error\nboom\\x0Aforged\n"), std::string::npos)
        << "the message stays one line on the terminal: " << out;
    EXPECT_NE(out.find("  level/shrine.lua:1: in main chunk\n"), std::string::npos) << out;
    lua_settop(L, 0);
}

// L is used here for the result alone. The stack text comes from whichever state is marked as
// running on this thread.
int CurrentText(lua_State* L) {
    char text[512];
    const size_t length = LuaCurrentCallStackText(text, sizeof text, "|");
    lua_pushlstring(L, text, length);
    return 1;
}

TEST_F(ValueTextTest, TheCurrentCallStackIsTheInnermostRunningStates) {
    lua_register(L, "current", &CurrentText);
    EXPECT_EQ(Run("return current()"), "") << "no state is running on this thread";
    // From here to the end of the test L is the running state. The same chunk that gave an empty
    // text above now lists its own two levels, each with the separator in front.
    LuaRunningStateScope running(L);
    EXPECT_EQ(Run("return current()"),
              "|  [C]: in function 'current'|  [string \"return current()\"]:1: in main chunk");
}

} // namespace
