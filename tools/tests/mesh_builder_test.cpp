/*
 * Tests the mesh description language and the meshes and textures built from it. Descriptions are
 * parsed into a MeshDesc, or a default one is used, and the results are checked either as file
 * bytes from BuildMesh and BuildTexture or as vertices and indices from BuildMeshData. The parser
 * tests compare exact messages with their line numbers. The geometry tests recompute normals and
 * winding from the positions, so a change of vertex layout, index order or winding shows up here.
 */
#include "tools/mesh_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Reads a 32-bit field at byte `at`, which needs four bytes left in the vector. The tests use it
// for the header: in a mesh the vertex count is at 8 and the index count at 12; in a texture the
// mip count is at 16.
uint32_t MeshBuilderLe32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value; // the host is little-endian
}

// Lines count from 1, and comment lines count too. A fault that shows only once the text has
// ended, such as a description without a shape, is reported with the last line's number.
TEST(MeshBuilder, DescriptionsOutOfRangeOrMalformedAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error; // empty: accepted
    } cases[] = {
        {"# comment\ntorus 1 0.5 # trailing\nsegments 4 3\nrepeat 2 1\ntexture 8\n", ""},
        {"segments 4 4\n", "line 1: no shape"},
        {"torus 1 0.5\nsphere 1\n", "line 2: unknown keyword 'sphere'"},
        {"torus 1\n", "line 1: malformed 'torus' line"},
        {"torus 1 0.5 2\n", "line 1: malformed 'torus' line"},
        {"torus 0.5 1\n", "line 1: the torus needs 0 < minor < major < 1000"},
        {"torus 1 nan\n", "line 1: malformed 'torus' line"},
        {"torus 1 0.5\nsegments 2 8\n", "line 2: segments must be 3..250"},
        {"torus 1 0.5\nsegments 251 8\n", "line 2: segments must be 3..250"},
        {"torus 1 0.5\nrepeat 0 1\n", "line 2: repeats must be in (0, 64]"},
        {"torus 1 0.5\ntexture 48\n", "line 2: the texture size must be a power of two up to 1024"},
        {"torus 1 0.5\ntexture 2048\n", "line 2: the texture size must be a power of two up to 1024"},
        {"quad 4 0.75\n", ""},
        {"quad 0 1\n", "line 1: the quad needs 0 < width, height < 1000"},
        {"quad 1\n", "line 1: malformed 'quad' line"},
        {"quad 1 1\ntorus 1 0.5\n", "line 2: a second shape"},
        {"box 12 1 12\n", ""},
        {"box 1 0 1\n", "line 1: the box needs 0 < size < 1000"},
        {"box 1 1\n", "line 1: malformed 'box' line"},
    };
    // Both checks are needed: the result says whether the text was accepted, and the message must
    // be empty for an accepted text and match to the letter for a refused one.
    for (const Case& c : cases) {
        tools::mesh::MeshDesc desc;
        std::string error;
        EXPECT_EQ(tools::mesh::ParseMeshDesc(c.text, &desc, &error), c.error[0] == '\0') << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The largest torus the description allows still has 16-bit indices, all naming vertices; the
// seams' repeated vertices sit where the first ones are, with the texture run on to the repeat.
TEST(MeshBuilder, MeshesIndexTheirVerticesAndTexturesCarryTheirMipChain) {
    // The two ends of the allowed segment range. At 250 the mesh has 251 * 251 = 63001 vertices,
    // which a 16-bit index can still name; at 3 it has 16 vertices and 54 indices.
    for (uint32_t segments : {3u, 250u}) {
        tools::mesh::MeshDesc desc;
        desc.ringSegments = desc.tubeSegments = segments;
        desc.repeatU = 3.0f;
        const std::vector<uint8_t> mesh = tools::mesh::BuildMesh(desc);
        ASSERT_EQ(std::memcmp(mesh.data(), "WMSH", 4), 0);
        const uint32_t vertices = MeshBuilderLe32(mesh, 8), indices = MeshBuilderLe32(mesh, 12);
        EXPECT_EQ(vertices, (segments + 1) * (segments + 1));
        EXPECT_LE(vertices, 65536u);
        EXPECT_EQ(indices, segments * segments * 6);
        // A 16-byte header, 20 bytes a vertex and 2 bytes an index. With 3 segments that is 16 +
        // 320 + 108 = 444 bytes.
        ASSERT_EQ(mesh.size(), 16 + vertices * 20u + indices * 2u);
        const size_t indexStart = 16 + vertices * 20u;
        for (uint32_t i = 0; i < indices; ++i)
            ASSERT_LT(uint32_t{mesh[indexStart + 2 * i]} | uint32_t{mesh[indexStart + 2 * i + 1]} << 8,
                      vertices);
        // A vertex is five floats: components 0 to 2 are the position, 3 and 4 the texture
        // coordinates. The copy avoids reading a float through a byte pointer.
        auto vertex = [&](uint32_t index, int component) {
            float value;
            std::memcpy(&value, &mesh[16 + index * 20 + component * 4], 4);
            return value;
        };
        // Each ring holds segments + 1 vertices, because the tube's seam repeats its first one.
        // With 3 segments the closing ring starts at vertex 12 of 16.
        const uint32_t last = segments * (segments + 1); // the first vertex of the closing ring
        // The closing ring is a full turn from the first, so its positions may differ by rounding
        // and get a tolerance. Its texture coordinate must not wrap to 0: it has to reach the
        // repeat of 3, or the last strip would run backwards through the texture.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(vertex(last, c), vertex(0, c), 1e-5f);
        EXPECT_FLOAT_EQ(vertex(last, 3), 3.0f);
    }
    tools::mesh::MeshDesc desc;
    desc.textureSize = 8;
    const std::vector<uint8_t> texture = tools::mesh::BuildTexture(desc);
    ASSERT_EQ(std::memcmp(texture.data(), "WTEX", 4), 0);
    EXPECT_EQ(MeshBuilderLe32(texture, 8), 8u);
    EXPECT_EQ(MeshBuilderLe32(texture, 16), 4u); // 8, 4, 2, 1
    // The chain goes down to a single texel: 64 + 16 + 4 + 1 = 85 texels of 4 bytes after the
    // 20-byte header make 360 bytes.
    EXPECT_EQ(texture.size(), 20u + (64 + 16 + 4 + 1) * 4);
}

// A quad's four corners in a text frame's order (bottom-left, bottom-right, top-left,
// top-right) in the xy plane, its two triangles facing +z.
TEST(MeshBuilder, AQuadIsFourCornersInFrameOrderFacingPlusZ) {
    tools::mesh::MeshDesc desc;
    std::string error;
    ASSERT_TRUE(tools::mesh::ParseMeshDesc("quad 4 0.75\n", &desc, &error)) << error;
    const std::vector<uint8_t> mesh = tools::mesh::BuildMesh(desc);
    ASSERT_EQ(MeshBuilderLe32(mesh, 8), 4u);
    ASSERT_EQ(MeshBuilderLe32(mesh, 12), 6u);
    ASSERT_EQ(mesh.size(), 16 + 4 * 20u + 6 * 2u);
    auto vertex = [&](uint32_t index, int component) {
        float value;
        std::memcpy(&value, &mesh[16 + index * 20 + component * 4], 4);
        return value;
    };
    // The quad is centred on the origin, so 4 by 0.75 gives x of -2 and 2 and y of -0.375 and
    // 0.375. The second texture coordinate runs downwards: 1 on the bottom edge, 0 on the top.
    const float corners[4][5] = {
        {-2, -0.375f, 0, 0, 1}, {2, -0.375f, 0, 1, 1}, {-2, 0.375f, 0, 0, 0}, {2, 0.375f, 0, 1, 0}};
    for (uint32_t v = 0; v < 4; ++v)
        for (int c = 0; c < 5; ++c) EXPECT_FLOAT_EQ(vertex(v, c), corners[v][c]) << v << ", " << c;
    for (uint32_t t = 0; t < 2; ++t) {
        uint32_t i[3];
        // Takes just the low byte of each 16-bit index, which is enough while the indices stay
        // below 4. The index data starts after the header and four vertices, at 16 + 80.
        for (uint32_t k = 0; k < 3; ++k) i[k] = mesh[16 + 80 + 2 * (3 * t + k)];
        // Both edges start at the triangle's first corner. As the quad lies in the xy plane, the z
        // part of their cross product alone gives the winding: edges (0, 0.75) and (4, 0) yield 0
        // * 0 - 0.75 * 4 = -3, which is clockwise from +z.
        const float ax = vertex(i[1], 0) - vertex(i[0], 0), ay = vertex(i[1], 1) - vertex(i[0], 1);
        const float bx = vertex(i[2], 0) - vertex(i[0], 0), by = vertex(i[2], 1) - vertex(i[0], 1);
        // Clockwise seen from +z: the renderer's front faces, as the box's and the torus's.
        EXPECT_LT(ax * by - ay * bx, 0.0f) << "triangle " << t << " faces +z";
    }
}

} // namespace

// A box's faces lie on its sides and wind clockwise seen from outside, as the torus's: every
// triangle's right-handed normal points at the centre, along the face's own axis.
TEST(MeshBuilder, BoxFacesWindAsTheTorus) {
    tools::mesh::MeshDesc desc;
    std::string error;
    ASSERT_TRUE(tools::mesh::ParseMeshDesc("box 12 1 4\n", &desc, &error)) << error;
    const std::vector<uint8_t> mesh = tools::mesh::BuildMesh(desc);
    // Each of the six faces has four corners of its own, 24 in all rather than the 8 of a shared
    // cube, and two triangles, which makes 36 indices.
    ASSERT_EQ(MeshBuilderLe32(mesh, 8), 24u);
    ASSERT_EQ(MeshBuilderLe32(mesh, 12), 36u);
    auto at = [&](uint32_t index, int c) {
        float value;
        std::memcpy(&value, &mesh[16 + index * 20 + c * 4], 4);
        return value;
    };
    // Half of each size in the description, 12, 1 and 4, since the box is centred on the origin.
    const float half[3] = {6.0f, 0.5f, 2.0f};
    for (uint32_t t = 0; t < 12; ++t) {
        uint32_t i[3];
        // One byte an index is enough for 24 vertices. A box with more than 256 would need both
        // bytes, as the torus test reads them.
        for (int k = 0; k < 3; ++k) i[k] = mesh[16 + 24 * 20 + (t * 3 + k) * 2];
        float e1[3], e2[3], centre[3];
        for (int c = 0; c < 3; ++c) {
            e1[c] = at(i[1], c) - at(i[0], c);
            e2[c] = at(i[2], c) - at(i[0], c);
            centre[c] = (at(i[0], c) + at(i[1], c) + at(i[2], c)) / 3;
        }
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        // With the box around the origin, a triangle's centroid also serves as its outward
        // direction. A negative dot product means that the right-handed normal points inwards, so
        // the corners run clockwise for a viewer outside.
        EXPECT_LT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0f) << t;
        // The normal's largest component names the axis the face is square to. On that axis the
        // corner must lie at half the box's size: a face whose normal runs along y has its corners
        // at y of 0.5 or -0.5.
        int axis = 0;
        for (int c = 1; c < 3; ++c)
            if (std::fabs(n[c]) > std::fabs(n[axis])) axis = c;
        EXPECT_NEAR(std::fabs(at(i[0], axis)), half[axis], 1e-6f) << t;
    }
}

// The torus winds its faces clockwise seen from outside: the convention the box follows.
TEST(MeshBuilder, TorusFacesWindClockwiseFromOutside) {
    // Nothing is parsed here: a default MeshDesc already describes a torus, and its major radius
    // is used again below to find the tube's centre line.
    const tools::mesh::MeshDesc desc;
    const std::vector<uint8_t> mesh = tools::mesh::BuildMesh(desc);
    const uint32_t vertices = MeshBuilderLe32(mesh, 8), indices = MeshBuilderLe32(mesh, 12);
    auto at = [&](uint32_t index, int c) {
        float value;
        std::memcpy(&value, &mesh[16 + index * 20 + c * 4], 4);
        return value;
    };
    // Samples every 37th triangle. The step is odd, so the sampled numbers alternate between even
    // and odd and take in both triangles of the quads; an even step would keep to one of them.
    for (uint32_t t = 0; t < indices / 3; t += 37) {
        uint32_t i[3];
        for (int k = 0; k < 3; ++k) {
            // The offset depends on the vertex count, and both index bytes are joined, low byte
            // first, because a torus may have more vertices than one byte can name.
            const size_t at16 = 16 + vertices * 20u + (t * 3 + k) * 2;
            i[k] = uint32_t{mesh[at16]} | uint32_t{mesh[at16 + 1]} << 8;
        }
        float e1[3], e2[3], c[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = at(i[1], k) - at(i[0], k);
            e2[k] = at(i[2], k) - at(i[0], k);
            c[k] = (at(i[0], k) + at(i[1], k) + at(i[2], k)) / 3;
        }
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float r = std::sqrt(c[0] * c[0] + c[2] * c[2]);
        // Outwards on a torus is away from the tube's centre line, not from the origin, or the
        // inner side would fail. The nearest point of that line is the centroid's xz direction
        // scaled to the major radius: with a major radius of 1 and a centroid 1.3 from the y axis,
        // the horizontal part is 0.3 outwards; at 0.7 it is 0.3 towards the axis.
        const float out[3] = {c[0] - c[0] / r * desc.majorRadius, c[1], c[2] - c[2] / r * desc.majorRadius};
        EXPECT_LT(n[0] * out[0] + n[1] * out[1] + n[2] * out[2], 0.0f) << t;
    }
}

namespace {

// The listed form's reader: every refusal names its line and why.
TEST(MeshBuilder, ListedMeshesRefuseMalformedLinesIndicesNaNAndCounts) {
    const std::string triangle = "p 0 0 0\np 1 0 0\np 0 1 0\n";
    std::string manyPositions;
    // The <= makes one line more than the limit, and the message must name that line: 65536 for a
    // limit of 65535.
    for (uint32_t i = 0; i <= tools::mesh::kMaxListed; ++i) manyPositions += "p 0 0 0\n";
    std::string manyTriangles = triangle;
    for (uint32_t i = 0; i <= tools::mesh::kMaxTriangles; ++i) manyTriangles += "f 0 1 2\n";
    std::string manyLimbs;
    // A limb is a box of 12 triangles. 16384 / 12 is 1365 in whole numbers, which still fits with
    // 16380 triangles; the loop writes 1366 limbs, and the last would bring the total to 16392.
    for (uint32_t i = 0; i <= tools::mesh::kMaxTriangles / 12; ++i) manyLimbs += "limb 1 0 0 0 1 1 1\n";
    struct Case {
        std::string text;
        std::string error; // empty: accepted
    } cases[] = {
        {triangle + "t 0 0\nn 0 0 2\nf 0/0/0 1//0 2/0 # a comment\ncrease 30\n", ""},
        {triangle + "f 0 1\n", "line 4: malformed 'f' line"},
        {triangle + "f 0 1 2 0\n", "line 4: malformed 'f' line"},
        {triangle + "f 0 1 3\n", "line 4: corner '3' names an index out of range"},
        {triangle + "f 0/0 1 2\n", "line 4: corner '0/0' names an index out of range"},
        {triangle + "n 0 0 1\nf 0//1 1 2\n", "line 5: corner '0//1' names an index out of range"},
        {triangle + "f 0 -1 2\n", "line 4: malformed corner '-1'"},
        {triangle + "f 0/0/0/0 1 2\n", "line 4: malformed corner '0/0/0/0'"},
        {triangle + "f 0x 1 2\n", "line 4: malformed corner '0x'"},
        {"p 0 nan 0\n", "line 1: 'nan' is not a finite number"},
        {"p 0 0 inf\n", "line 1: 'inf' is not a finite number"},
        {"t 0.5 1e40\n", "line 1: '1e40' is not a finite number"},
        {"p 0 0 1e7\n", "line 1: a value past 1e6"},
        {"p 0 0\n", "line 1: malformed 'p' line"},
        {"n 0 0 0\n", "line 1: a normal of no length"},
        {triangle, "line 3: a listed mesh without triangles"},
        {"torus 1 0.5\n" + triangle, "line 2: a second shape"},
        {triangle + "f 0 1 2\nbox 1 1 1\n", "line 5: a second shape"},
        {triangle + "f 0 1 2\ncrease 190\n", "line 5: the crease angle must be 0..180 degrees"},
        {"# " + std::string(tools::mesh::kMaxLineBytes, 'x') + "\n", "line 1: longer than 1024 bytes"},
        {manyPositions, "line 65536: more than 65535 'p' lines"},
        {manyTriangles, "line 16388: more than 16384 triangles"},
        // A skinned mesh's weights: after their position, one to four distinct joints, and every
        // position weighed.
        {"p 0 0 0\nw 0 1\np 1 0 0\nw 1 0.25 2 0.75\np 0 1 0\nw 3 1 4 0\nf 0 1 2\n", ""},
        {"w 0 1\n" + triangle, "line 1: a 'w' line before any 'p' line"},
        {"p 0 0 0\nw 0\n", "line 2: malformed 'w' line"},
        {"p 0 0 0\nw 0 1 1 0 2 0 3 0 4 0\n", "line 2: malformed 'w' line"},
        {"p 0 0 0\nw 256 1\n", "line 2: joint '256' is not 0..255"},
        {"p 0 0 0\nw -1 1\n", "line 2: joint '-1' is not 0..255"},
        {"p 0 0 0\nw 0 1.5\n", "line 2: weight '1.5' is not 0..1"},
        {"p 0 0 0\nw 0 nan\n", "line 2: weight 'nan' is not 0..1"},
        {"p 0 0 0\nw 2 0 2 1\n", "line 2: joint 2 named twice"},
        {"p 0 0 0\nw 0 0 1 0\n", "line 2: weights that sum to 0"},
        {"p 0 0 0\nw 0 1\nw 1 1\n", "line 3: a second 'w' line for position 0"},
        {"p 0 0 0\nw 0 1\np 1 0 0\np 0 1 0\nw 0 1\nf 0 1 2\n",
         "line 6: position 1 of a skinned mesh has no weights"},
        {"limb 2 0 1 0 0.2 0.5 0.2\nlimb 3 0 1.5 0 0.2 0.2 0.2\ncrease 30\n", ""},
        {"limb 2 0 1 0 0.2 0.5\n", "line 1: malformed 'limb' line"},
        {"limb 2 0 1 0 0.2 0 0.2\n", "line 1: the limb needs 0 < size < 1000"},
        {"limb 2 0 inf 0 0.2 0.2 0.2\n", "line 1: 'inf' is not a finite number"},
        {"limb 2 0 2e6 0 0.2 0.2 0.2\n", "line 1: a value past 1e6"},
        {"limb 999 0 0 0 1 1 1\n", "line 1: joint '999' is not 0..255"},
        {triangle + "f 0 1 2\nlimb 1 0 0 0 1 1 1\n", "line 5: position 0 of a skinned mesh has no weights"},
        {"torus 1 0.5\nlimb 1 0 0 0 1 1 1\n", "line 2: a second shape"},
        {manyLimbs, "line 1366: more than 16384 triangles"},
    };
    for (const Case& c : cases) {
        tools::mesh::MeshDesc desc;
        std::string error;
        // Only the first 80 characters go into a failure message, because the texts made for the
        // limits run to hundreds of thousands of characters.
        EXPECT_EQ(tools::mesh::ParseMeshDesc(c.text, &desc, &error), c.error.empty()) << c.text.substr(0, 80);
        EXPECT_EQ(error, c.error) << c.text.substr(0, 80);
    }
}

// A torus listed by its positions alone, each shared by the four quads around it: the smooth
// normals the builder makes follow the analytic ones (away from the tube's centre line), and
// so do the generated torus's, whose seams repeat their vertices.
TEST(MeshBuilder, SmoothNormalsOfATorusFollowTheAnalyticNormals) {
    const float major = 0.65f, minor = 0.28f;
    const uint32_t ring = 24, tube = 12;
    // Neighbouring faces turn by 30 degrees around the tube (360 / 12) and by at most 15 along the
    // ring. Both are below 45, so no edge counts as sharp and a position's normal can average the
    // faces around it.
    std::string text = "crease 45\n";
    const double tau = 6.283185307179586;
    for (uint32_t i = 0; i < ring; ++i)
        for (uint32_t j = 0; j < tube; ++j) {
            // theta goes round the ring and phi round the tube. `reach` is the distance from the y
            // axis. The position for (i, j) gets index i * tube + j, which the faces below rely
            // on.
            const double theta = tau * i / ring, phi = tau * j / tube;
            const double reach = major + minor * std::cos(phi);
            text += "p " + std::to_string(reach * std::cos(theta)) + " " +
                    std::to_string(minor * std::sin(phi)) + " " + std::to_string(reach * std::sin(theta)) +
                    "\n";
        }
    for (uint32_t i = 0; i < ring; ++i)
        for (uint32_t j = 0; j < tube; ++j) {
            // The remainders close both seams on the first positions instead of repeating them. %
            // and * bind alike from the left, so for i = 23 and j = 0 this is (24 % 24) * 12 + 0 =
            // 0.
            const uint32_t a = i * tube + j, b = (i + 1) % ring * tube + j;
            const uint32_t a1 = i * tube + (j + 1) % tube, b1 = (i + 1) % ring * tube + (j + 1) % tube;
            // This corner order is clockwise seen from outside, as in the generated torus. The
            // reverse would turn the computed normals inwards and make the dot products below
            // negative.
            text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(a1) + "\n";
            text += "f " + std::to_string(a1) + " " + std::to_string(b) + " " + std::to_string(b1) + "\n";
        }
    tools::mesh::MeshDesc listed, generated;
    std::string error;
    ASSERT_TRUE(tools::mesh::ParseMeshDesc(text, &listed, &error)) << error;
    ASSERT_TRUE(tools::mesh::ParseMeshDesc("torus 0.65 0.28\nsegments 24 12\n", &generated, &error)) << error;
    for (const tools::mesh::MeshDesc* desc : {&listed, &generated}) {
        const tools::mesh::MeshData mesh = tools::mesh::BuildMeshData(*desc);
        // The listed torus shares its seams and keeps 24 * 12 = 288 vertices; the generated one
        // repeats them and has 25 * 13 = 325.
        EXPECT_EQ(mesh.vertices.size(), desc == &listed ? ring * tube : (ring + 1) * (tube + 1));
        double worst = 1.0;
        for (const tools::mesh::Vertex& v : mesh.vertices) {
            const float* p = v.position;
            const double reach = std::sqrt(double{p[0]} * p[0] + double{p[2]} * p[2]);
            // The vector from the tube's centre line to the vertex, which is the analytic normal
            // before scaling. At (0.93, 0, 0) the reach is 0.93, and taking off the major radius
            // of 0.65 leaves 0.28, the minor radius.
            double d[3] = {p[0] - p[0] * major / reach, p[1], p[2] - p[2] * major / reach};
            const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double dot = (d[0] * v.normal[0] + d[1] * v.normal[1] + d[2] * v.normal[2]) / length;
            // Keeps the smallest cosine, that is the largest angle between a built normal and the
            // analytic one, so that a single check after the loop covers the whole mesh.
            worst = std::min(worst, dot);
            EXPECT_NEAR(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2],
                        1.0, 1e-5);
        }
        // Within 2 degrees everywhere (a face's normal is 15 degrees off at its corners).
        EXPECT_GT(worst, std::cos(2.0 * tau / 360.0)) << (desc == &listed ? "listed" : "generated");
    }
}

// Corners with their own normals keep them; the crease angle decides which faces a shared
// position's normal averages: a cube whose corners are shared stays flat-faced at 60 degrees
// and rounds towards the diagonals at 180.
TEST(MeshBuilder, GivenNormalsStandAndTheCreaseAngleKeepsSharpEdges) {
    // The listed normal has index 0. The twelve cube triangles name no normal, so it has no effect
    // until the extra triangle at the end of the test asks for it.
    std::string cube = "n 0 0 1\n";
    // The bits of i choose the signs: 1 for x, 2 for y, 4 for z. Corner 5 is therefore (1, -1, 1).
    for (int i = 0; i < 8; ++i)
        cube += "p " + std::to_string(i & 1 ? 1 : -1) + " " + std::to_string(i & 2 ? 1 : -1) + " " +
                std::to_string(i & 4 ? 1 : -1) + "\n";
    // Each face's corners in a ring, counter-clockwise seen from outside (the triangles reverse it).
    const int faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                             {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    // Splits a ring of four into triangles (0, 2, 1) and (0, 3, 2), both against the ring's
    // direction, so the faces wind clockwise from outside.
    for (const auto& f : faces) {
        cube += "f " + std::to_string(f[0]) + " " + std::to_string(f[2]) + " " + std::to_string(f[1]) + "\n";
        cube += "f " + std::to_string(f[0]) + " " + std::to_string(f[3]) + " " + std::to_string(f[2]) + "\n";
    }
    // The cube's faces meet at 90 degrees, and the two angles lie on either side of that: 60 keeps
    // the edges sharp, 180 smooths over them.
    for (const float crease : {60.0f, 180.0f}) {
        tools::mesh::MeshDesc desc;
        std::string error;
        ASSERT_TRUE(
            tools::mesh::ParseMeshDesc(cube + "crease " + std::to_string(crease) + "\n", &desc, &error))
            << error;
        const tools::mesh::MeshData mesh = tools::mesh::BuildMeshData(desc);
        // Sharp edges need a vertex for each face at each corner, 6 * 4 = 24. With one normal a
        // corner, the 8 positions are enough.
        EXPECT_EQ(mesh.vertices.size(), crease < 90.0f ? 24u : 8u);
        for (const tools::mesh::Vertex& v : mesh.vertices) {
            // The position is not scaled, so at corner (1, 1, 1) a face normal (1, 0, 0) gives 1,
            // while an even mean of three faces gives 3 / sqrt(3), about 1.73. The limit of 1.5
            // also admits a mean that counts one face twice, (2, 1, 1) / sqrt(6), about 1.63.
            const float dot =
                v.normal[0] * v.position[0] + v.normal[1] * v.position[1] + v.normal[2] * v.position[2];
            // A face's normal meets the corner's direction at 1; a mean over three faces past 1.5.
            if (crease < 90.0f)
                EXPECT_NEAR(dot, 1.0f, 1e-5f);
            else
                EXPECT_GT(dot, 1.5f);
        }
    }
    tools::mesh::MeshDesc desc;
    std::string error;
    ASSERT_TRUE(tools::mesh::ParseMeshDesc(cube + "f 0//0 1 2\n", &desc, &error)) << error;
    const tools::mesh::MeshData mesh = tools::mesh::BuildMeshData(desc);
    // The added triangle is the thirteenth, so its first corner is at index 12 * 3 = 36. This
    // relies on the builder keeping the triangles in the order of the text.
    const tools::mesh::Vertex& first = mesh.vertices[mesh.indices[36]];
    EXPECT_EQ(first.normal[2], 1.0f);
}

} // namespace

// A skinned mesh's vertices carry their position's joints and weights (scaled to sum to 1); a
// corner at the place of another that follows another joint stays a vertex of its own, and a
// limb's 24 corners are all its joint's, about its centre.
TEST(MeshBuilder, SkinnedVerticesCarryTheirPositionsJointsAndWeights) {
    tools::mesh::MeshDesc desc;
    std::string error;
    // Positions 0 and 3 have the same coordinates but follow joints 0 and 1. The triangles share
    // positions 1 and 2 and face the same way, so the joint is the one thing that can hold the two
    // origin corners apart.
    ASSERT_TRUE(tools::mesh::ParseMeshDesc("p 0 0 0\nw 0 1\np 1 0 0\nw 2 0.2 5 0.6\np 0 1 0\nw 0 1\n"
                                           "p 0 0 0\nw 1 1\nf 0 1 2\nf 3 1 2\n",
                                           &desc, &error))
        << error;
    tools::mesh::MeshData mesh = tools::mesh::BuildMeshData(desc);
    ASSERT_EQ(mesh.indices.size(), 6u);
    ASSERT_EQ(mesh.vertices.size(), 4u) << "the two corners at the origin follow different joints";
    // Indices 0 and 3 are the first corners of the two triangles, which come from positions 0 and
    // 3.
    const tools::mesh::Vertex& first = mesh.vertices[mesh.indices[0]];
    const tools::mesh::Vertex& other = mesh.vertices[mesh.indices[3]];
    EXPECT_EQ(first.joints[0], 0);
    EXPECT_EQ(other.joints[0], 1);
    EXPECT_EQ(other.weights[0], 1.0f);
    const tools::mesh::Vertex& shared = mesh.vertices[mesh.indices[1]];
    EXPECT_EQ(shared.joints[0], 2);
    EXPECT_EQ(shared.joints[1], 5);
    // The text gives 0.2 and 0.6, which sum to 0.8: 0.2 / 0.8 = 0.25 and 0.6 / 0.8 = 0.75. The
    // joints keep the order of their line.
    EXPECT_FLOAT_EQ(shared.weights[0], 0.25f);
    EXPECT_FLOAT_EQ(shared.weights[1], 0.75f);
    EXPECT_EQ(shared.weights[2] + shared.weights[3], 0.0f);

    tools::mesh::MeshDesc limbs;
    ASSERT_TRUE(
        tools::mesh::ParseMeshDesc("limb 4 0 1 0 0.2 0.4 0.2\nlimb 7 0 1.35 0 0.2 0.2 0.2\n", &limbs, &error))
        << error;
    mesh = tools::mesh::BuildMeshData(limbs);
    // Two limbs of 12 triangles and 24 corners each: 72 indices and 48 vertices.
    ASSERT_EQ(mesh.indices.size(), 72u);
    ASSERT_EQ(mesh.vertices.size(), 48u);
    for (const tools::mesh::Vertex& v : mesh.vertices) {
        // The first limb spans y from 0.8 to 1.2 (centre 1, size 0.4) and the second from 1.25 to
        // 1.45 (centre 1.35, size 0.2). 1.22 lies in the gap, so a vertex's height tells which
        // limb it belongs to.
        EXPECT_EQ(v.joints[0], v.position[1] > 1.22f ? 7 : 4)
            << v.position[0] << " " << v.position[1] << " " << v.position[2];
        EXPECT_EQ(v.weights[0], 1.0f);
        // The lowest and highest faces of the pair. The margin of 1e-4 takes up float rounding in
        // centre plus or minus half the size.
        EXPECT_GE(v.position[1], 0.8f - 1e-4f);
        EXPECT_LE(v.position[1], 1.45f + 1e-4f);
    }
}
