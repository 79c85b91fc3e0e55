/*
 * Copies network, connection and backup settings between editors of the same kind. The network
 * editors compare exact types, while the connection and backup editors also accept derived
 * sources. Nested editors are copied through their own Assign, so each applies its own test and
 * wiping.
 */
#include "engine/access/database_held_settings.h"

#include <typeinfo>

namespace qvx {

void TQVXNetworkSettingsEditor::Assign(const TPersistent& source) {
    // typeid compares the run-time classes, so a client editor given to a plain network editor is
    // ignored although it derives from it. Equal types also make the static_cast below valid.
    if (typeid(source) != typeid(*this)) return;
    CopyNetworkValues(static_cast<const TQVXNetworkSettingsEditor&>(source));
}

// Shared by both network editors, which test the source first. A field added to the base class
// must be added here too, or both will silently fail to copy it.
void TQVXNetworkSettingsEditor::CopyNetworkValues(const TQVXNetworkSettingsEditor& other) {
    packetSize_ = other.packetSize_;
    MaxThreadCount = other.MaxThreadCount;
    ConnectionParamsTunning = other.ConnectionParamsTunning;
    TestPacketCount = other.TestPacketCount;
    DisconnectRetryCount = other.DisconnectRetryCount;
    DisconnectDelay = other.DisconnectDelay;
    CommandRetryCount = other.CommandRetryCount;
    ReceiveTimeOut = other.ReceiveTimeOut;
    ReceiveSleep = other.ReceiveSleep;
    MinSendTimeOut = other.MinSendTimeOut;
    SendTimeOut = other.SendTimeOut;
    WaitForSendSleep = other.WaitForSendSleep;
    ResendDelay = other.ResendDelay;
    RequestDelay = other.RequestDelay;
    WaitForTimeOut = other.WaitForTimeOut;
    ThreadsTerminateDelay = other.ThreadsTerminateDelay;
    StartReceiveTimeOut = other.StartReceiveTimeOut;
}

void TQVXNetworkSettingsEditor::SetPacketSize(int32_t value) {
    // Both limits are accepted. Nothing is clamped: 127 or 65508 leaves the present size in place.
    if (value >= kMinPacketSize && value <= kMaxPacketSize) packetSize_ = value;
}

void TQVXClientNetworkSettingsEditor::Assign(const TPersistent& source) {
    if (typeid(source) != typeid(*this)) return;
    const auto& other = static_cast<const TQVXClientNetworkSettingsEditor&>(source);
    CopyNetworkValues(other);
    ConnectRetryCount = other.ConnectRetryCount;
    ConnectDelay = other.ConnectDelay;
    UseServerSettings = other.UseServerSettings;
}

void TQVXConnectionParamsEditor::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TQVXConnectionParamsEditor*>(&source);
    if (!other || other == this) return;
    RemoteHost = other->RemoteHost;
    RemotePort = other->RemotePort;
    LocalPort = other->LocalPort;
    DatabaseName = other->DatabaseName;
    CompressionAlgorithm = other->CompressionAlgorithm;
    CompressionMode = other->CompressionMode;
    ServerID = other->ServerID;
    // The crypto editor's copy assignment is deleted, so Assign is the way to copy it.
    // NetworkSettings is a client editor by value on both sides, so its exact type test passes.
    CryptoParams.Assign(other->CryptoParams);
    NetworkSettings.Assign(other->NetworkSettings);
}

void TQVXBackupParamsEditor::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TQVXBackupParamsEditor*>(&source);
    // Leaves before any field is touched. No self test is needed below, since plain values survive
    // being assigned to themselves and CryptoParams.Assign returns at once for itself.
    if (!other) return TPersistent::Assign(source);
    BlockSize = other->BlockSize;
    Description = other->Description;
    CompressionAlgorithm = other->CompressionAlgorithm;
    CompressionMode = other->CompressionMode;
    CryptoParams.Assign(other->CryptoParams);
}

}  // namespace qvx
