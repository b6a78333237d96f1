// Tokenizes each hostile message shape at 1, 4 and 32 MB. Linear cost shows as the same
// bytes_per_second at every size; "allocated" against "result" shows how much the call
// allocates beyond what it returns (the last iteration's figures).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "replay/protocol/CommandTokenizer.h"
#include "tests/replay/protocol/AllocationCounter.h"
#include "tests/replay/protocol/CommandRowsFootprint.h"
#include "tests/replay/protocol/HostileMessages.h"

namespace {

void TokenizeHostileMessage(benchmark::State& state, const HostileMessage& shape) {
    const std::string message = shape.Make(static_cast<std::size_t>(state.range(0)) << 20);
    std::size_t allocated = 0;
    std::size_t resultBytes = 0;
    for (auto _ : state) {
        // The caller's copy of the message and the release of the result are not the
        // tokenizer's work.
        state.PauseTiming();
        std::string argument = message;
        state.ResumeTiming();

        std::unique_ptr<tarnwick::CommandRows> rows;
        {
            const AllocationCounter counter;
            rows = tarnwick::TokenizeCommands(std::move(argument));
            allocated = counter.Bytes();
        }

        state.PauseTiming();
        resultBytes = CommandRowsFootprint(*rows);
        rows.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
    state.counters["allocated"] = static_cast<double>(allocated);
    state.counters["result"] = static_cast<double>(resultBytes);
    state.counters["allocated/result"] =
        static_cast<double>(allocated) / static_cast<double>(resultBytes);
}

}  // namespace

int main(int argc, char** argv) {
    for (const HostileMessage& shape : kHostileMessages) {
        benchmark::RegisterBenchmark(("TokenizeCommands/" + std::string(shape.name)).c_str(),
                                     TokenizeHostileMessage, shape)
            ->Arg(1)
            ->Arg(4)
            ->Arg(32)
            ->ArgName("MB")
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
