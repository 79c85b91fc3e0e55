// The password the results database file is encrypted with. Without
// --password-file it is the application's default, so that files made with
// it open; a password file gives another. The password lives only in secret
// buffers: the data module hands it to the database component for the
// connect and wipes it there right after (data_module.h). It is never shown,
// logged or written anywhere, Settings.ini included.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/secret.h"

namespace qvx::app {

// The default password of the results database.
inline constexpr std::string_view kDefaultDatabasePassword = "tulvamor";

// The password of a password file: its bytes without one trailing line end
// (LF or CR LF). Refused with EAppError, before anything is read, when the
// file is no regular file or its group or others may read it; also refused
// when it is empty, larger than 4 KiB, or holds a NUL byte.
SecretBuffer ReadPasswordFile(const std::string& path);

// The password file's password, or the default one when path is empty.
SecretBuffer DatabasePassword(const std::string& passwordFile);

}  // namespace qvx::app
