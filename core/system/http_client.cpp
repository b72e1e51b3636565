#include "core/system/http_client.h"

#include "core/system/debug_output.h"
#include "core/system/file_info.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long kConnectTimeoutSeconds = 2;
constexpr long kTransferTimeoutSeconds = 32;
constexpr size_t kHeaderLineSize = 256;

// The request under way.
struct HttpRequest {
    HttpCompleteCallback onComplete;
    HttpDataCallback onData;
    const uint8_t* body; // advanced while the body is sent
    uint64_t bodySize;   // bytes still to send
    void* userData;
    uint64_t userDataLength;
    bool done;              // the completion callback already ran
    uint64_t bytesReceived; // of the response body so far
};

// What a request needs beyond its record.
struct RequestPlan {
    uint32_t kind;
    bool upload;             // the body goes as an upload (PUT, or a file)
    bool silentSetupFailure; // a handle or method that cannot be set gets no callback
};

void CompleteRequest(HttpRequest* request, int32_t status) {
    if (request->onComplete != nullptr)
        request->onComplete(status, request->userData, request->userDataLength);
    request->done = true;
}

size_t ForwardData(char* bytes, size_t size, size_t count, void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    const size_t offered = size * count;
    // A stop under way need not wait for a long answer to arrive.
    if (httpAbort.load(std::memory_order_relaxed) != 0) return 0;
    // A server that never ends its answer ends the transfer instead.
    if (offered > kHttpMaxResponseBytes - request->bytesReceived) {
        tb::DebugPrintf("AsyncHTTPQueue: an answer grew past %llu bytes; the request ends\n",
                        static_cast<unsigned long long>(kHttpMaxResponseBytes));
        return 0;
    }
    request->bytesReceived += offered;
    if (request->onData == nullptr) return offered;
    const uint64_t taken = request->onData(bytes, offered, request->userData, request->userDataLength);
    return taken < offered ? static_cast<size_t>(taken) : offered;
}

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    if (httpAbort.load(std::memory_order_relaxed) != 0) return CURL_READFUNC_ABORT;
    const uint64_t room = size * count;
    const size_t n = static_cast<size_t>(request->bodySize < room ? request->bodySize : room);
    if (n > 0) std::memcpy(buffer, request->body, n);
    request->body += n;
    request->bodySize -= n;
    return n;
}

// Called while libcurl waits as well as while bytes move: a stop ends a server that says
// nothing, trickles its headers or repeats "100 Continue" as promptly as a long answer.
int CheckAbort(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return httpAbort.load(std::memory_order_relaxed) != 0 ? 1 : 0;
}

bool IsLoopbackHost(const char* host) {
    if (strcasecmp(host, "localhost") == 0) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    // libcurl hands IPv6 hosts back in brackets.
    char inner[64];
    const size_t length = std::strlen(host);
    if (length < 3 || length - 2 >= sizeof inner || host[0] != '[' || host[length - 1] != ']') return false;
    std::memcpy(inner, host + 1, length - 2);
    inner[length - 2] = '\0';
    in6_addr v6{};
    return inet_pton(AF_INET6, inner, &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The scheme the URL may use ("https", or "http" for a loopback host); null when refused.
const char* AllowedScheme(const char* url) {
    if (url == nullptr) return nullptr;
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return nullptr;
    const char* allowed = nullptr;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        if (strcasecmp(scheme, "https") == 0)
            allowed = "https";
        else if (strcasecmp(scheme, "http") == 0 && IsLoopbackHost(host))
            allowed = "http";
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return allowed;
}

bool SetHttpMethod(CURL* curl, const RequestPlan& plan, const HttpRequest& request) {
    const curl_off_t length = static_cast<curl_off_t>(request.bodySize);
    switch (plan.kind) {
    case kHttpGet:
        return true;
    case kHttpPost:
        // With a read callback libcurl needs the length, or it sends the body chunked.
        return curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, request.body != nullptr ? length : 0) ==
                   CURLE_OK;
    case kHttpPut:
        return curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L) == CURLE_OK;
    case kHttpDelete:
        if (curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE") != CURLE_OK) return false;
        // A body only leaves with a method that sends one; the request line still says DELETE.
        return request.body == nullptr ||
               (curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK &&
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, length) == CURLE_OK);
    default:
        return false;
    }
}

curl_slist* HttpHeaderList(const HttpHeader* headers, uint32_t headerCount) {
    curl_slist* list = nullptr;
    for (uint32_t i = 0; i < headerCount && headers != nullptr; ++i) {
        // "name: value", cut to 255 characters.
        char line[kHeaderLineSize];
        size_t length = 0;
        auto append = [&](const char* text, size_t limit) {
            for (size_t j = 0; j < limit && text[j] != '\0' && length + 1 < sizeof line; ++j)
                line[length++] = text[j];
        };
        append(headers[i].name, sizeof headers[i].name);
        append(": ", 2);
        append(headers[i].value, sizeof headers[i].value);
        line[length] = '\0';
        if (curl_slist* grown = curl_slist_append(list, line))
            list = grown; // a line that cannot be stored is left out
    }
    return list;
}

// Runs the transfer on a prepared handle; cleans the handle up. True when it ran to a response.
bool HttpRequest_Perform(CURL* curl, HttpRequest* request, const char* scheme) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    // The progress callback prints nothing; it only lets a stop end the wait.
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CheckAbort);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // A transfer that stalls ends long before the overall time-out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kHttpLowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kHttpLowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpMaxResponseBytes));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ForwardData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, request);
    // Only the scheme that was allowed, and a loopback host is never sent through a proxy.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, scheme);
    if (std::strcmp(scheme, "http") == 0) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (request->body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, request);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request->bodySize));
    }
    if (httpAbort.load() != 0 || curl_easy_perform(curl) != CURLE_OK) {
        curl_easy_cleanup(curl);
        return false;
    }
    long status = -1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    CompleteRequest(request, static_cast<int32_t>(status));
    curl_easy_cleanup(curl);
    return true;
}

bool RunHttpRequest(const RequestPlan& plan, const char* url, HttpRequest* request, const HttpHeader* headers,
                    uint32_t headerCount) {
    request->done = false;
    if (headerCount > kHttpMaxHeaders) headerCount = kHttpMaxHeaders;
    const char* scheme = AllowedScheme(url);
    if (scheme == nullptr) {
        // The URL may carry keys: it is not written out.
        tb::DebugPrintf("AsyncHTTPQueue: a request was refused: only https, or http to a loopback host\n");
        CompleteRequest(request, -1);
        return false;
    }
    CURL* curl = curl_easy_init();
    bool ready = curl != nullptr && curl_easy_setopt(curl, CURLOPT_URL, url) == CURLE_OK;
    if (ready && plan.upload) ready = curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L) == CURLE_OK;
    if (ready && !plan.upload) ready = SetHttpMethod(curl, plan, *request);
    if (!ready) {
        if (curl != nullptr) curl_easy_cleanup(curl);
        if (!plan.silentSetupFailure) CompleteRequest(request, -1);
        return false;
    }
    curl_slist* list = HttpHeaderList(headers, headerCount);
    if (list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    const bool ran = HttpRequest_Perform(curl, request, scheme);
    curl_slist_free_all(list);
    if (!request->done) CompleteRequest(request, -1);
    return ran;
}

HttpRequest MakeHttpRequest(HttpCompleteCallback onComplete, HttpDataCallback onData, const void* body,
                            uint64_t bodySize, void* userData, uint64_t userDataLength) {
    return HttpRequest{onComplete,
                       onData,
                       static_cast<const uint8_t*>(body),
                       body != nullptr ? bodySize : 0,
                       userData,
                       userDataLength,
                       false,
                       0};
}

bool RunHttpSync(uint32_t kind, const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData,
                 const void* body, uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount,
                 void* userData, uint64_t userDataLength) {
    HttpRequest request = MakeHttpRequest(onComplete, onData, body, bodySize, userData, userDataLength);
    return RunHttpRequest(RequestPlan{kind, false, kind == kHttpPost}, url, &request, headers, headerCount);
}

} // namespace

void Http_PerformMessage(const HttpRequestMessage& message, const char* url, void* userData) {
    if (message.kind > kHttpDelete) return;
    HttpRequest request =
        MakeHttpRequest(message.onComplete, message.onData, message.kind == kHttpGet ? nullptr : message.body,
                        message.bodySize, userData, message.userDataLength);
    RunHttpRequest(RequestPlan{message.kind, false, message.kind == kHttpPost}, url, &request,
                   message.headers, static_cast<uint32_t>(message.headerCount));
}

bool Http_IsUrlAllowed(const char* url) {
    return AllowedScheme(url) != nullptr;
}

uint8_t Http_Abort() {
    if (httpInitialised.load() != 0) httpAbort.store(1);
    return httpAbort.load();
}

bool Http_Get(const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData,
              const HttpHeader* headers, uint32_t headerCount, void* userData, uint64_t userDataLength) {
    return RunHttpSync(kHttpGet, url, onComplete, onData, nullptr, 0, headers, headerCount, userData,
                       userDataLength);
}

bool Http_Post(const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData, const void* body,
               uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount, void* userData,
               uint64_t userDataLength) {
    return RunHttpSync(kHttpPost, url, onComplete, onData, body, bodySize, headers, headerCount, userData,
                       userDataLength);
}

bool Http_Put(const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData, const void* body,
              uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount, void* userData,
              uint64_t userDataLength) {
    return RunHttpSync(kHttpPut, url, onComplete, onData, body, bodySize, headers, headerCount, userData,
                       userDataLength);
}

bool Http_Delete(const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData, const void* body,
                 uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount, void* userData,
                 uint64_t userDataLength) {
    return RunHttpSync(kHttpDelete, url, onComplete, onData, body, bodySize, headers, headerCount, userData,
                       userDataLength);
}

bool Http_UploadFile(const char* url, const char* fileName, HttpCompleteCallback onComplete,
                     HttpDataCallback onData, const HttpHeader* headers, uint32_t headerCount, void* userData,
                     uint64_t userDataLength) {
    if (fileName == nullptr) return false;
    const int fd = File_OpenRegular(fileName, O_RDONLY); // a pipe never blocks the caller
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    // An empty file cannot be mapped; it uploads as an empty body.
    static const uint8_t kEmpty = 0;
    void* view =
        size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : const_cast<uint8_t*>(&kEmpty);
    close(fd);
    if (view == MAP_FAILED) return false;
    HttpRequest request = MakeHttpRequest(onComplete, onData, view, size, userData, userDataLength);
    const bool ran = RunHttpRequest(RequestPlan{kHttpPut, true, true}, url, &request, headers, headerCount);
    if (size > 0) munmap(view, size);
    return ran;
}

bool Http_EscapeUrl(const char* text, char* buffer, uint64_t size) {
    if (text == nullptr || buffer == nullptr || size == 0) return false;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return false;
    char* escaped = curl_easy_escape(curl, text, 0);
    curl_easy_cleanup(curl);
    if (escaped == nullptr) return false;
    const size_t length = strnlen(escaped, static_cast<size_t>(size - 1));
    std::memcpy(buffer, escaped, length);
    buffer[length] = '\0';
    curl_free(escaped);
    return true;
}
