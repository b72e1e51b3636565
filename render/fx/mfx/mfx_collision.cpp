/*
 * Turns gathered body contacts into material-effect requests in three passes: collect a limited
 * number of contacts, primary creatures first, sort them so that a creature's contacts lie
 * together, then file each group. Two sets of summary tables swap roles after a run, one being
 * written while the other holds the previous run; matching against the latter decides whether a
 * contact is new and which part number it carries. These tables and the job record are shared
 * static state without a lock, so a kick first waits for the run before it.
 */
#include "render/fx/mfx/mfx_collision.h"

#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "render/fx/mfx/mfx_requests.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

struct Summary {
    Vec4 position;
    uint64_t creature, body;
    int16_t bodyKindSwitch, part;
};
struct Combined {
    Vec4 position;
    uint64_t creature;
    int16_t part, bodyKindSwitch;
};

struct ContactTables {
    MfxContact contacts[kMfxContacts];
    int32_t contactCount = 0;
    Summary summaries[2][kMfxContacts];
    int32_t summaryCount[2] = {};
    Combined combined[2][kMfxContacts];
    int32_t combinedCount[2] = {};
    int32_t current = 0; // the index of this frame's tables
} g_contactTables;

struct CollisionJob {
    tb::Scheduler::JobGroup group;
    const MfxCollisionInput* input = nullptr;
    // Set by the kick and cleared by the wait, not by the job: true means a wait is still owed,
    // even when the job has ended.
    std::atomic<bool> inFlight{false};
} g_collisionJob;

float X(Vec4 v) {
    return Vec4_GetX(v);
}
float Y(Vec4 v) {
    return Vec4_GetY(v);
}
float Z(Vec4 v) {
    return Vec4_GetZ(v);
}

// Normalised, or `fallback` when the vector is degenerate.
Vec4 Unit(Vec4 v, Vec4 fallback) {
    const float length = std::sqrt(X(v) * X(v) + Y(v) * Y(v) + Z(v) * Z(v));
    // Written as a negated test so that a NaN length also takes the fallback.
    if (!(length > 1e-6f)) return fallback;
    return Vec4_Set(X(v) / length, Y(v) / length, Z(v) / length, 0.0f);
}

Vec4 Point(float x, float y, float z) {
    return Vec4_Set(x, y, z, 1.0f);
}

struct GatheredPoint {
    Vec4 position, normal;
    float impulse;
    uint64_t other, otherMaterial;
    int16_t otherPart;
    uint8_t bytes[2];
};

// One manifold summarised from this body's side; false when it gives no point.
bool Summarise(const MfxManifold& m, GatheredPoint* out) {
    if (m.points == nullptr || m.count <= 0) return false;
    const float sign = m.thisIsFirst ? 1.0f : -1.0f;
    float sx = 0, sy = 0, sz = 0, nx = 0, ny = 0, nz = 0, impulse = 0;
    const MfxManifoldPoint* pair = nullptr;
    for (int32_t i = 0; i < m.count; ++i) {
        const MfxManifoldPoint& p = m.points[i];
        sx += X(p.position);
        sy += Y(p.position);
        sz += Z(p.position);
        nx += sign * X(p.normal);
        ny += sign * Y(p.normal);
        nz += sign * Z(p.normal);
        impulse = std::max(impulse, p.impulse);
        // The first point with both materials set lends its other-side data to the whole manifold;
        // a manifold without one gives no point, however strong its impulse.
        if (pair == nullptr && p.material != 0 && p.otherMaterial != 0) pair = &p;
    }
    if (impulse == 0.0f && m.otherMaterialKind == kMfxEstimatedImpulseKind) impulse = m.estimatedImpulse;
    if (pair == nullptr || impulse == 0.0f) return false;
    const float n = float(m.count);
    out->position = Point(sx / n, sy / n, sz / n);
    out->normal = Vec4_Set(nx, ny, nz, 0.0f);
    out->impulse = impulse;
    out->other = m.otherObject;
    out->otherMaterial = pair->otherMaterial;
    out->otherPart = pair->otherPart;
    out->bytes[0] = pair->bytes[0];
    out->bytes[1] = pair->bytes[1];
    return true;
}

bool SummaryHolds(uint64_t creature, int16_t s) {
    const int32_t now = g_contactTables.current;
    for (int32_t i = 0; i < g_contactTables.summaryCount[now]; ++i)
        if (g_contactTables.summaries[now][i].creature == creature &&
            g_contactTables.summaries[now][i].bodyKindSwitch == s)
            return true;
    return false;
}

const Summary* MatchPrevious(uint64_t creature, uint64_t body, int16_t s, bool primary) {
    const int32_t before = 1 - g_contactTables.current;
    for (int32_t i = 0; i < g_contactTables.summaryCount[before]; ++i) {
        const Summary& p = g_contactTables.summaries[before][i];
        // A primary contact stands for a body kind, so another body of that kind may continue it;
        // a secondary one stands for its own body, as its switch is -1 throughout.
        if (primary ? (p.creature == creature && p.bodyKindSwitch == s)
                    : (p.creature == creature && p.body == body))
            return &p;
    }
    return nullptr;
}

void Collect(const MfxCreature& creature, bool primary) {
    int32_t bodies = 0;
    for (int32_t b = 0; b < creature.count && bodies < kMfxBodiesPerCreature; ++b) {
        if (g_contactTables.contactCount >= kMfxContacts) return;
        const MfxBody& body = creature.bodies[b];
        if (!body.active || !body.enabled) continue;
        ++bodies;
        const int16_t s = primary ? mfx_CollisionKindSwitch(mfx_BodyKindClass(body.taskKind)) : int16_t(-1);
        // One contact per creature and body kind: with task kinds 1 and 8, both class 2, the
        // second body is skipped once the first has recorded a contact.
        if (primary && SummaryHolds(creature.id, s)) continue;
        GatheredPoint points[kMfxPointsPerBody];
        int32_t count = 0;
        for (int32_t m = 0; m < body.count && count < kMfxPointsPerBody; ++m) {
            const MfxManifold& manifold = body.manifolds[m];
            if (!manifold.otherActive || !manifold.otherEnabled || manifold.otherAttached ||
                manifold.otherObject == creature.id)
                continue;
            // Summarise writes its output only when it succeeds, so a failed manifold leaves the
            // slot free for the next.
            if (Summarise(manifold, &points[count])) ++count;
        }
        if (count == 0) continue;
        float sx = 0, sy = 0, sz = 0, impulse = 0;
        Vec4 normals = Vec4_Zero();
        for (int32_t i = 0; i < count; ++i) {
            sx += X(points[i].position);
            sy += Y(points[i].position);
            sz += Z(points[i].position);
            normals = Vec4_Add(normals, points[i].normal);
            impulse = std::max(impulse, points[i].impulse);
        }
        MfxContact& c = g_contactTables.contacts[g_contactTables.contactCount++];
        c = MfxContact{};
        c.position = Point(sx / float(count), sy / float(count), sz / float(count));
        c.previous = Vec4_Zero();
        // Normals of (0,1,0) and (0,-1,0) cancel, and the first point's own normal is used; if
        // that is degenerate too, the result is zero.
        c.normal = Unit(normals, Unit(points[0].normal, Vec4_Zero()));
        c.material = points[0].otherMaterial;
        c.creature = creature.id;
        c.other = points[0].other;
        c.body = body.id;
        c.impulse = impulse;
        c.bodyKindSwitch = s;
        c.part = body.part;
        c.otherPart = points[0].otherPart;
        c.joint = body.joint;
        c.flags = primary ? kMfxContactPrimary : kMfxContactSecondary;
        c.bytes[0] = points[0].bytes[0];
        c.bytes[1] = points[0].bytes[1];
        c.reference = body.reference;
        if (const Summary* match = MatchPrevious(creature.id, body.id, s, primary)) {
            // Taking the old part keeps the request's key steady while the contact lasts: a
            // primary contact begun with part 4 stays 4 when another body of the kind, with part
            // 7, stands in. The summary below stores the carried value, so it passes on from run
            // to run.
            c.part = match->part;
            c.previous = match->position;
            c.flags |= kMfxContactMatched;
        }
        const int32_t now = g_contactTables.current;
        if (g_contactTables.summaryCount[now] < kMfxContacts)
            g_contactTables.summaries[now][g_contactTables.summaryCount[now]++] =
                Summary{c.position, c.creature, c.body, s, c.part};
    }
}

// Creature must compare first, since the grouping relies on equal ids being adjacent. Body id
// comes before impulse, so the contacts taken from a group are those of the lowest body ids, not
// the strongest; the matched flag and the impulse only separate contacts with the same body id.
bool ContactBefore(const MfxContact& a, const MfxContact& b) {
    if (a.creature != b.creature) return a.creature < b.creature;
    if (a.body != b.body) return a.body < b.body;
    const bool am = (a.flags & kMfxContactMatched) != 0, bm = (b.flags & kMfxContactMatched) != 0;
    if (am != bm) return am;
    return a.impulse > b.impulse;
}

// Variant 1 marks a single contact, 0 the combined one. An unmatched contact is filed twice, first
// sustained and then with the one-shot switch in its place, so a creature seen for the first time
// with two contacts yields six requests: two singles and the combined, each doubled.
void File(const MfxContact& c, int32_t variant, void (*file)(const mfxRequest&)) {
    const bool primary = (c.flags & kMfxContactPrimary) != 0;
    mfxRequest r{};
    mfx_AppendSwitch(&r, kMfxSustained);
    mfx_AppendSwitch(&r, int16_t((primary ? kMfxPrimaryContact : kMfxSecondaryContact) + variant));
    if (primary) {
        mfx_AppendSwitch(&r, c.bodyKindSwitch);
    } else {
        const int32_t material = mfx_MaterialSwitch(c.material);
        if (material > 0) mfx_AppendSwitch(&r, int16_t(material));
    }
    const bool matched = (c.flags & kMfxContactMatched) != 0;
    r.vectors[0] = c.position;
    r.vectors[1] = c.normal;
    r.vectors[2] = matched ? Unit(Vec4_Sub(c.position, c.previous), Vec4_Zero()) : Vec4_Zero();
    r.vectors[3] = Point(X(c.reference), Y(c.reference), Z(c.reference));
    r.source = (c.creature & 1u) != 0 ? c.creature : 0;
    r.target = c.other;
    r.material = c.material;
    std::memcpy(&r.value, &c.impulse, sizeof r.value);
    r.joint = c.joint;
    r.key = uint16_t(c.part);
    r.values[0] = uint16_t(c.otherPart);
    r.values[1] = 6;
    r.values[2] = 1;
    r.values[3] = primary ? uint16_t(c.bodyKindSwitch) : 0;
    file(r);
    if (!matched) {
        mfx_ClearSwitch550(&r);
        mfx_AppendSwitch(&r, kMfxOneShot);
        file(r);
    }
}

void FileGroup(const MfxContact* group, int32_t count, void (*file)(const mfxRequest&)) {
    // Of five contacts the first three are filed and averaged; the other two give no request but
    // stay in the summaries, so they count as seen in the next run.
    const int32_t taken = std::min(count, kMfxGroupContacts);
    float sx = 0, sy = 0, sz = 0, impulse = 0;
    Vec4 normals = Vec4_Zero();
    for (int32_t i = 0; i < taken; ++i) {
        File(group[i], 1, file);
        sx += X(group[i].position);
        sy += Y(group[i].position);
        sz += Z(group[i].position);
        normals = Vec4_Add(normals, group[i].normal);
        impulse += group[i].impulse;
    }
    // The copy supplies what is not averaged, such as flags, target and material, from the first
    // contact, so its matched flag also decides whether the combined request gets a one-shot.
    MfxContact combined = group[0];
    combined.position = Point(sx / float(taken), sy / float(taken), sz / float(taken));
    combined.normal = Unit(normals, group[0].normal);
    combined.impulse = impulse / float(taken);
    const int32_t before = 1 - g_contactTables.current;
    for (int32_t i = 0; i < g_contactTables.combinedCount[before]; ++i) {
        const Combined& p = g_contactTables.combined[before][i];
        if (p.creature != combined.creature) continue;
        // Carried over from the previous combined record, so the combined request keeps its key
        // even when a different contact sorts first this time.
        combined.part = p.part;
        combined.bodyKindSwitch = p.bodyKindSwitch;
        combined.previous = p.position;
        break;
    }
    File(combined, 0, file);
    const int32_t now = g_contactTables.current;
    if (g_contactTables.combinedCount[now] < kMfxContacts)
        g_contactTables.combined[now][g_contactTables.combinedCount[now]++] =
            Combined{combined.position, combined.creature, combined.part, combined.bodyKindSwitch};
}

void RunCollisionJob(tb::Scheduler::JobParams*, uint64_t, uint64_t) {
    if (g_collisionJob.input != nullptr) mfx_CollisionJob(*g_collisionJob.input);
}

} // namespace

// The tests cover 1 to 40 without overlap, so their order does not matter; 0, negative and higher
// kinds give class 0.
int32_t mfx_BodyKindClass(int32_t k) {
    if (k == 1 || k == 8 || k == 18 || k == 19 || (k >= 23 && k <= 31)) return 2;
    if (k == 15 || k == 20 || (k >= 32 && k <= 40)) return 1;
    if ((k >= 2 && k <= 4) || k == 16) return 5;
    if ((k >= 5 && k <= 7) || k == 17) return 6;
    if ((k >= 9 && k <= 11) || k == 21) return 3;
    if ((k >= 12 && k <= 14) || k == 22) return 4;
    return 0;
}

void mfx_CollisionJob(const MfxCollisionInput& input, void (*file)(const mfxRequest& request)) {
    if (file == nullptr) file = &mfx_QueueRequest;
    // Cleared at the start rather than the end, so the last run's contacts stay readable until the
    // next.
    g_contactTables.contactCount = 0;
    for (int32_t i = 0; i < input.primaryCount && g_contactTables.contactCount < kMfxContacts; ++i)
        if (!input.primary[i].excluded) Collect(input.primary[i], true);
    for (int32_t i = 0; i < input.secondaryCount && g_contactTables.contactCount < kMfxContacts; ++i)
        Collect(input.secondary[i], false);
    // Stable ids, not addresses: the same grouping in every run.
    std::stable_sort(g_contactTables.contacts, g_contactTables.contacts + g_contactTables.contactCount,
                     ContactBefore);
    for (int32_t first = 0; first < g_contactTables.contactCount;) {
        int32_t end = first + 1;
        while (end < g_contactTables.contactCount &&
               g_contactTables.contacts[end].creature == g_contactTables.contacts[first].creature)
            ++end;
        FileGroup(g_contactTables.contacts + first, end - first, file);
        first = end;
    }
    // This frame's tables become the previous frame's.
    g_contactTables.current = 1 - g_contactTables.current;
    // After the flip this index holds tables two runs old. They must be emptied, or SummaryHolds
    // would find their entries and suppress primary contacts of the next run.
    g_contactTables.summaryCount[g_contactTables.current] = 0;
    g_contactTables.combinedCount[g_contactTables.current] = 0;
}

int32_t mfx_CollisionContactCount() {
    return g_contactTables.contactCount;
}

// The index is not checked, and the job rewrites this table, so read it after the wait and below
// the count.
const MfxContact& mfx_CollisionContactAt(int32_t index) {
    return g_contactTables.contacts[index];
}

// The current index may stay as it is, since both sides are empty; the next run finds no match and
// treats its contacts as new.
void mfx_CollisionReset() {
    g_contactTables.contactCount = 0;
    g_contactTables.summaryCount[0] = g_contactTables.summaryCount[1] = 0;
    g_contactTables.combinedCount[0] = g_contactTables.combinedCount[1] = 0;
}

void mfx_KickCollision(const MfxCollisionInput* input) {
    mfx_WaitCollision();
    g_collisionJob.input = input;
    // Without workers or frame memory for the job's record the job runs here.
    if (!Scheduler_IsRunning() || JobGroup_FrameMemory() == nullptr) {
        // The flag stays false here, so a later wait returns at once. A null input runs nothing
        // and leaves the previous run's tables in place.
        if (input != nullptr) mfx_CollisionJob(*input);
        return;
    }
    g_collisionJob.group.Init(JobGroup_FrameMemory(), 0, 0, 1, false, "mfxCollision");
    g_collisionJob.group.batchSize = 1;
    g_collisionJob.inFlight.store(true, std::memory_order_release);
    uint64_t entry;
    JobEntry_Make(&entry, &RunCollisionJob, 0);
    g_collisionJob.group.AddJobs(&entry, 0, 0, 1);
    g_collisionJob.group.Kick();
}

void mfx_WaitCollision() {
    if (!g_collisionJob.inFlight.load(std::memory_order_acquire)) return;
    g_collisionJob.group.Wait(true);
    g_collisionJob.inFlight.store(false, std::memory_order_release);
}
