/*
 * Computes Keccak-256 with a sponge of rate 136 bytes. keccak256 absorbs each full block into a
 * 25-lane state and permutes it. It then pads the remainder into one final block, permutes once
 * more, and reads 32 bytes back out of the lanes.
 */
#include "keccak.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vey::vault {
namespace {

// Keccak-f[1600] on a state of 25 lanes, lane (x, y) at x + 5 y.
constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL, 0x000000000000808BULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008AULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000AULL, 0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};
// ρ offsets and π positions, walked in the order π visits the lanes.
constexpr std::array<int, 24> kRho = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                      27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
constexpr std::array<int, 24> kPi = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                     15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

std::uint64_t rotl(std::uint64_t v, int n) {
  // Every n used here lies between 1 and 62, so neither shift reaches 64.
  return (v << n) | (v >> (64 - n));
}

// Runs one round per round constant. θ mixes column parities into every lane; ρ and π rotate and
// relocate lanes; χ combines each row non-linearly; ι xors the round constant into lane 0.
void permute(std::array<std::uint64_t, 25>& a) {
  for (std::uint64_t rc : kRoundConstants) {
    std::uint64_t c[5];
    // c[x] is the parity of column x; each lane then takes the parity of the column to its left
    // and of the rotated column to its right.
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) {
      const std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
      for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
    }
    // Lane 0 stays put. Starting from lane 1, each lane moves to position kPi[i], rotated by
    // kRho[i], and the lane it displaces is carried on to the next step.
    std::uint64_t carried = a[1];
    for (int i = 0; i < 24; ++i) {
      const int j = kPi[i];
      const std::uint64_t next = a[j];
      a[j] = rotl(carried, kRho[i]);
      carried = next;
    }
    for (int y = 0; y < 25; y += 5) {
      std::uint64_t row[5];
      // The row is copied first so that every output lane is computed from the row's old values.
      for (int x = 0; x < 5; ++x) row[x] = a[y + x];
      for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
    }
    a[0] ^= rc;
  }
}

// Lanes are little-endian, whatever the machine.
void absorb(std::array<std::uint64_t, 25>& a, const unsigned char* block, std::size_t bytes) {
  // Byte i goes into lane i / 8 at bit 8 * (i % 8); for example, byte 9 lands in lane 1 shifted
  // left by 8.
  for (std::size_t i = 0; i < bytes; ++i) a[i / 8] ^= static_cast<std::uint64_t>(block[i]) << (8 * (i % 8));
}

}  // namespace

Digest32 keccak256(std::string_view bytes) {
  constexpr std::size_t kRate = 136;  // 1600 - 2 * 256 bits
  std::array<std::uint64_t, 25> a{};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  // Only whole 136-byte blocks are absorbed here; fewer than 136 bytes always remain for the
  // padded block.
  for (; left >= kRate; left -= kRate, p += kRate) {
    absorb(a, p, kRate);
    permute(a);
  }
  // The original Keccak padding: 0x01, zeros, and 0x80 in the rate's last byte.
  std::array<unsigned char, kRate> last{};
  std::memcpy(last.data(), p, left);
  // When 135 bytes remain, both padding marks fall on the last byte, which becomes 0x81. An empty
  // input still gets one full padded block.
  last[left] ^= 0x01;
  last[kRate - 1] ^= 0x80;
  absorb(a, last.data(), kRate);
  permute(a);
  Digest32 out{};
  // The digest is the first 32 state bytes in the same little-endian lane order, taken from lanes
  // 0 to 3.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(a[i / 8] >> (8 * (i % 8)));
  return out;
}

}  // namespace vey::vault
