/*
 * Parses the text form of an IPv6 address into eight 16-bit pieces and writes it back in its
 * shortest form. parse_ipv6 walks the input with a pointer, reading up to four hex digits per
 * piece and noting where "::" appears. When a "." follows digits, it switches to a dotted-decimal
 * reader that fills two pieces. After the loop, the pieces read after "::" are moved to the end.
 * serialize_ipv6 asks compressed_piece_index which zero run to replace with "::" and prints the
 * other pieces in lowercase hex.
 */
#include "url/ipv6.hpp"

#include <optional>
#include <utility>

#include "url/code_points.hpp"

namespace fw::url_detail {

namespace {

// The start of the longest run of two or more zero pieces; the first such run on a tie.
std::optional<std::size_t> compressed_piece_index(const ipv6_address& address) {
    std::optional<std::size_t> longest_index;
    // Starting at 1 means a single zero piece is never compressed, and the strict comparison keeps
    // the first run on a tie: for 1:0:0:2:0:0:3:4 the result is 1.
    std::size_t longest_size = 1;
    std::optional<std::size_t> found_index;
    std::size_t found_size = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (address[i] != 0) {
            if (found_size > longest_size) {
                longest_index = found_index;
                longest_size = found_size;
            }
            found_index.reset();
            found_size = 0;
        } else {
            if (!found_index) found_index = i;
            ++found_size;
        }
    }
    // A run that reaches the last piece is only weighed here, after the loop.
    if (found_size > longest_size) return found_index;
    return longest_index;
}

}  // namespace

result<ipv6_address> parse_ipv6(std::string_view input) {
    ipv6_address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Past the end, at() returns a value that no check matches, so lookahead needs no bounds
    // tests.
    const auto at = [&](std::size_t i) -> char32_t {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : char32_t{0xFFFFFFFF};
    };
    const auto eof = [&] { return pointer >= input.size(); };

    // A leading "::" consumes both colons and counts as one piece already passed.
    if (at(pointer) == U':') {
        if (at(pointer + 1) != U':') return fail("IPv6 address starts with a single ':'");
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (!eof()) {
        if (piece_index == 8) return fail("IPv6 address with too many pieces");
        // A colon at the start of a piece is the second of a "::", because the first was consumed
        // after the previous piece.
        if (at(pointer) == U':') {
            if (compress) return fail("IPv6 address with more than one '::'");
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits are read; a fifth then fails as an invalid code point.
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == U'.') {
            if (length == 0) return fail("IPv6 address with an IPv4 part that starts with '.'");
            // Rewinds so the digits just read are parsed again as decimal. The IPv4 part needs two
            // pieces, so it must start by piece 6.
            pointer -= length;
            if (piece_index > 6) return fail("IPv6 address with too many pieces before its IPv4 part");
            int numbers_seen = 0;
            while (!eof()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    // Every number after the first needs a dot before it, and at most four numbers
                    // are allowed.
                    if (at(pointer) == U'.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return fail("IPv6 address with an invalid IPv4 part");
                    }
                }
                if (!is_ascii_digit(at(pointer))) return fail("IPv6 address with an invalid IPv4 part");
                while (is_ascii_digit(at(pointer))) {
                    const unsigned number = static_cast<unsigned>(at(pointer) - U'0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return fail("IPv6 address with a leading zero in its IPv4 part");
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return fail("IPv6 address with an IPv4 part out of range");
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return fail("IPv6 address with too few IPv4 parts");
            // The inner loop leaves only at EOF, so the IPv4 part ends the input.
            break;
        }
        if (at(pointer) == U':') {
            ++pointer;
            if (eof()) return fail("IPv6 address ends with a single ':'");
        } else if (!eof()) {
            return fail("IPv6 address with an invalid code point");
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Moves the pieces read after "::" to the end. For "1::2" the pieces are [1,2,0,…],
        // compress is 1 and swaps is 1, so address[7] and address[1] swap, giving 1,0,0,0,0,0,0,2.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without "::", all eight pieces must be written out.
        return fail("IPv6 address with too few pieces");
    }
    return address;
}

std::string serialize_ipv6(const ipv6_address& address) {
    static constexpr char lower_hex[] = "0123456789abcdef";
    std::string out;
    const auto compress = compressed_piece_index(address);
    bool ignore_zero = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        // Skips the zero pieces that "::" stands for.
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // At index 0, "::" needs both colons; elsewhere the previous piece has already written
            // one.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        const unsigned piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            // Leading zero digits are dropped, but a zero piece keeps one digit: 0x00a0 prints
            // "a0" and 0 prints "0".
            if (digit != 0 || started || shift == 0) {
                out.push_back(lower_hex[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    return out;
}

}  // namespace fw::url_detail
