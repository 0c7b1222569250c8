// The generator behind a quiz: splitmix64, defined here to the bit, so that
// one seed gives one problem with any compiler, library or machine (the
// C++ library's distributions differ between implementations).
#pragma once

#include <cstdint>
#include <string_view>

// One stream of numbers. Only next_random and random_below touch state.
struct quiz_random {
    std::uint64_t state = 0;
};

// The next number of the stream: splitmix64's step and mix. Any state is a
// valid one.
constexpr std::uint64_t next_random(quiz_random& r)
{
    r.state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = r.state;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

// A number from 0 to n - 1: the next number modulo n.
// Requires: n > 0.
constexpr int random_below(quiz_random& r, int n)
{
    return static_cast<int>(next_random(r) % static_cast<std::uint64_t>(n));
}

// FNV-1a, 64 bits, of a name: the number that tells one part of a problem
// from another.
constexpr std::uint64_t name_number(std::string_view name)
{
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    }
    return h;
}

// The stream of one part of a seed's problem, such as "command 2" or
// "kind wait": it starts from the first number of the stream whose state
// is the seed XOR the part's name_number, so that no part's drawing moves
// another's.
constexpr quiz_random part_stream(std::uint64_t seed, std::string_view part)
{
    quiz_random start{seed ^ name_number(part)};
    return quiz_random{next_random(start)};
}
