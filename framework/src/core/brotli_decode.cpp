/*
 * Decompresses a whole in-memory Brotli stream into one vector, chunk by chunk through a 16 KiB
 * buffer, refusing truncated, corrupt, trailing or oversized data. The decoder is freed by its
 * deleter on every return.
 */
#include "core/brotli_decode.hpp"

#include <brotli/decode.h>

#include <memory>

namespace fw::detail {
namespace {

struct decoder_deleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed, std::size_t limit) {
    std::unique_ptr<BrotliDecoderState, decoder_deleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return fail("the Brotli decoder cannot be made");

    std::vector<std::uint8_t> out;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    std::uint8_t chunk[16384];
    for (;;) {
        std::size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        const auto state = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                         &next_out, nullptr);
        // Checked before appending, so out never holds more than limit bytes: with a limit of
        // 20000 and 16384 bytes already out, a full second chunk fails.
        const std::size_t produced = sizeof chunk - available_out;
        if (out.size() + produced > limit) return fail("the Brotli data grows past its limit");
        out.insert(out.end(), chunk, chunk + produced);
        if (state == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes left after a complete stream count as an error rather than being ignored.
            if (available_in != 0) return fail("data follows the end of the Brotli stream");
            return out;
        }
        // The chunk was filled; loop to drain more output from the input already given.
        if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("the Brotli stream is cut short");
        return fail(std::string("the Brotli data is corrupt: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
}

}  // namespace fw::detail
