#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <windows.h>
#include <winhttp.h>

namespace standin_host {

// The text of a WinHTTP error code, with the code.
std::string WinHttpErrorText(DWORD code);

// Set once, from any thread, by whoever ends a transfer; every wait of that transfer's
// requests ends at once when it is.
class CancelSignal {
public:
    void Cancel();

private:
    friend class WinHttpRequest;
    // Guards cancelled and the outcome of every request that waits on this signal.
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
};

// A request handle of a session opened with WINHTTP_FLAG_ASYNC, whose calls wait for their
// completion as blocking calls would, except that the transfer's CancelSignal ends the wait at
// once: they then return ERROR_WINHTTP_OPERATION_CANCELLED, and so does every later call.
//
// A blocking WinHTTP call cannot be interrupted: a server that holds the connection silent keeps
// the waiting thread until the receive time-out, and whoever joins that thread with it. Closing
// the handle of an asynchronous request is what WinHTTP documents to end it (WinHttpCloseHandle,
// Remarks: "An application can terminate an in-progress asynchronous request by closing the
// HINTERNET request handle"), and the destructor does that; the same Remarks warn that callbacks
// may still come for the closed handle until WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING, so
// everything the callbacks touch (the outcome, the read buffer, the request body) lives in a
// state that the handle's context keeps until then, never in the caller. Wine lets a cancelled
// call go on in its thread pool until it ends by itself, which costs that thread, not ours.
//
// One thread makes the calls (the worker of one transfer).
class WinHttpRequest {
public:
    // Opens the request on connection, a connection handle of an asynchronous session, with
    // WinHttpOpenRequest's flags. Throws std::runtime_error.
    WinHttpRequest(HINTERNET connection, const std::wstring& method, const std::wstring& path,
                   DWORD flags, std::shared_ptr<CancelSignal> cancel);
    ~WinHttpRequest();
    WinHttpRequest(const WinHttpRequest&) = delete;
    WinHttpRequest& operator=(const WinHttpRequest&) = delete;

    // For the calls that do not wait: options, headers, queries.
    HINTERNET Get() const { return handle; }

    // Each returns ERROR_SUCCESS or the error the call failed with.
    DWORD Send(std::string body);
    DWORD ReceiveResponse();
    // Reads the next piece of the body into Data(); count is 0 at its end.
    DWORD Read(DWORD& count);
    const char* Data() const;
    // The WINHTTP_CALLBACK_STATUS_FLAG_* that WinHTTP gave for the server's certificate or the
    // secure channel, where a call failed with a TLS error; 0 when it gave none.
    DWORD SecureFailure() const;

private:
    struct State;
    struct Outcome {
        DWORD error;
        DWORD bytes;
    };

    // WinHTTP's threads; noexcept, since nothing may be thrown back into WinHTTP's frames.
    static void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status,
                                  void* information, DWORD length) noexcept;
    // Clears the last outcome; false when the transfer is already cancelled.
    bool Begin();
    // Waits for the outcome of the call that started returned; a call that failed at once
    // gets no callback and reports through GetLastError.
    Outcome Await(bool started);

    const std::shared_ptr<State> state;
    HINTERNET handle = nullptr;
    // The handle's context: a share of state, released by the callback at HANDLE_CLOSING.
    DWORD_PTR context = 0;
};

}  // namespace standin_host
