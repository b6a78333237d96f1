/*
 * Starts a child process with redirected standard handles and wraps the Win32 calls needed to talk
 * to it, wait for it and end it. Two anonymous pipes carry the traffic: what Write puts into the
 * first is the child's standard input, and what Read takes from the second is its standard output
 * and error mixed. The constructor either leaves both of our pipe ends and the process handle set
 * or throws with the pipes closed again. Failures to start or to write are thrown as
 * std::system_error, while Read reports a failure as the end of the output.
 */
#include "TestChildProcess.h"

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

#include <system_error>

#include "host/wintext/WideText.h"

namespace {

using standin_host::Utf8FromWide;
using standin_host::WideFromUtf8;

// Reads the calling thread's last error, so it has to be called before any other Win32 call can
// replace that value.
std::system_error LastError(const std::string& what) {
    return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// Our arguments carry no quotes or spaces but the program's path: quoting each is enough.
std::wstring CommandLine(const std::vector<std::string>& arguments) {
    // The first argument gets no leading space: {"C:\t.exe", "--x"} becomes "C:\t.exe" "--x", with
    // the quotes in the line.
    std::wstring line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? L"\"" : L" \"") + WideFromUtf8(argument) + L"\"";
    }
    return line;
}

HANDLE Handle(void* handle) { return static_cast<HANDLE>(handle); }

}  // namespace

TestChild::Process::Process(const std::vector<std::string>& arguments,
                            const Environment& extraEnvironment) {
    // TRUE makes the handles of both pipes inheritable, without which the child could not use its
    // ends as standard handles.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    HANDLE ourInput = nullptr;
    HANDLE ourOutput = nullptr;
    if (CreatePipe(&childInput, &ourInput, &inherited, 0) == 0) {
        throw LastError("CreatePipe");
    }
    if (CreatePipe(&ourOutput, &childOutput, &inherited, 0) == 0) {
        // The error is taken before the handles are closed, as CloseHandle may set another one.
        const std::system_error error = LastError("CreatePipe");
        CloseHandle(childInput);
        CloseHandle(ourInput);
        throw error;
    }
    // Our ends stay ours: a child holding them would keep its own input open for ever.
    SetHandleInformation(ourInput, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(ourOutput, HANDLE_FLAG_INHERIT, 0);
    input = ourInput;
    output = ourOutput;

    // The child inherits our environment as it is at its start: the variables are ours for
    // that moment only.
    for (const auto& [name, value] : extraEnvironment) {
        SetEnvironmentVariableW(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str());
    }
    // CreateProcessW may write into its command line, so it gets a buffer of our own that can be
    // changed.
    std::wstring commandLine = CommandLine(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childOutput;
    PROCESS_INFORMATION information{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &information);
    // Kept at once, because the clean-up below makes Win32 calls that may overwrite it.
    const DWORD error = GetLastError();
    for (const auto& each : extraEnvironment) {
        // A null value removes the variable from our environment; a child that started has its own
        // copy by now.
        SetEnvironmentVariableW(WideFromUtf8(each.first).c_str(), nullptr);
    }
    // Our copies of the child's ends must go: while we held the writing end of its output, Read
    // would never see that output end.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (started == 0) {
        // The destructor does not run when a constructor throws, so our ends are closed here.
        CloseHandle(ourInput);
        CloseHandle(ourOutput);
        SetLastError(error);
        throw LastError("CreateProcessW " + arguments.front());
    }
    // Only the process handle is needed later, for waiting, the exit code and ending the child.
    CloseHandle(information.hThread);
    process = information.hProcess;
    processId = information.dwProcessId;
}

TestChild::Process::~Process() {
    CloseInput();
    Kill();
    CloseHandle(Handle(output));
    CloseHandle(Handle(process));
}

std::uint32_t TestChild::Process::Id() const { return processId; }

std::size_t TestChild::Process::Read(char* buffer, std::size_t size) {
    DWORD read = 0;
    if (ReadFile(Handle(output), buffer, static_cast<DWORD>(size), &read, nullptr) == 0) {
        return 0;  // the child's end has gone with it
    }
    return read;
}

void TestChild::Process::Write(std::string_view text) {
    // A write may take fewer bytes than offered, so the rest is offered again until nothing is
    // left.
    while (!text.empty()) {
        DWORD written = 0;
        if (WriteFile(Handle(input), text.data(), static_cast<DWORD>(text.size()), &written,
                      nullptr) == 0) {
            throw LastError("write to the child");
        }
        text.remove_prefix(written);
    }
}

void TestChild::Process::CloseInput() {
    if (input != nullptr) {
        CloseHandle(Handle(input));
        // Null marks the input as closed, which lets the destructor call this again after a test
        // already did.
        input = nullptr;
    }
}

std::optional<int> TestChild::Process::WaitForExit(std::chrono::milliseconds timeout) {
    if (WaitForSingleObject(Handle(process), static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(Handle(process), &exitCode);
    return static_cast<int>(exitCode);
}

void TestChild::Process::Kill() {
    // A wait of 0 only asks whether the process has ended. TerminateProcess returns before the
    // process is gone, hence the second wait; WaitForExit then reports exit code 1.
    if (WaitForSingleObject(Handle(process), 0) != WAIT_OBJECT_0) {
        TerminateProcess(Handle(process), 1);
        WaitForSingleObject(Handle(process), INFINITE);
    }
}

std::string TestChild::Process::ThisProgram() {
    std::vector<wchar_t> path(MAX_PATH);
    // A result equal to the buffer's size means the path was cut off. A path of 300 characters
    // fills the first 260, and the second try with 520 returns 300, which ends the loop.
    while (GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())) ==
           path.size()) {
        path.resize(path.size() * 2);
    }
    return Utf8FromWide(path.data());
}

TestChild::Process::Environment TestChild::Process::ParentEnvironment() { return {}; }
