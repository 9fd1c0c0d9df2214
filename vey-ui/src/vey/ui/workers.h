#pragma once
// Slow work off the window thread. Each job runs on a thread of its own with an origin client of
// its own (a client is used by one thread at a time), and what it returns is handed back to the
// window thread through the toolkit's awake queue: widgets are touched on the window thread only.
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vey/core/cancel.h"
#include "vey/core/env.h"
#include "vey/net/origin_client.h"

namespace vey::ui {

class Workers {
 public:
  // `wake` tells the window thread that drain() has something to run; by default it goes
  // through Fl::awake, which needs Fl::lock() to have been called once.
  explicit Workers(Environment env, net::AgentLimits limits = {}, std::function<void()> wake = nullptr);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `work` on a new thread; then `then` on the window thread with what it returned, unless
  // the workers were stopped in between. The job's client stops its transfers once the returned
  // token (or stop()) raises it.
  template <class T>
  std::shared_ptr<CancelToken> run(std::function<T(net::OriginClient&, const CancelToken&)> work,
                                   std::function<void(T)> then) {
    return start([this, work = std::move(work), then = std::move(then)](net::OriginClient& client,
                                                                        const CancelToken& token) mutable {
      auto result = std::make_shared<T>(work(client, token));
      post([then = std::move(then), result] { then(std::move(*result)); });
    });
  }
  // Hands `fn` to the window thread; safe from any thread.
  void post(std::function<void()> fn);
  // The same hand-over for a thread that may outlive these workers: once they are gone or
  // stopped, what it hands over is dropped.
  std::function<void(std::function<void()>)> poster() const;
  // Runs what was handed over, on the window thread.
  void drain();
  // Raises every job's token and joins every thread. Nothing handed over runs afterwards, and no
  // new job starts.
  void stop();
  // Jobs whose thread has not finished.
  std::size_t running() const;

 private:
  struct Job {
    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
    std::thread thread;
    bool finished = false;  // REQUIRES mutex_
  };
  std::shared_ptr<CancelToken> start(std::function<void(net::OriginClient&, const CancelToken&)> body);
  void join_finished();

  // What is handed to the window thread, shared with threads that may outlive the workers.
  struct Mailbox {
    std::mutex mutex;
    std::vector<std::function<void()>> handed;  // REQUIRES mutex
    bool stopped = false;                       // REQUIRES mutex
    std::function<void()> wake;
    void post(std::function<void()> fn);
  };

  Environment env_;
  net::AgentLimits limits_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  mutable std::mutex mutex_;
  std::list<Job> jobs_;   // `finished` REQUIRES mutex_; the list itself is the window thread's
  bool stopped_ = false;  // REQUIRES mutex_
};

}  // namespace vey::ui
