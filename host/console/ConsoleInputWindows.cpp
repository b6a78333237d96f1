#include "host/console/ConsoleInput.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <windows.h>

#include "host/wintext/WindowsErrorText.h"

namespace standin_host {

namespace {

// Longer than the system waits for a console control handler when the console is closed
// (about 5 s): the process ends then, unloaded or not.
constexpr auto kLongestCloseWait = std::chrono::seconds(10);

// What the reader thread and the console control handler hand to the thread that reads lines.
// Process-wide and never destroyed: the reader thread blocks in ReadFile, which nothing can
// interrupt for every kind of standard input, so it is left to end with the process and must
// find its state still there. Guarded by mutex.
struct InputState {
    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    // The reason the input ended, kEndOfInput or a read failure; empty while it goes on.
    std::string endReason;
    std::string stopRequest;
    // Set once the owner has stopped, which a closing console waits for.
    bool ownerDone = false;
};

InputState& State() {
    static InputState* const state = new InputState;
    return *state;
}

std::string SystemErrorText(DWORD code) {
    const std::string message = WindowsErrorText(code);
    return message + " (error " + std::to_string(code) + ")";
}

void ReadStandardInput() {
    InputState& state = State();
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string endReason = ConsoleInput::kEndOfInput;
    if (input != nullptr && input != INVALID_HANDLE_VALUE) {
        for (;;) {
            char chunk[4096];
            DWORD count = 0;
            if (ReadFile(input, chunk, sizeof chunk, &count, nullptr) == FALSE) {
                const DWORD error = GetLastError();
                if (error == ERROR_OPERATION_ABORTED) {
                    // A console read cut short by Ctrl+C, which the control handler reports.
                    continue;
                }
                // The writing end of a pipe was closed: the normal end of piped input.
                if (error != ERROR_BROKEN_PIPE) {
                    endReason = "standard input failed: " + SystemErrorText(error);
                }
                break;
            }
            if (count == 0) {
                break;
            }
            std::lock_guard lock(state.mutex);
            state.received.append(chunk, count);
            state.changed.notify_all();
        }
    }
    std::lock_guard lock(state.mutex);
    state.endReason = endReason;
    state.changed.notify_all();
}

// The first reason asked is the one given. Called with state.mutex held.
void RecordStopRequestLocked(InputState& state, const std::string& reason) {
    if (state.stopRequest.empty()) {
        state.stopRequest = reason;
    }
    state.changed.notify_all();
}

// Runs on a thread the system starts for the purpose.
BOOL WINAPI OnConsoleControl(DWORD event) {
    const char* reason = event == CTRL_C_EVENT        ? "Ctrl+C"
                         : event == CTRL_BREAK_EVENT  ? "Ctrl+Break"
                         : event == CTRL_CLOSE_EVENT  ? "console closed"
                         : event == CTRL_LOGOFF_EVENT ? "logoff"
                                                      : "shutdown";
    InputState& state = State();
    std::unique_lock lock(state.mutex);
    RecordStopRequestLocked(state, reason);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        // The process ends as soon as this returns: hold it until the plugin is unloaded.
        state.changed.wait_for(lock, kLongestCloseWait, [&state] { return state.ownerDone; });
    }
    return TRUE;
}

}  // namespace

// Nothing of its own: the state is process-wide.
struct ConsoleInput::Sources {};

ConsoleInput::ConsoleInput() : sources(std::make_unique<Sources>()) {
    if (SetConsoleCtrlHandler(OnConsoleControl, TRUE) == FALSE) {
        throw std::runtime_error("cannot install the console control handler: " +
                                 SystemErrorText(GetLastError()));
    }
    std::thread(ReadStandardInput).detach();
}

ConsoleInput::~ConsoleInput() {
    InputState& state = State();
    {
        std::lock_guard lock(state.mutex);
        state.ownerDone = true;
    }
    state.changed.notify_all();
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

void ConsoleInput::RequestStop(const std::string& reason) {
    InputState& state = State();
    std::lock_guard lock(state.mutex);
    RecordStopRequestLocked(state, reason);
}

void ConsoleInput::WaitForInput() {
    InputState& state = State();
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&state] {
        return !state.stopRequest.empty() || !state.received.empty() || !state.endReason.empty();
    });
    if (!state.stopRequest.empty()) {
        stopReason = state.stopRequest;
    } else if (!state.received.empty()) {
        buffered += state.received;
        state.received.clear();
    } else {
        stopReason = state.endReason;
    }
}

}  // namespace standin_host
