#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// Every byte of a file; empty when it cannot be read.
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace test_support
