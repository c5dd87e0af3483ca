/*
 * Runs the page builder on small master directories made in the code and compares the result with
 * exact text. Line parsing and escaping are called directly; the other tests build a whole page
 * with cataloguePage and take it apart as text, by regular expressions or by cutting out what
 * stands between two markers. The input lines and the settings share one layout, with the category
 * code at column 77 unless a case names another, so the two must change together.
 */
#include "page/catalogue_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "page/page_assets.h"
#include "page/sha256.h"

namespace {

// The tests append the first 48 characters to a 31-column name, size and date, which makes a line
// of 79 columns. Asterisks then stand at column 77 and beyond, yet the parser must give such a
// line no category code.
const std::string marker =
    "  /***** was not found on the hard drive. ***********************************";

// An entry as the update lays it out, with the category code at column 77.
std::string entry(const std::string& name, const std::string& size, const std::string& date,
                  const std::string& description, const std::string& code = "UPL") {
  std::string line = name;
  // Pads a short name to the 13 columns of its field and cuts a longer one, so the size always
  // starts at column 14.
  line.resize(13, ' ');
  // Sets the size flush right in columns 14-21: "189" gets five blanks before it. The min keeps
  // the unsigned subtraction from wrapping to a huge count when a size is longer than 8, though
  // such a size would still push the date off column 24.
  line += std::string(8 - std::min<std::size_t>(8, size.size()), ' ') + size + "  " + date + "  " +
          description;
  // Column 34 is where the description begins, so 43 characters of it fit; the rest is cut to keep
  // the code at column 77.
  line.resize(76, ' ');
  return line + code;
}

// The times are fixed text, so the page is the same on each run. The category column keeps its
// default of 77, where entry() puts the code.
PageSettings settings() {
  PageSettings s;
  s.title = "Files";
  s.madeAt = "2026-12-20 10:00 UTC";
  s.madeAtIso = "2026-12-20T10:00Z";
  s.masterName = "MASTER.DIR";
  return s;
}

// The groups of a page, each as its kind and then its cells' texts, "|" between them.
std::vector<std::string> groupsOf(const std::string& page) {
  std::vector<std::string> groups;
  // [^]*? takes line breaks too and stops at the nearest closing tag, so one match can't swallow
  // the next group. The class must be a single character: f, m or n in the expected texts.
  std::regex group("<tbody class=\"(.)\"[^>]*>([^]*?)</tbody>");
  // A cell's text can be read up to the next "<" because the page escapes that character in its
  // texts. A cell with an element inside it would not match and would drop out of the result.
  std::regex cell("<td[^>]*>([^<]*)</td>");
  for (auto g = std::sregex_iterator(page.begin(), page.end(), group); g != std::sregex_iterator();
       ++g) {
    std::string text = (*g)[1];
    // The cell iterator points into this copy, so it has to live as long as the inner loop.
    std::string body = (*g)[2];
    for (auto c = std::sregex_iterator(body.begin(), body.end(), cell); c != std::sregex_iterator();
         ++c)
      text += "|" + (*c)[1].str();
    groups.push_back(text);
  }
  return groups;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  std::size_t from = text.find(open);
  // The odd text makes a comparison fail with the missing marker named, where an empty string
  // would hide the cause.
  if (from == std::string::npos) return "(no " + open + ")";
  from += open.size();
  // If the closing text is missing, the count is larger than what is left and substr gives
  // everything to the end.
  return text.substr(from, text.find(close, from) - from);
}

TEST(CataloguePage, TakesAnEntryLineApartByItsColumns) {
  struct Case {
    const char* name;
    std::string line;
    int column;
    EntryKind kind;
    std::string fileName, size, date, description, code;
    long long bytes;
    int sortDate;
  };
  // Two-digit years fall in both centuries: 80 and 90 become 1980 and 1990, 05 and 26 become 2005
  // and 2026. Sizes in K count 1024 bytes each, and "<DIR>" has no byte count, so -1. The heading
  // without a date is still cut at columns 14 and 22, which leaves "== Games" as its size.
  const Case cases[] = {
      {"an entry the update wrote", entry("CHESS.ZIP", "189", "01-12-90", "Chess, five levels"), 77,
       EntryKind::file, "CHESS.ZIP", "189", "01-12-90", "Chess, five levels", "UPL", 189, 19900112},
      {"an added line, its size a column early",
       "CARDS.ZIP        164   12-21-26  <description unavailable>" + std::string(19, ' ') + "UPL",
       77, EntryKind::file, "CARDS.ZIP", "164", "12-21-26", "<description unavailable>", "UPL", 164,
       20261221},
      {"a marker line", "GONE.ZIP         1234  07-04-90" + marker.substr(0, 48), 77,
       EntryKind::missing, "GONE.ZIP", "1234", "07-04-90", "", "", 1234, 19900704},
      {"a size in kilobytes", entry("BIG.ISO", "123456K", "03-01-99", "A disk image"), 77,
       EntryKind::file, "BIG.ISO", "123456K", "03-01-99", "A disk image", "UPL", 123456LL * 1024,
       19990301},
      {"a folder", entry("GAMES.", "<DIR>", "05-05-05", "Games"), 77, EntryKind::file, "GAMES.",
       "<DIR>", "05-05-05", "Games", "UPL", -1, 20050505},
      {"the code at another column", "A.ZIP              12  01-01-80  Short one  MSC", 45,
       EntryKind::file, "A.ZIP", "12", "01-01-80", "Short one", "MSC", 12, 19800101},
      {"a line shorter than the name field", "SHORT", 77, EntryKind::file, "SHORT", "", "", "", "",
       -1, 0},
      {"a heading without a date keeps all its text", "=============== Games and more ====", 77,
       EntryKind::file, "=============", "== Games", "", "and more ====", "", -1, 0},
      {"a blank line", "      ", 77, EntryKind::blank, "", "", "", "", "", -1, 0},
  };
  for (const Case& c : cases) {
    EntryFields f = parseEntryLine(c.line, c.column);
    EXPECT_EQ(f.kind, c.kind) << c.name;
    EXPECT_EQ(f.name, c.fileName) << c.name;
    EXPECT_EQ(f.size, c.size) << c.name;
    EXPECT_EQ(f.date, c.date) << c.name;
    EXPECT_EQ(f.description, c.description) << c.name;
    EXPECT_EQ(f.code, c.code) << c.name;
    EXPECT_EQ(f.bytes, c.bytes) << c.name;
    EXPECT_EQ(f.sortDate, c.sortDate) << c.name;
  }
}

// The master's text comes from outside: none of it may become markup, and no control byte
// or ESC may reach the page as itself.
TEST(CataloguePage, EscapesEveryTextAndShowsControlBytesAsGlyphs) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  // The strings with an explicit length need it where a zero byte is inside: built from the
  // literal alone, "a\0b" would end after the "a".
  const Case cases[] = {
      {"a script element", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"an image with a handler", "<img src=x onerror=alert(1)>",
       "&lt;img src=x onerror=alert(1)&gt;"},
      {"an ampersand and both quotes", "Q&A \"it's\"", "Q&amp;A &quot;it&#39;s&quot;"},
      {"an ANSI colour sequence", "\x1b[31mred\x1b[0m", "←[31mred←[0m"},
      {"control bytes, a tab and the house", std::string("\x01\x07\x09\x7f", 4), "☺•○⌂"},
      {"a zero byte shows as a blank", std::string("a\0b", 3), "a b"},
      {"box drawing and accents", "\xc9\xcd\xbb \x82t\x82 \xb0\xb1\xb2", "╔═╗ été ░▒▓"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendEscapedCp437(out, c.bytes);
    EXPECT_EQ(out, c.shown) << c.name;
  }
  std::string title;
  // The two bytes of the é must pass through unchanged; read as code page 437 they would come out
  // as two separate glyphs.
  appendEscapedUtf8(title, "Caf\xc3\xa9 <b>&\"'");
  EXPECT_EQ(title, "Café &lt;b&gt;&amp;&quot;&#39;");
}

TEST(CataloguePage, HostileDescriptionsStayTextInTheWholePage) {
  std::string hostile = "<script>window.hit=1</script><img src=x onerror=\"hit=2\"> \x1b[5m\x01";
  // The entry keeps only the first 43 characters of the text, so the description line below is
  // what carries the full image tag, the ESC and the control byte. The code "<b>" tests the places
  // that show a category.
  std::vector<std::string> lines = {entry("EVIL.ZIP", "10", "01-01-90", hostile, "<b>"),
                                    "  " + hostile + "."};
  PageSettings s = settings();
  s.title = "<i>T</i>";
  std::string page = cataloguePage(s, lines);
  // The only markup is the page's own: one script element, no inline handler, no style
  // attribute, no address of anything outside.
  EXPECT_EQ(page.find("<script"), page.rfind("<script"));
  for (const char* forbidden : {"<img", "<b>", "<i>", "\x1b"})
    EXPECT_EQ(page.find(forbidden), std::string::npos) << forbidden;
  std::smatch attribute;
  EXPECT_FALSE(
      std::regex_search(page, attribute, std::regex("<[a-z][^>]*\\s(on[a-z]+|style|src|href)=")))
      << attribute.str();
  // The cast matters where char is signed: the bytes of UTF-8 glyphs would be negative there and
  // fail the comparison with 0x20.
  for (char c : page) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
  EXPECT_NE(page.find("<title>&lt;i&gt;T&lt;/i&gt;</title>"), std::string::npos);
}

// The policy names the page's own style and script by their digests, and nothing else.
TEST(CataloguePage, PolicyAllowsOnlyTheInlineStyleAndScriptByHash) {
  std::string page = cataloguePage(settings(), {entry("A.ZIP", "1", "01-01-90", "A")});
  // The policy quotes its keywords and digests with single quotes, so the first double quote ends
  // the attribute.
  std::string policy = between(page, "http-equiv=\"Content-Security-Policy\" content=\"", "\"");
  std::string style = between(page, "<style>", "</style>");
  std::string script = between(page, "<script>", "</script>");
  // Compared byte for byte, since the digests below are taken over exactly what stands between the
  // tags; even an added line break would change them.
  EXPECT_EQ(style, pageStyle);
  EXPECT_EQ(script, pageScript);
  EXPECT_EQ(policy, "default-src 'none'; style-src 'sha256-" + sha256Base64(style) +
                        "'; script-src 'sha256-" + sha256Base64(script) +
                        "'; img-src 'none'; base-uri 'none'; form-action 'none'");
  // The policy must come before anything it rules.
  EXPECT_LT(page.find("Content-Security-Policy"), page.find("<style>"));
}

// The groups follow the downloadable list: a run of description lines goes behind the entry
// that ends it, last line first; a run the end of the file leaves waiting closes the page.
TEST(CataloguePage, GroupsRowsAsTheDownloadableListOrdersThem) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> groups;
  };
  std::string a = entry("A.ZIP", "1", "01-01-90", "First");
  std::string b = entry("B.ZIP", "2", "02-02-90", "Second");
  std::string gone = "GONE.ZIP         1234  07-04-90" + marker.substr(0, 48);
  // Description lines keep their leading blanks in the expected cells. A line of blanks alone
  // counts as an entry line, so it ends the run before it: "  z." becomes an n group of its own
  // and does not move on to A.ZIP. A missing entry shows four cells, without a code.
  const Case cases[] = {
      {"entries alone", {a, b}, {"f|A.ZIP|1|01-01-90|First|UPL", "f|B.ZIP|2|02-02-90|Second|UPL"}},
      {"a run moves behind the next entry, reversed",
       {a, "  x1.", "  x2.", b},
       {"f|A.ZIP|1|01-01-90|First|UPL", "f|B.ZIP|2|02-02-90|Second|UPL|  x2.|  x1."}},
      {"a run at the start", {"  Heading.", a}, {"f|A.ZIP|1|01-01-90|First|UPL|  Heading."}},
      {"a run at the end stands alone",
       {a, "  y1.", "  y2."},
       {"f|A.ZIP|1|01-01-90|First|UPL", "n|  y2.|  y1."}},
      {"a marker is missing, its run kept",
       {"  Old notes.", gone},
       {"m|GONE.ZIP|1234|07-04-90|was not found|  Old notes."}},
      {"a blank entry line shows its run but nothing of itself",
       {"  z.", "   ", "", a},
       {"n|  z.", "f|A.ZIP|1|01-01-90|First|UPL"}},
      {"an empty master", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(groupsOf(cataloguePage(settings(), c.lines)), c.groups) << c.name;
}

TEST(CataloguePage, HeadingGivesTotalsChartAndCategoryChoices) {
  std::vector<std::string> lines = {
      entry("A.ZIP", "1000", "01-01-90", "A", "UPL"),
      entry("B.ZIP", "2K", "01-01-90", "B", "GAM"),
      entry("C.ZIP", "500", "01-01-90", "C", "GAM"),
      "  Notes.",
      "GONE.ZIP         1234  07-04-90" + marker.substr(0, 48),
  };
  std::string page = cataloguePage(settings(), lines);
  // 1000 + 2 * 1024 + 500 = 3548 bytes, and 3548 / 1024 rounds to 3.5 KB. The 1234 bytes of the
  // missing entry are left out, and the description line counts as neither file nor missing.
  EXPECT_NE(page.find("<strong id=\"files\">3</strong> files, 3,548 bytes (3.5 KB); "
                      "<strong id=\"missing\">1</strong> not found"),
            std::string::npos);
  // The script compares these values with "c:" plus a group's data-c, or with the class m, so a
  // change of spelling here must be made there too. Codes stand in byte order, not by count.
  EXPECT_NE(page.find("<option value=\"c:GAM\">GAM (2)</option>\n"
                      "<option value=\"c:UPL\">UPL (1)</option>\n"
                      "<option value=\"m\">not found (1)</option>"),
            std::string::npos);
  // One bar per code, the largest first and longest.
  std::string chart = between(page, "<svg", "</svg>");
  EXPECT_LT(chart.find(">GAM<"), chart.find(">UPL<"));
  EXPECT_NE(chart.find("width=\"300\" height=\"14\"/><text x=\"396\" y=\"16\">2<"),
            std::string::npos);
  // Bars scale to the largest count: GAM with 2 files gets 300, UPL with 1 gets half of it.
  EXPECT_NE(chart.find("width=\"150\" height=\"14\""), std::string::npos);
  EXPECT_NE(page.find("Made <time datetime=\"2026-12-20T10:00Z\">2026-12-20 10:00 UTC</time> "
                      "from MASTER.DIR"),
            std::string::npos);
}

// Many codes: the chart keeps the nine largest and sums the rest, so it stays small.
TEST(CataloguePage, ChartSumsTheSmallestCodes) {
  std::vector<std::string> lines;
  // Code Cn gets n + 1 entries, so the counts run from 1 for C0 to 14 for C13 with no ties, and
  // which nine are largest is certain: C5 to C13.
  for (int code = 0; code < 14; ++code)
    for (int n = 0; n <= code; ++n)
      lines.push_back(entry("F.ZIP", "1", "01-01-90", "F", "C" + std::to_string(code)));
  std::string chart = between(cataloguePage(settings(), lines), "<svg", "</svg>");
  // Each bar ends its own line and the opening svg tag ends one more, which the subtraction
  // removes: nine codes and the sum make 10.
  EXPECT_EQ(std::count(chart.begin(), chart.end(), '\n') - 1, 10) << chart;
  EXPECT_NE(chart.find(">others</text>"), std::string::npos);
  // No single code has 15 entries, so this number can only come from the sum.
  EXPECT_NE(chart.find(">15</text>"), std::string::npos) << "C0 to C4: 1+2+3+4+5";
  // C4, with 5 entries, is the largest code that must be folded into the sum.
  EXPECT_EQ(chart.find(">C4<"), std::string::npos);
}

}  // namespace
