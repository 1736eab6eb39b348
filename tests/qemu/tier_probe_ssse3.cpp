// One SSSE3 instruction (PSHUFB, the byte shuffle SSE3 lacks): the byte at index 0 of every lane, 7 + 7.
// Written as an asm statement so that the compiler cannot replace it with something an SSE3 processor runs.
#include <cstdint>
#include <cstring>

int ShuffleWithSsse3(int n) {
  alignas(16) std::uint8_t bytes[16] = {};
  bytes[0] = std::uint8_t(n);
  alignas(16) std::uint8_t indices[16] = {};  // every byte takes byte 0
  asm volatile(
      "movdqa %0, %%xmm0\n\t"
      "pshufb %1, %%xmm0\n\t"
      "movdqa %%xmm0, %0"
      : "+m"(bytes)
      : "m"(indices)
      : "xmm0");
  return bytes[0] + bytes[15];
}
