#include "vey/depot/installed.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "vey/vault/sha256.h"

namespace vey::depot {
namespace fs = std::filesystem;

Status remove_build(const fs::path& dir) {
  struct stat st {};
  const fs::path receipt = dir / kReceiptName;
  if (::stat(receipt.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(dir.string() + " has no install receipt — refusing to delete it");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return fail(dir.string() + ": " + ec.message());
  return {};
}

bool VerifyReport::passed() const { return !receipt_error && missing.empty() && changed.empty(); }

std::string VerifyReport::summary() const {
  if (receipt_error) return *receipt_error;
  if (passed()) return std::to_string(files) + " files, every hash matches";
  std::string out;
  auto add = [&out](std::size_t n, std::string_view what) {
    if (n == 0) return;
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + " " + std::string(what);
  };
  add(missing.size(), "missing");
  add(changed.size(), "changed");
  add(not_in_depot.size(), "not in the depot");
  return out;
}

VerifyReport verify_build(const InstalledBuild& build) {
  VerifyReport report;
  report.slug = build.slug;
  report.build = build.build;
  auto receipt = read_receipt(build.dir);
  if (!receipt) {
    report.receipt_error = receipt.error();
    return report;
  }
  std::set<std::string> listed;
  const std::string dir = build.dir.string();
  if (const Json* files = member(*receipt, "files"); files && files->is_array()) {
    for (const Json& f : *files) {
      if (!f.is_object()) continue;
      std::string path = string_member(f, "path").value_or("");
      std::string sha = string_member(f, "sha256").value_or("");
      listed.insert(path);
      const std::string full = dir + "/" + path;
      struct stat st {};
      if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        report.missing.push_back(path);
        continue;
      }
      auto actual = vault::sha256_file_hex(full);
      if (!actual || *actual != sha) report.changed.push_back(path);
    }
  }
  report.files = listed.size();

  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(build.dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::string rel = it->path().lexically_relative(build.dir).generic_string();
    if (rel != kReceiptName && !listed.contains(rel)) report.not_in_depot.push_back(std::move(rel));
  }
  std::ranges::sort(report.not_in_depot);
  return report;
}

std::vector<InstalledBuild> superseded_builds(const std::vector<InstalledBuild>& scanned,
                                              const InstalledBuild& newest) {
  std::vector<InstalledBuild> out;
  for (const InstalledBuild& b : scanned) {
    if (b.slug == newest.slug && b.build != newest.build) out.push_back(b);
  }
  return out;
}

}  // namespace vey::depot
