// Encrypting one 4096-byte page in mode 0 with each algorithm of the encryption
// layer: keying a new cipher for every call (EncryptBufferUncached) against the
// key schedule cached in the settings (EncryptBuffer, what the engine uses),
// with a password key and with a raw key.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/foundation/encryption.h"

namespace {

constexpr int32_t kPage = 4096;

const char* const kNames[] = {"",
                              "Rijndael_128",
                              "Rijndael_256",
                              "Blowfish",
                              "Twofish_128",
                              "Twofish_256",
                              "Square",
                              "DES_Single_8",
                              "DES_Double_8",
                              "DES_Double_16",
                              "DES_Triple_8",
                              "DES_Triple_16",
                              "DES_Triple_24"};

qvx::TQVXCryptoInfo Settings(uint8_t algorithm, bool password) {
    qvx::TQVXCryptoInfo info;
    info.CryptoAlgorithm = algorithm;
    info.CryptoMode = qvx::acmCTS;
    if (password) {
        info.SetPassword("athletics results");
    } else {
        std::vector<uint8_t> key(qvx::kCryptoKeyBytes, 0x33);
        info.SetKey(key.data(), qvx::kCryptoKeyBytes);
    }
    return info;
}

void Page(benchmark::State& state, uint8_t algorithm, bool password, bool cached) {
    const qvx::TQVXCryptoInfo info = Settings(algorithm, password);
    std::vector<uint8_t> page(kPage, 0x5A);
    for (auto _ : state) {
        if (cached)
            qvx::EncryptBuffer(info, page.data(), kPage);
        else
            qvx::EncryptBufferUncached(info, page.data(), kPage);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPage);
}

const int kRegistered = [] {
    for (uint8_t a = 1; a <= 12; ++a)
        for (bool password : {true, false})
            for (bool cached : {false, true}) {
                std::string name = std::string(kNames[a]) + (password ? "/password" : "/key") +
                                   (cached ? "/cached" : "/uncached");
                benchmark::RegisterBenchmark(name.c_str(), Page, a, password, cached);
            }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
