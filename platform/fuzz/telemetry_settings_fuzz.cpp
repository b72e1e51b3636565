// The telemetry deployment settings (host, client key, signing key, game id) as the environment
// gives them: four texts split at NUL bytes. What is accepted must make a URL and headers that
// cannot be bent: a plain host name, GUID texts, Base64 text.
#include "platform/telemetry/telemetry.h"
#include "platform/telemetry/telemetry_transport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string parts[4];
    size_t part = 0;
    for (size_t i = 0; i < size && part < 4; ++i) {
        if (data[i] == 0)
            ++part;
        else
            parts[part].push_back(static_cast<char>(data[i]));
    }
    const TelemetryServiceSettings settings{parts[0].c_str(), parts[1].c_str(), parts[2].c_str(),
                                            parts[3].c_str()};
    TelemetryConfig config;
    if (!TelemetryConfig_ApplyService(settings, &config)) {
        if (config.host[0] != '\0') std::abort(); // a refusal leaves the record untouched
        return 0;
    }
    for (const char* c = config.host; *c != '\0'; ++c)
        if (std::strchr("/:@?#% \r\n\\", *c) != nullptr) std::abort();
    if (!Telemetry_IsGuidText(config.clientKey) || !Telemetry_IsGuidText(config.gameId)) std::abort();
    (void)Telemetry_IsLoopbackHost(config.host);
    HttpHeader headers[kTelemetryHeaderCount] = {};
    Telemetry_SignRequest(config.signingKey, config.clientKey, config.gameId, data, size, headers);
    if (std::strchr(headers[0].value, '\n') != nullptr) std::abort();
    return 0;
}
