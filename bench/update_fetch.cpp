// The updater's package path on its own, for bench/update_path.py to time against curl and minisign.
//   bench_update_fetch download <manifest URL> <public key file> <CA file> <product>
//   bench_update_fetch verify <package> <.minisig file> <public key file>
// Each prints the seconds its work took (reading the files not counted); download also prints the
// KiB by which it raised the process's peak RSS.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fw/minisign.hpp>
#include <fw/semver.hpp>
#include <fw/updater.hpp>

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64(std::string_view data) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const unsigned char c : data) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) out += alphabet[(bits >> (count -= 6)) & 63];
    }
    if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
    while (out.size() % 4) out += '=';
    return out;
}

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in KiB.
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return -1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int download(const char* manifest, const char* key_file, const char* ca, const char* product) {
    fw::updater_builder builder({{"endpoints", {manifest}}, {"pubkey", base64(read_all(key_file))}},
                                *fw::semver::parse("0.0.1"));
    builder.root_certificate(ca).product(product).install_target("/tmp/bench-update-fetch-target");  // only looked at
    auto updater = builder.build();
    if (!updater) return std::fprintf(stderr, "%s\n", updater.error().message.c_str()), 1;
    auto found = updater->check();
    if (!found || !*found) return std::fprintf(stderr, "no update\n"), 1;

    const long before = status_kib("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const auto package = (*found)->download({}, {});
    const double took = seconds_since(start);
    if (!package) return std::fprintf(stderr, "%s\n", package.error().message.c_str()), 1;
    // Seconds, and how far the download raised the peak above what the process held before it.
    std::printf("%.6f %ld\n", took, status_kib("VmHWM:") - before);
    return 0;
}

int verify(const char* package_file, const char* signature_file, const char* key_file) {
    const std::string text = read_all(package_file);
    const std::vector<std::uint8_t> package(text.begin(), text.end());
    const auto key = fw::minisign::parse_public_key(read_all(key_file));
    const auto signature = fw::minisign::parse_signature(read_all(signature_file));
    if (!key || !signature) return std::fprintf(stderr, "unreadable key or signature\n"), 1;

    const auto start = std::chrono::steady_clock::now();
    const auto verified = fw::minisign::verify(*key, *signature, package);
    const double took = seconds_since(start);
    if (!verified) return std::fprintf(stderr, "%s\n", verified.error().message.c_str()), 1;
    std::printf("%.6f\n", took);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "download" && argc == 6) return download(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "verify" && argc == 5) return verify(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: %s download <manifest URL> <key file> <CA file> <product>\n"
                         "       %s verify <package> <minisig> <key file>\n", argv[0], argv[0]);
    return 2;
}
