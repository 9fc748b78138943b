// A stand-in for the desktop's default handler of some URL schemes, registered in a sandbox's XDG
// folders the way a desktop registers a browser or a mail program.
// The test's thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace shell_e2e {

class fake_url_handler {
public:
    // Registers the application "fake" (fake.desktop under `data_home`/applications) as the default
    // handler of `schemes` in `config_home`/mimeapps.list. Its program writes, per launch, the number
    // of its arguments and then each argument, one line each, to the file `launches`.
    fake_url_handler(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                     const std::filesystem::path& launches, const std::vector<std::string>& schemes);

    // Everything the launches wrote so far.
    std::string launches() const;

private:
    std::filesystem::path m_launches;
};

}  // namespace shell_e2e
