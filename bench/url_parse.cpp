// Parsing cost of the URLs the shell handles: the overlay address, update endpoints, downloads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fw/url.hpp"

namespace {

// Each iteration times one parse of the same input, and DoNotOptimize keeps the result alive so
// the parse cannot be dropped as unused.
void parse_one(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        auto u = fw::url::parse(input);
        benchmark::DoNotOptimize(u);
    }
}

// Each capture registers parse_one under its own name; the input string is built once at
// registration, outside the timed loop.
BENCHMARK_CAPTURE(parse_one, overlay_address, std::string("http://127.0.0.1:8420/overlay"));
BENCHMARK_CAPTURE(parse_one, update_endpoint,
                  std::string("https://releases.example.com/updates/{{target}}-{{arch}}/latest-zarn.json"));
BENCHMARK_CAPTURE(parse_one, download_with_query,
                  std::string("https://cdn.example.com/files/Tornavel_0.5.4_amd64.AppImage.tar.gz?sig=abc123&t=1700000000#x"));
BENCHMARK_CAPTURE(parse_one, ipv6_with_port, std::string("http://[::1]:8420/overlay"));
BENCHMARK_CAPTURE(parse_one, idna_host, std::string("https://bücher.example/straße"));
BENCHMARK_CAPTURE(parse_one, data_url, std::string("data:text/plain;base64,SGVsbG8sIFdvcmxkIQ=="));

void parse_relative(benchmark::State& state) {
    // The base is parsed once, before timing, so only the relative parse is measured; if the base
    // fails to parse, the benchmark is skipped with the parser's message rather than dereferencing
    // an error.
    const auto base = fw::url::parse("http://127.0.0.1:8420/overlay/index.html");
    if (!base) {
        state.SkipWithError(base.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto u = fw::url::parse("../assets/app.js?v=3", &*base);
        benchmark::DoNotOptimize(u);
    }
}
BENCHMARK(parse_relative);

// A mixed batch, as a page load might hand over.
void parse_batch(benchmark::State& state) {
    const std::vector<std::string> inputs = {
        "http://127.0.0.1:8420/overlay",
        "http://127.0.0.1:8420/api/build",
        "https://releases.example.com/updates/linux-x86_64/latest-zarn.json",
        "https://www.example.com/",
        "blob:http://127.0.0.1:8420/6f1c1a52-63a1-4b8e-9a3e-2f8e6e1d0b7a",
        "file:///home/user/.local/share/tornavel/state/overlay-shell.log",
    };
    for (auto _ : state) {
        for (const auto& input : inputs) {
            auto u = fw::url::parse(input);
            benchmark::DoNotOptimize(u);
        }
    }
    // The item count is per URL (six per iteration), so the reported rate is URLs per second
    // rather than batches per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(parse_batch);

}  // namespace
