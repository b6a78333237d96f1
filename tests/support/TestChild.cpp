/*
 * Runs the current test again in another process and gathers what it prints on a reader thread,
 * while the test's thread talks to it through pipes. The reader appends to output and tail under
 * the mutex and signals changed. ReadLine, and WaitForLine through it, waits on that signal and
 * moves on through output, whereas Output copies what is kept and consumes nothing.
 */
#include "TestChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "TestChildProcess.h"

namespace {

constexpr char kRoleVariable[] = "TARNWICK_TEST_CHILD_ROLE";
// How much of a child's output is kept from its start and from its end: enough for a test's
// report, and bounded for a child that floods its output.
constexpr std::size_t kHeadKept = 64 * 1024;
constexpr std::size_t kTailKept = 64 * 1024;
// How long a child whose input has ended may take to go by itself.
constexpr std::chrono::seconds kGoingTime{10};

}  // namespace

TestChild::TestChild(const std::string& role, const std::vector<std::string>& wrapper) {
    // current_test_info() is null outside a running test, so a TestChild can be made only while
    // one runs.
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> arguments = wrapper;
    arguments.push_back(Process::ThisProgram());
    arguments.push_back(std::string("--gtest_filter=") + test.test_suite_name() + "." +
                        test.name());
    Process::Environment environment = Process::ParentEnvironment();
    environment.emplace_back(kRoleVariable, role);
    process = std::make_unique<Process>(arguments, environment);
    // Started last, because the thread reads from process at once.
    reader = std::thread(&TestChild::ReadOutput, this);
}

TestChild::~TestChild() {
    CloseInput();
    if (!process->WaitForExit(kGoingTime)) {
        process->Kill();
    }
    // The child's end of the pipe has gone with it, so the reader sees the end of its output.
    reader.join();
}

std::uint32_t TestChild::Id() const { return process->Id(); }

void TestChild::ReadOutput() {
    char buffer[64 * 1024];
    for (std::size_t count; (count = process->Read(buffer, sizeof(buffer))) > 0;) {
        const std::lock_guard<std::mutex> lock(mutex);
        // Output is filled first and the rest goes to tail: with 65,000 bytes held and 1,000 read,
        // 536 go to output and 464 to tail.
        const std::size_t toHead = std::min(kHeadKept - output.size(), count);
        output.append(buffer, toHead);
        tail.append(buffer + toHead, count - toHead);
        // The tail may grow to twice its limit before it is cut, so the erase, which moves all the
        // kept bytes, is not needed at each read. A tail of 140,000 bytes is cut to 65,536, and
        // leftOut grows by 74,464.
        if (tail.size() > 2 * kTailKept) {
            leftOut += tail.size() - kTailKept;
            tail.erase(0, tail.size() - kTailKept);
        }
        changed.notify_all();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    outputEnded = true;
    changed.notify_all();
}

std::optional<std::string> TestChild::ReadLine(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, timeout, [this] {
        return outputEnded || output.find('\n', lineStart) != std::string::npos;
    });
    const std::size_t end = output.find('\n', lineStart);
    // A last piece without a line end is not returned, even when the output has ended. lineStart
    // stays where it is, so a later call can return the line once it is whole.
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string line = output.substr(lineStart, end - lineStart);
    lineStart = end + 1;
    // Lines end in CR LF or LF, as the child's runtime writes them.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool TestChild::WaitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // One deadline covers all the lines read. Past it the wait is zero, not negative, and
        // ReadLine still returns lines that have already arrived.
        const std::optional<std::string> next = ReadLine(std::max(left, decltype(left){0}));
        if (!next) {
            return false;
        }
        if (*next == line) {
            return true;
        }
    }
}

void TestChild::WriteLine(const std::string& text) { process->Write(text + "\n"); }

void TestChild::CloseInput() { process->CloseInput(); }

std::optional<int> TestChild::WaitForExit(std::chrono::milliseconds timeout) {
    return process->WaitForExit(timeout);
}

std::string TestChild::Output() {
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string gap =
        leftOut > 0 ? "\n[... " + std::to_string(leftOut) + " bytes left out ...]\n" : "";
    return output + gap + tail;
}

ChildOutcome RunCurrentTestInChild(const std::vector<std::string>& wrapper,
                                   std::chrono::seconds timeout) {
    TestChild child("child", wrapper);
    child.CloseInput();
    ChildOutcome outcome;
    const std::optional<int> exitCode = child.WaitForExit(timeout);
    outcome.exitCode = exitCode.value_or(-1);
    outcome.output = child.Output();
    // A child still running here is ended by TestChild's destructor on return, after its grace
    // time.
    if (!exitCode) {
        outcome.output +=
            "\n(ended: still running after " + std::to_string(timeout.count()) + " s)\n";
    }
    return outcome;
}

std::string TestChildRole() {
    const char* role = std::getenv(kRoleVariable);
    return role == nullptr ? std::string() : role;
}
