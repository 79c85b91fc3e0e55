// Files a program keeps beside a main file that several users may share (the
// rollback journal and the heats' lock file beside a database file, the
// settings beside it): whoever may read and write the main file must be able
// to read and write its companions too, whichever user made them and
// whatever that user's umask was.
//
// A companion made here takes the main file's read and write bits (owner,
// group, others; never execute or special bits) and the main file's group
// when this user may give it (a member of that group, or the superuser);
// otherwise it keeps the group the folder gave it (its own group in a
// folder whose setgid bit is set, else the maker's). Until it has them it
// is mode 0600, so it is never open wider than the main file.
// A companion that exists already is opened as it is: its owner set its
// modes, and only its owner may change them.
#pragma once

#include <sys/types.h>

#include <string>

namespace qvx {

// Opens path with access (O_RDONLY, O_WRONLY or O_RDWR, with O_TRUNC or
// O_APPEND when wanted; O_CLOEXEC is added), making it when it is missing.
// A file made here takes the access of mainFile as said above; when mainFile
// cannot be asked (it does not exist), it is made with fallbackMode less the
// umask. made, when given, tells whether the file was made by this call. -1
// with errno set when the file can neither be opened nor made.
int OpenCompanionFile(const std::string& path, int access, const std::string& mainFile,
                      mode_t fallbackMode, bool* made = nullptr);

}  // namespace qvx
