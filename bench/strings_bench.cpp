// Speed of the string storage under churn: joins and assignments that keep the arena
// fragmented, so that allocations merge free blocks and compact the storage.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "strings/strings.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

constexpr int kLongVariables = 4;
constexpr int kShortVariables = 32;
// Long texts are cut back beyond this length, so that they keep growing and shrinking.
constexpr std::uint16_t kLongestText = 7000;

// Each round re-assigns one short text, which lands wherever the roving position is and
// splits the free space, and joins one long text onto a piece: the long joins then often
// find no free run long enough even after merging, and the storage is compacted.
void BM_ConcatenateAssignChurn(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    std::array<VariableHandle, kLongVariables> longs{};
    std::array<VariableHandle, kShortVariables> shorts{};
    for (VariableHandle& v : longs) {
        v = *DeclareStringVariable(ctx);
    }
    for (VariableHandle& v : shorts) {
        v = *DeclareStringVariable(ctx);
    }
    const StringValue short_text = *MakeLiteral(ctx, std::string(64, 's'));
    const StringValue piece = *MakeLiteral(ctx, std::string(1999, 'p'));
    unsigned step = 0;
    for (auto _ : state) {
        AssignString(ctx, short_text, shorts[step % kShortVariables]);
        const VariableHandle to = longs[step % kLongVariables];
        const VariableHandle from = longs[(step + 1) % kLongVariables];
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
