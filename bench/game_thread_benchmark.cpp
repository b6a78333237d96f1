// What the plugin costs the game, measured on the game thread, through the plugin library loaded
// as the host loads it (getPlugin, the two handles, onLoad; deleteMe to unload) into a host
// whose canvas, console and HTTP client cost next to nothing:
//
// - the time of one frame (the plugin's queued work and drawables), median and 99th percentile:
//   idle; with one download's bar and with four, and with four and five notices; with the
//   settings panel open over 0 and 10,000
//   cached replays (its DrawSettingsPanel alone); while 200 clients probe;
// - onLoad, picture included, and deleteMe with 0, 10 and 1,000 clients connected that never
//   answer the close, and with a download running;
// - a cached replay's click to play, from the message's sending to PlayReplay, in frames of a
//   host drawing 144 frames a second;
// - the resident memory the plugin adds: after load, during four downloads, after 1,000 and
//   after 10,000 connections have come and gone.
//
// It serves the plugin's own port, 20452: do not run it beside the tests.
//
//   game_thread_benchmark [PLUGIN_LIBRARY [PART...]]
//
// runs every part, or those named: memory, frames, unload, click.
//
// The clients that never answer are held by another process of this program, as a browser's
// pages are (SilentPages).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#  include <io.h>
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
// After windows.h, which it builds on.
#  include <psapi.h>
#else
#  include <sys/resource.h>
#  include <unistd.h>
#endif

#include "FrameHost.h"
#include "HeadlessUi.h"
#include "RawWsClient.h"
#include "SilentPages.h"
#include "host/plugins/PluginLibrary.h"
#include "pluginsdk.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPluginPort = 20452;
constexpr int kFrames = 20000;
constexpr auto kFrameOf144Hz = std::chrono::nanoseconds(1000000000 / 144);

double ResidentMegabytes() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) == FALSE) {
        return 0.0;
    }
    return static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
#else
    std::ifstream statm("/proc/self/statm");
    double size = 0;
    double resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
#endif
}

// Where the figures go: the standard output as the program found it. The process's own standard
// output and error then go to the null device, as a game's do, since the WebSocket library writes
// its logs of every connection there.
std::FILE* FiguresStream() {
#if defined(_WIN32)
    static std::FILE* const figures = _fdopen(_dup(_fileno(stdout)), "w");
    static const bool silenced =
        std::freopen("NUL", "w", stdout) != nullptr && std::freopen("NUL", "w", stderr) != nullptr;
#else
    static std::FILE* const figures = fdopen(dup(fileno(stdout)), "w");
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr &&
                                 std::freopen("/dev/null", "w", stderr) != nullptr;
#endif
    static_cast<void>(silenced);
    return figures != nullptr ? figures : stderr;
}

template <typename... Arguments>
void Say(const char* pattern, Arguments... arguments) {
    std::fprintf(FiguresStream(), pattern, arguments...);
    std::fflush(FiguresStream());
}

// A thousand clients and the server's end of each need two thousand descriptors.
void AllowManyDescriptors() {
#if !defined(_WIN32)
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

template <typename Condition>
bool WaitFor(Condition&& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Figures {
    double medianUs = 0;
    double p99Us = 0;
};

Figures Summarize(std::vector<double> microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) {
        return microseconds[static_cast<std::size_t>(fraction *
                                                     static_cast<double>(microseconds.size() - 1))];
    };
    return {at(0.5), at(0.99)};
}

double Microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Times each of count calls of body.
Figures Time(int count, const std::function<void()>& body) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto started = Clock::now();
        body();
        times.push_back(Microseconds(Clock::now() - started));
    }
    return Summarize(std::move(times));
}

void PrintFrames(const char* what, const Figures& figures) {
    Say("  %-46s median %8.2f us   p99 %8.2f us\n", what, figures.medianUs, figures.p99Us);
}

void WriteReplays(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        std::ofstream(folder / ("cached-" + std::to_string(i) + ".replay"), std::ios::binary)
            << "replay";
    }
}

// A page's connection: the handshake done, then only what the benchmark sends.
std::unique_ptr<RawWsClient> Page() {
    auto page = std::make_unique<RawWsClient>("127.0.0.1", kPluginPort);
    if (!page->Handshake()) {
        throw std::runtime_error("the plugin did not take a connection");
    }
    return page;
}

class Benchmark {
public:
    // residentBefore: the process's resident memory before the library was loaded.
    Benchmark(const std::string& libraryPath, double residentBefore)
        : library(libraryPath), before(residentBefore) {
        fs::create_directories(host.DataFolderPath() / "tarnwick");
        fs::copy_file(TARNWICK_PROGRESS_BAR_PICTURE,
                      host.DataFolderPath() / "tarnwick" / "progress_bar.png");
    }

    // getPlugin, the handles and onLoad, as the host loads it; the time of the whole.
    double Load() {
        const std::size_t linesBefore = host.Lines();
        const auto started = Clock::now();
        Ostrel::Plugin::OstrelPlugin& loaded = **library.GetPlugin()();
        loaded.consoleManager = std::make_shared<CVarManagerWrapper>();
        loaded.gameFacade = std::make_shared<GameWrapper>();
        loaded.onLoad();
        const double took = Milliseconds(Clock::now() - started);
        plugin = &loaded;
        // Serving, so that what follows finds a plugin that takes connections.
        if (!WaitFor([&] { return Listening(); })) {
            throw std::runtime_error("the plugin does not listen (" +
                                     std::to_string(host.Lines() - linesBefore) + " lines)");
        }
        return took;
    }

    // deleteMe, as the host unloads it; the time it took.
    double Unload() {
        const auto started = Clock::now();
        library.DeleteMe()();
        const double took = Milliseconds(Clock::now() - started);
        plugin = nullptr;
        host.DropPluginWork();
        return took;
    }

    void Frames() {
        Say("Game-thread time of one frame (%d frames each):\n", kFrames);
        Load();
        PrintFrames("idle", Time(kFrames, [this] { host.Frame(); }));

        std::vector<std::unique_ptr<RawWsClient>> pages;
        for (int downloads = 1; downloads <= 4; ++downloads) {
            pages.push_back(Page());
            StartDownload(*pages.back(), "bar-" + std::to_string(downloads), downloads);
            if (downloads == 1 || downloads == 4) {
                const std::string what = std::to_string(downloads) +
                                         (downloads == 1 ? " download's bar" : " downloads' bars");
                PrintFrames(what.c_str(), Time(kFrames, [this] { host.Frame(); }));
            }
        }
        ShowNotices(*pages.back(), 5);
        PrintFrames("4 downloads' bars and 5 notices", Time(kFrames, [this] { host.Frame(); }));
        EndDownloads();
        pages.clear();

        PanelFrames();
        ProbedFrames();
        Unload();
    }

    void LoadAndUnload() {
        Say("Load and unload (median of 5):\n");
        std::vector<double> loads;
        std::vector<double> unloads;
        for (int round = 0; round < 5; ++round) {
            loads.push_back(Load());
            unloads.push_back(Unload());
        }
        Say("  %-46s %8.2f ms\n", "onLoad, picture included", Median(loads));
        Say("  %-46s %8.2f ms\n", "deleteMe, no client", Median(unloads));
        for (const int clients : {10, 1000}) {
            std::vector<double> times;
            for (int round = 0; round < 5; ++round) {
                Load();
                const SilentPages silent(clients, kPluginPort);
                times.push_back(Unload());
            }
            const std::string what =
                "deleteMe, " + std::to_string(clients) + " clients that never answer";
            Say("  %-46s %8.2f ms\n", what.c_str(), Median(times));
        }
        std::vector<double> times;
        for (int round = 0; round < 5; ++round) {
            Load();
            auto page = Page();
            StartDownload(*page, "running", 1);
            times.push_back(Unload());
            EndDownloads();
        }
        Say("  %-46s %8.2f ms\n", "deleteMe, a download running", Median(times));
    }

    void ClickToPlay() {
        constexpr int kClicks = 40;
        WriteReplays(CacheFolder(), 1);
        Load();
        auto page = Page();
        std::atomic<bool> running{true};
        std::atomic<std::int64_t> frameCount{0};
        std::vector<int> framesToPlay;
        std::vector<double> millisecondsToPlay;
        // The clicks come at random moments of the frames, from another thread, as a page's do.
        std::thread clicks([&] {
            std::mt19937 random(144);
            for (int click = 0; click < kClicks; ++click) {
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::uniform_int_distribution<int>(20000, 40000)(random)));
                const std::size_t played = host.Plays();
                const std::int64_t sentInFrame = frameCount.load();
                const auto sent = Clock::now();
                page->SendText("tarnwick_viewer cached-0 token");
                if (!WaitFor([&] { return host.Plays() > played; }, 5s)) {
                    break;
                }
                framesToPlay.push_back(static_cast<int>(frameCount.load() - sentInFrame));
                millisecondsToPlay.push_back(Milliseconds(host.LastPlay() - sent));
            }
            running = false;
        });
        // The game thread of a host drawing 144 frames a second.
        auto next = Clock::now();
        while (running) {
            host.Frame();
            ++frameCount;
            next += kFrameOf144Hz;
            std::this_thread::sleep_until(next);
        }
        clicks.join();
        page.reset();
        Unload();
        Say("A cached replay's click to play, at 144 frames a second (%zu clicks):\n",
            framesToPlay.size());
        int most = 0;
        for (const int frames : framesToPlay) {
            most = std::max(most, frames);
        }
        for (int frames = 0; frames <= most; ++frames) {
            const auto count = std::count(framesToPlay.begin(), framesToPlay.end(), frames);
            if (count > 0) {
                Say("  played %d frame(s) after the message was sent: %ld click(s)\n", frames,
                    static_cast<long>(count));
            }
        }
        Say("  %-46s median %8.2f ms\n", "from the message to PlayReplay",
            Median(millisecondsToPlay));
        fs::remove_all(CacheFolder());
    }

    // First, so that the library's first load counts.
    void Memory() {
        Say("Resident memory the plugin adds, its library included:\n");
        // The library is mapped by now (the constructor loaded it): what onLoad adds is apart.
        Say("  %-46s %8.2f MiB\n", "the library loaded, before onLoad",
            ResidentMegabytes() - before);
        Load();
        for (int frame = 0; frame < 100; ++frame) {
            host.Frame();
        }
        const double loaded = ResidentMegabytes();
        Say("  %-46s %8.2f MiB\n", "after onLoad and 100 frames", loaded - before);
        std::vector<std::unique_ptr<RawWsClient>> pages;
        for (int downloads = 1; downloads <= 4; ++downloads) {
            pages.push_back(Page());
            StartDownload(*pages.back(), "memory-" + std::to_string(downloads), downloads);
        }
        Say("  %-46s %8.2f MiB\n", "during four downloads", ResidentMegabytes() - before);
        EndDownloads();
        pages.clear();
        double afterThousand = 0;
        for (int connection = 1; connection <= 10000; ++connection) {
            auto page = Page();
            page->SendText("tarnwick_viewer available");
            page.reset();
            if (connection % 100 == 0) {
                host.Frame();
            }
            if (connection == 1000) {
                afterThousand = ResidentMegabytes();
            }
        }
        std::this_thread::sleep_for(500ms);  // the server lets the last ones go
        Say("  %-46s %8.2f MiB\n", "after 1,000 connections came and went", afterThousand - before);
        Say("  %-46s %8.2f MiB\n", "after 10,000 connections came and went",
            ResidentMegabytes() - before);
        Unload();
    }

private:
    static double Median(std::vector<double> values) {
        if (values.empty()) {
            return 0;
        }
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    bool Listening() const {
        try {
            RawWsClient probe("127.0.0.1", kPluginPort);
            return probe.Handshake(1s);
        } catch (const std::exception&) {
            return false;
        }
    }

    fs::path CacheFolder() const { return host.DataFolderPath() / "tarnwick" / "dl"; }

    // Asks for a replay, waits for its request, and reports half of it received.
    void StartDownload(RawWsClient& page, const std::string& id, std::size_t requests) {
        page.SendText("tarnwick_viewer " + id + " token");
        if (!WaitFor([&] { return host.Requests().size() >= requests; })) {
            throw std::runtime_error("the plugin did not download " + id);
        }
        const auto request = host.Requests().at(requests - 1);
        request->request.onProgress(1000000, 500000, 0, 0);
    }

    // Requests that fail at once, each with its notice on the game screen, which stays there
    // for seconds, far longer than the frames measured.
    void ShowNotices(RawWsClient& page, std::size_t count) {
        const std::size_t linesBefore = host.Lines();
        std::string message;
        for (std::size_t n = 0; n < count; ++n) {
            message += "tarnwick_viewer refused/" + std::to_string(n) + ";";
        }
        page.SendText(message);
        if (!WaitFor([&] { return host.Lines() >= linesBefore + count; })) {
            throw std::runtime_error("the plugin did not refuse the ids");
        }
    }

    // The host's HTTP client ends every download as not found.
    void EndDownloads() {
        for (const auto& request : host.Requests()) {
            if (request->onDone) {
                request->onDone(404, request->targetPath);
            }
        }
        host.ForgetRequests();
    }

    void PanelFrames() {
        auto* panel = dynamic_cast<Ostrel::Plugin::PluginSettingsWindow*>(plugin);
        if (panel == nullptr) {
            Say("  (the plugin has no settings panel)\n");
            return;
        }
        HeadlessUi ui;
        // Dear ImGui's list clipper draws every row of a list while the text is logged.
        ui.LogText(false);
        panel->SetUiContext(reinterpret_cast<std::uintptr_t>(ui.Context()));
        const std::string title = panel->GetPanelTitle();
        for (const int replays : {0, 10000}) {
            fs::remove_all(CacheFolder());
            WriteReplays(CacheFolder(), replays);
            const std::string counted = "Replay cache: " + std::to_string(replays) + " replays";
            // Shown once the count, on its own thread, has come in.
            WaitFor([&] {
                host.Frame();
                ui.Draw(title, [&] { panel->DrawSettingsPanel(); });
                return ui.DrawnLineWith(counted).has_value();
            });
            std::vector<double> times;
            times.reserve(kFrames / 10);
            for (int frame = 0; frame < kFrames / 10; ++frame) {
                host.Frame();
                ui.Draw(title, [&] {
                    const auto started = Clock::now();
                    panel->DrawSettingsPanel();
                    times.push_back(Microseconds(Clock::now() - started));
                });
            }
            const std::string what =
                "settings panel, " + std::to_string(replays) + " cached replays";
            PrintFrames(what.c_str(), Summarize(std::move(times)));
        }
        fs::remove_all(CacheFolder());
    }

    void ProbedFrames() {
        constexpr int kClients = 200;
        std::vector<std::unique_ptr<RawWsClient>> pages;
        for (int i = 0; i < kClients; ++i) {
            pages.push_back(Page());
        }
        std::atomic<bool> probing{true};
        std::vector<std::thread> threads;
        for (int half = 0; half < 2; ++half) {
            threads.emplace_back([&, half] {
                while (probing) {
                    for (int i = half; i < kClients; i += 2) {
                        pages[static_cast<std::size_t>(i)]->SendText("tarnwick_viewer available");
                    }
                    for (int i = half; i < kClients; i += 2) {
                        pages[static_cast<std::size_t>(i)]->DrainFrames(1ms);
                    }
                }
            });
        }
        PrintFrames("while 200 clients probe", Time(kFrames, [this] { host.Frame(); }));
        probing = false;
        for (auto& thread : threads) {
            thread.join();
        }
    }

    FrameHost host;
    // Opened and checked as the host does; the plugin keeps it loaded after deleteMe.
    standin_host::PluginLibrary library;
    const double before;
    Ostrel::Plugin::OstrelPlugin* plugin = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    AllowManyDescriptors();
    if (argc == 4 && std::string(argv[1]) == SilentPages::kOption) {
        return SilentPages::Hold(std::stoi(argv[2]),
                                 static_cast<std::uint16_t>(std::stoi(argv[3])));
    }
    const std::string library = argc > 1 ? argv[1] : TARNWICK_PLUGIN_LIBRARY;
    const std::vector<std::string> asked(argv + std::min(argc, 2), argv + argc);
    FiguresStream();
    try {
        const double before = ResidentMegabytes();
        Benchmark benchmark(library, before);
        const std::pair<const char*, void (Benchmark::*)()> parts[] = {
            {"memory", &Benchmark::Memory},
            {"frames", &Benchmark::Frames},
            {"unload", &Benchmark::LoadAndUnload},
            {"click", &Benchmark::ClickToPlay},
        };
        for (const auto& [name, part] : parts) {
            if (asked.empty() || std::find(asked.begin(), asked.end(), name) != asked.end()) {
                (benchmark.*part)();
            }
        }
    } catch (const std::exception& error) {
        Say("game_thread_benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}
