// The generator behind a quiz: splitmix64, defined here to the bit, so that
// one seed gives one problem with any compiler, library or machine (the
// C++ library's distributions differ between implementations).
#pragma once

#include <cstdint>

// One stream of numbers. Only next_random and random_below touch state.
struct quiz_random {
    std::uint64_t state = 0;
};

// The next number of the stream: splitmix64's step and mix.
// Requires: nothing; any state is a valid one.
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
