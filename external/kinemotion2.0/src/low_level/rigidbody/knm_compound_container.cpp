/*
 * Treats a group of bodies as one compound, represented by a master body that carries their
 * combined mass, centre and inertia. Children keep a pose in the master's frame, and the code that
 * changes the mass also shifts those poses so that the master sits at the centre of mass. Merging
 * moves the children's contacts and joints onto the master and records each move; restoring uses
 * those records to undo it, so the two calls must come in pairs on the same arrays. Updating the
 * children then derives their poses and velocities from the master's.
 */
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_compound_container.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/knm_mass_properties.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_constraint_lists.h"

#include <cstring>

#define KNM_WELD_PATH KNM_PATH_SRC "low_level/rigidbody/knm_compound_container"

namespace {

constexpr uint32_t kContact = 0, kJoint = 1;

KnmFloat3 Position(const KnmCompoundChild& c) {
    return {c.m_localPosition[0], c.m_localPosition[1], c.m_localPosition[2]};
}
void SetPosition(KnmCompoundChild& c, const KnmFloat3& p) {
    c.m_localPosition[0] = p.x, c.m_localPosition[1] = p.y, c.m_localPosition[2] = p.z;
}
KnmQuat Orientation(const KnmCompoundChild& c) {
    // An unaligned load is needed: child records are 36 bytes apart and the quaternion starts 20
    // bytes in, after the id and four position floats.
    return {_mm_loadu_ps(c.m_localOrientation)};
}
KnmFloat3 Rotate(const KnmQuat& q, const KnmFloat3& v) {
    return KnmFloat3_Store(KnmQuat_Rotate(q, KnmVector3_Load(v)).m);
}

/// A state's frame in the master's: the inverse of the master's transform times the child's.
KnmTransform3 Relative(const KnmRigidState& master, const KnmRigidState& child) {
    // Only the m_local positions enter, so master and child must measure them from the same
    // origin.
    const KnmTransform3 m =
        KnmTransform3_FromQuat(master.m_orientation, KnmVector3_Load(master.m_position.m_local));
    const KnmTransform3 c =
        KnmTransform3_FromQuat(child.m_orientation, KnmVector3_Load(child.m_position.m_local));
    return KnmTransform3_Mul(KnmTransform3_RigidInverse(m), c);
}
KnmMatrix3 RotationOf(const KnmTransform3& t) {
    return {{t.col[0], t.col[1], t.col[2]}};
}
KnmFloat3 TranslationOf(const KnmTransform3& t) {
    return KnmFloat3_Store(t.col[3]);
}

/// Σ shift(rotate(I, R), m, p) over the children, with their masses summed and their mass-weighted
/// mean position taken out first (a group without mass keeps its positions).
void MassFromChildren(KnmCompoundContainer* c, KnmRigidState* states, KnmRigidBody* bodies) {
    // The master's mass and inertia are replaced, not added to: what it held apart from its
    // children is gone afterwards. With no children left, both become zero and the master stays
    // where it is.
    KnmRigidState& master = states[c->m_master];
    float total = 0.0f;
    KnmFloat3 weighted{0, 0, 0};
    for (uint32_t i = 0; i < c->m_numChildren; ++i) {
        const float m = bodies[c->m_children[i].m_rigidBodyId].m_mass;
        total += m;
        weighted = weighted + Position(c->m_children[i]) * m;
    }
    // Masses 1 and 3 at x = 0 and x = 4 give 12 / 4 = 3, so the children move to -3 and 1 and
    // their weighted sum becomes 0. The test on the total avoids dividing by zero.
    const KnmFloat3 centre = total > 0.0f ? KnmFloat3_Div(weighted, total) : KnmFloat3{0, 0, 0};
    KnmMatrix3 inertia = KnmMatrix3_Splat(0.0f);
    for (uint32_t i = 0; i < c->m_numChildren; ++i) {
        KnmCompoundChild& child = c->m_children[i];
        SetPosition(child, Position(child) - centre);
        const KnmRigidBody& body = bodies[child.m_rigidBodyId];
        KnmMatrix3 turned, moved;
        // The child's inertia is given in its own axes, so it is turned into the master's axes
        // before the shift. The shift needs the recentred position, which is why that is stored
        // first.
        KnmRotateInertia(&turned, body.m_inertia, KnmMatrix3_FromQuat(Orientation(child)));
        KnmShiftInertia(&moved, body.m_mass, turned, Position(child));
        inertia = KnmMatrix3_Add(inertia, moved);
    }
    KnmRigidBody& masterBody = bodies[c->m_master];
    masterBody.m_mass = total;
    masterBody.m_inertia = inertia;
    // The centre is in the master's frame and has to be rotated into world axes. Moving the master
    // by it cancels the shift of the children, so their world positions stay the same.
    master.m_position.m_local = master.m_position.m_local + Rotate(master.m_orientation, centre);
}

/// For each body, the run of list entries that touch it (one incidence entry per body of each).
struct Incidence {
    uint32_t* offsets; // numStates + 2
    uint32_t* entries; // two per list entry
    void Build(void* work, uint32_t workBytes, uint32_t numStates, const KnmPairListEntry* list, uint32_t n) {
        // Exactly the bytes the step reserves: the counts, then two incidence entries a list entry.
        const uint64_t need = 4ull * (uint64_t{numStates} + 2) + 8ull * n;
        KNM_ASSERT_MSG_AT(work != nullptr && need <= workBytes, "Memory not enough!!", KNM_WELD_PATH, 529,
                          "false");
        offsets = static_cast<uint32_t*>(work);
        entries = offsets + numStates + 2;
        std::memset(offsets, 0, 4ull * (uint64_t{numStates} + 2));
        // Counts go two slots up, so that after the running sum slot id + 1 holds the start of a
        // body's run. Both ids of an entry must be below numStates to stay inside the table.
        for (uint32_t e = 0; e < n; ++e) {
            ++offsets[list[e].m_rigidBodyIdA + 2];
            ++offsets[list[e].m_rigidBodyIdB + 2];
        }
        for (uint32_t b = 2; b < numStates + 2; ++b) offsets[b] += offsets[b - 1];
        // Slot id + 1 serves as the write cursor and ends at the end of the run, which is the
        // start of the next one, so no second array is needed. Entries (0,1) and (1,2) over 3
        // states leave offsets 0, 1, 3, 4, 4; body 1 owns slots 1 and 2, holding entries 0 and 1.
        for (uint32_t e = 0; e < n; ++e) {
            entries[offsets[list[e].m_rigidBodyIdA + 1]++] = e;
            entries[offsets[list[e].m_rigidBodyIdB + 1]++] = e;
        }
    }
};

void DisableContact(KnmConstraintPair& pair, KnmContactStore* contacts) {
    // Empties the manifold of a contact inside the compound, so that it carries no points. No
    // redirection is recorded for it, so knmCompoundRestoreConstraints doesn't bring the points
    // back.
    KnmContactManifold& m = contacts->m_pool.Get(pair.m_index);
    m.m_rigidBodyIdA = pair.m_rigidBodyIdA;
    m.m_rigidBodyIdB = pair.m_rigidBodyIdB;
    m.m_duration = 0;
    m.m_numContactPoints = m.m_numClosestPoints = m.m_closestPointCapacity = 0;
    m.m_closestPoints = nullptr;
    m.m_restitution = m.m_friction = m.m_rollingFriction = -1.0f;
    m.m_rollingFrictionRow.m_accumulatedImpulse = 0.0f;
    m.m_kept = 0;
    m.m_reserved[0] = m.m_reserved[1] = m.m_reserved[2] = 0;
    pair.m_numConstraints = 0;
}

/// Step 2 or 3 of the merge for one kind: every entry touching a child.
template <class Disable>
void Redirect(KnmCompoundContainer* c, const Incidence& in, const KnmPairListEntry* list,
              KnmConstraintPair* pairs, uint32_t kind, Disable disable) {
    for (uint32_t i = 0; i < c->m_numChildren; ++i) {
        const uint32_t child = c->m_children[i].m_rigidBodyId;
        for (uint32_t k = in.offsets[child]; k < in.offsets[child + 1]; ++k) {
            KnmConstraintPair& pair = pairs[list[in.entries[k]].m_pairIndex];
            // Inactive joints are left alone. This also skips a joint between two children when
            // the second child's run reaches it, because the first visit cleared its active bit; a
            // contact is simply emptied again.
            if (kind == kJoint && pair.m_flags < kKnmPairActive) continue;
            // The incidence was built from the list's ids, but the pair's own ids may have changed
            // since. A pair listed twice already names the master the second time, matches neither
            // side and is skipped.
            uint16_t* side = pair.m_rigidBodyIdA == child   ? &pair.m_rigidBodyIdA
                             : pair.m_rigidBodyIdB == child ? &pair.m_rigidBodyIdB
                                                            : nullptr;
            if (side == nullptr) continue;
            const uint16_t other = side == &pair.m_rigidBodyIdA ? pair.m_rigidBodyIdB : pair.m_rigidBodyIdA;
            // With both ends in the compound the constraint would act within one rigid group, so
            // it is switched off instead of moved.
            if (knmCompoundFindChild(c, other) != kKnmWeldNone) {
                disable(pair);
                continue;
            }
            // Tested before the id is changed, because a move without a record could not be
            // undone.
            if (c->m_numRedirections >= c->m_maxRedirections) continue; // stays on its child
            *side = static_cast<uint16_t>(c->m_master);
            // The record keeps the pair index and the child, not the side; later steps find the
            // side by looking for the master's id.
            KnmCompoundRedirection& r = c->m_redirections[c->m_numRedirections++];
            r = KnmCompoundRedirection{kind, list[in.entries[k]].m_pairIndex, child, {}};
        }
    }
}

void StoreQuat(float* out, const KnmQuat& q) {
    // Goes through an aligned temporary because out may have any alignment, as with the
    // quaternions inside child records and m_saved.
    alignas(16) float v[4];
    _mm_store_ps(v, q.m);
    std::memcpy(out, v, 16);
}

} // namespace

uint32_t knmCompoundBytes(const KnmCompoundCapacity& capacity) {
    // 60 bytes a redirection, 36 a child and 16 of slack for aligning the start. 20 redirections
    // and 10 children need 1200 + 360 + 16 = 1576.
    return capacity.m_maxRedirections * 60 + capacity.m_maxChildren * 36 + 16;
}

KnmStatus knmCompoundInit(KnmCompoundContainer* c, const KnmCompoundCapacity& capacity, void* buffer,
                          uint32_t bytes) {
    if (buffer == nullptr) return KNM_ERR_INVALID_VALUE;
    if (bytes < knmCompoundBytes(capacity)) return KNM_ERR_OUT_OF_BUFFER;
    std::memset(c, 0, sizeof *c);
    c->m_master = kKnmWeldNone;
    c->m_maxChildren = capacity.m_maxChildren;
    c->m_maxRedirections = capacity.m_maxRedirections;
    // Rounds the start up to a multiple of 16, which skips at most 15 bytes and so fits in the
    // slack. The redirections follow directly after room for the full number of children.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(buffer) + 15) & ~uintptr_t{15};
    c->m_children = reinterpret_cast<KnmCompoundChild*>(at);
    c->m_redirections = reinterpret_cast<KnmCompoundRedirection*>(at + 36ull * capacity.m_maxChildren);
    return KNM_OK;
}

void knmCompoundReset(KnmCompoundContainer* c) {
    // Storage and capacities stay, so the container can be filled again without another init.
    c->m_master = kKnmWeldNone;
    c->m_numChildren = c->m_numRedirections = 0;
}

KnmStatus knmCompoundTerm(KnmCompoundContainer*) {
    // The arrays lie in the caller's buffer, so there is nothing to release here.
    return KNM_OK;
}

KnmStatus knmCompoundSetMaster(KnmCompoundContainer* c, uint32_t body) {
    // A body can't be master and child at once. Children already present keep the poses they had
    // relative to the old master until knmCompoundUpdateMassProperties recomputes them.
    if (knmCompoundFindChild(c, body) != kKnmWeldNone) return KNM_ERR_ALREADY_PRESENT;
    c->m_master = body;
    return KNM_OK;
}

uint32_t knmCompoundGetMaster(const KnmCompoundContainer* c) {
    return c->m_master;
}
uint32_t knmCompoundGetChildCount(const KnmCompoundContainer* c) {
    return c->m_numChildren;
}
uint32_t knmCompoundGetChild(const KnmCompoundContainer* c, uint32_t i) {
    return i < c->m_numChildren ? c->m_children[i].m_rigidBodyId : kKnmWeldNone;
}
uint32_t knmCompoundFindChild(const KnmCompoundContainer* c, uint32_t body) {
    // Gives the position in m_children, not a body id. That position holds only until the next
    // removal, which can move the last child.
    for (uint32_t i = 0; i < c->m_numChildren; ++i)
        if (c->m_children[i].m_rigidBodyId == body) return i;
    return kKnmWeldNone;
}

KnmStatus knmCompoundAddChild(KnmCompoundContainer* c, uint32_t body) {
    if (body == c->m_master || knmCompoundFindChild(c, body) != kKnmWeldNone) return KNM_ERR_ALREADY_PRESENT;
    if (c->m_numChildren >= c->m_maxChildren) return KNM_ERR_OUT_OF_BUFFER;
    KnmCompoundChild& child = c->m_children[c->m_numChildren++];
    // Zero offset and identity rotation (w is last) only fill the record. No mass or real pose is
    // taken here; knmCompoundAttachChild or knmCompoundUpdateMassProperties supplies them.
    child = KnmCompoundChild{body, {0, 0, 0, 0}, {0, 0, 0, 1}};
    return KNM_OK;
}

KnmStatus knmCompoundRemoveChild(KnmCompoundContainer* c, uint32_t body) {
    if (body == c->m_master) return KNM_ERR_ALREADY_PRESENT;
    const uint32_t at = knmCompoundFindChild(c, body);
    if (at == kKnmWeldNone) return KNM_ERR_NOT_FOUND;
    // The last child fills the gap, so order isn't kept: removing 4 from 4, 7, 9 leaves 9, 7. The
    // mass still includes the removed body unless the caller is knmCompoundDetachChild.
    c->m_children[at] = c->m_children[--c->m_numChildren];
    return KNM_OK;
}

KnmStatus knmCompoundAttachChild(KnmCompoundContainer* c, uint32_t body, KnmRigidState* states,
                                 KnmRigidBody* bodies) {
    // Adding comes first, so a duplicate or a full container returns before any mass or pose
    // changes. A master must already be set, since its id indexes both arrays below.
    const KnmStatus status = knmCompoundAddChild(c, body);
    if (status != KNM_OK) return status;
    KnmRigidState& master = states[c->m_master];
    KnmRigidBody& masterBody = bodies[c->m_master];
    const KnmRigidBody& childBody = bodies[body];
    const KnmTransform3 t = Relative(master, states[body]);
    const KnmFloat3 r = TranslationOf(t);
    const KnmMatrix3 rotation = RotationOf(t);
    const float total = masterBody.m_mass + childBody.m_mass;
    // How far the common centre moves, in the master's frame. Master mass 3 and child mass 1 at x
    // = 4 give d = 1; the old centre is then at -1 and the child at 3, and 3 * -1 + 1 * 3 = 0.
    const KnmFloat3 d = total > 0.0f ? r * (childBody.m_mass / total) : KnmFloat3{0, 0, 0};
    KnmMatrix3 shiftedMaster, turned, shiftedChild;
    // Uses the master's mass from before the attachment, so m_mass may only be overwritten after
    // this.
    KnmShiftInertia(&shiftedMaster, masterBody.m_mass, masterBody.m_inertia, -d);
    KnmRotateInertia(&turned, childBody.m_inertia, rotation);
    KnmShiftInertia(&shiftedChild, childBody.m_mass, turned, r - d);
    masterBody.m_inertia = KnmMatrix3_Add(shiftedMaster, shiftedChild);
    masterBody.m_mass = total;
    // The new child is last and is left out, because its pose is set below. The others move by -d
    // to stay in place in the world while the origin moves by d.
    for (uint32_t i = 0; i + 1 < c->m_numChildren; ++i)
        SetPosition(c->m_children[i], Position(c->m_children[i]) - d);
    KnmCompoundChild& child = c->m_children[c->m_numChildren - 1];
    SetPosition(child, r - d);
    StoreQuat(child.m_localOrientation, KnmQuat_FromMatrix3(rotation));
    master.m_position.m_local = master.m_position.m_local + Rotate(master.m_orientation, d);
    return KNM_OK;
}

KnmStatus knmCompoundDetachChild(KnmCompoundContainer* c, uint32_t body, KnmRigidState* states,
                                 KnmRigidBody* bodies) {
    // There is no incremental subtraction: once the child is out, mass, centre and inertia are
    // summed afresh from the remaining ones.
    const KnmStatus status = knmCompoundRemoveChild(c, body);
    if (status != KNM_OK) return status;
    MassFromChildren(c, states, bodies);
    return KNM_OK;
}

KnmStatus knmCompoundUpdateMassProperties(KnmCompoundContainer* c, KnmRigidState* states,
                                          KnmRigidBody* bodies, uint32_t numStates) {
    if (c->m_master >= numStates) return KNM_ERR_ALREADY_PRESENT;
    // The master's category bits, the word after its body id, stay as they are.
    for (uint32_t i = 0; i < c->m_numChildren; ++i) {
        KnmCompoundChild& child = c->m_children[i];
        // Children before this one already have their new poses when it returns here, while the
        // master's mass is still the old one.
        if (child.m_rigidBodyId >= numStates) return KNM_ERR_ALREADY_PRESENT;
        // Poses are taken from the current states, so any movement of a child relative to the
        // master becomes part of the compound. The centre is then found from these fresh poses.
        const KnmTransform3 t = Relative(states[c->m_master], states[child.m_rigidBodyId]);
        SetPosition(child, TranslationOf(t));
        StoreQuat(child.m_localOrientation, KnmQuat_Normalize(KnmQuat_FromMatrix3(RotationOf(t))));
    }
    MassFromChildren(c, states, bodies);
    return KNM_OK;
}

void knmCompoundMergeConstraints(KnmCompoundContainer* c, void* work, uint32_t workBytes,
                                 KnmRigidState* states, uint32_t numStates,
                                 const KnmPairListEntry* contactList, KnmConstraintPair* contactPairs,
                                 uint32_t contactListLength, KnmContactStore* contacts,
                                 const KnmPairListEntry* jointList, KnmConstraintPair* jointPairs,
                                 uint32_t jointListLength, KnmJoint* joints) {
    // Discards the records of an earlier merge, so that merge must have been restored first or its
    // pairs would stay on the master.
    c->m_numRedirections = 0;
    if (c->m_master == kKnmWeldNone || c->m_numChildren == 0) return;
    Incidence in;
    // The same work memory serves contacts and then joints, so it must hold the larger of the two
    // tables, and the contact pass has to finish before the second build overwrites it.
    in.Build(work, workBytes, numStates, contactList, contactListLength);
    Redirect(c, in, contactList, contactPairs, kContact,
             [&](KnmConstraintPair& pair) { DisableContact(pair, contacts); });
    in.Build(work, workBytes, numStates, jointList, jointListLength);
    Redirect(c, in, jointList, jointPairs, kJoint, [&](KnmConstraintPair& pair) {
        // A joint between two children is switched off both in the joint and in its pair. It has
        // no record, so the restore doesn't switch it on again.
        joints[pair.m_index].m_active = 0;
        pair.m_flags = static_cast<uint8_t>(pair.m_flags & ~kKnmPairActive);
    });

    // The child-side geometry into the master's frame, saved first.
    for (uint32_t i = 0; i < c->m_numRedirections; ++i) {
        KnmCompoundRedirection& r = c->m_redirections[i];
        // Maps the child's frame into the master's, so the child states must not have moved since
        // the geometry was made. With an unrotated child at (2, 0, 0), its local point (1, 0, 0)
        // becomes (3, 0, 0).
        const KnmTransform3 t = Relative(states[c->m_master], states[r.m_childId]);
        if (r.m_kind == kContact) {
            const KnmConstraintPair& pair = contactPairs[r.m_pairIndex];
            KnmContactManifold& m = contacts->m_pool.Get(pair.m_index);
            const bool sideA = pair.m_rigidBodyIdA == c->m_master;
            for (uint32_t k = 0; k < m.m_numContactPoints && k < kKnmManifoldMaxPoints; ++k) {
                KnmFloat3& p = sideA ? m.m_points[k].m_localPointA : m.m_points[k].m_localPointB;
                // Saved before the overwrite, three floats per point, so the restore copies back
                // the exact values instead of applying an inverse transform.
                std::memcpy(&r.m_saved[3 * k], &p, 12);
                p = KnmFloat3_Store(KnmTransform3_ApplyPoint(t, KnmPoint3_Load(p)).m);
            }
        } else {
            const KnmConstraintPair& pair = jointPairs[r.m_pairIndex];
            KnmJoint& joint = joints[pair.m_index];
            const bool sideA = pair.m_rigidBodyIdA == c->m_master;
            KnmVector3& anchor = sideA ? joint.m_anchorA : joint.m_anchorB;
            KnmMatrix3& frame = sideA ? joint.m_frameA : joint.m_frameB;
            const KnmFloat3 a = KnmFloat3_Store(anchor.m);
            std::memcpy(&r.m_saved[0], &a, 12);
            // Seven floats hold a joint's side: three for the anchor and four for the frame as a
            // quaternion. The frame must therefore be a pure rotation, and it returns only up to
            // rounding.
            StoreQuat(&r.m_saved[3], KnmQuat_FromMatrix3(frame));
            anchor = {KnmTransform3_ApplyPoint(t, KnmPoint3_Load(a)).m};
            // Clears the fourth lane, which is not part of the anchor's position.
            anchor.m = _mm_and_ps(anchor.m, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
            frame = KnmMatrix3_Mul(RotationOf(t), frame);
        }
    }
}

void knmCompoundRestoreConstraints(KnmCompoundContainer* c, KnmConstraintPair* contactPairs,
                                   KnmContactStore* contacts, KnmConstraintPair* jointPairs,
                                   KnmJoint* joints) {
    for (uint32_t i = 0; i < c->m_numRedirections; ++i) {
        const KnmCompoundRedirection& r = c->m_redirections[i];
        KnmConstraintPair& pair =
            r.m_kind == kContact ? contactPairs[r.m_pairIndex] : jointPairs[r.m_pairIndex];
        bool sideA;
        // The side is read from the pair before its id goes back to the child, since that id is
        // the only sign of which end was moved. Pairs that no longer name the master are left
        // alone.
        if (pair.m_rigidBodyIdA == c->m_master) {
            sideA = true;
            pair.m_rigidBodyIdA = static_cast<uint16_t>(r.m_childId);
        } else if (pair.m_rigidBodyIdB == c->m_master) {
            sideA = false;
            pair.m_rigidBodyIdB = static_cast<uint16_t>(r.m_childId);
        } else {
            continue;
        }
        if (r.m_kind == kContact) {
            KnmContactManifold& m = contacts->m_pool.Get(pair.m_index);
            // Saved values return by point index, so points must not be reordered or added between
            // merge and restore. Only the local points go back; other results written to the
            // manifold stay.
            for (uint32_t k = 0; k < m.m_numContactPoints && k < kKnmManifoldMaxPoints; ++k)
                std::memcpy(sideA ? &m.m_points[k].m_localPointA : &m.m_points[k].m_localPointB,
                            &r.m_saved[3 * k], 12);
        } else {
            KnmJoint& joint = joints[pair.m_index];
            const KnmFloat3 a{r.m_saved[0], r.m_saved[1], r.m_saved[2]};
            (sideA ? joint.m_anchorA : joint.m_anchorB) = KnmVector3_Load(a);
            (sideA ? joint.m_frameA : joint.m_frameB) = KnmMatrix3_FromQuat({_mm_loadu_ps(&r.m_saved[3])});
        }
    }
}

void knmCompoundUpdateChildren(KnmCompoundContainer* c, KnmRigidState* states) {
    if (c->m_master == kKnmWeldNone) return;
    const KnmRigidState& master = states[c->m_master];
    for (uint32_t i = 0; i < c->m_numChildren; ++i) {
        const KnmCompoundChild& child = c->m_children[i];
        KnmRigidState& s = states[child.m_rigidBodyId];
        // The arm is turned into world axes once and used for both position and velocity.
        const KnmFloat3 arm = Rotate(master.m_orientation, Position(child));
        s.m_position.m_local = master.m_position.m_local + arm;
        s.m_orientation = KnmQuat_Mul(master.m_orientation, Orientation(child));
        // The velocity of a point on a turning rigid body: angular velocity (0, 0, 2) and arm (3,
        // 0, 0) add (0, 6, 0) to the master's linear velocity.
        s.m_linearVelocity = master.m_linearVelocity + KnmFloat3_Cross(master.m_angularVelocity, arm);
        s.m_angularVelocity = master.m_angularVelocity;
    }
}

void knmCompoundPrint(const KnmCompoundContainer* c, const KnmRigidState* states) {
    // Needs a master, whose id indexes the states. The children's world positions printed below
    // are computed from the master's pose, not read from their own states, so they show where
    // knmCompoundUpdateChildren would put them.
    const KnmRigidState& master = states[c->m_master];
    const KnmFloat3 at = master.m_position.m_local;
    Knm_DebugPrintf("%d worldComPos %.2f %.2f %.2f\n", int(c->m_master), double(at.x), double(at.y),
                    double(at.z));
    for (uint32_t i = 0; i < c->m_numChildren; ++i) {
        const KnmCompoundChild& child = c->m_children[i];
        const KnmFloat3 local = Position(child), world = at + Rotate(master.m_orientation, local);
        Knm_DebugPrintf(" - %d childPos local %.2f %.2f %.2f world %.2f %.2f %.2f\n",
                        int(child.m_rigidBodyId), double(local.x), double(local.y), double(local.z),
                        double(world.x), double(world.y), double(world.z));
    }
}
