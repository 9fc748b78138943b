/*
 * Keeps page-created objects under rising ids, each with its owner's label, plus one watch token
 * per owner. Objects and tokens are always taken out of the maps before they are destroyed, so a
 * destructor that reaches back into the table sees it already without them. resources_of makes the
 * table on first use.
 */
#include "gtk/commands/resource_table.hpp"

#include <limits>

#include "gtk/app_toolkit.hpp"

namespace fw::detail::commands {

// Only the first letter is tested, against lowercase vowels: "image" gives "an image", "menu"
// gives "a menu".
std::string with_article(std::string_view noun) {
    const bool vowel = !noun.empty() && std::string_view("aeiou").find(noun.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + std::string(noun);
}

resource_table::~resource_table() {
    // Objects may look at the table while they go; let them see it empty.
    auto entries = std::exchange(m_entries, {});
    entries.clear();
    m_watches.clear();
}

result<resource_id> resource_table::add(std::string owner, std::shared_ptr<resource> object) {
    // The check comes before the increment, so ids never wrap to 0. m_last_id never goes down, so
    // closing an entry never frees its id for reuse.
    if (m_last_id == std::numeric_limits<resource_id>::max()) return fail("no resource ids are left");
    const resource_id id = ++m_last_id;
    m_entries.emplace(id, entry{std::move(owner), std::move(object)});
    return id;
}

std::shared_ptr<resource> resource_table::find(resource_id id) const {
    const auto found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : found->second.object;
}

bool resource_table::close(resource_id id) {
    auto found = m_entries.find(id);
    if (found == m_entries.end()) return false;
    // Taken out before it is destroyed, so that its destructor finds a consistent table.
    auto object = std::move(found->second.object);
    m_entries.erase(found);
    object.reset();
    return true;
}

std::size_t resource_table::release_owner(std::string_view owner) {
    // Entries are only collected here; they are destroyed after both maps are updated.
    std::vector<std::shared_ptr<resource>> released;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.owner == owner) {
            released.push_back(std::move(it->second.object));
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    // Stays null when the owner has no watch.
    std::shared_ptr<void> watch;
    if (auto found = m_watches.find(owner); found != m_watches.end()) {
        watch = std::move(found->second);
        m_watches.erase(found);
    }
    // Counted before clear() empties the vector.
    const std::size_t count = released.size();
    released.clear();
    // The watch goes last, after all of its owner's objects.
    watch.reset();
    return count;
}

void resource_table::watch(std::string owner, std::shared_ptr<void> token) {
    m_watches.insert_or_assign(std::move(owner), std::move(token));
}

std::vector<std::pair<resource_id, std::shared_ptr<resource>>> resource_table::entries() const {
    std::vector<std::pair<resource_id, std::shared_ptr<resource>>> out;
    out.reserve(m_entries.size());
    // Copies the pointers in id order, so callers may change the table while they walk the result.
    for (const auto& [id, e] : m_entries) out.emplace_back(id, e.object);
    return out;
}

resource_table& resources_of(const app_handle& app) {
    auto& slot = toolkit_of(*app.internal()).resources;
    if (!slot) slot = std::make_unique<resource_table>();
    return *slot;
}

}  // namespace fw::detail::commands
