// libFuzzer target of the command line: the input is split at its NUL bytes into arguments
// (at most 16). "--replay" is dropped, so the fuzzer names no files. A line that parses holds
// its counts within their ranges and its texts point at its own arguments.
#include "app/boot/program_entry.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsOneOf(const char* text, const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (text == argument.c_str()) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments{"wyrmfall"};
    std::string current;
    for (size_t i = 0; i <= size && arguments.size() < 17; ++i) {
        if (i < size && data[i] != 0) {
            current.push_back(static_cast<char>(data[i]));
            continue;
        }
        if (current != "--replay") arguments.push_back(current);
        current.clear();
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    CommandLine line;
    if (!CommandLine_Parse(static_cast<int>(argv.size()), argv.data(), &line)) return 0;
    if (line.frames < 0 || line.fpsLimit < -1 || line.captureCount < 0 ||
        line.captureCount > kMostPresentCaptures)
        __builtin_trap();
    for (int i = 0; i < line.captureCount; ++i)
        if (line.capture[i].count > 100000000 || (line.capture[i].fromLevel && line.capture[i].count == 0))
            __builtin_trap();
    // Either no frame size or one the device draws.
    if ((line.frameWidth == 0) != (line.frameHeight == 0) ||
        (line.frameWidth != 0 && (line.frameWidth < 64 || line.frameHeight < 64 || line.frameWidth > 16384 ||
                                  line.frameHeight > 16384)))
        __builtin_trap();
    if ((line.level != nullptr && !IsOneOf(line.level, arguments)) ||
        (line.saveDir != nullptr && !IsOneOf(line.saveDir, arguments)) || line.replay != nullptr)
        __builtin_trap();
    return 0;
}
