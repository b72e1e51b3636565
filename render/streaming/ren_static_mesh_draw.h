// Static mesh sets drawn: the geometry a set makes from its data once (buffers, draw records,
// row cells), each part's draw slot, and the frame's draw body, which turns each set's visible
// entries into draw items and the items into instanced packets, one per run of equal state in
// each view. Draw jobs, four sets each; a set shared by several clients is drawn once a frame.
// A position whose streamed primitives are not made yet is not drawn; drawing it marks them
// wanted, and the model server's update has their blocks loaded.
//
//   renStaticMeshClientParm_CreateGeometry(set, block, blockBytes, rows, list);  // main thread, Resolve
//   renStaticMesh_DrawFrame(meshes, n, setup);                         // draw job
#pragma once

#include <cstdint>

class renStaticMesh;
struct LodBindingTable;
struct renModelDrawSetup;
struct renMaterialClientParm;
struct renStaticMeshClientParm;

/// The set's geometry from its checked data: a record copy per primitive whose record is a
/// whole primitive record, its buffers from `block` (`blockBytes` long), the row cells of parts
/// with a row and, with rows, the row-value buffer over the data's values in `block`, the draw
/// records. A primitive the data streams from level-of-detail packs is registered in the
/// package's `streamingList` instead: its buffers come from its block once drawing wanted it
/// and the block is resident. Records that do not hold their tables, and streamed ones without
/// a list or a pack that holds their key, get no buffers (logged); their parts draw nothing.
/// Main thread. False when the geometry cannot be had at all.
bool renStaticMeshClientParm_CreateGeometry(renStaticMeshClientParm* set, const uint8_t* block,
                                            uint64_t blockBytes, uint32_t rows,
                                            LodBindingTable* streamingList = nullptr);
/// Each part's draw slot: its material's variant for its primitive's vertex features, its
/// primitive's index buffer and count (none without geometry). Main thread, with the draw
/// information.
void renStaticMeshClientParm_BuildDrawSlots(renStaticMeshClientParm* set);
/// One part's draw slot with `material`'s variant (none without a material).
void renStaticMeshClientParm_BuildPartDrawSlot(renStaticMeshClientParm* set, uint32_t part,
                                               const renMaterialClientParm* material);

/// The draw body: per set, the entries (parts) of its visible positions seen from the frame's
/// viewpoints, culled per view, one draw item per drawn entry and the instanced packets of each
/// view's buckets.
void renStaticMesh_DrawFrame(renStaticMesh* const* meshes, uint32_t count, const renModelDrawSetup* setup);
/// Installs (or, off, removes) the prepare and draw bodies in the frame's model jobs.
void renStaticMesh_InstallFrameBodies(bool on);

struct renStaticDrawTotals {
    uint64_t sets;       // sets drawn
    uint64_t items;      // draw items, one per drawn entry
    uint64_t packets;    // packets built from them
    uint64_t instances;  // instances those packets draw
    uint64_t refused;    // items the frame's pool refused
    uint64_t candidates; // slots handed to the bounding-box culling pass
};
/// Since start.
renStaticDrawTotals renStaticMesh_DrawTotals();
