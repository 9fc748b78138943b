// The cost of the access check per page command, and of compiling an origin pattern once.
#include <benchmark/benchmark.h>

#include <string>

#include "fw/acl.hpp"

namespace {

// A policy of the shell's shape: about a hundred names, each granted to a local page and two
// loopback origins in one window.
const fw::acl::checker& overlay_checker() {
    static const fw::acl::checker checker = [] {
        const auto overlay = *fw::label_pattern::compile("overlay");
        const auto first = *fw::acl::grant_origin::remote("http://127.0.0.1:8420/*");
        const auto second = *fw::acl::grant_origin::remote("http://127.0.0.1:8421/*");
        fw::acl::policy policy;
        for (int i = 0; i < 102; ++i) {
            const std::string name = "plugin:module" + std::to_string(i / 10) + "|command_" + std::to_string(i);
            policy.allowed[name] = {{fw::acl::grant_origin::local(), {overlay}, {}, std::nullopt},
                                    {first, {overlay}, {}, std::nullopt},
                                    {second, {overlay}, {}, std::nullopt}};
        }
        return *fw::acl::checker::create(std::move(policy));
    }();
    return checker;
}

void BM_CheckAllowedRemoteCommand(benchmark::State& state) {
    const auto page = fw::acl::page_origin::remote(*fw::url::parse("http://127.0.0.1:8421/overlay?lang=en#top"));
    for (auto _ : state) {
        auto result = overlay_checker().check({"plugin:module5|command_57", "overlay", "overlay", page});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CheckAllowedRemoteCommand);

void BM_CheckRefusedRemoteCommand(benchmark::State& state) {
    const auto page = fw::acl::page_origin::remote(*fw::url::parse("http://127.0.0.1:9000/overlay"));
    for (auto _ : state) {
        auto result = overlay_checker().check({"plugin:module5|command_57", "overlay", "overlay", page});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CheckRefusedRemoteCommand);

void BM_CompileOriginPattern(benchmark::State& state) {
    for (auto _ : state) {
        auto origin = fw::acl::grant_origin::remote("http://127.0.0.1:8420/*");
        benchmark::DoNotOptimize(origin);
    }
}
BENCHMARK(BM_CompileOriginPattern);

}  // namespace
