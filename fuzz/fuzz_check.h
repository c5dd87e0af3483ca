// What the fuzz harnesses share: the entry point libFuzzer (or the corpus replay) calls, the
// check that stops a run on a broken rule, and the cutting of an input into pieces.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size);

// The bytes with everything but printable ASCII escaped, for a readable report.
inline std::string shownBytes(std::string_view bytes) {
  std::string shown = "\"";
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  return shown + "\"";
}

// A rule that must hold. A broken one is reported and aborts, so that the fuzzer keeps the
// input that broke it and the replay test fails on it. The detail is a text, or a procedure
// that makes it, for the checks made many times an input: then it is made only when needed.
template <typename Detail = std::string_view>
inline void checkRule(bool holds, const char* rule, const Detail& detail = {}) {
  if (holds) return;
  std::string text;
  if constexpr (std::is_invocable_v<Detail>)
    text = detail();
  else
    text = std::string(detail);
  std::fprintf(stderr, "broken rule: %s\n", rule);
  if (!text.empty()) std::fprintf(stderr, "  %s\n", text.c_str());
  std::abort();
}

// The input cut at every separator byte; n separators give n + 1 pieces.
inline std::vector<std::string_view> splitAt(std::string_view input, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = input.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(input.substr(start));
      return pieces;
    }
    pieces.push_back(input.substr(start, end - start));
    start = end + 1;
  }
}
