// The executable a restart or an update names: the path the process was started from, also once
// that file is deleted or replaced.
#include "core/running_executable.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fw/spawn.hpp"
#include "fw/unique_fd.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* report_variable = "FW_RUNNING_EXECUTABLE_REPORT";

TEST(RunningExecutable, NamesThisTestProgram) {
    EXPECT_EQ(fw::detail::running_executable(), fs::read_symlink("/proc/self/exe"));
}

// Runs in a copy of this program that NamesItsFileAfterItIsDeletedOrReplaced starts: one line
// before the copy is deleted, the kernel's own name and one line after, one after a new file took
// its place.
TEST(RunningExecutable, ReportFromACopy) {
    const char* report = std::getenv(report_variable);
    if (!report) GTEST_SKIP() << "runs only in the copy that NamesItsFileAfterItIsDeletedOrReplaced starts";
    std::ofstream out(report);
    const fs::path self = fw::detail::running_executable();
    out << self.string() << '\n';
    fs::remove(self);
    out << fs::read_symlink("/proc/self/exe").string() << '\n';
    out << fw::detail::running_executable().string() << '\n';
    std::ofstream(self) << "the next version";
    out << fw::detail::running_executable().string() << '\n';
}

TEST(RunningExecutable, NamesItsFileAfterItIsDeletedOrReplaced) {
    test_support::temp_dir folder;
    const fs::path copy = folder / "copy of the tests";
    fs::copy_file("/proc/self/exe", copy);
    fs::permissions(copy, fs::perms(0755));
    const fs::path report = folder / "report";

    const fw::unique_fd quiet(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    const auto pid = fw::spawn({.program = copy,
                                .args = {"--gtest_filter=RunningExecutable.ReportFromACopy"},
                                .env = {{report_variable, report.string()}},
                                .streams = {-1, quiet.get(), -1}});
    ASSERT_TRUE(pid) << pid.error().message();
    const auto status = fw::wait_for_child(*pid);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    const std::string c = copy.string();
    EXPECT_EQ(test_support::read_whole_file(report), c + "\n" + c + " (deleted)\n" + c + "\n" + c + "\n");
}

}  // namespace
