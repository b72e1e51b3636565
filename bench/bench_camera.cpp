// The camera view's sphere culling over 100,000 world spheres beside the same test written with
// GLM: planes extracted from the view-projection matrix and six plane distances a sphere. Both
// build their view each iteration (our update, GLM's perspective and plane extraction).
#include "gameplay/camera/camera_view.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kSpheres = 100000;

struct SphereScene {
    std::vector<Vec4> centres;
    std::vector<float> radii;
    std::vector<glm::vec4> peerSpheres; // centre and radius
    SphereScene() {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> where(-80.0f, 80.0f), size(0.2f, 4.0f);
        for (int i = 0; i < kSpheres; ++i) {
            const float x = where(random), y = where(random) * 0.3f, z = where(random) - 60.0f,
                        r = size(random);
            centres.push_back(Vec4_Set(x, y, z, 1.0f));
            radii.push_back(r);
            peerSpheres.emplace_back(x, y, z, r);
        }
    }
};

const SphereScene& Scene() {
    static const SphereScene scene;
    return scene;
}

// The default view: no driving client, near 0.1, far 4000, 16:9.
int OursCulled(camera::View& view, const SphereScene& s) {
    view.Update();
    int culled = 0;
    for (int i = 0; i < kSpheres; ++i)
        culled += view.IsSphereCulledWorld(s.centres[size_t(i)], s.radii[size_t(i)]) ? 1 : 0;
    return culled;
}

int PeerCulled(const camera::View& view, const SphereScene& s) {
    const float tanX = Vec4_GetX(view.TanX), tanY = Vec4_GetX(view.TanY);
    const glm::mat4 projection = glm::perspective(2.0f * std::atan(tanY), tanX / tanY, 0.1f, 4000.0f);
    const glm::mat4 m = glm::transpose(projection * glm::mat4(1.0f)); // rows of the view-projection
    glm::vec4 planes[6] = {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
    for (glm::vec4& p : planes) p /= glm::length(glm::vec3(p));
    // The view scales its top and bottom planes by the side planes' factor, 1 / sqrt(1 + tanX²),
    // where unit planes have 1 / sqrt(1 + tanY²) (it culls a little less there); the peer's take
    // the same scale, so that both give the same answers.
    const float topScale = std::sqrt(1.0f + tanY * tanY) / std::sqrt(1.0f + tanX * tanX);
    planes[2] *= topScale;
    planes[3] *= topScale;
    int culled = 0;
    for (const glm::vec4& sphere : s.peerSpheres) {
        bool out = false;
        for (const glm::vec4& p : planes) out |= glm::dot(glm::vec3(p), glm::vec3(sphere)) + p.w < -sphere.w;
        culled += out ? 1 : 0;
    }
    return culled;
}

void ViewSpheres_Ours(benchmark::State& state) {
    const SphereScene& s = Scene();
    camera::View view;
    // The two tests differ only at exact touches, which random spheres do not make.
    if (OursCulled(view, s) != PeerCulled(view, s)) state.SkipWithError("the two culls disagree");
    for (auto _ : state) benchmark::DoNotOptimize(OursCulled(view, s));
    state.SetItemsProcessed(state.iterations() * kSpheres);
}

void ViewSpheres_Glm(benchmark::State& state) {
    const SphereScene& s = Scene();
    camera::View view;
    for (auto _ : state) benchmark::DoNotOptimize(PeerCulled(view, s));
    state.SetItemsProcessed(state.iterations() * kSpheres);
}

} // namespace

BENCHMARK(ViewSpheres_Ours)->Name("ViewSpheres100k/ours:camera_View_IsSphereCulledWorld");
BENCHMARK(ViewSpheres_Glm)->Name("ViewSpheres100k/peer:glm_view_projection_planes");
