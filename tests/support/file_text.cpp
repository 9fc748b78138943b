/*
 * Reads a file in binary mode into a string; an unopenable file yields an empty string.
 */
#include "support/file_text.hpp"

#include <fstream>
#include <sstream>

namespace test_support {

std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace test_support
