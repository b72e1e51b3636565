/*
 * Pins down the path helpers by example: splitting, joining, normalising and swapping a root
 * directory for a variable. Backslash and slash both count as separators, and results go into a
 * caller's buffer whose size limits them, with a cut result still terminated. The cases lean
 * towards the edges: empty parts, drive prefixes without a separator and dots in directory names.
 */
#include "core/text/path_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Paths, SplitDriveAndAbsolute) {
    // Room for the letter, the colon and the terminator.
    char drive[3];
    EXPECT_STREQ(SplitDrive(drive, sizeof drive, "C:\\data"), "\\data");
    EXPECT_STREQ(drive, "C:");
    // Without a drive the buffer is emptied, so the "C:" of the call before does not linger.
    EXPECT_STREQ(SplitDrive(drive, sizeof drive, "\\data"), "\\data");
    EXPECT_STREQ(drive, "");
    // A caller who wants just the rest may pass no buffer at all.
    EXPECT_STREQ(SplitDrive(nullptr, 0, "d:x"), "x");
    // Absolute means a drive and a separator after it: "C:x" lacks the separator and "\x" lacks
    // the drive.
    EXPECT_TRUE(IsAbsolutePath("C:\\x"));
    EXPECT_TRUE(IsAbsolutePath("c:/x"));
    EXPECT_FALSE(IsAbsolutePath("C:x"));
    EXPECT_FALSE(IsAbsolutePath("\\x"));
}

TEST(Paths, ReplaceCharCollapse) {
    char buffer[64];
    ReplaceCharCollapse(buffer, sizeof buffer, "a//b///c/", '/', '\\');
    EXPECT_STREQ(buffer, "a\\b\\c\\");
    // Three bytes hold 'a', one separator and the terminator, so 'b' is dropped.
    ReplaceCharCollapse(buffer, 3, "a//b", '/', '\\');
    EXPECT_STREQ(buffer, "a\\");
}

TEST(Paths, JoinPath) {
    struct Case {
        const char* base;
        const char* relative;
        const char* result;
    };
    // A backslash is added when neither side brings a separator, and one is dropped when both do.
    // An existing slash is kept as it is, a relative part with a drive replaces the base, and an
    // empty base adds no separator.
    const Case cases[] = {
        {"data", "file", "data\\file"}, {"data\\", "\\file", "data\\file"},
        {"data", "C:\\x", "C:\\x"},     {"", "file", "file"},
        {"data", "", "data\\"},         {"data", "/file", "data/file"},
        {"data/", "file", "data/file"},
    };
    for (const Case& c : cases) {
        char buffer[kPathSize];
        EXPECT_TRUE(JoinPath(buffer, c.base, c.relative));
        EXPECT_STREQ(buffer, c.result) << c.base << " + " << c.relative;
    }
    const std::string longBase(300, 'b');
    char buffer[kPathSize];
    // Too long a result answers false but still leaves the first 255 characters, terminated.
    EXPECT_FALSE(JoinPath(buffer, longBase.c_str(), "file"));
    EXPECT_EQ(std::string(buffer), longBase.substr(0, 255));
}

TEST(Paths, DirectoryFileNameAndExtension) {
    // The separator before the file name is dropped unless nothing but separators precedes it,
    // since "\file" lies in "\" and not in an empty directory.
    const std::pair<const char*, const char*> directories[] = {
        {"C:\\data\\file.txt", "C:\\data"},
        {"\\file", "\\"},
        {"\\\\\\file", "\\\\\\"},
        {"C:file", "C:"},
        {"file", ""},
        {"a/b/c", "a/b"},
    };
    for (const auto& [path, directory] : directories) {
        char buffer[kPathSize];
        EXPECT_TRUE(GetDirectory(buffer, path));
        EXPECT_STREQ(buffer, directory) << path;
    }
    char small[4];
    EXPECT_FALSE(GetDirectory(small, sizeof small, "abcdef\\x"));
    EXPECT_STREQ(small, "abc");

    char buffer[kPathSize];
    GetFileName(buffer, sizeof buffer, "C:\\data\\file.txt");
    EXPECT_STREQ(buffer, "file.txt");
    // The colon of a drive ends the directory part just as a separator does.
    GetFileName(buffer, sizeof buffer, "C:file");
    EXPECT_STREQ(buffer, "file");
    // A dot before the last separator belongs to a directory; taking it would give ".old\file".
    EXPECT_TRUE(GetExtension(buffer, "dir.old\\file"));
    EXPECT_STREQ(buffer, "");
    // Only the last dot counts, and the extension includes it.
    EXPECT_TRUE(GetExtension(buffer, "file.tar.gz"));
    EXPECT_STREQ(buffer, ".gz");
    StripExtension(buffer, sizeof buffer, "dir\\file.tar.gz");
    EXPECT_STREQ(buffer, "dir\\file.tar");
    ReplaceExtension(buffer, sizeof buffer, "dir\\file.dds", ".png");
    EXPECT_STREQ(buffer, "dir\\file.png");
    // With no extension to replace the path stays unchanged; nothing is appended.
    ReplaceExtension(buffer, sizeof buffer, "dir.x\\file", ".png");
    EXPECT_STREQ(buffer, "dir.x\\file");
    // Case is ignored, but the whole extension must match: ".wad2" is not ".wad".
    EXPECT_TRUE(HasExtension("a\\B.WAD", ".wad"));
    EXPECT_FALSE(HasExtension("a\\b.wad2", ".wad"));
    EXPECT_STREQ(GetParentAndName("a\\b\\c\\d.txt"), "c\\d.txt");
    // A path with just two parts comes back whole.
    EXPECT_STREQ(GetParentAndName("c\\d.txt"), "c\\d.txt");
    // Lower-cases, turns slashes into backslashes and reduces runs of separators to one.
    NormalizePath(buffer, sizeof buffer, "C:/Data//Sub\\\\File.TXT");
    EXPECT_STREQ(buffer, "c:\\data\\sub\\file.txt");
}

TEST(Paths, RootVariables) {
    char buffer[kPathSize];
    // The $ENV form carries the name in upper case, and %25 is a percent sign in URL encoding. A
    // bare "root" without markers is ordinary text.
    const std::pair<const char*, const char*> forms[] = {
        {"$[root]/x", "C:\\game/x"},    {"${root}/x", "C:\\game/x"},    {"%root%/x", "C:\\game/x"},
        {"$ENV{ROOT}/x", "C:\\game/x"}, {"%25root%25/x", "C:\\game/x"}, {"root/x", "root/x"},
    };
    for (const auto& [path, result] : forms) {
        SubstituteRootVariable(buffer, sizeof buffer, path, "root", "C:\\game");
        EXPECT_STREQ(buffer, result) << path;
    }

    EXPECT_TRUE(
        ConvertRootVariable(buffer, sizeof buffer, "c:/Game/data//x", "C:/game", "root", kPVF_Braces));
    EXPECT_STREQ(buffer, "${root}\\data\\x");
    EXPECT_TRUE(ConvertRootVariable(buffer, sizeof buffer, "C:/game/x", "c:/game", "root", kPVF_Environment));
    EXPECT_STREQ(buffer, "$ENV{ROOT}\\x");
    // A path that already starts with the variable in one form is rewritten in the form asked for.
    EXPECT_TRUE(ConvertRootVariable(buffer, sizeof buffer, "%root%/x", "C:/game", "root", kPVF_Brackets));
    EXPECT_STREQ(buffer, "$[root]\\x");
    // Outside the root the answer is false and the path is copied with its slashes untouched.
    EXPECT_FALSE(ConvertRootVariable(buffer, sizeof buffer, "D:/other", "C:/game", "root", kPVF_Brackets));
    EXPECT_STREQ(buffer, "D:/other");
    // The path lies under the root, so it is the form, 7, that is refused.
    EXPECT_FALSE(ConvertRootVariable(buffer, sizeof buffer, "C:/game/x", "C:/game", "root", 7));
}

} // namespace
