// What a PNG whose data ends early costs to decode, as the clipboard write decodes a peer's
// image (host build; run it from the bench preset): the 69-byte file whose header claims
// 8192 x 8192 pixels, and a 4096 x 4096 image with data for its first 100 rows, compressed
// (known short before decoding) and stored whole (decoded up to its end). Beside them, in
// the same run: decoding a whole PNG of 8 x 8 pixels (time), and of 512 x 512 pixels (the peak
// memory a real decode raises, 1 MiB of pixels, which shows the measure at work).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "components/clipboard/image_conversion.h"
#include "tests/components/support/peak_memory.h"
#include "tests/components/support/test_images.h"

namespace {

using Quillbay::Testing::Bytes;
using Clock = std::chrono::steady_clock;

struct Cost {
  double medianMs = 0;
  double peakRiseKiB = 0;
  bool decoded = false;
};

Cost Measure(const Bytes& png, int runs) {
  Cost cost;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    cost.decoded = Quillbay::Components::DecodeImageToBgra(png, true).has_value();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  cost.medianMs = times[times.size() / 2];
  const Quillbay::Testing::PeakMemoryProbe probe;
  Quillbay::Components::DecodeImageToBgra(png, true);
  cost.peakRiseKiB = static_cast<double>(probe.RiseBytes().value_or(0)) / 1024;
  return cost;
}

void Print(const char* what, std::size_t bytes, const Cost& cost) {
  std::printf("%-46s %9zu bytes  decoded=%d  median %8.3f ms  peak rise %9.0f KiB\n", what, bytes,
              cost.decoded ? 1 : 0, cost.medianMs, cost.peakRiseKiB);
}

}  // namespace

int main() {
  using Quillbay::Testing::BuildShortPng;
  using Quillbay::Testing::BuildZeroPng;
  const Bytes bomb = BuildShortPng(8192, 8192, 8, 6, false, 4);
  const Bytes rows = BuildShortPng(4096, 4096, 8, 6, false, 100 * (1 + 4096 * 4));
  Quillbay::Testing::TestPng storedRows{4096, 4096, 8, 6, false, {}, {}, {}};
  storedRows.rows.assign(100, Bytes(4096 * 4, 0x5A));
  const Bytes stored = Quillbay::Testing::BuildPng(storedRows);
  const Bytes small = BuildZeroPng(8, 8, 8, 6);
  const Bytes medium = BuildZeroPng(512, 512, 8, 6);
  Print("reference: whole 8 x 8 RGBA PNG", small.size(), Measure(small, 201));
  Print("reference: whole 512 x 512 RGBA PNG", medium.size(), Measure(medium, 21));
  Print("claims 8192 x 8192, data for 4 bytes", bomb.size(), Measure(bomb, 201));
  Print("claims 4096 x 4096, data for 100 rows", rows.size(), Measure(rows, 21));
  Print("claims 4096 x 4096, 100 rows stored whole", stored.size(), Measure(stored, 21));
  return 0;
}
