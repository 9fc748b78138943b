/*
 * Parses the JSON body of a release manifest into a `manifest` for one platform. `parse_manifest`
 * requires an object with a semantic "version" string and takes "notes" and "pub_date" when
 * present, checking "pub_date" with `is_rfc3339_date_time`. It then looks the platform up under
 * "platforms" and passes any entry to `parse_package`, which requires an https URL and a base64
 * minisign signature that decodes. Every failure goes through `unreadable`, so all messages share
 * one prefix. A platform missing from "platforms" is not an error; the package is simply left
 * empty.
 */
#include "updater/manifest.hpp"

#include "fw/decimal.hpp"
#include "fw/json.hpp"

namespace fw::updater_detail {
namespace {

std::unexpected<error> unreadable(std::string reason) { return fail("the manifest could not be read: " + reason); }

// Exactly `count` ASCII digits at `at`.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
    // A field that would run past the end fails instead of reading short, so "2025-01-3" gives no
    // day.
    if (at + count > text.size()) return std::nullopt;
    return parse_decimal<unsigned>(text.substr(at, count));
}

// A member that may be absent or null; an error when it is there but not a text.
result<std::optional<std::string>> optional_text(const json& object, const char* name) {
    const auto member = object.find(name);
    // Absent and JSON null are treated alike and give an empty optional, not an error.
    if (member == object.end() || member->is_null()) return std::optional<std::string>{};
    if (!member->is_string()) return unreadable(std::string("\"") + name + "\" is not a text");
    return std::optional<std::string>(member->get<std::string>());
}

result<release_package> parse_package(const json& entry, std::string_view platform) {
    // Names the platform in the messages about the entry's shape, so a bad entry reads "the
    // release for <platform> has no \"url\"".
    const std::string where = "the release for " + std::string(platform);
    if (!entry.is_object()) return unreadable(where + " is not an object");
    const auto address = entry.find("url");
    if (address == entry.end() || !address->is_string()) return unreadable(where + " has no \"url\"");
    auto parsed = url::parse(address->get<std::string>());
    if (!parsed) {
        return unreadable("the package URL " + address->get<std::string>() +
                          " is not valid: " + parsed.error().message);
    }
    if (parsed->scheme() != "https") return unreadable("the package URL " + parsed->href() + " does not use https");

    const auto signature = entry.find("signature");
    if (signature == entry.end() || !signature->is_string()) return unreadable(where + " has no \"signature\"");
    // The signature is decoded now, so a malformed one makes the whole manifest unreadable; both
    // the text as given and its decoded form are kept.
    const auto decoded = minisign::parse_signature_base64(signature->get<std::string>());
    if (!decoded) return unreadable(decoded.error().message);

    return release_package{std::move(*parsed), signature->get<std::string>(), *decoded};
}

}  // namespace

// Checks the shape and field ranges only: day may be 31 in any month, so "2025-02-31T00:00:00Z"
// passes, and second may be 60 for a leap second.
bool is_rfc3339_date_time(std::string_view text) {
    // full-date "T" partial-time time-offset
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':') {
        // 20 characters is the shortest form: 19 for date and time plus "Z". Separator positions
        // are fixed at 4, 7, 10, 13 and 16.
        return false;
    }
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
        *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
        return false;
    }
    // An optional fraction must have at least one digit, so "12:00:00.Z" fails but "12:00:00.5Z"
    // goes on to the offset.
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == start) return false;
    }
    const std::string_view offset = text.substr(at);
    if (offset == "Z" || offset == "z") return true;
    // A numeric offset must be exactly "+hh:mm" or "-hh:mm"; "+02:00" gives hours 2 and minutes 0,
    // and "+0200" fails on length.
    if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || offset[3] != ':') return false;
    const auto offset_hours = digits(offset, 1, 2);
    const auto offset_minutes = digits(offset, 4, 2);
    return offset_hours && offset_minutes && *offset_hours <= 23 && *offset_minutes <= 59;
}

result<manifest> parse_manifest(std::string_view body, std::string_view platform) {
    // The parse is asked not to throw, so bad JSON becomes a discarded value that is tested next.
    const json document = json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded()) return unreadable("it is not JSON");
    if (!document.is_object()) return unreadable("it is not a JSON object");

    manifest m;
    const auto version = document.find("version");
    if (version == document.end() || !version->is_string()) return unreadable("it has no \"version\"");
    // The version text is kept as given, so the error message and callers can show it unchanged.
    m.version_text = version->get<std::string>();
    auto parsed = semver::parse(m.version_text);
    if (!parsed) return unreadable("version \"" + m.version_text + "\" is not a semantic version");
    m.version = std::move(*parsed);

    auto notes = optional_text(document, "notes");
    if (!notes) return std::unexpected(notes.error());
    m.notes = std::move(*notes);
    auto pub_date = optional_text(document, "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());
    // Only a present "pub_date" is validated; an absent or null one stays empty.
    if (*pub_date && !is_rfc3339_date_time(**pub_date))
        return unreadable("\"pub_date\" " + **pub_date + " is not an RFC 3339 date and time");
    m.pub_date = std::move(*pub_date);

    const auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object()) return unreadable("it has no \"platforms\" object");
    // The platform is matched exactly as a key of "platforms"; a missing key leaves `m.package`
    // empty.
    const auto entry = platforms->find(std::string(platform));
    if (entry != platforms->end()) {
        auto package = parse_package(*entry, platform);
        if (!package) return std::unexpected(package.error());
        m.package = std::move(*package);
    }
    return m;
}

}  // namespace fw::updater_detail
