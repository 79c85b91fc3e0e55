/*
 * Carries the editors' values into a session before it is used and brings the session's values
 * back afterwards. Lock settings travel only towards the session.
 */
#include "engine/access/database_settings_session.h"

namespace qvx {

void FillSessionSettings(const TQVXLockParamsEditor& lockParams, const TQVXOptionsEditor& options,
                         const TQVXCryptoParamsEditor& cryptoParams, TQVXBaseSession& session) {
    // The session's fields are passed by reference and filled in place.
    lockParams.GetLockParams(session.RetryCount, session.Delay);
    options.GetOptions(session.MaxSessionCount, session.PageSize, session.ExtentPageCount,
                       session.RandomSearchRetryCount);
    cryptoParams.SaveToCryptoInfo(session.CryptoInfo);
}

void ReadBackSessionSettings(const TQVXBaseSession& session, TQVXOptionsEditor& options,
                             TQVXCryptoParamsEditor& cryptoParams) {
    options.SetOptions(session.MaxSessionCount, session.PageSize, session.ExtentPageCount,
                       session.RandomSearchRetryCount);
    // Replaces the editor's key and password with the session's, wiping the old password.
    cryptoParams.LoadFromCryptoInfo(session.CryptoInfo);
}

}  // namespace qvx
