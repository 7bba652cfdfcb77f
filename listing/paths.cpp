/*
 * Rebuilds a path from left to right with the spelling found on disk. A component is first probed
 * as written, and its directory is scanned only when that probe misses. No state outlives a call,
 * so each lookup reads the disk afresh.
 */
#include "listing/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/text.h"

namespace dex {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink still counts as an existing entry.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string JoinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::vector<std::string> EntriesMatchingNoCase(const std::string& dir, std::string_view name) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return found;
  while (const dirent* e = ::readdir(d)) {
    if (EqualsNoCaseAscii(e->d_name, name)) found.emplace_back(e->d_name);
  }
  ::closedir(d);
  // readdir promises no order; sorting makes the front() that FindPathNoCase takes repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

std::string FindPathNoCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::string resolved;
  std::size_t pos = 0;
  if (path[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  bool lost = false;  // a component matched nothing: keep the rest as written
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    std::size_t end = slash == std::string::npos ? path.size() : slash;
    std::string part = path.substr(pos, end - pos);
    std::string use = part;
    if (!lost && !part.empty() && part != "." && part != "..") {
      std::string exact = resolved + part;
      if (!Exists(exact)) {
        // Earlier components are already corrected in resolved, so the scan opens a real
        // directory: /SRV/BBS can scan "/" and then "/srv/".
        auto matches = EntriesMatchingNoCase(resolved.empty() ? "." : resolved, part);
        if (matches.empty()) {
          lost = true;
        } else {
          use = matches.front();
        }
      }
    }
    resolved += use;
    if (slash == std::string::npos) break;
    resolved += '/';
    pos = slash + 1;
  }
  return resolved;
}

}  // namespace dex
