// Parsing cost of the 891 inputs of the web-platform-tests URL table, each against its base.
// TORNAVEL_URL_TESTDATA names the table; by default the copy kept beside the framework's tests.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fw/json.hpp"
#include "fw/url.hpp"

namespace {

struct wpt_input {
    std::string input;
    std::optional<fw::url> base;
};

std::filesystem::path table_path() {
    if (const char* given = std::getenv("TORNAVEL_URL_TESTDATA"); given && *given) return given;
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "framework/tests/data/wpt/urltestdata.json";
}

// Bases are parsed up front: what is timed is the input's parse alone.
std::vector<wpt_input> load_inputs() {
    std::ifstream in(table_path());
    const auto all = fw::json::parse(in, nullptr, false);
    std::vector<wpt_input> inputs;
    if (all.is_discarded() || !all.is_array()) return inputs;
    for (const auto& entry : all) {
        if (!entry.is_object()) continue;
        wpt_input item{entry.at("input").get<std::string>(), std::nullopt};
        if (const auto& base = entry.at("base"); base.is_string()) {
            auto parsed = fw::url::parse(base.get<std::string>());
            if (parsed) item.base = std::move(*parsed);
        }
        inputs.push_back(std::move(item));
    }
    return inputs;
}

void parse_wpt_inputs(benchmark::State& state) {
    const auto inputs = load_inputs();
    if (inputs.empty()) {
        state.SkipWithError("no URL test data");
        return;
    }
    for (auto _ : state) {
        for (const auto& item : inputs) {
            auto u = fw::url::parse(item.input, item.base ? &*item.base : nullptr);
            benchmark::DoNotOptimize(u);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(parse_wpt_inputs)->Unit(benchmark::kMicrosecond);

}  // namespace
