// A problem for each student of a class: the class list (one student id a
// line), the class key (a secret the teacher keeps), and the seed of a
// student's problem, drawn from the key and the id by HMAC-SHA-256, so
// that without the key no one can tell which seed a sheet came from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A SHA-256 digest.
using sha256_digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of bytes (FIPS 180-4). Requires: nothing.
sha256_digest sha256(std::string_view bytes);

// HMAC-SHA-256 of message under key (RFC 2104). Requires: nothing.
sha256_digest hmac_sha256(std::string_view key, std::string_view message);

// The seed of a student's problem: the first eight bytes of
// HMAC-SHA-256(key, id), read as a big-endian number.
// Requires: key is not empty.
std::uint64_t student_seed(std::string_view key, std::string_view id);

// Whether id can name a student: 1 to 64 letters, digits, '.', '_' or
// '-', not beginning with '.': a file name of a class's folder as it is.
bool is_student_id(std::string_view id);

// Reads a class list: one student id a line, blank lines and lines that
// begin with "#" left out, each id once. Nothing, with why, when the file
// cannot be read or a line is no id.
std::optional<std::vector<std::string>> read_class_list(const char* path, std::string& why);

// The environment variable that holds the class key where no --class-key FILE is given.
inline constexpr const char* class_key_variable = "VURIZ_CLASS_KEY";

// Reads the class key: the first line of key_file, or where it is null the
// value of class_key_variable. Nothing, with why (which never holds the
// key), when there is none or it is empty.
std::optional<std::string> read_class_key(const char* key_file, std::string& why);
