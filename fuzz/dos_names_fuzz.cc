// Fuzzes the DOS name rules: matchesDosPattern against a plain matcher written from the
// definition, and isShortDosName against the 8.3 definition and the patterns every short
// name must match.
//
// Input: the pattern, a zero byte, the name (no zero byte: the input is pattern and name).
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_names.h"
#include "base/text_rules.h"
#include "fuzz/fuzz_check.h"

namespace {

// Longer texts are only run through the real matcher: the plain one is quadratic.
constexpr std::size_t referenceLength = 300;

// Letter case is the text rules' one table (a to z and the accented pairs).
char upperLetter(char c) {
  return upperCaseLetter(c);
}

// Does pattern[p...] match text[t...]? Only the pattern's ? and * are wild; every
// character of the text is literal.
bool matchesFrom(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t,
                 std::vector<signed char>& memo) {
  signed char& known = memo[p * (text.size() + 1) + t];
  if (known >= 0) return known;
  bool result;
  if (p == pattern.size())
    result = t == text.size();
  else if (pattern[p] == '*')
    result = matchesFrom(pattern, p + 1, text, t, memo) ||
             (t < text.size() && matchesFrom(pattern, p, text, t + 1, memo));
  else
    result = t < text.size() &&
             (pattern[p] == '?' || upperLetter(pattern[p]) == upperLetter(text[t])) &&
             matchesFrom(pattern, p + 1, text, t + 1, memo);
  known = result;
  return result;
}

bool partMatches(std::string_view pattern, std::string_view text) {
  std::vector<signed char> memo((pattern.size() + 1) * (text.size() + 1), -1);
  return matchesFrom(pattern, 0, text, 0, memo);
}

// Base (before the last dot) and extension.
void splitAtLastDot(std::string_view name, std::string& base, std::string& extension) {
  std::size_t dot = name.rfind('.');
  base = std::string(name.substr(0, dot));
  extension = dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
}

void padTo(std::string& part, std::size_t width) {
  if (part.size() < width) part.resize(width, ' ');
}

// The definition: name and pattern split at their last dot, the name's base and extension
// blank-padded to 8 and 3, and so the pattern's parts; but a pattern part holding a star is
// left as it is, the star standing for the padding too.
bool referenceMatches(std::string_view pattern, std::string_view name) {
  std::string patternBase, patternExtension, nameBase, nameExtension;
  splitAtLastDot(pattern, patternBase, patternExtension);
  splitAtLastDot(name, nameBase, nameExtension);
  padTo(nameBase, 8);
  padTo(nameExtension, 3);
  if (patternBase.find('*') == std::string::npos) padTo(patternBase, 8);
  if (patternExtension.find('*') == std::string::npos) padTo(patternExtension, 3);
  return partMatches(patternBase, nameBase) && partMatches(patternExtension, nameExtension);
}

// 1 to 8 characters, then at most one dot and 0 to 3 more; none of them a control byte, a
// blank or a character DOS refuses in names.
bool referenceShort(std::string_view name) {
  if (name == "." || name == "..") return false;
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (extension.find('.') != std::string_view::npos) return false;
  for (char c : std::string(base) + std::string(extension)) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
    if (std::string_view(" \"*+,./:;<=>?[\\]|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string caseTurned(std::string_view name, bool upper) {
  std::string turned(name);
  for (char& c : turned)
    if (upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return turned;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t zero = input.find('\0');
  std::string_view pattern = input.substr(0, zero);
  std::string_view name = zero == std::string_view::npos ? input : input.substr(zero + 1);
  std::string where = "pattern " + shownBytes(pattern) + ", name " + shownBytes(name);

  bool matches = matchesDosPattern(pattern, name);
  if (pattern.size() <= referenceLength && name.size() <= referenceLength)
    checkRule(matches == referenceMatches(pattern, name),
              "matchesDosPattern follows the definition", where);

  bool isShort = isShortDosName(name);
  checkRule(isShort == referenceShort(name), "isShortDosName follows the 8.3 definition",
            [&] { return shownBytes(name); });
  if (isShort) {
    // A short name holds no wild character, so it matches itself in any case, and it
    // matches every pattern that takes any name.
    for (const std::string& self :
         {std::string(name), caseTurned(name, true), caseTurned(name, false)})
      checkRule(matchesDosPattern(self, name), "a short name matches itself in any case",
                shownBytes(self) + " " + shownBytes(name));
    for (std::string_view any : {"*.*", "????????.???", "*.???", "????????.*"})
      checkRule(matchesDosPattern(any, name), "a short name matches the patterns of any name",
                std::string(any) + " " + shownBytes(name));
  }
  return 0;
}
