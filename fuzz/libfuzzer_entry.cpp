// libFuzzer's entry for one target, chosen when the target is built.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return WIRDAN_FUZZ_ENTRY(data, size);
}
