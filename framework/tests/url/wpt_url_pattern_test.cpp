// The web-platform-tests URL Pattern table (urlpatterntestdata.json), every entry that this
// implementation can express; the rest are filtered below, each with its reason, and counted.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fw/json.hpp"
#include "fw/url.hpp"
#include "fw/url_pattern.hpp"

namespace {

using fw::json;

constexpr std::string_view component_names[] = {"protocol", "username", "password", "hostname",
                                                "port",     "pathname", "search",   "hash"};

// The file holds a few lone UTF-16 surrogate escapes; a JavaScript string conversion turns each into
// U+FFFD, which is what the entries expect, so the loader does the same before parsing.
std::string replace_lone_surrogates(const std::string& raw) {
    const auto hex_at = [&](std::size_t i) -> std::optional<unsigned> {
        if (i + 6 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u') return std::nullopt;
        unsigned value = 0;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            const char c = raw[k];
            const int digit = (c >= '0' && c <= '9')   ? c - '0'
                              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    };
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            out += raw[i++];
            continue;
        }
        const auto unit = hex_at(i);
        if (!unit) {  // any other escape, "\\" included, passes through whole
            out += raw.substr(i, 2);
            i += 2;
            continue;
        }
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const auto low = hex_at(i + 6);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                out += raw.substr(i, 12);
                i += 12;
                continue;
            }
        }
        out += (*unit >= 0xD800 && *unit <= 0xDFFF) ? std::string("\\uFFFD") : raw.substr(i, 6);
        i += 6;
    }
    return out;
}

struct entry {
    std::size_t index = 0;
    json data;
};

void PrintTo(const entry& e, std::ostream* os) { *os << "entry " << e.index; }

std::vector<entry> load_entries() {
    std::ifstream in(TORNAVEL_TESTDATA_DIR "/wpt/urlpatterntestdata.json");
    if (!in) return {};
    std::stringstream raw;
    raw << in.rdbuf();
    const auto all = json::parse(replace_lone_surrogates(raw.str()), nullptr, false);
    if (all.is_discarded() || !all.is_array()) return {};
    std::vector<entry> entries;
    for (std::size_t i = 0; i < all.size(); ++i) entries.push_back({i, all[i]});
    return entries;
}

const std::vector<entry>& entries() {
    static const std::vector<entry> loaded = load_entries();
    return loaded;
}

// The constructor call an entry makes, as this API spells it.
struct pattern_call {
    std::optional<std::string> constructor_string;
    std::optional<std::string> base_url;
    fw::url_pattern_init init;
    fw::url_pattern_options options;
};

fw::url_pattern_init init_from(const json& object) {
    fw::url_pattern_init init;
    const auto take = [&](const char* key, std::optional<std::string>& slot) {
        if (object.contains(key)) slot = object.at(key).get<std::string>();
    };
    take("protocol", init.protocol);
    take("username", init.username);
    take("password", init.password);
    take("hostname", init.hostname);
    take("port", init.port);
    take("pathname", init.pathname);
    take("search", init.search);
    take("hash", init.hash);
    take("baseURL", init.base_url);
    return init;
}

// Nothing when the call has no counterpart here; `reason` then says why.
std::optional<pattern_call> pattern_call_of(const json& args, std::string& reason) {
    pattern_call call;
    std::size_t i = 0;
    if (args.empty()) return call;
    if (args[0].is_string()) {
        call.constructor_string = args[0].get<std::string>();
        ++i;
        if (i < args.size() && args[i].is_string()) call.base_url = args[i++].get<std::string>();
    } else {
        call.init = init_from(args[0]);
        ++i;
        if (i < args.size() && args[i].is_string()) {
            reason = "components with a separate base URL: a binding-level TypeError";
            return std::nullopt;
        }
    }
    if (i < args.size() && args[i].is_object()) {
        call.options.ignore_case = args[i].contains("ignoreCase") && args[i].at("ignoreCase") == true;
        ++i;
    }
    if (i < args.size()) {
        reason = "options before the base URL: a binding-level overload error";
        return std::nullopt;
    }
    return call;
}

fw::result<fw::url_pattern> compile(const pattern_call& call) {
    if (!call.constructor_string) return fw::url_pattern::compile(call.init, call.options);
    if (call.base_url) return fw::url_pattern::compile(*call.constructor_string, *call.base_url, call.options);
    return fw::url_pattern::compile(*call.constructor_string, call.options);
}

// The input of test()/exec(); init-object inputs beside a base URL are a binding error.
struct input_call {
    std::optional<std::string> text;
    std::optional<std::string> base_url;
    fw::url_pattern_init init;
};

std::optional<input_call> input_call_of(const json& args, std::string& reason) {
    input_call call;
    if (args.empty()) return call;
    if (args[0].is_string()) {
        call.text = args[0].get<std::string>();
        if (args.size() > 1) call.base_url = args[1].get<std::string>();
        return call;
    }
    if (args.size() > 1) {
        reason = "an input object with a separate base URL: a binding-level TypeError";
        return std::nullopt;
    }
    call.init = init_from(args[0]);
    return call;
}

bool expects_compile_error(const json& entry) {
    return entry.contains("expected_obj") && entry.at("expected_obj") == "error";
}

bool uses_regexp_group(const json& entry) {
    // Unescaped "(" anywhere in the pattern's texts.
    const std::string text = entry.at("pattern").dump();
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '(' && (i == 0 || text[i - 1] != '\\')) return true;
    return false;
}

enum class verdict { runs, refused_regexp, binding_only };

struct classified {
    verdict kind = verdict::runs;
    std::string reason;
};

// Regexp groups: refused here by design, except "(.*)" and the segment expression, which stand
// for "*" and ":name". Such an entry still runs when the standard expects an error (ours is one too).
classified classify(const entry& e) {
    std::string reason;
    if (!pattern_call_of(e.data.at("pattern"), reason)) return {verdict::binding_only, reason};
    if (e.data.contains("expected_match") && e.data.at("expected_match") == "error") {
        return {verdict::binding_only, "a test() call that only the JavaScript binding refuses"};
    }
    if (e.data.contains("inputs") && !input_call_of(e.data.at("inputs"), reason))
        return {verdict::binding_only, reason};
    if (!expects_compile_error(e.data) && uses_regexp_group(e.data)) {
        const auto call = pattern_call_of(e.data.at("pattern"), reason);
        const auto compiled = compile(*call);
        if (!compiled && compiled.error().message.starts_with("regular expression groups are not supported"))
            return {verdict::refused_regexp, "regexp groups are refused"};
    }
    return {verdict::runs, {}};
}

std::vector<entry> runnable() {
    std::vector<entry> out;
    for (const entry& e : entries())
        if (classify(e).kind == verdict::runs) out.push_back(e);
    return out;
}

TEST(WptUrlPatternData, EveryEntryRunsOrIsFilteredWithAReason) {
    ASSERT_EQ(entries().size(), 369u) << "a short read would silently shrink the table";
    std::map<std::string, int> filtered;
    int runs = 0;
    for (const entry& e : entries()) {
        const classified c = classify(e);
        if (c.kind == verdict::runs)
            ++runs;
        else
            ++filtered[c.reason];
    }
    for (const auto& [reason, count] : filtered) std::cout << "filtered " << count << ": " << reason << "\n";
    std::cout << "running " << runs << " of " << entries().size() << "\n";
    EXPECT_EQ(runs, 344);
    EXPECT_EQ(filtered, (std::map<std::string, int>{
                            {"regexp groups are refused", 22},
                            {"a test() call that only the JavaScript binding refuses", 1},
                            {"components with a separate base URL: a binding-level TypeError", 1},
                            {"options before the base URL: a binding-level overload error", 1},
                        }));
}

const json& components_of_pattern_arg(const json& args) {
    static const json none = json::object();
    return !args.empty() && args[0].is_object() ? args[0] : none;
}

// The pattern string the harness expects for a component the entry leaves out.
std::string derived_pattern_string(const json& e, std::string_view component) {
    const json& args = e.at("pattern");
    const json& given = components_of_pattern_arg(args);
    const std::string name(component);
    if (e.contains("exactly_empty_components")) {
        for (const auto& c : e.at("exactly_empty_components"))
            if (c == name) return "";
    }
    if (given.contains(name) && !given.at(name).get<std::string>().empty()) return given.at(name).get<std::string>();
    static const std::map<std::string, std::vector<std::string>> earlier = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    if (args.size() > 0 && args[0].is_object())
        for (const auto& c : earlier.at(name))
            if (given.contains(c)) return "*";
    std::optional<std::string> base_text;
    if (given.contains("baseURL") && !given.at("baseURL").get<std::string>().empty())
        base_text = given.at("baseURL").get<std::string>();
    else if (args.size() > 1 && args[1].is_string())
        base_text = args[1].get<std::string>();
    if (base_text && component != "username" && component != "password") {
        const auto base = fw::url::parse(*base_text);
        if (!base) return "<unparsable base>";
        if (component == "protocol") return std::string(base->scheme());
        if (component == "hostname") return base->hostname();
        if (component == "port") return base->port();
        if (component == "pathname") return base->pathname();
        if (component == "search") return base->search().empty() ? "" : base->search().substr(1);
        if (component == "hash") return base->hash().empty() ? "" : base->hash().substr(1);
    }
    return "*";
}

const std::string& pattern_string(const fw::url_pattern& p, std::string_view component) {
    if (component == "protocol") return p.protocol();
    if (component == "username") return p.username();
    if (component == "password") return p.password();
    if (component == "hostname") return p.hostname();
    if (component == "port") return p.port();
    if (component == "pathname") return p.pathname();
    if (component == "search") return p.search();
    return p.hash();
}

const fw::url_pattern_component_result& component_result(const fw::url_pattern_result& r, std::string_view component) {
    if (component == "protocol") return r.protocol;
    if (component == "username") return r.username;
    if (component == "password") return r.password;
    if (component == "hostname") return r.hostname;
    if (component == "port") return r.port;
    if (component == "pathname") return r.pathname;
    if (component == "search") return r.search;
    return r.hash;
}

std::string describe_groups(const std::map<std::string, std::optional<std::string>>& groups) {
    std::string out = "{";
    for (const auto& [k, v] : groups) out += k + ":" + (v ? "\"" + *v + "\"" : "undefined") + " ";
    return out + "}";
}

std::string entry_name(const testing::TestParamInfo<entry>& info) { return "n" + std::to_string(info.param.index); }

class WptUrlPattern : public testing::TestWithParam<entry> {};

TEST_P(WptUrlPattern, CompilesAndMatchesAsExpected) {
    const json& e = GetParam().data;
    SCOPED_TRACE(e.dump());
    std::string reason;
    const auto call = pattern_call_of(e.at("pattern"), reason);
    ASSERT_TRUE(call);
    const auto pattern = compile(*call);

    if (expects_compile_error(e)) {
        EXPECT_FALSE(pattern) << "compiled, pathname " << pattern->pathname();
        if (pattern) return;
        EXPECT_FALSE(pattern.error().message.empty());
        return;
    }
    ASSERT_TRUE(pattern) << pattern.error().message;

    const json& expected_obj = e.contains("expected_obj") ? e.at("expected_obj") : json::object();
    for (std::string_view component : component_names) {
        const std::string name(component);
        const std::string expected = expected_obj.contains(name) ? expected_obj.at(name).get<std::string>()
                                                                 : derived_pattern_string(e, component);
        EXPECT_EQ(pattern_string(*pattern, component), expected) << "pattern string of " << name;
    }

    if (!e.contains("inputs")) return;
    const auto input = input_call_of(e.at("inputs"), reason);
    ASSERT_TRUE(input);
    const auto result = input->text ? pattern->exec(*input->text, input->base_url) : pattern->exec(input->init);
    const bool via_test = input->text ? pattern->test(*input->text, input->base_url) : pattern->test(input->init);
    EXPECT_EQ(via_test, result.has_value());

    const json& expected_match = e.at("expected_match");
    if (expected_match.is_null()) {
        EXPECT_FALSE(result) << "matched";
        return;
    }
    ASSERT_TRUE(result) << "no match";
    // The echoed inputs of exec() are a binding detail and are not compared.
    for (std::string_view component : component_names) {
        const std::string name(component);
        std::string expected_input;
        std::map<std::string, std::optional<std::string>> expected_groups;
        if (expected_match.contains(name)) {
            expected_input = expected_match.at(name).at("input").get<std::string>();
            for (const auto& [key, value] : expected_match.at(name).at("groups").items())
                expected_groups[key] =
                    value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
        } else {
            bool exactly_empty = false;
            if (e.contains("exactly_empty_components"))
                for (const auto& c : e.at("exactly_empty_components")) exactly_empty = exactly_empty || c == name;
            if (!exactly_empty) expected_groups["0"] = "";
        }
        const auto& actual = component_result(*result, component);
        std::map<std::string, std::optional<std::string>> actual_groups(actual.groups.begin(), actual.groups.end());
        EXPECT_EQ(actual.input, expected_input) << "input of " << name;
        EXPECT_EQ(actual_groups, expected_groups) << "groups of " << name << ": " << describe_groups(actual_groups)
                                                  << " expected " << describe_groups(expected_groups);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WptUrlPattern, testing::ValuesIn(runnable()), entry_name);

}  // namespace
