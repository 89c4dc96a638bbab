#pragma once
// What every fuzz target shares: a check that stops the run with a message libFuzzer keeps
// beside the input that broke it, and a reader that cuts a fuzzer's input into fields.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define QUILLBAY_FUZZ_CHECK(condition)                                                          \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                             \
    }                                                                                           \
  } while (false)

namespace Quillbay::Fuzzing {

// Takes fields off the front of the input; past its end every field is zero or empty.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

  std::uint8_t U8() { return at < size ? data[at++] : 0; }
  std::uint32_t U32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | U8();
    return value;
  }
  std::uint64_t U64() { return std::uint64_t{U32()} << 32 | U32(); }
  // Up to `count` bytes.
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    const std::size_t taken = count < size - at ? count : size - at;
    std::vector<std::uint8_t> out(data + at, data + at + taken);
    at += taken;
    return out;
  }
  // A run whose length the input gives in its next two bytes.
  std::vector<std::uint8_t> Sized() {
    const std::size_t length = std::size_t{U8()} << 8 | U8();
    return Bytes(length);
  }
  std::vector<std::uint8_t> Rest() { return Bytes(size - at); }
  bool AtEnd() const { return at >= size; }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

inline std::string TextOf(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace Quillbay::Fuzzing
