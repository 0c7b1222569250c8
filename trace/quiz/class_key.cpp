// The class list, the class key and a student's seed: SHA-256 and HMAC
// written out here, so that the seed of a student depends on no library.
#include "trace/quiz/class_key.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "programs/vuriz_host.h"

namespace {

// SHA-256's round constants and first hash value (FIPS 180-4, 4.2.2 and 5.3.3).
constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
constexpr std::uint32_t first_hash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The bytes of a SHA-256 block.
constexpr std::size_t block_bytes = 64;

// x rotated right by n bits. Requires: 0 < n < 32.
constexpr std::uint32_t rotr(std::uint32_t x, unsigned n) { return (x >> n) | (x << (32U - n)); }

// Takes one block of 64 bytes into the hash h (FIPS 180-4, 6.2.2).
// Requires: block points at 64 bytes.
void take_block(std::uint32_t (&h)[8], const std::uint8_t* block)
{
    // The message schedule: the first 16 words are the block itself, and each later word mixes
    // four earlier ones, the furthest 16 back, so the second loop must run upwards from 16.
    std::uint32_t w[64];
    for (std::size_t t = 0; t < 16; t++) {
        // Bytes are joined with the first one highest, whatever the host's byte order. Each is
        // widened to 32 unsigned bits before its shift, since a byte of 0x80 or more promoted to
        // int would be shifted into the sign bit.
        w[t] = static_cast<std::uint32_t>(block[4 * t]) << 24U | static_cast<std::uint32_t>(block[4 * t + 1]) << 16U |
               static_cast<std::uint32_t>(block[4 * t + 2]) << 8U | static_cast<std::uint32_t>(block[4 * t + 3]);
    }
    for (std::size_t t = 16; t < 64; t++) {
        std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3U);
        std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10U);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // The rounds work on copies because the old hash is added back after them. The eighth variable
    // is called k, as h is already the array.
    std::uint32_t a = h[0];
    std::uint32_t b = h[1];
    std::uint32_t c = h[2];
    std::uint32_t d = h[3];
    std::uint32_t e = h[4];
    std::uint32_t f = h[5];
    std::uint32_t g = h[6];
    std::uint32_t k = h[7];
    for (std::size_t t = 0; t < 64; t++) {
        // Both sums are formed from the old values before any variable moves, and unsigned
        // addition wraps modulo 2^32, as the algorithm needs.
        std::uint32_t t1 =
            k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + round_constants[t] + w[t];
        std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The variables shift from last to first, so each takes its neighbour's old value; in the
        // opposite order one value would be copied down the whole chain.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old hash chains the blocks: the result depends on every block taken so far and
    // on their order.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

// The most bytes of a class list that is read, and of a key file.
constexpr std::size_t longest_class_list = std::size_t{1} << 20U;
// This limit holds for the whole file, though only its first line becomes the key.
constexpr std::size_t longest_key_file = 4096;

// The most characters of a student id.
constexpr std::size_t longest_student_id = 64;

// Reads the whole of path, up to most bytes, into bytes; false, with why,
// when it cannot be read or is longer. Requires: nothing.
bool read_bounded(const char* path, std::size_t most, std::string& bytes, std::string& why)
{
    file_ptr file(std::fopen(path, "r"));
    if (!file) {
        why = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[4096];
    // fread returns 0 both at the end of the file and on an error, so ferror after the loop has to
    // tell them apart.
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        bytes.append(buffer, n);
        // Tested after each piece, so a file of exactly most bytes passes and a huge one is given
        // up at most one buffer past the limit. On failure bytes keeps what was read, and callers
        // drop it.
        if (bytes.size() > most) {
            why = std::string(path) + " is longer than " + std::to_string(most) + " bytes";
            return false;
        }
    }
    if (std::ferror(file.get()) != 0) {
        why = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

sha256_digest sha256(std::string_view bytes)
{
    std::uint32_t h[8];
    std::memcpy(h, first_hash, sizeof h);
    // The part that fills whole blocks is hashed in place: of 150 bytes, 128 are taken here and 22
    // are left for the tail.
    std::size_t whole = bytes.size() / block_bytes * block_bytes;
    for (std::size_t at = 0; at < whole; at += block_bytes) {
        take_block(h, reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
    }
    // The last bytes, a 1 bit, zeros and the length in bits: one block or two.
    std::uint8_t tail[2 * block_bytes] = {};
    std::size_t rest = bytes.size() - whole;
    std::memcpy(tail, bytes.data() + whole, rest);
    tail[rest] = 0x80;
    // The 9 is the 0x80 byte and the eight length bytes. With 55 bytes left they just fit into one
    // block (64); with 56 they need 65, so a second block is used.
    std::size_t tail_bytes = rest + 9 > block_bytes ? 2 * block_bytes : block_bytes;
    std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8U;
    // The length goes big-endian into the last eight bytes: for a 3-byte message bits is 24, so
    // the final byte is 0x18 and the seven before it are 0.
    for (std::size_t i = 0; i < 8; i++) {
        tail[tail_bytes - 1 - i] = static_cast<std::uint8_t>(bits >> (8U * i));
    }
    for (std::size_t at = 0; at < tail_bytes; at += block_bytes) {
        take_block(h, tail + at);
    }
    sha256_digest digest{};
    for (std::size_t i = 0; i < 32; i++) {
        // Writes each hash word highest byte first: i = 5 takes h[1] shifted right by 16, its
        // second byte.
        digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24U - 8U * (i % 4)));
    }
    return digest;
}

sha256_digest hmac_sha256(std::string_view key, std::string_view message)
{
    std::string k(key);
    // Only a key over 64 bytes is replaced by its digest; one of exactly 64 is used as it is.
    // Either way the resize then brings it to one block.
    if (k.size() > block_bytes) {
        sha256_digest short_key = sha256(k);
        k.assign(short_key.begin(), short_key.end());
    }
    k.resize(block_bytes, '\0');
    std::string inner(block_bytes, '\0');
    std::string outer(block_bytes, '\0');
    for (std::size_t i = 0; i < block_bytes; i++) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    // The padded key must come before the message, and the outer hash takes the inner digest, not
    // the message.
    sha256_digest in = sha256(inner.append(message));
    return sha256(outer.append(in.begin(), in.end()));
}

std::uint64_t student_seed(std::string_view key, std::string_view id)
{
    sha256_digest mac = hmac_sha256(key, id);
    std::uint64_t seed = 0;
    // The first byte ends up highest, shifted by 56 bits in all. Changing the byte order or count
    // here would give students other seeds, and so other problems.
    for (std::size_t i = 0; i < 8; i++) {
        seed = seed << 8U | mac[i];
    }
    return seed;
}

bool is_student_id(std::string_view id)
{
    // The empty test comes first because front() needs a character.
    if (id.empty() || id.size() > longest_student_id || id.front() == '.') {
        return false;
    }
    return std::all_of(id.begin(), id.end(), [](char c) {
        // Plain ranges keep the answer independent of the locale and refuse bytes outside ASCII.
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return letter || c == '.' || c == '_' || c == '-';
    });
}

std::optional<std::vector<std::string>> read_class_list(const char* path, std::string& why)
{
    std::string bytes;
    if (!read_bounded(path, longest_class_list, bytes, why)) {
        return std::nullopt;
    }
    std::vector<std::string> ids;
    // The views point into bytes, which must stay unchanged while the loop runs; ids are copied
    // out.
    std::string_view rest = bytes;
    // Skipped lines are counted too, so the number in an error matches the line in the file.
    for (int number = 1; !rest.empty(); number++) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // The '\r' lets a list with CRLF line ends be read like any other.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        std::string where = std::string(path) + ":" + std::to_string(number) + ": ";
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (!is_student_id(line)) {
            why = where + "a student id is 1 to 64 letters, digits, '.', '_' or '-', not beginning with '.'";
            return std::nullopt;
        }
        // The comparison is exact, so "a1" and "A1" are two students.
        for (const std::string& id : ids) {
            if (id == line) {
                why = where;
                why.append("the student ").append(id).append(" is listed twice");
                return std::nullopt;
            }
        }
        ids.emplace_back(line);
    }
    if (ids.empty()) {
        why = std::string(path) + " lists no student";
        return std::nullopt;
    }
    return ids;
}

std::optional<std::string> read_class_key(const char* key_file, std::string& why)
{
    std::string key;
    // A given file decides alone: if it is unreadable or its first line is empty, the environment
    // variable is not tried instead.
    if (key_file != nullptr) {
        if (!read_bounded(key_file, longest_key_file, key, why)) {
            return std::nullopt;
        }
        // Cuts at the first line end of either sort, or keeps everything when there is none.
        // Blanks stay part of the key, so a trailing space changes every seed.
        key = key.substr(0, key.find_first_of("\r\n"));
    } else if (const char* value = std::getenv(class_key_variable); value != nullptr) {
        key = value;
    }
    if (key.empty()) {
        why = key_file != nullptr ? std::string(key_file) + " holds no class key on its first line"
                                  : std::string("no class key: give --class-key FILE or set ") + class_key_variable;
        return std::nullopt;
    }
    return key;
}
