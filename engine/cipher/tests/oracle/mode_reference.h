// A reference of the library's chaining modes written straight from their
// definitions over a raw block function (an oracle's), byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace qvx::reference {

using BlockFn = std::function<void(uint8_t*)>;

// Call Start first, then Encrypt or Decrypt, and Done between messages; f and w carry over from
// call to call, so a message may be split only where the mode allows it.
struct ModeModel {
    int b;
    BlockFn e, d;
    std::vector<uint8_t> iv, f, w;

    // b must stay the first member, because iv, f and w take their sizes from it. The 0xFF fill of
    // iv is the block that Start(nullptr) encrypts, so that path belongs to a freshly built model.
    ModeModel(int blockSize, BlockFn enc, BlockFn dec)
        : b(blockSize), e(std::move(enc)), d(std::move(dec)), iv(b, 0xFF), f(b, 0xFF), w(b, 0) {}

    // Key setup's end: IV given, or E(all 0xFF) when none; the feedback starts at the IV.
    void Start(const uint8_t* givenIv) {
        if (givenIv)
            iv.assign(givenIv, givenIv + b);
        else
            e(iv.data());
        f = iv;
    }

    // Rewinds the feedback to the IV and leaves the old feedback in w, where a short mode 4 tail
    // can pick it up.
    void Done() {
        if (iv != f) {
            w = f;
            f = iv;
        }
    }

    void Encrypt(int mode, std::vector<uint8_t>& data) { Run(mode, data, true); }
    // Modes 5 to 7 change only the feedback and leave data as it was, so both directions are the
    // same.
    void Decrypt(int mode, std::vector<uint8_t>& data) {
        Run(mode, data, mode >= 5 ? true : false);
    }

  private:
    void ShiftIn(uint8_t v) {
        f.erase(f.begin());
        f.push_back(v);
    }

    void Run(int mode, std::vector<uint8_t>& data, bool encrypt) {
        size_t n = data.size(), whole = n / b * b;
        if (mode == 2 || mode == 3 || mode == 7) {
            for (size_t i = 0; i < n; ++i) {
                w = f;
                e(w.data());
                uint8_t in = data[i], out = in ^ w[0];
                // Mode 2 feeds back the ciphertext byte, which is out when encrypting but in when
                // decrypting.
                if (mode == 2) ShiftIn(encrypt ? out : in);
                if (mode == 3) ShiftIn(w[0]);
                if (mode == 7) ShiftIn(out);
                if (mode != 7) data[i] = out;
            }
            return;
        }
        for (size_t k = 0; k < whole; k += b) {
            uint8_t* p = data.data() + k;
            std::vector<uint8_t> x(p, p + b);
            if (mode == 4) {
                encrypt ? e(p) : d(p);
                continue;
            }
            if (mode == 5 || mode == 6) {
                for (int i = 0; i < b; ++i) w[i] = x[i] ^ f[i];
                e(w.data());
                for (int i = 0; i < b; ++i) f[i] = mode == 5 ? w[i] ^ f[i] : w[i];
                continue;
            }
            if (encrypt) {
                for (int i = 0; i < b; ++i) x[i] ^= f[i];
                e(x.data());
                for (int i = 0; i < b; ++i) f[i] = mode == 0 ? x[i] ^ f[i] : x[i];
                std::memcpy(p, x.data(), b);
            } else {
                // d overwrites x, yet the next feedback needs the ciphertext, so it is kept in c.
                // The plaintext loop must come first, as it uses the old f.
                std::vector<uint8_t> c = x;
                d(x.data());
                for (int i = 0; i < b; ++i) p[i] = x[i] ^ f[i];
                for (int i = 0; i < b; ++i) f[i] = mode == 0 ? c[i] ^ f[i] : c[i];
            }
        }
        size_t t = n - whole;
        if (t == 0) return;
        uint8_t* p = data.data() + whole;
        if (mode == 4) {
            // Only t bytes are replaced; the rest of w keeps what earlier calls left there, and
            // that affects the result.
            std::memcpy(w.data(), p, t);
            e(w.data());
            std::memcpy(p, w.data(), t);
            return;
        }
        // With b = 8 and n = 20, whole is 16 and these 4 bytes are XORed with E(f). The feedback
        // still changes over the full block.
        w = f;
        e(w.data());
        if (mode <= 1)
            for (size_t i = 0; i < t; ++i) p[i] ^= w[i];
        for (int i = 0; i < b; ++i) f[i] ^= w[i];
    }
};

}  // namespace qvx::reference
