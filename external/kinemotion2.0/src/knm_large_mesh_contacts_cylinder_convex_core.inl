// The cylinder, convex-mesh and core-sphere families of the island kernel template. Included
// by knm_large_mesh_contacts.cpp after the kernel body, whose records (Affine, Facet) and
// template it uses; kept apart so the families can change without touching the body.

namespace {

struct CylinderFamily {
    KnmVec2 cylinder; // half length along x, radius
    bool cube;        // the flat layouts bound it by the cube of half side h + r
    KnmFloat3 Extent(const Affine& T) const {
        if (cube) return T.AbsRowSums() * (cylinder.x + cylinder.y);
        const KnmFloat3 ax = {std::fabs(T.c0.x), std::fabs(T.c0.y), std::fabs(T.c0.z)};
        const KnmFloat3 ayz = {std::fabs(T.c1.x) + std::fabs(T.c2.x), std::fabs(T.c1.y) + std::fabs(T.c2.y),
                               std::fabs(T.c1.z) + std::fabs(T.c2.z)};
        return ax * cylinder.x + ayz * cylinder.y;
    }
    // The facet test's own plane test comes first; deciding it here would take a second support.
    bool FaceRejects(const ::Facet&) const { return false; }
    void Facet(KnmContactBuffer& inner, uint8_t index, const ::Facet& f) const {
        KnmContactTriangleCylinder(inner, index, f.n, f.p[0].v, f.p[1].v, f.p[2].v, f.thickness, f.edgeTypes,
                                   cylinder);
    }
};

// Runs in the mesh's frame: the body gets the identity and the hull keeps its placement.
struct ConvexFamily {
    static constexpr bool kMeshFrame = true;
    const KnmConvexMesh* convex;
    KnmTransform3 placement;
    KnmFloat3 Centre() const { return KnmFloat3_Store(placement.col[3]); }
    KnmFloat3 Extent(const Affine&) const { return AbsMul(AffineOf(placement), convex->m_halfExtent); }
    bool FaceRejects(const ::Facet&) const { return false; }
    void Facet(KnmContactBuffer& inner, uint8_t index, const ::Facet& f) const {
        KnmContactTriangleConvex(inner, index, f.n, f.p[0].v, f.p[1].v, f.p[2].v, f.thickness, f.edgeTypes,
                                 *convex, placement);
    }
};

// Adds to the caller's unique list itself: the body runs it without a buffer or a merge.
struct CoreSphereFamily {
    static constexpr bool kDirect = true;
    float r;
    KnmFloat3 centre; // the sweep's bound, mesh space
    float R;
    KnmFloat3 cF;   // the bound's centre in the sphere's frame
    float rhoSq;    // the acceptance radius, squared
    KnmFloat3 S, D; // the centre's path in the sphere's frame
    KnmFloat3 Centre() const { return centre; }
    KnmFloat3 Extent(const Affine&) const { return {R, R, R}; }
    // The buffered path is compiled for every family; this one returns before it.
    bool FaceRejects(const ::Facet&) const { return false; }
    void Facet(KnmContactBuffer& buffer, uint8_t facet, const ::Facet& f) const {
        float d;
        KnmFloat3 normal, A, B;
        KnmContactTriangleCoreSphere(&d, &normal, &A, &B, f.n, f.p[0].v, f.p[1].v, f.p[2].v, f.edgeTypes, r);
        if (!(d > -r) || !(KnmFloat3_LengthSq(A - cF) < rhoSq)) return;
        float w1, w2;
        KnmTriangleBarycentric(A, f.p, &w1, &w2);
        KnmSubData sub{};
        sub.m_kind = kKnmSubDataFacet;
        sub.m_facetId = facet;
        sub.m_weight1 = KnmTriangleWeight16(w1);
        sub.m_weight2 = KnmTriangleWeight16(w2);
        sub.m_userValue = f.userValue;
        float v;
        if (KnmSegmentTriangleCrossing(S, D, f.p[0].v, f.p[1].v, f.p[2].v, &v) && r > v)
            sub.m_kind |= kKnmSubDataOverride;
        if (buffer.m_numUniqueContacts < kKnmContactBufferUnique)
            buffer.AddContactPointUnique(d, normal, A, B, sub, KnmSubData{});
    }
};

CoreSphereFamily MakeCoreSphereFamily(float r, const KnmTransform3& T0, const KnmTransform3& T1,
                                      const KnmFloat3& c, float R) {
    const Affine F = AffineOf(KnmTransform3_Inverse(T0));
    CoreSphereFamily family{r, c, R, F.Point(c), 0.0f, {}, {}};
    const KnmFloat3 e = F.AbsRowSums() * R;
    family.rhoSq = KnmFloat3_Dot(e, e);
    family.S = F.Point(KnmFloat3_Store(T0.col[3]));
    family.D = F.Point(KnmFloat3_Store(T1.col[3])) - family.S;
    return family;
}

KnmTransform3 IdentityPlacement() {
    return KnmTransform3_FromTranslation(KnmVector3_Load({0, 0, 0}));
}

} // namespace

#define KNM_CYLINDER_KERNEL(name, layout)                                                                    \
    uint32_t name(KnmHeapManager* heap, KnmContactBuffer& out, const KnmLargeTriMesh& mesh,                  \
                  const void* island, uint8_t flip, const KnmVec2& cylinder, const KnmTransform3& T) {       \
        return IslandKernel<CylinderFamily, layout>(heap, out, mesh, island, flip,                           \
                                                    CylinderFamily{cylinder, (layout) < 2}, T);              \
    }
KNM_CYLINDER_KERNEL(KnmContactIslandCylinderFloat, 0)
KNM_CYLINDER_KERNEL(KnmContactIslandCylinderQuantized, 1)
KNM_CYLINDER_KERNEL(KnmContactIslandCylinderFloatBvh, 2)
KNM_CYLINDER_KERNEL(KnmContactIslandCylinderQuantizedBvh, 3)
KNM_CYLINDER_KERNEL(KnmContactIslandCylinderCompact, 7)
#undef KNM_CYLINDER_KERNEL

#define KNM_CONVEX_KERNEL(name, layout)                                                                      \
    uint32_t name(KnmHeapManager* heap, KnmContactBuffer& out, const KnmLargeTriMesh& mesh,                  \
                  const void* island, uint8_t, const KnmConvexMesh& convex, const KnmTransform3& T) {        \
        return IslandKernel<ConvexFamily, layout>(heap, out, mesh, island, 0, ConvexFamily{&convex, T},      \
                                                  IdentityPlacement());                                      \
    }
KNM_CONVEX_KERNEL(KnmContactIslandConvexFloat, 0)
KNM_CONVEX_KERNEL(KnmContactIslandConvexQuantized, 1)
KNM_CONVEX_KERNEL(KnmContactIslandConvexFloatBvh, 2)
KNM_CONVEX_KERNEL(KnmContactIslandConvexQuantizedBvh, 3)
KNM_CONVEX_KERNEL(KnmContactIslandConvexCompact, 7)
#undef KNM_CONVEX_KERNEL

#define KNM_CORE_SPHERE_KERNEL(name, layout)                                                                 \
    uint32_t name(KnmContactBuffer& buffer, const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,   \
                  float r, const KnmTransform3& T0, const KnmTransform3& T1, const KnmFloat3& c, float R) {  \
        return IslandKernel<CoreSphereFamily, layout>(nullptr, buffer, mesh, island, flip,                   \
                                                      MakeCoreSphereFamily(r, T0, T1, c, R), T0);            \
    }
KNM_CORE_SPHERE_KERNEL(KnmContactIslandCoreSphereFloat, 0)
KNM_CORE_SPHERE_KERNEL(KnmContactIslandCoreSphereQuantized, 1)
KNM_CORE_SPHERE_KERNEL(KnmContactIslandCoreSphereFloatBvh, 2)
KNM_CORE_SPHERE_KERNEL(KnmContactIslandCoreSphereQuantizedBvh, 3)
KNM_CORE_SPHERE_KERNEL(KnmContactIslandCoreSphereCompact, 7)
#undef KNM_CORE_SPHERE_KERNEL
