/*
 * Checks the boot options in two ways. The first group hands JSON texts straight to the parser;
 * the BootOptionsFile group writes boot-options.json into a temporary folder and reads it through
 * the file layer, with a 4096-byte frame stack for the text. Small helpers assemble the JSON, so
 * that a case spells out only the members it is about. Several cases parse repeatedly into one
 * object, which also shows that each parse starts from the defaults.
 */
#include "app/boot/boot_options.h"

#include "app/tests/app_test_support.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "filesystem/mount.h"
#include "resources/install_groups.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The id has 36 characters, and its second field, between the dash and the underscore, is the
// title id. Cases about later members include it, because a content id that does not match ends
// the reading before they are reached.
constexpr const char* kContentId = R"("content-id":"AB1234-CDEF56789_00-0123456789ABCDEF")";
// All the values differ from one another, so one that lands in the wrong field fails a check.
constexpr const char* kBuildInfo =
    R"("build-info":{"app-version":"1.0","master-version":"2.0","major-version":1,"minor-version":2,)"
    R"("patch-version":3,"build-id":44,"wad-pack-id":5,"code-changelist":66,"data-changelist":77,)"
    R"("code-branch":"main","data-branch":"data"})";

eBootOptionsResult Parse(const std::string& json, BootOptions* options) {
    return BootOptions_Parse(json.c_str(), json.size(), options);
}

std::string Object(std::initializer_list<std::string> members) {
    std::string json = "{";
    // The text is just the opening brace until the first member is added, so its size tells
    // whether a comma is due: members x and y give {x,y}, and no members give {}.
    for (const std::string& member : members) json += (json.size() > 1 ? "," : "") + member;
    return json + "}";
}

// Names are numbered from 0, so the last one is count - 1: prefix "C" and count 3 give
// ["C0","C1","C2"].
std::string NameArray(const char* prefix, int count) {
    std::string json = "[";
    for (int i = 0; i < count; ++i)
        json += (i ? ",\"" : "\"") + std::string(prefix) + std::to_string(i) + "\"";
    return json + "]";
}

TEST(BootOptions, AFullFileSetsEveryOption) {
    BootOptions options;
    ASSERT_EQ(Parse(Object({R"("is-package":true)", kContentId, R"("enable-trophies":{"x":1})", kBuildInfo,
                            R"("drellow-chunks":["Base","LevelA"])", R"("patch-texpacks":["P1","P2"])",
                            R"("patch-lodpacks":["L1"])"}),
                    &options),
              eBootOptionsResult::kRead);
    EXPECT_TRUE(options.isPackage);
    // The title id is no member of its own in the JSON; it is cut out of the content id.
    EXPECT_STREQ(options.titleId, "CDEF56789");
    EXPECT_STREQ(options.contentId, "AB1234-CDEF56789_00-0123456789ABCDEF");
    EXPECT_TRUE(options.build.present);
    EXPECT_STREQ(options.build.appVersion, "1.0");
    EXPECT_STREQ(options.build.masterVersion, "2.0");
    EXPECT_EQ(options.build.majorVersion, 1);
    EXPECT_EQ(options.build.minorVersion, 2);
    EXPECT_EQ(options.build.patchVersion, 3);
    EXPECT_EQ(options.build.buildId, 44);
    EXPECT_EQ(options.build.wadPackId, 5);
    EXPECT_EQ(options.build.codeChangelist, 66);
    EXPECT_EQ(options.build.dataChangelist, 77);
    EXPECT_STREQ(options.build.codeBranch, "main");
    EXPECT_STREQ(options.build.dataBranch, "data");
    EXPECT_TRUE(options.installChunksGiven);
    ASSERT_EQ(options.installChunkCount, 2);
    EXPECT_STREQ(options.installChunks[1], "LevelA");
    EXPECT_STREQ(options.patchTexpacks[1], "P2");
    // The pack tables are checked without a count: the first empty name marks the end of the list.
    EXPECT_STREQ(options.patchTexpacks[2], "");
    EXPECT_STREQ(options.patchLodpacks[0], "L1");
}

TEST(BootOptions, OnlyTheLiteralTrueMakesAPackage) {
    const struct {
        const char* value;
        bool package;
    } cases[] = {{"true", true}, {"false", false}, {"\"true\"", false}, {"1", false}, {"null", false}};
    for (const auto& c : cases) {
        BootOptions options;
        Parse(Object({std::string("\"is-package\":") + c.value, kContentId}), &options);
        EXPECT_EQ(options.isPackage, c.package) << c.value;
    }
    // An absent member must give the same answer as an explicit false.
    BootOptions options;
    Parse(Object({kContentId}), &options);
    EXPECT_FALSE(options.isPackage);
}

TEST(BootOptions, AContentIdThatDoesNotMatchStopsTheReadingAndSaysWhy) {
    const struct {
        const char* member;
        const char* reason;
    } bad[] = {
        // Separator after the title, first separator, third field missing:
        {R"("content-id":"AB1234-CDEF56789_01-0123456789ABCDEF")", "does not have the form"},
        {R"("content-id":"AB1234_CDEF56789_00-0123456789ABCDEF")", "does not have the form"},
        {R"("content-id":"AB1234-CDEF56789_00-")", "does not have the form"},
        {R"("content-id":42)", "is not a string"},
        {R"("other":1)", "is missing"},
    };
    for (const auto& [member, reason] : bad) {
        // A new capture for each case, so that a message logged for an earlier member cannot
        // satisfy the check of a later one.
        testsupport::LogCapture log;
        BootOptions options;
        EXPECT_EQ(Parse(Object({R"("is-package":true)", member, kBuildInfo, R"("patch-texpacks":["P"])"}),
                        &options),
                  eBootOptionsResult::kContentIdNoMatch)
            << member;
        EXPECT_TRUE(options.isPackage) << "read before the content id";
        EXPECT_STREQ(options.titleId, "");
        // The build info and the pack list are present and well formed in this JSON, yet they stay
        // at their defaults: the reading stops at the content id and does not merely skip it.
        EXPECT_FALSE(options.build.present);
        EXPECT_STREQ(options.patchTexpacks[0], "");
        EXPECT_TRUE(log.Contains(std::string("\"content-id\" ") + reason)) << member << ": " << log.All();
    }
}

TEST(BootOptions, LongContentIdsAreCutToTheirFields) {
    BootOptions options;
    // Ten more digits make the text 46 characters long. The pattern still matches, since surplus
    // characters after the third field are no mismatch, and the first 36 are kept.
    ASSERT_EQ(Parse(Object({R"("content-id":"AB1234-CDEF56789_00-0123456789ABCDEF0123456789")"}), &options),
              eBootOptionsResult::kRead);
    EXPECT_STREQ(options.contentId, "AB1234-CDEF56789_00-0123456789ABCDEF");
    EXPECT_STREQ(options.titleId, "CDEF56789");
}

TEST(BootOptions, AMissingOrMistypedMemberKeepsItsDefault) {
    BootOptions options;
    ASSERT_EQ(Parse(Object({kContentId, R"("build-info":{"app-version":"1.0","major-version":"7",)"
                                        R"("minor-version":4294967296,"code-branch":12,"build-id":9})"}),
                    &options),
              eBootOptionsResult::kRead);
    EXPECT_TRUE(options.build.present);
    EXPECT_STREQ(options.build.appVersion, "1.0");
    EXPECT_EQ(options.build.majorVersion, 0) << "a string is not an integer";
    EXPECT_EQ(options.build.minorVersion, 0) << "out of 32-bit range";
    EXPECT_STREQ(options.build.codeBranch, "");
    EXPECT_STREQ(options.build.dataBranch, "") << "missing";
    // This member stands behind the mistyped ones in the text; its 9 shows that a bad member costs
    // only itself, not the rest of the object.
    EXPECT_EQ(options.build.buildId, 9);

    // Members of the wrong type: defaults, and the reading goes on.
    ASSERT_EQ(Parse(Object({kContentId, R"("build-info":[1])", R"("drellow-chunks":5)",
                            R"("patch-texpacks":"P1")", R"("patch-lodpacks":["L1"])"}),
                    &options),
              eBootOptionsResult::kRead);
    // The previous parse set this flag in the same object, so false here also proves that old
    // values are cleared before a new reading.
    EXPECT_FALSE(options.build.present);
    EXPECT_FALSE(options.installChunksGiven);
    EXPECT_STREQ(options.patchTexpacks[0], "");
    EXPECT_STREQ(options.patchLodpacks[0], "L1");

    // No build info, no chunk list (the default list), no pack lists.
    ASSERT_EQ(Parse(Object({kContentId}), &options), eBootOptionsResult::kRead);
    EXPECT_FALSE(options.build.present);
    EXPECT_FALSE(options.installChunksGiven);
    // A null list counts as not given, which selects the default group list. An empty array is
    // different: it is a list, and it empties the install groups, as the last test shows.
    ASSERT_EQ(Parse(Object({kContentId, R"("drellow-chunks":null)"}), &options), eBootOptionsResult::kRead);
    EXPECT_FALSE(options.installChunksGiven);
}

TEST(BootOptions, VersionsAndBranchesAreCutToTheirFields) {
    BootOptions options;
    const std::string longBranch(100, 'b');
    Parse(
        Object({kContentId, R"("build-info":{"app-version":"1.2.3.4","code-branch":")" + longBranch + "\"}"}),
        &options);
    EXPECT_STREQ(options.build.appVersion, "1.2.3");
    EXPECT_EQ(std::strlen(options.build.codeBranch), kBootBranchSize - 1);
}

TEST(BootOptions, ListsLongerThanTheirTablesAreCut) {
    BootOptions options;
    ASSERT_EQ(Parse(Object({kContentId, "\"drellow-chunks\":" + NameArray("C", 70),
                            "\"patch-texpacks\":" + NameArray("T", 40),
                            "\"patch-lodpacks\":" + NameArray("L", 33)}),
                    &options),
              eBootOptionsResult::kRead);
    // The lists offer 70, 40 and 33 names to tables of 64, 32 and 32. The first names are kept,
    // the surplus is dropped, and the parse still counts as a success.
    EXPECT_EQ(options.installChunkCount, kBootInstallChunkCount);
    EXPECT_STREQ(options.installChunks[63], "C63");
    EXPECT_STREQ(options.patchTexpacks[31], "T31");
    EXPECT_STREQ(options.patchLodpacks[31], "L31");
}

// Each table and field takes exactly its capacity; one more is passed over or cut, and nothing
// lands in the member behind it (the options live on the heap, so that a write past the last
// member is an AddressSanitizer report).
TEST(BootOptions, EachLimitTakesItsLastAndRefusesOneMore) {
    auto options = std::make_unique<BootOptions>();
    // The first round fills each limit exactly and the second goes one past it. Both rounds share
    // one object, so a value left over from an earlier parse would show up as well.
    for (int extra : {0, 1}) {
        // Lists: the member after each table stays empty.
        const struct {
            const char* member;
            int32_t capacity;
            const char* last; // the last name the table holds
        } lists[] = {
            {"drellow-chunks", kBootInstallChunkCount, "C63"},
            {"patch-texpacks", kBootPatchPackCount, "T31"},
            {"patch-lodpacks", kBootPatchPackCount, "L31"},
        };
        for (const auto& list : lists) {
            // The first letter of the last name serves twice: as the prefix of the generated names
            // and, below, as the tag that picks the table. "C63" with one extra gives C0 to C64,
            // of which C64 must be dropped.
            const char prefix[2] = {list.last[0], '\0'};
            ASSERT_EQ(Parse(Object({kContentId, std::string("\"") + list.member +
                                                    "\":" + NameArray(prefix, list.capacity + extra)}),
                            options.get()),
                      eBootOptionsResult::kRead);
            const char* last = list.last[0] == 'C'   ? options->installChunks[kBootInstallChunkCount - 1]
                               : list.last[0] == 'T' ? options->patchTexpacks[kBootPatchPackCount - 1]
                                                     : options->patchLodpacks[kBootPatchPackCount - 1];
            EXPECT_STREQ(last, list.last) << list.member << " +" << extra;
            // Only the chunk list may set the count. For the two pack lists it must be 0, although
            // the chunk list was parsed into this object just before.
            EXPECT_EQ(options->installChunkCount, list.last[0] == 'C' ? kBootInstallChunkCount : 0)
                << list.member;
            EXPECT_STREQ(options->patchTexpacks[0], list.last[0] == 'T' ? "T0" : "")
                << list.member << " +" << extra;
            EXPECT_STREQ(options->patchLodpacks[0], list.last[0] == 'L' ? "L0" : "")
                << list.member << " +" << extra;
        }

        // Names in a path: taken whole, or passed over when one character longer.
        const std::string chunk(kBootInstallChunkNameSize - 1 + extra, 'c');
        const std::string pack(kBootPatchPackNameSize - 1 + extra, 'p');
        ASSERT_EQ(Parse(Object({kContentId, R"("drellow-chunks":[")" + chunk + R"(","next"])",
                                R"("patch-texpacks":[")" + pack + R"(","next"])"}),
                        options.get()),
                  eBootOptionsResult::kRead);
        // A name that is too long is not shortened, because the shortened text would name
        // something else. It takes no entry either, so "next" moves up to index 0.
        EXPECT_STREQ(options->installChunks[0], extra == 0 ? chunk.c_str() : "next");
        EXPECT_STREQ(options->patchTexpacks[0], extra == 0 ? pack.c_str() : "next");

        // Texts cut to their fields: the longest fits whole, one more is cut to it.
        const std::string version(kBootVersionSize - 1 + extra, '9');
        const std::string branch(kBootBranchSize - 1 + extra, 'b');
        const std::string contentId =
            std::string("AB1234-CDEF56789_00-0123456789ABCDEF") + (extra ? "X" : "");
        ASSERT_EQ(Parse(Object({"\"content-id\":\"" + contentId + "\"",
                                R"("build-info":{"app-version":")" + version + R"(","code-branch":")" +
                                    branch + R"(","data-branch":"d"})"}),
                        options.get()),
                  eBootOptionsResult::kRead);
        // Unlike list names, these texts are cut: in the second round the last character is lost
        // and the field still ends in its terminator.
        EXPECT_EQ(options->build.appVersion, version.substr(0, kBootVersionSize - 1));
        EXPECT_EQ(options->build.codeBranch, branch.substr(0, kBootBranchSize - 1));
        // The code branch is at or over its limit here; an intact "d" shows that it did not run
        // into the other branch.
        EXPECT_STREQ(options->build.dataBranch, "d");
        // The added X is the 37th character, so both rounds expect the same 36-character id.
        EXPECT_EQ(options->contentId, contentId.substr(0, kBootContentIdSize - 1));
    }
}

TEST(BootOptions, NamesThatWouldLeaveTheirFolderOrBeCutArePassedOver) {
    BootOptions options;
    // At 32 characters this is over the limit for a pack name, so the entry is passed over and
    // "P1" becomes the first one kept.
    const std::string tooLong(32, 'x');
    ASSERT_EQ(Parse(Object({kContentId, R"("drellow-chunks":["../up","a/b","C:x","ok",7,"","fine"])",
                            R"("patch-texpacks":["..","a\\b",")" + tooLong + R"(","P1","","P2"])"}),
                    &options),
              eBootOptionsResult::kRead);
    // Two of seven entries remain. The slash, the colon, the number and the empty name each cost
    // only their own entry, so "fine" lands directly behind "ok".
    ASSERT_EQ(options.installChunkCount, 2);
    EXPECT_STREQ(options.installChunks[0], "ok");
    EXPECT_STREQ(options.installChunks[1], "fine");
    EXPECT_STREQ(options.patchTexpacks[0], "P1");
    // The pack list differs from the chunk list here: an empty chunk name is skipped and the list
    // goes on, while an empty pack name stops it, so "P2" does not move up to index 1.
    EXPECT_STREQ(options.patchTexpacks[1], "") << "an empty name ends the list";

    EXPECT_FALSE(BootOptions_IsPlainName(""));
    EXPECT_FALSE(BootOptions_IsPlainName("."));
    EXPECT_TRUE(BootOptions_IsPlainName("R_Lang_en"));
    // Two dots inside a longer name are allowed, because only the whole name ".." leads out of the
    // folder.
    EXPECT_TRUE(BootOptions_IsPlainName("a..b"));
}

TEST(BootOptions, InvalidJsonLeavesTheDefaults) {
    const struct {
        const char* json;
        const char* problem;
    } bad[] = {
        {"", "not valid JSON: The document is empty. at byte 0"},
        {"{", "not valid JSON: Missing a name for object member. at byte 1"},
        {"[1,2]", "the text is not a JSON object"},
        {"\"text\"", "the text is not a JSON object"},
        {R"({"is-package":true,})", "not valid JSON: Missing a name for object member. at byte 19"},
        {"{\"is-package\":tru}", "not valid JSON: Invalid value. at byte 17"},
    };
    for (const auto& c : bad) {
        BootOptions options;
        // Set beforehand, so that the false expected below proves that a failed parse resets the
        // options and does not just leave them alone.
        options.isPackage = true;
        EXPECT_EQ(Parse(c.json, &options), eBootOptionsResult::kInvalid) << c.json;
        EXPECT_FALSE(options.isPackage);
        // Offsets count from 0 and give the byte where the parser gave up. In {"is-package":true,}
        // the comma is byte 18, and the brace found where a name was due is byte 19.
        EXPECT_STREQ(BootOptions_LastProblem(), c.problem) << c.json;
    }
}

TEST(BootOptions, DeepNestingIsParsedWithoutRecursion) {
    // Deep enough to show recursion as a crash: on a stack of 8 MiB, 100000 nested calls would
    // have fewer than 84 bytes each.
    constexpr size_t kDepth = 100000;
    const std::string deepArray = std::string(kDepth, '[') + std::string(kDepth, ']');
    std::string deepObject;
    // Each round opens one more object as the value of the previous one; the innermost value is 1,
    // and the same number of braces closes them all.
    for (size_t i = 0; i < kDepth; ++i) deepObject += "{\"a\":";
    deepObject += "1" + std::string(kDepth, '}');
    const struct {
        std::string json;
        eBootOptionsResult result;
    } cases[] = {
        {deepArray, eBootOptionsResult::kInvalid},                // not an object
        {std::string(kDepth, '['), eBootOptionsResult::kInvalid}, // never closed
        {Object({kContentId, "\"deep\":" + deepArray}), eBootOptionsResult::kRead},
        {Object({kContentId, "\"deep\":" + deepObject}), eBootOptionsResult::kRead},
    };
    for (const auto& c : cases) {
        BootOptions options;
        // The message shows only the start of the text, because the nested object alone is about
        // 600000 characters long.
        EXPECT_EQ(Parse(c.json, &options), c.result) << c.json.substr(0, 40);
    }
}

// The file is read through the file layer into the calling thread's frame stack.
class BootOptionsFile : public testing::Test {
protected:
    // Builds a private folder tree, points PUB_PATH at it, starts the file system and gives this
    // thread a small frame stack. The options are reset at the end, since they are shared by the
    // whole program and an earlier test may have filled them.
    void SetUp() override {
        apptest::StartMemory();
        // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place; afterwards it holds the real path.
        char pattern[] = "/tmp/wyrm-boot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(mkdir((root_ + "/exec").c_str(), 0700), 0);
        setenv("PUB_PATH", root_.c_str(), 1);
        sysStartFileSystem();
        AllocScope_Push(&scope_, nullptr, kAllocScopeKindThread);
        FrameStack_Init(&stack_, block_, sizeof block_);
        // Makes block_ the frame stack of this thread's scope, so that the tests can see through
        // stack_ what a read takes and gives back.
        scope_.frameStack = &stack_;
        BootOptions_Reset();
    }
    void TearDown() override {
        // The scope and its stack are members of the fixture, so the scope must be taken off the
        // thread before they are destroyed.
        Mem_PopAllocScope(&scope_);
        sysStopFileSystem();
        unsetenv("PUB_PATH");
        // Deepest entry first, because rmdir removes only empty folders. A test that adds anything
        // else under exec must delete it itself. When no file was written, the remove just fails
        // without effect.
        std::remove((root_ + "/exec/boot-options.json").c_str());
        rmdir((root_ + "/exec").c_str());
        rmdir(root_.c_str());
        BootOptions_Reset();
    }
    // Replaces the whole file, so a loop can call it once per case. It returns void because
    // ASSERT_NE can only be used in a function that does.
    void Write(const std::string& text) {
        FILE* file = std::fopen((root_ + "/exec/boot-options.json").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    std::string root_;
    AllocScope scope_;
    FrameStackAllocator stack_;
    // The size matters to the tests: the ordinary files must fit, and the padded one of 8080 bytes
    // must not.
    alignas(16) unsigned char block_[4096];
};

TEST_F(BootOptionsFile, AMissingFileKeepsTheDefaultsSilently) {
    BootOptions_Read();
    // A missing file has a result of its own, so that it can be told apart from one that is there
    // but cannot be read.
    EXPECT_EQ(BootOptions_LastResult(), eBootOptionsResult::kMissing);
    EXPECT_STREQ(BootOptions_Get().titleId, "");
}

TEST_F(BootOptionsFile, TheFileIsReadAndTheFrameStackGivenBack) {
    Write(Object({R"("is-package":true)", kContentId, R"("patch-lodpacks":["L1"])"}));
    BootOptions_Read();
    EXPECT_EQ(BootOptions_LastResult(), eBootOptionsResult::kRead);
    EXPECT_TRUE(BootOptions_Get().isPackage);
    EXPECT_STREQ(BootOptions_Get().titleId, "CDEF56789");
    EXPECT_STREQ(BootOptions_Get().patchLodpacks[0], "L1");
    // A read that kept its buffer would leave the offset above 0 and shrink the stack further with
    // each call.
    EXPECT_EQ(stack_.offset, 0);
}

TEST_F(BootOptionsFile, AFileLargerThanTheFrameStackKeepsTheDefaults) {
    Write(Object({R"("is-package":true)", kContentId, "\"pad\":\"" + std::string(8000, 'x') + "\""}));
    BootOptions_Read();
    EXPECT_EQ(BootOptions_LastResult(), eBootOptionsResult::kUnreadable);
    // The size adds up from 17 bytes for the package member, 51 for the content id, 8008 for the
    // padding, two commas and two braces: 8080, against a stack of 4096.
    EXPECT_STREQ(BootOptions_LastProblem(), "8080 bytes do not fit the frame stack");
    EXPECT_FALSE(BootOptions_Get().isPackage);
    EXPECT_EQ(stack_.offset, 0);
}

TEST_F(BootOptionsFile, ANamedPipeInTheFilesPlaceIsRefusedAtOnce) {
    const std::string path = root_ + "/exec/boot-options.json";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    BootOptions_Read(); // would wait for a writer if the pipe were opened for reading
    EXPECT_EQ(BootOptions_LastResult(), eBootOptionsResult::kUnreadable) << "not taken for a missing file";
    EXPECT_STREQ(BootOptions_LastProblem(), "it is not a regular file");
    EXPECT_EQ(stack_.offset, 0);
}

TEST_F(BootOptionsFile, InvalidJsonInTheFileKeepsTheDefaults) {
    // The text breaks off after the comma. It is 19 bytes long, so the parser reports the missing
    // name at byte 19, the end of the input.
    Write("{\"is-package\":true,");
    BootOptions_Read();
    EXPECT_EQ(BootOptions_LastResult(), eBootOptionsResult::kInvalid);
    EXPECT_STREQ(BootOptions_LastProblem(), "not valid JSON: Missing a name for object member. at byte 19");
    // The member stood complete in front of the error, yet it is not kept: an invalid text
    // contributes nothing.
    EXPECT_FALSE(BootOptions_Get().isPackage);
}

TEST_F(BootOptionsFile, TheInstallChunksOrTheDefaultGroupListBuildTheInstallGroups) {
    const std::string wad = root_ + "/exec/wad";
    ASSERT_EQ(mkdir(wad.c_str(), 0700), 0);
    FILE* list = std::fopen((wad + "/drellow-groups.txt").c_str(), "wb");
    ASSERT_NE(list, nullptr);
    // The lines end in carriage return and line feed, and the rows are expected without either. A
    // leftover carriage return would make "fr" fail both the name check and the language check.
    std::fputs("01_Uzazi_01\r\nfr\r\n", list);
    std::fclose(list);
    const struct {
        const char* chunks;
        std::vector<std::string> rows;
        int32_t languageRow; // -1: none
    } cases[] = {
        {"null", {"01_Uzazi_01", "fr"}, 1},                 // the default list file
        {R"(["A_1","de","B_2"])", {"A_1", "de", "B_2"}, 1}, // the boot options' own list
        {"[]", {}, -1},                                     // an empty list empties the table
    };
    // The cases run in one process without a reset of the groups, so each hand-over must replace
    // the rows of the one before: two rows, then three, then none.
    for (const auto& c : cases) {
        Write(Object({kContentId, std::string("\"drellow-chunks\":") + c.chunks}));
        BootOptions_Read();
        BootOptions_HandInstallChunks();
        // Fatal on a mismatch, because the loop below asks for a row for every expected name.
        ASSERT_EQ(InstallGroups_Count(), static_cast<int32_t>(c.rows.size())) << c.chunks;
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_STREQ(InstallGroups_Row(static_cast<int32_t>(i))->name, c.rows[i].c_str()) << c.chunks;
        // With languageRow 1, row 1 must be a language and the other rows must not be. The empty
        // table has no rows to visit.
        for (int32_t row = 0; row < InstallGroups_Count(); ++row)
            EXPECT_EQ(InstallGroups_IsLanguage(row), row == c.languageRow) << c.chunks << " row " << row;
        EXPECT_EQ(stack_.offset, 0) << c.chunks;
    }
    // TearDown removes only the options file and its folders, and its rmdir of exec would fail
    // while the wad folder is still inside.
    std::remove((wad + "/drellow-groups.txt").c_str());
    rmdir(wad.c_str());
}

} // namespace
