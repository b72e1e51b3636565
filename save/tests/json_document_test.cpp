// The JSON layer: typed getters that never trip RapidJSON's asserts, the wrong kinds, writing
// pretty and compact, files (missing, empty, refused, atomic), the nesting bound, the thread
// allocator the memory comes from, and the dump.
#include "save/json_document.h"

#include "core/system/byte_stream.h"
#include "testsupport/stale_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The test fixture gives each test its own folder on disk and a document that is begun before the
// test body and freed after it.
class JsonTest : public testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test's name, so tests run side by side in
        // separate processes don't write over each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("wyrm_json_" + std::to_string(getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        // Several tests add members to Root() straight after this call without parsing anything,
        // so a begun document must already have an object as its root.
        JsonDocument_Begin(&doc, nullptr, 0);
    }
    void TearDown() override {
        JsonDocument_Free(&doc);
        std::filesystem::remove_all(folder);
    }
    bool Parse(const std::string& text, int32_t mode = kJsonParseDefault) {
        tb::MemoryInBuffer in(text.data(), text.size());
        return JsonDocument_ParseStream(&doc, in, mode);
    }
    std::string Write(const JsonValue& value, bool pretty) {
        std::vector<char> out(4096);
        tb::MemoryOutBuffer stream(out.data(), out.size());
        EXPECT_TRUE(JsonValue_WriteTo(stream, value, pretty));
        // The buffer is longer than the text and zero-filled, so the string is cut at the stream's
        // size; otherwise the trailing zeros would break the exact comparisons.
        return std::string(out.data(), stream.GetSize());
    }
    std::string Path(const char* name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    JsonDocument doc;
};

TEST_F(JsonTest, NumbersConvertOnlyWhenTheirValueFitsAndOtherKindsReadAsAbsent) {
    // 3e9 is parsed as a double and 3000000000 as an integer, yet both must read alike. The value
    // is above the int32 limit of 2147483647 and below the uint32 limit of 4294967295, so it fails
    // as int and succeeds as uint32.
    ASSERT_TRUE(Parse(R"({"int": -7, "half": 1.5, "big": 3e9, "wide": 3000000000, "huge": 1e300,
                          "text": "x", "list": [1], "neg": -1})"));
    const JsonValue& root = doc.Root();
    struct Row {
        const char* name;
        bool asInt; // JsonGetIntMember
        int32_t intValue;
        uint32_t u32; // JsonGetU32 with the fallback 99
        int64_t i64;  // JsonGetI64 with the fallback 99
        uint64_t u64; // JsonGetU64 with the fallback 99
        bool asFloat;
    } rows[] = {
        {"int", true, -7, 99, -7, 99, true},
        {"half", true, 1, 1, 1, 1, true},
        {"big", false, 0, 3000000000u, 3000000000, 3000000000u, true},
        {"wide", false, 0, 3000000000u, 3000000000, 3000000000u, true},
        {"huge", false, 0, 99, 99, 99, false},
        {"text", false, 0, 99, 99, 99, false},
        {"list", false, 0, 99, 99, 99, false},
        {"neg", true, -1, 99, -1, 99, true},
        {"absent", false, 0, 99, 99, 99, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int32_t value = 0;
        EXPECT_EQ(JsonGetIntMember(&value, root, row.name), row.asInt);
        // The output is compared just where the conversion succeeds; the test sets no rule for
        // what a refused conversion leaves in it.
        if (row.asInt) EXPECT_EQ(value, row.intValue);
        EXPECT_EQ(JsonGetI32(root, row.name, 99), row.asInt ? row.intValue : 99);
        EXPECT_EQ(JsonGetU32(root, row.name, 99), row.u32);
        EXPECT_EQ(JsonGetI64(root, row.name, 99), row.i64);
        EXPECT_EQ(JsonGetU64(root, row.name, 99), row.u64);
        float f = 0.0f;
        EXPECT_EQ(JsonGetFloatMember(&f, root, row.name), row.asFloat);
    }
    const char* fallback = "fallback";
    // EXPECT_EQ on two char pointers compares addresses, so this checks identity and not equal
    // text. The STREQ below compares the characters.
    EXPECT_EQ(JsonGetString(root, "absent", fallback), fallback) << "the very pointer given";
    EXPECT_EQ(JsonGetString(root, "int", fallback), fallback);
    EXPECT_STREQ(JsonGetString(root, "text", fallback), "x");
    // A root without a profile yields a value that can still be asked for its kind, and that kind
    // is null.
    EXPECT_TRUE(JsonFindProfile(root).IsNull());
    EXPECT_EQ(JsonGetI32(*JsonArray_At(root["list"], 0), "x", 5), 5) << "a number has no members";
}

TEST_F(JsonTest, ContainersOfTheWrongKindAreEmptyAndRefuseChanges) {
    ASSERT_TRUE(Parse(R"({"array": [1, 2], "object": {"a": 1}})"));
    JsonValue& root = doc.Root();
    EXPECT_EQ(JsonArray_Size(root["object"]), 0u);
    EXPECT_EQ(JsonObject_MemberCount(root["array"]), 0u);
    EXPECT_EQ(JsonArray_Size(root["array"]), 2u);
    EXPECT_EQ(JsonObject_MemberCount(root["object"]), 1u);
    // Index 2 is one past the end of a two-element array; it must give a null pointer and not
    // reach RapidJSON's range assert.
    EXPECT_EQ(JsonArray_At(root["array"], 2), nullptr);
    EXPECT_EQ(JsonArray_At(root["object"], 0), nullptr);
    EXPECT_EQ(JsonObject_MemberAt(root["array"], 0), nullptr);
    EXPECT_STREQ(JsonObject_MemberAt(root["object"], 0)->name.GetString(), "a");
    EXPECT_FALSE(JsonAddIntMember(root["array"], doc.Allocator(), "x", 1));
    JsonValue item(3);
    EXPECT_FALSE(JsonArray_PushBack(root["object"], doc.Allocator(), item));
}

TEST_F(JsonTest, PrettyNestsFourSpacesALevelCompactHasNoWhiteSpaceAndNamesAreCopied) {
    JsonValue& root = doc.Root();
    char name[8] = "inner";
    // The tree is built from the inside out. RapidJSON moves a value into its new parent, so list
    // has to be complete before it goes into inner, and inner before it goes into the root.
    JsonValue inner(rapidjson::kObjectType);
    JsonAddBoolMember(inner, doc.Allocator(), "b", true);
    JsonValue list(rapidjson::kArrayType);
    JsonValue one(1);
    JsonArray_PushBack(list, doc.Allocator(), one);
    JsonAddMember(inner, doc.Allocator(), "l", list);
    JsonAddMember(root, doc.Allocator(), name, inner);
    name[0] = 'X'; // the document keeps its own copy
    JsonAddStringMember(root, doc.Allocator(), "s", "t");
    // This number is below the int32 minimum of -2147483648, so a writer that narrowed it to 32
    // bits would change the text.
    JsonAddInt64Member(root, doc.Allocator(), "i", -5000000000);
    EXPECT_EQ(Write(root, false), R"({"inner":{"b":true,"l":[1]},"s":"t","i":-5000000000})");
    EXPECT_EQ(Write(root, true), "{\n"
                                 "    \"inner\": {\n"
                                 "        \"b\": true,\n"
                                 "        \"l\": [\n"
                                 "            1\n"
                                 "        ]\n"
                                 "    },\n"
                                 "    \"s\": \"t\",\n"
                                 "    \"i\": -5000000000\n"
                                 "}");
}

TEST_F(JsonTest, FilesThatAreMissingEmptyOrNotRegularAreNotParsed) {
    EXPECT_FALSE(JsonFile_Read(&doc, Path("missing.json").c_str(), kJsonParseDefault));
    // Opening the stream creates the file, and nothing is put into it, so its length is zero.
    std::ofstream(Path("empty.json")).flush();
    EXPECT_FALSE(JsonFile_Read(&doc, Path("empty.json").c_str(), kJsonParseDefault));
    // An empty file must also leave its reason in the parse result, where a caller can tell it
    // from other syntax errors.
    EXPECT_EQ(doc.parseResult.Code(), rapidjson::kParseErrorDocumentEmpty);
    std::filesystem::create_directory(Path("folder.json"));
    EXPECT_FALSE(JsonFile_Read(&doc, Path("folder.json").c_str(), kJsonParseDefault));
    std::ofstream(Path("bad.json")) << "{\"a\": }";
    EXPECT_FALSE(JsonFile_Read(&doc, Path("bad.json").c_str(), kJsonParseDefault));
    EXPECT_TRUE(doc.HasParseError());

    // The relaxed mode takes comments and trailing commas; the default does not.
    std::ofstream(Path("relaxed.json")) << "{\"a\": [1, 2,], // note\n}";
    EXPECT_FALSE(JsonFile_Read(&doc, Path("relaxed.json").c_str(), kJsonParseDefault));
    // The same document is used again after the failed default read, so a parse error must not
    // block the next read. The trailing comma adds no element: the array still has two.
    ASSERT_TRUE(JsonFile_Read(&doc, Path("relaxed.json").c_str(), kJsonParseRelaxed));
    EXPECT_EQ(JsonArray_Size(doc.Root()["a"]), 2u);
}

TEST_F(JsonTest, AWriteReplacesTheFileWholeOrLeavesItAsItWas) {
    const std::string path = Path("out.json");
    JsonAddIntMember(doc.Root(), doc.Allocator(), "v", 1);
    ASSERT_TRUE(JsonFile_Write(path.c_str(), doc.Root(), false));
    std::ifstream first(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "{\"v\":1}");

    // A NaN cannot be written: the old file stays and no temporary is left.
    JsonValue nan(std::numeric_limits<double>::quiet_NaN());
    // The NaN comes after "v", so the writer fails with part of the text already produced. Written
    // straight into the target, that part would have destroyed the old content.
    JsonAddMember(doc.Root(), doc.Allocator(), "nan", nan);
    EXPECT_FALSE(JsonFile_Write(path.c_str(), doc.Root(), false));
    std::ifstream second(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "{\"v\":1}");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_FALSE(JsonFile_Write(Path("no/such/folder.json").c_str(), doc.Root(), false));

    // A second document reads the file back, which shows that what survived the failed write is
    // still complete JSON.
    JsonDocument back;
    JsonDocument_Begin(&back, nullptr, 0);
    ASSERT_TRUE(JsonFile_Read(&back, path.c_str(), kJsonParseDefault));
    EXPECT_EQ(JsonGetI32(back.Root(), "v", 0), 1);
    JsonDocument_Free(&back);
}

TEST_F(JsonTest, AStaleTemporaryIsReplacedAndNeverWrittenThroughOrWaitedOn) {
    using namespace testsupport;
    const std::string path = Path("profile.json");
    const std::string temporary = path + ".tmp";
    // This file lies outside the write. Its text must still be "kept" after each round, whatever
    // was left under the temporary's name.
    const std::string outside = Path("outside.txt");
    JsonAddIntMember(doc.Root(), doc.Allocator(), "v", 2);
    for (const eStaleName kind : kStaleNames) {
        SCOPED_TRACE(StaleNameText(kind));
        // The result of the previous round is removed first, or the content check below could pass
        // on an old file although this round wrote nothing.
        std::filesystem::remove(path);
        PutStaleName(kind, temporary, outside);
        bool written = false;
        EXPECT_TRUE(
            ReturnsOnItsOwn(temporary, [&] { written = JsonFile_Write(path.c_str(), doc.Root(), false); }));
        EXPECT_TRUE(written);
        EXPECT_EQ(FileText(outside), "kept");
        EXPECT_EQ(FileText(path), "{\"v\":2}");
        // symlink_status looks at the name itself and not at a link's target. A plain exists()
        // follows links and would report a dangling link as gone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    }
}

TEST_F(JsonTest, NestingPastSixtyFourLevelsAndOverLongTextsAreRefused) {
    // A depth of 3 gives "[[[]]]", so the depth asked for is exactly the number of open arrays at
    // the middle.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The bound is inclusive: kJsonMaxDepth levels are accepted and one more is refused.
    EXPECT_TRUE(Parse(nested(kJsonMaxDepth)));
    EXPECT_FALSE(Parse(nested(kJsonMaxDepth + 1)));
    EXPECT_FALSE(Parse(nested(100000))) << "iterative: deep input costs no stack";
    EXPECT_TRUE(Parse("{\"a\": 1}")) << "a refused parse leaves the document usable";
    // A 1 followed by spaces is valid JSON, so its length, one above kJsonTextMax, is the one
    // thing that can get it refused.
    std::string large(kJsonTextMax + 1, ' ');
    large[0] = '1';
    EXPECT_FALSE(Parse(large));
}

// This is the context behind the test allocator. live counts blocks handed out and not yet
// returned, and an initArgument of -1 means that the init entry has not run.
struct Counted {
    int live = 0;
    int initArgument = -1;
    bool released = false;
};
// The entries get the Counted object as their first argument and keep its counts in step with
// malloc and free. The third entry stays null, and a document has to work without it.
const ThreadAllocatorTable kCounted = {
    [](void* c, uint64_t argument) { static_cast<Counted*>(c)->initArgument = static_cast<int>(argument); },
    [](void* c, size_t size) {
        ++static_cast<Counted*>(c)->live;
        return std::malloc(size);
    },
    nullptr,
    [](void* c, void* block) {
        --static_cast<Counted*>(c)->live;
        std::free(block);
    },
    [](void* c) { static_cast<Counted*>(c)->released = true; },
};

TEST_F(JsonTest, ADocumentTakesItsMemoryFromThePushedAllocatorAndGivesItBackThere) {
    Counted counted;
    JsonDocument mine;
    JsonDocument_BeginWith(&mine, &kCounted, &counted);
    EXPECT_EQ(counted.initArgument, 96);
    // The length is given by hand: the text has 16 characters, and the terminating zero is not
    // part of the input.
    tb::MemoryInBuffer in("{\"a\": [1, 2, 3]}", 16);
    ASSERT_TRUE(JsonDocument_ParseStream(&mine, in, kJsonParseDefault));
    EXPECT_GT(counted.live, 0);
    // Blocks go back to the allocator they came from, whatever is on top when they are freed.
    Counted other;
    ThreadAllocatorStack_Push(&kCounted, &other, 0);
    // Free is static and receives just the block, so the owner has to be found from the block
    // itself and not from an allocator object.
    JsonThreadAllocator::Free(JsonThreadAllocator().Malloc(64));
    EXPECT_EQ(other.live, 0);
    // After the pop, counted is on top again, so the next Malloc is charged to it and not to
    // other.
    ThreadAllocatorStack_Pop();
    void* stray = JsonThreadAllocator().Malloc(10);
    // The count is taken with stray already included, so freeing stray must lower it by exactly
    // one.
    const int before = counted.live;
    JsonThreadAllocator::Free(stray);
    EXPECT_EQ(counted.live, before - 1);
    JsonDocument_Free(&mine);
    // Parsing took blocks from this allocator, so zero here means that the document returned them
    // all.
    EXPECT_EQ(counted.live, 0);
    EXPECT_TRUE(counted.released);

    // A table with nothing to allocate: the C heap serves.
    const ThreadAllocatorTable empty{};
    JsonDocument heap;
    JsonDocument_BeginWith(&heap, &empty, nullptr);
    tb::MemoryInBuffer text("[true]", 6);
    EXPECT_TRUE(JsonDocument_ParseStream(&heap, text, kJsonParseDefault));
    JsonDocument_Free(&heap);
}

// The sink is a lambda without captures and can't reach the fixture, so the lines are gathered in
// a global that the test clears before each dump.
std::vector<std::string> g_lines;

TEST_F(JsonTest, TheDumpWritesOneLinePerMemberIndentedByItsDepth) {
    ASSERT_TRUE(Parse(R"({"n": null, "i": -3, "u": 3000000000, "d": 0.5, "s": "t", "a": [1, "x", [2]],
                          "o": {"deep": true}})"));
    g_lines.clear();
    JsonDump_SetSink([](const char* line) { g_lines.emplace_back(line); });
    JsonDump_Object(doc.Root());
    // A nested array is printed on one line with its values, while a nested object gets a line
    // with its name alone and its members follow one tab deeper. 0.5 is printed with six decimals.
    const std::vector<std::string> expected = {
        " 'n'='NULL'\n",        " 'i'='-3'\n", " 'u'='3000000000'\n", " 'd'='0.500000'\n", " 's'='t'\n",
        " 'a'='[1, x, [2]]'\n", " 'o'\n",      "\t 'deep'='true'\n",
    };
    EXPECT_EQ(g_lines, expected);
    g_lines.clear();
    JsonDump_Member(*JsonObject_MemberAt(doc.Root(), 0), 50);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], std::string(35, '\t') + " 'n'='NULL'\n") << "at most 35 tabs";
    // The sink is reset so that dumps from later tests don't go on filling g_lines.
    JsonDump_SetSink(nullptr);
}

} // namespace
