// plugin:image — pictures for menus and tray icons, kept in the resource table.
// Pixels are straight-alpha RGBA, rows top to bottom, 4 bytes a pixel, as a list of integers 0..255.
//
//   new        {"rgba": [byte], "width": integer, "height": integer} -> rid
//                "rgba" must hold exactly width * height * 4 bytes; at most 16 Mi pixels.
//   from_bytes {"bytes": [byte]} -> rid        a PNG or JPEG file's contents (other formats refused)
//   from_path  {"path": text} -> rid           a regular file holding a PNG or JPEG; directories,
//                                              devices, FIFOs and sockets are refused unread
//   rgba       {"rid": rid} -> [byte]
//   size       {"rid": rid} -> {"width": integer, "height": integer}
//
// "rid" is the image's resource id; plugin:resources|close drops it.
#include <memory>

#include "fw/ipc.hpp"
#include "ipc/command_args.hpp"
#include "gtk/commands/core_commands.hpp"
#include "gtk/commands/image.hpp"
#include "gtk/commands/page_resources.hpp"

namespace fw::detail::commands {
namespace {

using ipc::invoke_context;

result<json> keep(const invoke_context& c, result<rgba_image> image) {
    if (!image) return std::unexpected(image.error());
    auto rid = add_page_resource(c, std::make_shared<image_resource>(std::move(*image)));
    if (!rid) return std::unexpected(rid.error());
    return json(*rid);
}

result<std::shared_ptr<image_resource>> image_of(const invoke_context& c) {
    auto rid = rid_arg(c.args);
    if (!rid) return std::unexpected(rid.error());
    return resources_of(c.app).get<image_resource>(*rid, "image");
}

result<json> new_image(const invoke_context& c) {
    auto width = integer_arg(c.args, "width", 1, 0x7fff'ffff);
    if (!width) return std::unexpected(width.error());
    auto height = integer_arg(c.args, "height", 1, 0x7fff'ffff);
    if (!height) return std::unexpected(height.error());
    auto rgba = byte_list_arg(c.args, "rgba", max_image_bytes);
    if (!rgba) return std::unexpected(rgba.error());
    return keep(c, image_from_rgba(std::move(*rgba), *width, *height));
}

result<json> from_bytes(const invoke_context& c) {
    auto bytes = byte_list_arg(c.args, "bytes", max_image_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    return keep(c, decode_image(*bytes));
}

result<json> from_path(const invoke_context& c) {
    auto path = string_arg(c.args, "path");
    if (!path) return std::unexpected(path.error());
    if (path->empty()) return fail("argument \"path\" must not be empty");
    return keep(c, load_image_file(*path));
}

}  // namespace

void register_image_commands(ipc::command_registry& registry) {
    registry.add("plugin:image|new", ipc::sync_handler(new_image));
    registry.add("plugin:image|from_bytes", ipc::sync_handler(from_bytes));
    registry.add("plugin:image|from_path", ipc::sync_handler(from_path));
    registry.add("plugin:image|rgba", ipc::sync_handler([](const invoke_context& c) -> result<json> {
                     auto image = image_of(c);
                     if (!image) return std::unexpected(image.error());
                     return json((*image)->image.rgba);
                 }));
    registry.add("plugin:image|size", ipc::sync_handler([](const invoke_context& c) -> result<json> {
                     auto image = image_of(c);
                     if (!image) return std::unexpected(image.error());
                     return json{{"width", (*image)->image.width}, {"height", (*image)->image.height}};
                 }));
}

}  // namespace fw::detail::commands
