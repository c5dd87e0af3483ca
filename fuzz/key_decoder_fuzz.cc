// Fuzzes the key decoder (decodeKey) on any stream of typed bytes: every decision takes at
// least one byte and no more than it was given, waiting for more is only ever asked at the
// end of what has arrived, and bytes that arrive later never change a decision made.
//
// Input: the terminal's erase character, then the typed bytes.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "shell/key_decoder.h"

namespace {

// No sequence we know is longer than this; a shorter piece is copied to a buffer of its own
// size, so the sanitizer sees a read past the end of it.
constexpr std::size_t pieceLength = 8;

bool sameDecision(const DecodedKey& a, const DecodedKey& b) {
  return a.status == b.status && a.key == b.key && a.consumed == b.consumed;
}

void checkDecision(const DecodedKey& decoded, std::string_view bytes, bool noMoreComing) {
  auto where = [&] { return shownBytes(bytes.substr(0, 16)); };
  if (decoded.status == DecodeStatus::needMore) {
    checkRule(!noMoreComing, "after the timeout nothing waits for more", where);
    checkRule(decoded.consumed == 0 && decoded.key.empty(), "waiting takes nothing", where);
    return;
  }
  checkRule(decoded.consumed >= 1 && decoded.consumed <= bytes.size(),
            "a decision takes at least one byte and at most those given", where);
  if (decoded.status == DecodeStatus::key) {
    // One character (never a zero byte), or a zero byte and a scan code.
    const std::string& key = decoded.key;
    checkRule((key.size() == 1 && key[0] != '\0') || (key.size() == 2 && key[0] == '\0'),
              "a key is one character or an extended key", where);
  } else {
    checkRule(decoded.key.empty(), "only a key carries a key", where);
  }
}

DecodedKey decodeCopy(std::string_view bytes, unsigned char erase, bool noMoreComing) {
  auto copy = std::make_unique<char[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  DecodedKey decoded = decodeKey(std::string_view(copy.get(), bytes.size()), erase, noMoreComing);
  checkDecision(decoded, bytes, noMoreComing);
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 1) return 0;
  unsigned char erase = data[0];
  std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);

  DecodedKey empty = decodeKey({}, erase, true);
  checkRule(empty.status == DecodeStatus::needMore && empty.consumed == 0,
            "nothing typed is nothing decoded");

  std::size_t at = 0;
  while (at < typed.size()) {
    std::string_view rest = typed.substr(at);
    DecodedKey decoded = decodeKey(rest, erase, false);
    checkDecision(decoded, rest, false);
    DecodedKey timedOut = decodeKey(rest, erase, true);
    checkDecision(timedOut, rest, true);
    if (decoded.status == DecodeStatus::needMore) {
      // A sequence waits only while it is open at the end of what has arrived, so every
      // shorter start of it waits too.
      for (std::size_t length = 1; length < std::min(rest.size(), pieceLength); ++length)
        checkRule(decodeCopy(rest.substr(0, length), erase, false).status == DecodeStatus::needMore,
                  "a start of a waiting sequence waits",
                  [&] { return shownBytes(rest.substr(0, length)); });
      decoded = timedOut;
    } else {
      checkRule(sameDecision(decoded, timedOut),
                "a decision made at once is the one the timeout makes",
                [&] { return shownBytes(rest.substr(0, 16)); });
    }
    // A start of the rest decides the same way, or waits for more.
    for (std::size_t length = 1; length <= std::min(rest.size(), pieceLength); ++length) {
      DecodedKey early = decodeCopy(rest.substr(0, length), erase, false);
      if (early.status != DecodeStatus::needMore)
        checkRule(sameDecision(early, decoded), "later bytes never change a decision",
                  [&] { return shownBytes(rest.substr(0, length)); });
      decodeCopy(rest.substr(0, length), erase, true);
    }
    at += decoded.consumed;
  }
  return 0;
}
