// libFuzzer target of the boot options reader: each input is the text of "boot-options.json",
// in a heap buffer of exactly its length and a NUL, as the reader holds it. Whatever the text,
// every field stays terminated inside itself and every listed name is a plain name.
#include "app/boot/boot_options.h"

#include "core/system/debug_output.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Quiet(const char*) {}

template <size_t N> void CheckTerminated(const char (&field)[N]) {
    if (strnlen(field, N) == N) __builtin_trap();
}

void CheckName(const char* name, size_t size, bool emptyAllowed) {
    if (strnlen(name, size) == size) __builtin_trap();
    if (name[0] == '\0' ? !emptyAllowed : !BootOptions_IsPlainName(name)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    auto text = std::make_unique<char[]>(size + 1);
    if (size != 0) std::memcpy(text.get(), data, size);
    text[size] = '\0';
    auto options = std::make_unique<BootOptions>();
    BootOptions_Parse(text.get(), size, options.get());

    CheckTerminated(options->titleId);
    CheckTerminated(options->contentId);
    CheckTerminated(options->build.appVersion);
    CheckTerminated(options->build.masterVersion);
    CheckTerminated(options->build.codeBranch);
    CheckTerminated(options->build.dataBranch);
    if (options->installChunkCount < 0 || options->installChunkCount > kBootInstallChunkCount)
        __builtin_trap();
    for (int32_t i = 0; i < options->installChunkCount; ++i)
        CheckName(options->installChunks[i], kBootInstallChunkNameSize, false);
    for (const auto* table : {options->patchTexpacks, options->patchLodpacks}) {
        bool ended = false;
        for (int32_t i = 0; i < kBootPatchPackCount; ++i) {
            // Past the first empty name the table holds nothing.
            if (ended && table[i][0] != '\0') __builtin_trap();
            CheckName(table[i], kBootPatchPackNameSize, true);
            ended = ended || table[i][0] == '\0';
        }
    }
    return 0;
}
