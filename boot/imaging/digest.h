#pragma once
// SHA-1 (the hash a WIM's integrity table keeps per chunk) and SHA-256 (the digest a job
// names its image by), fed in pieces so one read of a file can serve both. Small and
// portable: the static RAM-system build links no crypto library.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qw::imaging {

// The 64-byte blocks both hashes work on, and what is left of the message for the next one.
struct HashBlocks {
    unsigned char buf[64] = {};
    std::size_t used = 0;
    uint64_t total = 0;  // bytes fed
};

class Sha1 {
public:
    Sha1();
    void Update(const void* data, std::size_t size);
    void Update(const std::string& bytes) { Update(bytes.data(), bytes.size()); }
    // The 20-byte digest; the object starts afresh afterwards.
    std::string Final();

private:
    static void Block(void* self, const unsigned char* p);
    uint32_t h_[5];
    HashBlocks blocks_;
};

class Sha256 {
public:
    Sha256();
    void Update(const void* data, std::size_t size);
    void Update(const std::string& bytes) { Update(bytes.data(), bytes.size()); }
    // The 32-byte digest; the object starts afresh afterwards.
    std::string Final();

private:
    static void Block(void* self, const unsigned char* p);
    uint32_t h_[8];
    HashBlocks blocks_;
};

}  // namespace qw::imaging
