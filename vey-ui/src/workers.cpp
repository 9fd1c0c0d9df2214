/*
 * Runs each job on a thread of its own with its own origin client, gathers what jobs hand back in
 * a mailbox shared with those threads, and runs it on the window thread when drain() follows a
 * wake. Finished threads are joined only at the next start() or drain(). stop() closes the mailbox
 * before cancelling and joining every thread.
 */
#include "vey/ui/workers.h"

#include <FL/Fl.H>

namespace vey::ui {

Workers::Workers(Environment env, net::AgentLimits limits, std::function<void()> wake)
    : env_(std::move(env)), limits_(limits) {
  if (!wake) {
    // The default wake queues drain() through Fl::awake with this object as its data, so handed
    // work runs on the window thread.
    wake = [this] { Fl::awake([](void* self) { static_cast<Workers*>(self)->drain(); }, this); };
  }
  mailbox_->wake = std::move(wake);
}

Workers::~Workers() {
  stop();
}

std::shared_ptr<CancelToken> Workers::start(std::function<void(net::OriginClient&, const CancelToken&)> body) {
  join_finished();
  std::lock_guard lock(mutex_);
  Job& job = jobs_.emplace_back();
  // After stop() the job is still listed, but with its token raised and marked finished, so no
  // thread starts and the next join_finished() drops it.
  if (stopped_) {
    job.token->cancel();
    job.finished = true;
    return job.token;
  }
  // The thread holds a reference to its list element, which stays valid because std::list never
  // moves nodes when others are added or spliced out.
  job.thread = std::thread([this, &job, token = job.token, body = std::move(body)] {
    {
      net::OriginClient client(env_, limits_);
      client.set_cancel(token.get());
      body(client, *token);
    }
    // The client is destroyed before the job counts as finished, so joining a finished job never
    // waits on a client.
    std::lock_guard done(mutex_);
    job.finished = true;
  });
  return job.token;
}

void Workers::join_finished() {
  std::list<Job> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      auto next = std::next(it);
      if (it->finished) done.splice(done.end(), jobs_, it);
      it = next;
    }
  }
  // Joined after the lock is released, because a thread that is finishing must take mutex_ to set
  // its flag.
  for (Job& job : done) {
    if (job.thread.joinable()) job.thread.join();
  }
}

void Workers::Mailbox::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex);
    if (stopped) return;
    handed.push_back(std::move(fn));
  }
  wake();
}

void Workers::post(std::function<void()> fn) {
  mailbox_->post(std::move(fn));
}

std::function<void(std::function<void()>)> Workers::poster() const {
  return [mailbox = mailbox_](std::function<void()> fn) { mailbox->post(std::move(fn)); };
}

void Workers::drain() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mailbox_->mutex);
    if (mailbox_->stopped) return;
    ready.swap(mailbox_->handed);
  }
  for (auto& fn : ready) fn();
  join_finished();
}

void Workers::stop() {
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->stopped = true;
    mailbox_->handed.clear();
  }
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (Job& job : jobs_) job.token->cancel();
  }
  for (Job& job : jobs_) {
    if (job.thread.joinable()) job.thread.join();
  }
  jobs_.clear();
}

std::size_t Workers::running() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const Job& job : jobs_) n += job.finished ? 0 : 1;
  return n;
}

}  // namespace vey::ui
