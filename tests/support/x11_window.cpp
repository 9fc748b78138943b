/*
 * Implements x11_window by running command-line X tools as child processes on the window's display
 * and parsing what they print. Every query goes through run_tool, which sets DISPLAY, waits up to
 * ten seconds and yields standard output only on exit status 0, so a failing, hanging or erroring
 * tool becomes an empty optional or false. wait_for and wait_gone poll through wait_until every 50
 * ms. Pixel colours and close requests come from the programs named by the
 * TEST_SUPPORT_WINDOW_COLOURS_TOOL and TEST_SUPPORT_DELETE_WINDOW_TOOL macros, given the display
 * and the decimal window id.
 */
#include "support/x11_window.hpp"

#include <sstream>
#include <vector>

#include "support/child_process.hpp"
#include "support/wait_until.hpp"

namespace test_support {
namespace {

// Standard output of a tool run on `display`, when it exits with 0 within the time-out.
std::optional<std::string> run_tool(const std::string& display, std::string program, std::vector<std::string> args) {
    child_process tool(launch_options{
        .program = std::move(program),
        .args = std::move(args),
        .env = environment::current().set("DISPLAY", display),
    });
    auto status = tool.wait(std::chrono::seconds(10));
    // No status, or any exit other than 0, discards the output, so callers cannot tell a tool
    // failure from a time-out.
    if (!status || !status->exited_with(0)) return std::nullopt;
    return tool.stdout_text();
}

std::string without_trailing_newlines(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// xdotool matches names with POSIX extended regular expressions.
std::string extended_regex_literal(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Each metacharacter is escaped, so "a.b" becomes "a\.b" and its dot matches only a
        // literal dot.
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string> split_on_spaces(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    // Stream extraction splits on any run of whitespace, so repeated spaces never yield empty
    // words.
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::optional<int> field_after(const std::string& report, std::string_view label) {
    auto at = report.find(label);
    if (at == std::string::npos) return std::nullopt;
    try {
        // stoi skips leading blanks and stops at the first non-digit, so "Width: 640\n..." after
        // "Width:" gives 640; only the first occurrence of the label is read.
        return std::stoi(report.substr(at + label.size()));
    } catch (const std::exception&) {
        // Text that is not a number, or is out of int range, gives nothing rather than throwing.
        return std::nullopt;
    }
}

}  // namespace

std::optional<x11_window> x11_window::wait_for(const std::string& display, std::string_view name,
                                               std::chrono::milliseconds timeout) {
    // The anchors make the regex cover the whole name, not a substring.
    const std::string pattern = "^" + extended_regex_literal(name) + "$";
    std::optional<x11_window> found;
    wait_until(
        [&] {
            // The search ignores case, so each candidate's name is compared exactly.
            auto ids = run_tool(display, "xdotool", {"search", "--onlyvisible", "--name", pattern});
            if (!ids) return false;
            std::istringstream lines(*ids);
            // Ids are read as decimal numbers, one per line; reading stops at the first token that
            // is not one.
            for (unsigned long id; lines >> id;) {
                x11_window candidate(display, id);
                // A name that could not be read is nullopt and never equals `name`.
                if (candidate.name() == name) {
                    found = candidate;
                    return true;
                }
            }
            return false;
        },
        timeout, std::chrono::milliseconds(50));
    return found;
}

std::optional<std::string> x11_window::name() const {
    auto out = run_tool(m_display, "xdotool", {"getwindowname", std::to_string(m_id)});
    if (!out) return std::nullopt;
    return without_trailing_newlines(*out);
}

bool x11_window::exists() const {
    // Any tool failure or time-out also counts as absent.
    return run_tool(m_display, "xwininfo", {"-id", std::to_string(m_id)}).has_value();
}

bool x11_window::wait_gone(std::chrono::milliseconds timeout) const {
    // Because exists treats a failed xwininfo as absent, a tool error here also reads as gone.
    return wait_until([&] { return !exists(); }, timeout, std::chrono::milliseconds(50));
}

bool x11_window::press_keys(std::string_view keys) const {
    std::vector<std::string> args{"windowfocus", "--sync", std::to_string(m_id), "key"};
    // "alt+q Return" becomes two key arguments, pressed in order.
    for (auto& key : split_on_spaces(keys)) args.push_back(std::move(key));
    return run_tool(m_display, "xdotool", std::move(args)).has_value();
}

bool x11_window::click(int x, int y) const {
    // The coordinates are relative to the window; --sync waits for the move before the click.
    return run_tool(m_display, "xdotool",
                    {"mousemove", "--window", std::to_string(m_id), "--sync", std::to_string(x), std::to_string(y),
                     "click", "1"})
        .has_value();
}

std::optional<window_geometry> x11_window::geometry() const {
    auto report = run_tool(m_display, "xwininfo", {"-id", std::to_string(m_id)});
    if (!report) return std::nullopt;
    auto x = field_after(*report, "Absolute upper-left X:");
    auto y = field_after(*report, "Absolute upper-left Y:");
    auto width = field_after(*report, "Width:");
    auto height = field_after(*report, "Height:");
    // Any one missing or unreadable field gives no geometry at all.
    if (!x || !y || !width || !height) return std::nullopt;
    return window_geometry{*x, *y, *width, *height};
}

std::optional<std::string> x11_window::property(std::string_view property_name) const {
    auto out = run_tool(m_display, "xprop", {"-id", std::to_string(m_id), std::string(property_name)});
    if (!out) return std::nullopt;
    // "NAME(TYPE) = value" for simple values, "NAME(TYPE):" and indented lines for structured ones;
    // "NAME:  not found." when the window lacks it.
    std::string text = without_trailing_newlines(*out);
    // The "NAME:  not found." reply has no "(" after the name, so it ends here as nothing.
    if (!text.starts_with(std::string(property_name) + "(")) return std::nullopt;
    auto close = text.find(')');
    if (close == std::string::npos) return std::nullopt;
    std::string rest = text.substr(close + 1);
    // For example, "WM_CLASS(STRING) = \"a\", \"b\"" yields "\"a\", \"b\"".
    if (rest.starts_with(" = ")) return rest.substr(3);
    // Structured values keep everything after the colon, including the line breaks and
    // indentation.
    if (rest.starts_with(":")) return rest.substr(1);
    return std::nullopt;
}

std::optional<std::map<std::uint32_t, std::size_t>> x11_window::colour_counts() const {
    auto out = run_tool(m_display, TEST_SUPPORT_WINDOW_COLOURS_TOOL, {m_display, std::to_string(m_id)});
    if (!out) return std::nullopt;
    std::map<std::uint32_t, std::size_t> counts;
    std::istringstream lines(*out);
    std::string rgb;
    std::size_t count = 0;
    while (lines >> rgb >> count) counts[static_cast<std::uint32_t>(std::stoul(rgb, nullptr, 16))] = count;
    return counts;
}

bool x11_window::request_close() const {
    // True only when the tool exits with 0 within the time-out.
    return run_tool(m_display, TEST_SUPPORT_DELETE_WINDOW_TOOL, {m_display, std::to_string(m_id)}).has_value();
}

}  // namespace test_support
