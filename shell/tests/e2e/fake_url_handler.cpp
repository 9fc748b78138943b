/*
 * Registers a shell script as the default handler for chosen URL schemes by writing a desktop
 * entry and mimeapps.list defaults into a sandbox's XDG data and config folders. Each launch of
 * the script appends its argument count and arguments to a log file, and launches() reads that log
 * back. All files are written whole, and any missing parent folders are created first.
 */
#include "fake_url_handler.hpp"

#include <fstream>
#include <sstream>

namespace shell_e2e {

namespace fs = std::filesystem;

namespace {

// Truncates any earlier content, so building a handler again in the same sandbox replaces its
// files rather than adding to them.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Single quotes keep the shell from reading anything in the path.
std::string shell_quoted(const std::string& text) {
    // Each single quote becomes '\'' (close the quoted run, add an escaped quote, reopen), so a'b
    // turns into 'a'\''b'.
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

fake_url_handler::fake_url_handler(const fs::path& data_home, const fs::path& config_home, const fs::path& launches,
                                   const std::vector<std::string>& schemes)
    : m_launches(launches) {
    const fs::path program = data_home / "fake-handler.sh";
    // printf repeats its format for each argument, so this writes "$#" and then each argument on
    // its own line; ">>" keeps the lines of earlier launches.
    write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> " + shell_quoted(launches.string()) + "\n");
    // owner_all sets read, write and execute for the owner and clears every other bit, so the
    // script can be run through the desktop entry.
    fs::permissions(program, fs::perms::owner_all);

    std::string mime_types;
    std::string defaults = "[Default Applications]\n";
    // With no schemes, MimeType stays empty and mimeapps.list holds only its group header.
    for (const auto& scheme : schemes) {
        mime_types += "x-scheme-handler/" + scheme + ";";
        defaults += "x-scheme-handler/" + scheme + "=fake.desktop\n";
    }
    write_file(data_home / "applications" / "fake.desktop",
               "[Desktop Entry]\nType=Application\nName=Fake\nExec=\"" + program.string() +
                   "\" %u\nMimeType=" + mime_types + "\n");
    write_file(config_home / "mimeapps.list", defaults);
}

std::string fake_url_handler::launches() const {
    // Before the first launch the log file does not exist; nothing can be extracted from the
    // unopened stream, so the result is an empty string.
    std::ifstream in(m_launches, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace shell_e2e
