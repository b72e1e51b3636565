/*
 * Checks how a folder, a name and a suffix become one host path below the mount root, and how
 * overlays, the configuration text and the environment change that path. Build() carries most of
 * the path checks by turning a refusal into a fixed text that compares like a path. The fixture
 * tests start the file system first, because root and overlays come from a mount table that is
 * filled at the start and shared. A test that needs another configuration stops the file system
 * before starting it again. The configuration test needs no start: it hands tables of its own to
 * the line handler.
 */
#include "filesystem/ini_reader.h"
#include "filesystem/mount.h"
#include "filesystem/resource_path.h"
#include "filesystem/sys_file.h"

#include "core/system/process.h"
#include "file_test_support.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using filetest::FileSystemTest;
using filetest::TempFolder;
using filetest::WriteBytes;

// The buffer is deliberately not initialised: on a refusal the empty string can only come from
// sysBuildHostPath(), which must terminate it even when it fails. The returned text has no slash
// at its start, so it never equals an expected host path.
std::string Build(const char* folder, const char* name, const char* suffix) {
    char path[kMountPathSize];
    if (!sysBuildHostPath(path, sizeof path, folder, name, suffix)) {
        EXPECT_STREQ(path, "");
        return "<refused>";
    }
    return path;
}

using MountTest = FileSystemTest;

TEST_F(MountTest, HostPathsWithoutOverlays) {
    Start();
    const std::string root = root_.Path();
    // Backslashes turn into slashes, and the folder's trailing separator merges with the one that
    // joins the name. The next case has no trailing separator and gets one.
    EXPECT_EQ(Build("exec\\wad\\PC_LE\\", "R_System", ".wad"), root + "/exec/wad/PC_LE/R_System.wad");
    EXPECT_EQ(Build("exec", "boot-options.json", ""), root + "/exec/boot-options.json");
    EXPECT_EQ(Build("", "shot", ".png"), root + "/shot.png");
    // Runs of mixed separators collapse to one slash, and a slash inside the name stays as a
    // subfolder: "exec//dc\\" and "a/b" give exec/dc/a/b.
    EXPECT_EQ(Build("exec//dc\\\\", "a/b", ".dcb"), root + "/exec/dc/a/b.dcb");
    // Host-absolute names and folders are host paths already: only the separators change.
    EXPECT_EQ(Build("", "/srv/pictures\\shot", ".png"), "/srv/pictures/shot.png");
    EXPECT_EQ(Build("/srv/banks\\", "english", ".sbp"), "/srv/banks/english.sbp");

    struct Refused {
        const char* folder;
        const char* name;
        const char* suffix;
    };
    // A path that Linux allows fits; one past PATH_MAX is refused, never cut.
    const std::string fits(250, 'n');
    // The last component is 250 + 4 = 254 characters, one below the 255 that Linux allows for a
    // single file name.
    EXPECT_EQ(Build("exec\\wad\\PC_LE\\", fits.c_str(), ".wad"), root + "/exec/wad/PC_LE/" + fits + ".wad");
    const std::string longName(kMountPathSize, 'n');
    // Any ".." is refused, not just one that leaves the root: exec plus "..\secret" would still
    // end inside it. The rule holds for the folder, the name and the suffix alike. Drive letters
    // are refused in folder and name, since they would name a place outside the mount.
    const Refused refused[] = {
        {"exec\\..\\..", "passwd", ""}, {"exec", "..\\secret", ""},
        {"exec", "x", "/../y"},         {"C:\\Games", "x", ""},
        {"exec", "D:/x", ""},           {"exec\\wad\\PC_LE\\", longName.c_str(), ".wad"},
    };
    for (const Refused& r : refused) EXPECT_EQ(Build(r.folder, r.name, r.suffix), "<refused>") << r.name;

    // The part below the root, "/exec/boot-options.json", is 23 characters by itself, so 16 bytes
    // cannot hold the path whatever the root is. The result must be empty and not a cut path.
    char small[16];
    EXPECT_FALSE(sysBuildHostPath(small, sizeof small, "exec", "boot-options.json", ""));
    EXPECT_STREQ(small, "");

    // The two failures differ. A path that is not below /app0 leaves the buffer as it was, while
    // one below it that contains ".." empties the buffer. Callers therefore have to test the
    // result and not the text.
    char resolved[kMountPathSize] = "unchanged";
    EXPECT_FALSE(sysResolveHostPath(resolved, "/other/x"));
    EXPECT_STREQ(resolved, "unchanged");
    EXPECT_FALSE(sysResolveHostPath(resolved, "/app0/exec/../../etc/passwd"));
    EXPECT_STREQ(resolved, "");
}

TEST_F(MountTest, OverlaysResolveByOrderAndWritableOnesNeedTheFile) {
    // Only the writable folder gets a file. The opaque overlays point at empty folders, which
    // shows that they are chosen without looking for the file.
    TempFolder a, b, writable, c, d;
    WriteBytes(writable / "Here.TXT", "from the writable overlay");
    std::string configuration = "version=1\n";
    // Appends the four lines that describe overlay n, with "/host" put before the source folder as
    // the configuration demands. Nothing is parsed until Start() receives the collected text.
    auto overlay = [&configuration](int n, const char* type, const TempFolder& source, const char* prefix,
                                    int order) {
        configuration += "overlay" + std::to_string(n) + "type=" + type + "\n";
        configuration += "overlay" + std::to_string(n) + "src=/host" + source.Path() + "\n";
        configuration += "overlay" + std::to_string(n) + "dst=" + prefix + "\n";
        configuration += "overlay" + std::to_string(n) + "order=" + std::to_string(order) + "\n";
    };
    // The order number decides, not the overlay number: 1 is asked before 3, and 3 before 5. The
    // types are spelled in different cases because their case does not matter.
    overlay(1, "OPAQUE", a, "/app0/exec/", 5);
    overlay(2, "opaque", b, "/app0/exec/", 3);
    overlay(3, "Writable", writable, "/app0/exec/", 1);
    overlay(4, "OPAQUE", c, "/app0/data/", 2);
    overlay(5, "OPAQUE", d, "/app0/data/", 2);
    Start(configuration);

    // The path keeps the spelling that was asked for, although the file on disk is Here.TXT.
    // Whoever opens it has to ignore case again, as the open at the end of this test does.
    EXPECT_EQ(Build("exec", "here.txt", ""), writable.Path() + "/here.txt"); // found ignoring case
    // The writable overlay with order 1 is asked first but has no such file, so the search goes on
    // to order 3.
    EXPECT_EQ(Build("exec", "there.txt", ""), b.Path() + "/there.txt");      // lowest order, opaque
    EXPECT_EQ(Build("data", "x", ".bin"), c.Path() + "/x.bin");              // equal orders: first overlay
    EXPECT_EQ(Build("other", "y", ""), root_.Path() + "/other/y");

    sysFile file;
    // Kind 0 looks directly below exec, so the name passes through the writable overlay. The 25
    // bytes are the length of the text written there, which proves which file was opened.
    ASSERT_TRUE(file.Open("here.txt", kSysFileSynchronous, 0, 1));
    EXPECT_EQ(file.GetSize(), 25u);
}

TEST(MountConfiguration, EachFailedLineChangesOnlyWhatItsKeyAllows) {
    sysMountTable table{};
    // A known root makes it visible that the refused app0 lines below change nothing.
    std::strcpy(table.root, "/start");
    struct Line {
        const char* name;
        const char* value;
        // What the handler returns: 0 for a refused line, 1 otherwise. A key that means nothing
        // also gives 1, so an unknown key does not count as a failed line.
        int accepted;
    };
    // Overlay numbers start at 1, so 0 is refused, and 9 is past the end. Overlay 1 gets nothing
    // but refused or meaningless lines, overlay 2 gets the good ones, and the checks after the
    // loop compare the two.
    const Line lines[] = {
        {"version", "2", 0},
        {"overlay9type", "OPAQUE", 0},
        {"overlay0src", "/host/x", 0},
        {"overlay1type", "SIDEWAYS", 0},
        {"overlay1dst", "/elsewhere/", 0},
        {"overlay1dst", "/app0/a/../../b/", 0},
        {"overlay1src", "C:\\Games", 0},
        {"app0", "relative/folder", 0},
        {"app0", "/host/srv/game/../etc", 0},
        {"overlay1src", "/host/srv/mods/exec/../up", 0},
        {"overlay1", "x", 1},
        {"overlay2typo", "x", 1},
        {"unknown", "1", 1},
        {"version", "1", 1},
        {"overlay2type", "WRITABLE", 1},
        {"overlay2order", "-7", 1},
        {"overlay2src", "/host/srv\\mods//", 1},
        {"overlay2dst", "/app0/exec\\wad\\", 1},
    };
    for (const Line& line : lines)
        EXPECT_EQ(sysMountConfigHandler(&table, "", line.name, line.value), line.accepted) << line.name;
    EXPECT_STREQ(table.root, "/start");
    // Overlay 1 of the configuration is index 0 of the table, and overlay 2 is index 1.
    EXPECT_EQ(table.overlays[0].type, kMOT_None);
    EXPECT_STREQ(table.overlays[0].prefix, "");
    EXPECT_STREQ(table.overlays[0].source, "");
    EXPECT_EQ(table.overlays[1].type, kMOT_Writable);
    EXPECT_EQ(table.overlays[1].order, -7);
    // The source loses its "/host" and its trailing separators, while the destination below keeps
    // exactly one. The prefix thus ends at a folder boundary and cannot match a folder whose name
    // merely begins alike.
    EXPECT_STREQ(table.overlays[1].source, "/srv/mods");
    EXPECT_STREQ(table.overlays[1].prefix, "/app0/exec/wad/");

    // Through the reader: the first failed line is reported and the rest still applies; each
    // failed line is logged with what is wrong with it.
    sysMountTable parsed{};
    const std::string text = "version = 2\n[Mounts]\napp0 = /host/srv/game\noverlay3src /host/x\n";
    testsupport::LogCapture log;
    EXPECT_EQ(
        Ini_ParseText(text.data(), text.size(), &sysMountConfigHandler, &parsed, &sysMountConfigLineFailed),
        1);
    EXPECT_STREQ(parsed.root, "/srv/game");
    EXPECT_TRUE(log.Contains("line 1 \"version = 2\" names a version other than 1; the line is ignored"))
        << log.All();
    EXPECT_TRUE(log.Contains("line 4 \"overlay3src /host/x\" has no '=' or ':'")) << log.All();
    // The mark stays in the table so that an overlay known only in part can be switched off at the
    // start.
    EXPECT_EQ(parsed.overlays[2].refused, 1) << "a broken line of overlay 3 marks it";
}

TEST_F(MountTest, TheRootComesFromPubPathTheConfigurationOrTheExecutable) {
    TempFolder other;
    // The two trailing slashes must be gone from the stored root, or paths joined to it would hold
    // double separators.
    setenv("PUB_PATH", (root_.Path() + "//").c_str(), 1);
    sysStartFileSystem();
    EXPECT_EQ(std::string(sysGetMountTable().root), root_.Path());
    sysStopFileSystem();

    // The configuration is found below the folder that PUB_PATH names, and its app0 line then
    // moves the root elsewhere. The configuration therefore wins over the variable.
    WriteBytes(root_ / "exec/Configuration.PCPATH", "app0=/host" + other.Path() + "\n");
    Start();
    EXPECT_EQ(std::string(sysGetMountTable().root), other.Path());
    sysStopFileSystem();
    // The test stopped the file system itself, so the fixture's flag is cleared by hand to match.
    started_ = false;

    // With neither source left, the root is the folder of the executable: /a/bin/tests would give
    // /a/bin.
    unsetenv("PUB_PATH");
    sysStartFileSystem();
    std::string executable = Process_GetImagePath(nullptr);
    EXPECT_EQ(std::string(sysGetMountTable().root), executable.substr(0, executable.rfind('/')));
    sysStopFileSystem();
}

TEST_F(MountTest, AnOverlayWithARefusedOrMissingLineIsSwitchedOffWithAMessage) {
    TempFolder source;
    // A valid source line, shared by the cases that test some other line, so that the source is
    // not what they fail on.
    const std::string src = "overlay1src=/host" + source.Path() + "\n";
    // The long lines exceed the limit of 300 as whole lines: "overlay1dst=" and "/app0/" are 18
    // characters before the 300 of the folder name and its slash, 319 together.
    const struct {
        const char* name;
        std::string lines;
        const char* said;
    } cases[] = {
        {"no source", "overlay1dst=/app0/exec/\n", "overlay 1 has no source folder"},
        {"source line too long", "overlay1src=/host/" + std::string(300, 's') + "\noverlay1dst=/app0/exec/\n",
         "is longer than 300 characters"},
        {"source of the wrong form", "overlay1src=/srv/mods\noverlay1dst=/app0/exec/\n",
         "is not \"/host\" followed by"},
        {"destination refused", src + "overlay1dst=/etc/\n", "is not a mount path below"},
        {"destination line too long", src + "overlay1dst=/app0/" + std::string(300, 'd') + "/\n",
         "overlay 1 has a line that was refused"},
        {"type refused", src + "overlay1type=SIDEWAYS\noverlay1type=OPAQUE\n",
         "is neither WRITABLE nor OPAQUE"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, made before Start(), so that the messages checked come from
        // this start and not from an earlier case.
        testsupport::LogCapture log;
        Start("version=1\noverlay1type=OPAQUE\n" + c.lines);
        EXPECT_EQ(sysGetMountTable().overlays[0].type, kMOT_None) << c.name;
        EXPECT_EQ(Build("exec", "x", ".bin"), root_.Path() + "/exec/x.bin")
            << c.name << ": the mount root, not the current folder";
        EXPECT_TRUE(log.Contains(c.said)) << c.name << ": " << log.All();
        EXPECT_TRUE(log.Contains("it is switched off")) << c.name;
        sysStopFileSystem();
        started_ = false;
    }
    // A complete overlay stays on; a key of no meaning is said to be ignored.
    testsupport::LogCapture log;
    Start("version=1\noverlay1type=OPAQUE\n" + src + "overlay1dst=/app0/exec/\nmystery=1\n");
    EXPECT_EQ(sysGetMountTable().overlays[0].type, kMOT_Opaque);
    EXPECT_EQ(Build("exec", "x", ".bin"), source.Path() + "/x.bin");
    EXPECT_TRUE(log.Contains("\"mystery\" is not a key of the mount configuration")) << log.All();
}

TEST_F(MountTest, WithoutAMountRootTheFileSystemDoesNotStart) {
    // One character too many for a path: no root, rather than paths from the current folder.
    setenv("PUB_PATH", ("/" + std::string(kMountPathSize, 'p')).c_str(), 1);
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(sysStartFileSystem());
        EXPECT_TRUE(log.Contains("PUB_PATH does not fit a mount root")) << log.All();
    }
    // A failed start must leave nothing half running: no worker, and an empty root that makes path
    // building refuse.
    EXPECT_FALSE(AsyncFile_IsWorkerRunning());
    EXPECT_STREQ(sysGetMountTable().root, "");
    EXPECT_EQ(Build("exec", "boot-options.json", ""), "<refused>") << "no path from the current folder";

    // Long roots that Linux allows work; a relative one is taken from the current folder once.
    TempFolder deep;
    // Each round adds a slash and 60 characters, so no single name comes near the limit of 255
    // while the whole path ends at 600 characters or a little more.
    std::string longRoot = deep.Path();
    while (longRoot.size() < 600) longRoot += "/" + std::string(60, 'd');
    std::filesystem::create_directories(longRoot);
    setenv("PUB_PATH", longRoot.c_str(), 1);
    ASSERT_TRUE(sysStartFileSystem());
    EXPECT_EQ(std::string(sysGetMountTable().root), longRoot);
    EXPECT_EQ(Build("exec", "boot-options.json", ""), longRoot + "/exec/boot-options.json");
    sysStopFileSystem();

    char current[kMountPathSize];
    ASSERT_NE(getcwd(current, sizeof current), nullptr);
    // Nothing here creates this folder, and the start succeeds all the same.
    setenv("PUB_PATH", "relative/root", 1);
    ASSERT_TRUE(sysStartFileSystem());
    EXPECT_EQ(std::string(sysGetMountTable().root), std::string(current) + "/relative/root");
    sysStopFileSystem();
}

TEST_F(MountTest, ResourceKindsChooseFolderAndExtension) {
    Start();
    const std::string root = root_.Path();
    struct Case {
        uint32_t kind;
        const char* expected;
    };
    // The name keeps its case in each row. Cinematics and debug files get no extension and no
    // PC_LE folder.
    const Case cases[] = {
        {kWRK_Wad, "/exec/wad/PC_LE/R_Name.wad"},
        {kWRK_Cinematic, "/exec/cinematics/R_Name"},
        {kWRK_TexturePack, "/exec/wad/PC_LE/R_Name.texpack"},
        {kWRK_TexturePackToc, "/exec/wad/PC_LE/R_Name.texpack.toc"},
        {kWRK_Ls, "/exec/wad/PC_LE/R_Name.ls"},
        {kWRK_LodPack, "/exec/wad/PC_LE/R_Name.lodpack"},
        {kWRK_LodPackToc, "/exec/wad/PC_LE/R_Name.lodpack.toc"},
        {kWRK_Ss, "/exec/wad/PC_LE/R_Name.ss"},
        {kWRK_As, "/exec/wad/PC_LE/R_Name.as"},
        {kWRK_Dcb, "/exec/dc/PC_LE/R_Name.dcb"},
        {kWRK_SoundBank, "/exec/wad/PC_LE/soundbanks/R_Name.sbp"},
        {kWRK_Debug, "/exec/debug/R_Name"},
        {kWRK_WaypointDb, "/exec/wad/PC_LE/R_Name.wypdb"},
        {kWRK_WaypointSm, "/exec/wad/PC_LE/R_Name.wypsm"},
        {kWRK_VoiceSoundBank, "/exec/wad/PC_LE/soundbanks/R_Name.sbp"}, // no voice language chosen
        {0, "/exec/R_Name"},
        {kWRK_Wad | kWRK_TexturePack, "/exec/R_Name"}, // two kinds at once: the plain rule
    };
    size_t rows = 0;
    wadResourceKindTable(&rows);
    // Fifteen single kinds are tried above, one more than the table has rows. Adding a row changes
    // this count and calls for a path in the cases too.
    EXPECT_EQ(rows, 14u);
    for (const Case& c : cases) {
        char path[kMountPathSize];
        ASSERT_TRUE(wadBuildResourcePath("R_Name", path, sizeof path, c.kind)) << c.kind;
        EXPECT_EQ(std::string(path), root + c.expected) << c.kind;
    }

    // Resource names come from data: only relative names without ".." pass.
    for (const char* name : {"", "/etc/passwd", "\\share\\x", "C:x", "/host/srv/x", "..", "a/../../b"}) {
        char path[kMountPathSize] = "x";
        // Kind 0 has to refuse these names as well. It uses the plain rule, which by itself
        // accepts host paths, as the calls at the end show.
        EXPECT_FALSE(wadBuildResourcePath(name, path, sizeof path, kWRK_Wad)) << name;
        EXPECT_FALSE(wadBuildResourcePath(name, path, sizeof path, 0)) << name;
        EXPECT_STREQ(path, "");
    }
    char path[kMountPathSize];
    EXPECT_TRUE(wadBuildResourcePath("english(us)\\bank", path, sizeof path, kWRK_SoundBank));
    EXPECT_EQ(std::string(path), root + "/exec/wad/PC_LE/soundbanks/english(us)/bank.sbp");

    // The plain rule itself passes host paths, for callers that hold one.
    EXPECT_TRUE(wadBuildPlainPath(path, sizeof path, "/srv/shots/one.png"));
    EXPECT_STREQ(path, "/srv/shots/one.png");
    // Unlike in the configuration, "/host" is kept here as an ordinary folder name.
    EXPECT_TRUE(wadBuildPlainPath(path, sizeof path, "/host/srv/x"));
    EXPECT_STREQ(path, "/host/srv/x");
    EXPECT_FALSE(wadBuildPlainPath(path, sizeof path, "/srv/../etc"));
    // The path needs 19 bytes with its terminator, so 8 are refused.
    EXPECT_FALSE(wadBuildPlainPath(path, 8, "/srv/shots/one.png"));
}

} // namespace
