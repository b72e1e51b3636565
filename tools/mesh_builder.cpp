/*
 * Reads a line-based mesh description and builds from it the bytes of a "WMSH" mesh and a "WTEX"
 * texture. ParseMeshDesc fills the MeshDesc line by line and holds its numbers to ranges the
 * builders rely on, above all vertex counts that fit 16-bit indices. BuildMesh then chooses by
 * shape: quad, box and torus are computed straight from their sizes, while a listed mesh goes
 * through BuildMeshData. BuildTexture needs nothing but the texture size. A limb of a listed mesh
 * and the box shape share BoxCorners and kBoxFaceCorners, so a change to either moves both.
 */
#include "tools/mesh_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>

namespace tools::mesh {
namespace {

constexpr double kTau = 6.283185307179586;

// Low byte first on any host: 0x01020304 is written as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put32(out, bits);
}

// Returns false so that a caller can report and leave in one statement. The error pointer is
// written without a test and must not be null.
bool Fail(std::string* error, int line, const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// A finite number, the whole word.
bool ReadFloat(const std::string& word, float* value) {
    // from_chars ignores the locale and stops at the first character it cannot use, so at == end
    // is what refuses "1.5x". It does accept "inf" and "nan", which isfinite turns away.
    const char* end = word.data() + word.size();
    const auto [at, ec] = std::from_chars(word.data(), end, *value);
    return ec == std::errc() && at == end && std::isfinite(*value);
}

// Refusing negative numbers keeps -1 free to mean "not given" in a Corner. A leading plus sign and
// a number past int32_t are refused by from_chars.
bool ReadIndex(std::string_view word, int32_t* value) {
    if (word.empty()) return false;
    const char* end = word.data() + word.size();
    const auto [at, ec] = std::from_chars(word.data(), end, *value);
    return ec == std::errc() && at == end && *value >= 0;
}

// "p", "p/t", "p/t/n" or "p//n".
bool ReadCorner(const std::string& word, Corner* corner) {
    std::string_view rest(word);
    std::string_view parts[3];
    int count = 0;
    // Cuts the word at its slashes, keeping empty parts: "7//2" becomes "7", "" and "2" with a
    // count of 3, and "7" alone ends the loop with a count of 1.
    while (count < 3) {
        const size_t slash = rest.find('/');
        parts[count++] = rest.substr(0, slash);
        if (slash == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(slash + 1);
        if (count == 3) return false; // a fourth part
    }
    if (!ReadIndex(parts[0], &corner->position)) return false;
    // An empty texture part is allowed just when a normal follows. "7//2" leaves corner->uv
    // untouched, while "7/" and "7/1/" are refused.
    if (count >= 2 && !(count == 3 && parts[1].empty()) && !ReadIndex(parts[1], &corner->uv)) return false;
    if (count == 3 && !ReadIndex(parts[2], &corner->normal)) return false;
    return true;
}

// A box's 24 corners about the origin, four a face (bottom-left, bottom-right, top-left,
// top-right, as the quad's), each with its texture coordinates before the repeat; the faces wind
// clockwise seen from outside by kBoxFaceCorners.
struct BoxCorner {
    float position[3];
    float uv[2];
};
// Two triangles that share the diagonal from corner 0 to corner 3. With u to the right and v up,
// 0, 3, 1 runs bottom-left, top-right, bottom-right, which is clockwise.
constexpr uint32_t kBoxFaceCorners[6] = {0, 3, 1, 0, 2, 3};
std::array<BoxCorner, 24> BoxCorners(const float size[3]) {
    const float h[3] = {size[0] / 2, size[1] / 2, size[2] / 2};
    // Each face: its outward axis n, then u and v with u x v = n (both unit axes, signed).
    struct Face {
        int n, u, v;
        float sn, su, sv;
    };
    // The signs keep u x v pointing outward; flipping one alone would mirror that face and turn
    // its winding inward. Face 0 looks along +x with u = -z and v = +y, so for a box of 2 x 4 x 6
    // its corner 0 is (1, -2, 3).
    const Face faces[6] = {{0, 2, 1, 1, -1, 1}, {0, 2, 1, -1, 1, 1}, {1, 0, 2, 1, 1, -1},
                           {1, 0, 2, -1, 1, 1}, {2, 0, 1, 1, 1, 1},  {2, 0, 1, -1, -1, 1}};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    std::array<BoxCorner, 24> out{};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k) {
            // Callers index by 4 * face + corner and depend on this order. Corners are not shared
            // between faces, since a position carries different texture coordinates on different
            // faces.
            BoxCorner& c = out[size_t(4 * f + k)];
            const Face& face = faces[f];
            c.position[face.n] = face.sn * h[face.n];
            c.position[face.u] = corners[k][0] * face.su * h[face.u];
            c.position[face.v] = corners[k][1] * face.sv * h[face.v];
            c.uv[0] = (corners[k][0] + 1) / 2;
            // The v coordinate runs downward: 1 at a face's bottom edge, 0 at its top.
            c.uv[1] = (1 - corners[k][1]) / 2;
        }
    return out;
}

// A joint number of a "w" or "limb" line.
bool ReadJoint(const std::string& word, uint8_t* joint) {
    int32_t value = 0;
    // The range is tested on the int32_t, before the cast, so that 256 is refused and does not
    // wrap to joint 0.
    if (!ReadIndex(word, &value) || value >= int32_t{kMaxJoints}) return false;
    *joint = static_cast<uint8_t>(value);
    return true;
}

// Every position so far gets an influence entry once the mesh is skinned; the ones no line
// weighs stay zero (refused at the end).
void StartSkin(MeshDesc* desc) {
    // Calling this again is harmless, as entries already there are kept. Afterwards skin has one
    // entry per position, which the "w" and "limb" lines build on.
    desc->skin.resize(desc->positions.size());
}

// Looking at the first weight is enough: ParseWeights drops zero weights and packs the others from
// slot 0, and a limb puts its 1 there.
bool Weighed(const SkinInfluence& s) {
    return s.weights[0] > 0.0f;
}

// "w <joint> <weight> ...": the latest position's influences.
bool ParseWeights(std::istringstream& words, MeshDesc* desc, int number, std::string* error) {
    std::vector<std::string> w;
    // Gathers at most one word more than allowed, which is enough to notice a line that is too
    // long without storing the rest of it.
    for (std::string word; words >> word && w.size() <= 2 * kMaxInfluences;) w.push_back(word);
    if (w.empty() || w.size() % 2 != 0 || w.size() > 2 * kMaxInfluences)
        return Fail(error, number, "malformed 'w' line");
    if (desc->positions.empty()) return Fail(error, number, "a 'w' line before any 'p' line");
    StartSkin(desc);
    SkinInfluence& s = desc->skin.back();
    // A limb's positions count as weighed, so a "w" line straight after a limb is refused as well.
    if (Weighed(s))
        return Fail(error, number, "a second 'w' line for position " + std::to_string(desc->skin.size() - 1));
    // The line is gathered here and copied to the position's entry at the end, so a refused line
    // leaves that entry unweighed.
    SkinInfluence read;
    float sum = 0.0f;
    uint32_t used = 0;
    std::array<uint8_t, kMaxInfluences> named{};
    for (size_t i = 0; i < w.size(); i += 2) {
        uint8_t joint = 0;
        float weight = 0.0f;
        if (!ReadJoint(w[i], &joint))
            return Fail(error, number, "joint '" + w[i] + "' is not 0.." + std::to_string(kMaxJoints - 1));
        if (!ReadFloat(w[i + 1], &weight) || weight < 0.0f || weight > 1.0f)
            return Fail(error, number, "weight '" + w[i + 1] + "' is not 0..1");
        // Joints named with weight 0 are remembered in this list too, so naming one twice is an
        // error even though its weight is dropped below.
        for (size_t k = 0; k < i / 2; ++k)
            if (named[k] == joint) return Fail(error, number, "joint " + w[i] + " named twice");
        named[i / 2] = joint;
        if (weight == 0.0f) continue;
        read.joints[used] = joint;
        read.weights[used++] = weight;
        sum += weight;
    }
    if (!(sum > 0.0f)) return Fail(error, number, "weights that sum to 0");
    // Scales the weights to a sum of 1: 0.5 and 0.25 become 2/3 and 1/3. The test above keeps a
    // line of zeros from dividing by 0.
    for (uint32_t k = 0; k < used; ++k) read.weights[k] /= sum;
    s = read;
    return true;
}

// "limb <joint> <cx> <cy> <cz> <sx> <sy> <sz>": a box wholly the joint's.
bool ParseLimb(std::istringstream& words, MeshDesc* desc, int number, std::string* error) {
    std::vector<std::string> w;
    for (std::string word; words >> word && w.size() <= 7;) w.push_back(word);
    if (w.size() != 7) return Fail(error, number, "malformed 'limb' line");
    uint8_t joint = 0;
    if (!ReadJoint(w[0], &joint))
        return Fail(error, number, "joint '" + w[0] + "' is not 0.." + std::to_string(kMaxJoints - 1));
    float v[6] = {};
    for (size_t i = 0; i < 6; ++i)
        if (!ReadFloat(w[i + 1], &v[i]))
            return Fail(error, number, "'" + w[i + 1] + "' is not a finite number");
    for (int a = 0; a < 3; ++a) {
        if (!(std::fabs(v[a]) < 1.0e6f)) return Fail(error, number, "a value past 1e6");
        if (!(v[3 + a] > 0.0f && v[3 + a] < 1000.0f))
            return Fail(error, number, "the limb needs 0 < size < 1000");
    }
    // The limits are tested before anything is added, so a refused limb leaves the description
    // unchanged. A limb adds 24 positions, 4 texture coordinates and 12 triangles.
    if (desc->positions.size() + 24 > kMaxListed || desc->uvs.size() + 4 > kMaxListed)
        return Fail(error, number, "more than " + std::to_string(kMaxListed) + " positions");
    if (desc->corners.size() / 3 + 12 > kMaxTriangles)
        return Fail(error, number, "more than " + std::to_string(kMaxTriangles) + " triangles");
    // Has to run before the limb's positions are added: it gives earlier positions their empty
    // entries, and the loop below then adds a position and its entry together. Run afterwards, it
    // would add entries for the limb's positions a second time.
    StartSkin(desc);
    const int32_t firstPosition = static_cast<int32_t>(desc->positions.size());
    const int32_t firstUv = static_cast<int32_t>(desc->uvs.size());
    // v holds the centre in its first three numbers and the size in the last three, hence v + 3
    // here and the sums with v[0] to v[2] below.
    const std::array<BoxCorner, 24> corners = BoxCorners(v + 3);
    SkinInfluence whole;
    whole.joints[0] = joint;
    whole.weights[0] = 1.0f;
    for (const BoxCorner& c : corners) {
        desc->positions.push_back({c.position[0] + v[0], c.position[1] + v[1], c.position[2] + v[2]});
        desc->skin.push_back(whole);
    }
    // The first face's four texture coordinates serve all six faces, because BoxCorners gives the
    // same four to each face.
    for (int k = 0; k < 4; ++k) desc->uvs.push_back({corners[size_t(k)].uv[0], corners[size_t(k)].uv[1]});
    // With 8 positions and no texture coordinates before the limb, corner 3 of face 1 names
    // position 8 + 4 + 3 = 15 and coordinate 3. The -1 says that no normal was given.
    for (int32_t face = 0; face < 6; ++face)
        for (const uint32_t k : kBoxFaceCorners)
            desc->corners.push_back({firstPosition + 4 * face + int32_t(k), firstUv + int32_t(k), -1});
    return true;
}

// A listed mesh's line: "p", "t", "n" or "f" and its words.
bool ParseListedLine(const std::string& keyword, std::istringstream& words, MeshDesc* desc, int number,
                     std::string* error) {
    std::vector<std::string> w;
    for (std::string word; words >> word && w.size() <= 3;) w.push_back(word);
    // An "f" line takes exactly three corners, so a polygon of more sides has to be split into
    // triangles in the text.
    const size_t want = keyword == "t" ? 2 : 3;
    if (w.size() != want) return Fail(error, number, "malformed '" + keyword + "' line");
    if (keyword == "f") {
        if (desc->corners.size() / 3 >= kMaxTriangles)
            return Fail(error, number, "more than " + std::to_string(kMaxTriangles) + " triangles");
        for (const std::string& word : w) {
            Corner c;
            if (!ReadCorner(word, &c)) return Fail(error, number, "malformed corner '" + word + "'");
            // Indices count from 0 and are tested against what has been read so far, so a face
            // must come after the lines it names.
            if (static_cast<size_t>(c.position) >= desc->positions.size() ||
                (c.uv >= 0 && static_cast<size_t>(c.uv) >= desc->uvs.size()) ||
                (c.normal >= 0 && static_cast<size_t>(c.normal) >= desc->normals.size()))
                return Fail(error, number, "corner '" + word + "' names an index out of range");
            desc->corners.push_back(c);
        }
        return true;
    }
    float v[3] = {};
    for (size_t i = 0; i < want; ++i)
        if (!ReadFloat(w[i], &v[i])) return Fail(error, number, "'" + w[i] + "' is not a finite number");
    const size_t count = keyword == "p"   ? desc->positions.size()
                         : keyword == "n" ? desc->normals.size()
                                          : desc->uvs.size();
    if (count >= kMaxListed)
        return Fail(error, number, "more than " + std::to_string(kMaxListed) + " '" + keyword + "' lines");
    if (keyword == "t") {
        desc->uvs.push_back({v[0], v[1]});
        return true;
    }
    // Texture coordinates have already returned and need just be finite; this bound holds for
    // positions and normals.
    for (const float value : v)
        if (!(std::fabs(value) < 1.0e6f)) return Fail(error, number, "a value past 1e6");
    if (keyword == "p") {
        desc->positions.push_back({v[0], v[1], v[2]});
        // Once the mesh is skinned, a new position brings an empty influence entry with it. That
        // keeps skin as long as positions and puts the entry a following "w" line fills at the
        // back.
        if (desc->Skinned()) desc->skin.push_back({});
        return true;
    }
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Normals are stored at unit length: 0 3 4 becomes 0 0.6 0.8. A length near 0 has no usable
    // direction and would divide by almost nothing.
    if (!(length > 1.0e-6f)) return Fail(error, number, "a normal of no length");
    desc->normals.push_back({v[0] / length, v[1] / length, v[2] / length});
    return true;
}

} // namespace

bool ParseMeshDesc(const std::string& text, MeshDesc* desc, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool shape = false;
    while (std::getline(lines, line)) {
        ++number;
        // Measured before the comment is cut off, so a long comment counts towards the limit too.
        if (line.size() > kMaxLineBytes)
            return Fail(error, number, "longer than " + std::to_string(kMaxLineBytes) + " bytes");
        const size_t comment = line.find('#');
        if (comment != std::string::npos) line.resize(comment);
        std::istringstream words(line);
        std::string keyword;
        // Lines that are blank or hold just a comment are skipped but still counted, so the
        // numbers in error messages match the text.
        if (!(words >> keyword)) continue;
        bool read = false;
        const bool listed = keyword == "p" || keyword == "t" || keyword == "n" || keyword == "f" ||
                            keyword == "w" || keyword == "limb";
        if (keyword == "torus" || keyword == "quad" || keyword == "box" || listed) {
            // Listed lines may follow other listed lines, as together they make one mesh. A "p"
            // line after "quad", or "box" after a "p" line, is a second shape.
            if (shape && !(listed && desc->shape == Shape::kListed))
                return Fail(error, number, "a second shape");
        }
        if (listed) {
            const bool parsed = keyword == "w"      ? ParseWeights(words, desc, number, error)
                                : keyword == "limb" ? ParseLimb(words, desc, number, error)
                                                    : ParseListedLine(keyword, words, desc, number, error);
            if (!parsed) return false;
            desc->shape = Shape::kListed;
            shape = true;
            // The listed parsers have taken the words of their line and checked how many there
            // are, so the test for leftover words at the loop's end is passed over.
            continue;
        } else if (keyword == "crease") {
            // When extraction fails, read stays false, the range test is skipped and the line is
            // reported as malformed at the loop's end. The other settings work the same way.
            read = static_cast<bool>(words >> desc->creaseDegrees);
            if (read && !(desc->creaseDegrees >= 0.0f && desc->creaseDegrees <= 180.0f))
                return Fail(error, number, "the crease angle must be 0..180 degrees");
        } else if (keyword == "quad") {
            desc->shape = Shape::kQuad;
            read = static_cast<bool>(words >> desc->quadWidth >> desc->quadHeight);
            shape = read;
            if (read && !(desc->quadWidth > 0.0f && desc->quadWidth < 1000.0f && desc->quadHeight > 0.0f &&
                          desc->quadHeight < 1000.0f))
                return Fail(error, number, "the quad needs 0 < width, height < 1000");
        } else if (keyword == "box") {
            desc->shape = Shape::kBox;
            read = static_cast<bool>(words >> desc->boxSize[0] >> desc->boxSize[1] >> desc->boxSize[2]);
            shape = read;
            for (const float size : desc->boxSize)
                if (read && !(size > 0.0f && size < 1000.0f))
                    return Fail(error, number, "the box needs 0 < size < 1000");
        } else if (keyword == "torus") {
            desc->shape = Shape::kTorus;
            read = static_cast<bool>(words >> desc->majorRadius >> desc->minorRadius);
            shape = read;
            if (read && !(desc->minorRadius > 0.0f && desc->majorRadius > desc->minorRadius &&
                          desc->majorRadius < 1000.0f))
                return Fail(error, number, "the torus needs 0 < minor < major < 1000");
        } else if (keyword == "segments") {
            // At the upper limit of 250 by 250 a torus has 251 * 251 = 63,001 vertices, still
            // within the 65,536 that 16-bit indices can name.
            read = static_cast<bool>(words >> desc->ringSegments >> desc->tubeSegments);
            // Indices are 16-bit.
            if (read && (desc->ringSegments < 3 || desc->tubeSegments < 3 || desc->ringSegments > 250 ||
                         desc->tubeSegments > 250))
                return Fail(error, number, "segments must be 3..250");
        } else if (keyword == "repeat") {
            read = static_cast<bool>(words >> desc->repeatU >> desc->repeatV);
            if (read && !(desc->repeatU > 0.0f && desc->repeatU <= 64.0f && desc->repeatV > 0.0f &&
                          desc->repeatV <= 64.0f))
                return Fail(error, number, "repeats must be in (0, 64]");
        } else if (keyword == "texture") {
            read = static_cast<bool>(words >> desc->textureSize);
            const uint32_t size = desc->textureSize;
            // A power of two shares no bit with the number below it: 256 & 255 is 0, while 300 &
            // 299 is 296. BuildTexture depends on this, since it halves the size down to 1.
            if (read && (size < 1 || size > 1024 || (size & (size - 1)) != 0))
                return Fail(error, number, "the texture size must be a power of two up to 1024");
        } else {
            return Fail(error, number, "unknown keyword '" + keyword + "'");
        }
        std::string rest;
        // Catches both too few words and too many: "quad 1" fails to read, and "quad 1 2 3" leaves
        // a word over.
        if (!read || (words >> rest)) return Fail(error, number, "malformed '" + keyword + "' line");
    }
    if (!shape) return Fail(error, number, "no shape");
    if (desc->shape == Shape::kListed) {
        if (desc->corners.empty()) return Fail(error, number, "a listed mesh without triangles");
        // This has to wait for the end of the text, because a position's "w" line comes after its
        // "p" line. An unskinned mesh has an empty skin, so the loop does nothing for it.
        for (size_t i = 0; i < desc->skin.size(); ++i)
            if (!Weighed(desc->skin[i]))
                return Fail(error, number,
                            "position " + std::to_string(i) + " of a skinned mesh has no weights");
        // Distinct corners become vertices; their count must fit the 16-bit indices.
        if (BuildMeshData(*desc).vertices.size() > kMaxListed)
            return Fail(error, number, "more than " + std::to_string(kMaxListed) + " distinct vertices");
    }
    return true;
}

namespace {

// The layout is the one the other shapes use: the four letters, version, vertex count and index
// count, then five floats a vertex (position, u, v), then 16-bit indices. A quad comes to 16 + 4 *
// 20 + 6 * 2 = 108 bytes.
std::vector<uint8_t> BuildQuad(const MeshDesc& desc) {
    std::vector<uint8_t> out;
    out.insert(out.end(), {'W', 'M', 'S', 'H'});
    Put32(out, kMeshVersion);
    Put32(out, 4);
    Put32(out, 6);
    const float x = desc.quadWidth / 2, y = desc.quadHeight / 2;
    // Each row is x, y, u, v. A 2 x 1 quad with repeats of 3 gets its last corner at (1, 0.5, 0)
    // with texture coordinates (3, 0).
    const float corners[4][4] = {{-x, -y, 0, 1}, {x, -y, 1, 1}, {-x, y, 0, 0}, {x, y, 1, 0}};
    for (const float* c : corners) {
        for (const float value : {c[0], c[1], 0.0f, c[2] * desc.repeatU, c[3] * desc.repeatV})
            PutFloat(out, value);
    }
    // Clockwise seen from +z, as the box's and the torus's faces seen from outside: the front
    // faces +z, the side a text frame's text reads from.
    for (const uint32_t index : {0u, 3u, 1u, 0u, 2u, 3u}) {
        // The largest index is 3, so the high byte of the 16-bit index is 0.
        out.push_back(static_cast<uint8_t>(index));
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> BuildBox(const MeshDesc& desc) {
    std::vector<uint8_t> out;
    out.insert(out.end(), {'W', 'M', 'S', 'H'});
    Put32(out, kMeshVersion);
    Put32(out, 24);
    Put32(out, 36);
    // The repeat applies to each face by itself, whatever the face's size, so a long box shows a
    // stretched texture on its long faces.
    for (const BoxCorner& c : BoxCorners(desc.boxSize))
        for (const float value :
             {c.position[0], c.position[1], c.position[2], c.uv[0] * desc.repeatU, c.uv[1] * desc.repeatV})
            PutFloat(out, value);
    // Clockwise seen from outside, as the torus's faces (the renderer's front faces).
    for (uint32_t face = 0; face < 6; ++face)
        for (const uint32_t index : kBoxFaceCorners) {
            // The last index is 5 * 4 + 3 = 23, which fits the low byte.
            const uint32_t i = face * 4 + index;
            out.push_back(static_cast<uint8_t>(i));
            out.push_back(0);
        }
    return out;
}

} // namespace

// Output depends on the description alone. The counts go ahead of the data they count, so the
// vertices and indices written below must match them exactly.
std::vector<uint8_t> BuildMesh(const MeshDesc& desc) {
    if (desc.shape == Shape::kListed) {
        const MeshData data = BuildMeshData(desc);
        std::vector<uint8_t> out;
        out.insert(out.end(), {'W', 'M', 'S', 'H'});
        Put32(out, kMeshVersion);
        Put32(out, static_cast<uint32_t>(data.vertices.size()));
        Put32(out, static_cast<uint32_t>(data.indices.size()));
        // Position and texture coordinates are what this format holds; a listed mesh's normals and
        // influences are not written here.
        for (const Vertex& v : data.vertices)
            for (const float value : {v.position[0], v.position[1], v.position[2], v.uv[0], v.uv[1]})
                PutFloat(out, value);
        for (const uint16_t index : data.indices) {
            out.push_back(static_cast<uint8_t>(index));
            out.push_back(static_cast<uint8_t>(index >> 8));
        }
        return out;
    }
    if (desc.shape == Shape::kQuad) return BuildQuad(desc);
    if (desc.shape == Shape::kBox) return BuildBox(desc);
    const uint32_t ring = desc.ringSegments, tube = desc.tubeSegments;
    // The extra row and column are the repeated seam: 3 by 3 segments give 16 vertices, and 3 * 3
    // * 6 = 54 indices.
    const uint32_t vertices = (ring + 1) * (tube + 1);
    const uint32_t indices = ring * tube * 6;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'W', 'M', 'S', 'H'});
    Put32(out, kMeshVersion);
    Put32(out, vertices);
    Put32(out, indices);
    // The seams repeat their vertices so that texture coordinates run on without wrapping back.
    for (uint32_t i = 0; i <= ring; ++i) {
        const double theta = kTau * i / ring;
        for (uint32_t j = 0; j <= tube; ++j) {
            const double phi = kTau * j / tube;
            // The distance from the y axis, which the ring runs around. With radii 2 and 0.5 it
            // goes from 2.5 on the outside (phi 0) to 1.5 at the hole (phi of half a turn).
            const double reach = desc.majorRadius + desc.minorRadius * std::cos(phi);
            PutFloat(out, static_cast<float>(reach * std::cos(theta)));
            PutFloat(out, static_cast<float>(desc.minorRadius * std::sin(phi)));
            PutFloat(out, static_cast<float>(reach * std::sin(theta)));
            // The multiplication comes first on purpose of the types: i / ring alone would be an
            // integer division, 0 up to the seam. At i = ring the coordinate reaches repeatU.
            PutFloat(out, static_cast<float>(desc.repeatU * i / ring));
            PutFloat(out, static_cast<float>(desc.repeatV * j / tube));
        }
    }
    auto put16 = [&](uint32_t value) {
        out.push_back(static_cast<uint8_t>(value));
        out.push_back(static_cast<uint8_t>(value >> 8));
    };
    for (uint32_t i = 0; i < ring; ++i)
        for (uint32_t j = 0; j < tube; ++j) {
            // a is the corner at (i, j) and b the one at the same j on the next ring. With tube 4,
            // i 1 and j 2 they are 7 and 12, giving triangles 7, 12, 8 and 8, 12, 13. The repeated
            // seam vertices mean no index has to wrap round.
            const uint32_t a = i * (tube + 1) + j, b = a + tube + 1;
            for (uint32_t index : {a, b, a + 1, a + 1, b, b + 1}) put16(index);
        }
    return out;
}

std::vector<uint8_t> BuildTexture(const MeshDesc& desc) {
    const uint32_t size = desc.textureSize;
    // Counts the levels down to 1 x 1: a size of 256 gives 9, a size of 1 gives 1. The halving
    // loop below adds one level fewer than this, the full-size level being the first.
    uint32_t mips = 1;
    while ((size >> (mips - 1)) > 1) ++mips;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'W', 'T', 'E', 'X'});
    Put32(out, kTextureVersion);
    Put32(out, size);
    Put32(out, size);
    Put32(out, mips);
    std::vector<uint8_t> level(size * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // Sampled at texel centres. The waves run through whole periods across the texture, so
            // its opposite edges join when it repeats.
            const double u = (x + 0.5) / size, v = (y + 0.5) / size;
            uint8_t* texel = &level[(y * size + x) * 4];
            // Red stays within 110-190, green within 75-145 and blue within 60-120, so the casts
            // to a byte need no clamping.
            texel[0] = static_cast<uint8_t>(std::lround(150.0 + 40.0 * std::sin(kTau * u)));
            texel[1] = static_cast<uint8_t>(std::lround(110.0 + 35.0 * std::cos(kTau * v)));
            texel[2] = static_cast<uint8_t>(std::lround(90.0 + 30.0 * std::sin(kTau * (u + v))));
            texel[3] = 255;
        }
    out.insert(out.end(), level.begin(), level.end());
    uint32_t mip = 0;
    for (uint32_t from = size; from > 1; from /= 2) {
        ++mip;
        const uint32_t to = from / 2;
        std::vector<uint8_t> next(to * to * 4);
        for (uint32_t y = 0; y < to; ++y)
            for (uint32_t x = 0; x < to; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    // The bytes widen to int when added, so a sum of up to 4 * 255 = 1020 does not
                    // overflow.
                    auto at = [&](uint32_t sx, uint32_t sy) { return level[(sy * from + sx) * 4 + c]; };
                    const uint32_t sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                         at(2 * x + 1, 2 * y + 1);
                    // Adding 2 rounds to the nearest: 10, 10, 11 and 11 sum to 42 and give 11,
                    // where plain division would give 10.
                    next[(y * to + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
                }
        // Kept before the tint is applied, so the next level averages untinted texels and the tint
        // does not pile up: level 3 is shifted by 24 in red, not by 8 + 16 + 24.
        level = next;
        // Each level is tinted a little further, so that a level chosen wrongly shows in a
        // comparison, while neighbours stay within 8 units for samplers whose level selection
        // is approximate.
        for (size_t i = 0; i < next.size(); i += 4) {
            next[i] = static_cast<uint8_t>(std::min(next[i] + 8 * mip, 255u));
            // Tested before subtracting, because the unsigned difference would wrap round to a
            // huge value instead of stopping at 0.
            next[i + 1] = static_cast<uint8_t>(next[i + 1] > 8 * mip ? next[i + 1] - 8 * mip : 0u);
            next[i + 2] = static_cast<uint8_t>(std::min(next[i + 2] + 4 * mip, 255u));
        }
        // The tinted copy goes into the output, largest level first, while the loop carries on
        // from the untinted one.
        out.insert(out.end(), next.begin(), next.end());
    }
    return out;
}

} // namespace tools::mesh
