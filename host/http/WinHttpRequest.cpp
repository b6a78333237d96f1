/*
 * Makes asynchronous WinHTTP calls behave like blocking ones for a single worker. A call passes
 * through Begin, the WinHTTP function and Await, while OnStatus records the outcome and wakes the
 * worker. Worker and callback share a State, whose flags are guarded by the mutex of the
 * CancelSignal, so one condition variable serves both completion and cancellation. The order is
 * Send, ReceiveResponse, then Read until it gives a count of 0.
 */
#include "host/http/WinHttpRequest.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "host/wintext/WindowsErrorText.h"

namespace standin_host {

namespace {

// Both the buffer's size and the length asked of WinHttpReadData: 65536 bytes. The two must agree,
// or WinHTTP could write past the buffer.
constexpr DWORD kReadSize = 64 * 1024;

}  // namespace

// WinHTTP's message texts live in winhttp.dll, hence the module handle. Without a text the result
// is just the code, such as "(error 12002)".
std::string WinHttpErrorText(DWORD code) {
    const std::string message = WindowsErrorText(code, GetModuleHandleW(L"winhttp.dll"));
    return (message.empty() ? std::string() : message + " ") + "(error " + std::to_string(code) +
           ")";
}

void CancelSignal::Cancel() {
    {
        // The flag changes under the mutex, so a waiter cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard lock(mutex);
        cancelled = true;
    }
    changed.notify_all();
}

struct WinHttpRequest::State {
    explicit State(std::shared_ptr<CancelSignal> signal) : cancel(std::move(signal)) {}

    const std::shared_ptr<CancelSignal> cancel;
    // Guarded by cancel->mutex: written by the callback, read by the waiting worker.
    bool completed = false;
    Outcome outcome{ERROR_SUCCESS, 0};
    // Why the secure channel failed: it comes in a callback of its own before the failure.
    DWORD secureFailure = 0;
    // WinHTTP reads the body and fills the buffer until the call completes, or until the
    // handle has closed if the wait was cancelled before.
    std::string body;
    std::vector<char> buffer;
};

WinHttpRequest::WinHttpRequest(HINTERNET connection, const std::wstring& method,
                               const std::wstring& path, DWORD flags,
                               std::shared_ptr<CancelSignal> cancel)
    : state(std::make_shared<State>(std::move(cancel))),
      handle(WinHttpOpenRequest(connection, method.c_str(), path.c_str(), nullptr,
                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags)) {
    if (handle == nullptr) {
        throw std::runtime_error("cannot make the request: " + WinHttpErrorText(GetLastError()));
    }
    DWORD error = ERROR_SUCCESS;
    if (WinHttpSetStatusCallback(handle, &OnStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                     WINHTTP_CALLBACK_FLAG_HANDLES |
                                     WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        error = GetLastError();
    } else {
        // The context is a bare integer, so a shared_ptr on the heap stands behind it and counts
        // as the callback's own share of the State.
        auto* share = new std::shared_ptr<State>(state);
        context = reinterpret_cast<DWORD_PTR>(share);
        if (WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ==
            FALSE) {
            error = GetLastError();
            // Without the context no callback will release it.
            delete share;
            context = 0;
        }
    }
    if (error != ERROR_SUCCESS) {
        // A constructor that throws gets no destructor call, so the handle is closed here. The
        // context is 0 on both failing paths, and OnStatus ignores that value.
        WinHttpCloseHandle(handle);
        throw std::runtime_error("cannot follow the request: " + WinHttpErrorText(error));
    }
}

WinHttpRequest::~WinHttpRequest() { WinHttpCloseHandle(handle); }

DWORD WinHttpRequest::Send(std::string body) {
    if (!Begin()) {
        return ERROR_WINHTTP_OPERATION_CANCELLED;
    }
    // Moved into the State before the call, because WinHTTP may still read the body after a
    // cancelled Await has returned to the caller.
    state->body = std::move(body);
    const auto size = static_cast<DWORD>(state->body.size());
    void* data = size != 0 ? state->body.data() : WINHTTP_NO_REQUEST_DATA;
    // The context goes with the call too: WinHTTP sets the handle's context from it.
    return Await(WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size,
                                    context) != FALSE)
        .error;
}

DWORD WinHttpRequest::ReceiveResponse() {
    if (!Begin()) {
        return ERROR_WINHTTP_OPERATION_CANCELLED;
    }
    return Await(WinHttpReceiveResponse(handle, nullptr) != FALSE).error;
}

DWORD WinHttpRequest::Read(DWORD& count) {
    count = 0;
    if (!Begin()) {
        return ERROR_WINHTTP_OPERATION_CANCELLED;
    }
    state->buffer.resize(kReadSize);
    // In asynchronous mode the count comes with the callback; WinHttpReadData must get none.
    const Outcome outcome =
        Await(WinHttpReadData(handle, state->buffer.data(), kReadSize, nullptr) != FALSE);
    // On failure count stays 0 as at the end of the body, so the caller has to look at the
    // returned error first.
    if (outcome.error == ERROR_SUCCESS) {
        count = outcome.bytes;
    }
    return outcome.error;
}

const char* WinHttpRequest::Data() const { return state->buffer.data(); }

DWORD WinHttpRequest::SecureFailure() const {
    std::lock_guard lock(state->cancel->mutex);
    return state->secureFailure;
}

bool WinHttpRequest::Begin() {
    std::lock_guard lock(state->cancel->mutex);
    // Has to happen before the WinHTTP call starts: its callback may arrive before that call
    // returns, and clearing the flag later would lose the completion.
    state->completed = false;
    return !state->cancel->cancelled;
}

WinHttpRequest::Outcome WinHttpRequest::Await(bool started) {
    if (!started) {
        return {GetLastError(), 0};
    }
    CancelSignal& cancel = *state->cancel;
    std::unique_lock lock(cancel.mutex);
    cancel.changed.wait(lock, [&] { return state->completed || cancel.cancelled; });
    // A completion that is already recorded wins over a cancellation arriving with it; the next
    // Begin then reports the cancellation.
    if (!state->completed) {
        return {ERROR_WINHTTP_OPERATION_CANCELLED, 0};
    }
    return state->outcome;
}

void CALLBACK WinHttpRequest::OnStatus(HINTERNET, DWORD_PTR context, DWORD status,
                                       void* information, DWORD length) noexcept {
    if (context == 0) {
        return;
    }
    auto* share = reinterpret_cast<std::shared_ptr<State>*>(context);
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        // The last callback of the handle.
        delete share;
        return;
    }
    // Valid although the WinHttpRequest may be gone: the share behind the context keeps the State
    // until HANDLE_CLOSING.
    State& called = **share;
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE) {
        if (information != nullptr && length >= sizeof(DWORD)) {
            std::lock_guard lock(called.cancel->mutex);
            // Flags add up over several callbacks: 0x8 followed by 0x10 leaves 0x18. The wait goes
            // on, since the failure itself comes as REQUEST_ERROR.
            called.secureFailure |= *static_cast<const DWORD*>(information);
        }
        return;
    }
    Outcome outcome{ERROR_SUCCESS, 0};
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            // For READ_COMPLETE the length argument is the number of bytes read; 0 marks the end
            // of the body.
            outcome.bytes = length;
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            outcome.error = static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError;
            break;
        default:
            // Other statuses finish none of the three calls, so they must not set completed and
            // end a wait early.
            return;
    }
    CancelSignal& cancel = *called.cancel;
    {
        std::lock_guard lock(cancel.mutex);
        called.completed = true;
        called.outcome = outcome;
    }
    cancel.changed.notify_all();
}

}  // namespace standin_host
