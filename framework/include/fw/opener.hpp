// The URL-opener plug-in: hands web addresses to the desktop's default handler, and (with link
// handling on) sends the page's new-tab and modified link clicks through its open command.
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fw/app.hpp"
#include "fw/url.hpp"

namespace fw::opener {

// Hands `address` to the desktop's default handler for its scheme, as one argument and without
// waiting for it; an error when no handler takes it. Goes through no access check: for the
// application's own code.
result<void> open_url(const fw::url& address);

class plugin final : public fw::plugin {
public:
    explicit plugin(bool handle_links) : m_handle_links(handle_links) {}

    std::string_view name() const override { return "opener"; }
    // "plugin:opener|open_url" with {"url": <text>, "with"?: <program>}: refused with "Not allowed to open
    // url <url>[ with <program>]" unless the scope admits it (acl::check_url_open), then handed to the
    // desktop's default handler, or to the installed application named, without waiting for it.
    void register_commands(ipc::command_registry& registry) override;
    // With link handling on, every web view's top page gets the click watcher.
    result<void> setup(const app_handle& app, const json& config) override;

    bool handles_links() const { return m_handle_links; }

private:
    bool m_handle_links;
};

}  // namespace fw::opener
