#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "ostrel/WrapperStructs.h"

namespace standin_host {

// The host's HTTP client: libcurl transfers, all run by one worker thread that also calls the
// request's onProgress and completion callbacks. TLS peers are always verified.
class HttpClient {
public:
    using Completion = std::function<void(int, std::wstring)>;
    using Log = std::function<void(const std::string&)>;

    struct Settings {
        // PEM certificates to trust instead of libcurl's default bundle; empty keeps the default.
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
    struct Transfer;

    void Run();
    void Start(std::unique_ptr<Transfer> transfer);
    void FinishDone();
    void Finish(std::unique_ptr<Transfer> transfer, int status, const std::string& failure);
    void AbortRunning(const std::string& reason);

    const Settings settings;
    const Log log;
    // Created before and destroyed after the worker; only curl_multi_wakeup is used by other
    // threads, and libcurl allows that.
    CURLM* const multi;

    // Guards the fields below, shared between the callers and the worker.
    std::mutex mutex;
    std::condition_variable abortsDone;
    std::vector<std::unique_ptr<Transfer>> queue;
    std::uint64_t abortsRequested = 0;
    std::uint64_t abortsCompleted = 0;
    std::string abortReason;
    bool stopping = false;

    // Worker thread only.
    std::map<CURL*, std::unique_ptr<Transfer>> running;

    std::thread worker;
};

}  // namespace standin_host
