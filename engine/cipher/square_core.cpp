/*
 * Runs the Square block cipher on 16-byte blocks by table lookup. The S-boxes, the inverse row
 * polynomial and the round tables are all computed from a few field constants on the first use of
 * T() and shared read-only after that. ExpandKey must run first: it fills two schedules of
 * kScheduleWords words, one per direction. Encrypt and Decrypt then run the same Transform in
 * place and differ only in the tables, S-box and schedule they pass, so a schedule must go to its
 * own direction.
 */
#include "engine/cipher/square_core.h"

#include <cstring>

#include "platform/os/secret.h"

namespace qvx::square {
namespace {

// GF(2^8) modulo x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
    // Shift-and-add product: x is reduced after each doubling and so stays below 0x100. For
    // example Mul(0x80, 2) doubles to 0x100, which reduces to 0xF5.
    uint32_t x = a, r = 0;
    while (b) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= 0x1F5;
        b >>= 1;
    }
    return static_cast<uint8_t>(r);
}

// Row polynomial c(x) = 2 + x + x^2 + 3x^3 and its inverse modulo x^4 + 1.
constexpr uint8_t kC[4] = {2, 1, 1, 3};

struct Tables {
    uint8_t s[256];
    uint8_t si[256];
    uint8_t d[4];
    uint32_t te[4][256];  // gamma, then theta's column for the byte's row
    uint32_t td[4][256];
    constexpr Tables() : s{}, si{}, d{}, te{}, td{} {
        // S-box: inversion in the field followed by an affine map (columns below), plus 0xB1.
        constexpr uint8_t kAffine[8] = {0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80};
        for (int x = 0; x < 256; ++x) {
            // Zero has no inverse and keeps inv = 0, so s[0] is the bare constant 0xB1. For x = 1
            // the inverse is 1 and s[1] = 0xB1 ^ 0x7F = 0xCE.
            uint8_t inv = 0;
            for (int y = 1; y < 256 && x; ++y)
                if (Mul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
                    inv = static_cast<uint8_t>(y);
                    break;
                }
            uint8_t v = 0xB1;
            for (int b = 0; b < 8; ++b)
                if (inv >> b & 1) v ^= kAffine[b];
            s[x] = v;
            si[v] = static_cast<uint8_t>(x);
        }
        // Must come before the loop below, which multiplies by d to fill td. The result is d =
        // {0x0E, 0x09, 0x0D, 0x0B}.
        SolveInverse();  // d = c^-1 modulo x^4 + 1
        for (int x = 0; x < 256; ++x) {
            uint32_t e = 0, t = 0;
            for (int j = 0; j < 4; ++j) {
                e |= uint32_t(Mul(kC[j], s[x])) << (8 * j);
                t |= uint32_t(Mul(d[j], si[x])) << (8 * j);
            }
            for (int k = 0; k < 4; ++k) {
                // Rotating left by 8k bits multiplies the row by x^k modulo x^4 + 1, which is what
                // a byte in row k contributes. The k = 0 case is split off because a shift by 32
                // is undefined.
                te[k][x] = k ? (e << (8 * k)) | (e >> (32 - 8 * k)) : e;
                td[k][x] = k ? (t << (8 * k)) | (t >> (32 - 8 * k)) : t;
            }
        }
    }
    // Gaussian elimination over GF(2^8) of the circulant system c * d = 1.
    constexpr void SolveInverse() {
        uint8_t m[4][5] = {};
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) m[j][k] = kC[(j - k + 4) % 4];
            m[j][4] = j == 0 ? 1 : 0;
        }
        for (int col = 0; col < 4; ++col) {
            // The search for a nonzero pivot has no bound of its own: it relies on kC being
            // invertible modulo x^4 + 1, so check that before changing kC.
            int pivot = col;
            while (m[pivot][col] == 0) ++pivot;
            for (int k = 0; k < 5; ++k) {
                uint8_t t = m[col][k];
                m[col][k] = m[pivot][k];
                m[pivot][k] = t;
            }
            uint8_t inv = 0;
            for (int y = 1; y < 256; ++y)
                if (Mul(m[col][col], static_cast<uint8_t>(y)) == 1) inv = static_cast<uint8_t>(y);
            for (int k = 0; k < 5; ++k) m[col][k] = Mul(m[col][k], inv);
            for (int r = 0; r < 4; ++r)
                if (r != col && m[r][col]) {
                    // Copied first, because the loop clears m[r][col] when k reaches col and later
                    // columns still need the factor.
                    uint8_t f = m[r][col];
                    for (int k = 0; k < 5; ++k) m[r][k] ^= Mul(f, m[col][k]);
                }
        }
        for (int j = 0; j < 4; ++j) d[j] = m[j][4];
    }
};

const Tables& T() {
    // Built by the first caller; the language makes concurrent first calls wait for it.
    static const Tables tables;
    return tables;
}

inline uint32_t Load(const uint8_t* p) {
    uint32_t v;
    // memcpy allows blocks and keys at any alignment. The word takes the host's byte order, and
    // the shifts elsewhere count byte 0 as the lowest.
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// theta on one row held as a little-endian word (byte j = coefficient of x^j).
uint32_t Theta(uint32_t row) {
    // A cyclic convolution with kC: Theta(1) gives the bytes 2, 1, 1, 3, that is 0x03010102.
    uint32_t out = 0;
    for (int j = 0; j < 4; ++j) {
        uint8_t v = 0;
        for (int k = 0; k < 4; ++k)
            v ^= Mul(kC[(j - k + 4) % 4], static_cast<uint8_t>(row >> (8 * k)));
        out |= uint32_t(v) << (8 * j);
    }
    return out;
}

inline uint8_t B(uint32_t w, int i) {
    return static_cast<uint8_t>(w >> (8 * i));
}

// One table round: row i of the result from column i of the state.
inline void Round(const uint32_t (*t)[256], const uint32_t* s, uint32_t* out, const uint32_t* k) {
    for (int i = 0; i < 4; ++i)
        out[i] = t[0][B(s[0], i)] ^ t[1][B(s[1], i)] ^ t[2][B(s[2], i)] ^ t[3][B(s[3], i)] ^ k[i];
}

inline void LastRound(const uint8_t* box, const uint32_t* s, uint32_t* out, const uint32_t* k) {
    // Substitutes and transposes like Round but leaves theta out, so it needs the plain S-box
    // instead of the tables.
    for (int i = 0; i < 4; ++i)
        out[i] = (uint32_t(box[B(s[0], i)]) | uint32_t(box[B(s[1], i)]) << 8 |
                  uint32_t(box[B(s[2], i)]) << 16 | uint32_t(box[B(s[3], i)]) << 24) ^
                 k[i];
}

void Transform(const uint32_t (*t)[256], const uint8_t* box, const uint32_t* keys, uint8_t* block) {
    uint32_t s[4], u[4];
    for (int i = 0; i < 4; ++i) s[i] = Load(block + 4 * i) ^ keys[i];
    // Two rounds per pass, s to u and back, so the state ends in s without copying. Round 7 then
    // leaves it in u for the last round.
    for (int r = 1; r + 1 < kRounds; r += 2) {  // rounds 1 to 6
        Round(t, s, u, keys + 4 * r);
        Round(t, u, s, keys + 4 * (r + 1));
    }
    Round(t, s, u, keys + 4 * (kRounds - 1));
    LastRound(box, u, s, keys + 4 * kRounds);
    for (int i = 0; i < 4; ++i) Store(block + 4 * i, s[i]);
}

}  // namespace

void ExpandKey(const uint8_t* key, uint32_t* enc, uint32_t* dec) {
    uint32_t k[kScheduleWords];
    for (int i = 0; i < 4; ++i) k[i] = Load(key + 4 * i);
    uint8_t c = 1;
    for (int t = 1; t <= kRounds; ++t) {
        const uint32_t* p = k + 4 * (t - 1);
        uint32_t* n = k + 4 * t;
        // The rotated last word and the round constant enter only here; the next three words each
        // chain on the one just written, so their order matters.
        n[0] = p[0] ^ ((p[3] >> 8) | (p[3] << 24)) ^ c;
        n[1] = p[1] ^ n[0];
        n[2] = p[2] ^ n[1];
        n[3] = p[3] ^ n[2];
        c = Mul(c, 2);
    }
    // Encryption: theta(k0..k7), k8.  Decryption: k8, k7..k1, theta(k0).
    for (int t = 0; t <= kRounds; ++t)
        for (int i = 0; i < 4; ++i) {
            // theta is linear, so theta(a ^ k) = theta(a) ^ theta(k). The encryption tables apply
            // theta before the key is added, hence the transformed keys; the decryption tables
            // undo theta first and take k7..k1 as they are.
            enc[4 * t + i] = t < kRounds ? Theta(k[4 * t + i]) : k[4 * t + i];
            dec[4 * t + i] = t < kRounds ? k[4 * (kRounds - t) + i] : Theta(k[i]);
        }
    // The first four words are the key itself, so the working copy is cleared before the stack is
    // reused.
    SecureZero(k, sizeof k);
}

void Encrypt(const uint32_t* keys, uint8_t* block) {
    Transform(T().te, T().s, keys, block);
}
void Decrypt(const uint32_t* keys, uint8_t* block) {
    Transform(T().td, T().si, keys, block);
}

}  // namespace qvx::square
