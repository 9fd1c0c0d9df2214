#include "vey/depot/process.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>

namespace vey::depot {
namespace {
using namespace std::chrono_literals;

// A child nobody waits for in place is reaped by its own thread, which hears how it ended; none
// is left behind as a zombie.
TEST(ReapWhenDone, EveryChildIsReapedAndItsEndReported) {
  struct Case {
    const char* script;
    std::optional<int> code;
    int signal;
  };
  for (const Case& c : {Case{"exit 3", 3, 0}, Case{"kill -TERM $$", std::nullopt, SIGTERM}}) {
    auto pid = start_command({"sh", "-c", c.script});
    ASSERT_TRUE(pid) << pid.error();
    std::promise<Result<ExitStatus>> ended;
    reap_when_done(*pid, [&ended](Result<ExitStatus> status) { ended.set_value(std::move(status)); });
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready) << c.script;
    Result<ExitStatus> status = future.get();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, c.code) << c.script;
    EXPECT_EQ(status->signal, c.signal) << c.script;
    int raw = 0;
    EXPECT_EQ(::waitpid(*pid, &raw, WNOHANG), -1) << c.script;
    EXPECT_EQ(errno, ECHILD) << c.script;
  }
}

}  // namespace
}  // namespace vey::depot
