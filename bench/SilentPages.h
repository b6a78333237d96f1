#pragma once

#include <cstdint>
#include <memory>

#include "TestChildProcess.h"

// Pages that connect to the plugin, finish the opening handshake and then neither read nor
// answer anything, the server's close included. Another process holds them, as a browser
// holds its pages: their own socket work, which on Wine goes through the same wineserver and
// scheduler as the game's, is then not counted as the game's.
class SilentPages {
public:
    // Starts this program again with kOption and the count, and waits until it holds them all.
    // Throws std::runtime_error when it could not.
    SilentPages(int count, std::uint16_t port);
    SilentPages(const SilentPages&) = delete;
    SilentPages& operator=(const SilentPages&) = delete;
    // Ends the holder's input, on which it lets its pages go and ends.
    ~SilentPages();

    // The option that makes this program the holder: `--silent-pages COUNT PORT`.
    static constexpr char kOption[] = "--silent-pages";
    // The holder's side: connects the pages, says so on its standard output, and keeps them
    // until its standard input ends. The process's exit code.
    static int Hold(int count, std::uint16_t port);

private:
    std::unique_ptr<TestChild::Process> holder;
};
