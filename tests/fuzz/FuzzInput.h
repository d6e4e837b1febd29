#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz
{
/** Reads a fuzzer's bytes front to back; past the end every read gives 0. */
class Input
{
  public:
    Input(const uint8_t* data, size_t size) : data(data), size(size) {}

    bool empty() const { return at >= size; }
    size_t remaining() const { return at < size ? size - at : 0; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word()
    {
        const uint16_t lo = byte();
        return uint16_t(lo | byte() << 8);
    }
    /** The next byte's value among `count` choices. */
    int choice(int count) { return byte() % count; }

  private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

/** A broken invariant: said on stderr, then the process dies so that the fuzzer keeps the input. */
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}
} // namespace fuzz

#define FUZZ_CHECK(condition)                                                                          \
    do                                                                                                 \
    {                                                                                                  \
        if (!(condition)) ::fuzz::fail(#condition " (" __FILE__ ")");                                  \
    } while (0)
