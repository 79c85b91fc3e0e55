// Throughput of the library's ciphers (modes 0 and 4) and RIPEMD-128/256 over
// 4096-byte buffers, each beside Crypto++'s same primitive in the same run.
// Mode 0 is compared with Crypto++'s CBC (both chain serially), mode 4 with its
// ECB; the block-widened DES variants with the EDE cipher of the same key count.
// Rijndael with a 256-bit key also runs alone over 4096-byte pages in both
// directions of modes 0 and 1, on the AES-NI and the portable path.
#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include <string>
#include <vector>

#include "engine/cipher/cipher_family.h"
#include "engine/cipher/hash_family.h"

namespace {

// Registers pairs of cases that push one 4096-byte buffer through this library's cipher or hash
// and through the Crypto++ counterpart, and reports bytes per second. The case functions share a
// shape: buffers, key and cipher object are prepared before the loop, and the loop works on the
// same memory again and again. Pair and main put the cases together at run time, so their names
// and arguments come from loops rather than from macros. Registration has to be finished before
// RunSpecifiedBenchmarks is called.
constexpr size_t kBuffer = 4096;

// The key length comes from the class description, so a cipher always gets a key of the size it
// declares. Mode and key are set once, outside the clock. Encryption is in place, so the output of
// one iteration is the input of the next.
void Ours(benchmark::State& state, const qvx::TCipherClass* cls, uint8_t mode) {
    std::vector<uint8_t> buf(kBuffer, 0x5A), key(static_cast<size_t>(cls->context.keySize), 0x33);
    qvx::Ref<qvx::TCipher> c = qvx::CreateCipher(*cls);
    c->SetMode(mode);
    c->Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
    for (auto _ : state) {
        c->EncryptChained(buf.data(), buf.data(), static_cast<int32_t>(buf.size()));
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBuffer));
}

// Direction 1 encrypts, 0 decrypts, 2 encrypts twice over (the page and its
// ciphertext, both chains from the IV).
void RijndaelPage(benchmark::State& state, uint8_t mode, int direction, bool aesNi) {
    if (aesNi && !qvx::ProcessorHasAesNi()) return state.SkipWithError("no AES-NI");
    // The AES-NI choice is a global switch, not a property of one cipher. It is saved here and put
    // back after the loop, so that cases run later are not affected by this one.
    const bool original = qvx::RijndaelUsesAesNi();
    // Set before the cipher is created and given its key, so that the key setup and the pages run
    // under the same choice.
    qvx::SetRijndaelAesNi(aesNi);
    std::vector<uint8_t> buf(kBuffer, 0x5A), twice(kBuffer), key(32, 0x33);
    qvx::Ref<qvx::TCipher> c = qvx::CreateCipher(qvx::TCipher_Rijndael::kClass);
    c->SetMode(mode);
    c->Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
    for (auto _ : state) {
        // Called before each page and inside the clock, so its cost is part of the figure.
        c->Done();
        const auto n = static_cast<int32_t>(buf.size());
        if (direction == 1)
            c->EncryptChained(buf.data(), buf.data(), n);
        else if (direction == 0)
            c->DecryptChained(buf.data(), buf.data(), n);
        else
            c->EncryptChainedTwice(buf.data(), buf.data(), twice.data(), n);
        benchmark::DoNotOptimize(buf.data());
    }
    qvx::SetRijndaelAesNi(original);
    // Counts 4096 bytes an iteration for direction 2 as well, although it produces two outputs of
    // that size. Its rate is therefore per plain page and can be set beside the rate of direction
    // 1.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBuffer));
}

template <class Cipher>
void TheirsCbc(benchmark::State& state, size_t keyLength) {
    // The IV must be one cipher block long: 16 bytes for AES, 8 for DES. The buffer needs no
    // padding, as 4096 is a multiple of both.
    std::vector<uint8_t> buf(kBuffer, 0x5A), key(keyLength, 0x33), iv(Cipher::BLOCKSIZE, 0xFF);
    typename CryptoPP::CBC_Mode<Cipher>::Encryption e(key.data(), key.size(), iv.data());
    for (auto _ : state) {
        // The object keeps the last ciphertext block between calls, so the chain runs on from one
        // iteration into the next.
        e.ProcessData(buf.data(), buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBuffer));
}

template <class Cipher>
void TheirsEcb(benchmark::State& state, size_t keyLength) {
    std::vector<uint8_t> buf(kBuffer, 0x5A), key(keyLength, 0x33);
    // ECB takes no IV, because no block depends on another.
    typename CryptoPP::ECB_Mode<Cipher>::Encryption e(key.data(), key.size());
    for (auto _ : state) {
        e.ProcessData(buf.data(), buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBuffer));
}

void OurHash(benchmark::State& state, const qvx::THashClass* cls) {
    std::vector<uint8_t> buf(kBuffer, 0x5A);
    qvx::Ref<qvx::THash> h = cls->create(nullptr);
    for (auto _ : state) {
        // A digest needs the whole sequence each time: Reset clears the previous one, and Digest
        // is read after Finish.
        h->Reset();
        h->Update(buf.data(), static_cast<int32_t>(buf.size()));
        h->Finish();
        benchmark::DoNotOptimize(h->Digest());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBuffer));
}

template <class Hash>
void TheirHash(benchmark::State& state) {
    std::vector<uint8_t> buf(kBuffer, 0x5A), out(Hash::DIGESTSIZE);
    Hash h;
    for (auto _ : state) {
        // Hashes and finishes in one call, which leaves h ready for the next message, so no
        // separate restart is needed.
        h.CalculateDigest(out.data(), buf.data(), buf.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBuffer));
}

// cls is stored by address and used when the cases run, long after Pair has returned, so it must
// be an object that lives that long, such as the static kClass members main passes.
template <class Cipher>
void Pair(const qvx::TCipherClass& cls, size_t theirKey, const char* theirName) {
    // Drops the first eight characters, the length of "TCipher_", so that TCipher_Square becomes
    // Square. A name shorter than that would make substr throw.
    std::string name = std::string(cls.className).substr(8);
    for (uint8_t mode : {0, 4}) {
        benchmark::RegisterBenchmark((name + "/mode" + std::to_string(mode) + "/qvx").c_str(), Ours,
                                     &cls, mode);
        if (mode == 0)
            benchmark::RegisterBenchmark((name + "/mode0/cryptopp_" + theirName + "_CBC").c_str(),
                                         TheirsCbc<Cipher>, theirKey);
        else
            benchmark::RegisterBenchmark((name + "/mode4/cryptopp_" + theirName + "_ECB").c_str(),
                                         TheirsEcb<Cipher>, theirKey);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qvx;
    Pair<CryptoPP::AES>(TCipher_Rijndael::kClass, 32, "AES256");
    for (bool aesNi : {true, false})
        for (uint8_t mode : {0, 1})
            for (int direction : {1, 0, 2}) {
                // Indexed by direction, so the order of the texts must follow the meaning of 0, 1
                // and 2, not the order of the loop, which registers encryption first.
                static const char* const kDirections[] = {"/decrypt", "/encrypt", "/encrypt_twice"};
                const std::string name = std::string("Rijndael256_page/mode") +
                                         std::to_string(mode) + kDirections[direction] +
                                         (aesNi ? "/aesni" : "/portable");
                benchmark::RegisterBenchmark(name.c_str(), RijndaelPage, mode, direction, aesNi);
            }
    Pair<CryptoPP::Blowfish>(TCipher_Blowfish::kClass, 56, "Blowfish");
    Pair<CryptoPP::Twofish>(TCipher_Twofish::kClass, 32, "Twofish");
    Pair<CryptoPP::Square>(TCipher_Square::kClass, 16, "Square");
    // The DES key lengths count 8 bytes for each key: 8, 16 and 24 for one, two and three keys.
    Pair<CryptoPP::DES>(TCipher_1DES::kClass, 8, "DES");
    Pair<CryptoPP::DES_EDE2>(TCipher_2DES::kClass, 16, "DES_EDE2");
    Pair<CryptoPP::DES_EDE3>(TCipher_3DES::kClass, 24, "DES_EDE3");
    Pair<CryptoPP::DES_EDE2>(TCipher_2DDES::kClass, 16, "DES_EDE2");
    Pair<CryptoPP::DES_EDE3>(TCipher_3DDES::kClass, 24, "DES_EDE3");
    Pair<CryptoPP::DES_EDE3>(TCipher_3TDES::kClass, 24, "DES_EDE3");
    benchmark::RegisterBenchmark("RipeMD128/qvx", OurHash, &THash_RipeMD128::kClass);
    benchmark::RegisterBenchmark("RipeMD128/cryptopp", TheirHash<CryptoPP::RIPEMD128>);
    benchmark::RegisterBenchmark("RipeMD256/qvx", OurHash, &THash_RipeMD256::kClass);
    benchmark::RegisterBenchmark("RipeMD256/cryptopp", TheirHash<CryptoPP::RIPEMD256>);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
