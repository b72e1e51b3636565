/*
 * Answers the crash handler's calls with 1 without doing their work, and writes the arguments of
 * the start call into one static record. The reader hands out that record's address, so it is read
 * after the start call; before that it is all zeros with a call count of 0.
 */
#include "app/tests/brx_recorder.h"

#include <cstring>

#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

BrxRecordedStart g_start;

// Cuts the text to size - 1 characters and ends it here, because strncpy writes no terminator when
// the text fills the space. Null is kept as "(null)", distinct from an empty string.
void Copy(char* out, size_t size, const char* text) {
    if (text == nullptr) text = "(null)";
    std::strncpy(out, text, size - 1);
    out[size - 1] = '\0';
}

} // namespace

RECORDER_EXPORT const BrxRecordedStart* brx_recorder_start() {
    return &g_start;
}

RECORDER_EXPORT int brx_start_handler(const char* libraryFolder, const char* dumpFolder,
                                      const char* uploadUrl, const char* locale, const char* productName,
                                      const char* iconFile, const char* const* attachments, uint64_t value0,
                                      uint64_t value1, uint64_t value2, uint64_t value3, bool (*callback)(),
                                      uint64_t value4, int32_t count) {
    ++g_start.calls;
    Copy(g_start.libraryFolder, sizeof g_start.libraryFolder, libraryFolder);
    Copy(g_start.dumpFolder, sizeof g_start.dumpFolder, dumpFolder);
    Copy(g_start.uploadUrl, sizeof g_start.uploadUrl, uploadUrl);
    Copy(g_start.locale, sizeof g_start.locale, locale);
    Copy(g_start.productName, sizeof g_start.productName, productName);
    Copy(g_start.iconFile, sizeof g_start.iconFile, iconFile);
    g_start.attachmentCount = 0;
    // Stops at a null list, a null or empty entry, or after four: {"a", "b", ""} gives a count of
    // 2. Texts from an earlier, longer call stay in the slots past the count.
    for (int i = 0; attachments != nullptr && i < 4 && attachments[i] != nullptr && attachments[i][0] != '\0';
         ++i)
        Copy(g_start.attachments[g_start.attachmentCount++], sizeof g_start.attachments[0], attachments[i]);
    const uint64_t values[5] = {value0, value1, value2, value3, value4};
    std::memcpy(g_start.values, values, sizeof values);
    g_start.callbackGiven = callback != nullptr;
    g_start.count = count;
    return 1;
}

RECORDER_EXPORT int brx_notify_handler(const void*) {
    return 1;
}

RECORDER_EXPORT int brx_add_memory_region(const void*, uint64_t) {
    return 1;
}

RECORDER_EXPORT int brx_add_user_data(const char*, const char*) {
    return 1;
}

RECORDER_EXPORT int brx_cancel_handler() {
    return 1;
}
