// Small requests over one kept-alive loopback connection: what an install of thousands of small
// depot files costs in the origin client, apart from hashing and writing.
#include <benchmark/benchmark.h>

#include <string>

#include "vey/net/origin_client.h"
#include "vey/testing/fake_origin.h"

namespace {

using vey::Environment;
using vey::Status;
using vey::net::OriginClient;
using vey::testing::FakeOrigin;
using vey::testing::Reply;

void SmallGetJson(benchmark::State& state) {
  FakeOrigin origin;
  origin.on("GET", "/api/launcher", Reply::json({{"client", {{"version", "0.6.1"}}}}));
  OriginClient client(Environment::fixed({}));
  std::string url = origin.base() + "/api/launcher";
  for (auto _ : state) {
    auto reply = client.get_json(url);
    if (!reply.ok) state.SkipWithError(reply.message.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SmallGetJson)->UseRealTime();

// A depot file of `range(0)` bytes, streamed the way the install engine reads it.
void SmallFileStream(benchmark::State& state) {
  FakeOrigin origin;
  auto size = static_cast<std::size_t>(state.range(0));
  origin.on_prefix("GET", "/depot/", Reply::bytes(size));
  OriginClient client(Environment::fixed({}));
  std::size_t received = 0;
  auto sink = [&](std::string_view block) -> Status {
    received += block.size();
    return {};
  };
  std::size_t n = 0;
  for (auto _ : state) {
    auto reply = client.get_stream(origin.base() + "/depot/" + std::to_string(n++ % 5000), sink, size);
    if (!reply.ok) state.SkipWithError(reply.message.c_str());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(received));
}
BENCHMARK(SmallFileStream)->Arg(1024)->Arg(64 * 1024)->UseRealTime();

// For comparison: a fresh client, and so a fresh connection, for every request.
void SmallGetJsonNewClientEachTime(benchmark::State& state) {
  FakeOrigin origin;
  origin.on("GET", "/api/launcher", Reply::json({{"client", {{"version", "0.6.1"}}}}));
  std::string url = origin.base() + "/api/launcher";
  for (auto _ : state) {
    OriginClient client(Environment::fixed({}));
    auto reply = client.get_json(url);
    if (!reply.ok) state.SkipWithError(reply.message.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SmallGetJsonNewClientEachTime)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
