// The editors of a database component that only hold and copy their values:
// the network settings, the connection parameters and the backup parameters.
// Nothing in this engine reads them (it has no network layer and no backup
// operation); they keep what a program sets so that it can be copied and read
// back.
#pragma once

#include <cstdint>
#include <string>

#include "engine/access/database_crypto_settings.h"
#include "engine/foundation/compression.h"
#include "platform/data/component.h"

namespace qvx {

class TQVXNetworkSettingsEditor : public TPersistent {
  public:
    static constexpr int32_t kMinPacketSize = 128;
    static constexpr int32_t kMaxPacketSize = 65507;

    std::string ClassName() const override { return "TQVXNetworkSettingsEditor"; }
    // From an editor of exactly this class copies every value; any other
    // source is ignored.
    void Assign(const TPersistent& source) override;

    int32_t PacketSize() const { return packetSize_; }
    // Takes 128 to 65,507; any other value is ignored.
    void SetPacketSize(int32_t value);

    int32_t MaxThreadCount = 100;
    bool ConnectionParamsTunning = false;
    int32_t TestPacketCount = 8;
    int32_t DisconnectRetryCount = 10;
    int32_t DisconnectDelay = 3000;
    int32_t CommandRetryCount = 10;
    int32_t ReceiveTimeOut = 600000;
    int32_t ReceiveSleep = 1;
    int32_t MinSendTimeOut = 60000;
    int32_t SendTimeOut = 180000;
    int32_t WaitForSendSleep = 0;
    int32_t ResendDelay = 6000;
    int32_t RequestDelay = 5000;
    int32_t WaitForTimeOut = 120000;
    int32_t ThreadsTerminateDelay = 30000;
    int32_t StartReceiveTimeOut = 1800000;

  protected:
    void CopyNetworkValues(const TQVXNetworkSettingsEditor& other);

  private:
    int32_t packetSize_ = 8192;
};

class TQVXClientNetworkSettingsEditor : public TQVXNetworkSettingsEditor {
  public:
    std::string ClassName() const override { return "TQVXClientNetworkSettingsEditor"; }
    // From another client editor: every value, its own three included.
    void Assign(const TPersistent& source) override;

    int32_t ConnectRetryCount = 10;
    int32_t ConnectDelay = 60000;
    bool UseServerSettings = true;
};

class TQVXConnectionParamsEditor : public TPersistent {
  public:
    std::string ClassName() const override { return "TQVXConnectionParamsEditor"; }
    // From another connection editor: every value, and the crypto and network
    // editors through their own Assign; any other source is ignored.
    void Assign(const TPersistent& source) override;

    std::string RemoteHost = "127.0.0.1";
    int32_t RemotePort = 12007;
    int32_t LocalPort = 12008;
    std::string DatabaseName = "QuorvexDB";
    TCompressionAlgorithm CompressionAlgorithm = caNone;
    uint8_t CompressionMode = 1;
    TQVXCryptoParamsEditor CryptoParams;
    int32_t ServerID = 0;
    TQVXClientNetworkSettingsEditor NetworkSettings;
};

class TQVXBackupParamsEditor : public TPersistent {
  public:
    std::string ClassName() const override { return "TQVXBackupParamsEditor"; }
    // From another backup editor: BlockSize, Description, CompressionAlgorithm,
    // CompressionMode and the crypto editor through its Assign; any other
    // source is the framework's conversion error.
    void Assign(const TPersistent& source) override;

    TCompressionAlgorithm CompressionAlgorithm = caNone;
    uint8_t CompressionMode = 1;
    TQVXCryptoParamsEditor CryptoParams;
    std::string Description;
    int32_t BlockSize = 102400;
};

}  // namespace qvx
