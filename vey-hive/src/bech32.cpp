/*
 * Encodes bytes as bech32 text (prefix, "1", 5-bit data symbols, six checksum symbols) and decodes
 * such text back, checking characters, case, separator, checksum and padding. Both directions feed
 * the expanded prefix followed by the data symbols through polymod, so a change to either helper
 * changes every checksum. Encoding regroups 8-bit bytes into 5-bit symbols; decoding regroups them
 * back.
 */
#include "bech32.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vey::hive {
namespace {

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Folds each 5-bit value into a 30-bit state: the 5 bits shifted out at the top choose which
// generator constants are XORed back in.
std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  constexpr std::array<std::uint32_t, 5> kGen = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::uint32_t chk = 1;
  for (std::uint8_t v : values) {
    std::uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (std::size_t i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= kGen[i];
    }
  }
  return chk;
}

// The high 3 bits of each prefix character, a zero, then the low 5 bits, so the checksum covers
// the whole prefix.
std::vector<std::uint8_t> expand_hrp(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
  return out;
}

}  // namespace

std::string bech32_encode(std::string_view hrp, std::string_view bytes) {
  std::vector<std::uint8_t> data;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      data.push_back(static_cast<std::uint8_t>((acc >> bits) & 31));
    }
  }
  // Leftover bits are padded with zeros on the right: 32 bytes give 256 bits, 51 full symbols and
  // one bit, so 52 symbols.
  if (bits > 0) data.push_back(static_cast<std::uint8_t>((acc << (5 - bits)) & 31));

  std::vector<std::uint8_t> values = expand_hrp(hrp);
  values.insert(values.end(), data.begin(), data.end());
  values.insert(values.end(), 6, 0);
  // XOR with 1 so that decoding's polymod over data plus checksum comes out as exactly 1.
  std::uint32_t mod = polymod(values) ^ 1;
  std::string out(hrp);
  out += '1';
  for (std::uint8_t d : data) out += kCharset[d];
  for (int i = 0; i < 6; ++i) out += kCharset[(mod >> (5 * (5 - i))) & 31];
  return out;
}

Result<Bech32Data> bech32_decode(std::string_view text) {
  if (text.size() > 1023) return fail("too long");
  bool lower = false;
  bool upper = false;
  for (char c : text) {
    if (c < 33 || c > 126) return fail("a character outside the bech32 range");
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  if (lower && upper) return fail("mixed case");
  std::string s(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The last "1" is the separator, since the prefix itself may contain "1".
  std::size_t sep = s.rfind('1');
  if (sep == std::string::npos) return fail("no separator");
  if (sep == 0) return fail("empty human-readable part");
  if (s.size() - sep - 1 < 6) return fail("too short for a checksum");

  Bech32Data out;
  out.hrp = s.substr(0, sep);
  std::vector<std::uint8_t> data;
  for (std::size_t i = sep + 1; i < s.size(); ++i) {
    std::size_t v = kCharset.find(s[i]);
    if (v == std::string_view::npos) return fail("invalid character " + std::string(1, s[i]));
    data.push_back(static_cast<std::uint8_t>(v));
  }
  std::vector<std::uint8_t> values = expand_hrp(out.hrp);
  values.insert(values.end(), data.begin(), data.end());
  if (polymod(values) != 1) return fail("bad checksum");
  data.resize(data.size() - 6);

  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t d : data) {
    // Keeping 12 bits is enough, since at most 12 unconsumed bits are ever pending.
    acc = ((acc << 5) | d) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.bytes.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  // For 52 symbols: 260 bits, 32 bytes, 4 leftover bits that must all be zero.
  if (bits >= 5 || ((acc << (8 - bits)) & 0xff) != 0) return fail("non-zero padding");
  return out;
}

}  // namespace vey::hive
