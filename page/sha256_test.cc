/*
 * Checks sha256 and sha256Base64 against fixed answers. One table gives each input with both texts
 * of its digest, and the loop hands the input to both functions, so a wrong digest and a wrong
 * base64 step show up apart.
 */
#include "page/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Every byte gives two lower-case digits, a leading zero kept (7 becomes "07"), so 32 bytes always
// make the 64 digits the table holds.
std::string hexOf(const std::array<unsigned char, 32>& digest) {
  std::string text;
  // Two digits and the closing NUL that snprintf writes; in a smaller buffer the second digit
  // would be cut off.
  char two[3];
  for (unsigned char byte : digest) {
    std::snprintf(two, sizeof two, "%02x", byte);
    text += two;
  }
  return text;
}

// The published test vectors, and lengths on both sides of where the padding needs a second
// block (55 and 56 bytes) and of a whole block (64, 119).
TEST(Sha256, MatchesKnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
    const char* base64;
  };
  // Padding adds at least one byte and an eight-byte length: 55 + 1 + 8 = 64 just fills a block,
  // 56 makes 65 and spills over, and 119 + 9 = 128 just fills two.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
       "n0OQ+NMMLdkuyfCVtl4rmumwqSWlJY4kHJ8ekQ9zQxg="},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a",
       "s1Q5pKxvCUi21vnjxq8PX1kM4g8b3nCQ73lwaG7Gc4o="},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",
       "/+BU/nrgy23GXDr5th1SCfQ5hR20PQulmXM33xVGaOs="},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb",
       "MeulHDE6XAgiat8Y1KNZz9/Y0ugWsT9K+VL36mWE3Ps="},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3",
       "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexOf(sha256(c.input)), c.hex) << c.input.size() << " bytes";
    EXPECT_EQ(sha256Base64(c.input), c.base64) << c.input.size() << " bytes";
  }
}

}  // namespace
