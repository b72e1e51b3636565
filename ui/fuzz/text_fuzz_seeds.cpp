// Seeds of the text fuzz targets: "font <dir>" writes the small font asset and a 2 x 2 glyph
// texture, "markup <dir>" texts with every kind of markup (four leading control bytes each).
#include "ui/fuzz/text_fuzz_font.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool Write(const std::string& path, const void* bytes, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string dir = argv[2];
    if (std::strcmp(argv[1], "font") == 0) {
        const auto font = TextFuzz_FontBytes();
        uint8_t texture[20 + 16] = {'W', 'T', 'E', 'X', 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
        std::memset(texture + 20, 0xFF, 16);
        return Write(dir + "/font", font.data(), font.size()) &&
                       Write(dir + "/texture", texture, sizeof texture)
                   ? 0
                   : 1;
    }
    const char* texts[] = {
        "\x00\x00\x01\x30"
        "AVA <*lw=3 tw=2>a\\tb\\t|\\n\\x{41}\\x42 [*v] </x></> end\\",
        "\x04\x00\x01\x08"
        "one two three four five six seven\neight nine",
        "\x00\x00\xF1\xC8"
        "a\nb\nc\nd\ne",
        "\xFF\xFF\x00\x10"
        "\xD7\x90\xD7\x91 AB \xE4\xB8\x80\xE4\xB8\x80.",
    };
    int index = 0;
    for (const char* text : texts) {
        const size_t size = 4 + std::strlen(text + 4);
        if (!Write(dir + "/markup" + std::to_string(index++), text, size)) return 1;
    }
    return 0;
}
