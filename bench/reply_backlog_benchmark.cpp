// A client that sends 64 KiB messages of rows that are each acknowledged and never reads the
// replies, for three seconds: prints how much memory the serving process holds before, at its
// peak, and after.

#include <chrono>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "server/WsServer.h"
#include "tests/support/RawWsClient.h"

namespace {

using namespace std::chrono_literals;

// A line of /proc/self/status ("VmRSS", "VmHWM"), in MiB.
double StatusMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stod(line.substr(field.size() + 1)) / 1024;  // the file says kB
        }
    }
    return -1;
}

}  // namespace

int main() {
    tarnwick::WsServer server;
    server.RegisterMessageHandler(
        "ack every row", [](std::string_view message, const tarnwick::WsServer::Reply& reply) {
            for (std::size_t row = message.find(';'); row != std::string_view::npos;
                 row = message.find(';', row + 1)) {
                reply("Attempting to download and open the replay with id demo-001");
            }
        });
    server.Start(0);
    const auto port = server.WaitUntilListening(10s);
    if (!port) {
        std::cerr << "the server did not listen\n";
        return 1;
    }
    const std::string row = "tarnwick_viewer demo-001 k7Qm2xT9;";
    std::string message;
    while (message.size() + row.size() <= 64 * 1024) {
        message += row;
    }

    RawWsClient client("127.0.0.1", *port, 4096);
    if (!client.Handshake()) {
        std::cerr << "the handshake failed\n";
        return 1;
    }
    const double before = StatusMiB("VmRSS");
    int sent = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end && client.SendText(message)) {
        ++sent;
    }
    const double after = StatusMiB("VmRSS");
    std::cout << "messages sent in 3 s: " << sent << " (" << sent * message.size() / 1024
              << " KiB)\n"
              << "RSS before: " << before << " MiB, after: " << after
              << " MiB, peak: " << StatusMiB("VmHWM") << " MiB\n";
    return 0;
}
