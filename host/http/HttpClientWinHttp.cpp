#include "host/http/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>
#include <winhttp.h>

#include "host/http/ServerCertificateCheck.h"
#include "host/http/WinHttpRequest.h"
#include "host/wintext/WideText.h"
#include "host/wintext/WindowsErrorText.h"

namespace standin_host {

namespace {

std::runtime_error WinHttpFailure(const std::string& what, DWORD error = GetLastError()) {
    return std::runtime_error(what + ": " + WinHttpErrorText(error));
}

// Thrown where a transfer finds that it was aborted; the abort has already finished it.
struct Aborted {};

struct HandleCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

bool IsTlsFailure(DWORD error) {
    // Wine reports a peer it does not trust as a failed secure channel, Windows as a failed
    // security check.
    return error == ERROR_WINHTTP_SECURE_FAILURE || error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
}

// What WinHTTP's secure-failure callback said of the server's certificate or the channel.
std::string SecureFailureText(DWORD flags) {
    return FlagsInWords(
        flags,
        {{WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "its revocation could not be checked"},
         {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "it is invalid"},
         {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "it was revoked"},
         {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "its root is not trusted"},
         {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "it names another host"},
         {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "it has expired or is not valid yet"},
         {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "it is not for server authentication"},
         {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed"}});
}

// A failure of request, with the reason WinHTTP gave for a TLS one.
std::runtime_error RequestFailure(const std::string& what, DWORD error,
                                  const WinHttpRequest& request) {
    if (!IsTlsFailure(error)) {
        return WinHttpFailure(what, error);
    }
    // Windows reports why in a callback before the failure; Wine sends none.
    const DWORD flags = request.SecureFailure();
    const std::string why =
        flags == 0 ? "WinHTTP gave no reason (the server's certificate is not trusted, or the "
                     "two sides share no TLS version or cipher)"
                   : "the server's certificate: " + SecureFailureText(flags);
    return std::runtime_error(what + ": " + WinHttpErrorText(error) + ": " + why);
}

// Whether a response to method with status carries a body, so that its Content-Length counts
// the bytes to come (RFC 9110, 6.4.1: not for HEAD, 1xx, 204 and 304).
bool HasBody(const std::string& method, DWORD status) {
    return method != "HEAD" && status >= 200 && status != 204 && status != 304;
}

// As with libcurl: a redirect is an answer of its own, not followed.
void DisableRedirects(HINTERNET request) {
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
}

struct CertificateRelease {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateRelease>;

// The certificate the server showed on the connection of request; null if there is none.
Certificate ServerCertificate(HINTERNET request) {
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    if (WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ==
        FALSE) {
        return nullptr;
    }
    return Certificate(certificate);
}

}  // namespace

// WinHTTP transfers, each run by a worker thread of its own. The worker waits for WinHTTP's
// asynchronous calls as if they blocked, but an abort ends its waits at once (WinHttpRequest).
class HttpClient::Engine {
public:
    Engine(Settings chosen, Log logLine);
    // Aborts what still runs and waits for every worker.
    ~Engine();

    void Send(CurlRequest request, std::wstring targetPath, Completion onDone);
    void AbortAll(const std::string& reason);

private:
    struct Transfer;
    struct Worker {
        std::shared_ptr<Transfer> transfer;
        std::thread thread;
    };

    void Run(Transfer& transfer);
    int Perform(Transfer& transfer);
    // Sends the transfer's request where its server is trusted, by the system or by the extra
    // certificates; throws saying why it was not sent.
    std::unique_ptr<WinHttpRequest> SendToTrusted(Transfer& transfer, HINTERNET connection,
                                                  const std::wstring& host,
                                                  const std::wstring& path, bool secure);
    // Sends the request on a new request handle; error is ERROR_SUCCESS or why sending failed.
    std::unique_ptr<WinHttpRequest> Attempt(Transfer& transfer, HINTERNET connection,
                                            const std::wstring& path, bool secure, DWORD& error);
    // Checks the server's certificate against the extra certificates on a request that carries
    // nothing of the plugin's, and reads its answer so that WinHTTP keeps the checked
    // connection for the next request; throws saying why the certificate is not trusted.
    // Returns the status of the answer (0 when it had none that could be read).
    DWORD CheckOnHarmlessRequest(Transfer& transfer, HINTERNET connection,
                                 const std::wstring& host) const;
    void Finish(Transfer& transfer, int status, const std::string& failure);
    void JoinFinishedWorkers();

    const Settings settings;
    const Log log;
    const ServerCertificateCheck extraCertificates;
    const Handle session;

    // Held by a worker from its first attempt to send until its request has gone out, when the
    // server may be one that only the extra certificates vouch for: no other request of this
    // client may then take the connection checked for it from WinHTTP's pool.
    std::mutex sendingAlone;

    // Guards workers and stopping, shared between the callers and the workers.
    std::mutex mutex;
    std::vector<Worker> workers;
    bool stopping = false;
};

struct HttpClient::Engine::Transfer {
    CurlRequest request;
    // As the plugin gave it, to be handed back, and as a file name.
    std::wstring targetPath;
    std::filesystem::path target;
    Completion onDone;
    // Set by the worker when it returns, so that it can be joined without waiting.
    std::atomic<bool> workerDone{false};
    // Set when the transfer ends, to end the worker's wait for WinHTTP.
    const std::shared_ptr<CancelSignal> cancel = std::make_shared<CancelSignal>();

    // Guards the fields below, and every call of the request's callbacks, so that an abort
    // neither races with a progress report nor returns while one runs.
    std::mutex mutex;
    bool ended = false;
    std::FILE* file = nullptr;
    double reportedTotal = -1;
    double reportedReceived = -1;

    // Throws Aborted once the transfer has ended, so that nothing more is sent for it.
    void ThrowIfEnded() {
        std::lock_guard lock(mutex);
        if (ended) {
            throw Aborted{};
        }
    }

    // Throws Aborted if the transfer has ended (a cancelled call fails too), else what failed
    // when error says that something did.
    void Check(DWORD error, const std::string& what) {
        ThrowIfEnded();
        if (error != ERROR_SUCCESS) {
            throw WinHttpFailure(what, error);
        }
    }

    // Called with mutex held.
    void CloseFileLocked() {
        if (file != nullptr) {
            std::fclose(file);
            file = nullptr;
        }
    }

    // Reports progress if it changed; throws Aborted once the transfer has ended. Called with
    // mutex held.
    void ReportLocked(double total, double received) {
        if (ended) {
            throw Aborted{};
        }
        if ((total == reportedTotal && received == reportedReceived) || !request.onProgress) {
            return;
        }
        reportedTotal = total;
        reportedReceived = received;
        // What the callback throws ends the transfer, not the worker.
        try {
            request.onProgress(total, received, 0.0, 0.0);
        } catch (const std::exception& error) {
            throw std::runtime_error(std::string("the progress callback threw: ") + error.what());
        } catch (...) {
            throw std::runtime_error("the progress callback threw an exception of unknown type");
        }
    }
};

HttpClient::Engine::Engine(Settings chosen, Log logLine)
    : settings(std::move(chosen)),
      log(std::move(logLine)),
      extraCertificates(settings.trustedCertificates),
      session(WinHttpOpen(L"standin-host WinHTTP", WINHTTP_ACCESS_TYPE_NO_PROXY,
                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)) {
    if (!session) {
        throw WinHttpFailure("WinHTTP could not open a session");
    }
    const int connectMs = static_cast<int>(settings.connectTimeoutSeconds * 1000);
    const int stalledMs = static_cast<int>(settings.stalledTimeoutSeconds * 1000);
    if (WinHttpSetTimeouts(session.get(), connectMs, connectMs, stalledMs, stalledMs) == FALSE) {
        throw WinHttpFailure("WinHTTP did not take the time-outs");
    }
}

HttpClient::Engine::~Engine() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    AbortAll("the host is shutting down");
    std::vector<Worker> remaining;
    {
        std::lock_guard lock(mutex);
        remaining.swap(workers);
    }
    for (auto& worker : remaining) {
        worker.thread.join();
    }
}

void HttpClient::Engine::Send(CurlRequest request, std::wstring targetPath, Completion onDone) {
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->target = std::filesystem::path(targetPath);
    transfer->targetPath = std::move(targetPath);
    transfer->onDone = std::move(onDone);
    JoinFinishedWorkers();
    std::lock_guard lock(mutex);
    if (stopping) {
        throw std::logic_error("the HTTP client is shutting down");
    }
    // The worker's transfer is kept alive by the list until the worker has been joined.
    Transfer& running = *transfer;
    workers.push_back({std::move(transfer), std::thread([this, &running] { Run(running); })});
}

void HttpClient::Engine::AbortAll(const std::string& reason) {
    std::vector<std::shared_ptr<Transfer>> transfers;
    {
        std::lock_guard lock(mutex);
        for (const auto& worker : workers) {
            if (worker.thread.get_id() == std::this_thread::get_id()) {
                throw std::logic_error(
                    "AbortAll called from an HTTP callback would wait for itself");
            }
            transfers.push_back(worker.transfer);
        }
    }
    for (const auto& transfer : transfers) {
        Finish(*transfer, 0, "aborted: " + reason);
    }
}

void HttpClient::Engine::JoinFinishedWorkers() {
    std::vector<Worker> finished;
    {
        std::lock_guard lock(mutex);
        const auto done = std::stable_partition(workers.begin(), workers.end(), [](Worker& worker) {
            return !worker.transfer->workerDone.load();
        });
        std::move(done, workers.end(), std::back_inserter(finished));
        workers.erase(done, workers.end());
    }
    for (auto& worker : finished) {
        worker.thread.join();
    }
}

void HttpClient::Engine::Run(Transfer& transfer) {
    try {
        const int status = Perform(transfer);
        Finish(transfer, status, status == 0 ? "no HTTP status in the response" : "");
    } catch (const Aborted&) {
        // Finished by the abort.
    } catch (const std::exception& error) {
        Finish(transfer, 0, error.what());
    }
    transfer.workerDone.store(true);
}

int HttpClient::Engine::Perform(Transfer& transfer) {
    {
        std::lock_guard lock(transfer.mutex);
        if (transfer.ended) {
            throw Aborted{};
        }
        transfer.file = _wfopen(transfer.target.c_str(), L"wb");
        if (transfer.file == nullptr) {
            throw std::runtime_error("cannot open " + transfer.target.u8string() +
                                     " for writing: " + std::strerror(errno));
        }
    }
    const std::wstring url = WideFromUtf8(transfer.request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (WinHttpCrackUrl(url.c_str(), 0, 0, &parts) == FALSE) {
        throw WinHttpFailure("cannot read the address");
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) {
        path = L"/";
    }
    const Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) {
        throw WinHttpFailure("cannot reach " + Utf8FromWide(host));
    }

    const std::unique_ptr<WinHttpRequest> request =
        SendToTrusted(transfer, connection.get(), host, path, secure);
    transfer.Check(request->ReceiveResponse(), "no response");
    DWORD status = 0;
    DWORD size = sizeof status;
    if (WinHttpQueryHeaders(request->Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                            WINHTTP_NO_HEADER_INDEX) == FALSE) {
        return 0;
    }
    double total = 0;
    bool announced = false;
    wchar_t length[32] = {};
    size = sizeof length;
    if (WinHttpQueryHeaders(request->Get(), WINHTTP_QUERY_CONTENT_LENGTH,
                            WINHTTP_HEADER_NAME_BY_INDEX, length, &size,
                            WINHTTP_NO_HEADER_INDEX) != FALSE) {
        total = std::wcstod(length, nullptr);
        announced = true;
    }
    double received = 0;
    {
        std::lock_guard lock(transfer.mutex);
        transfer.ReportLocked(total, received);
    }
    for (;;) {
        DWORD count = 0;
        const DWORD readError = request->Read(count);
        std::lock_guard lock(transfer.mutex);
        if (transfer.ended) {
            throw Aborted{};
        }
        if (readError != ERROR_SUCCESS) {
            throw WinHttpFailure("receiving the body failed", readError);
        }
        if (count == 0) {
            break;
        }
        if (std::fwrite(request->Data(), 1, count, transfer.file) != count) {
            throw std::runtime_error("cannot write to " + transfer.target.u8string() + ": " +
                                     std::strerror(errno));
        }
        received += count;
        transfer.ReportLocked(total, received);
    }
    // WinHTTP ends the body where the connection ends, even short of its Content-Length; libcurl
    // calls that a partial file, and so does this client, so that the plugin never gets a cut
    // replay as a whole one.
    if (announced && received < total && HasBody(transfer.request.method, status)) {
        throw std::runtime_error(
            "Transferred a partial file (the connection ended with " +
            std::to_string(static_cast<unsigned long long>(total - received)) + " of the " +
            std::to_string(static_cast<unsigned long long>(total)) + " announced bytes unread)");
    }
    std::lock_guard lock(transfer.mutex);
    if (transfer.ended) {
        throw Aborted{};
    }
    const int closed = std::fclose(transfer.file);
    transfer.file = nullptr;
    if (closed != 0) {
        throw std::runtime_error("cannot finish writing " + transfer.target.u8string() + ": " +
                                 std::strerror(errno));
    }
    return static_cast<int>(status);
}

std::unique_ptr<WinHttpRequest> HttpClient::Engine::SendToTrusted(Transfer& transfer,
                                                                  HINTERNET connection,
                                                                  const std::wstring& host,
                                                                  const std::wstring& path,
                                                                  bool secure) {
    const bool extraTrust = secure && !extraCertificates.Empty();
    std::unique_lock<std::mutex> alone;
    if (extraTrust) {
        alone = std::unique_lock(sendingAlone);
    }
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<WinHttpRequest> request = Attempt(transfer, connection, path, secure, error);
    if (error == ERROR_SUCCESS) {
        return request;
    }
    transfer.ThrowIfEnded();
    if (!extraTrust || !IsTlsFailure(error)) {
        throw RequestFailure("sending the request failed", error, *request);
    }
    // The system does not trust the server; the extra certificates may. The plugin's request
    // (its address carries the download token) never goes out with an unknown root allowed:
    // checked after the request went out, or in WinHTTP's SENDING_REQUEST callback (where
    // Windows lets closing the handle stop the request but Wine sends it all the same), the
    // certificate of a second handshake would come too late, and a server that shows the
    // checked certificate to one connection and another to the next would get the token.
    // Without the allowance a new handshake is the system's to check, and it refuses the unknown
    // root before a byte of the request is sent; so the request can only go out over the
    // connection checked here, which WinHTTP keeps open and gives to the next request to the same
    // server (Wine's pool is keyed by host, port and scheme). Windows does not document whether
    // a request without the allowance may take a connection opened with it; where it may not,
    // the request fails with a TLS error and nothing of it is sent.
    const DWORD checkStatus = CheckOnHarmlessRequest(transfer, connection, host);
    request = Attempt(transfer, connection, path, secure, error);
    transfer.ThrowIfEnded();
    if (IsTlsFailure(error)) {
        throw std::runtime_error(
            "the server's certificate was checked on HEAD / (answered with status " +
            std::to_string(checkStatus) +
            "), but the connection it was checked on did not stay open for the request, and a "
            "new one is not trusted: " +
            WinHttpErrorText(error));
    }
    if (error != ERROR_SUCCESS) {
        throw WinHttpFailure(
            "sending the request failed after HEAD / checked the server's "
            "certificate (answered with status " +
                std::to_string(checkStatus) + ")",
            error);
    }
    return request;
}

std::unique_ptr<WinHttpRequest> HttpClient::Engine::Attempt(Transfer& transfer,
                                                            HINTERNET connection,
                                                            const std::wstring& path, bool secure,
                                                            DWORD& error) {
    const CurlRequest& wanted = transfer.request;
    if (!wanted.parts.empty()) {
        throw std::runtime_error("multipart bodies are not supported by this client");
    }
    const std::wstring method = WideFromUtf8(wanted.method.empty() ? "GET" : wanted.method);
    auto request = std::make_unique<WinHttpRequest>(
        connection, method, path, secure ? WINHTTP_FLAG_SECURE : 0, transfer.cancel);
    DisableRedirects(request->Get());
    std::wstring headers;
    for (const auto& [name, value] : wanted.headers) {
        headers += WideFromUtf8(name + ": " + value) + L"\r\n";
    }
    if (!headers.empty() && WinHttpAddRequestHeaders(
                                request->Get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE) == FALSE) {
        throw WinHttpFailure("cannot add the request headers");
    }
    error = request->Send(wanted.body);
    return request;
}

DWORD HttpClient::Engine::CheckOnHarmlessRequest(Transfer& transfer, HINTERNET connection,
                                                 const std::wstring& host) const {
    // "HEAD /" carries nothing of the plugin's, so it is the one request that may meet an
    // unknown root. A certificate that the extra certificates do not vouch for throws before
    // the answer is read, and a connection whose answer is unread is closed with its request,
    // never given to another one.
    WinHttpRequest probe(connection, L"HEAD", L"/", WINHTTP_FLAG_SECURE, transfer.cancel);
    DisableRedirects(probe.Get());
    // WinHTTP lets through what our own check then judges, so that a certificate refused for
    // its name, dates or usage is refused with that reason, not with a TLS error of WinHTTP's.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                  SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    if (WinHttpSetOption(probe.Get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags) ==
        FALSE) {
        throw WinHttpFailure("cannot let the server's certificate through to check it");
    }
    const DWORD sent = probe.Send({});
    transfer.ThrowIfEnded();
    if (sent != ERROR_SUCCESS) {
        throw RequestFailure("cannot reach the server to check its certificate", sent, probe);
    }
    const Certificate certificate = ServerCertificate(probe.Get());
    if (!certificate) {
        throw WinHttpFailure("the server's certificate cannot be read");
    }
    extraCertificates.Check(certificate.get(), host);
    transfer.Check(probe.ReceiveResponse(),
                   "the server did not answer the check of its certificate");
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(probe.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    for (DWORD count = 1; count != 0;) {
        transfer.Check(probe.Read(count), "the server did not answer the check of its certificate");
    }
    return status;
}

void HttpClient::Engine::Finish(Transfer& transfer, int status, const std::string& failure) {
    std::lock_guard lock(transfer.mutex);
    if (transfer.ended) {
        return;
    }
    transfer.ended = true;
    transfer.cancel->Cancel();
    // Closed before the plugin hears of it: it may read or delete the file at once.
    transfer.CloseFileLocked();
    if (status == 0) {
        log(Describe(transfer.request) + ": no response: " + failure);
    }
    // The plugin's closures are its code, which may be unloaded once the transfer has ended,
    // while the transfer itself lasts until its worker is joined: they go with this call.
    const auto onProgress = std::move(transfer.request.onProgress);
    transfer.request.onProgress = nullptr;
    Completion onDone = std::move(transfer.onDone);
    transfer.onDone = nullptr;
    Complete(onDone, status, transfer.targetPath, log);
}

HttpClient::HttpClient(Settings chosen, Log logLine)
    : engine(std::make_unique<Engine>(std::move(chosen), std::move(logLine))) {}

HttpClient::~HttpClient() = default;

void HttpClient::Send(CurlRequest request, std::wstring targetPath, Completion onDone) {
    engine->Send(std::move(request), std::move(targetPath), std::move(onDone));
}

void HttpClient::AbortAll(const std::string& reason) { engine->AbortAll(reason); }

}  // namespace standin_host
