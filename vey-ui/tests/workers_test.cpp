// The hand-over between workers and the window thread, without a display: the test thread plays
// the window thread and drains what the workers hand it.
#include "vey/ui/workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vey/testing/fake_origin.h"

namespace vey::ui {
namespace {
using namespace std::chrono_literals;
using testing::FakeOrigin;
using testing::Reply;

// Stands in for the toolkit's awake queue: counts wake-ups and lets the test wait for one.
struct Wakeups {
  std::mutex mutex;
  std::condition_variable woken;
  int count = 0;
  void wake() {
    std::lock_guard lock(mutex);
    ++count;
    woken.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock lock(mutex);
    return woken.wait_for(lock, 30s, [&] { return count >= n; });
  }
};

TEST(Workers, ResultsComeBackOnlyThroughTheWindowThread) {
  FakeOrigin origin;
  origin.on("GET", "/a", Reply::json({{"n", 1}}));
  Wakeups wakeups;
  Workers workers(Environment::fixed({}), {}, [&] { wakeups.wake(); });
  const auto window_thread = std::this_thread::get_id();
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    workers.run<std::string>(
        [&, i](net::OriginClient& client, const CancelToken&) {
          EXPECT_NE(std::this_thread::get_id(), window_thread);
          auto reply = client.get_json(origin.base() + "/a");
          return std::to_string(i) + (reply.ok ? " read" : " failed");
        },
        [&](std::string text) {
          EXPECT_EQ(std::this_thread::get_id(), window_thread);
          seen.push_back(std::move(text));
        });
  }
  ASSERT_TRUE(wakeups.wait_for(3));
  EXPECT_TRUE(seen.empty());  // nothing runs until the window thread drains
  workers.drain();
  std::ranges::sort(seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"0 read", "1 read", "2 read"}));
}

// A job waiting on an origin that never answers is stopped by its own token and by stop(); after
// stop() nothing more is handed over, and a hand-over that outlives the workers is dropped.
TEST(Workers, CancelAndStopEndReadsThatNeverAnswer) {
  FakeOrigin origin;
  origin.on("GET", "/never", Reply{.body = "{}", .delay = 60s});
  Wakeups wakeups;
  std::function<void(std::function<void()>)> late_post;
  {
    Workers workers(Environment::fixed({}), {}, [&] { wakeups.wake(); });
    std::string first;
    auto token =
        workers.run<std::string>([&](net::OriginClient& client,
                                     const CancelToken&) { return client.get_json(origin.base() + "/never").message; },
                                 [&](std::string message) { first = std::move(message); });
    ASSERT_TRUE(origin.wait_for_requests(1, 10s));
    token->cancel();
    ASSERT_TRUE(wakeups.wait_for(1));
    workers.drain();
    EXPECT_EQ(first, "cancelled");

    bool ran = false;
    workers.run<std::string>([&](net::OriginClient& client,
                                 const CancelToken&) { return client.get_json(origin.base() + "/never").message; },
                             [&](std::string) { ran = true; });
    ASSERT_TRUE(origin.wait_for_requests(2, 10s));
    workers.stop();
    EXPECT_EQ(workers.running(), 0u);
    workers.drain();
    EXPECT_FALSE(ran);
    late_post = workers.poster();
  }
  bool late = false;
  late_post([&] { late = true; });
  EXPECT_FALSE(late);
}

}  // namespace
}  // namespace vey::ui
