// Soak: the real plugin on a free port, a host whose game thread draws frames and whose HTTP
// client ends downloads with 200 or 404 at random, and 200 WebSocket clients that probe, ask
// for replays, drop their connections and come back, for a minute. It prints the process's
// resident memory and open descriptors before the clients come, every 10 s, once they have
// all gone, and after the plugin is unloaded: a plugin that keeps nothing per connection or
// per request shows the same figures once the clients are warm and at the end. Then how often
// each kind of console line came.
//
//   soak_benchmark [SECONDS [CLIENTS]]      (60 and 200 by default)

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "LoadedPlugin.h"
#include "PollUntil.h"
#include "SoakClients.h"
#include "SoakHost.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kReportEvery = 10s;

double ResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;  // in kB
        }
    }
    return 0.0;
}

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

void Report(const std::string& when, const SoakHost& host, const SoakClients* clients) {
    const SoakHost::Counts h = host.Snapshot();
    std::printf(
        "%-9s rss %7.1f MiB  fds %4zu  connections %4zu  downloads %6zu (200: %zu, "
        "404: %zu, pending %zu)  plays %6zu  frames %5zu  lines %7zu",
        when.c_str(), ResidentMegabytes(), OpenDescriptors(),
        h.clientsConnected - h.clientsDisconnected, h.downloads, h.stored, h.refused,
        h.pendingDownloads, h.plays, h.frames, h.lines);
    if (clients != nullptr) {
        const SoakClients::Counts c = clients->Snapshot();
        std::printf("  | clients: connects %zu, opened %zu, failed %zu, messages %zu, replies %zu",
                    c.connecting, c.opened, c.failed, c.sent, c.replies);
    }
    std::printf("\n");
    std::fflush(stdout);
}

struct Arguments {
    int seconds = 60;
    std::size_t clients = 200;
};

std::optional<Arguments> ParseArguments(int argc, char** argv) {
    Arguments arguments;
    try {
        if (argc > 1) {
            arguments.seconds = std::stoi(argv[1]);
        }
        if (argc > 2) {
            arguments.clients = std::stoul(argv[2]);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (argc > 3 || arguments.seconds <= 0 || arguments.clients == 0) {
        return std::nullopt;
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = ParseArguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: %s [SECONDS [CLIENTS]]\n", argv[0]);
        return 2;
    }
    const std::uint32_t seed = std::random_device{}();
    std::printf("soak: %d s, %zu clients, seed %u\n", arguments->seconds, arguments->clients, seed);

    SoakHost host(seed);
    fs::create_directories(host.DataFolderPath() / "tarnwick");
    fs::copy_file(TARNWICK_PROGRESS_BAR_PICTURE,
                  host.DataFolderPath() / "tarnwick" / "progress_bar.png");
    bool allGone = false;
    {
        LoadedPlugin plugin;
        if (!plugin.Port()) {
            std::fprintf(stderr, "the plugin did not listen\n");
            return 1;
        }
        Report("start", host, nullptr);
        {
            SoakClients clients(plugin.Uri(), arguments->clients, seed);
            clients.Start();
            const auto start = std::chrono::steady_clock::now();
            const auto end = start + std::chrono::seconds(arguments->seconds);
            for (auto next = start + kReportEvery; next < end; next += kReportEvery) {
                std::this_thread::sleep_until(next);
                const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(next - start);
                Report(std::to_string(elapsed.count()) + " s", host, &clients);
            }
            std::this_thread::sleep_until(end);
            Report(std::to_string(arguments->seconds) + " s", host, &clients);
            if (!clients.Stop(10s)) {
                std::fprintf(stderr, "some clients did not end within 10 s\n");
            }
        }
        // The server sees the last clients go, and the host ends the last downloads.
        allGone = PollUntil(
            [&host] {
                const SoakHost::Counts counts = host.Snapshot();
                return counts.clientsConnected == counts.clientsDisconnected &&
                       counts.pendingDownloads == 0;
            },
            10s);
        Report("end", host, nullptr);
    }
    Report("unloaded", host, nullptr);
    host.Stop();

    std::printf("console lines:\n");
    for (const auto& [line, count] : host.LineKinds()) {
        std::printf("  %6zu  %s\n", count, line.c_str());
    }
    if (!allGone) {
        std::fprintf(stderr, "connections or downloads were still open at the end\n");
        return 1;
    }
    return 0;
}
