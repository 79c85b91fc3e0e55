/*
 * Keeps a component's encryption settings in memory and moves them to and from a TQVXCryptoInfo
 * record. SetPassword, SetKeySize, Assign and LoadFromCryptoInfo all drop the old password through
 * WipePassword before a new one goes in. The key buffer is full length from construction on,
 * however many bytes KeySize counts.
 */
#include "engine/access/database_crypto_settings.h"

#include <cstring>

#include "engine/foundation/exception.h"

namespace qvx {

TQVXCryptoParamsEditor::TQVXCryptoParamsEditor()
    : key_(static_cast<size_t>(kCryptoKeyBytes)), password_(kDefaultCryptoPassword) {}

// The initialisation vector and KeySize are plain members that would leave their bytes behind, so
// they are zeroed by hand along with the key.
TQVXCryptoParamsEditor::~TQVXCryptoParamsEditor() {
    SecureZero(key_.data(), key_.size());
    SecureZero(&keySize_, sizeof keySize_);
    SecureZero(initVector_.data(), initVector_.size());
    WipePassword();
}

// The overwrite has to come before clear(), while the buffer still knows its length.
void TQVXCryptoParamsEditor::WipePassword() noexcept {
    // An empty buffer may have no storage at all.
    if (!password_.empty()) std::memset(password_.data(), 0xFF, password_.size());
    password_.clear();
}

void TQVXCryptoParamsEditor::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TQVXCryptoParamsEditor*>(&source);
    // The self test matters: without it WipePassword would empty the very password that is copied
    // below.
    if (!other || other == this) return;
    WipePassword();
    key_ = other->key_;
    keySize_ = other->keySize_;
    initVector_ = other->initVector_;
    password_ = other->password_;
    CryptoAlgorithm = other->CryptoAlgorithm;
    CryptoMode = other->CryptoMode;
    UseInitVector = other->UseInitVector;
}

void TQVXCryptoParamsEditor::SetKeySize(int16_t value) {
    if (value < 0 || value > kCryptoKeyBytes)
        throw EQVXException::CreateFmt(
            10720, "Error setting Key, invalid KeySize = %d. KeySize should be >= 0 and < %d",
            static_cast<int32_t>(value), kCryptoKeyBytes);
    keySize_ = value;
    // A caller that sets both must set KeySize first and the password second, or the password is
    // lost here.
    WipePassword();
}

void TQVXCryptoParamsEditor::SetPassword(std::string_view password) {
    // Copied first: the text may be a view of the password being replaced.
    SecretBuffer next(password);
    WipePassword();
    password_ = std::move(next);
}

void TQVXCryptoParamsEditor::LoadFromCryptoInfo(const TQVXCryptoInfo& info) {
    UseInitVector = info.UseInitVector;
    // Key() promises a fixed length, so a 60-byte key is cut to 56 bytes and a 16-byte one is
    // brought back to 56 by the resize.
    key_.assign(info.Key.data(), std::min<size_t>(info.Key.size(), kCryptoKeyBytes));
    key_.resize(kCryptoKeyBytes);
    keySize_ = static_cast<int16_t>(info.KeySize);
    std::memcpy(initVector_.data(), info.InitVector, initVector_.size());
    WipePassword();
    password_.assign(info.Password.data(), info.Password.size());
    // Tested before the cast so the enum field stays in range. A record with algorithm 13 keeps
    // the present cipher, though its key and password have already been taken.
    if (info.CryptoAlgorithm < kCryptoAlgorithmCount)
        CryptoAlgorithm = static_cast<TQVXCryptoAlgorithm>(info.CryptoAlgorithm);
    if (info.CryptoMode <= acmOFB) CryptoMode = static_cast<TQVXCryptoMode>(info.CryptoMode);
}

void TQVXCryptoParamsEditor::SaveToCryptoInfo(TQVXCryptoInfo& info) const {
    info.UseInitVector = UseInitVector;
    info.Key.assign(key_.data(), key_.size());
    info.KeySize = static_cast<uint16_t>(keySize_);
    std::memcpy(info.InitVector, initVector_.data(), initVector_.size());
    info.Password.assign(password_.data(), password_.size());
    // Both are in range: the fields are typed, and LoadFromCryptoInfo takes
    // only values in range.
    info.CryptoAlgorithm = CryptoAlgorithm;
    info.CryptoMode = CryptoMode;
}

}  // namespace qvx
