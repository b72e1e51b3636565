// The family every post-effect kind is built from, over the kind's parameter record P:
// fxBlenderTemplate adds the output record after the fxBlender members, the states keep their
// own copy of the record, and the fold (simple: field by field through the schema; complex:
// over the states' own outputs) turns the frame's pending entries into the output.
// Game thread only.
//
//   template <> fxParm<dc::tFog>::fxParm() { ... the kind's defaults ... }
//   class fxFog final : public fxBlenderSimple<fxFogParm>, public renFXProcess { ... };
//   fxFog fog(7, 0); fog.InitKind("Fog");      // table entry, state pool, "SCR_Fog" once
//   const fxFogParm& now = fxBlenderKind_GetParams<fxFog>(7, view);
#pragma once

#include "core/memory/heap_stack.h"
#include "core/reflection/owned_strings.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/blend/fx_lerp.h"

#include <algorithm>
#include <cstring>

struct lua_State;

/// A kind's parameter record: the schema record with the kind's defaults as its default
/// constructor (each kind defines its constructor). Record is the schema type.
template <class R> struct fxParm : R {
    using Record = R;
    static constexpr int32_t kType = dc::TypeNumberOf<R>::value;
    fxParm();
    /// One static record holding the defaults.
    static const fxParm& Defaults() {
        static const fxParm defaults;
        return defaults;
    }
};

/// The schema's blend of two records of the kind (fxSchema_Lerp); out may be a or b.
template <class P> void fxParm_Lerp(P* out, const P& a, const P& b, float t) {
    fxSchema_Lerp(P::kType, out, &a, &b, t);
}
/// From the kind's defaults toward the record by t, into out's blendable fields.
template <class P> void fxParm_LerpFromDefault(const P& record, P* out, float t) {
    fxSchema_Lerp(P::kType, out, &P::Defaults(), &record, t);
}

/// Fills the record from the Lua table at `index` by field names; the channel never changes
/// (a table's `Type` is put back), so a table cannot move a request to another kind.
void fxReadOverridesFromLua(void* record, size_t bytes, int32_t type, lua_State* L, int index);
template <class P> void fxParm_ReadOverridesFromLua(P* record, lua_State* L, int index) {
    fxReadOverridesFromLua(record, sizeof(P), P::kType, L, index);
}
/// Gives every text field of the record (schema type `type`) a copy the owned-string registry
/// holds under the record's address: texts read from a Lua table die with their strings.
void fxParm_OwnTexts(void* record, int32_t type);

/// Registers the kind's script-object type "SCR_" + name (fx_script.cpp).
void fxScript_RegisterKindType(const char* kindName, int32_t channel);

/// The state of a kind: the base state, a copy of the record and whether the copy is its own.
template <class P> class fxBlenderStateTemplate : public blender::State {
public:
    using blender::State::State;
    // Texts scripts wrote into the copy are owned by the registry under the copy's addresses.
    ~fxBlenderStateTemplate() override { Field_ReleaseOwnedStrings(&ownParams, sizeof ownParams); }
    const dc::tEffectParm* GetParams() const override { return own != 0 ? &ownParams : refs.record; }
    const dc::tEffectParm* GetOwnParams() const override { return own != 0 ? &ownParams : nullptr; }
    dc::tEffectParm* WritableParams() override { return own != 0 ? &ownParams : nullptr; }

    P ownParams;
    uint8_t own = 0;
};

template <class P> class fxBlenderStateSimple : public fxBlenderStateTemplate<P> {
public:
    using fxBlenderStateTemplate<P>::fxBlenderStateTemplate;
    void Refresh() override {}
};

/// The walk both folds share, over the pending list in ascending priority: equal priorities
/// average by weight (the first non-zero value taken by pointer), each later group is laid over
/// the ones below by min(its weight, 1), and the total weight W decides the output: 0 leaves
/// it, above 0.9999 copies the folded value whole, else Ops::Finish fades it from the kind's
/// defaults. Ops: Value(entry) (null: the entry carries none), Blend(out, a, b, t) and
/// Copy(out, v) over V, Finish(out, q, W), Defaults(), and Visit(blender, entry), run on each
/// entry before its weight is read (it may change the entry's state, never the entry; it
/// returns the states it refreshed, added to the blender's refreshedInPass). The walk also does
/// BeginEvaluate's part (the count and each entry's effective weight, before the entry is
/// read), so the list is walked once. With kConsume each entry is freed once read and the
/// pending list is left empty, which is what FreePendingEntries would do after the walk.
/// `ops` may carry what its Visit keeps for the whole walk (a by-value copy, so it stays in
/// registers); Value(entry, state) is given the entry's state as read before the visit.
template <class V, class Ops, bool kConsume = false>
void fxBlender_FoldWalk(fxBlender& blender, V* output, Ops ops = {}) {
    V group = Ops::Defaults();
    V accumulated = Ops::Defaults();
    const V* q = nullptr;
    float total = 0.0f;
    int32_t count = 0, visited = 0; // kept here, not in the blender, across the walk's calls
    for (fxBlendEntry* e = blender.pendingHead; e != nullptr;) {
        const int64_t priority = e->sortPriority;
        const V* r = nullptr;
        float w = 0.0f;
        while (e != nullptr && e->sortPriority == priority) {
            fxBlendEntry* const entry = e;
            e = e->next;
            ++count;
            // Read before the visit, which changes the entry's state and never the entry.
            blender::State* const state = entry->state;
            const float scale = entry->scale;
            visited += ops.Visit(blender, entry);
            const float x = scale * (state != nullptr ? state->scale : 1.0f); // EffectiveWeight
            const V* v = Ops::Value(entry, state);
            if constexpr (kConsume)
                fxBlender::FreeEntry(entry, state); // its effective weight would die with it
            else
                entry->effectiveWeight = x;
            if (v == nullptr) continue;
            const float before = w;
            w += x;
            if (r == nullptr) {
                r = x != 0.0f ? v : (q != nullptr ? q : v);
            } else if (x != 0.0f) {
                if (before == 0.0f) {
                    r = v;
                } else {
                    Ops::Blend(&group, *r, *v, x / w);
                    r = &group;
                }
            }
        }
        if (r == nullptr) continue;
        if (w == 0.0f) {
            if (q == nullptr) q = r;
        } else if (total != 0.0f) {
            if (q != &accumulated) Ops::Copy(&accumulated, *q);
            Ops::Blend(&accumulated, accumulated, *r, std::min(w, 1.0f));
            q = &accumulated;
        } else if (e != nullptr) {
            Ops::Copy(&accumulated, *r);
            q = &accumulated;
        } else {
            q = r;
        }
        total += w;
    }
    blender.pendingCount = count;
    blender.refreshedInPass += visited;
    if constexpr (kConsume) {
        blender.pendingHead = nullptr;
        blender.pendingTail = nullptr;
    }
    if (q == nullptr || total == 0.0f) return;
    if (total > 0.9999f)
        Ops::Copy(output, *q);
    else
        Ops::Finish(output, *q, total);
}

/// The simple fold's operations over the kind's record.
template <class P> struct fxBlenderPrimSimple {
    static const P& Defaults() { return P::Defaults(); }
    static int32_t Visit(fxBlender&, fxBlendEntry*) { return 0; }
    static const P* Value(const fxBlendEntry* e, const blender::State* state) {
        const dc::tEffectParm* record = state != nullptr ? state->GetParams() : e->refs.record;
        return static_cast<const P*>(record);
    }
    static void Blend(P* out, const P& a, const P& b, float t) { fxParm_Lerp(out, a, b, t); }
    static void Copy(P* out, const P& v) {
        if (out != &v) std::memcpy(static_cast<void*>(out), &v, sizeof(P));
    }
    static void Finish(P* out, const P& q, float total) { fxParm_LerpFromDefault(q, out, total); }
    static void Fold(fxBlender& blender, P* output) {
        fxBlender_FoldWalk<P, fxBlenderPrimSimple<P>>(blender, output);
    }
};

/// The fold of a kind with its own blend rules: P::Blend(a, b, t, out) in place of the schema
/// blend and P::Scale(record, t, out) in place of the fade from the defaults; full copies are
/// whole records. Blend must allow out to be a.
template <class P> struct fxBlenderPrimOwn {
    static const P& Defaults() { return P::Defaults(); }
    static int32_t Visit(fxBlender&, fxBlendEntry*) { return 0; }
    static const P* Value(const fxBlendEntry* e, const blender::State* state) {
        return fxBlenderPrimSimple<P>::Value(e, state);
    }
    static void Blend(P* out, const P& a, const P& b, float t) { P::Blend(a, b, t, out); }
    static void Copy(P* out, const P& v) { fxBlenderPrimSimple<P>::Copy(out, v); }
    static void Finish(P* out, const P& q, float total) { P::Scale(q, total, out); }
    static void Fold(fxBlender& blender, P* output) {
        fxBlender_FoldWalk<P, fxBlenderPrimOwn<P>>(blender, output);
    }
};

/// The complex fold: the values are the states' outputs (S::Output, refreshed by PurgeStates);
/// the combination rules are O's: O::Blend, O::Copy, O::Finish and O::Defaults.
template <class S, class O> struct fxBlenderPrimComplex {
    static const O& Defaults() { return O::Defaults(); }
    static int32_t Visit(fxBlender&, fxBlendEntry*) { return 0; }
    static const O* Value(const fxBlendEntry*, const blender::State* state) {
        return state != nullptr ? &static_cast<const S*>(state)->output : nullptr;
    }
    static void Blend(O* out, const O& a, const O& b, float t) { O::Blend(out, a, b, t); }
    static void Copy(O* out, const O& v) { O::Copy(out, v); }
    static void Finish(O* out, const O& q, float total) { O::Finish(out, q, total); }
    static void Fold(fxBlender& blender, O* output) {
        fxBlender_FoldWalk<O, fxBlenderPrimComplex<S, O>>(blender, output);
    }
    /// The same fold with each state refreshed as it is first read and each entry freed once
    /// read (below).
    static void FoldRefreshing(fxBlender& blender, O* output);
};

/// The complex fold's operations with a state refreshed when the fold first reaches it in the
/// blender's refresh pass.
template <class S, class O> struct fxBlenderPrimComplexRefreshing : fxBlenderPrimComplex<S, O> {
    static int32_t Visit(fxBlender& blender, fxBlendEntry* e) {
        blender::State* state = e->state;
        if (state == nullptr || state->refreshPass == blender.refreshPass) return 0;
        state->refreshPass = blender.refreshPass;
        static_cast<S*>(state)->Refresh();
        return 1;
    }
};

template <class S, class O> void fxBlenderPrimComplex<S, O>::FoldRefreshing(fxBlender& blender, O* output) {
    fxBlender_FoldWalk<O, fxBlenderPrimComplexRefreshing<S, O>, true>(blender, output);
}

/// A kind's blender: its output record O after the fxBlender members, its states S.
template <class P, class Prim, class S, class O> class fxBlenderTemplate : public fxBlender {
public:
    using Parm = P;
    using Output = O;
    using StateType = S;

    fxBlenderTemplate(int32_t channel, int32_t view) : fxBlender(channel, view) {}
    ~fxBlenderTemplate() override = default;

    int32_t GetTypeId() const override { return P::kType; }

    /// A state over a copy of the target's record with the action's and the Lua table's
    /// overrides; its copy is its own only when something was applied.
    blender::State* CreateState(const fxBlenderTarget& target, const dc::tActionEffect* action,
                                int32_t luaIndex) override {
        if (target.refs.record == nullptr) return nullptr;
        P local;
        std::memcpy(static_cast<void*>(&local), target.refs.record, sizeof(P));
        bool own = false;
        if (action != nullptr && fxActionEffect_ApplyOverrides(*action, &local)) own = true;
        if (target.refs.luaState != nullptr && luaIndex != 0) {
            fxParm_ReadOverridesFromLua(&local, target.refs.luaState, luaIndex);
            own = true;
        }
        S* state = NewState<S>(this, target);
        if (state == nullptr) return nullptr;
        std::memcpy(static_cast<void*>(&state->ownParams),
                    own ? static_cast<const void*>(&local) : static_cast<const void*>(target.refs.record),
                    sizeof(P));
        state->own = own ? 1 : 0;
        if (own) fxParm_OwnTexts(&state->ownParams, P::kType);
        return state;
    }

    void Evaluate() override {
        Prim::Fold(*this, &output); // with BeginEvaluate's part
        EndEvaluate();
    }

    /// Update with the same result in fewer walks, for complex kinds whose state's Refresh
    /// reads and writes that state alone (so the order the states refresh in is not seen):
    /// each state refreshes as the fold first reads its output, each pending entry is freed
    /// once read, and the states are walked only when the fold did not reach them all.
    bool UpdateRefreshingInFold(bool force) {
        return UpdateRefreshingInFoldWith(force, [this] { Prim::FoldRefreshing(*this, &output); });
    }
    /// The same with the kind's own fold (one that refreshes each state as it first reads it
    /// and frees each entry, as FoldRefreshing does): a kind whose refresh lives in another
    /// module can have it inline in the walk.
    template <class Fold> bool UpdateRefreshingInFoldWith(bool force, Fold&& fold) {
        if (fxBlender_WorldPaused() && active != 0 && !force && view != 1) {
            FreePendingEntries();
            return enabled != 0;
        }
        UpdateBlends();
        BeginRefreshPass();
        EndEvaluate(); // the top entry's name, before the fold frees it
        fold();
        PurgeStatesNotRefreshed();
        return enabled != 0 && active != 0;
    }

    /// Registration for the view: nothing when (view, channel) is taken; else the name, the
    /// pool of 128 states from the current heap, the table entry and, for the first blender of
    /// the channel in either view, the script-object type "SCR_" + name.
    void InitKind(const char* kindName) {
        if (view >= 0 && view <= 1 && fxBlender_Find(channel, view) != nullptr) return;
        const bool existed = fxBlender_Find(channel, 0) != nullptr || fxBlender_Find(channel, 1) != nullptr;
        InitKindHidden(kindName);
        if (!existed) fxScript_RegisterKindType(kindName, channel);
    }
    /// The same for blenders that scripts do not see: no check, no script type.
    void InitKindHidden(const char* kindName) {
        name = kindName;
        if (!InitStatePool(Mem_GetCurrentHeap(), sizeof(S), alignof(S) < 16 ? 16 : alignof(S)))
            tb::DebugPrintf("%s: no state pool; the kind takes no blends\n", kindName);
        fxBlenderTable_Register(this);
    }

    O output;
};

template <class P>
using fxBlenderSimple = fxBlenderTemplate<P, fxBlenderPrimSimple<P>, fxBlenderStateSimple<P>, P>;
template <class P, class S, class O>
using fxBlenderComplex = fxBlenderTemplate<P, fxBlenderPrimComplex<S, O>, S, O>;

/// The output of the kind's blender in the view, or the static default record for a view above
/// 1 or one without the kind's blender.
template <class Kind> const typename Kind::Output& fxBlenderKind_GetParams(int32_t channel, int32_t view) {
    if (view >= 0 && view <= 1)
        if (const auto* kind = dynamic_cast<const Kind*>(fxBlender_Find(channel, view))) return kind->output;
    return Kind::Output::Defaults();
}
