// How a database component's settings editors meet its local session: the
// lock, options and crypto settings fill a new session before it connects,
// and after the connect the options and crypto editors take back the values
// of the open file (as they are, without the options' clamps).
#pragma once

#include "engine/access/database_crypto_settings.h"
#include "engine/access/database_settings.h"
#include "engine/storage/session.h"

namespace qvx {

// RetryCount and Delay, the four options and a copy of the crypto settings.
void FillSessionSettings(const TQVXLockParamsEditor& lockParams, const TQVXOptionsEditor& options,
                         const TQVXCryptoParamsEditor& cryptoParams, TQVXBaseSession& session);

// MaxSessionCount, PageSize, ExtentPageCount, RandomSearchRetryCount and the
// session's encryption settings.
void ReadBackSessionSettings(const TQVXBaseSession& session, TQVXOptionsEditor& options,
                             TQVXCryptoParamsEditor& cryptoParams);

}  // namespace qvx
