#include "base/shown_name.h"

#include <optional>

#include "base/cp437.h"

std::string shownName(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    std::optional<char32_t> character = decodeUtf8(text, at);
    if (!character) {
      shown += '?';  // one stand-in for each byte that is no part of valid UTF-8
      ++at;
      continue;
    }
    if (*character < 0x20 || (*character >= 0x7f && *character <= 0x9f))
      shown += '?';
    else
      shown.append(text, start, at - start);
  }
  return shown;
}
