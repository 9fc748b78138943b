// The native objects that pages create (images, menus, menu items, tray icons), one table per
// application, addressed by numeric ids that are never reused. Each entry belongs to the window
// whose page created it; when that window goes, its entries go with it.
// Main thread (the command handlers' thread).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/app.hpp"
#include "fw/error.hpp"
#include "ipc/command_args.hpp"

namespace fw::detail::commands {

class resource {
public:
    virtual ~resource() = default;
    // What a page calls this kind of object in error messages: "image", "menu", "tray icon".
    virtual std::string_view kind_name() const = 0;
};

// "a menu", "an image".
std::string with_article(std::string_view noun);

class resource_table {
public:
    resource_table() = default;
    ~resource_table();
    resource_table(const resource_table&) = delete;
    resource_table& operator=(const resource_table&) = delete;

    // An error once 2^32 - 1 ids have been handed out.
    result<resource_id> add(std::string owner, std::shared_ptr<resource> object);

    std::shared_ptr<resource> find(resource_id id) const;

    // The entry as a T, or an error naming the id and the kind that was expected.
    template <typename T>
    result<std::shared_ptr<T>> get(resource_id id, std::string_view expected) const {
        auto object = find(id);
        if (!object) return fail(error_kind::not_found, "no resource with id " + std::to_string(id));
        auto typed = std::dynamic_pointer_cast<T>(object);
        if (!typed)
            return fail(error_kind::bad_arguments, "resource " + std::to_string(id) + " is " +
                                                       with_article(object->kind_name()) + ", not " + with_article(expected));
        return typed;
    }

    // Drops the entry; objects that others still hold (an item in a menu) live on with them.
    bool close(resource_id id);

    // Drops every entry of `owner` and its watch; gives how many entries went.
    std::size_t release_owner(std::string_view owner);

    // Something that must live exactly as long as `owner` has entries (the hook that calls
    // release_owner when the window goes).
    bool watches(std::string_view owner) const { return m_watches.contains(owner); }
    void watch(std::string owner, std::shared_ptr<void> token);

    std::vector<std::pair<resource_id, std::shared_ptr<resource>>> entries() const;
    std::size_t size() const { return m_entries.size(); }

private:
    struct entry {
        std::string owner;
        std::shared_ptr<resource> object;
    };
    std::map<resource_id, entry> m_entries;
    std::map<std::string, std::shared_ptr<void>, std::less<>> m_watches;
    resource_id m_last_id = 0;
};

// The table of `app`, made on first use and kept until run() ends (or the application's state goes).
// Main thread.
resource_table& resources_of(const app_handle& app);

}  // namespace fw::detail::commands
