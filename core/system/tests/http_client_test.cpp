#include "core/system/http_client.h"

#include "testsupport/loopback_http.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::LoopbackRequest;

// What one request saw; the request's user data holds a pointer to it.
struct Outcome {
    std::atomic<int32_t> status{0};
    std::atomic<int> completions{0};
    std::string data;
    uint64_t takeAtMost = UINT64_MAX; // the data callback takes no more than this per call
    std::thread::id thread;
};

void OnComplete(int32_t status, void* userData, uint64_t userDataLength) {
    ASSERT_EQ(userDataLength, sizeof(Outcome*));
    Outcome* outcome = *static_cast<Outcome**>(userData);
    outcome->thread = std::this_thread::get_id();
    outcome->status = status;
    outcome->completions.fetch_add(1);
}

uint64_t OnData(const void* bytes, uint64_t count, void* userData, uint64_t) {
    Outcome* outcome = *static_cast<Outcome**>(userData);
    const uint64_t taken = count < outcome->takeAtMost ? count : outcome->takeAtMost;
    outcome->data.append(static_cast<const char*>(bytes), taken);
    return taken;
}

bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

// libcurl's global state for the whole binary, as the engine's networking start gives it: the
// queue's tests make requests too, and its clean-up releases what the TLS library holds.
class CurlEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};
testing::Environment* const g_curl = testing::AddGlobalTestEnvironment(new CurlEnvironment);

class HttpClient : public testing::Test {
protected:
    void SetUp() override {
        httpInitialised = 1;
        httpAbort = 0;
    }
    void TearDown() override {
        HttpQueue_Stop();
        httpAbort = 0;
        httpInitialised = 0;
    }

    bool Post(uint32_t kind, const std::string& url, Outcome* outcome, const void* body = nullptr,
              uint64_t bodySize = 0, const HttpHeader* headers = nullptr, uint32_t headerCount = 0) {
        return HttpQueue_Post(kind, url.c_str(), &OnComplete, &OnData, body, bodySize, headers, headerCount,
                              &outcome, sizeof outcome);
    }

    LoopbackHttpServer server_;
};

TEST_F(HttpClient, EachMethodReachesTheServerThroughTheQueue) {
    ASSERT_TRUE(HttpQueue_Start());
    struct Case {
        uint32_t kind;
        const char* method;
        const char* body; // null: none
    };
    const Case cases[] = {
        {kHttpGet, "GET", nullptr},
        {kHttpPost, "POST", "{\"event\":1}"},
        {kHttpPost, "POST", nullptr}, // no body, no read callback: an empty POST
        {kHttpPut, "PUT", "put body"},
        {kHttpDelete, "DELETE", nullptr},
        {kHttpDelete, "DELETE", "delete body"},
    };
    Outcome outcomes[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(
            Post(c.kind, server_.Url("/echo"), &outcomes[i], c.body, c.body ? std::strlen(c.body) : 0));
    }
    ASSERT_TRUE(WaitFor([&] { return outcomes[std::size(cases) - 1].completions.load() == 1; }));
    const std::vector<LoopbackRequest> seen = server_.Requests();
    ASSERT_EQ(seen.size(), std::size(cases)); // in posting order
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string body = cases[i].body ? cases[i].body : "";
        EXPECT_EQ(outcomes[i].completions.load(), 1) << i;
        EXPECT_EQ(outcomes[i].status.load(), 200) << i;
        EXPECT_NE(outcomes[i].thread, std::this_thread::get_id()) << i; // on the worker
        EXPECT_EQ(seen[i].method, cases[i].method) << i;
        EXPECT_EQ(seen[i].body, body) << i;
        EXPECT_TRUE(seen[i].complete) << i;
        EXPECT_EQ(outcomes[i].data, body) << i; // the echo came back through the data callback
    }
}

TEST_F(HttpClient, StatusesHeadersAndTheDataCallbackDecideTheOutcome) {
    ASSERT_TRUE(HttpQueue_Start());
    HttpHeader headers[2] = {};
    std::snprintf(headers[0].name, sizeof headers[0].name, "Content-Type");
    std::snprintf(headers[0].value, sizeof headers[0].value, "application/json");
    std::snprintf(headers[1].name, sizeof headers[1].name, "X-Long");
    std::memset(headers[1].value, 'v', sizeof headers[1].value - 1); // the line is cut to 255

    Outcome notFound, withHeaders, everything, refusing;
    refusing.takeAtMost = 100; // takes less than offered: the transfer ends
    ASSERT_TRUE(Post(kHttpGet, server_.Url("/status/404"), &notFound));
    ASSERT_TRUE(Post(kHttpPost, server_.Url("/echo"), &withHeaders, "{}", 2, headers, 2));
    ASSERT_TRUE(Post(kHttpGet, server_.Url("/big"), &everything));
    ASSERT_TRUE(Post(kHttpGet, server_.Url("/big"), &refusing));
    ASSERT_TRUE(WaitFor([&] { return refusing.completions.load() == 1; }));

    EXPECT_EQ(notFound.status.load(), 404); // an error status is a completed request
    EXPECT_EQ(withHeaders.status.load(), 200);
    EXPECT_EQ(everything.status.load(), 200);
    EXPECT_EQ(everything.data.size(), LoopbackHttpServer::kBigBody);
    EXPECT_EQ(refusing.status.load(), -1);
    EXPECT_EQ(refusing.completions.load(), 1);

    const std::string head = server_.Requests()[1].head;
    EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    const std::string cut = "X-Long: " + std::string(255 - 8, 'v') + "\r\n";
    EXPECT_NE(head.find("\r\n" + cut), std::string::npos);
}

TEST_F(HttpClient, AbortEndsAnUploadMidTransfer) {
    ASSERT_TRUE(HttpQueue_Start());
    const std::string body(8u << 20, 'u');
    Outcome slow;
    ASSERT_TRUE(Post(kHttpPut, server_.Url("/slow"), &slow, body.data(), body.size()));
    ASSERT_TRUE(WaitFor([&] { return server_.SlowBytes() > 0; }));
    EXPECT_EQ(Http_Abort(), 1);
    ASSERT_TRUE(WaitFor([&] { return slow.completions.load() == 1; }));
    EXPECT_EQ(slow.status.load(), -1);
    ASSERT_TRUE(WaitFor([&] { return server_.RequestCount() == 1; }));
    EXPECT_FALSE(server_.Requests()[0].complete);

    // Without libcurl up, the flag is not latched.
    httpAbort = 0;
    httpInitialised = 0;
    EXPECT_EQ(Http_Abort(), 0);
}

TEST_F(HttpClient, RequestsLeftAtTheStopFailWithoutTraffic) {
    ASSERT_TRUE(HttpQueue_Start());
    const std::string body(8u << 20, 'u');
    Outcome slow, left[3];
    ASSERT_TRUE(Post(kHttpPut, server_.Url("/slow"), &slow, body.data(), body.size()));
    for (Outcome& outcome : left) ASSERT_TRUE(Post(kHttpGet, server_.Url("/"), &outcome));
    ASSERT_TRUE(WaitFor([&] { return server_.SlowBytes() > 0; }));
    EXPECT_TRUE(HttpQueue_Stop()); // latches the abort flag, then waits for the worker
    EXPECT_EQ(slow.status.load(), -1);
    for (Outcome& outcome : left) {
        EXPECT_EQ(outcome.completions.load(), 1);
        EXPECT_EQ(outcome.status.load(), -1);
    }
    EXPECT_TRUE(WaitFor([&] { return server_.RequestCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server_.RequestCount(), 1u); // only the upload ever reached it
}

// Servers that keep a request without moving body bytes: before, only the 32 s time-out ended
// them, and the stop at shutdown waited for it.
TEST_F(HttpClient, AStopEndsARequestTheServerHoldsWithoutBytesMoving) {
    for (const char* path : {"/silent", "/trickle", "/continue"}) {
        SCOPED_TRACE(path);
        httpAbort = 0;
        ASSERT_TRUE(HttpQueue_Start());
        Outcome held;
        ASSERT_TRUE(Post(kHttpGet, server_.Url(path), &held));
        ASSERT_TRUE(
            WaitFor([&] { return server_.RequestCount() > 0 && server_.Requests().back().path == path; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(HttpQueue_Stop());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        EXPECT_EQ(held.status.load(), -1);
        EXPECT_EQ(held.completions.load(), 1);
    }
}

TEST_F(HttpClient, AStalledTransferOrAnEndlessAnswerFails) {
    // Each on its own server (one connection at a time), side by side.
    struct Case {
        const char* path;
        Outcome outcome;
        double seconds = 0;
    };
    Case cases[] = {{"/silent", {}}, {"/trickle", {}}, {"/continue", {}}, {"/endless", {}}};
    std::vector<std::thread> threads;
    for (Case& c : cases) {
        threads.emplace_back([&c] {
            LoopbackHttpServer server;
            Outcome* pointer = &c.outcome;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(Http_Get(server.Url(c.path).c_str(), &OnComplete, &OnData, nullptr, 0, &pointer,
                                  sizeof pointer));
            c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.outcome.status.load(), -1);
        EXPECT_EQ(c.outcome.completions.load(), 1);
        EXPECT_LE(c.outcome.data.size(), kHttpMaxResponseBytes);
        // Well before the server would let go (kHoldMs) or the endless body's end.
        EXPECT_LT(c.seconds, kHttpLowSpeedSeconds + 3.0);
    }
    EXPECT_GT(cases[3].outcome.data.size(), kHttpMaxResponseBytes / 2);
}

TEST_F(HttpClient, OnlyHttpsOrLoopbackHttpIsSpoken) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://telemetry.example.test/games/x", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.8.9.10/x", true},
        {"http://localhost/x", true},
        {"http://[::1]:99/x", true},
        {"HTTP://LOCALHOST/x", true},
        {"http://example.test/x", false},
        {"http://10.0.0.1/x", false},
        {"http://127.0.0.1.example.test/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Http_IsUrlAllowed(c.url), c.allowed) << c.url;

    Outcome refused;
    Outcome* pointer = &refused;
    EXPECT_FALSE(
        Http_Get("http://192.0.2.1/telemetry", &OnComplete, &OnData, nullptr, 0, &pointer, sizeof pointer));
    EXPECT_EQ(refused.status.load(), -1);
    EXPECT_EQ(refused.completions.load(), 1);
}

TEST_F(HttpClient, SynchronousFormsRunOnTheCallersThread) {
    Outcome got, posted, put, deleted;
    Outcome* pointers[] = {&got, &posted, &put, &deleted};
    EXPECT_TRUE(Http_Get(server_.Url("/status/201").c_str(), &OnComplete, &OnData, nullptr, 0, &pointers[0],
                         sizeof(Outcome*)));
    EXPECT_TRUE(Http_Post(server_.Url("/echo").c_str(), &OnComplete, &OnData, "p", 1, nullptr, 0,
                          &pointers[1], sizeof(Outcome*)));
    EXPECT_TRUE(Http_Put(server_.Url("/echo").c_str(), &OnComplete, &OnData, "q", 1, nullptr, 0, &pointers[2],
                         sizeof(Outcome*)));
    EXPECT_TRUE(Http_Delete(server_.Url("/echo").c_str(), &OnComplete, &OnData, nullptr, 0, nullptr, 0,
                            &pointers[3], sizeof(Outcome*)));
    EXPECT_EQ(got.status.load(), 201);
    EXPECT_EQ(got.thread, std::this_thread::get_id());
    EXPECT_EQ(posted.data, "p");
    EXPECT_EQ(put.data, "q");
    EXPECT_EQ(deleted.status.load(), 200);
    const std::vector<LoopbackRequest> seen = server_.Requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].method, "DELETE");

    // Nothing listens on port 1: the transfer fails and says so once.
    Outcome failed;
    Outcome* pointer = &failed;
    EXPECT_FALSE(Http_Get("http://127.0.0.1:1/", &OnComplete, &OnData, nullptr, 0, &pointer, sizeof pointer));
    EXPECT_EQ(failed.status.load(), -1);
    EXPECT_EQ(failed.completions.load(), 1);
}

TEST_F(HttpClient, UploadFileSendsTheWholeMappedFile) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "wyrm-http-upload.bin";
    std::string content(70000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    std::ofstream(file, std::ios::binary) << content;

    Outcome uploaded;
    Outcome* pointer = &uploaded;
    EXPECT_TRUE(Http_UploadFile(server_.Url("/echo").c_str(), file.c_str(), &OnComplete, &OnData, nullptr, 0,
                                &pointer, sizeof pointer));
    EXPECT_EQ(uploaded.status.load(), 200);
    ASSERT_EQ(server_.RequestCount(), 1u);
    EXPECT_EQ(server_.Requests()[0].method, "PUT");
    EXPECT_EQ(server_.Requests()[0].body, content);

    // A file that cannot be opened (or is not a regular file): false, no callback.
    Outcome missing;
    pointer = &missing;
    EXPECT_FALSE(Http_UploadFile(server_.Url("/echo").c_str(), (file.string() + ".none").c_str(), &OnComplete,
                                 &OnData, nullptr, 0, &pointer, sizeof pointer));
    EXPECT_FALSE(Http_UploadFile(server_.Url("/echo").c_str(), file.parent_path().c_str(), &OnComplete,
                                 &OnData, nullptr, 0, &pointer, sizeof pointer));
    std::filesystem::remove(file);
    const std::string pipe = file.string() + ".pipe-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0); // refused at once, never waiting for a writer
    EXPECT_FALSE(Http_UploadFile(server_.Url("/echo").c_str(), pipe.c_str(), &OnComplete, &OnData, nullptr, 0,
                                 &pointer, sizeof pointer));
    EXPECT_EQ(missing.completions.load(), 0);
    std::filesystem::remove(pipe);
}

TEST_F(HttpClient, EscapeUrlEncodesAndCutsToTheBuffer) {
    struct Case {
        const char* text;
        uint64_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"plain-text_1.~", 64, "plain-text_1.~"},
        {"a b", 64, "a%20b"},
        {"/?&=#+", 64, "%2F%3F%26%3D%23%2B"},
        {"\xC3\xA4", 64, "%C3%A4"},
        {"", 64, ""},
        {"a b", 4, "a%2"}, // cut, still terminated
        {"a b", 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_TRUE(Http_EscapeUrl(c.text, buffer, c.size)) << c.text;
        EXPECT_STREQ(buffer, c.expected) << c.text;
    }
    char buffer[4];
    EXPECT_FALSE(Http_EscapeUrl("x", buffer, 0));
}

} // namespace
