// Who gets accepted, and what accepting does when the process is out of descriptors. Both run
// in a child process: one in a network namespace of its own, where the test can give loopback
// an address that the server sees as a peer from the network; one under a descriptor limit.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "RawWsClient.h"
#include "TestChild.h"
#include "WsServerFixture.h"
#include "WsTestClient.h"

namespace {

using namespace std::chrono_literals;

const std::string kRefusedNetworkPeer =
    "Local websocket server: Refused a connection from ::ffff:192.0.2.1: not a loopback peer";
const std::string kPausedOutOfDescriptors =
    "Local websocket server: Not accepting connections for a while: Too many open files";
const std::string kResumed = "Local websocket server: Accepting connections again";

// An address from a documentation range, given to loopback inside the test's own namespace.
constexpr char kNetworkAddress[] = "192.0.2.1";
// Tells the child that the parent frees its connections.
constexpr char kFreeing[] = "freeing";
// Few enough that a few dozen idle clients use them all.
constexpr rlim_t kServerDescriptors = 64;

using WsServerAcceptTest = WsServerTest;

TEST_F(WsServerAcceptTest, PeerFromTheNetworkIsRefusedBeforeItsRequestIsRead) {
    if (!IsTestChild()) {
        if (geteuid() != 0 || RunCommand({"unshare", "--net", "true"}) != 0) {
            GTEST_SKIP() << "needs root and unshare(1) to make a network namespace of its own";
        }
        const ChildOutcome child = RunCurrentTestInChild({"unshare", "--net"});
        EXPECT_EQ(child.exitCode, 0) << child.output;
        return;
    }
    ASSERT_TRUE(HasNetworkNamespaceOfItsOwn())
        << "refusing to change the interfaces of a network namespace shared with the machine";
    ASSERT_EQ(RunCommand({"ip", "link", "set", "lo", "up"}), 0);
    ASSERT_EQ(RunCommand({"ip", "addr", "add", std::string(kNetworkAddress) + "/32", "dev", "lo"}),
              0);
    StartServer();

    {
        // Held until the handshake time-out, an idle peer would keep a descriptor for nothing.
        RawWsClient silent(kNetworkAddress, port);
        const std::optional<std::string> answer = silent.ReadUntilEnd(2s);
        ASSERT_TRUE(answer.has_value()) << "the connection was kept open";
        EXPECT_EQ(*answer, "");
    }
    {
        // A request read would be answered 403; one never read gets no answer at all.
        RawWsClient asking(kNetworkAddress, port);
        asking.SendHandshakeRequest();
        const std::optional<std::string> answer = asking.ReadUntilEnd(2s);
        ASSERT_TRUE(answer.has_value()) << "the connection was kept open";
        EXPECT_EQ(*answer, "");
    }
    EXPECT_EQ(host.CountLines(kRefusedNetworkPeer), 2u);
    EXPECT_EQ(host.CountLines(kConnected), 0u);

    WsTestClient local;  // loopback in the same namespace is still served
    ASSERT_TRUE(local.Connect(Uri()));
    local.Send("here");
    EXPECT_EQ(local.NextMessage(), "echo:here");
}

TEST_F(WsServerAcceptTest, OutOfDescriptorsAcceptingPausesQuietlyAndResumesWhenTheyFree) {
#if defined(TARNWICK_VPTR_CHECKED)
    GTEST_SKIP() << "the undefined-behaviour sanitizer tests memory through a pipe for its vptr "
                    "check, so it reports false errors in a process that has no descriptor left";
#endif
    if (IsTestChild()) {
        // The child: a server with few descriptors. The parent says when it frees them, and
        // ends the input when it is done.
        const rlimit few{kServerDescriptors, kServerDescriptors};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
        StartServer();
        std::cout << "port " << port << std::endl;
        std::string line;
        while (std::getline(std::cin, line) && line != kFreeing) {
        }
        // Accepting failed again and again while they were short: one line for all of it.
        EXPECT_EQ(host.CountLines(kPausedOutOfDescriptors), 1u);
        EXPECT_EQ(host.CountLines(kResumed), 0u);
        while (std::getline(std::cin, line)) {
        }
        // As the parent's clients go, descriptors come back one by one, and accepting may
        // pause again between two of them; each pause ends with a line saying so.
        EXPECT_GE(host.CountLines(kResumed), 1u);
        EXPECT_EQ(host.CountLines(kResumed), host.CountLines(kPausedOutOfDescriptors));
        return;
    }

    TestChild child;
    std::optional<std::string> line;
    while ((line = child.ReadLine(10s)) && line->rfind("port ", 0) != 0) {
    }
    ASSERT_TRUE(line.has_value()) << child.Output();
    port = static_cast<std::uint16_t>(std::stoi(line->substr(5)));

    // Idle clients, until one is not answered: the server could not accept it.
    std::vector<std::unique_ptr<RawWsClient>> idle;
    do {
        ASSERT_LT(idle.size(), kServerDescriptors) << "accepting never failed";
        idle.push_back(std::make_unique<RawWsClient>("127.0.0.1", port));
    } while (idle.back()->Handshake(1s));

    const auto cpuBefore = ProcessCpuTime(child.Id());
    const auto start = std::chrono::steady_clock::now();
    // The waiting client stays unanswered, and is not dropped, while descriptors are short.
    EXPECT_FALSE(idle.back()->ReadUntilEnd(2s).has_value());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double cpuShare = (ProcessCpuTime(child.Id()) - cpuBefore) / elapsed;
    std::cout << "server CPU while out of descriptors: " << cpuShare * 100 << "% of a core\n";
    EXPECT_LE(cpuShare, 0.10);

    child.WriteLine(kFreeing);
    idle.clear();
    const auto freed = std::chrono::steady_clock::now();
    WsTestClient probe;
    ASSERT_TRUE(probe.Connect(Uri(), {}, 1s));
    probe.Send("probe");
    EXPECT_EQ(probe.NextMessage(1s), "echo:probe");
    const std::chrono::duration<double> answeredAfter = std::chrono::steady_clock::now() - freed;
    std::cout << "probe answered " << answeredAfter.count() << " s after descriptors freed\n";
    EXPECT_LT(answeredAfter, 1s);

    child.CloseInput();
    EXPECT_EQ(child.WaitForExit(30s), 0) << child.Output();
}

}  // namespace
