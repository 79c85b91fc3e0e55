// The encryption settings editor of a database component: cipher, chaining
// mode, key size, password, the switch for the initialisation vector, and the
// key and initialisation vector themselves (not published).
//
// Secrets: the key and password live in SecretBuffers. Wherever the editor
// drops a password it first overwrites every character with 0xFF, then the
// buffer wipes itself with zeros as it is released. The destructor wipes the
// key, KeySize, the initialisation vector and the password.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/encryption.h"
#include "platform/data/component.h"
#include "platform/os/secret.h"

namespace qvx {

// The password a new crypto editor holds until it is given another one.
inline constexpr std::string_view kDefaultCryptoPassword = "QVXlanterns";

class TQVXCryptoParamsEditor : public TPersistent {
  public:
    static constexpr int16_t kDefaultKeySize = kCryptoKeyBytes;

    TQVXCryptoParamsEditor();
    ~TQVXCryptoParamsEditor() override;
    TQVXCryptoParamsEditor(const TQVXCryptoParamsEditor&) = delete;
    TQVXCryptoParamsEditor& operator=(const TQVXCryptoParamsEditor&) = delete;

    std::string ClassName() const override { return "TQVXCryptoParamsEditor"; }
    // From another crypto editor only (any other source is ignored): wipes the
    // own password, then copies key, KeySize, initialisation vector, password,
    // algorithm, mode and UseInitVector.
    void Assign(const TPersistent& source) override;

    TQVXCryptoAlgorithm CryptoAlgorithm = craNone;
    TQVXCryptoMode CryptoMode = acmCTS;
    bool UseInitVector = false;

    int16_t KeySize() const { return keySize_; }
    // Takes 0 to 56 and then wipes and empties the password; any other value
    // raises 10720 and changes nothing.
    void SetKeySize(int16_t value);

    const SecretBuffer& Password() const { return password_; }
    // Wipes the old password, then copies the new one.
    void SetPassword(std::string_view password);

    // Always kCryptoKeyBytes long.
    const SecretBuffer& Key() const { return key_; }
    const std::array<uint8_t, kCryptoInitVectorBytes>& InitVector() const { return initVector_; }

    // Takes UseInitVector, the key, KeySize (as it is, unchecked), the
    // initialisation vector and the password; the algorithm when the record's
    // is 0-12 and the mode when it is 0-3, else each stays as it was.
    void LoadFromCryptoInfo(const TQVXCryptoInfo& info);
    // Writes the same fields into the record.
    void SaveToCryptoInfo(TQVXCryptoInfo& info) const;

  private:
    // Overwrites every character with 0xFF, then releases the buffer (which
    // wipes it with zeros).
    void WipePassword() noexcept;

    SecretBuffer key_;
    int16_t keySize_ = kDefaultKeySize;
    std::array<uint8_t, kCryptoInitVectorBytes> initVector_{};
    SecretBuffer password_;
};

}  // namespace qvx
