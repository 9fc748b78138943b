// Fills the "@NAME@" placeholders of a script with fixed texts, once, so that the scripts of the
// bridge share one set of names. Any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace fw::detail {

inline std::string fill_script(std::string_view source,
                               std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    std::string out(source);
    for (const auto& [placeholder, value] : values) {
        for (auto at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + value.size()))
            out.replace(at, placeholder.size(), value);
    }
    return out;
}

}  // namespace fw::detail
