/*
 * Loads boot-options.json into one global BootOptions that the rest of the program reads through
 * BootOptions_Get. BootOptions_Read brings the text onto the frame stack, BootOptions_Parse fills
 * a local copy from it, and the copy replaces the global unless the JSON is invalid. A member that
 * is missing or of the wrong type costs only itself: its default stays and parsing goes on, except
 * for the content id, which ends it. BootOptions_HandInstallChunks passes the chunk names on, so
 * it belongs after the read.
 */
#include "app/boot/boot_options.h"

#include "resources/install_groups.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "filesystem/mount.h"
#include "filesystem/sys_file.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using Json = rapidjson::GenericValue<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>>;
using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>>;

constexpr size_t kJsonChunkBytes = 1024;

// Constant-initialised, so these hold the defaults even before dynamic initialisers run.
// Afterwards BootOptions_Read and BootOptions_Reset are what write the options and the result.
constinit BootOptions g_options = {};
constinit eBootOptionsResult g_result = eBootOptionsResult::kDefaults;
// Also written by a direct call of BootOptions_Parse, which doesn't clear it first;
// BootOptions_Read and BootOptions_Reset do. Longer texts are cut to 159 characters.
constinit char g_problem[160] = {};

// The attribute lets the compiler check the arguments against the format as it does for printf.
void SetProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetProblem(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_problem, sizeof g_problem, format, args);
    va_end(args);
}

// Copies at most size - 1 bytes (a text is cut to its field, as the format allows for these).
void CopyCut(char* destination, size_t size, const Json& value) {
    // Stops at an embedded NUL as well as at the string's end. With a size of 8, a text of 10
    // characters becomes 7 characters and the terminator; size must be at least 1.
    size_t length = strnlen(value.GetString(), value.GetStringLength());
    if (length >= size) length = size - 1;
    std::memcpy(destination, value.GetString(), length);
    destination[length] = '\0';
}

// The caller must pass a JSON object. The result points into the document and is valid only while
// that lives; null means the member is absent.
const Json* Member(const Json& object, const char* name) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() ? &it->value : nullptr;
}

void ReadString(const Json& object, const char* name, char* destination, size_t size) {
    const Json* value = Member(object, name);
    if (value == nullptr) {
        tb::DebugPrintf("boot-options.json: \"build-info\" has no \"%s\"; the default stays\n", name);
        return;
    }
    if (!value->IsString()) {
        tb::DebugPrintf("boot-options.json: \"%s\" is not a string; the default stays\n", name);
        return;
    }
    CopyCut(destination, size, *value);
}

void ReadInt(const Json& object, const char* name, int32_t* destination) {
    const Json* value = Member(object, name);
    if (value == nullptr) {
        tb::DebugPrintf("boot-options.json: \"build-info\" has no \"%s\"; the default stays\n", name);
        return;
    }
    // Also refuses a number that is out of range or has a fraction, such as 3000000000 or 1.5.
    if (!value->IsInt()) {
        tb::DebugPrintf("boot-options.json: \"%s\" is not a 32-bit integer; the default stays\n", name);
        return;
    }
    *destination = value->GetInt();
}

// A name that goes into a path is taken whole or not at all: a cut name could name another file.
bool TakeName(const char* member, const Json& element, char* destination, size_t size) {
    if (!element.IsString()) {
        tb::DebugPrintf("boot-options.json: an element of \"%s\" is not a string; it is passed over\n",
                        member);
        return false;
    }
    const size_t length = element.GetStringLength();
    if (length >= size || std::strlen(element.GetString()) != length) {
        tb::DebugPrintf("boot-options.json: \"%.*s\" in \"%s\" is longer than %zu characters; it is passed "
                        "over\n",
                        static_cast<int>(length > 64 ? 64 : length), element.GetString(), member, size - 1);
        return false;
    }
    // An empty name is let through because the callers give it a meaning: the chunk list skips it,
    // a pack list ends at it.
    if (length != 0 && !BootOptions_IsPlainName(element.GetString())) {
        tb::DebugPrintf("boot-options.json: \"%s\" in \"%s\" is not a plain name; it is passed over\n",
                        element.GetString(), member);
        return false;
    }
    // The extra byte is the terminator. The refusals above return before this, so they leave the
    // destination untouched.
    std::memcpy(destination, element.GetString(), length + 1);
    return true;
}

void ReadBuildInfo(const Json& root, BootBuildInfo* build) {
    const Json* info = Member(root, "build-info");
    if (info == nullptr) return;
    if (!info->IsObject()) {
        tb::DebugPrintf("boot-options.json: \"build-info\" is not an object; the defaults stay\n");
        return;
    }
    ReadString(*info, "app-version", build->appVersion, sizeof build->appVersion);
    ReadString(*info, "master-version", build->masterVersion, sizeof build->masterVersion);
    ReadInt(*info, "major-version", &build->majorVersion);
    ReadInt(*info, "minor-version", &build->minorVersion);
    ReadInt(*info, "patch-version", &build->patchVersion);
    ReadInt(*info, "build-id", &build->buildId);
    ReadInt(*info, "wad-pack-id", &build->wadPackId);
    ReadInt(*info, "code-changelist", &build->codeChangelist);
    ReadInt(*info, "data-changelist", &build->dataChangelist);
    ReadString(*info, "code-branch", build->codeBranch, sizeof build->codeBranch);
    ReadString(*info, "data-branch", build->dataBranch, sizeof build->dataBranch);
    // Says that the object was there, not that its members were good: it is set even when each of
    // them kept its default.
    build->present = true;
}

void ReadInstallChunks(const Json& root, BootOptions* options) {
    const Json* chunks = Member(root, "drellow-chunks");
    if (chunks == nullptr || chunks->IsNull()) return; // the default chunk list
    if (!chunks->IsArray()) {
        tb::DebugPrintf("boot-options.json: \"drellow-chunks\" is neither an array nor null; the default "
                        "chunk list is used\n");
        return;
    }
    // Set before the elements are looked at, so an empty array, or one whose names are all
    // refused, still replaces the default list with no chunks.
    options->installChunksGiven = true;
    for (const Json& element : chunks->GetArray()) {
        // Checked before the slot is taken, which keeps the index below inside the table.
        if (options->installChunkCount == kBootInstallChunkCount) {
            tb::DebugPrintf("boot-options.json: \"drellow-chunks\" holds more than %d names; the rest are "
                            "passed over\n",
                            kBootInstallChunkCount);
            break;
        }
        // The name is written into the next free slot but counts only if it isn't empty; otherwise
        // the following name overwrites it. The array ["a", "", "b"] gives "a" and "b" with a
        // count of 2.
        char* slot = options->installChunks[options->installChunkCount];
        if (TakeName("drellow-chunks", element, slot, kBootInstallChunkNameSize) && slot[0] != '\0')
            ++options->installChunkCount;
    }
}

// No count is handed back. The table was zeroed beforehand, so a reader finds the end at the first
// empty row or at the table's full length.
void ReadPackList(const Json& root, const char* member, char (*table)[kBootPatchPackNameSize]) {
    const Json* list = Member(root, member);
    if (list == nullptr) return;
    if (!list->IsArray()) {
        tb::DebugPrintf("boot-options.json: \"%s\" is not an array; the table stays empty\n", member);
        return;
    }
    int32_t count = 0;
    for (const Json& element : list->GetArray()) {
        if (count == kBootPatchPackCount) {
            tb::DebugPrintf("boot-options.json: \"%s\" holds more than %d names; the rest are passed over\n",
                            member, kBootPatchPackCount);
            break;
        }
        // A refused name doesn't advance the count, so the next one takes its row and the table
        // has no gaps.
        if (!TakeName(member, element, table[count], kBootPatchPackNameSize)) continue;
        // Unlike in the chunk list, ["a", "", "b"] gives "a" alone here.
        if (table[count][0] == '\0') break; // an empty name ends the list
        ++count;
    }
}

} // namespace

const BootOptions& BootOptions_Get() {
    return g_options;
}

eBootOptionsResult BootOptions_LastResult() {
    return g_result;
}

const char* BootOptions_LastProblem() {
    return g_problem;
}

// The defaults are all zero bytes: empty texts, false flags and zero counts. BootOptions must
// therefore stay a plain structure that can be cleared and copied this way.
void BootOptions_SetDefaults(BootOptions* options) {
    std::memset(options, 0, sizeof(*options));
}

void BootOptions_Reset() {
    BootOptions_SetDefaults(&g_options);
    g_result = eBootOptionsResult::kDefaults;
    g_problem[0] = '\0';
}

bool BootOptions_IsPlainName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    // The cast matters for bytes of 0x80 and up, as in UTF-8 names: as signed chars they would be
    // negative and count as control characters. "pack/1" and "c:pack" are refused.
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\' || *c == ':' || static_cast<unsigned char>(*c) < 0x20) return false;
    return true;
}

// Writes to `options` and the problem text but not to the global options. The defaults go in
// first, so an early return leaves later fields at zero. The text is bounded by `length`.
eBootOptionsResult BootOptions_Parse(const char* text, size_t length, BootOptions* options) {
    BootOptions_SetDefaults(options);
    // Declared before the document, so it is destroyed after the document whose values live in it.
    rapidjson::MemoryPoolAllocator<> allocator(kJsonChunkBytes);
    JsonDocument document(&allocator);
    // Iterative: nesting depth costs heap from the pool, never stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text, length);
    if (document.HasParseError()) {
        SetProblem("not valid JSON: %s at byte %zu", rapidjson::GetParseError_En(document.GetParseError()),
                   document.GetErrorOffset());
        return eBootOptionsResult::kInvalid;
    }
    if (!document.IsObject()) {
        SetProblem("the text is not a JSON object");
        return eBootOptionsResult::kInvalid;
    }

    const Json* isPackage = Member(document, "is-package");
    // Only a JSON true counts; 1 or the string "true" reads as false.
    options->isPackage = isPackage != nullptr && isPackage->IsTrue();

    const Json* contentId = Member(document, "content-id");
    // Each buffer is one byte larger than its width in the sscanf format, for the terminator.
    // Platform and key are read only to check the form.
    char platform[7];
    char title[10];
    char key[17];
    // The order protects the calls: GetString needs a string, and IsString needs a member.
    // "ABCDEF-GHIJ12345_00-0123456789ABCDEF" fills the three fields with 6, 9 and 16 characters,
    // so sscanf returns 3. A key shorter than 16 characters matches too, and text after the key is
    // not looked at.
    const char* problem = contentId == nullptr     ? "is missing"
                          : !contentId->IsString() ? "is not a string"
                          : std::sscanf(contentId->GetString(), "%6s-%9s_00-%16s", platform, title, key) != 3
                              ? "does not have the form PPPPPP-TTTTTTTTT_00-KKKKKKKKKKKKKKKK"
                              : nullptr;
    if (problem != nullptr) {
        // The package flag is already set at this point and survives. The reason goes to the log
        // only, not to the problem text.
        tb::DebugPrintf("boot-options.json: \"content-id\" %s; nothing after it is read\n", problem);
        return eBootOptionsResult::kContentIdNoMatch;
    }
    std::memcpy(options->titleId, title, sizeof title);
    CopyCut(options->contentId, sizeof options->contentId, *contentId);

    (void)Member(document, "enable-trophies"); // accepted and ignored
    ReadBuildInfo(document, &options->build);
    ReadInstallChunks(document, options);
    ReadPackList(document, "patch-texpacks", options->patchTexpacks);
    ReadPackList(document, "patch-lodpacks", options->patchLodpacks);
    return eBootOptionsResult::kRead;
}

// A failure leaves the global options as they were, so after an earlier successful read the
// defaults come back only through BootOptions_Reset.
void BootOptions_Read() {
    g_problem[0] = '\0';
    char path[kMountPathSize];
    if (!sysBuildHostPath(path, sizeof path, "exec", "boot-options", ".json")) {
        g_result = eBootOptionsResult::kMissing;
        return;
    }
    sysFile file;
    if (!file.OpenPath(path, kSysFileSynchronous, kAsyncFileDefaultQueue) || !file.IsReady()) {
        // Only a missing file is the silent default; anything else in its place was logged.
        g_result = file.error == ENOENT ? eBootOptionsResult::kMissing : eBootOptionsResult::kUnreadable;
        SetProblem("%s", file.error == EISDIR   ? "it is a directory"
                         : file.error == EINVAL ? "it is not a regular file"
                                                : std::strerror(file.error));
        return;
    }
    const uint64_t size = file.GetSize();
    FrameStackAllocator* stack = FrameStack_Current();
    // Without a frame stack the room is 0, so the check below fails for any size and the null
    // stack is never allocated from.
    const uint64_t room = stack != nullptr ? stack->capacity - static_cast<uint64_t>(stack->offset) : 0;
    // One byte for the terminator and 16 for aligning the block: a file of 1000 bytes needs 1017
    // free.
    if (size + 1 + 16 > room) {
        tb::DebugPrintf("BootOptions_Read: \"%s\" (%llu bytes) does not fit the frame stack (%llu bytes "
                        "free); the defaults stay\n",
                        path, static_cast<unsigned long long>(size), static_cast<unsigned long long>(room));
        file.Close();
        g_result = eBootOptionsResult::kUnreadable;
        SetProblem("%llu bytes do not fit the frame stack", static_cast<unsigned long long>(size));
        return;
    }
    // Taken before the allocation, so the restore at the end gives the text's space back on both
    // the failed and the successful path.
    FrameStackBookmark bookmark = FrameStackBookmark_Take(stack);
    auto* text = static_cast<char*>(FrameStack_Alloc(stack, static_cast<uint32_t>(size + 1), 16));
    // An empty file skips the read and counts as complete; its empty text then fails to parse and
    // gives kInvalid.
    const uint64_t read = size != 0 ? file.Read(text, 0, size, 0, 0) : 0;
    if (read != size) {
        tb::DebugPrintf("BootOptions_Read: \"%s\": %llu of %llu bytes read (error %d); the defaults stay\n",
                        path, static_cast<unsigned long long>(read), static_cast<unsigned long long>(size),
                        file.error);
        g_result = eBootOptionsResult::kUnreadable;
        SetProblem("%llu of %llu bytes could be read", static_cast<unsigned long long>(read),
                   static_cast<unsigned long long>(size));
    } else {
        text[size] = '\0';
        // A local copy, so invalid JSON can't wipe the global options. Its fields are copies of
        // the text, not pointers into it, and outlast the bookmark's restore.
        BootOptions parsed;
        g_result = BootOptions_Parse(text, size, &parsed);
        // Invalid JSON leaves the defaults; a content id that does not match keeps what came
        // before it (the package flag).
        if (g_result != eBootOptionsResult::kInvalid) g_options = parsed;
    }
    FrameStackBookmark_Restore(&bookmark);
    file.Close();
}

void BootOptions_HandInstallChunks() {
    const BootOptions& options = BootOptions_Get();
    // Tests whether an array was given, not whether it has names: an empty array builds zero
    // groups, while a missing or null member loads the list file.
    if (!options.installChunksGiven) {
        if (!InstallGroups_Load())
            tb::DebugPrintf("BootOptions: no install group list \"%s\"; no groups are listed\n",
                            kInstallGroupListFile);
        return;
    }
    // Only the first installChunkCount entries are set, and the parser never counts past the table
    // size. The pointers lead into the global options, so they stay valid after this returns,
    // until those are read again or reset.
    const char* names[kBootInstallChunkCount];
    for (int32_t i = 0; i < options.installChunkCount; ++i) names[i] = options.installChunks[i];
    InstallGroups_Build(names, options.installChunkCount);
}
