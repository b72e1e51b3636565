#include "app/services/presentation/particle_services.h"

#include "app/boot/run_report.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_records.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_server.h"
#include "gameplay/weapons/fx_registry/fx_object_registry.h"
#include "platform/time/frame_clock.h"
#include "render/passes/ren_pass_particles.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_mesh_draws.h"
#include "render/ren/scene/ren_particle_parms.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "render/streaming/prim_resources.h"
#include "render/streaming/ren_model.h"
#include "resources/wad_context.h"
#include "resources/wad_resource_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

static void InstallMiniModelParts();

void ParticleServices_Install() {
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.particleKeepAlive = [](const goClient* client) {
        return particle::ptcClient_GetKeepAliveCount(client);
    };
    goObjectSeams_Install(&hooks);
    goSeams_InstallParticlePrepare(
        [](svrClientParm* record) { (void)particle::SystemClientParm_Prepare(record); });
    // Decay emitters read the copy published for this frame's render side, whose entry indices
    // the draw's constant blocks use as well.
    static const particle::DecayRegistry s_decay = {
        [](uint64_t object, particle::DecaySource* out) {
            FxObjectEntry entry;
            int32_t index = -1;
            if (!FxObjectRegistry_FindBudget(object, true, &entry, &index)) return false;
            *out = {entry.count, entry.offset, uint32_t(index)};
            return true;
        },
        [](uint64_t object) { (void)FxObjectRegistry_QueueObject(object); },
        [](uint64_t object) { FxObjectRegistry_Remove(object); },
    };
    particle::SetDecayRegistry(&s_decay);
    // A mini model's part materials: those of the primitives it draws up close.
    particle::SetMiniModelMaterials([](const svrClientParm* model, particle::MiniModelMaterialFn fn,
                                       void* user) {
        if (model == nullptr || model->ServerId() != kRenModelServerId || model->Kind() != kRenModelKindModel)
            return;
        const auto* parm = static_cast<const renModelClientParm*>(model);
        renModelData_ForEach(parm->Data(), [&](const renModelPrimitiveRef& ref) {
            if (ref.lod != 0 || ref.primitive == nullptr) return;
            fn(user, parm->Material(ref.primitive->materialSlot));
        });
    });
    // A mini model's meshes: the primitives of each node's first LOD, the ones drawn up close.
    particle::SetMiniModelMeshes([](const svrClientParm* model, particle::MiniModelMeshFn fn, void* user) {
        if (model == nullptr || model->ServerId() != kRenModelServerId || model->Kind() != kRenModelKindModel)
            return 0u;
        uint32_t meshes = 0;
        const renModelData data = static_cast<const renModelClientParm*>(model)->Data();
        renModelData_ForEach(data, [&](const renModelPrimitiveRef& ref) {
            if (ref.lod != 0 || ref.primitive == nullptr) return;
            float centre[3], half[3];
            std::memcpy(centre, ref.primitive->centre, sizeof centre);
            std::memcpy(half, ref.primitive->halfExtents, sizeof half);
            fn(user, centre, half);
            ++meshes;
        });
        return meshes;
    });
    InstallMiniModelParts();
}

static void InstallMiniModelParts() {
    // The parts a mini model draws: the same first-LOD primitives the mesh count took, each
    // with its draw slot, default draw record and material (a part without them lends nothing
    // to draw with but keeps its place in the count).
    particle::SetMiniModelParts([](const svrClientParm* model, particle::MiniModelPartFn fn, void* user) {
        if (model == nullptr || model->ServerId() != kRenModelServerId || model->Kind() != kRenModelKindModel)
            return;
        auto* parm = const_cast<renModelClientParm*>(static_cast<const renModelClientParm*>(model));
        renModelData_ForEach(parm->Data(), [&](const renModelPrimitiveRef& ref) {
            if (ref.lod != 0 || ref.primitive == nullptr) return;
            const renPrimitive* p = ref.primitive;
            particle::MiniModelPart part{};
            std::memcpy(part.part.halfExtents, p->halfExtents, sizeof part.part.halfExtents);
            std::memcpy(part.part.centre, p->centre, sizeof part.part.centre);
            part.part.flags = p->flags;
            part.part.drawOrder = static_cast<int8_t>(std::min<uint32_t>(p->drawOrder, 15));
            const renMaterialClientParm* definition = parm->Material(p->materialSlot);
            const bool ready = p->index < parm->primitiveCount && parm->AreBuffersReady(p) &&
                               p->indexCount != 0 && renModel::Draws(definition);
            if (ready) {
                part.slot = parm->DrawSlot(p->index);
                part.drawRecord = parm->GetDrawRecord(-1, p->index);
                part.material.flags = definition->Flags();
                part.material.secondFlags = definition->FeatureWord();
                part.material.materialKey = renMaterialKey(definition->identifier);
                if (const renMaterial* shared = definition->sharedInstance)
                    part.materialData = shared->currentBlock;
            }
            fn(user, part);
        });
    });
}

void ParticleServices_LinkMiniModels(wadContext* package) {
    if (package == nullptr || package->parm == nullptr) return;
    const WadResourceIndex* index = &package->ResourceIndex();
    particle::ForEachPackageSystem(index, [&](particle::SystemClientParm* parm) {
        particle::SystemClientParm_LinkMiniModels(parm, index);
    });
    // After the link: the mark reaches the mini models' part materials too.
    particle::MarkSystemMaterials(index);
}

namespace {
constexpr uint32_t kTransparentPass = 46;
constexpr uint32_t kLitColourPass = 122; // the lit colour and the scene depth, before the post chain
} // namespace

void ParticleServices_KickFrameJobs() {
    auto* server = dynamic_cast<particle::Server*>(svrGetServer(particle::kServerId));
    if (server == nullptr || !particle::GetMemory()->built) return;
    particle::SetGlobalPause(WorldTimeFactor == 0.0f);
    // The main view is the frame's one world view (list 0).
    if (const renView* main = renGetFixedView(0)) {
        particle::ViewEntry view{};
        view.view = main;
        view.record = main;
        view.mask = 1;
        view.flags = 0x2;
        view.position[0] = Vec4_GetX(main->camera.r[3]);
        view.position[1] = Vec4_GetY(main->camera.r[3]);
        view.position[2] = Vec4_GetZ(main->camera.r[3]);
        // The draws sort into the main view's full-resolution transparent pass; a frame without
        // transparents draws them in the view after the lighting that holds the lit colour.
        renFrameView* target = nullptr;
        for (int32_t i = 0; i < renFrameViewCount(); ++i) {
            renFrameView* frameView = renGetFrameView(i);
            if (frameView->view != main) continue;
            if (frameView->passId == kTransparentPass) target = frameView;
            if (frameView->passId == kLitColourPass && target == nullptr) target = frameView;
        }
        if (target != nullptr) {
            view.frameView = target;
            view.sortGroup = int32_t(target->sequence);
        }
        // Without an alternative camera the main view is the world view of both camera lists:
        // the systems that ask for the second list draw in it too.
        particle::ViewEntry views[2] = {view, view};
        views[1].flags = 0x1000;
        particle::SetFrameViews(views, 2);
        particle::SetFrameCamera(main->camera);
    } else {
        particle::SetFrameViews(nullptr, 0);
    }
    particle::KickFrameJobs(server);
}

void ParticleServices_WaitFrameJobs() {
    const bool running = particle::FrameJobsRunning();
    particle::WaitFrameJobs();
    // The particle pass uploads the frame's arrays and reads its results back.
    if (running) renParticles_HandOverFrame(particle::CurrentFrameData());
}

size_t ParticleServices_FormatReport(uint32_t frameNumber, char* out, size_t capacity) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    const particle::FrameReport& r = particle::LastFrameReport();
    if (r.systems == 0) return 0;
    const int n = std::snprintf(
        out, capacity, "frame %u: particles: %u live system%s, %u updated, %u emitted, %u block%s held",
        frameNumber, r.systems, r.systems == 1 ? "" : "s", r.updated, r.emitted, r.blocks,
        r.blocks == 1 ? "" : "s");
    return n > 0 ? std::min(size_t(n), capacity - 1) : 0;
}

void ParticleServices_Report(uint32_t frameNumber) {
    if (frameNumber % kRunReportFramesPerLine != 0) return;
    char line[160];
    if (ParticleServices_FormatReport(frameNumber, line, sizeof line) != 0) RunReport_Line("%s", line);
}
