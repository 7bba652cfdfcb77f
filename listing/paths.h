// Path lookup without regard to letter case, as DOS users and DOS-made files expect: the
// builder is given "/SRV/BBS/PCB.LST" and opens /srv/bbs/pcb.lst; the door finds DIALDEX.RND
// copied from DOS (drivers/files.h ResolvePath, which also takes backslashes as separators).
// The one such lookup of both programs. File system only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dex {

// Resolves each component of path in turn: the component as written when that entry exists,
// else the one entry of the directory that matches it without regard to case (the first in
// byte order when several do). When a component matches nothing, the rest is kept as written,
// so the result names what a create would make. "." and ".." and empty components are kept.
std::string FindPathNoCase(const std::string& path);

// The names in directory dir that equal name without regard to case, in byte order (the exact
// name included when it exists). An unreadable directory gives none.
std::vector<std::string> EntriesMatchingNoCase(const std::string& dir, std::string_view name);

// dir + "/" + name, or name alone when dir is empty.
std::string JoinPath(const std::string& dir, std::string_view name);

}  // namespace dex
