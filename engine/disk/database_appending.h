// A database carried at the end of another file (on Linux any file can be
// the host): the copy of a host with a database file appended. The database
// is then found in the copy by the signature scan.
#pragma once

#include <string>

namespace qvx {

// Writes outputFileName as a copy of the host followed by the whole database
// file. The host is read with sharing allowed, the database with exclusive
// sharing, so the copy fails while anybody has the database open. An output
// file that is the host or the database itself, which creating the output
// would empty, is refused (11336) before anything is written.
void AppendDatabaseToFile(const std::string& hostFileName, const std::string& outputFileName,
                          const std::string& databaseFileName,
                          const std::u16string& databaseWideFileName);

}  // namespace qvx
