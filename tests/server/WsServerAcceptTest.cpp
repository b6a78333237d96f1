// Who can reach the server, and what accepting does when the process is out of descriptors.
// Each runs in a child process: those about addresses in a network namespace of its own, where
// the test can give loopback another address, take addresses away from it and narrow the range
// of ports the system picks from; one under a descriptor limit.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackSockets.h"
#include "RawWsClient.h"
#include "TestChild.h"
#include "WsServerFixture.h"
#include "WsTestClient.h"

namespace {

using namespace std::chrono_literals;

const std::string kPausedOutOfDescriptors =
    "Local websocket server: Not accepting connections for a while: Too many open files";
const std::string kResumed = "Local websocket server: Accepting connections again";

// An address from a documentation range, given to loopback inside the test's own namespace: to
// the server, a peer from the network.
constexpr char kNetworkAddress[] = "192.0.2.1";
// Tells the child that the parent frees its connections.
constexpr char kFreeing[] = "freeing";
// Few enough that a few dozen idle clients use them all.
constexpr rlim_t kServerDescriptors = 64;

class WsServerAcceptTest : public WsServerTest {
protected:
    // True in a child running this test in a network namespace of its own, with loopback up.
    // In the test itself it runs that child and checks how it ended (or skips, without the
    // rights to make a namespace), and is false: the test has nothing more to do.
    bool InNetworkNamespaceOfItsOwn() {
        RunInNetworkNamespaceOfItsOwn();
        return IsTestChild() && !HasFatalFailure() && !IsSkipped();
    }

private:
    void RunInNetworkNamespaceOfItsOwn() {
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
    }
};

TEST_F(WsServerAcceptTest, PeerFromTheNetworkIsRefusedByTcpAndWritesNothing) {
    if (!InNetworkNamespaceOfItsOwn()) {
        return;
    }
    ASSERT_EQ(RunCommand({"ip", "addr", "add", std::string(kNetworkAddress) + "/32", "dev", "lo"}),
              0);
    StartServer();
    const std::vector<std::string> before = host.Lines();

    // However often it tries, it reaches no socket of the server, which has nothing to say.
    for (int i = 0; i < 200; ++i) {
        const asio::error_code error = ConnectError(kNetworkAddress, port);
        ASSERT_EQ(error, asio::error::connection_refused) << error.message();
    }
    WsTestClient local;  // loopback in the same namespace is still served
    ASSERT_TRUE(local.Connect(Uri()));
    local.Send("here");
    EXPECT_EQ(local.NextMessage(), "echo:here");
    std::vector<std::string> expected = before;
    expected.push_back(kConnected);
    EXPECT_EQ(host.Lines(), expected);
}

TEST_F(WsServerAcceptTest, FamilyMissingFromLoopbackIsLeftOutWithOneLine) {
    if (!InNetworkNamespaceOfItsOwn()) {
        return;
    }
    struct Case {
        const char* name;
        std::vector<std::string> takeAway;
        std::vector<std::string> giveBack;
        Loopback missing;
        Loopback served;
    };
    const Case cases[] = {
        {"no IPv6 on loopback",
         {"sysctl", "-q", "net.ipv6.conf.lo.disable_ipv6=1"},
         {"sysctl", "-q", "net.ipv6.conf.lo.disable_ipv6=0"},
         kIPv6,
         kIPv4},
        {"no IPv4 on loopback",
         {"ip", "addr", "del", "127.0.0.1/8", "dev", "lo"},
         {"ip", "addr", "add", "127.0.0.1/8", "dev", "lo"},
         kIPv4,
         kIPv6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunCommand(c.takeAway), 0);
        host.ClearLines();
        server = std::make_unique<tarnwick::WsServer>();
        StartServer();
        EXPECT_EQ(host.Lines(), (std::vector<std::string>{
                                    "Local websocket server: Could not listen on " +
                                        c.missing.address + ", serving " + c.served.address +
                                        " only: Cannot assign requested address",
                                    ListeningLine()}));
        WsTestClient client;
        ASSERT_TRUE(client.Connect(Uri(c.served.uriHost)));
        client.Send("here");
        EXPECT_EQ(client.NextMessage(), "echo:here");
        server.reset();
        ASSERT_EQ(RunCommand(c.giveBack), 0);
    }
}

TEST_F(WsServerAcceptTest, AnyFreePortIsOneThatBothFamiliesHaveFree) {
    if (!InNetworkNamespaceOfItsOwn()) {
        return;
    }
    // Of its range the system picks the odd ports for listeners first: with two ports, the
    // first pick on IPv4 is 40001 whenever it is free there. Clients take their ports from the
    // range too, so it is wide again once the server listens.
    const auto setPortRange = [](const std::string& range) {
        return RunCommand({"sysctl", "-q", "net.ipv4.ip_local_port_range=" + range});
    };
    struct Case {
        const char* name;
        const char* portRange;
        std::uint16_t expectedPort;
        // The line written before "Listening on", if any.
        std::string said;
    };
    const Case cases[] = {
        {"the port picked on IPv4 is taken on IPv6", "40000 40001", 40000, ""},
        {"no port of the range is free on IPv6", "40001 40001", 40001,
         "Local websocket server: Could not listen on ::1, serving 127.0.0.1 only: Address "
         "already in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setPortRange(c.portRange), 0);
        const PortHolder taken({kIPv6.address}, 40001);
        host.ClearLines();
        server = std::make_unique<tarnwick::WsServer>();
        StartServer();
        ASSERT_EQ(setPortRange("32768 60999"), 0);
        EXPECT_EQ(port, c.expectedPort);
        std::vector<std::string> expected{ListeningLine()};
        if (!c.said.empty()) {
            expected.insert(expected.begin(), c.said);
        }
        EXPECT_EQ(host.Lines(), expected);
        WsTestClient client;
        ASSERT_TRUE(client.Connect(Uri()));
        if (c.said.empty()) {
            WsTestClient other;
            ASSERT_TRUE(other.Connect(Uri(kIPv6.uriHost)));
        }
        server.reset();
    }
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
