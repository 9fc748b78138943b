/*
 * Compiles a component pattern's parts into a tree of match nodes and runs it with a backtracking
 * executor in place of a regular expression. The constructor turns each part into literals,
 * character runs and groups shaped like the expression the pattern stands for, then numbers the
 * capture slots. executor walks the tree in continuation-passing style: what is left to match is
 * passed down as a continuation built on the stack, so backtracking is simply a return of false.
 * test checks whether the whole input matches, and exec also returns one capture per non-fixed
 * part.
 */
#include "url/url_pattern_matcher.hpp"

#include <limits>

namespace fw::ipc_detail {

namespace {
// Serves both as an unlimited repetition count and as the position of a capture whose group took
// no part.
constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();
}

// A node of the expression: literal text, a run of characters of one class, or a group of nodes.
struct match_node {
    enum class kind { literal, run, group } type = kind::literal;
    // A run's character class: anything but a line terminator (".") or anything but the delimiter.
    enum class char_class { any_but_line_terminator, not_delimiter } cls = char_class::any_but_line_terminator;

    std::string text;               // literal
    std::optional<char> delimiter;  // run of not_delimiter; none means any character
    std::size_t min = 1;            // repetitions of a run or group
    std::size_t max = 1;
    bool greedy = true;
    int capture = -1;       // group: its capture slot, -1 for a non-capturing group
    // For a capturing group holding one nested capturing group, numbered from 0, the values are
    // first_capture 0, capture 0 and end_capture 2. save, clear and restore act on the slots in
    // [first_capture, end_capture).
    int first_capture = 0;  // group: the capture slots inside it, its own included
    int end_capture = 0;
    std::vector<match_node> body;  // group
};

namespace {

using node_list = std::vector<match_node>;

match_node literal(std::string text) {
    match_node n;
    n.type = match_node::kind::literal;
    n.text = std::move(text);
    return n;
}

// Capture slots are numbered once the whole expression is built.
constexpr int capturing = 0;

// greedy keeps its default of true, so every group built here tries one more iteration before
// skipping.
match_node group(node_list body, std::size_t min, std::size_t max, int capture = -1) {
    match_node n;
    n.type = match_node::kind::group;
    n.body = std::move(body);
    n.min = min;
    n.max = max;
    n.capture = capture;
    return n;
}

// The modifiers give quantifier bounds: '?' is {0,1}, '*' is {0,unbounded} and '+' is
// {1,unbounded}.
std::pair<std::size_t, std::size_t> repetition(part_modifier modifier) {
    switch (modifier) {
        case part_modifier::optional: return {0, 1};
        case part_modifier::zero_or_more: return {0, unbounded};
        case part_modifier::one_or_more: return {1, unbounded};
        case part_modifier::none: break;
    }
    return {1, 1};
}

// A full wildcard becomes a greedy ".*" that may be empty. Any other part becomes a lazy run of
// one or more characters other than the delimiter, like "[^/]+?" when the delimiter is '/'.
match_node wildcard_run(const part& p, const part_options& options) {
    match_node n;
    n.type = match_node::kind::run;
    n.max = unbounded;
    if (p.type == part_type::full_wildcard) {
        n.cls = match_node::char_class::any_but_line_terminator;
        n.min = 0;
        n.greedy = true;
    } else {
        n.cls = match_node::char_class::not_delimiter;
        n.delimiter = options.delimiter;
        n.min = 1;
        n.greedy = false;
    }
    return n;
}

// Empty text adds no node, so a missing prefix or suffix costs no matching step.
void append_literal(node_list& list, const std::string& text) {
    if (!text.empty()) list.push_back(literal(text));
}

// Numbers the capture slots in the order their groups open.
void number_captures(node_list& list, int& next) {
    for (match_node& n : list) {
        if (n.type != match_node::kind::group) continue;
        n.first_capture = next;
        // A capturing group takes its slot before the groups nested in it, so slots follow the
        // order of opening parentheses.
        if (n.capture >= 0) n.capture = next++;
        number_captures(n.body, next);
        n.end_capture = next;
    }
}

// UTF-8 continuation bytes have the form 10xxxxxx; runs step over them so that lengths count code
// points rather than bytes.
constexpr bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// Only ASCII letters are folded; every other byte, including those of multi-byte UTF-8, must match
// exactly.
constexpr char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct capture_span {
    std::size_t begin = unbounded;  // unbounded: the group took no part
    std::size_t end = unbounded;
};

// What is left to match once a node list or a group iteration is done.
struct continuation {
    // accept succeeds only at the end of input, and rest_of_list continues list at index.
    // iteration_done ends one iteration of node, which began at start and has min and max
    // iterations left; next is what follows.
    enum class kind { accept, rest_of_list, iteration_done } type = kind::accept;
    const node_list* list = nullptr;
    std::size_t index = 0;
    const match_node* node = nullptr;
    std::size_t min = 0;
    std::size_t max = 0;
    std::size_t start = 0;
    const continuation* next = nullptr;
};

// Backtracking in the order of the regular expression's own matcher. Work and recursion depth are
// bounded; a match that would exceed either counts as no match.
class executor {
public:
    // Once either limit is passed, m_exhausted stays set and every later call fails, so the whole
    // run reports no match.
    static constexpr std::size_t step_limit = 1'000'000;
    static constexpr std::size_t depth_limit = 2'000;

    executor(std::string_view input, bool ignore_case, int captures)
        : m_input(input), m_ignore_case(ignore_case), m_captures(static_cast<std::size_t>(captures)) {}

    // The accept continuation succeeds only at the end of input, so the pattern must match the
    // whole component.
    bool run(const node_list& nodes) {
        const continuation accept{};
        return match_list(nodes, 0, 0, &accept);
    }

    const std::vector<capture_span>& captures() const { return m_captures; }

private:
    // Raises the depth for the lifetime of one match_list frame.
    struct depth_guard {
        explicit depth_guard(std::size_t& depth) : m_depth(++depth) {}
        ~depth_guard() { --m_depth; }
        std::size_t& m_depth;
    };

    bool exhausted() {
        if (++m_steps > step_limit || m_depth > depth_limit) m_exhausted = true;
        return m_exhausted;
    }

    // Matches list from index at pos and then k. A false return means every way has failed, and
    // the caller tries its next alternative.
    bool match_list(const node_list& list, std::size_t index, std::size_t pos, const continuation* k) {
        depth_guard guard(m_depth);
        if (exhausted()) return false;
        if (index == list.size()) return resume(k, pos);
        const match_node& n = list[index];
        switch (n.type) {
            case match_node::kind::literal:
                if (!literal_at(n.text, pos)) return false;
                return match_list(list, index + 1, pos + n.text.size(), k);
            case match_node::kind::run: return match_run(n, list, index, pos, k);
            case match_node::kind::group: {
                // The group continues into the rest of this list, so backtracking out of what
                // follows can reach back into the group's own choices.
                const continuation rest{continuation::kind::rest_of_list, &list, index + 1, nullptr, 0, 0, 0, k};
                return repeat(n, n.min, n.max, pos, &rest);
            }
        }
        return false;
    }

    bool literal_at(const std::string& text, std::size_t pos) const {
        // Checking the remaining length first keeps compare and the folding loop within the input.
        if (m_input.size() - pos < text.size()) return false;
        if (!m_ignore_case) return m_input.compare(pos, text.size(), text) == 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (fold(m_input[pos + i]) != fold(text[i])) return false;
        return true;
    }

    bool in_class(const match_node& n, std::size_t pos) const {
        const char c = m_input[pos];
        // A not_delimiter run without a delimiter accepts every byte.
        if (n.cls == match_node::char_class::not_delimiter) return !n.delimiter || c != *n.delimiter;
        // Only a code point's lead byte is tested; match_run then steps over the whole code point.
        if (c == '\n' || c == '\r') return false;
        // U+2028 and U+2029 end a line too.
        return !(static_cast<unsigned char>(c) == 0xE2 && pos + 2 < m_input.size() &&
                 static_cast<unsigned char>(m_input[pos + 1]) == 0x80 &&
                 (static_cast<unsigned char>(m_input[pos + 2]) == 0xA8 ||
                  static_cast<unsigned char>(m_input[pos + 2]) == 0xA9));
    }

    // A run of one character class: every length from the longest down (greedy) or up (lazy),
    // counted in whole code points.
    bool match_run(const match_node& n, const node_list& list, std::size_t index, std::size_t pos,
                   const continuation* k) {
        // Moves past one code point: its lead byte and any continuation bytes that follow.
        const auto step_forward = [&](std::size_t at) {
            ++at;
            while (at < m_input.size() && is_continuation_byte(m_input[at])) ++at;
            return at;
        };
        // First finds the longest run in the class, up to max code points. For "[^/]" on "ab/c"
        // from position 0, count is 2 and end is 2.
        std::size_t end = pos;
        std::size_t count = 0;
        while (end < m_input.size() && count < n.max && in_class(n, end)) {
            end = step_forward(end);
            ++count;
        }
        if (count < n.min) return false;
        if (n.greedy) {
            // Greedy runs give back one code point at a time down to min; with min 1 on "ab" the
            // rest is tried at 2, then at 1, then the run fails.
            for (std::size_t at = end, c = count;; --c) {
                if (match_list(list, index + 1, at, k)) return true;
                if (c == n.min) return false;
                do --at;
                while (at > pos && is_continuation_byte(m_input[at]));
            }
        }
        // Lazy runs start after min code points and grow one at a time up to the longest run
        // found, so "[^/]+?" on "ab/c" tries the rest at 1, then at 2.
        std::size_t at = pos;
        for (std::size_t c = 0; c < n.min; ++c) at = step_forward(at);
        for (std::size_t c = n.min;; ++c) {
            if (match_list(list, index + 1, at, k)) return true;
            if (c == count) return false;
            at = step_forward(at);
        }
    }

    // Captures nested in the group are saved before an iteration and put back if it fails, so a
    // failed attempt leaves no spans behind.
    std::vector<capture_span> save(const match_node& g) const {
        return {m_captures.begin() + g.first_capture, m_captures.begin() + g.end_capture};
    }
    void restore(const match_node& g, const std::vector<capture_span>& saved) {
        std::copy(saved.begin(), saved.end(), m_captures.begin() + g.first_capture);
    }
    void clear(const match_node& g) {
        std::fill(m_captures.begin() + g.first_capture, m_captures.begin() + g.end_capture, capture_span{});
    }

    // One more iteration of group `g` or none, in the order the quantifier prefers; the captures
    // inside the group start afresh with each iteration.
    bool repeat(const match_node& g, std::size_t min, std::size_t max, std::size_t pos, const continuation* k) {
        if (max == 0) return resume(k, pos);
        // done lives on this frame and stays valid because everything that uses it runs inside the
        // calls made here.
        const continuation done{continuation::kind::iteration_done, nullptr, 0, &g, min, max, pos, k};
        const std::vector<capture_span> saved = save(g);
        const auto iterate = [&] {
            // Clearing first means a capture from an earlier iteration does not survive into one
            // where its group takes no part.
            clear(g);
            if (match_list(g.body, 0, pos, &done)) return true;
            restore(g, saved);
            return false;
        };
        // Required iterations cannot be skipped; once min is 0, greediness decides whether one
        // more iteration or the rest is tried first.
        if (min != 0) return iterate();
        if (!g.greedy) return resume(k, pos) || iterate();
        return iterate() || resume(k, pos);
    }

    bool resume(const continuation* k, std::size_t pos) {
        switch (k->type) {
            // Accept holds only at the end of input.
            case continuation::kind::accept: return pos == m_input.size();
            case continuation::kind::rest_of_list: return match_list(*k->list, k->index, pos, k->next);
            case continuation::kind::iteration_done: {
                const match_node& g = *k->node;
                // An iteration beyond the required ones must consume something.
                if (k->min == 0 && pos == k->start) return false;
                capture_span old;
                if (g.capture >= 0) {
                    old = m_captures[static_cast<std::size_t>(g.capture)];
                    // The group's own span is set to this iteration, so it ends up holding the
                    // last one. For (a)+ on "aa" it is [1,2].
                    m_captures[static_cast<std::size_t>(g.capture)] = {k->start, pos};
                }
                // One iteration has been used: bounds of min 1 and max unbounded become 0 and
                // unbounded, and max 1 becomes 0.
                const std::size_t min = k->min == 0 ? 0 : k->min - 1;
                const std::size_t max = k->max == unbounded ? unbounded : k->max - 1;
                if (repeat(g, min, max, pos, k->next)) return true;
                // Restores the span this iteration overwrote before the caller tries another way.
                if (g.capture >= 0) m_captures[static_cast<std::size_t>(g.capture)] = old;
                return false;
            }
        }
        return false;
    }

    std::string_view m_input;
    bool m_ignore_case;
    std::vector<capture_span> m_captures;
    std::size_t m_steps = 0;
    std::size_t m_depth = 0;
    bool m_exhausted = false;
};

}  // namespace

// Every non-fixed part adds exactly one name and one capturing group, so names and capture slots
// share length and order.
component_matcher::component_matcher(const std::vector<part>& parts, const part_options& options)
    : m_nodes(std::make_unique<node_list>()), m_ignore_case(options.ignore_case) {
    node_list& nodes = *m_nodes;
    for (const part& p : parts) {
        const auto [min, max] = repetition(p.modifier);
        if (p.type == part_type::fixed_text) {
            // Fixed text with a modifier becomes a group so the modifier covers the whole text;
            // "{abc}?" matches "abc" or nothing.
            if (p.modifier == part_modifier::none)
                append_literal(nodes, p.value);
            else
                nodes.push_back(group(p.value.empty() ? node_list{} : node_list{literal(p.value)}, min, max));
            continue;
        }
        m_group_names.push_back(p.name);
        const bool repeating = p.modifier == part_modifier::zero_or_more || p.modifier == part_modifier::one_or_more;
        // A repeating part without a prefix or suffix wraps its capture around an inner repeated
        // group, so the capture holds all repetitions together rather than only the last.
        if (p.prefix.empty() && p.suffix.empty()) {
            if (!repeating)
                nodes.push_back(group({wildcard_run(p, options)}, min, max, capturing));
            else
                nodes.push_back(group({group({wildcard_run(p, options)}, min, max)}, 1, 1, capturing));
            continue;
        }
        // With a prefix or suffix, the capture covers only the run and not the literals. A prefix
        // "/" on an optional :id matches "/a" and captures "a", or matches nothing and leaves the
        // capture absent.
        node_list outer;
        append_literal(outer, p.prefix);
        if (!repeating) {
            outer.push_back(group({wildcard_run(p, options)}, 1, 1, capturing));
            append_literal(outer, p.suffix);
            nodes.push_back(group(std::move(outer), min, max));
            continue;
        }
        // Repeating with affixes: the capture holds a first run, then zero or more
        // suffix-prefix-run repetitions, and the whole unit occurs once, or optionally once for
        // '*'. "/:id+" with delimiter '/' on "/a/b" captures "a/b".
        node_list again;
        append_literal(again, p.suffix);
        append_literal(again, p.prefix);
        again.push_back(wildcard_run(p, options));
        outer.push_back(group({wildcard_run(p, options), group(std::move(again), 0, unbounded)}, 1, 1, capturing));
        append_literal(outer, p.suffix);
        nodes.push_back(group(std::move(outer), p.modifier == part_modifier::zero_or_more ? 0 : 1, 1));
    }
    // Slots are numbered only after the tree is complete, because nesting decides their order.
    int next = 0;
    number_captures(nodes, next);
    // Set only for a lone "*" without a modifier or affixes.
    m_matches_anything = parts.size() == 1 && parts[0].type == part_type::full_wildcard &&
                         parts[0].modifier == part_modifier::none && parts[0].prefix.empty() && parts[0].suffix.empty();
}

component_matcher::~component_matcher() = default;
component_matcher::component_matcher(component_matcher&&) noexcept = default;
component_matcher& component_matcher::operator=(component_matcher&&) noexcept = default;

// A lone "*" takes the short way unless a line terminator (which "." stops at) might be present;
// canonical components never hold one.
bool component_matcher::test(std::string_view input) const {
    if (m_matches_anything && input.find_first_of("\r\n\xE2") == std::string_view::npos) return true;
    // Exhausting the step or depth limit also makes test return false.
    executor run(input, m_ignore_case, static_cast<int>(m_group_names.size()));
    return run.run(*m_nodes);
}

std::optional<std::vector<std::optional<std::string>>> component_matcher::exec(std::string_view input) const {
    // The quick path returns the whole input as the single capture of the lone wildcard.
    if (m_matches_anything && input.find_first_of("\r\n\xE2") == std::string_view::npos)
        return std::vector<std::optional<std::string>>{std::string(input)};
    executor run(input, m_ignore_case, static_cast<int>(m_group_names.size()));
    if (!run.run(*m_nodes)) return std::nullopt;
    std::vector<std::optional<std::string>> groups;
    // Captures come in slot order, which is the order of the parts; a slot whose group took no
    // part yields nullopt.
    for (const capture_span& span : run.captures()) {
        if (span.begin == unbounded)
            groups.emplace_back(std::nullopt);
        else
            groups.emplace_back(std::string(input.substr(span.begin, span.end - span.begin)));
    }
    return groups;
}

}  // namespace fw::ipc_detail
