// The channel-id search over a 2 MB page: one without a closing quote after "externalId", and
// one whose id comes only at the very end.
#include <benchmark/benchmark.h>

#include <string>

#include "services/add_feed.h"

namespace {

void BM_ExtractChannelId(benchmark::State& state) {
  std::string page = R"("externalId":"UC)" + std::string(2u << 20, 'x');
  if (state.range(0) == 1) page = std::string(2u << 20, '<') + R"("externalId":"UCend")";
  for (auto _ : state) benchmark::DoNotOptimize(quillpost::services::extract_channel_id(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ExtractChannelId)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
