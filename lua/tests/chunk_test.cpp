// Script chunk records: their names, binary-only loading and its refusals, registration while a
// package loads, module lookups across dependencies, the preloaders and the main chunks.
#include "lua/tests/lua_test_support.h"

#include "lua/clients/lua_script_chunk.h"
#include "lua/lua_neighbours.h"
#include "resources/tests/resources_test_support.h"

#include <cstring>
#include <string>

namespace {

using luatest::LogCapture;
using luatest::Record;
using luatest::TestClient;
using luatest::TestHeap;

// Gives a test one memory heap and one client attached on top of it, so chunks built in the test
// can be loaded straight into client->state with no package involved. The order in SetUp matters:
// memory starts first, then the client is made on the heap, then Attach gives it the Lua state.
class LuaChunkRecordTest : public testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        client = std::make_unique<TestClient>(&heap.heap);
        client->Attach(luatest::AnyContext());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use
        // client->state without checking it for null.
        ASSERT_NE(client->state, nullptr);
    }
    void TearDown() override { client.reset(); }

    // Declared before client because client keeps working on this heap: members are destroyed in
    // reverse order, so the heap outlives the client even if TearDown did not reset it.
    TestHeap heap{1 << 20};
    std::unique_ptr<TestClient> client;
};

TEST_F(LuaChunkRecordTest, NamesComeFromTheResourceAndTheSourcePath) {
    tools::ByteVector bytes = Record("scripts/level/intro.lua", "return 1");
    LuaScriptChunk chunk("intro", bytes.data(), static_cast<int32_t>(bytes.size()));
    // The leading @ tells Lua that the rest is a file name, which is how error messages then show
    // it. The forward slashes of the source path come out as backslashes.
    EXPECT_STREQ(chunk.chunkName, "@scripts\\level\\intro.lua");
    EXPECT_STREQ(chunk.name, "intro");
    EXPECT_FALSE(chunk.IsModule());

    // Texts that fill their fields are read to 255 characters; a long resource name fills 64.
    tools::ByteVector full(kLuaChunkHeaderSize, 'a');
    // The fill also wrote 'a' over the four flag bytes. They are cleared and the first one set, so
    // the flag reads as 1 on a little-endian machine and the record counts as a module.
    std::memset(full.data() + kLuaChunkModuleFlagOffset, 0, 4);
    full[kLuaChunkModuleFlagOffset] = 1;
    const std::string longName(70, 'n');
    LuaScriptChunk unterminated(longName.c_str(), full.data(), static_cast<int32_t>(full.size()));
    EXPECT_EQ(std::strlen(unterminated.chunkName), kLuaChunkChunkNameSize - 1);
    // The 70-character name is cut to 64 and leaves no room for a terminator. The explicit length
    // is needed here: strlen or a plain string conversion would run on past the field.
    EXPECT_EQ(std::string(unterminated.name, kLuaChunkNameSize), std::string(64, 'n'));
    char module[kLuaChunkPathSize];
    unterminated.ModuleName(module);
    EXPECT_EQ(std::strlen(module), 255u);
    EXPECT_TRUE(unterminated.ModuleNameIs(std::string(255, 'a').c_str()));
    EXPECT_TRUE(unterminated.IsModule());
}

TEST_F(LuaChunkRecordTest, OnlyPrecompiledChunksOfThisLibraryLoad) {
    const tools::ByteVector good = Record("a.lua", "return 1, 2, 3");
    auto withChunk = [](const std::string& text) {
        tools::ByteVector bytes(kLuaChunkHeaderSize, 0);
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    // Keeps the header and half of the chunk behind it: the midpoint between the header's end and
    // the record's end. With a 516-byte header and a 616-byte record the cut is at 566, which
    // leaves 50 of 100 chunk bytes.
    tools::ByteVector truncated(good.begin(), good.begin() + (kLuaChunkHeaderSize + good.size()) / 2);
    tools::ByteVector badHeader = good;
    // Chunk offsets count from the end of the record header. XOR with a nonzero mask changes the
    // byte whatever version the library writes, so the case holds across Lua versions.
    badHeader[kLuaChunkHeaderSize + 4] ^= 0x7F; // the version byte
    tools::ByteVector badSizes = good;
    badSizes[kLuaChunkHeaderSize + 8] = 4; // size_t of another configuration
    const struct {
        const char* name;
        tools::ByteVector bytes;
    } refused[] = {
        {"header only", tools::ByteVector(kLuaChunkHeaderSize, 0)},
        {"source text", withChunk("return 1")},
        {"truncated", truncated},
        {"another version", badHeader},
        {"another configuration", badSizes},
        {"a signature alone", withChunk("\x1bLua")},
    };
    lua_State* L = client->state;
    for (const auto& c : refused) {
        LuaScriptChunk chunk(c.name, c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        // A fresh capture per case, so a message logged for an earlier record cannot satisfy this
        // one's check.
        LogCapture log;
        const int top = lua_gettop(L);
        EXPECT_FALSE(LuaLoadChunk(&chunk, L)) << c.name;
        EXPECT_EQ(LuaRunChunk(&chunk, L), 0) << c.name;
        // Covers both calls above: neither a refused load nor a refused run may leave an error
        // message or a function on the stack.
        EXPECT_EQ(lua_gettop(L), top) << c.name;
        EXPECT_TRUE(log.Contains(std::string("Error loading lua: ") + c.name + " : ")) << c.name << log.All();
    }
    LuaScriptChunk chunk("three", good.data(), static_cast<int32_t>(good.size()));
    const int top = lua_gettop(L);
    ASSERT_EQ(LuaRunChunk(&chunk, L), 3);
    // Checks number and order of the results at once: the first result lies deepest, at -3, so 1,
    // 2, 3 gives 100 + 20 + 3. Swapped results would give another sum.
    EXPECT_EQ(lua_tointeger(L, -3) * 100 + lua_tointeger(L, -2) * 10 + lua_tointeger(L, -1), 123);
    lua_settop(L, top);
}

// The reader hands a chunk over in pieces and offers a spawn yield point before every piece but
// the first, never at the end.
int g_readerYields = 0;

TEST(LuaChunkReader, PiecesCoverTheChunkAndAYieldPointPrecedesEachButTheFirst) {
    // The hooks are shared by the whole process, so a copy is kept and put back at the end. The
    // checks in between are EXPECTs, which do not return early, so the restore is reached even
    // when one fails.
    const LuaNeighbourHooks saved = LuaNeighbours();
    LuaNeighbourHooks hooks = saved;
    hooks.spawnYieldPoint = [](lua_State*) { ++g_readerYields; };
    LuaNeighbours_Set(&hooks);
    const size_t piece = kLuaChunkReadPiece;
    const struct {
        // The yields are the number of pieces less one, and none for an empty chunk. 3 * piece + 7
        // bytes make three full pieces and one of 7 bytes, so 3 yields; exactly 2 * piece makes
        // two pieces and 1 yield, with no empty piece after them.
        size_t size;
        int yields;
    } cases[] = {{0, 0}, {1, 0}, {piece, 0}, {piece + 1, 1}, {2 * piece, 1}, {3 * piece + 7, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string bytes(c.size, '\0');
        // i * 7 alone repeats every 256 bytes, so pieces whose size is a multiple of 256 would
        // look alike. Adding i / piece shifts the pattern from one piece to the next, which
        // exposes a piece handed over twice or out of order.
        for (size_t i = 0; i < c.size; ++i) bytes[i] = char(i * 7 + i / piece);
        LuaChunkReader reader{bytes.data(), bytes.size(), false};
        g_readerYields = 0;
        std::string read;
        // The largest case needs four pieces and one closing null, five calls. The bound of 16
        // turns a reader that does not end into a failed comparison instead of a hang.
        for (int calls = 0; calls < 16; ++calls) {
            size_t size = 0;
            const char* at = LuaChunkReader::Read(nullptr, &reader, &size);
            if (at == nullptr) break;
            EXPECT_GT(size, 0u);
            EXPECT_LE(size, piece);
            read.append(at, size);
        }
        EXPECT_EQ(read, bytes);
        EXPECT_EQ(g_readerYields, c.yields);
    }
    LuaNeighbours_Set(&saved);
}

// Packages loaded through the loader with the Lua host's chunk callback installed.
class LuaPackageChunkTest : public restest::PackageTest {
protected:
    void SetUp() override {
        restest::PackageTest::SetUp();
        // The callback has to be in place before a test loads a package, since script records are
        // registered during the load. The previous one is kept for TearDown.
        previous_ = Wad_SetLuaChunkCallback(&LuaChunkLoadedCallback);
    }
    void TearDown() override {
        // Clients point at loaded packages, so they go before the base class tears down. Left to
        // the destructor, they would outlive that step.
        clients.clear();
        Wad_SetLuaChunkCallback(previous_);
        restest::PackageTest::TearDown();
    }

    struct Script {
        std::string name;
        std::string path;
        std::string module; // empty: a main chunk
        std::string source;
    };

    // Scripts are written in list order, which is also the order their main chunks run in. A
    // script that fails to compile marks the test as failed but the package is still written.
    // Returns null if the load is refused.
    wadContext* Load(const std::string& base, const std::vector<Script>& scripts) {
        Write(base, Wad(base, 1 << 20, 1, [&](tools::WadWriter& w) {
                  for (const Script& s : scripts) {
                      tools::LuaScriptRecord record{s.path, s.module, !s.module.empty(), {}};
                      std::string error;
                      EXPECT_TRUE(tools::CompileLuaChunk(s.source, tools::LuaChunkName(s.path), &record.chunk,
                                                         &error));
                      w.LuaScript(s.name, record);
                  }
              }));
        return LoadSync(base);
    }

    /// A client of the package with its VM.
    TestClient* ClientOf(wadContext* wad) {
        // Heaps and clients are held through unique_ptr so that their addresses stay put when a
        // later call makes the vectors grow; the client keeps the heap's address and the test
        // keeps the client's. Attach also runs the package's main chunks, so dependencies and log
        // captures must be set up before this call.
        luaHeaps.push_back(std::make_unique<luatest::TestHeap>(1 << 20));
        clients.push_back(
            std::make_unique<TestClient>(&luaHeaps.back()->heap, kLuaClientLevel, nullptr, wad));
        clients.back()->Attach(luatest::AnyContext());
        return clients.back().get();
    }

    std::vector<std::unique_ptr<luatest::TestHeap>> luaHeaps;
    std::vector<std::unique_ptr<TestClient>> clients;

private:
    WadLuaChunkCallback previous_ = nullptr;
};

TEST_F(LuaPackageChunkTest, MainChunksRunInLoadOrderAndModulesLoadOnRequire) {
    LogCapture log;
    // The second script appends to order without a default, so running it first would raise an
    // error on a nil value. The results 1 and 2, 3 are there to show that they get dropped.
    wadContext* wad =
        Load("Scripts", {{"first", "scripts/first.lua", "", "order = (order or '') .. 'first ' return 1"},
                         {"greeting", "scripts/greeting.lua", "util.greeting",
                          "return {text = 'hello from ' .. GetPrintPrefix()}"},
                         {"second", "scripts/second.lua", "", "order = order .. 'second' return 2, 3"}});
    ASSERT_NE(wad, nullptr);
    LuaScriptChunk* first = LuaFirstMainChunk(wad);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "first");
    EXPECT_STREQ(first->chunkName, "@scripts\\first.lua");
    TestClient* client = ClientOf(wad);
    ASSERT_NE(client->state, nullptr);
    EXPECT_EQ(lua_gettop(client->state), 0) << "main chunk results are dropped";
    EXPECT_EQ(client->Eval("order"), "first second");
    EXPECT_EQ(client->Eval("require('util.greeting').text"), "hello from WAD_Scripts - ");
    // pcall returns false and then the message; select(2, ...) keeps the message.
    EXPECT_NE(client->Eval("select(2, pcall(require, 'first'))").find("module 'first' not found"),
              std::string::npos)
        << "main chunks are not modules";
    ASSERT_NE(LuaFindModuleChunk(wad, "util.greeting"), nullptr);
    EXPECT_EQ(LuaFindModuleChunk(wad, "util.Greeting"), nullptr) << "module names are case-sensitive";
}

TEST_F(LuaPackageChunkTest, ModulesComeFromTheOwnPackageThenDependenciesDepthFirst) {
    wadContext* deepest = Load("Deepest", {{"only", "d/only.lua", "only.deepest", "return 'deepest'"},
                                           {"shared", "d/shared.lua", "shared", "return 'deepest'"}});
    wadContext* middle = Load("Middle", {{"shared", "m/shared.lua", "shared", "return 'middle'"}});
    wadContext* other = Load("Other", {{"other", "o/other.lua", "only.other", "return 'other'"}});
    wadContext* own = Load("Own", {{"shared", "own/shared.lua", "shared", "return 'own'"}});
    wadContext* bare = Load("Bare", {});
    ASSERT_TRUE(deepest && middle && other && own && bare);
    // The links are set by hand after loading. From Own the search goes Own, Middle, Deepest,
    // Other: Middle's own dependency comes before Own's second one.
    middle->dependencies[0] = deepest;
    own->dependencies[0] = middle;
    own->dependencies[1] = other;
    bare->dependencies[0] = middle;
    bare->dependencies[2] = other; // after a gap: not searched

    TestClient* ownClient = ClientOf(own);
    EXPECT_EQ(ownClient->Eval("require('shared')"), "own") << "the package's own module wins";
    EXPECT_EQ(ownClient->Eval("require('only.deepest')"), "deepest") << "found in a dependency's dependency";
    EXPECT_EQ(ownClient->Eval("require('only.other')"), "other");
    TestClient* bareClient = ClientOf(bare);
    EXPECT_EQ(bareClient->Eval("require('shared')"), "middle")
        << "a dependency replaces its own dependency's";
    EXPECT_EQ(bareClient->Eval("pcall(require, 'only.other')"), "false") << "the gap ends the dependencies";
    EXPECT_EQ(LuaFindModuleChunk(bare, "only.other"), nullptr);
    EXPECT_STREQ(LuaFindModuleChunk(bare, "shared")->chunkName, "@m\\shared.lua");
    lua_State* L = bareClient->state;
    // Success leaves the loaded function on the stack, hence the pop that follows.
    ASSERT_TRUE(LuaLoadModuleChunk(bare, L, "only.deepest"));
    lua_pop(L, 1);
    EXPECT_FALSE(LuaLoadModuleChunk(bare, L, "missing"));

    // A dependency cycle ends at the depth bound instead of recursing for ever.
    deepest->dependencies[0] = own;
    // The name has to be absent for the search to go round: Bare, Middle, Deepest, Own, Middle and
    // so on. A name that Deepest holds, as in the require below, is found before the cycle closes.
    EXPECT_EQ(LuaFindModuleChunk(bare, "missing"), nullptr);
    TestClient* cyclic = ClientOf(bare);
    EXPECT_EQ(cyclic->Eval("require('only.deepest')"), "deepest");
    // Breaks the cycle again before the packages are torn down.
    deepest->dependencies[0] = nullptr;
}

TEST_F(LuaPackageChunkTest, BadRecordsAreLoggedAndNotRunAndNothingReadsPastThem) {
    LogCapture log;
    tools::ByteVector unterminated = Record("u.lua", "unterminated = true");
    // Stops at the module flag, so the flag and the chunk bytes stay intact and the record still
    // runs as a main chunk, as the check on its global below shows.
    std::memset(unterminated.data(), 'p',
                kLuaChunkModuleFlagOffset);          // path and module name fill their fields
    tools::ByteVector limit(kLuaChunkHeaderSize, 0); // the shortest record kept
    Write("Bad", Wad("Bad", 1 << 20, 1, [&](tools::WadWriter& w) {
              // One byte short of the header, against "limit" at exactly its size: the pair fixes
              // the boundary between skipped at load and kept.
              w.Chunk(36, "short", tools::ByteVector(kLuaChunkHeaderSize - 1, 'x'));
              w.Chunk(36, "empty", {});
              w.Chunk(36, "limit", limit);
              w.LuaScript("text", {"t.lua", "", false, tools::ByteVector{'x', ' ', '=', ' ', '1'}});
              w.Chunk(36, "unterminated", unterminated);
              w.Chunk(36, "good", Record("g.lua", "good = true"));
          }));
    wadContext* wad = LoadSync("Bad");
    ASSERT_NE(wad, nullptr) << "bad records do not refuse the package";
    EXPECT_TRUE(log.Contains("Script chunk 'short' is 515 bytes, shorter than its 516-byte header: skipped"))
        << log.All();
    EXPECT_TRUE(log.Contains("Script chunk 'empty' is 0 bytes"));
    int count = 0;
    // Of six records written, the two shorter than the header are not linked into the package's
    // list. The header-only one is linked and is refused later, when a client tries to load it.
    for (LuaScriptChunk* chunk = wad->luaChunks; chunk != nullptr; chunk = chunk->next) ++count;
    EXPECT_EQ(count, 4) << "limit, text, unterminated, good";
    // Must come before the next checks: the load errors are logged when the client runs the main
    // chunks, not when the package loads.
    TestClient* client = ClientOf(wad);
    EXPECT_TRUE(log.Contains("Error loading lua: limit : ")) << log.All();
    EXPECT_TRUE(log.Contains("Error loading lua: text : ")) << log.All();
    // The record's text is "x = 1", so x would be 1 had it been compiled as source.
    EXPECT_EQ(client->Eval("x"), "nil") << "a text chunk never runs";
    EXPECT_EQ(client->Eval("unterminated"), "true");
    EXPECT_EQ(client->Eval("good"), "true") << "the chunks after a refused one still run";
}

TEST_F(LuaPackageChunkTest, AScriptOutsideAPackageRefusesTheLoad) {
    LogCapture log;
    tools::WadWriter w;
    w.BeginScope("WAD_Loose", 1 << 20, 1).WadParm("WAD_Loose", tools::MakeGuid(0x1000, 1, 2, 3), 7);
    // Written after the scope opens but before BeginContext, so no package is current when the
    // record is read. Unlike a record that is too short, which is skipped, this fails the whole
    // load.
    w.Chunk(36, "loose", Record("l.lua", "return 1"));
    w.BeginContext("WAD_Loose").EndScope();
    Write("Loose", w);
    EXPECT_EQ(LoadSync("Loose"), nullptr);
    EXPECT_TRUE(log.Contains("script chunk 'loose' needs a current package")) << log.All();
}

} // namespace
