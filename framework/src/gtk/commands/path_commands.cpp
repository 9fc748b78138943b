// plugin:path — path texts by POSIX rules, and the application's well-known folders. Nothing here
// reads or changes a file.
//
//   basename    {"path": text, "ext"?: text} -> text
//                 the last part, trailing "/" ignored; without "ext" when the part ends with it
//                 ("/a/b.txt" -> "b.txt"; with "ext": ".txt" -> "b"; "/" -> "")
//   dirname     {"path": text} -> text          ("/a/b/" -> "/a", "a" -> ".", "/" -> "/")
//   extname     {"path": text} -> text          the extension with its dot (".gz"); "" when none,
//                                               also for a name that only starts with a dot
//   is_absolute {"path": text} -> boolean       starts with "/"
//   join        {"paths": [text]} -> text       the non-empty parts joined and normalised; [] -> "."
//   normalize   {"path": text} -> text          "." and ".." parts and repeated "/" folded; one
//                                               trailing "/" kept; "" -> "."
//   resolve     {"paths": [text]} -> text       an absolute path: the parts from the last absolute
//                                               one on (or the working directory), normalised
//   resolve_directory {"directory": number | name, "path"?: text} -> text
//                 the absolute path of a well-known folder, with "path" joined to it and the whole
//                 normalised. Folders, by number and name (see base_directory.hpp for where each lies):
//                  1 Audio  2 Cache  3 Config  4 Data  5 LocalData  6 Document  7 Download  8 Picture
//                  9 Public  10 Video  11 Resource  12 Temp  13 AppConfig  14 AppData  15 AppLocalData
//                  16 AppCache  17 AppLog  18 Desktop  19 Executable  20 Font  21 Home  22 Runtime
//                  23 Template
//                 An error names a folder that cannot be found (no home, a user folder not configured).
#include <string>
#include <vector>

#include "fw/ipc.hpp"
#include "gtk/commands/base_directory.hpp"
#include "ipc/command_args.hpp"
#include "gtk/commands/core_commands.hpp"
#include "core/path_text.hpp"

namespace fw::detail::commands {
namespace {

using ipc::invoke_context;

template <typename F>
ipc::command_handler on_path(F transform) {
    return ipc::sync_handler([transform](const invoke_context& c) -> result<json> {
        auto path = string_arg(c.args, "path");
        if (!path) return std::unexpected(path.error());
        return json(transform(*path));
    });
}

template <typename F>
ipc::command_handler on_paths(F transform) {
    return ipc::sync_handler([transform](const invoke_context& c) -> result<json> {
        auto paths = string_list_arg(c.args, "paths");
        if (!paths) return std::unexpected(paths.error());
        return json(transform(*paths));
    });
}

result<base_directory> directory_arg(const json& args) {
    if (args.is_object() && args.contains("directory") && args["directory"].is_string()) {
        const auto name = args["directory"].get<std::string>();
        if (auto found = base_directory_from_name(name)) return *found;
        return fail(error_kind::bad_arguments, "unknown base directory \"" + name + "\"");
    }
    auto number = integer_arg(args, "directory", 1, 1000);
    if (!number)
        return fail(error_kind::bad_arguments, "argument \"directory\" must be a base directory number (1 to 23) or name");
    if (auto found = base_directory_from_number(*number)) return *found;
    return fail(error_kind::bad_arguments, "unknown base directory " + std::to_string(*number));
}

result<json> resolve_directory(const invoke_context& c) {
    auto directory = directory_arg(c.args);
    if (!directory) return std::unexpected(directory.error());
    auto rest = optional_string_arg(c.args, "path");
    if (!rest) return std::unexpected(rest.error());
    auto base = locate(*directory, c.app);
    if (!base) return fail("cannot resolve the " + std::string(name_of(*directory)) + " directory: " + base.error().message);
    return json(rest->has_value() ? path_text::join({base->string(), **rest}) : path_text::normalize(base->string()));
}

}  // namespace

void register_path_commands(ipc::command_registry& registry) {
    registry.add("plugin:path|basename", ipc::sync_handler([](const invoke_context& c) -> result<json> {
                     auto path = string_arg(c.args, "path");
                     if (!path) return std::unexpected(path.error());
                     auto ext = optional_string_arg(c.args, "ext");
                     if (!ext) return std::unexpected(ext.error());
                     return json(path_text::basename(*path, *ext));
                 }));
    registry.add("plugin:path|dirname", on_path([](const std::string& p) { return path_text::dirname(p); }));
    registry.add("plugin:path|extname", on_path([](const std::string& p) { return path_text::extname(p); }));
    registry.add("plugin:path|is_absolute", on_path([](const std::string& p) { return path_text::is_absolute(p); }));
    registry.add("plugin:path|normalize", on_path([](const std::string& p) { return path_text::normalize(p); }));
    registry.add("plugin:path|join", on_paths([](const std::vector<std::string>& p) { return path_text::join(p); }));
    registry.add("plugin:path|resolve", on_paths([](const std::vector<std::string>& p) { return path_text::resolve(p); }));
    registry.add("plugin:path|resolve_directory", ipc::sync_handler(resolve_directory));
}

}  // namespace fw::detail::commands
