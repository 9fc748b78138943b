/*
 * Checks fw::update::install on Linux: the target is replaced by a rename with mode 0755, even
 * while it runs or is named through a symlink, and only with the package its own download
 * verified. When the folder is not writable, the install goes through an elevation program and
 * passes paths as separate arguments. When no way to write exists, download fails before fetching.
 * facts_of and names_in inspect the result. without_permission_override lets tests running as root
 * meet folder permissions like any user would. The fixture publishes a package per test name,
 * builds an offer with a chosen target and elevation program, and provides a fake pkexec that
 * records its arguments.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "fw/updater.hpp"
#include "support/release_fixture.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace updater_test;
using namespace std::chrono_literals;

// A new inode shows the target was renamed over rather than written in place. mode holds the
// permission bits only.
struct file_facts {
    ino_t inode = 0;
    mode_t mode = 0;
};

file_facts facts_of(const fs::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
    // & 07777 drops the file-type bits but keeps the setuid, setgid and sticky bits, for example
    // 0100755 becomes 0755.
    return {info.st_ino, info.st_mode & 07777};
}

// Sorted, so a comparison with an expected vector does not depend on directory order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes CAP_DAC_OVERRIDE out of this thread's effective set while it lives, so that even root is
// kept out of a folder without write permission. Programs it starts get their capabilities back.
class without_permission_override {
public:
    without_permission_override() {
        // With version 3 headers, capget fills two data structs: capabilities 0..31 in the first
        // and 32..63 in the second. CAP_DAC_OVERRIDE is in the first.
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) throw std::runtime_error("capget failed");
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Only the effective bit is cleared. The permitted set keeps it, so the destructor can
        // raise it again.
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        if (::syscall(SYS_capset, &m_header, reduced) != 0) throw std::runtime_error("capset failed");
    }
    // Restores the saved sets. A failure here is ignored, since a destructor cannot report it.
    ~without_permission_override() { ::syscall(SYS_capset, &m_header, m_saved); }
    // Not copyable, so the saved sets are restored once, by the object that took them.
    without_permission_override(const without_permission_override&) = delete;
    without_permission_override& operator=(const without_permission_override&) = delete;

private:
    // Pid 0 in the header addresses the calling thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
};

class UpdateInstall : public ::testing::Test {
protected:
    // An offer for `package` whose install target is `target`.
    fw::update offer(const std::string& name, const bytes& package, const fs::path& target,
                     const fs::path& elevation = "/usr/bin/pkexec") {
        const auto published = publish(name, "0.6.0", package);
        auto builder = builder_for({published.manifest_url});
        // Each offer names its own elevation program, so a fake or a missing path can be used in
        // place of /usr/bin/pkexec.
        builder.install_target(target).elevation_program(elevation);
        auto updater = builder.build();
        if (!updater) throw std::runtime_error(updater.error().message);
        return expect_update(*updater);
    }

    // A stand-in for pkexec that writes its arguments (NUL-separated) to a file and runs them.
    fs::path fake_pkexec(int exit_code = -1) {
        const fs::path program = dir / "fake-pkexec";
        // With a negative exit_code the script execs its arguments. Otherwise it exits with that
        // code without running them, for example 126 below.
        const std::string run_or_exit = exit_code < 0 ? "exec \"$@\"\n" : "exit " + std::to_string(exit_code) + "\n";
        // printf '%s\0' ends every argument with a NUL, so arguments with spaces or quotes are
        // recorded exactly.
        const std::string record = "printf '%s\\0' \"$@\" > '" + (dir / "pkexec-args").string() + "'\n";
        write_file(program, "#!/bin/sh\n" + record + run_or_exit);
        // owner_all (0700) makes the script executable.
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }

    std::vector<std::string> pkexec_args() const {
        const std::string text = read_text(dir / "pkexec-args");
        std::vector<std::string> args;
        // Splits at each NUL. Since printf ends every argument with one, no argument is lost at
        // the end.
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(text.substr(start, end - start));
        return args;
    }

    test_support::temp_dir dir;
};

TEST_F(UpdateInstall, ReplacesTheTargetInOneRenameAsAnExecutable) {
    const fs::path folder = dir / "app";
    const fs::path target = folder / "tornado";
    write_file(target, "old version");
    // The old file has mode 0640, so the final 0755 must come from the install and not from the
    // old file.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const file_facts before = facts_of(target);

    const bytes package = random_bytes(64'000, 21);
    const fw::update update = offer("install-direct", package, target);
    const auto downloaded = update.download({}, {});
    ASSERT_TRUE(downloaded) << downloaded.error().message;
    const auto installed = update.install(*downloaded);
    ASSERT_TRUE(installed) << installed.error().message;

    EXPECT_EQ(read_bytes(target), package);
    const file_facts after = facts_of(target);
    EXPECT_EQ(after.mode, 0755u);
    EXPECT_NE(after.inode, before.inode) << "written in place instead of renamed over";
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"tornado"}) << "a temporary file was left behind";
}

TEST_F(UpdateInstall, ReplacesAnExecutableThatIsRunning) {
    const fs::path target = dir / "sleeper";
    // A copy of sleep, run for 30 seconds, keeps the target in use during the install.
    fs::copy_file("/bin/sleep", target);
    test_support::child_process running({.program = target.string(), .args = {"30"}});
    ASSERT_TRUE(running.running());

    const bytes package = random_bytes(4'000, 22);
    const fw::update update = offer("install-busy", package, target);
    const auto downloaded = update.download({}, {});
    ASSERT_TRUE(downloaded) << downloaded.error().message;
    const auto installed = update.install(*downloaded);
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(read_bytes(target), package);
    // The running process survived the replacement.
    EXPECT_TRUE(running.running());
}

TEST_F(UpdateInstall, FollowsALinkToTheFileItNames) {
    const fs::path real = dir / "opt" / "app";
    write_file(real, "old");
    const fs::path link = dir / "app-link";
    fs::create_symlink(real, link);

    const bytes package = random_bytes(1'000, 23);
    const fw::update update = offer("install-link", package, link);
    const auto downloaded = update.download({}, {});
    ASSERT_TRUE(downloaded) << downloaded.error().message;
    const auto installed = update.install(*downloaded);
    ASSERT_TRUE(installed) << installed.error().message;
    // The link itself stays a link, and the file it names gets the package.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_bytes(real), package);
}

TEST_F(UpdateInstall, InstallsOnlyThePackageItsOwnDownloadVerified) {
    const fs::path target = dir / "app";
    write_file(target, "old version");
    const fw::update update = offer("install-own", random_bytes(1'000, 24), target);
    // Two offers for the same target. The package from `other` must not be accepted by `update`.
    const fw::update other = offer("install-other", random_bytes(1'000, 27), target);
    const auto other_package = other.download({}, {});
    ASSERT_TRUE(other_package) << other_package.error().message;

    const auto refused = update.install(*other_package);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the package was not downloaded for this update");
    EXPECT_EQ(read_text(target), "old version");
}

TEST_F(UpdateInstall, AnUnwritableFolderGoesThroughTheElevationProgramWithPlainArguments) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to let the stand-in for pkexec write where the test cannot";
    // A name that would run commands if it ever reached a shell as text.
    const fs::path folder = dir / "system apps";
    // Holds $(...), backquotes and both quote kinds. If any reached a shell as text, one of the
    // "injected" files would appear.
    const std::string name = "app $(touch injected); 'q\" `touch injected2`";
    const fs::path target = folder / name;
    write_file(target, "old version");
    // Mode 0555: not writable even by the owner, and, with the override dropped below, not by root
    // either.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    const bytes package = random_bytes(10'000, 25);
    const fw::update update = offer("install-elevated", package, target, fake_pkexec());
    fw::result<void> installed;
    {
        const without_permission_override confined;
        const auto downloaded = update.download({}, {});
        ASSERT_TRUE(downloaded) << downloaded.error().message;
        installed = update.install(*downloaded);
    }
    ASSERT_TRUE(installed) << installed.error().message;

    EXPECT_EQ(read_bytes(target), package);
    EXPECT_EQ(facts_of(target).mode, 0755u);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{name});
    // None of the injected commands ran, in the working folder or in the target folder.
    EXPECT_FALSE(fs::exists("injected") || fs::exists(folder / "injected") || fs::exists("injected2"));

    const auto args = pkexec_args();
    // The script goes to sh -c as args[2]. Then args[4] is the staged copy, args[5] the folder and
    // args[6] the file name.
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0], "/bin/sh");
    EXPECT_EQ(args[1], "-c");
    EXPECT_EQ(args[5], folder.string());
    EXPECT_EQ(args[6], name);
    // The name reaches sh only as an argument, never inside the script text.
    EXPECT_EQ(args[2].find(name), std::string::npos);
    EXPECT_FALSE(fs::exists(args[4])) << "the staged copy was left behind";
}

TEST_F(UpdateInstall, ADismissedPasswordPromptLeavesTheTargetAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to confine the test to folder permissions";
    const fs::path folder = dir / "locked";
    const fs::path target = folder / "app";
    write_file(target, "old version");
    // Mode 0500 leaves the folder readable but not writable.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

    const bytes package = random_bytes(1'000, 26);
    // Exit code 126 from the fake means a dismissed prompt. A path with no program there gives the
    // not-writable-and-not-available message.
    const std::pair<fs::path, std::string> cases[] = {
        {fake_pkexec(126), "the password prompt was dismissed"},
        {dir / "no-such-pkexec", "the folder " + folder.string() + " is not writable and " +
                                     (dir / "no-such-pkexec").string() + " is not available"},
    };
    int n = 0;
    for (const auto& [elevation, expected] : cases) {
        // Each case publishes under its own name, so the offers do not share a manifest.
        const fw::update update = offer("install-refused-" + std::to_string(n++), package, target, elevation);
        // Fetched while the folder is still writable to this process, so that the install itself fails.
        const auto downloaded = update.download({}, {});
        ASSERT_TRUE(downloaded) << downloaded.error().message;
        fw::result<void> installed;
        {
            const without_permission_override confined;
            installed = update.install(*downloaded);
        }
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message, expected);
        EXPECT_EQ(read_text(target), "old version");
    }
}

// With the folder unwritable and no elevation program, download fails with the install's message
// before asking for the package.
TEST_F(UpdateInstall, AnInstallThatCannotHappenFailsBeforeThePackageIsRequested) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to confine the test to folder permissions";
    const fs::path folder = dir / "read-only";
    const fs::path target = folder / "app";
    write_file(target, "old version");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const bytes before = read_bytes(target);

    const fs::path no_helper = dir / "no-such-pkexec";
    const fw::update update = offer("install-impossible", random_bytes(1'000, 28), target, no_helper);
    int chunks = 0;
    // Starts as an error so it holds a value before the confined block assigns the real result.
    fw::result<fw::signed_package> downloaded = std::unexpected(fw::error{"not run"});
    {
        const without_permission_override confined;
        downloaded = update.download([&](std::size_t, std::optional<std::uint64_t>) { ++chunks; }, {});
    }
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message,
              "the folder " + folder.string() + " is not writable and " + no_helper.string() + " is not available");
    // Neither a chunk callback nor a request for the package happened.
    EXPECT_EQ(chunks, 0);
    const auto requests = release_server::shared().requests();
    EXPECT_EQ(std::find(requests.begin(), requests.end(), "/install-impossible.bin"), requests.end());
    EXPECT_EQ(read_bytes(target), before);
}

}  // namespace
