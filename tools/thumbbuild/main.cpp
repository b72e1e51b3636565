// thumbbuild <description> <out.png>: a small picture from a text description, for the sample
// data's save thumbnail. Lines: "size <w> <h>", "fill <r> <g> <b>", "rect <x> <y> <w> <h> <r> <g>
// <b>"; '#' starts a comment. Later lines paint over earlier ones.
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kMaxSide = 1024;

// Three bytes per texel, row by row without padding. A width of 0 means that no size line has been
// read, which main relies on.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    void Paint(int x, int y, int w, int h, int r, int g, int b) {
        // Clips to the picture, so a rectangle may hang over any edge: y = -2 with h = 5 paints
        // rows 0 to 2. A zero or negative w or h paints nothing.
        for (int row = y < 0 ? 0 : y; row < y + h && row < height; ++row)
            for (int column = x < 0 ? 0 : x; column < x + w && column < width; ++column) {
                unsigned char* texel = &rgb[(static_cast<size_t>(row) * width + column) * 3];
                texel[0] = static_cast<unsigned char>(r);
                texel[1] = static_cast<unsigned char>(g);
                texel[2] = static_cast<unsigned char>(b);
            }
    }
};

bool Colour(int r, int g, int b) {
    return r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: thumbbuild <description> <out.png>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "thumbbuild: %s cannot be read\n", argv[1]);
        return 1;
    }
    Picture picture;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Comments are cut before the words are split, so a line holding just a comment counts as
        // blank but still has its number.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb)) continue;
        int v[7] = {};
        // Stays false for an unknown verb, which then ends in the same error as bad numbers.
        bool ok = false;
        if (verb == "size") {
            // The width test allows a single size line, so a later one cannot drop what is already
            // painted.
            ok = static_cast<bool>(words >> v[0] >> v[1]) && v[0] > 0 && v[1] > 0 && v[0] <= kMaxSide &&
                 v[1] <= kMaxSide && picture.width == 0;
            if (ok) {
                picture.width = v[0];
                picture.height = v[1];
                picture.rgb.assign(static_cast<size_t>(v[0]) * v[1] * 3, 0);
            }
        } else if (verb == "fill") {
            // Painting needs a size first; without one the buffer is empty.
            ok = static_cast<bool>(words >> v[0] >> v[1] >> v[2]) && Colour(v[0], v[1], v[2]) &&
                 picture.width > 0;
            if (ok) picture.Paint(0, 0, picture.width, picture.height, v[0], v[1], v[2]);
        } else if (verb == "rect") {
            ok = static_cast<bool>(words >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6]) &&
                 Colour(v[4], v[5], v[6]) && picture.width > 0;
            if (ok) picture.Paint(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        }
        if (!ok) {
            std::fprintf(stderr, "thumbbuild: %s:%d: \"%s\" is not understood\n", argv[1], number,
                         line.c_str());
            return 1;
        }
    }
    if (picture.width == 0) {
        std::fprintf(stderr, "thumbbuild: %s names no size\n", argv[1]);
        return 1;
    }
    // The last argument is the row stride in bytes, width * 3 because rows have no padding. A
    // return of 0 means failure.
    if (stbi_write_png(argv[2], picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3) ==
        0) {
        std::fprintf(stderr, "thumbbuild: %s cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
