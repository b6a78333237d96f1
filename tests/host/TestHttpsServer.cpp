/*
 * Starts the Python HTTPS server as a child process, waits until it prints its port, and builds
 * URLs from that port.
 */
#include "TestHttpsServer.h"

#include <chrono>
#include <stdexcept>

#ifndef HTTPS_TEST_SERVER_SCRIPT
#  error "HTTPS_TEST_SERVER_SCRIPT must name https_test_server.py"
#endif

TestHttpsServer::TestHttpsServer() {
    process = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", HTTPS_TEST_SERVER_SCRIPT, "--cert-dir", folder.Path().string()});
    // The server picks the port itself, so no URL can be built before this line arrives.
    const auto announced =
        process->WaitForLine([](const std::string& line) { return line.rfind("PORT ", 0) == 0; },
                             std::chrono::seconds(30));
    if (!announced) {
        throw std::runtime_error("the HTTPS test server did not announce its port within 30 s");
    }
    // "PORT 8443" gives 8443.
    port = static_cast<std::uint16_t>(std::stoi(announced->substr(5)));
}

std::string TestHttpsServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port) + path;
}
