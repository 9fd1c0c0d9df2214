/*
 * Starts, cancels and reports per-title installs and verifies on worker threads, and launches
 * games. start_install and start_verify ignore a title already busy, run the library call on a
 * worker whose progress goes through ProgressPost into App::activity, and store the cancel token
 * returned by the worker pool as the title's activity. Progress writes compare that stored token
 * with the job's own, so a finished or replaced job cannot overwrite a newer row. Completions
 * clear the activity, note an early end, then report; play_now counts running games per slug until
 * each process is reaped.
 */
#include "vey/ui/title_actions.h"

#include <chrono>

#include "vey/depot/process.h"

namespace vey::ui {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Hands progress lines of one job to the window thread, at most ten a second; the last one of
// a burst may be dropped, the next event carries a newer one anyway.
class ProgressPost {
 public:
  ProgressPost(App& app, std::string slug, const CancelToken* token)
      : app_(app), slug_(std::move(slug)), token_(token) {}

  void offer(std::string text, bool force = false) {
    const auto now = Clock::now();
    // The first offer and any forced one always go through; otherwise offers closer than 100 ms to
    // the last posted one are dropped, e.g. offers at 0, 40 and 120 ms post at 0 and 120.
    if (!force && posted_ && now - last_ < kRedrawEvery) return;
    posted_ = true;
    last_ = now;
    App& app = app_;
    // The App is captured by reference and the slug, token pointer and text by value; the posted
    // function does the actual write.
    app_.workers.post([&app, slug = slug_, token = token_, text = std::move(text)] {
      auto it = app.activity.find(slug);
      // Only the job that posted may write its row; a later job has a token of its own.
      if (it == app.activity.end() || it->second.cancel.get() != token) return;
      it->second.text = text;
      app.tell_activity(slug);
    });
  }

 private:
  App& app_;
  std::string slug_;
  const CancelToken* token_;
  Clock::time_point last_{};
  bool posted_ = false;
};

class RowSink : public depot::InstallSink {
 public:
  explicit RowSink(ProgressPost& post) : post_(post) {}
  // Stage changes are forced so the throttle never drops them.
  void checked(const depot::UpdateCheck&) override { post_.offer("planning the install…", true); }
  void planned(const depot::UpdateCheck&, const depot::ReusePlan& plan) override {
    post_.offer(depot::fetch_summary(plan), true);
  }
  void file_done(const depot::FileDone& done) override {
    // Once byte progress has arrived, per-file counts are ignored so the line does not switch
    // between the two formats.
    if (bytes_seen_) return;
    post_.offer(std::to_string(done.done) + " of " + std::to_string(done.count) + " files");
  }
  void bytes(const depot::TransferProgress& progress) override {
    bytes_seen_ = true;
    post_.offer(depot::progress_text(progress));
  }

 private:
  ProgressPost& post_;
  bool bytes_seen_ = false;
};

}  // namespace

std::string verify_progress_text(std::size_t done, std::size_t count) {
  return std::to_string(done) + " of " + std::to_string(count) + " files hashed";
}

// Ends the job's activity when it is still the one shown; true when it was.
bool end_activity(App& app, const std::string& slug, const CancelToken* token) {
  const TitleActivity* now = app.busy(slug);
  // A different token means a newer job owns the activity, so this one leaves it alone and returns
  // false.
  if (now == nullptr || now->cancel.get() != token) return false;
  app.set_activity(slug, std::nullopt);
  return true;
}

void start_install(App& app, const std::string& slug) {
  if (app.busy(slug)) return;
  // An old note from an earlier attempt is dropped when a new attempt starts.
  app.notes.erase(slug);
  Library& library = app.library;
  auto token = app.workers.run<ActionResult>(
      [&app, &library, slug](net::OriginClient& client, const CancelToken& stop) {
        ProgressPost post(app, slug, &stop);
        RowSink sink(post);
        // Every progress write from this job is checked against &stop, the token this worker was
        // given.
        return library.install(slug, client, ActionWatch{&sink, nullptr, &stop});
      },
      [&app, slug](ActionResult result) {
        if (result.cancelled) {
          app.notes[slug] = "install stopped — what was fetched is kept for the next attempt";
          app.say("install of " + slug + " cancelled");
        } else if (!result.ok) {
          app.notes[slug] = "the last install did not finish";
          app.say("install of " + slug + " failed");
        } else {
          app.say("installed " + slug);
        }
        // The activity is cleared in every outcome before anything is reported; a cancel ends
        // silently, a failure shows its text, and a success tells the lists to reread before
        // offering Play.
        app.set_activity(slug, std::nullopt);
        if (result.cancelled) return;
        if (!result.ok) {
          later([text = result.text] { report(true, text); });
          return;
        }
        app.tell_installs_changed();
        later([&app, slug, text = result.text] {
          if (ask(text, "Play now")) play_now(app, slug);
        });
      });
  app.set_activity(slug, TitleActivity{TitleActivity::Kind::installing, "", "reading the manifest…", token});
}

void start_verify(App& app, const std::string& slug, const std::string& build) {
  if (app.busy(slug)) return;
  app.notes.erase(slug);
  Library& library = app.library;
  auto token = app.workers.run<ActionResult>(
      [&app, &library, slug, build](net::OriginClient&, const CancelToken& stop) {
        ProgressPost post(app, slug, &stop);
        auto on_file = [&post](std::size_t done, std::size_t count) {
          // The last file is forced, so the final count such as "10 of 10 files hashed" is never
          // dropped by the throttle.
          post.offer(verify_progress_text(done, count), done == count);
        };
        return library.verify(slug, build, ActionWatch{nullptr, on_file, &stop});
      },
      [&app, slug](ActionResult result) {
        // Only a cancelled verify leaves a note; any other result is reported, as a failure when
        // not ok.
        if (result.cancelled) app.notes[slug] = "verify stopped before every file was hashed";
        app.set_activity(slug, std::nullopt);
        if (result.cancelled) return;
        later([result] { report(!result.ok, result.text); });
      });
  app.set_activity(slug, TitleActivity{TitleActivity::Kind::verifying, build, "hashing…", token});
}

void cancel_activity(App& app, const std::string& slug) {
  // Only a title with an activity that carries a token can be cancelled; its line reads
  // "stopping…" until the job's completion clears it.
  if (const TitleActivity* now = app.busy(slug); now != nullptr && now->cancel) {
    now->cancel->cancel();
    // The entry exists, since busy just found it, so operator[] does not create one.
    app.activity[slug].text = "stopping…";
    app.tell_activity(slug);
  }
}

void play_now(App& app, const std::string& slug) {
  pid_t pid = 0;
  ActionResult started = app.library.play(slug, &pid);
  if (!started.ok) {
    report(true, started.text);
    return;
  }
  app.say(started.text);
  // Counts running games per slug: two launches give 2, each reap lowers it and the entry is
  // erased once it reaches 0.
  ++app.running[slug];
  app.tell_activity(slug);
  // How the game ends reaches the window thread through the workers' hand-over, which drops it
  // once the program is closing.
  depot::reap_when_done(pid, [post = app.workers.poster(), &app, slug](Result<depot::ExitStatus>) {
    post([&app, slug] {
      if (auto it = app.running.find(slug); it != app.running.end() && --it->second <= 0) app.running.erase(it);
      app.tell_activity(slug);
    });
  });
  // Join and a later Play read the shard list from the manifest; it is read again beside the game.
  Library& library = app.library;
  // The manifest refresh runs on a worker and its result is ignored.
  app.workers.run<bool>(
      [&library, slug](net::OriginClient& client, const CancelToken&) {
        library.refresh_manifest(slug, client);
        return true;
      },
      [](bool) {});
}

}  // namespace vey::ui
