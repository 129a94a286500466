// Finding a program in PATH without a shell, shared by the session start
// and the clipboard server's desktop tools.
#ifndef TELLWICK_DESKTOP_OS2_PROGRAM_PATH_INTERNAL_H
#define TELLWICK_DESKTOP_OS2_PROGRAM_PATH_INTERNAL_H

#include <string>

namespace os2 {

// The first executable regular file called `name` in the directories of
// PATH (a default list when PATH is unset), or "" when there is none. An
// empty entry means the current directory unless `absolute_dirs_only`, which
// skips every entry that does not start with a slash.
std::string find_program(const std::string &name, bool absolute_dirs_only);

}  // namespace os2

#endif
