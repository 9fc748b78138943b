// Verifies a minisign signature over a file already read into memory, as the updater does with
// a downloaded package, and prints the seconds the check took, then "ok".
// Usage: bench_signature_check FILE SIGNATURE_FILE PUBLIC_KEY_FILE
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fw/minisign.hpp"

namespace {

std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE SIGNATURE_FILE PUBLIC_KEY_FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto signature = fw::minisign::parse_signature(read_text(argv[2]));
    const auto key = fw::minisign::parse_public_key(read_text(argv[3]));
    if (!signature || !key) {
        std::fprintf(stderr, "unreadable signature or key\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto verified = fw::minisign::verify(*key, *signature, message);
    const auto took = std::chrono::steady_clock::now() - start;
    if (!verified) {
        std::fprintf(stderr, "%s\n", verified.error().message.c_str());
        return 1;
    }
    std::printf("%.6f\nok\n", std::chrono::duration<double>(took).count());
    return 0;
}
