#include "engine/storage/session.h"

#include <typeinfo>

#include "engine/foundation/exception.h"
#include "platform/os/secret.h"

namespace qvx {

void WipeCryptoInfo(TQVXCryptoInfo& info) {
    info.Password.clear();
    SecureZero(info.Key.data(), info.Key.size());
    info.Key.resize(kCryptoKeyBytes);
    info.KeySize = 0;
    SecureZero(info.InitVector, sizeof info.InitVector);
    info.CryptoAlgorithm = craNone;
    info.CryptoMode = acmCTS;
    info.UseInitVector = false;
    // Drops the keyed cipher, whose key schedule wipes itself.
    info.CipherCache = TQVXCipherCacheSlot();
}

TQVXBaseSession::~TQVXBaseSession() {
    WipeSecrets();
}

void TQVXBaseSession::WipeSecrets() noexcept {
    try {
        WipeCryptoInfo(CryptoInfo);
        WipeCryptoInfo(ConnectParams.CryptoInfo);
    } catch (...) {
        // Only the re-sizing of a wiped key can allocate; the secrets are wiped by then.
    }
    SecureZero(ConnectParams.Text.data(), ConnectParams.Text.size());
    ConnectParams.Text.clear();
    ConnectParams.Text.shrink_to_fit();
}

void TQVXBaseSession::CreateDatabase() {
    throw EQVXException(10888, "Error - operation is not supported");
}

void TQVXBaseSession::ReservedOperation() {
    throw EQVXException(10889, "Error - operation is not supported");
}

void TQVXBaseSession::ReservedOperation(std::string_view) {
    throw EQVXException(10890, "Error - operation is not supported");
}

TQVXSessionNamedObjectSequenceValue* TQVXBaseSession::FindSequenceValue(
    std::string_view name) const {
    // No class derives from the sequence value's: comparing the dynamic type
    // finds it without a search of the class tree (asked for every row an
    // auto-increment field gets).
    for (const auto& object : NamedObjects)
        if (object->Name == name && typeid(*object) == typeid(TQVXSessionNamedObjectSequenceValue))
            return static_cast<TQVXSessionNamedObjectSequenceValue*>(object.get());
    return nullptr;
}

void TQVXBaseSession::SetSequenceValue(std::string_view name, int64_t value) {
    if (auto* existing = FindSequenceValue(name)) {
        existing->Value = value;
        return;
    }
    NamedObjects.push_back(
        std::make_unique<TQVXSessionNamedObjectSequenceValue>(std::string(name), value));
}

}  // namespace qvx
