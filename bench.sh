#!/usr/bin/env bash
# Builds and runs every benchmark. Each prints our time, the peer's time and the ratio.
# Installs the peer libraries the benchmarks compare against; the product does not use them.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

WYRM_BENCH_PACKAGES=(libbenchmark-dev libglm-dev libeigen3-dev libimath-dev)
WYRM_BENCH_PACKAGES+=(libssl-dev libxxhash-dev) # bench_text: OpenSSL digests, xxHash
WYRM_BENCH_PACKAGES+=(libpcg-cpp-dev) # bench_math: pcg32 beside RANMAR; bench_particles: four pcg32 beside the emitters' four-lane step
WYRM_BENCH_PACKAGES+=(libmimalloc-dev libjemalloc-dev) # bench_memory: allocator peers
WYRM_BENCH_PACKAGES+=(libtbb-dev) # bench_jobs: oneTBB (OpenMP comes with g++); bench_rumble_encounter: concurrent_queue
WYRM_BENCH_PACKAGES+=(libgsl-dev) # bench_particles: gsl_spline beside the ramp bake
WYRM_BENCH_PACKAGES+=(libabsl-dev) # bench_ai_tokens, bench_dx11_state, bench_quests, bench_textures, bench_ren_slots, bench_zone_handlers: absl::flat_hash_map
WYRM_BENCH_PACKAGES+=(libboost-graph-dev) # bench_compass, bench_nav: Boost Graph's astar_search, breadth_first_search
WYRM_BENCH_PACKAGES+=(liblzf-dev) # bench_nav_tiles: lzf_decompress beside our FastLZ (LZ4 comes with the build)
WYRM_BENCH_PACKAGES+=(libopenvdb-dev) # bench_wind_field: OpenVDB's BoxSampler
WYRM_BENCH_PACKAGES+=(libboost-dev) # bench_ren_slots: boost::dynamic_bitset; bench_ren_wind: Odeint runge_kutta4; bench_pickups: flat_multimap; bench_script_nodes: object_pool, intrusive::list; bench_hfsm: Boost.Statechart
WYRM_BENCH_PACKAGES+=(libbullet-dev) # bench_physics*: Bullet 3.24, single precision (bench_physics_world: its dynamics world)
WYRM_BENCH_PACKAGES+=(libbox2d-dev) # bench_physics_broadphase: Box2D 2.4.1, shown beside Bullet
WYRM_BENCH_PACKAGES+=(libosmesa6-dev) # bench_d3d11_raster: llvmpipe through OSMesa
WYRM_BENCH_PACKAGES+=(libutf8proc-dev libraqm-dev fonts-dejavu-core) # bench_ui_text: utf8proc, raqm
WYRM_BENCH_PACKAGES+=(gperf) # bench_cinematics: a perfect hash of the natives' names
WYRM_BENCH_PACKAGES+=(nlohmann-json3-dev) # bench_profile: nlohmann-json beside RapidJSON
WYRM_BENCH_PACKAGES+=(libsigc++-3.0-dev) # bench_ui: sigc::signal emit beside the UI event broadcast
WYRM_BENCH_PACKAGES+=(libspng-dev) # bench_ren_screenshot: libspng's PNG encoder beside stb_image_write
WYRM_BENCH_PACKAGES+=(libprotobuf-dev protobuf-compiler) # bench_save_items: protobuf beside the save bit stream
WYRM_BENCH_PACKAGES+=(libc6-dev) # bench_lua_names: glibc's fnmatch beside the name lookups
WYRM_BENCH_PACKAGES+=(liblua5.2-dev) # bench_expr: Lua 5.2 beside the expression interpreter
WYRM_BENCH_PACKAGES+=(libfcl-dev) # bench_concussion: fcl::collide beside the concussion's shape test
echo "== load at start: $(uptime)"
# The install and the build have a time limit too (seconds, WYRM_BENCH_BUILD_TIMEOUT, default
# 3600): a stuck mirror or compiler stops the run with a clear message instead of hanging it.
build_timeout=${WYRM_BENCH_BUILD_TIMEOUT:-3600}
# shellcheck disable=SC2016 # expanded by the inner shell
if ! timeout --kill-after=10 "$build_timeout" bash -c 'source "$1/scripts/setup.sh"; shift; wyrm_install "$@"' \
    _ "$WYRM_ROOT" "${WYRM_BUILD_PACKAGES[@]}" "${WYRM_BENCH_PACKAGES[@]}"; then
    echo "FAILED: installing the packages did not finish within ${build_timeout} s, or failed" >&2
    exit 1
fi
wyrm_configure build/bench -DCMAKE_BUILD_TYPE=Release -DWYRM_TESTS=OFF -DWYRM_BENCH=ON
if ! timeout --kill-after=10 "$build_timeout" cmake --build "$WYRM_ROOT/build/bench"; then
    echo "FAILED: the build did not finish within ${build_timeout} s, or failed" >&2
    exit 1
fi
# Every binary gets a time limit (seconds, WYRM_BENCH_TIMEOUT, default 900): one that hangs or
# crashes is reported as failed and the rest still run; a binary stopped by its limit keeps
# the ratio rows it had finished. WYRM_BENCH_ONLY="jobs sync" runs only bench_jobs and
# bench_sync. Arguments go to every binary (--benchmark_repetitions=5 ...).
timeout_seconds=${WYRM_BENCH_TIMEOUT:-900}
ratios=$(mktemp)
trap 'rm -f "$ratios"' EXIT
failed=()
for bench in "$WYRM_ROOT"/build/bench/bench/bench_*; do
    [ -x "$bench" ] || continue
    name=$(basename "$bench")
    if [ -n "${WYRM_BENCH_ONLY:-}" ] && [[ " $WYRM_BENCH_ONLY " != *" ${name#bench_} "* ]]; then continue; fi
    echo "== $name"
    echo "== $name" >>"$ratios"
    status=0
    WYRM_BENCH_RATIOS=$ratios timeout --kill-after=10 "$timeout_seconds" "$bench" "$@" || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        failed+=("$name (stopped by its limit of ${timeout_seconds} s; the rows above it finished)")
        echo "FAILED: $name did not finish within ${timeout_seconds} s; rows above are the cases it finished" >>"$ratios"
    elif [ "$status" -ne 0 ]; then
        failed+=("$name (exit status $status)")
        echo "FAILED: $name exit status $status" >>"$ratios"
    fi
done
echo
echo "== Every case: our time / the peer's (or our own floor's, marked) time"
echo "== load at end: $(uptime)"
cat "$ratios"
if [ ${#failed[@]} -gt 0 ]; then
    echo
    printf 'FAILED: %s\n' "${failed[@]}"
    exit 1
fi
