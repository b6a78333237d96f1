/*
 * Starts the running test program a second time, limited to the current test, and collects what
 * that child prints. The constructor passes the role in an environment variable, which
 * TestChildRole reads in the child. A reader thread moves the output from the pipe into a shared
 * string under the mutex and signals each addition, and WaitForLine searches that string on the
 * test's thread. The destructor closes the input, waits for the process, then joins the reader and
 * only after that closes the handles.
 */
#include "WindowsTestChild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kRoleVariable = "TARNWICK_TEST_CHILD_ROLE";

std::system_error LastError(const std::string& what) {
    return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

std::wstring Wide(const std::string& text) {
    // UTF-16 never needs more units than UTF-8 has bytes (two bytes of "é" give one unit, four
    // bytes of an emoji give two), so this size suffices and is then cut to the count converted.
    // Empty text converts to 0 units.
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    return wide;
}

std::wstring ThisProgram() {
    std::vector<wchar_t> path(MAX_PATH);
    // A full buffer means a path that was cut off, so the size doubles until the result is smaller
    // than it.
    while (GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())) ==
           path.size()) {
        path.resize(path.size() * 2);
    }
    return path.data();
}

}  // namespace

WindowsTestChild::WindowsTestChild(const std::string& role) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    if (CreatePipe(&childInput, &input, &inherited, 0) == 0 ||
        CreatePipe(&output, &childOutput, &inherited, 0) == 0) {
        throw LastError("CreatePipe");
    }
    // Our ends stay ours: a child holding them would keep its own input open for ever.
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);

    // GoogleTest has a current test only while one runs, so a child can only be started from
    // inside a test.
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    // The path is quoted because it may contain spaces; the filter Suite.Name makes the child run
    // this one test.
    std::wstring commandLine = L"\"" + ThisProgram() + L"\" --gtest_filter=" +
                               Wide(test.test_suite_name()) + L"." + Wide(test.name());
    SetEnvironmentVariableA(kRoleVariable, role.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childOutput;
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &information);
    const DWORD error = GetLastError();
    // The child has its copy of the environment by now; without this, processes started later
    // would inherit the role too.
    SetEnvironmentVariableA(kRoleVariable, nullptr);
    // With the child's ends closed here, the child holds the writing end of its output, and
    // ReadFile can report the end once it exits.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (started == 0) {
        SetLastError(error);
        throw LastError("CreateProcessW");
    }
    // Started last: were anything to throw after this, the destruction of a running std::thread
    // would end the whole test program.
    reader = std::thread([this] { ReadOutput(); });
}

WindowsTestChild::~WindowsTestChild() {
    CloseInput();
    // A child that reads its input to the end leaves by itself within this time; another one is
    // ended by force.
    if (!WaitForExit(std::chrono::seconds(10))) {
        TerminateProcess(information.hProcess, 1);
        WaitForSingleObject(information.hProcess, INFINITE);
    }
    // The child's end of the pipe has gone with it, so the reader sees the end of its output.
    reader.join();
    // The reader uses this handle until it has been joined.
    CloseHandle(output);
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
}

void WindowsTestChild::ReadOutput() {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(output, buffer, sizeof(buffer), &read, nullptr) != 0 && read > 0) {
        // The lock is taken only after ReadFile returns, so a silent child does not keep
        // WaitForLine or Output waiting for the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        printed.append(buffer, read);
        changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    outputEnded = true;
    changed.notify_all();
}

bool WindowsTestChild::WaitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    bool found = false;
    // Each complete line is looked at once, and searchedUpTo keeps the place across calls. With
    // "a\r\nready\r\nx" printed, a wait for "ready" passes over "a", matches and leaves the place
    // at 10; the "x" is not compared until its line feed arrives.
    changed.wait_for(lock, timeout, [&] {
        // Lines end in CR LF or LF, as the child's runtime writes them.
        for (std::size_t end;
             !found && (end = printed.find('\n', searchedUpTo)) != std::string::npos;) {
            std::string next = printed.substr(searchedUpTo, end - searchedUpTo);
            searchedUpTo = end + 1;
            if (!next.empty() && next.back() == '\r') {
                next.pop_back();
            }
            found = next == line;
        }
        // The end of the output also stops the wait, as no further line can come.
        return found || outputEnded;
    });
    return found;
}

void WindowsTestChild::CloseInput() {
    if (input != nullptr) {
        CloseHandle(input);
        input = nullptr;
    }
}

std::optional<DWORD> WindowsTestChild::WaitForExit(std::chrono::milliseconds timeout) {
    if (WaitForSingleObject(information.hProcess, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(information.hProcess, &exitCode);
    return exitCode;
}

std::string WindowsTestChild::Output() {
    std::lock_guard<std::mutex> lock(mutex);
    return printed;
}

std::string TestChildRole() {
    const char* role = std::getenv(kRoleVariable);
    // A std::string must not be built from the null pointer that getenv returns for an unset
    // variable.
    return role == nullptr ? std::string() : role;
}
