/*
 * Runs HTTP transfers on one worker thread around a libcurl multi handle. Callers put requests in
 * a queue under the mutex and wake the worker, which starts them, drives them, writes the bodies
 * to their files and calls the callbacks itself. Started transfers sit in a map that the worker
 * alone touches, and callbacks run without the mutex held, so they may call Send. Failed, aborted
 * and completed transfers alike end in Finish, which closes the file before the completion runs.
 * Aborts are numbered, so that a caller can wait until its own has been served.
 */
#include "host/http/HttpClient.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "widepath/WidePath.h"

namespace standin_host {

namespace {

void InitialiseCurlOnce() {
    // libcurl's global state is set up once per process and left in place until exit, since
    // other clients may live in other parts of the process.
    static const CURLcode kInitialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    // The first result is kept, so after a failure every later call throws as well, without trying
    // again.
    if (kInitialised != CURLE_OK) {
        throw std::runtime_error(std::string("libcurl could not be initialised: ") +
                                 curl_easy_strerror(kInitialised));
    }
}

// The value goes through curl_easy_setopt's variadic argument with the type it has here, so
// numbers must be passed as the type the option expects: 1L rather than 1 for a long.
template <typename Value>
void SetOption(CURL* easy, CURLoption option, Value value) {
    const CURLcode result = curl_easy_setopt(easy, option, value);
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("setting up the transfer failed: ") +
                                 curl_easy_strerror(result));
    }
}

}  // namespace

// libcurl transfers, all run by one worker thread.
class HttpClient::Engine {
public:
    Engine(Settings chosen, Log logLine);
    ~Engine();

    void Send(CurlRequest request, std::wstring targetPath, Completion onDone);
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
    // Abort calls are numbered from 1; a call is served once abortsCompleted has reached its
    // number. The worker has an abort to do while requested is greater than completed.
    std::uint64_t abortsRequested = 0;
    std::uint64_t abortsCompleted = 0;
    std::string abortReason;
    bool stopping = false;

    // Worker thread only.
    std::map<CURL*, std::unique_ptr<Transfer>> running;

    // Started in the constructor's body, when the fields that Run uses are already built.
    std::thread worker;
};

// One request with everything libcurl needs for it. It stays at one heap address while its
// unique_ptr moves from the queue to the running map and on to Finish, so the raw pointers libcurl
// holds into it remain valid.
struct HttpClient::Engine::Transfer {
    CurlRequest request;
    // As the plugin gave it, to be handed back, and as a file name.
    std::wstring targetPath;
    std::filesystem::path target;
    Completion onDone;

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* form = nullptr;
    std::FILE* file = nullptr;
    // libcurl writes here for as long as the easy handle lives, so the buffer has to live in the
    // transfer too.
    char curlError[CURL_ERROR_SIZE] = {};
    // Why the transfer was cut from our side (a write or progress failure); reported instead
    // of libcurl's generic "aborted by callback".
    std::string failure;
    // No real count is -1, so the first progress call is passed on even when it reports 0 of 0.
    curl_off_t reportedTotal = -1;
    curl_off_t reportedReceived = -1;

    ~Transfer() {
        if (file != nullptr) {
            std::fclose(file);
        }
        // The easy handle goes first because it refers to the form and the header list. Both of
        // those free functions accept null, for transfers that never got so far.
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        curl_mime_free(form);
        curl_slist_free_all(headers);
    }

    // Called by libcurl on the worker with each piece of the body. Returning fewer bytes than were
    // given makes libcurl end the transfer with a write error, and FinishDone then reports the
    // text stored in failure.
    static size_t Write(char* data, size_t size, size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const size_t bytes = size * count;
        if (std::fwrite(data, 1, bytes, transfer->file) != bytes) {
            transfer->failure =
                "cannot write to " + transfer->target.u8string() + ": " + std::strerror(errno);
            return 0;
        }
        return bytes;
    }

    static int Progress(void* context, curl_off_t total, curl_off_t received, curl_off_t,
                        curl_off_t) {
        auto* transfer = static_cast<Transfer*>(context);
        // libcurl calls this often, also when nothing has moved; repeats are dropped here so that
        // onProgress hears of changes only.
        if (total == transfer->reportedTotal && received == transfer->reportedReceived) {
            return 0;
        }
        transfer->reportedTotal = total;
        transfer->reportedReceived = received;
        if (!transfer->request.onProgress) {
            return 0;
        }
        // An exception must not travel through libcurl's C frames.
        try {
            transfer->request.onProgress(static_cast<double>(total), static_cast<double>(received),
                                         0.0, 0.0);
            return 0;
        } catch (const std::exception& error) {
            transfer->failure = std::string("the progress callback threw: ") + error.what();
        } catch (...) {
            transfer->failure = "the progress callback threw an exception of unknown type";
        }
        // Anything but 0 makes libcurl abort the transfer.
        return 1;
    }
};

HttpClient::Engine::Engine(Settings chosen, Log logLine)
    : settings(std::move(chosen)), log(std::move(logLine)), multi([] {
          InitialiseCurlOnce();
          CURLM* created = curl_multi_init();
          if (created == nullptr) {
              throw std::runtime_error("libcurl could not create a transfer set");
          }
          return created;
      }()) {
    worker = std::thread([this] { Run(); });
}

// Returns after the worker has finished whatever was queued or running with status 0, so
// completions still run during destruction. The multi handle is freed only after the join, as the
// worker uses it to the end. It must not run on the worker, which cannot join itself.
HttpClient::Engine::~Engine() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    curl_multi_wakeup(multi);
    worker.join();
    curl_multi_cleanup(multi);
}

void HttpClient::Engine::Send(CurlRequest request, std::wstring targetPath, Completion onDone) {
    {
        std::lock_guard lock(mutex);
        // Checked under the same lock as the queue: once the worker has seen stopping, nothing
        // more can be queued that it would leave without a completion.
        if (stopping) {
            throw std::logic_error("the HTTP client is shutting down");
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->request = std::move(request);
        // The path is made before the next statement moves targetPath away.
        transfer->target = tarnwick::PathFromWide(targetPath);
        transfer->targetPath = std::move(targetPath);
        transfer->onDone = std::move(onDone);
        queue.push_back(std::move(transfer));
    }
    // If the worker is not sleeping at this moment, the wake-up is kept and its next
    // curl_multi_poll returns at once, so the request is not left waiting.
    curl_multi_wakeup(multi);
}

void HttpClient::Engine::AbortAll(const std::string& reason) {
    if (std::this_thread::get_id() == worker.get_id()) {
        throw std::logic_error("AbortAll called from an HTTP callback would wait for itself");
    }
    std::unique_lock lock(mutex);
    // Two callers may get tickets 1 and 2 before the worker looks. It then takes 2, ends
    // everything once and sets abortsCompleted to 2, which releases both; the log gives the later
    // caller's reason.
    const std::uint64_t ticket = ++abortsRequested;
    abortReason = reason;
    curl_multi_wakeup(multi);
    abortsDone.wait(lock, [&] { return abortsCompleted >= ticket; });
}

void HttpClient::Engine::Run() {
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> incoming;
        std::uint64_t abortTicket = 0;
        std::string reason;
        bool stop = false;
        {
            std::lock_guard lock(mutex);
            // Taken in one go, so that the work below, callbacks included, runs with the mutex
            // free; a callback that calls Send would otherwise lock it twice.
            incoming.swap(queue);
            if (abortsRequested > abortsCompleted) {
                abortTicket = abortsRequested;
                reason = abortReason;
            }
            stop = stopping;
        }
        if (stop && reason.empty()) {
            reason = "the host is shutting down";
        }
        // Comes before anything is started, so a request taken in the same pass as an abort is
        // never sent.
        if (abortTicket != 0 || stop) {
            // Requests that never started end the same way as those cut short.
            for (auto& transfer : incoming) {
                Finish(std::move(transfer), 0, "aborted: " + reason);
            }
            AbortRunning(reason);
            {
                std::lock_guard lock(mutex);
                // When stopping without an abort the ticket is 0, and max keeps the count from
                // falling back.
                abortsCompleted = std::max(abortsCompleted, abortTicket);
            }
            abortsDone.notify_all();
            if (stop) {
                return;
            }
            // Goes round again without sleeping, to pick up what the completions may have queued
            // meanwhile.
            continue;
        }
        for (auto& transfer : incoming) {
            Start(std::move(transfer));
        }
        int stillRunning = 0;
        const CURLMcode performed = curl_multi_perform(multi, &stillRunning);
        if (performed != CURLM_OK) {
            log(std::string("HTTP: libcurl's transfer loop failed: ") +
                curl_multi_strerror(performed));
        }
        FinishDone();
        // Sleeps until a socket is ready, a second passes (time-outs) or Send or AbortAll wake it.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

void HttpClient::Engine::Start(std::unique_ptr<Transfer> transfer) {
    try {
        // Opening with "wb" empties an existing target at once, even if the transfer fails later.
        transfer->file = std::fopen(transfer->target.c_str(), "wb");
        if (transfer->file == nullptr) {
            throw std::runtime_error("cannot open " + transfer->target.u8string() +
                                     " for writing: " + std::strerror(errno));
        }
        transfer->easy = curl_easy_init();
        if (transfer->easy == nullptr) {
            throw std::runtime_error("libcurl could not create a transfer");
        }
        CURL* easy = transfer->easy;
        const CurlRequest& request = transfer->request;
        SetOption(easy, CURLOPT_URL, request.url.c_str());
        // An address with any other scheme, such as file:, makes the transfer fail.
        SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for its time-outs, which is not safe in a process with
        // several threads.
        SetOption(easy, CURLOPT_NOSIGNAL, 1L);
        SetOption(easy, CURLOPT_ERRORBUFFER, transfer->curlError);
        SetOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        SetOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings.trustedCertificates.empty()) {
            // With NOCOPY libcurl keeps pointing at the certificate bytes. That holds because
            // settings is const and outlives every transfer.
            curl_blob certificates{const_cast<char*>(settings.trustedCertificates.data()),
                                   settings.trustedCertificates.size(), CURL_BLOB_NOCOPY};
            SetOption(easy, CURLOPT_CAINFO_BLOB, &certificates);
        }
        SetOption(easy, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
        SetOption(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        SetOption(easy, CURLOPT_LOW_SPEED_TIME, settings.stalledTimeoutSeconds);
        SetOption(easy, CURLOPT_USERAGENT, "standin-host libcurl/" LIBCURL_VERSION);
        // Decodes every Content-Encoding this libcurl knows, as hosts built on libcurl often
        // do: the file then holds the decoded bytes, while the progress reports count those that
        // came over the network. A request's own Accept-Encoding header replaces the list that
        // libcurl would send.
        SetOption(easy, CURLOPT_ACCEPT_ENCODING, "");
        SetOption(easy, CURLOPT_WRITEFUNCTION, &Transfer::Write);
        SetOption(easy, CURLOPT_WRITEDATA, transfer.get());
        SetOption(easy, CURLOPT_NOPROGRESS, 0L);
        SetOption(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::Progress);
        SetOption(easy, CURLOPT_XFERINFODATA, transfer.get());

        for (const auto& [name, value] : request.headers) {
            // On failure curl_slist_append returns null and leaves the old list as it was. Keeping
            // the result apart until it is checked lets the destructor still free that list.
            curl_slist* extended =
                curl_slist_append(transfer->headers, (name + ": " + value).c_str());
            if (extended == nullptr) {
                throw std::runtime_error("no memory for the request headers");
            }
            transfer->headers = extended;
        }
        SetOption(easy, CURLOPT_HTTPHEADER, transfer->headers);

        // The verb follows from how the body is given; any other method is then named outright.
        std::string verbSent = "POST";
        if (!request.parts.empty()) {
            transfer->form = curl_mime_init(easy);
            for (const auto& part : request.parts) {
                curl_mimepart* field = curl_mime_addpart(transfer->form);
                curl_mime_name(field, part.name.c_str());
                curl_mime_data(field, part.value.data(), part.value.size());
            }
            SetOption(easy, CURLOPT_MIMEPOST, transfer->form);
        } else if (request.method == "GET" || request.method.empty()) {
            SetOption(easy, CURLOPT_HTTPGET, 1L);
            verbSent = "GET";
        } else if (request.method == "HEAD") {
            SetOption(easy, CURLOPT_NOBODY, 1L);
            verbSent = "HEAD";
        } else {
            // The size is given outright, so the body may contain zero bytes. CURLOPT_POSTFIELDS
            // does not copy: the bytes must stay unchanged in the transfer's request until the
            // handle is cleaned up.
            SetOption(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                      static_cast<curl_off_t>(request.body.size()));
            SetOption(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
        // A PUT with a body is set up as a POST and renamed here; a POST or an empty method needs
        // no renaming. A form with method PUT likewise keeps its parts and goes out as PUT.
        if (!request.method.empty() && request.method != verbSent) {
            SetOption(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }

        // The last step that can throw inside the try: when the catch block hands the transfer to
        // Finish, its handle is not in the multi set and can be cleaned up directly.
        const CURLMcode added = curl_multi_add_handle(multi, easy);
        if (added != CURLM_OK) {
            throw std::runtime_error(std::string("libcurl could not start the transfer: ") +
                                     curl_multi_strerror(added));
        }
    } catch (const std::exception& error) {
        Finish(std::move(transfer), 0, error.what());
        return;
    }
    CURL* key = transfer->easy;
    running.emplace(key, std::move(transfer));
}

// Collects the transfers that curl_multi_perform has brought to an end, and takes each out of the
// map and the multi set before its completion runs.
void HttpClient::Engine::FinishDone() {
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &remaining)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        const auto position = running.find(message->easy_handle);
        if (position == running.end()) {
            continue;
        }
        // Read before curl_multi_remove_handle, after which the message is no longer valid.
        const CURLcode result = message->data.result;
        std::unique_ptr<Transfer> transfer = std::move(position->second);
        running.erase(position);
        curl_multi_remove_handle(multi, transfer->easy);

        if (result != CURLE_OK) {
            std::string why = transfer->failure;
            // Our own reason comes first. Otherwise libcurl's general text is used, with the
            // details from the error buffer in brackets if it wrote any.
            if (why.empty()) {
                why = curl_easy_strerror(result);
                if (transfer->curlError[0] != '\0') {
                    why += std::string(" (") + transfer->curlError + ")";
                }
            }
            Finish(std::move(transfer), 0, why);
            continue;
        }
        // fclose writes out what is still buffered, so a full disk may show only here. The stream
        // is gone even when it fails, hence the null that stops a second close.
        const int closed = std::fclose(transfer->file);
        transfer->file = nullptr;
        if (closed != 0) {
            Finish(std::move(transfer), 0,
                   "cannot finish writing " + transfer->target.u8string() + ": " +
                       std::strerror(errno));
            continue;
        }
        // Must be a long, as libcurl writes one through the pointer. An error status such as 404
        // is still a complete response and is passed on unchanged.
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        Finish(std::move(transfer), static_cast<int>(status),
               status == 0 ? "no HTTP status in the response" : "");
    }
}

void HttpClient::Engine::AbortRunning(const std::string& reason) {
    std::map<CURL*, std::unique_ptr<Transfer>> aborted;
    aborted.swap(running);
    for (auto& entry : aborted) {
        // The handle has to leave the multi set before Finish destroys the transfer and cleans it
        // up.
        curl_multi_remove_handle(multi, entry.first);
        Finish(std::move(entry.second), 0, "aborted: " + reason);
    }
}

// Ends a transfer on the worker thread. Its easy handle must no longer be in the multi set, and a
// status of 0 stands for failure, with the reason logged.
void HttpClient::Engine::Finish(std::unique_ptr<Transfer> transfer, int status,
                                const std::string& failure) {
    if (status == 0) {
        log(Describe(transfer->request) + ": no response: " + failure);
    }
    // Close the file before the plugin hears of it: it may read or delete the file at once.
    if (transfer->file != nullptr) {
        std::fclose(transfer->file);
        transfer->file = nullptr;
    }
    // Moved out because the reset below destroys the transfer. The handle, form and headers are
    // thus already freed while the completion runs, however long it takes.
    Completion onDone = std::move(transfer->onDone);
    std::wstring targetPath = transfer->targetPath;
    transfer.reset();
    // All other transfers stand still until the completion returns, since the same thread drives
    // them.
    Complete(onDone, status, std::move(targetPath), log);
}

HttpClient::HttpClient(Settings chosen, Log logLine)
    : engine(std::make_unique<Engine>(std::move(chosen), std::move(logLine))) {}

// Defined here, where Engine is a complete type, as unique_ptr needs that to delete it.
HttpClient::~HttpClient() = default;

void HttpClient::Send(CurlRequest request, std::wstring targetPath, Completion onDone) {
    engine->Send(std::move(request), std::move(targetPath), std::move(onDone));
}

void HttpClient::AbortAll(const std::string& reason) { engine->AbortAll(reason); }

}  // namespace standin_host
