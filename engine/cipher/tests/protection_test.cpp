/*
 * Exercises protection objects: how they are chained and counted, and how buffers, strings,
 * streams and files run through them. Most tests use a small subclass that adds a constant to each
 * byte, so the expected output can be worked out by hand. Its log, chunk counter and failure
 * switch show which hooks ran and let a test break a run midway. The cipher test puts the same
 * subclass behind Blowfish to check a round trip through both.
 */
#include "engine/cipher/protection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/cipher/cipher_family.h"
#include "engine/cipher/string_format.h"

namespace qvx {
namespace {

// Adds a constant to every byte (and subtracts it back on decode); records calls.
class AddProtection : public TProtection {
  public:
    explicit AddProtection(uint8_t delta, int* alive = nullptr, TProtection* chained = nullptr)
        : TProtection(chained), delta_(delta), alive_(alive) {
        if (alive_) ++*alive_;
    }
    ~AddProtection() override {
        if (alive_) --*alive_;
    }
    void BeginAction(TProtectionAction a) override {
        log += "B";
        TProtection::BeginAction(a);
    }
    void EndAction(TProtectionAction a) override {
        TProtection::EndAction(a);
        log += "E";
    }
    // The base call comes before the addition but after the subtraction, so decoding undoes the
    // steps in reverse order. Any action other than actDecode adds. The throw comes before the
    // buffer is touched.
    void ProcessChunk(void* buffer, int32_t size, TProtectionAction a) override {
        if (failNext) throw std::runtime_error("chunk failed");
        if (a != actDecode) TProtection::ProcessChunk(buffer, size, a);
        auto* p = static_cast<uint8_t*>(buffer);
        // The cast wraps modulo 256, which keeps the step reversible: 250 + 10 becomes 4, and 4 -
        // 10 becomes 250 again.
        for (int32_t i = 0; i < size; ++i)
            p[i] = static_cast<uint8_t>(a == actDecode ? p[i] - delta_ : p[i] + delta_);
        if (a == actDecode) TProtection::ProcessChunk(buffer, size, a);
        chunks += 1;
    }
    std::string log;
    int chunks = 0;
    bool failNext = false;

  private:
    uint8_t delta_;
    int* alive_;
};

TEST(Protection, ChainHoldsACountedReference) {
    int alive = 0;
    {
        Ref<AddProtection> outer = MakeRef<AddProtection>(1, &alive);
        // A plain pointer takes no reference, so the count of 1 below is the chain's alone. After
        // SetChained(nullptr) inner is gone and must not be used.
        auto* inner = new AddProtection(2, &alive);
        outer->SetChained(inner);
        EXPECT_EQ(1, inner->RefCount());
        EXPECT_EQ(2, alive);
        outer->SetChained(inner);  // the stored reference again: nothing changes
        EXPECT_EQ(1, inner->RefCount());
        outer->SetChained(nullptr);
        EXPECT_EQ(1, alive) << "the chain's last holder destroyed it";
        outer->SetChained(new AddProtection(3, &alive));
    }
    EXPECT_EQ(0, alive);
}

TEST(Protection, CircularChainIsRefusedAndLeavesBothChains) {
    Ref<AddProtection> a = MakeRef<AddProtection>(1);
    Ref<AddProtection> b = MakeRef<AddProtection>(2, nullptr, a.get());
    try {
        // b already leads to a, so this link would close a ring of counted references that keep
        // one another alive.
        a->SetChained(b.get());
        ADD_FAILURE();
    } catch (const EProtection& e) {
        EXPECT_STREQ("Circular Protection detected, Protection Object is invalid.", e.what());
    }
    EXPECT_EQ(nullptr, a->GetChained());
    EXPECT_EQ(a.get(), b->GetChained());
    // An object chained to itself is the shortest ring.
    EXPECT_THROW(a->SetChained(a.get()), EProtection);
}

TEST(Protection, ProcessBufferRunsEndActionAlsoOnFailure) {
    Ref<AddProtection> p = MakeRef<AddProtection>(1);
    uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(3, p->ProcessBuffer(data, 3, actEncode));
    EXPECT_EQ(2, data[0]);
    EXPECT_EQ("BE", p->log);
    p->failNext = true;
    EXPECT_THROW(p->ProcessBuffer(data, 3, actEncode), std::runtime_error);
    // The log accumulates over both calls; the second "BE" belongs to the run that threw.
    EXPECT_EQ("BEBE", p->log);
}

TEST(Protection, ProcessStreamInPlaceWholeSourceAndChunks) {
    Ref<AddProtection> p = MakeRef<AddProtection>(1);
    std::string data(10000, 'a');
    TMemoryByteStream s(data);
    s.Seek(500);
    // Size -1 ignores the earlier Seek(500). The 10000 bytes go through as 4096 + 4096 + 1808,
    // hence three chunks.
    p->ProcessStream(&s, nullptr, -1, actEncode);  // whole stream from 0, in place
    EXPECT_EQ(std::string(10000, 'b'), s.Bytes());
    EXPECT_EQ(3, p->chunks) << "4096-byte chunks";
    s.Seek(9000);
    // Only bytes 9000 to 9499 get the second addition and become 'c'; the checks at 8999 and 9500
    // pin both edges.
    p->ProcessStream(&s, nullptr, 500, actEncode);  // from the current position
    EXPECT_EQ('c', s.Bytes()[9000]);
    EXPECT_EQ('b', s.Bytes()[9500]);
    EXPECT_EQ('b', s.Bytes()[8999]);
    TMemoryByteStream dest;
    p->ProcessStream(&s, &dest, 100, actCalculate);  // consumed only
    EXPECT_EQ(0, dest.Size());
}

TEST(Protection, ChainedProcessingOrder) {
    // Decoding runs the object's own step first and the chain's after it.
    Ref<AddProtection> inner = MakeRef<AddProtection>(10);
    Ref<TCipher> cipher = CreateCipher(TCipher_Blowfish::kClass, "secret", inner.get());
    // Byte addition and Blowfish do not commute, so undoing them in the wrong order would not give
    // the text back.
    std::string encoded = cipher->ProcessString("Hello, world", actEncode, kFormatHEX);
    EXPECT_EQ("Hello, world", cipher->ProcessString(encoded, actDecode, kFormatHEX));
    EXPECT_EQ("", cipher->ProcessString("", actEncode, kFormatHEX));
}

TEST(Protection, ProcessFileToAnotherFileAndInPlace) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char dir[] = "/tmp/qvxprotXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string src = std::string(dir) + "/a.bin", dst = std::string(dir) + "/b.bin";
    // The temporary stream is closed at the end of the statement, so the data is on file before
    // ProcessFile opens it.
    std::ofstream(src) << std::string(5000, 'x');
    Ref<AddProtection> p = MakeRef<AddProtection>(1);
    p->ProcessFile(src, dst, actEncode);
    std::ifstream in(dst);
    std::string out((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::string(5000, 'y'), out);
    p->ProcessFile(src, "  ", actEncode);  // blank dest: in place
    std::ifstream again(src);
    EXPECT_EQ(std::string(5000, 'y'), std::string((std::istreambuf_iterator<char>(again)), {}));
    // Both files must go first, because rmdir removes only an empty directory.
    std::remove(src.c_str());
    std::remove(dst.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace qvx
