/*
 * Starts a second copy of this program to hold the connections, and ties its life to the
 * SilentPages object. The constructor blocks until the child prints one line, which is either the
 * ready word or the reason it failed. The destructor closes the child's input, which ends the loop
 * that Hold waits in.
 */
#include "SilentPages.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "RawWsClient.h"

namespace {

constexpr char kReady[] = "holding";

}  // namespace

SilentPages::SilentPages(int count, std::uint16_t port)
    : holder(std::make_unique<TestChild::Process>(
          std::vector<std::string>{TestChild::Process::ThisProgram(), kOption,
                                   std::to_string(count), std::to_string(port)},
          TestChild::Process::Environment{})) {
    std::string said;
    std::array<char, 256> buffer{};
    while (said.find('\n') == std::string::npos) {
        const std::size_t read = holder->Read(buffer.data(), buffer.size());
        // The child closed its output without finishing a line; whatever it did say goes into the
        // exception below.
        if (read == 0) {
            break;
        }
        said.append(buffer.data(), read);
    }
    // Windows' text mode ends the line with "\r\n".
    said.erase(said.find_last_not_of("\r\n") + 1);
    if (said != kReady) {
        throw std::runtime_error("the process meant to hold " + std::to_string(count) +
                                 " silent pages said \"" + said + "\" instead");
    }
}

SilentPages::~SilentPages() {
    holder->CloseInput();
    // One that does not go by then is ended by the process's own destructor.
    holder->WaitForExit(std::chrono::seconds(30));
}

int SilentPages::Hold(int count, std::uint16_t port) {
    std::vector<std::unique_ptr<RawWsClient>> pages;
    try {
        for (int i = 0; i < count; ++i) {
            pages.push_back(std::make_unique<RawWsClient>("127.0.0.1", port));
            if (!pages.back()->Handshake()) {
                std::printf("page %d: no handshake\n", i);
                return 1;
            }
        }
    } catch (const std::exception& error) {
        // The throw comes before push_back, so the size is the index of the failing page: with two
        // pages held, it prints 2.
        std::printf("page %zu: %s\n", pages.size(), error.what());
        return 1;
    }
    std::puts(kReady);
    // Standard output to a pipe is buffered in full, so without the flush the parent would wait on
    // for the ready line.
    std::fflush(stdout);
    // Until the benchmark ends our input; the pages go with the process.
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
