#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ostrel/WrapperStructs.h"

namespace standin_host {

// The host's HTTP client: transfers run by worker threads of its own, which also call the
// request's onProgress and completion callbacks (libcurl on Linux, one worker for all; WinHTTP
// on Windows, one worker per transfer). TLS peers are always verified.
class HttpClient {
public:
    using Completion = std::function<void(int, std::wstring)>;
    using Log = std::function<void(const std::string&)>;

    struct Settings {
        // PEM certificates to trust, as TrustedCertificatesWith gives them; empty trusts the
        // system's certificates only.
        std::string trustedCertificates;
        long connectTimeoutSeconds = 10;
        // A transfer slower than one byte a second for this long is given up.
        long stalledTimeoutSeconds = 30;
    };

    HttpClient(Settings chosen, Log logLine);
    // Aborts whatever is still running, as AbortAll does.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Returns at once. The response body goes to targetPath as it arrives; onProgress gets
    // (total, received, 0, 0) whenever either changes, total 0 while unknown; then onDone gets
    // the HTTP status, or 0 when no complete response arrived (and a console line says why),
    // and targetPath. Any thread.
    void Send(CurlRequest request, std::wstring targetPath, Completion onDone);

    // Ends every transfer sent before the call: each one's onDone runs with status 0, and the
    // call returns when all of them have returned. Any thread but the worker's.
    void AbortAll(const std::string& reason);

private:
    // The transfers and what runs them, one kind per system: libcurl's multi interface on
    // Linux, WinHTTP on Windows.
    class Engine;

    // How console lines name a request: method and address without its query, which may carry
    // a download token that has no place on a console.
    static std::string Describe(const CurlRequest& request);

    // Hands a transfer's end to the plugin's completion, if there is one, and logs what it
    // throws: an exception must not end the worker that called it. The worker's thread.
    static void Complete(const Completion& onDone, int status, std::wstring targetPath,
                         const Log& log);

    std::unique_ptr<Engine> engine;
};

}  // namespace standin_host
