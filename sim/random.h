// Counter-based randomness: the same input always gives the same output, so
// noise and dropped datagrams repeat exactly for a given seed.
#pragma once

#include <cstdint>

namespace kvsim {

// The splitmix64 finaliser of x + golden-ratio increment.
inline uint64_t Scramble(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A value in [0, 1) from 53 bits of `bits`.
inline double UnitInterval(uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

}  // namespace kvsim
