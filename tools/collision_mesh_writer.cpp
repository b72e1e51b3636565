/*
 * Turns a line-based triangle list into a TriangleList and has the physics library build and
 * serialize a mesh from it. ParseTriangleList does the checking: finite coordinates, indices that
 * name a vertex, limits on the counts. BuildCollisionMesh relies on that and hands the arrays to
 * the library unchecked. Both report failure by returning false with a text in *error.
 */
#include "tools/collision_mesh_writer.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/src/util/knm_mesh_creator.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace tools::collision {
namespace {

constexpr size_t kMaxVerts = 0xbfff40, kMaxTriangles = 0x3fffc0;

// Returns false itself so that a caller can store the message and leave in one statement.
bool Fail(std::string* error, int line, const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// A whole token as a finite float, or as an unsigned value below 2^32.
bool ReadFloat(std::istringstream& in, float* out) {
    std::string token;
    if (!(in >> token)) return false;
    char* end = nullptr;
    const float v = std::strtof(token.c_str(), &end);
    // Refuses a token with anything after the number, such as "1.5x", and also "nan", "inf" and
    // values like 1e99 that overflow to infinity.
    if (end == token.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}
bool ReadUint(std::istringstream& in, uint32_t* out) {
    std::string token;
    // Digits only, so no sign gets through, and at most ten of them, so std::stoull cannot throw
    // for range. The comparison below then refuses ten-digit values from 4294967296 up.
    if (!(in >> token) || token.empty() || token.size() > 10 ||
        token.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long v = std::stoull(token);
    if (v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

} // namespace

// Starts from a reset list and stops at the first bad line, so after a failure *list holds the
// lines read before it. Repeated settings overwrite each other, while flags add up.
bool ParseTriangleList(const std::string& text, TriangleList* list, std::string* error) {
    *list = {};
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
        // Blank and comment lines count too, so that messages give the line number of the text.
        ++number;
        if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
        std::istringstream in(raw);
        std::string key;
        if (!(in >> key)) continue;
        std::string rest;
        if (key == "mesh") {
            std::string kind;
            if (!(in >> kind) || (kind != "convex" && kind != "large"))
                return Fail(error, number, "mesh is convex or large");
            list->convex = kind == "convex";
        } else if (key == "flags") {
            std::string word;
            while (in >> word) {
                static const struct {
                    const char* name;
                    uint32_t bit;
                } kWords[] = {{"reverse", kKnmMeshFlagReverseWinding}, {"weld", kKnmMeshFlagRemoveDegenerate},
                              {"edge-angles", kKnmMeshFlagEdgeAngles}, {"bvh", kKnmMeshFlagIslandBvh},
                              {"quantize", kKnmMeshFlagQuantize},      {"verbose", kKnmMeshFlagVerbose},
                              {"compact", kKnmMeshFlagCompact}};
                uint32_t bit = 0;
                for (const auto& w : kWords)
                    if (word == w.name) bit = w.bit;
                // No table entry matched. The flag word "weld" and the keyword "weld" are
                // separate: the keyword sets only the distance and does not turn the flag on.
                if (bit == 0) return Fail(error, number, "unknown flag '" + word + "'");
                list->flags |= bit;
            }
            // The loop has read the line to its end, so the check for leftover words has nothing
            // to do.
            continue;
        } else if (key == "island") {
            if (!ReadUint(in, &list->facetsPerIsland) || list->facetsPerIsland < 1 ||
                list->facetsPerIsland > 64)
                return Fail(error, number, "island takes 1..64 facets");
        } else if (key == "thickness") {
            if (!ReadFloat(in, &list->thickness) || list->thickness < 0.0f)
                return Fail(error, number, "thickness takes a number of at least 0");
        } else if (key == "weld") {
            if (!ReadFloat(in, &list->weld) || list->weld < 0.0f)
                return Fail(error, number, "weld takes a number of at least 0");
        } else if (key == "v") {
            float p[3];
            if (!ReadFloat(in, &p[0]) || !ReadFloat(in, &p[1]) || !ReadFloat(in, &p[2]))
                return Fail(error, number, "malformed 'v' line");
            // Three floats a vertex, hence the division. The test comes before the insert, so the
            // limit itself can be reached but not passed.
            if (list->verts.size() / 3 >= kMaxVerts) return Fail(error, number, "too many vertices");
            list->verts.insert(list->verts.end(), p, p + 3);
        } else if (key == "f") {
            uint32_t t[3], user = 0;
            if (!ReadUint(in, &t[0]) || !ReadUint(in, &t[1]) || !ReadUint(in, &t[2]))
                return Fail(error, number, "malformed 'f' line");
            // Skips trailing blanks first, so that "f 0 1 2" followed by spaces counts as having
            // no user value.
            if (in >> std::ws, !in.eof()) {
                if (!ReadUint(in, &user)) return Fail(error, number, "malformed 'f' line");
                list->anyUser = true;
            }
            // Indices start at 0 and may name only vertices listed above this line: after three
            // 'v' lines, 0 to 2 are accepted.
            for (uint32_t i : t)
                if (i >= list->verts.size() / 3)
                    return Fail(error, number, "index " + std::to_string(i) + " names no vertex");
            if (list->indices.size() / 3 >= kMaxTriangles) return Fail(error, number, "too many triangles");
            list->indices.insert(list->indices.end(), t, t + 3);
            // Stored for every triangle, 0 when none is given, so the array stays in step with the
            // triangles once any line has a value.
            list->user.push_back(user);
        } else {
            return Fail(error, number, "unknown keyword '" + key + "'");
        }
        // Refuses leftover words, as in "v 1 2 3 4".
        if (in >> rest) return Fail(error, number, "malformed '" + key + "' line");
    }
    if (list->indices.empty()) return Fail(error, number, "no triangles");
    return true;
}

bool BuildCollisionMesh(const TriangleList& list, std::vector<uint8_t>* blob, std::string* error) {
    const auto numVerts = uint32_t(list.verts.size() / 3), numTriangles = uint32_t(list.indices.size() / 3);
    // Null unless at least one 'f' line gave a value, even though the list holds a zero for each
    // triangle.
    const uint32_t* user = list.anyUser ? list.user.data() : nullptr;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    KnmStatus status;
    if (list.convex) {
        // The mask keeps bits 0 to 3 and bit 7, so other flags in the list have no effect on a
        // convex mesh. The 32-bit index flag is added here because the list stores its indices as
        // uint32_t.
        const KnmConvexMeshParam param{(list.flags & 0x8F) | kKnmMeshFlagIndex32,
                                       list.verts.data(),
                                       numVerts,
                                       list.indices.data(),
                                       numTriangles,
                                       12,
                                       12,
                                       "collision mesh",
                                       user};
        // Zeroed at the start because the release below runs whether or not the creation
        // succeeded.
        KnmConvexMesh mesh{};
        status = KnmCreateConvexMesh(&mesh, param);
        if (status == KNM_OK) status = KnmWriteConvexMesh(&mesh, &bytes, &size);
        KnmReleaseConvexMesh(&mesh);
    } else {
        const KnmLargeMeshParam param{list.flags | kKnmMeshFlagIndex32,
                                      list.verts.data(),
                                      numVerts,
                                      list.indices.data(),
                                      user,
                                      numTriangles,
                                      12,
                                      12,
                                      list.facetsPerIsland,
                                      list.weld,
                                      list.thickness,
                                      "collision mesh"};
        KnmLargeTriMesh mesh{};
        status = KnmCreateLargeTriMesh(&mesh, param);
        if (status == KNM_OK) status = KnmWriteLargeTriMesh(&mesh, &bytes, &size);
        KnmReleaseLargeTriMesh(&mesh);
    }
    if (status != KNM_OK) {
        char text[64];
        std::snprintf(text, sizeof text, "the mesh builder refused the list (0x%08x)", unsigned(status));
        *error = text;
        return false;
    }
    // The caller gets a copy, after which the serializer's buffer goes back through the library's
    // own aligned free. On failure *blob is left unchanged.
    blob->assign(bytes, bytes + size);
    Knm_AlignedFree(bytes);
    return true;
}

} // namespace tools::collision
