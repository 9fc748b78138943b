// Downloads the release that a manifest names through the framework's updater, the way the shell
// does, and prints the seconds from asking for the package to its last byte, then "ok".
// Usage: bench_update_download MANIFEST_URL PUBLIC_KEY_BASE64 CA_FILE
#include <chrono>
#include <cstdio>

#include "fw/updater.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MANIFEST_URL PUBLIC_KEY_BASE64 CA_FILE\n", argv[0]);
        return 2;
    }
    fw::json config{{"endpoints", {argv[1]}}, {"pubkey", argv[2]}};
    fw::updater_builder builder(std::move(config), *fw::semver::parse("0.0.1"));
    builder.root_certificate(argv[3]);
    builder.product("tornavel-overlay");
    auto updater = builder.build();
    if (!updater) {
        std::fprintf(stderr, "%s\n", updater.error().message.c_str());
        return 1;
    }
    auto found = updater->check();
    if (!found || !*found) {
        std::fprintf(stderr, "no update: %s\n", found ? "not newer" : found.error().message.c_str());
        return 1;
    }
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    clock::time_point last_byte;
    auto package = (*found)->download({}, [&] { last_byte = clock::now(); });
    if (!package) {
        std::fprintf(stderr, "%s\n", package.error().message.c_str());
        return 1;
    }
    std::printf("%.6f\nok %zu\n", std::chrono::duration<double>(last_byte - start).count(), package->bytes().size());
    return 0;
}
