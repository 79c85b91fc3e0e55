// Encrypting one 4096-byte page in mode 0 with each algorithm of the encryption
// layer: keying a new cipher for every call (EncryptBufferUncached) against the
// key schedule cached in the settings (EncryptBuffer, what the engine uses),
// with a password key and with a raw key. Then Rijndael-256 in modes 0 and 1
// as the disk engine uses it: a new page image encrypted, decrypted, the same
// image encrypted again, and a map-page write (the image encrypted, then that
// ciphertext encrypted again by the page write).
#include <benchmark/benchmark.h>

#include <cstring>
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
    uint32_t serial = 0;
    for (auto _ : state) {
        // A new image each time, as a page write brings.
        std::memcpy(page.data(), &++serial, sizeof serial);
        if (cached)
            qvx::EncryptBuffer(info, page.data(), kPage);
        else
            qvx::EncryptBufferUncached(info, page.data(), kPage);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPage);
}

enum class Use { Encrypt, Decrypt, SameImage, MapPageWrite };

void EnginePage(benchmark::State& state, uint8_t mode, Use use) {
    qvx::TQVXCryptoInfo info = Settings(qvx::craRijndael_256, true);
    info.CryptoMode = mode;
    std::vector<uint8_t> page(kPage, 0x5A), work(kPage);
    uint32_t serial = 0;
    for (auto _ : state) {
        // A new image each time (its first bytes change) unless the same is wanted.
        if (use != Use::SameImage) std::memcpy(page.data(), &++serial, sizeof serial);
        std::memcpy(work.data(), page.data(), kPage);
        if (use == Use::Decrypt) {
            qvx::DecryptBuffer(info, work.data(), kPage);
        } else {
            qvx::EncryptBuffer(info, work.data(), kPage);
            if (use == Use::MapPageWrite) qvx::EncryptBuffer(info, work.data(), kPage);
        }
        benchmark::DoNotOptimize(work.data());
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
    const char* const uses[] = {"encrypt", "decrypt", "same_image", "map_page_write"};
    for (uint8_t mode : {qvx::acmCTS, qvx::acmCBC})
        for (int use = 0; use < 4; ++use) {
            std::string name =
                std::string("Engine/Rijndael_256/mode") + std::to_string(mode) + "/" + uses[use];
            benchmark::RegisterBenchmark(name.c_str(), EnginePage, mode, static_cast<Use>(use));
        }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
