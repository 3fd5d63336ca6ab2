// Speed of the pattern matcher on 16 MiB replies, the size at which a reply still fits the HTTP
// object's limits comfortably: realistic pages without the link, and the texts that are worst
// for each of its two engines. Run: build/bench/bench/first_group_bench
#include <benchmark/benchmark.h>

#include <string>

#include "upload/services/first_group.h"

namespace {

constexpr std::size_t kSize = 16u << 20;

std::string Repeated(const std::string& piece) {
    std::string text;
    text.reserve(kSize + piece.size());
    while (text.size() < kSize) {
        text += piece;
    }
    return text;
}

const std::string& Page() {
    static const std::string page = Repeated(
        "<tr><td class=\"size\">85</td><td><a href=\"/view/a.html\">value=\"x\"</a></td></tr>\r\n");
    return page;
}

void Run(benchmark::State& state, const std::string& pattern, const std::string& text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarmikon::FirstGroup(pattern, text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_PageWithoutLink(benchmark::State& state) {
    Run(state, R"p(size="85" value="(.*?)"></li>)p", Page());
}
void BM_ImageTagsWithoutLink(benchmark::State& state) {
    Run(state, R"p(\[IMG\](.*?)\[/IMG\])p", Page());
}
// The opening text at the start and never the closing one: the group runs to the end.
void BM_UnclosedValue(benchmark::State& state) {
    static const std::string text = "<li size=\"85\" value=\"" + Page();
    Run(state, R"p(size="85" value="(.*?)"></li>)p", text);
}
// Every byte starts the pattern's opening text, which then fails at once.
void BM_FirstByteEverywhere(benchmark::State& state) {
    static const std::string text(kSize, 's');
    Run(state, R"p(size="85" value="(.*?)">)p", text);
}
// The closing tag almost appears every ten bytes.
void BM_NearMissClosingTags(benchmark::State& state) {
    static const std::string text = "[IMG]" + Repeated("x[/IM[/IMG");
    Run(state, R"p(\[IMG\](.*?)\[/IMG\])p", text);
}
// A lazy repetition of a literal goes through the simulation.
void BM_SimulationOnPage(benchmark::State& state) {
    Run(state, R"p(value="x*?(.*?)"></li>)p", Page());
}
void BM_SimulationWorstCase(benchmark::State& state) {
    static const std::string text(kSize, 'a');
    Run(state, "a*?(a*?)b", text);
}

BENCHMARK(BM_PageWithoutLink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageTagsWithoutLink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstByteEverywhere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearMissClosingTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulationOnPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulationWorstCase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
