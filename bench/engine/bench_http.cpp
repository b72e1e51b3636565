// 10,000 small GET requests to a loopback server: posted to the HTTP request queue (the worker
// runs each with its own libcurl easy handle and the client's options) against the same
// requests made directly with libcurl easy calls in a loop on the calling thread.
#include "core/system/http_client.h"
#include "testsupport/loopback_http.h"

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int kRequests = 10000;

std::atomic<int> g_done{0};

void OnComplete(int32_t status, void*, uint64_t) {
    if (status != 200) std::abort();
    g_done.fetch_add(1, std::memory_order_release);
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

struct HttpBench {
    testsupport::LoopbackHttpServer server;
    std::string url = server.Url("/");
    HttpBench() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        httpInitialised = 1;
    }
    ~HttpBench() {
        httpInitialised = 0;
        curl_global_cleanup();
    }
    static HttpBench& Get() {
        static HttpBench bench;
        return bench;
    }
};

void BM_Http10kRequests_Queue(benchmark::State& state) {
    HttpBench& bench = HttpBench::Get();
    if (!HttpQueue_Start()) std::abort();
    for (auto _ : state) {
        g_done.store(0);
        for (int i = 0; i < kRequests; ++i)
            while (!HttpQueue_Post(kHttpGet, bench.url.c_str(), &OnComplete, nullptr, nullptr, 0, nullptr, 0,
                                   nullptr, 0))
                std::this_thread::yield(); // the ring is full until the worker catches up
        while (g_done.load(std::memory_order_acquire) < kRequests) std::this_thread::yield();
    }
    HttpQueue_Stop();
    httpAbort = 0;
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_Http10kRequests_Queue)
    ->Name("Http10kRequests/ours:queue")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Http10kRequests_CurlEasy(benchmark::State& state) {
    HttpBench& bench = HttpBench::Get();
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_URL, bench.url.c_str());
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 2L);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT, 32L);
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
            long status = 0;
            if (curl_easy_perform(curl) != CURLE_OK ||
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
                std::abort();
            curl_easy_cleanup(curl);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_Http10kRequests_CurlEasy)
    ->Name("Http10kRequests/peer:curl_easy")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
