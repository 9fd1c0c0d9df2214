#include "vey/depot/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <unordered_set>

#include "body_writer.h"
#include "staging_dir.h"
#include "vey/core/files.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/file_copy.h"
#include "vey/depot/install_layout.h"
#include "vey/depot/receipt.h"
#include "vey/net/url.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace fs = std::filesystem;

namespace {

// Room asked beyond the files' bytes: blocks part-filled by each file, directories, the receipt.
constexpr std::uint64_t kSpaceMargin = 1u << 20;
constexpr std::uint64_t kSpacePerFile = 4096;

// Marks of a depot path that may stand in a URL as they are (RFC 3986's unreserved marks,
// sub-delimiters, ":", "@" and "/"); everything else is escaped so a path such as "a b#1.pak"
// names that file and not a fragment.
constexpr std::string_view kDepotPathMarks = "-._~!$&'()*+,;=:@/";

std::string file_url(std::string_view root, std::string_view path) {
  return net::without_trailing_slashes(root) + "/" + net::percent_encode(path, kDepotPathMarks);
}

std::string mismatch(const DepotFile& f, std::string_view actual) {
  return f.path + ": hash mismatch — depot says " + f.sha256.substr(0, 16) + "…, the file is " +
         std::string(actual.substr(0, 16)) + "…. Nothing was installed.";
}

Status set_permissions(int fd, const fs::path& target, bool executable) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(path_error(target, errno));
  mode_t mode = st.st_mode & 07777;
  mode = executable ? (mode | 0110) : (mode & ~static_cast<mode_t>(0111));
  if (::fchmod(fd, mode) != 0) return fail(path_error(target, errno));
  return {};
}

// Creates the directories between the staging directory and a file, remembering which exist.
Status make_parents(const fs::path& target, std::unordered_set<std::string>& made) {
  fs::path parent = target.parent_path();
  if (made.contains(parent.native())) return {};
  if (auto ok = make_dirs(parent); !ok) return fail(path_error(parent, ok.error()));
  made.insert(parent.native());
  return {};
}

bool inside(const fs::path& p, const fs::path& dir) {
  const std::string& s = p.native();
  const std::string& d = dir.native();
  return s.size() > d.size() && s.compare(0, d.size(), d) == 0 && s[d.size()] == '/';
}

// Reports finished files in depot order: each one once it and every file before it are done.
class Reporter {
 public:
  Reporter(const Depot& depot, const InstallProgress& progress)
      : depot_(depot), progress_(progress), finished_(depot.files.size(), 0) {}

  void finish(std::size_t index, bool reused) {
    finished_[index] = reused ? 2 : 1;
    finished_bytes_ += depot_.files[index].bytes;
    while (next_ < finished_.size() && finished_[next_] != 0) {
      const DepotFile& f = depot_.files[next_];
      reported_bytes_ += f.bytes;
      ++next_;
      if (progress_) {
        progress_(
            FileDone{next_, finished_.size(), reported_bytes_, depot_.total_bytes, f.path, finished_[next_ - 1] == 2});
      }
    }
  }
  std::uint64_t finished_bytes() const { return finished_bytes_; }

 private:
  const Depot& depot_;
  const InstallProgress& progress_;
  std::vector<char> finished_;  // 0 not yet, 1 downloaded, 2 copied
  std::size_t next_ = 0;
  std::uint64_t reported_bytes_ = 0;
  std::uint64_t finished_bytes_ = 0;
};

// One download in flight: its staging file and the writer that hashes it.
struct Fetching {
  Fd out;
  std::unique_ptr<BodyWriter> writer;
};

enum class Reused { done, fetch_instead };

struct Installer {
  const Depot& depot;
  net::OriginClient& client;
  const ReusePlan& plan;
  const InstallOptions& options;
  const Staging& staging;
  Reporter reporter;
  // As plain strings: a path object keeps a list of its parts, several times the memory.
  std::vector<std::string> targets;
  std::unordered_set<std::string> linked;  // sources already linked into the staging directory

  // The file is final: its permissions are set, the cache learns its hash, and it is closed.
  Status seal(Fd& fd, const DepotFile& f, const fs::path& target) {
    if (auto ok = set_permissions(fd.get(), target, f.executable); !ok) return ok;
    if (options.stat_cache != nullptr) {
      struct stat st {};
      if (::fstat(fd.get(), &st) == 0) options.stat_cache->record(st, f.sha256);
    }
    if (auto ok = fd.close(); !ok) return fail(path_error(target, ok.error()));
    return {};
  }

  // Takes over a file a killed install of this build left: a link, not a copy, hashed once.
  Result<Reused> take_over(const DepotFile& f, const fs::path& source, const fs::path& target) {
    if (::link(source.c_str(), target.c_str()) != 0) return Reused::fetch_instead;
    linked.insert(source.native());
    Fd fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    auto actual = fd ? vault::sha256_fd_hex(fd.get()) : Result<std::string>(fail(errno_text(errno)));
    if (!actual || *actual != f.sha256) {
      ::unlink(target.c_str());
      return Reused::fetch_instead;
    }
    if (auto ok = seal(fd, f, target); !ok) return fail(ok.error());
    return Reused::done;
  }

  Result<Reused> reuse(const DepotFile& f, const fs::path& source, const fs::path& target) {
    const bool from_staging =
        std::ranges::any_of(staging.reclaimed(), [&](const fs::path& d) { return inside(source, d); });
    if (from_staging && !linked.contains(source.native())) return take_over(f, source, target);
    auto cannot = [&](std::string_view error) { return fail("could not reuse " + path_error(source, error)); };
    // A source that has gone since it was planned is downloaded instead.
    Fd src(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!src) return Reused::fetch_instead;
    struct stat st {};
    if (::fstat(src.get(), &st) != 0) return cannot(errno_text(errno));
    Fd dst(::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!dst) return fail(path_error(target, errno));
    // The copy is checked as it is made: the source may have changed since it was planned.
    auto copied = copy_and_hash(src.get(), dst.get());
    if (!copied) return cannot(copied.error());
    if (copied->sha256 != f.sha256) {
      dst.reset();
      ::unlink(target.c_str());
      return Reused::fetch_instead;
    }
    if (::fchmod(dst.get(), st.st_mode & 07777) != 0) return cannot(errno_text(errno));
    if (auto ok = seal(dst, f, target); !ok) return fail(ok.error());
    return Reused::done;
  }

  Result<Fetching> open_fetch(const DepotFile& f, const fs::path& target) {
    Fetching job;
    job.out = Fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!job.out) return fail(path_error(target, errno));
    job.writer = std::make_unique<BodyWriter>(job.out.get(), f.bytes);
    return job;
  }

  Status finish_fetch(Fetching& job, const DepotFile& f, const fs::path& target, const std::string& url,
                      const net::BytesReply& reply) {
    BodyWriter& writer = *job.writer;
    if (writer.write_error()) return fail(path_error(target, reply.message));
    if (!reply.ok && !writer.overflow()) return fail("could not fetch " + url + ": " + reply.message);
    if (auto ok = writer.flush(); !ok) return fail(path_error(target, ok.error()));
    const std::string actual = writer.digest();
    if (actual != f.sha256) return fail(mismatch(f, actual));
    return seal(job.out, f, target);
  }

  // The client's own cap sits above ours, so a long body always ends in our sink with the first
  // byte too many, and then in a hash mismatch.
  static std::size_t cap_for(const DepotFile& f) { return static_cast<std::size_t>(f.bytes) + 1 + (1u << 20); }

  bool cancelled() const { return options.cancel != nullptr && options.cancel->cancelled(); }

  Status fetch_local(const std::vector<std::size_t>& order) {
    for (std::size_t i : order) {
      if (cancelled()) return fail(kCancelledText);
      const DepotFile& f = depot.files[i];
      const fs::path target(targets[i]);
      auto job = open_fetch(f, target);
      if (!job) return fail(job.error());
      const std::string url = file_url(depot.root, f.path);
      BodyWriter& writer = *job->writer;
      net::BytesReply reply = read_local(url, [&writer](std::string_view block) { return writer.take(block); });
      if (auto ok = finish_fetch(*job, f, target, url, reply); !ok) return ok;
      reporter.finish(i, false);
    }
    return {};
  }

  Status fetch_remote(const std::vector<std::size_t>& order) {
    std::vector<std::unique_ptr<Fetching>> running(order.size());
    std::string first_error;
    auto job = [&](std::size_t n) {
      const DepotFile& f = depot.files[order[n]];
      net::StreamJob out;
      auto opened = open_fetch(f, fs::path(targets[order[n]]));
      if (!opened) {
        // An empty URL fails at once; its `done` then stops the batch with this error.
        if (first_error.empty()) first_error = opened.error();
        out.sink = [](std::string_view) -> Status { return fail("not started"); };
        return out;
      }
      running[n] = std::make_unique<Fetching>(std::move(*opened));
      BodyWriter* writer = running[n]->writer.get();
      out.url = file_url(depot.root, f.path);
      out.sink = [writer](std::string_view block) { return writer->take(block); };
      out.max_bytes = cap_for(f);
      return out;
    };
    auto done = [&](std::size_t n, net::BytesReply reply) {
      if (!first_error.empty()) return false;
      const std::size_t i = order[n];
      std::unique_ptr<Fetching> fetching = std::move(running[n]);
      if (!fetching) {
        first_error = "could not fetch " + file_url(depot.root, depot.files[i].path) + ": " + reply.message;
        return false;
      }
      auto ok = finish_fetch(*fetching, depot.files[i], fs::path(targets[i]), file_url(depot.root, depot.files[i].path),
                             reply);
      if (!ok) {
        first_error = ok.error();
        return false;
      }
      reporter.finish(i, false);
      return true;
    };
    std::function<void()> tick;
    if (options.on_bytes) {
      tick = [&] {
        std::uint64_t bytes = reporter.finished_bytes();
        for (const auto& r : running) {
          if (r) bytes += std::min<std::uint64_t>(r->writer->received(), depot.total_bytes);
        }
        options.on_bytes(std::min(bytes, depot.total_bytes), depot.total_bytes);
      };
    }
    client.get_streams(order.size(), options.parallel, job, done, tick);
    if (!first_error.empty()) return fail(first_error);
    return {};
  }

  Status run(const fs::path& staging_real) {
    std::unordered_set<std::string> made;
    targets.reserve(depot.files.size());
    for (const DepotFile& f : depot.files) {
      auto target = resolve_in_real(f.path, staging_real);
      if (!target) return fail(target.error());
      if (auto ok = make_parents(*target, made); !ok) return ok;
      targets.push_back(target->native());
    }
    std::vector<std::size_t> fetch;
    for (std::size_t i = 0; i < depot.files.size(); ++i) {
      const DepotFile& f = depot.files[i];
      if (cancelled()) return fail(kCancelledText);
      auto source = plan.sources.find(f.sha256);
      if (source == plan.sources.end()) {
        fetch.push_back(i);
        continue;
      }
      auto reused = reuse(f, source->second, fs::path(targets[i]));
      if (!reused) return fail(reused.error());
      if (*reused == Reused::fetch_instead) {
        fetch.push_back(i);
      } else {
        reporter.finish(i, true);
      }
    }
    if (fetch.empty()) return {};
    if (depot.root.starts_with("file://")) return fetch_local(fetch);
    return fetch_remote(fetch);
  }
};

// Bytes the install may write: everything but the files a killed install left, which are linked.
std::uint64_t bytes_to_write(const Depot& depot, const ReusePlan& plan, const fs::path& slug_dir) {
  std::uint64_t need = kSpaceMargin;
  for (const DepotFile& f : depot.files) {
    need += kSpacePerFile;
    auto source = plan.sources.find(f.sha256);
    if (source != plan.sources.end() && inside(source->second, slug_dir) &&
        fs::path(source->second).lexically_relative(slug_dir).begin()->native().starts_with(".")) {
      continue;
    }
    need += f.bytes;
  }
  return need;
}

}  // namespace

Result<fs::path> install_build(const Depot& depot, const fs::path& install_root, net::OriginClient& client,
                               const ReusePlan& plan, const InstallProgress& progress, const InstallOptions& options) {
  if (auto where = build_location(depot.slug, depot.build); !where) return fail(where.error());
  const Result<std::string>& digest = depot.digest;
  if (!digest) return fail(digest.error());

  std::error_code ec;
  fs::path root = install_root.is_absolute() ? install_root : fs::absolute(install_root, ec);
  if (ec) return fail(path_error(install_root, ec.message()));
  const fs::path target = build_dir(root, depot.slug, depot.build);
  const fs::path slug_dir = target.parent_path();
  if (slug_dir.empty() || !target.has_parent_path()) return fail("bad install root");
  if (auto ok = check_free_space(slug_dir, bytes_to_write(depot, plan, slug_dir)); !ok) return fail(ok.error());
  if (auto ok = make_dirs(slug_dir); !ok) return fail(path_error(slug_dir, ok.error()));

  Staging staging(slug_dir);
  if (auto ok = staging.create(depot.slug, depot.build); !ok) return fail(ok.error());
  auto staging_real = real_path(staging.path());
  if (!staging_real) return fail(staging_real.error());

  // The client stops its transfers when the token is raised; it is handed back without one.
  struct CancelTransfers {
    net::OriginClient& client;
    bool set;
    ~CancelTransfers() {
      if (set) client.set_cancel(nullptr);
    }
  } cancel_transfers{client, options.cancel != nullptr};
  if (options.cancel != nullptr) client.set_cancel(options.cancel);

  Installer installer{depot, client, plan, options, staging, Reporter(depot, progress), {}, {}};
  auto ran = installer.run(*staging_real);
  if (options.cancel != nullptr && options.cancel->cancelled()) {
    // What is finished stays for the next attempt; a half-written file is only a file that
    // fails its hash there and is fetched again.
    staging.keep();
    return fail(kCancelledText);
  }
  if (!ran) return fail(ran.error());
  if (auto ok = write_receipt(depot, depot.root, *digest, staging.path()); !ok) return fail(ok.error());
  if (auto ok = make_durable(staging.path()); !ok) return fail(ok.error());

  // From here on a failure leaves the staging directory where it is.
  staging.keep();
  if (auto ok = move_into_place(staging.path(), target); !ok) return fail(ok.error());
  sync_directory(slug_dir);
  staging.remove_reclaimed();
  return target;
}

}  // namespace vey::depot
