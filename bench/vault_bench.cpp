// Keystore unlock against OpenSSL's own scrypt at the written cost, and signing throughput.
//
//   build-…/bench/vault_bench --benchmark_filter='Scrypt|Unlock'
//
// Unlock should stay within 1.1× of the bare scrypt: everything else it does (reading the file,
// the MAC, AES-CTR, key checks) is noise next to 256 MiB of memory-hard mixing.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vey/core/text.h"
#include "vey/vault/keystore.h"
#include "vey/vault/local_account.h"
#include "vey/vault/personal_sign.h"
#include "vey/vault/private_key.h"

namespace {

namespace fs = std::filesystem;
using vey::vault::LocalAccount;
using vey::vault::PrivateKey;

// The same passphrase is used to write the keystore, for each unlock and for the bare scrypt, so
// both sides of the comparison derive from input of equal length.
constexpr std::string_view kPassphrase = "a bench passphrase";

// Every benchmark builds the same fixed key; the two dereferences take for granted that the hex
// decodes and that its bytes form a valid key.
PrivateKey bench_key() {
  return *PrivateKey::from_bytes(*vey::hex_decode("4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1"));
}

// One keystore at the default cost, written once per process.
const fs::path& keystore() {
  // The function-local static runs this lambda once, on the first call, so the slow keystore
  // creation is never timed; the process id in the directory name keeps bench processes running
  // side by side apart.
  static const fs::path path = [] {
    fs::path dir = fs::temp_directory_path() / ("vey-vault-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::path file = dir / "keystore.json";
    auto made = vey::vault::create_keystore(file, kPassphrase, bench_key());
    if (!made) std::abort();
    // A captureless lambda is required by std::atexit, so the path is rebuilt from getpid instead
    // of being captured.
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("vey-vault-bench-" + std::to_string(::getpid()))); });
    return file;
  }();
  return path;
}

void BM_OpenSslScrypt_N18(benchmark::State& state) {
  const std::string salt(32, '\x5a');
  std::array<unsigned char, 32> out{};
  // The memory limit is the V array plus B plus 1 MiB of slack: 128·8·(262144+2) = 268,437,504
  // bytes, plus 1,024, plus 1,048,576; a smaller limit makes EVP_PBE_scrypt refuse and return 0.
  const std::uint64_t n = 1 << 18, r = 8, p = 1;
  for (auto _ : state) {
    int ok = EVP_PBE_scrypt(kPassphrase.data(), kPassphrase.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                            salt.size(), n, r, p, 128 * r * (n + 2) + 128 * r * p + (1 << 20), out.data(), out.size());
    if (ok != 1) state.SkipWithError("scrypt refused");
    benchmark::DoNotOptimize(out);
  }
}
// MinTime(3) keeps the runner going for at least 3 s, so even slow iterations yield several
// samples.
BENCHMARK(BM_OpenSslScrypt_N18)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Unlock_N18(benchmark::State& state) {
  const fs::path& path = keystore();
  for (auto _ : state) {
    // The file is reopened in each iteration, so reading and parsing the keystore is timed
    // together with the key derivation.
    LocalAccount account = LocalAccount::open(path);
    auto unlocked = account.unlock(kPassphrase);
    if (!unlocked) state.SkipWithError(unlocked.error().c_str());
    benchmark::DoNotOptimize(account.key);
  }
}
BENCHMARK(BM_Unlock_N18)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Sign(benchmark::State& state) {
  PrivateKey key = bench_key();
  // The counter makes every message differ; the string building is timed along with the signing.
  std::uint64_t i = 0;
  for (auto _ : state) {
    auto sig = vey::vault::personal_sign(key, "message " + std::to_string(i++));
    benchmark::DoNotOptimize(sig);
  }
  // kIsRate divides the iteration count by the elapsed time, which reports signatures per second.
  state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Sign);

void BM_Recover(benchmark::State& state) {
  PrivateKey key = bench_key();
  const std::string message = "who signed this?";
  // The signature is made once, outside the loop, so only recovery is timed.
  const std::string sig = *vey::vault::personal_sign(key, message);
  for (auto _ : state) {
    auto who = vey::vault::recover_signer(message, sig);
    if (!who) state.SkipWithError("recovery failed");
    benchmark::DoNotOptimize(who);
  }
  state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Recover);

}  // namespace

BENCHMARK_MAIN();
