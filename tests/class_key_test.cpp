// A problem for each student: SHA-256 and HMAC-SHA-256 against their
// published values, the seed of a student from the key and the id, and
// the class list read.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support.h"
#include "trace/quiz/class_key.h"

namespace {

// A digest in hex, as the standards print them.
std::string hex(const sha256_digest& d)
{
    std::string text;
    for (std::uint8_t b : d) {
        text += "0123456789abcdef"[b >> 4U];
        text += "0123456789abcdef"[b & 15U];
    }
    return text;
}

}  // namespace

// FIPS 180-4's examples (one block, two blocks, empty) and RFC 4231's
// HMAC cases 2 (a short key) and 6 (a key longer than a block).
TEST(class_key, sha256_and_hmac_give_their_published_values)
{
    EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(sha256(std::string(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hex(hmac_sha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// A student's seed is the first eight bytes of HMAC-SHA-256(key, id),
// big-endian: RFC 4231's case 2 read so; another key or id, another seed.
TEST(class_key, a_students_seed_comes_from_the_key_and_the_id)
{
    EXPECT_EQ(student_seed("Jefe", "what do ya want for nothing?"), 0x5bdcc146bf60754eULL);
    std::set<std::uint64_t> seeds;
    for (const char* key : {"k1", "k2"}) {
        for (const char* id : {"ana", "ben", "ana2"}) {
            seeds.insert(student_seed(key, id));
        }
    }
    EXPECT_EQ(seeds.size(), 6U);
}

// The class list: an id a line, blanks and comments left out; a line that
// is no id, or an id twice, refused with its line.
TEST(class_key, the_class_list_is_read_line_by_line)
{
    scoped_work_dir dir;
    write_file("class.txt", "# period 3\nana\r\n  ben \n\nc.y-2_x\n");
    std::string why;
    auto ids = read_class_list("class.txt", why);
    ASSERT_TRUE(ids) << why;
    EXPECT_EQ(*ids, (std::vector<std::string>{"ana", "ben", "c.y-2_x"}));
    for (const auto& [bytes, refusal] :
         {std::pair<std::string, std::string>{"ana\nana\n", "class.txt:2: the student ana is listed twice"},
          {"ana\nbe n\n", "class.txt:2: a student id is"},
          {".hidden\n", "class.txt:1: a student id is"},
          {"../x\n", "class.txt:1: a student id is"},
          {"# none\n", "class.txt lists no student"}}) {
        write_file("class.txt", bytes);
        EXPECT_FALSE(read_class_list("class.txt", why)) << bytes;
        EXPECT_TRUE(why.starts_with(refusal)) << why;
    }
}
