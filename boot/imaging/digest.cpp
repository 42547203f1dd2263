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
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
    0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
    0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

}  // namespace

Sha1::Sha1() : h_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

void Sha1::Block(void* self, const unsigned char* p) {
    uint32_t* st = static_cast<Sha1*>(self)->h_;
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = Be32(p + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
}

void Sha1::Update(const void* data, std::size_t size) { Feed(blocks_, Block, this, data, size); }

std::string Sha1::Final() {
    Pad(blocks_, Block, this);
    unsigned char out[20];
    for (int i = 0; i < 5; ++i) PutBe32(out + 4 * i, h_[i]);
    *this = Sha1();
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

Sha256::Sha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Block(void* self, const unsigned char* p) {
    uint32_t* st = static_cast<Sha256*>(self)->h_;
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = Be32(p + 4 * i);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
    st[5] += f;
    st[6] += g;
    st[7] += h;
}

void Sha256::Update(const void* data, std::size_t size) { Feed(blocks_, Block, this, data, size); }

std::string Sha256::Final() {
    Pad(blocks_, Block, this);
    unsigned char out[32];
    for (int i = 0; i < 8; ++i) PutBe32(out + 4 * i, h_[i]);
    *this = Sha256();
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace qw::imaging
