/*
 * Tests the path from a triangle list's text to a collision mesh blob. One test feeds the parser
 * single faults and compares the exact message; the other parses good lists, builds blobs and
 * hands them to the mesh library's own readers, so that writer and reader are checked against each
 * other. Meshes the readers fill are released after their checks.
 */
#include "tools/collision_mesh_writer.h"

#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"

#include <gtest/gtest.h>

namespace {

using tools::collision::BuildCollisionMesh;
using tools::collision::ParseTriangleList;
using tools::collision::TriangleList;

TEST(CollisionMeshWriter, MalformedListsAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        const char* error; // empty: accepted
    } cases[] = {
        {"# quad\nv 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1 # last\nf 0 2 1 7\nf 0 3 2\n", ""},
        {"v 0 0 0\n", "line 1: no triangles"},
        {"v 0 0\n", "line 1: malformed 'v' line"},
        {"v 0 0 nan\n", "line 1: malformed 'v' line"},
        {"v 0 0 0 1\n", "line 1: malformed 'v' line"},
        {"v 0 0 0\nf 0 0 1\n", "line 2: index 1 names no vertex"},
        {"v 0 0 0\nf 0 0 -1\n", "line 2: malformed 'f' line"},
        {"v 0 0 0\nf 0 0 0 4294967296\n", "line 2: malformed 'f' line"},
        {"island 65\n", "line 1: island takes 1..64 facets"},
        {"flags bvh fast\n", "line 1: unknown flag 'fast'"},
        {"thickness -1\n", "line 1: thickness takes a number of at least 0"},
        {"mesh sphere\n", "line 1: mesh is convex or large"},
        {"box 1\n", "line 1: unknown keyword 'box'"},
    };
    // The list and the error are new for each case, so an accepted text must also leave the error
    // empty, and no message can carry over from the case before.
    for (const auto& c : cases) {
        TriangleList list;
        std::string error;
        EXPECT_EQ(ParseTriangleList(c.text, &list, &error), c.error[0] == '\0') << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(CollisionMeshWriter, ListsBecomeBlobsTheReadersAccept) {
    const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nf 0 2 1 7\nf 0 3 2 8\n";
    // The head lines go in front of the same quad, so the three rounds differ in their flags
    // alone. The type check below derives the expected type from the flags that were parsed.
    for (const char* head : {"", "flags bvh quantize\n", "flags bvh quantize compact edge-angles\n"}) {
        TriangleList list;
        std::string error;
        ASSERT_TRUE(ParseTriangleList(std::string(head) + quad, &list, &error)) << error;
        std::vector<uint8_t> blob;
        ASSERT_TRUE(BuildCollisionMesh(list, &blob, &error)) << error;
        KnmLargeTriMesh mesh{};
        ASSERT_EQ(KnmReadLargeTriMesh(&mesh, blob.data(), uint32_t(blob.size())), KNM_OK) << head;
        EXPECT_EQ(mesh.m_type, KnmMeshTypeFromFlags(list.flags));
        KnmReleaseLargeTriMesh(&mesh);
    }
    TriangleList hull;
    std::string error;
    ASSERT_TRUE(ParseTriangleList(
        "mesh convex\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 0 2 1\nf 0 1 3\nf 0 3 2\nf 1 2 3\n", &hull,
        &error));
    std::vector<uint8_t> blob;
    ASSERT_TRUE(BuildCollisionMesh(hull, &blob, &error)) << error;
    KnmConvexMesh convex{};
    ASSERT_EQ(KnmReadConvexMesh(&convex, blob.data(), uint32_t(blob.size())), KNM_OK);
    // The tetrahedron's four triangles give 4 * 3 = 12 indices.
    EXPECT_EQ(convex.m_numIndices, 12);
    KnmReleaseConvexMesh(&convex);

    // A list whose every triangle is degenerate is the builder's refusal, not an empty blob.
    TriangleList flat;
    // All three points lie on the x axis, so the triangle has no area. Parsing still succeeds,
    // since its indices are valid; the refusal comes from the build step.
    ASSERT_TRUE(ParseTriangleList("v 0 0 0\nv 1 0 0\nv 2 0 0\nf 0 1 2\n", &flat, &error));
    EXPECT_FALSE(BuildCollisionMesh(flat, &blob, &error));
    EXPECT_EQ(error, "the mesh builder refused the list (0x80880001)");
}

} // namespace
