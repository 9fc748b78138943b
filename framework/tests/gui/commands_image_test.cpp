// Images and the resource table through the command handlers, on a running application: pixels
// round-trip, files are checked, and what a page created goes with its window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands_harness.hpp"
#include "gtk/commands/image.hpp"
#include "gtk/commands/resource_table.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using fw::json;

// Sixteen values, four per pixel, exactly fill a 2x2 RGBA image. The same array serves as input
// and as expected output, so every round trip must be byte-exact.
const json red_and_clear = json::array({255, 0, 0, 255, 0, 0, 0, 0, 10, 20, 30, 40, 1, 2, 3, 128});

TEST(ImageCommands, PixelsRoundTripFromRawBytesPngAndFiles) {
    gui::isolated_session session;
    test_support::temp_dir dir;
    const int status = gui::run_command_test({.window = {.label = "main", .inner_size = {200, 100}}}, [&](gui::command_session& s) {
        const json raw = s.value("plugin:image|new", {{"rgba", red_and_clear}, {"width", 2}, {"height", 2}});
        // Image handlers answer with the resource id as a bare unsigned number.
        ASSERT_TRUE(raw.is_number_unsigned()) << raw;
        EXPECT_EQ(s.value("plugin:image|size", {{"rid", raw}}), (json{{"width", 2}, {"height", 2}}));
        EXPECT_EQ(s.value("plugin:image|rgba", {{"rid", raw}}), red_and_clear);

        const auto pixels = red_and_clear.get<std::vector<std::uint8_t>>();
        // The PNG is encoded locally, so from_bytes is checked on bytes the handlers did not
        // produce themselves.
        const auto png = fw::detail::commands::encode_png(fw::detail::commands::image_from_rgba(pixels, 2, 2).value()).value();
        const json decoded = s.value("plugin:image|from_bytes", {{"bytes", png}});
        EXPECT_EQ(s.value("plugin:image|rgba", {{"rid", decoded}}), red_and_clear);
        // Identical pixels still get a new id for each creation.
        EXPECT_NE(decoded, raw);

        std::ofstream(dir / "icon.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        const json from_file = s.value("plugin:image|from_path", {{"path", (dir / "icon.png").string()}});
        EXPECT_EQ(s.value("plugin:image|size", {{"rid", from_file}}), (json{{"width", 2}, {"height", 2}}));

        // A path that exists but is a directory is refused.
        EXPECT_EQ(s.error("plugin:image|from_path", {{"path", dir.path().string()}}), dir.path().string() + " is not a regular file");
        // 1x1 needs 1 * 1 * 4 = 4 bytes, so three are refused.
        EXPECT_EQ(s.error("plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}),
                  "an RGBA image of 1x1 needs 4 bytes, not 3");
        EXPECT_EQ(s.error("plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}), "the image is neither PNG nor JPEG");

        // After the close, the id is refused by image handlers and by a second close alike.
        EXPECT_EQ(s.value("plugin:resources|close", {{"rid", raw}}), nullptr);
        EXPECT_EQ(s.error("plugin:image|rgba", {{"rid", raw}}), "no resource with id " + raw.dump());
        EXPECT_EQ(s.error("plugin:resources|close", {{"rid", raw}}), "no resource with id " + raw.dump());
        const json menu = s.value("plugin:menu|new", {{"kind", "Menu"}});
        // Menus share the resource table with images, so the id is found but its kind is refused.
        EXPECT_EQ(s.error("plugin:image|size", {{"rid", menu["rid"]}}),
                  "resource " + menu["rid"].dump() + " is a menu, not an image");
    });
    EXPECT_EQ(status, 0);
}

TEST(ResourceCommands, WhatAPageCreatedGoesWithItsWindow) {
    gui::isolated_session session;
    const int status = gui::run_command_test({.window = {.label = "main", .inner_size = {200, 100}}}, [&](gui::command_session& s) {
        std::optional<fw::window> other;
        // The second window is built on the main thread through on_main; other stays empty if
        // building fails.
        s.on_main([&] {
            auto built = fw::window::build(s.app(), {.label = "other", .title = "other"});
            if (built) other = *built;
        });
        ASSERT_TRUE(other.has_value());
        const json args{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}};
        const json mine = s.value("plugin:image|new", args);
        // Same arguments as mine, but sent from the other window, whose page then owns the image.
        const json theirs = s.value("plugin:image|new", args, other);
        const json their_item = s.value("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}}, other);
        // Held by a menu of the main window's page, the item outlives the other window's entries.
        const json my_menu = s.value("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {their_item["rid"]}}}}});
        const auto table_size = [&] {
            std::size_t size = 0;
            // The table is read on the main thread each time the lambda is called.
            s.on_main([&] { size = fw::detail::commands::resources_of(s.app()).size(); });
            return size;
        };
        // Four entries: mine, theirs, their_item and my_menu.
        EXPECT_EQ(table_size(), 4u);

        other->close();
        ASSERT_TRUE(test_support::wait_until([&] { return !other->alive(); }, 5s));
        // Polled, since entries go some time after the window closes. Two remain, mine and
        // my_menu; theirs and their_item leave the table.
        ASSERT_TRUE(test_support::wait_until([&] { return table_size() == 2u; }, 5s)) << table_size();
        EXPECT_EQ(s.error("plugin:image|rgba", {{"rid", theirs}}), "no resource with id " + theirs.dump());
        EXPECT_EQ(s.value("plugin:image|rgba", {{"rid", mine}}), json::array({1, 2, 3, 4}));
        // The item is still listed through the main window's menu, with its rid and id, though its
        // own table entry is gone.
        EXPECT_EQ(s.value("plugin:menu|items", {{"rid", my_menu["rid"]}}),
                  json::array({{{"rid", their_item["rid"]}, {"id", their_item["id"]}, {"kind", "MenuItem"}}}));
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
