// Speed of the string storage under churn: joins and assignments that keep the arena
// fragmented, so that allocations merge free blocks and compact the storage.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "strings/strings.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

constexpr int kVariables = 8;
// Texts are cut back to empty beyond this length, so that the arena fills and frees again.
constexpr std::uint16_t kLongestText = 3000;

void BM_ConcatenateAssignChurn(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    std::array<VariableHandle, kVariables> vars{};
    for (VariableHandle& v : vars) {
        v = *DeclareStringVariable(ctx);
    }
    const std::array<StringValue, 3> pieces{*MakeLiteral(ctx, std::string(7, 'a')),
                                            *MakeLiteral(ctx, std::string(301, 'b')),
                                            *MakeLiteral(ctx, std::string(1999, 'c'))};
    unsigned step = 0;
    for (auto _ : state) {
        const VariableHandle to = vars[step % kVariables];
        const VariableHandle from = vars[(step * 7 + 3) % kVariables];
        const StringValue piece = pieces[step % pieces.size()];
        if (ReadDescriptor(ctx, VariableValue(from)).length > kLongestText) {
            AssignString(ctx, piece, to);
        } else {
            AssignString(ctx, Concatenate(ctx, VariableValue(from), piece), to);
        }
        ++step;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConcatenateAssignChurn);

// Compaction of an arena holding many short texts with a free block between each pair.
void BM_CompactFragmentedStorage(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    std::array<VariableHandle, 400> vars{};
    for (VariableHandle& v : vars) {
        v = *DeclareStringVariable(ctx);
    }
    const StringValue text = *MakeLiteral(ctx, std::string(40, 't'));
    for (auto _ : state) {
        state.PauseTiming();
        for (const VariableHandle v : vars) {
            AssignString(ctx, text, v);
            ReleaseIfTemporary(ctx, AllocateTemporary(ctx, 40));
        }
        state.ResumeTiming();
        CompactStringStorage(ctx);
        state.PauseTiming();
        for (const VariableHandle v : vars) {
            AssignString(ctx, EmptyString(), v);
        }
        CompactStringStorage(ctx);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(vars.size()));
}
BENCHMARK(BM_CompactFragmentedStorage);

}  // namespace
}  // namespace vornik
