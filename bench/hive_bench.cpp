// Hive event signing and checking against the signature library's own Schnorr sign and verify.
//
//   build-…/bench/hive_bench
//
// sign_event and verify_event should stay within 0.8× of the bare library calls: the id's JSON
// and hash must not dominate the curve arithmetic.
#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <array>
#include <cstdlib>

#include "vey/hive/event.h"
#include "vey/vault/secp_context.h"

namespace {

using vey::hive::Event;
using vey::hive::VoiceKey;

const VoiceKey& bench_key() {
  // The key is built once from a fixed 32-byte secret, so every benchmark signs and verifies with
  // the same key. A rejected secret aborts before any benchmark runs.
  static const VoiceKey key = [] {
    std::string secret(32, '\x42');
    auto k = VoiceKey::from_secret(secret);
    if (!k) std::abort();
    return *k;
  }();
  return key;
}

const std::string kContent = "a note of ordinary length for the town stream, about korvo";

void BM_LibrarySchnorrSign(benchmark::State& state) {
  const secp256k1_context* ctx = vey::vault::secp_context();
  secp256k1_keypair pair;
  // The keypair is derived once outside the loop, so only the signing call is timed.
  if (secp256k1_keypair_create(ctx, &pair, bench_key().secret().data()) != 1) std::abort();
  std::array<unsigned char, 32> message{};
  const std::array<unsigned char, 32> aux{};
  std::array<unsigned char, 64> sig{};
  for (auto _ : state) {
    // Bumping the first byte (it wraps after 256) gives each iteration a different message. The
    // auxiliary data stays all zero.
    message[0]++;
    benchmark::DoNotOptimize(secp256k1_schnorrsig_sign32(ctx, sig.data(), message.data(), &pair, aux.data()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibrarySchnorrSign);

void BM_SignEvent(benchmark::State& state) {
  std::int64_t created_at = 1700000000;
  for (auto _ : state) {
    // Advancing created_at gives each event a different timestamp, so every iteration builds,
    // hashes and signs a new event rather than repeating one.
    auto event = vey::hive::sign_event(bench_key(), created_at++, vey::hive::kKindNote, {{"t", "vey"}}, kContent);
    benchmark::DoNotOptimize(event);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignEvent);

void BM_LibrarySchnorrVerify(benchmark::State& state) {
  const secp256k1_context* ctx = vey::vault::secp_context();
  secp256k1_xonly_pubkey xonly;
  if (secp256k1_xonly_pubkey_parse(ctx, &xonly, bench_key().xonly().data()) != 1) std::abort();
  // The message is 7 followed by 31 zero bytes. The same key signs it through sign_digest once
  // before the loop, so only the library's verify is timed.
  const std::array<unsigned char, 32> message{7};
  auto sig = bench_key().sign_digest(std::string(reinterpret_cast<const char*>(message.data()), 32));
  if (!sig) std::abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(secp256k1_schnorrsig_verify(ctx, reinterpret_cast<const unsigned char*>(sig->data()),
                                                         message.data(), message.size(), &xonly));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibrarySchnorrVerify);

void BM_VerifyEvent(benchmark::State& state) {
  // The event is signed once before the loop and aborts on failure, so each iteration only
  // verifies it.
  auto event = vey::hive::sign_event(bench_key(), 1700000000, vey::hive::kKindNote, {{"t", "vey"}}, kContent);
  if (!event) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(vey::hive::verify_event(*event));
  // Items per second give events checked per second, which can be set beside
  // BM_LibrarySchnorrVerify.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifyEvent);

}  // namespace

BENCHMARK_MAIN();
