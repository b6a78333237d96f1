#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TemporaryFolder.h"

// https_test_server.py on a free port of 127.0.0.1, with a self-signed certificate of its own.
class TestHttpsServer {
public:
    TestHttpsServer();

    std::string Url(const std::string& path) const;
    // The server's certificate, the one thing that makes it trusted.
    std::filesystem::path CertificateFile() const { return folder.Path() / "server.crt"; }

private:
    TemporaryFolder folder;
    std::unique_ptr<ChildProcess> process;
    std::uint16_t port = 0;
};
