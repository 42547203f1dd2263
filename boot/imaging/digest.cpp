#include "digest.h"

#include <cstring>

namespace qw::imaging {

namespace {

uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t Be32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

void PutBe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Both hashes pad alike: 0x80, zeros, the message's length in bits as 64 bits big-endian.
using BlockFunction = void (*)(void* self, const unsigned char* block);

void Feed(HashBlocks& b, BlockFunction block, void* self, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    b.total += size;
    if (b.used) {
        const std::size_t take = size < 64 - b.used ? size : 64 - b.used;
        std::memcpy(b.buf + b.used, p, take);
        b.used += take;
        p += take;
        size -= take;
        if (b.used < 64) return;
        block(self, b.buf);
        b.used = 0;
    }
    for (; size >= 64; p += 64, size -= 64) block(self, p);
    if (size) std::memcpy(b.buf, p, size);
    b.used = size;
}

void Pad(HashBlocks& b, BlockFunction block, void* self) {
    b.buf[b.used++] = 0x80;
    if (b.used > 56) {
        std::memset(b.buf + b.used, 0, 64 - b.used);
        block(self, b.buf);
        b.used = 0;
    }
    std::memset(b.buf + b.used, 0, 56 - b.used);
    const uint64_t bits = b.total * 8;
    PutBe32(b.buf + 56, static_cast<uint32_t>(bits >> 32));
    PutBe32(b.buf + 60, static_cast<uint32_t>(bits));
    block(self, b.buf);
}

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

}  // namespace

Sha1::Sha1() : h_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

// The 80 rounds written out, the five words renamed from round to round instead of moved,
// and the schedule kept in 16 words: what makes SHA-1 fast without any CPU extension.
#define QW_SHA1_W(i) (w[(i)&15] = Rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define R0(v, x, y, z, u, i) u += ((x & (y ^ z)) ^ z) + w[i] + 0x5A827999 + Rotl(v, 5), x = Rotl(x, 30)
#define R1(v, x, y, z, u, i) u += ((x & (y ^ z)) ^ z) + QW_SHA1_W(i) + 0x5A827999 + Rotl(v, 5), x = Rotl(x, 30)
#define R2(v, x, y, z, u, i) u += (x ^ y ^ z) + QW_SHA1_W(i) + 0x6ED9EBA1 + Rotl(v, 5), x = Rotl(x, 30)
#define R3(v, x, y, z, u, i) u += (((x | y) & z) | (x & y)) + QW_SHA1_W(i) + 0x8F1BBCDC + Rotl(v, 5), x = Rotl(x, 30)
#define R4(v, x, y, z, u, i) u += (x ^ y ^ z) + QW_SHA1_W(i) + 0xCA62C1D6 + Rotl(v, 5), x = Rotl(x, 30)

void Sha1::Block(void* self, const unsigned char* p) {
    uint32_t* st = static_cast<Sha1*>(self)->h_;
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = Be32(p + 4 * i);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
    R0(a, b, c, d, e, 0);
    R0(e, a, b, c, d, 1);
    R0(d, e, a, b, c, 2);
    R0(c, d, e, a, b, 3);
    R0(b, c, d, e, a, 4);
    R0(a, b, c, d, e, 5);
    R0(e, a, b, c, d, 6);
    R0(d, e, a, b, c, 7);
    R0(c, d, e, a, b, 8);
    R0(b, c, d, e, a, 9);
    R0(a, b, c, d, e, 10);
    R0(e, a, b, c, d, 11);
    R0(d, e, a, b, c, 12);
    R0(c, d, e, a, b, 13);
    R0(b, c, d, e, a, 14);
    R0(a, b, c, d, e, 15);
    R1(e, a, b, c, d, 16);
    R1(d, e, a, b, c, 17);
    R1(c, d, e, a, b, 18);
    R1(b, c, d, e, a, 19);
    R2(a, b, c, d, e, 20);
    R2(e, a, b, c, d, 21);
    R2(d, e, a, b, c, 22);
    R2(c, d, e, a, b, 23);
    R2(b, c, d, e, a, 24);
    R2(a, b, c, d, e, 25);
    R2(e, a, b, c, d, 26);
    R2(d, e, a, b, c, 27);
    R2(c, d, e, a, b, 28);
    R2(b, c, d, e, a, 29);
    R2(a, b, c, d, e, 30);
    R2(e, a, b, c, d, 31);
    R2(d, e, a, b, c, 32);
    R2(c, d, e, a, b, 33);
    R2(b, c, d, e, a, 34);
    R2(a, b, c, d, e, 35);
    R2(e, a, b, c, d, 36);
    R2(d, e, a, b, c, 37);
    R2(c, d, e, a, b, 38);
    R2(b, c, d, e, a, 39);
    R3(a, b, c, d, e, 40);
    R3(e, a, b, c, d, 41);
    R3(d, e, a, b, c, 42);
    R3(c, d, e, a, b, 43);
    R3(b, c, d, e, a, 44);
    R3(a, b, c, d, e, 45);
    R3(e, a, b, c, d, 46);
    R3(d, e, a, b, c, 47);
    R3(c, d, e, a, b, 48);
    R3(b, c, d, e, a, 49);
    R3(a, b, c, d, e, 50);
    R3(e, a, b, c, d, 51);
    R3(d, e, a, b, c, 52);
    R3(c, d, e, a, b, 53);
    R3(b, c, d, e, a, 54);
    R3(a, b, c, d, e, 55);
    R3(e, a, b, c, d, 56);
    R3(d, e, a, b, c, 57);
    R3(c, d, e, a, b, 58);
    R3(b, c, d, e, a, 59);
    R4(a, b, c, d, e, 60);
    R4(e, a, b, c, d, 61);
    R4(d, e, a, b, c, 62);
    R4(c, d, e, a, b, 63);
    R4(b, c, d, e, a, 64);
    R4(a, b, c, d, e, 65);
    R4(e, a, b, c, d, 66);
    R4(d, e, a, b, c, 67);
    R4(c, d, e, a, b, 68);
    R4(b, c, d, e, a, 69);
    R4(a, b, c, d, e, 70);
    R4(e, a, b, c, d, 71);
    R4(d, e, a, b, c, 72);
    R4(c, d, e, a, b, 73);
    R4(b, c, d, e, a, 74);
    R4(a, b, c, d, e, 75);
    R4(e, a, b, c, d, 76);
    R4(d, e, a, b, c, 77);
    R4(c, d, e, a, b, 78);
    R4(b, c, d, e, a, 79);
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
}

#undef R0
#undef R1
#undef R2
#undef R3
#undef R4
#undef QW_SHA1_W

void Sha1::Update(const void* data, std::size_t size) { Feed(blocks_, Block, this, data, size); }

std::string Sha1::Final() {
    Pad(blocks_, Block, this);
    unsigned char out[20];
    for (int i = 0; i < 5; ++i) PutBe32(out + 4 * i, h_[i]);
    *this = Sha1();
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

Sha256::Sha256() : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

// As SHA-1's: the rounds written out, the eight words renamed instead of moved.
#define QW_SHA256_W(i)                                                                                         \
    (w[(i)&15] += (Rotr(w[((i) + 14) & 15], 17) ^ Rotr(w[((i) + 14) & 15], 19) ^ (w[((i) + 14) & 15] >> 10)) + \
                  w[((i) + 9) & 15] +                                                                          \
                  (Rotr(w[((i) + 1) & 15], 7) ^ Rotr(w[((i) + 1) & 15], 18) ^ (w[((i) + 1) & 15] >> 3)))
#define QW_SHA256_R(a, b, c, d, e, f, g, h, k, wi)                                           \
    h += (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k + (wi), d += h, \
        h += (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))
#define S0(a, b, c, d, e, f, g, h, i) QW_SHA256_R(a, b, c, d, e, f, g, h, kSha256K[i], w[i])
#define S1(a, b, c, d, e, f, g, h, i) QW_SHA256_R(a, b, c, d, e, f, g, h, kSha256K[i], QW_SHA256_W(i))

void Sha256::Block(void* self, const unsigned char* p) {
    uint32_t* st = static_cast<Sha256*>(self)->h_;
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = Be32(p + 4 * i);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
    S0(a, b, c, d, e, f, g, h, 0);
    S0(h, a, b, c, d, e, f, g, 1);
    S0(g, h, a, b, c, d, e, f, 2);
    S0(f, g, h, a, b, c, d, e, 3);
    S0(e, f, g, h, a, b, c, d, 4);
    S0(d, e, f, g, h, a, b, c, 5);
    S0(c, d, e, f, g, h, a, b, 6);
    S0(b, c, d, e, f, g, h, a, 7);
    S0(a, b, c, d, e, f, g, h, 8);
    S0(h, a, b, c, d, e, f, g, 9);
    S0(g, h, a, b, c, d, e, f, 10);
    S0(f, g, h, a, b, c, d, e, 11);
    S0(e, f, g, h, a, b, c, d, 12);
    S0(d, e, f, g, h, a, b, c, 13);
    S0(c, d, e, f, g, h, a, b, 14);
    S0(b, c, d, e, f, g, h, a, 15);
    S1(a, b, c, d, e, f, g, h, 16);
    S1(h, a, b, c, d, e, f, g, 17);
    S1(g, h, a, b, c, d, e, f, 18);
    S1(f, g, h, a, b, c, d, e, 19);
    S1(e, f, g, h, a, b, c, d, 20);
    S1(d, e, f, g, h, a, b, c, 21);
    S1(c, d, e, f, g, h, a, b, 22);
    S1(b, c, d, e, f, g, h, a, 23);
    S1(a, b, c, d, e, f, g, h, 24);
    S1(h, a, b, c, d, e, f, g, 25);
    S1(g, h, a, b, c, d, e, f, 26);
    S1(f, g, h, a, b, c, d, e, 27);
    S1(e, f, g, h, a, b, c, d, 28);
    S1(d, e, f, g, h, a, b, c, 29);
    S1(c, d, e, f, g, h, a, b, 30);
    S1(b, c, d, e, f, g, h, a, 31);
    S1(a, b, c, d, e, f, g, h, 32);
    S1(h, a, b, c, d, e, f, g, 33);
    S1(g, h, a, b, c, d, e, f, 34);
    S1(f, g, h, a, b, c, d, e, 35);
    S1(e, f, g, h, a, b, c, d, 36);
    S1(d, e, f, g, h, a, b, c, 37);
    S1(c, d, e, f, g, h, a, b, 38);
    S1(b, c, d, e, f, g, h, a, 39);
    S1(a, b, c, d, e, f, g, h, 40);
    S1(h, a, b, c, d, e, f, g, 41);
    S1(g, h, a, b, c, d, e, f, 42);
    S1(f, g, h, a, b, c, d, e, 43);
    S1(e, f, g, h, a, b, c, d, 44);
    S1(d, e, f, g, h, a, b, c, 45);
    S1(c, d, e, f, g, h, a, b, 46);
    S1(b, c, d, e, f, g, h, a, 47);
    S1(a, b, c, d, e, f, g, h, 48);
    S1(h, a, b, c, d, e, f, g, 49);
    S1(g, h, a, b, c, d, e, f, 50);
    S1(f, g, h, a, b, c, d, e, 51);
    S1(e, f, g, h, a, b, c, d, 52);
    S1(d, e, f, g, h, a, b, c, 53);
    S1(c, d, e, f, g, h, a, b, 54);
    S1(b, c, d, e, f, g, h, a, 55);
    S1(a, b, c, d, e, f, g, h, 56);
    S1(h, a, b, c, d, e, f, g, 57);
    S1(g, h, a, b, c, d, e, f, 58);
    S1(f, g, h, a, b, c, d, e, 59);
    S1(e, f, g, h, a, b, c, d, 60);
    S1(d, e, f, g, h, a, b, c, 61);
    S1(c, d, e, f, g, h, a, b, 62);
    S1(b, c, d, e, f, g, h, a, 63);
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
    st[5] += f;
    st[6] += g;
    st[7] += h;
}

#undef S0
#undef S1
#undef QW_SHA256_R
#undef QW_SHA256_W

void Sha256::Update(const void* data, std::size_t size) { Feed(blocks_, Block, this, data, size); }

std::string Sha256::Final() {
    Pad(blocks_, Block, this);
    unsigned char out[32];
    for (int i = 0; i < 8; ++i) PutBe32(out + 4 * i, h_[i]);
    *this = Sha256();
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace qw::imaging
