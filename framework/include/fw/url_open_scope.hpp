// The URL opener's reading of its scope: which URL texts a page may have opened, and with which program.
// Any thread.
#pragma once

#include <optional>
#include <string_view>

#include "fw/acl.hpp"
#include "fw/error.hpp"

namespace fw::acl {

// Entries are objects {"url": "<glob>"} with an optional "app": "<program>"; the glob (label_pattern
// syntax) is matched against the whole URL text as the page sent it. A deny entry whose glob
// matches refuses the request whatever program it names. An allow entry admits the request when
// its glob matches and its "app" equals the program requested; an entry that names no app admits
// only requests that name none. A malformed deny entry refuses every request; a malformed allow
// entry admits none. A refusal's message is "Not allowed to open url <url>", followed by
// " with <program>" when a program was requested.
result<void> check_url_open(std::string_view url, std::optional<std::string_view> with, const scope& s);

}  // namespace fw::acl
