// The settings panel's frame with a replay cache of 0, 100 and 10,000 replays: a frame shows the
// latest listing and never reads the folder, and draws only the list's rows in view, so 100 and
// 10,000 cost the same. Then what the listing and the clearing cost on their own thread, for
// that many files, and how long the cache's upkeep holds up an unload that comes while it lists
// 150,000 replays, as after a stored download.
//
//   cache_panel_benchmark [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "HeadlessUi.h"
#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "TemporaryFolder.h"
#include "replay/cache/CacheContents.h"
#include "replay/cache/CacheListing.h"
#include "replay/cache/CacheUpkeep.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void FillCache(const fs::path& folder, std::int64_t replays) {
    fs::create_directories(folder);
    for (std::int64_t i = 0; i < replays; ++i) {
        std::ofstream(folder / ("replay-" + std::to_string(i) + ".replay"), std::ios::binary)
            << "r";
    }
}

void SettingsPanelFrame(benchmark::State& state) {
    RecordingHost host;
    const std::int64_t replays = state.range(0);
    FillCache(host.DataFolderPath() / "tarnwick" / "dl", replays);
    LoadedPlugin loaded;
    Ostrel::Plugin::PluginSettingsWindow& panel = loaded.Plugin();
    HeadlessUi ui;
    panel.SetUiContext(reinterpret_cast<std::uintptr_t>(ui.Context()));
    const auto draw = [&panel] { panel.DrawSettingsPanel(); };
    // Timed once the listing has come in, as a user sees the panel. Without logging its text,
    // which would have the list drawn whole.
    ui.LogText(false);
    const std::string counted = "Replay cache: " + std::to_string(replays) + " replays";
    const auto listed = [&] {
        ui.Draw(panel.GetPanelTitle(), draw);
        return ui.DrawnLineWith(counted).has_value();
    };
    while (!listed()) {
        std::this_thread::sleep_for(10ms);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ui.Draw(panel.GetPanelTitle(), draw));
    }
}

void Listing(benchmark::State& state) {
    TemporaryFolder folder;
    FillCache(folder.Path(), state.range(0));
    for (auto _ : state) {
        auto replays = tarnwick::ListCache(folder.Path(), [] { return false; });
        benchmark::DoNotOptimize(tarnwick::MakeCacheListing(std::move(*replays)));
    }
}

void Clearing(benchmark::State& state) {
    TemporaryFolder folder;
    for (auto _ : state) {
        state.PauseTiming();
        FillCache(folder.Path(), state.range(0));
        state.ResumeTiming();
        benchmark::DoNotOptimize(tarnwick::ClearCache(folder.Path(), [] { return false; }));
    }
}

void UnloadWhileCounting(benchmark::State& state) {
    TemporaryFolder folder;
    FillCache(folder.Path(), state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto upkeep = std::make_unique<tarnwick::CacheUpkeep>(
            folder.Path(), tarnwick::CacheUpkeep::Rules{[](const std::string&) { return false; },
                                                        [] { return std::uintmax_t{0}; }});
        upkeep->Stored("replay-0");        // as a stored download tells
        std::this_thread::sleep_for(5ms);  // the count is under way
        state.ResumeTiming();
        upkeep.reset();
    }
}

}  // namespace

BENCHMARK(UnloadWhileCounting)
    ->Arg(150000)
    ->ArgName("replays")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(SettingsPanelFrame)
    ->Arg(0)
    ->Arg(100)
    ->Arg(10000)
    ->ArgName("replays")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Listing)->Arg(10000)->ArgName("replays")->Unit(benchmark::kMillisecond);
BENCHMARK(Clearing)->Arg(10000)->ArgName("replays")->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
