/*
 * Checks the version functions and the error texts against the Win32 shim, where a test can choose
 * the version resource and the Windows version reported. The functions keep a reference count and
 * the data they read between calls, so a changed resource is seen only after the count has gone
 * back to zero. Many checks therefore hinge on how many starts came before, failed ones included.
 */
#include "app/boot/version.h"

#include "core/system/process.h"
#include "shim/win32/exception.h"
#include "shim/win32/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Packs two 16-bit numbers into each word, as Windows file versions do. The language and code page
// differ from the program's own, so the product name is found only if the query is built from the
// resource: 0x0407 and 1252 give "040704e4".
void Attach(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision, const char* productName) {
    win32::VersionResource resource{};
    resource.fixed.dwSignature = win32::VS_FFI_SIGNATURE;
    resource.fixed.dwFileVersionMS = (major << 16) | minor;
    resource.fixed.dwFileVersionLS = (build << 16) | revision;
    resource.language = 0x0407;
    resource.codePage = 1252;
    if (productName != nullptr) resource.strings[resource.stringCount++] = {"ProductName", productName};
    win32::SetFileVersionResource(Process_GetImagePath(nullptr), &resource);
}

class Version : public testing::Test {
protected:
    // A test may leave several references behind, and failed starts count too, so the count is run
    // down to zero before the shim is restored.
    void TearDown() override {
        while (ver::shutdown() > 0) {
        }
        win32::SetReportedVersion({10, 0, 19045, 0, 0});
        win32::SetFileVersionResource(nullptr, nullptr);
    }
};

TEST_F(Version, TheGateRefusesWindowsOlderThan10WithItsBox) {
    Attach(1, 2, 3, 4, "Wyrmfall");
    const uint64_t boxes = win32::GetLastMessageBox().count;
    win32::SetReportedVersion({6, 3, 9600, 0, 0});
    EXPECT_FALSE(ver::init());
    const win32::MessageBoxRecord box = win32::GetLastMessageBox();
    EXPECT_EQ(box.count, boxes + 1);
    EXPECT_STREQ(box.caption, "Version Not Supported");
    EXPECT_STREQ(box.text, "You need at least Windows 10.");

    win32::SetReportedVersion({10, 0, 19045, 0, 0});
    EXPECT_TRUE(ver::init());
    EXPECT_TRUE(ver::init()); // counted, nothing read again
    // Three starts raised the count, the refused one among them, so one shutdown leaves 2.
    EXPECT_EQ(ver::shutdown(), 2);
}

TEST_F(Version, TheFileVersionAndItsProductName) {
    Attach(1, 2, 3, 4, "Wyrmfall");
    ASSERT_TRUE(ver::init());
    EXPECT_EQ(ver::getMajorVersion(), 1);
    EXPECT_EQ(ver::getMinorVersion(), 2);
    // Build 3 and revision 4 give 3 x 10000 + 4.
    EXPECT_EQ(ver::getBuildNumber(), 30004);
    EXPECT_STREQ(ver::getVersionString(), "#1.2");
    EXPECT_STREQ(ver::getVersionValue(), "Wyrmfall");
    EXPECT_EQ(ver::shutdown(), 0);
    EXPECT_EQ(ver::getBuildNumber(), 30004); // an accessor initialises again

    // The accessor above took a new reference. Until it is dropped, the block already read would
    // go on answering in place of the new resource.
    while (ver::shutdown() > 0) {
    }
    Attach(1, 2, 3, 4, nullptr); // no "ProductName"
    testing::internal::CaptureStderr();
    EXPECT_STREQ(ver::getVersionValue(), "<failed to get version number>");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "ver::getVersionValue: Failed to get the module version info."),
              std::string::npos);
}

TEST_F(Version, WithoutVersionInformationTheFallbacksHold) {
    win32::SetFileVersionResource(nullptr, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ver::init());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("ver::init(): Failed to get the module version info for ") +
                       Process_GetImagePath(nullptr) +
                       ", The specified resource type cannot be found in the image file.\n");
    // The failed start left the count at 1, so the accessors do not try again and answer with
    // their fallbacks.
    EXPECT_EQ(ver::getBuildNumber(), kUnknownBuildNumber);
    EXPECT_EQ(ver::getMajorVersion(), -1);
    EXPECT_EQ(ver::getMinorVersion(), -1);
    EXPECT_STREQ(ver::getVersionValue(), "<failed to get version value>");

    while (ver::shutdown() > 0) {
    }
    testing::internal::CaptureStderr();
    // With the count at zero the call makes its own attempt to start, and its failure has a
    // different text from the one above.
    EXPECT_STREQ(ver::getVersionValue(), "<failed to initialize resource system>");
    EXPECT_EQ(ver::getMajorVersion(), -1); // the failed start above left the count raised
    testing::internal::GetCapturedStderr();
}

TEST(Win32Error, TextsCutsAndFallbacks) {
    struct Case {
        uint32_t code;
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {5, 64, "Access is denied."},
        {5, 16, "EBUF (0x0000000"}, // the EBUF text, cut to 15 characters
        {0x12345, 64, "Error code 0x00012345"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        EXPECT_STREQ(FormatWin32Error(buffer, c.size, c.code), c.expected) << c.code << " " << c.size;
    }
    Win32ErrorRecord record;
    Win32Error_FromCode(&record, 2);
    EXPECT_EQ(record.code, 2u);
    EXPECT_STREQ(record.message, "The system cannot find the file specified.");
}

} // namespace
