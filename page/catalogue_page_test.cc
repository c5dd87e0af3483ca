/*
 * Checks the catalogue page by its output: master lines are laid out by column, run through
 * cataloguePage, and the resulting text is searched or taken apart again. groupsOf reads the
 * blocks of preformatted text back into one string for each group, and between cuts out a single
 * stretch of markup. Line parsing, escaping and number formatting are also tested directly. Many
 * expectations spell out exact markup, widths and positions, so a change to the page's layout has
 * to be made here too.
 */
#include "page/catalogue_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "base/master_record.h"
#include "page/page_assets.h"
#include "page/sha256.h"

namespace {

// The tests put its first 48 characters behind the 31 columns of name, size and date. The closing
// asterisks then cover columns 74 to 79, so no blank stands before column 77 and no code is read.
const std::string marker =
    "  /***** was not found on the hard drive. ***********************************";

// An entry as the update lays it out, with the category code at column 77.
std::string entry(const std::string& name, const std::string& size, const std::string& date,
                  const std::string& description, const std::string& code = "UPL") {
  // The size ends at column 21, the date takes 24-31 and the description starts at 34; a size of
  // 189 gets 5 blanks before it. The min keeps a size longer than 8 characters from wrapping the
  // unsigned subtraction round to a huge count.
  std::string line = name;
  line.resize(13, ' ');
  line += std::string(8 - std::min<std::size_t>(8, size.size()), ' ') + size + "  " + date + "  " +
          description;
  // Pads or cuts to 76 columns, so a description keeps at most 43 characters. One that fills all
  // 43 leaves no blank before the code, which then reads as part of the description.
  line.resize(76, ' ');
  return line + code;
}

// The fixed year and times keep the expected pages the same whenever the tests run. newSince stays
// 0 and no link base or finder is set, so a test that wants new files or links sets them itself.
PageSettings settings() {
  PageSettings s;
  s.title = "Files";
  s.madeAt = "2026-12-20 10:00 UTC";
  s.madeAtIso = "2026-12-20T10:00Z";
  s.masterName = "MASTER.DIR";
  s.year = 2026;
  return s;
}

// The groups of a page as the script reads them from its blocks of text: each group's lines
// with "|" between them, tabs shown as "~".
std::vector<std::string> groupsOf(const std::string& page) {
  std::vector<std::string> groups;
  // [^] matches newlines too, which a dot does not, and the lazy *? stops at the nearest closing
  // tag; a greedy match would join all blocks and the markup between them.
  std::regex block("<pre>([^]*?)</pre>");
  for (auto b = std::sregex_iterator(page.begin(), page.end(), block); b != std::sregex_iterator();
       ++b) {
    std::string text = (*b)[1];
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      at = end + 1;
      std::replace(line.begin(), line.end(), '\t', '~');
      // Two tabs open a description line, which joins the group before it. A run no entry ends
      // starts with a line of one tab, shown as ~, and so still opens its own group.
      if (line.rfind("~~", 0) == 0 && !groups.empty())
        groups.back() += "|" + line.substr(2);
      else
        groups.push_back(line);
    }
  }
  return groups;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  std::size_t from = text.find(open);
  // A missing opening text gives a string that names it, so the comparison that follows fails with
  // a readable message. A missing closing text gives everything up to the end.
  if (from == std::string::npos) return "(no " + open + ")";
  from += open.size();
  return text.substr(from, text.find(close, from) - from);
}

TEST(CataloguePage, TakesAnEntryLineApartByItsColumns) {
  struct Case {
    const char* name;
    std::string line;
    int column;
    EntryKind kind;
    std::string fileName, size, date, description, more, code;
    long long bytes;
    int sortDate;
  };
  std::string longLine = entry("LONG.ZIP", "5", "01-01-90", "A description") + " " +
                         std::string(200, 'x') + " and more";
  // Text and blank lines leave the fields at their defaults, while a missing line keeps its name,
  // size and date. In the library case, 33 columns of fields and 43 letters end at column 76, so
  // the word starts at 77 without a blank before it and is no code; archivesXY has the blank but,
  // at 10 characters, is 2 too long. With 2026 as the page's year, 26 reads as 2026 but 79 as
  // 1979, because 2079 would come after it.
  const Case cases[] = {
      {"an entry the update wrote", entry("CHESS.ZIP", "189", "01-12-90", "Chess, five levels"), 77,
       EntryKind::file, "CHESS.ZIP", "189", "01-12-90", "Chess, five levels", "", "UPL", 189,
       19900112},
      {"a line the update added",
       makeAddedLine("CARDS.ZIP    ", padSize("164"), "12-21-26", 77, "UPL"), 77, EntryKind::file,
       "CARDS.ZIP", "164", "12-21-26", "<description unavailable>", "", "UPL", 164, 20261221},
      {"a marker line", "GONE.ZIP         1234  07-04-90" + marker.substr(0, 48), 77,
       EntryKind::missing, "GONE.ZIP", "1234", "07-04-90", "", "", "", 1234, 19900704},
      {"a size in kilobytes", entry("BIG.ISO", "123456K", "03-01-99", "A disk image"), 77,
       EntryKind::file, "BIG.ISO", "123456K", "03-01-99", "A disk image", "", "UPL",
       123456LL * 1024, 19990301},
      {"the largest size", entry("HUGE.IMG", "9999999G", "03-01-99", "Huge"), 77, EntryKind::file,
       "HUGE.IMG", "9999999G", "03-01-99", "Huge", "", "UPL", 9999999LL << 30, 19990301},
      {"a folder", entry("GAMES.", "<DIR>", "05-05-05", "Games"), 77, EntryKind::file, "GAMES.",
       "<DIR>", "05-05-05", "Games", "", "UPL", -1, 20050505},
      {"the code at another column", "A.ZIP              12  01-01-80  Short one  MSC", 45,
       EntryKind::file, "A.ZIP", "12", "01-01-80", "Short one", "", "MSC", 12, 19800101},
      {"a description past the code column is no code",
       entry("LIB.ZIP", "9", "01-01-90", "").substr(0, 33) + std::string(43, 'd') + "library", 77,
       EntryKind::file, "LIB.ZIP", "9", "01-01-90", std::string(43, 'd') + "library", "", "", 9,
       19900101},
      {"a word at the code column longer than a code",
       entry("RAR.ZIP", "9", "01-01-90", "Packed").substr(0, 76) + "archivesXY", 77,
       EntryKind::file, "RAR.ZIP", "9", "01-01-90", "Packed" + std::string(37, ' ') + "archivesXY",
       "", "", 9, 19900101},
      {"what follows the code is description", longLine, 77, EntryKind::file, "LONG.ZIP", "5",
       "01-01-90", "A description", std::string(200, 'x') + " and more", "UPL", 5, 19900101},
      {"the code at the line's end", entry("END.ZIP", "1", "01-01-90", "End", "GAMES"), 77,
       EntryKind::file, "END.ZIP", "1", "01-01-90", "End", "", "GAMES", 1, 19900101},
      {"a year after the page's is of the century before", entry("OLD.ZIP", "1", "02-03-79", "Old"),
       77, EntryKind::file, "OLD.ZIP", "1", "02-03-79", "Old", "", "UPL", 1, 19790203},
      {"this year's two digits are this year", entry("NEW.ZIP", "1", "12-31-26", "New"), 77,
       EntryKind::file, "NEW.ZIP", "1", "12-31-26", "New", "", "UPL", 1, 20261231},
      {"a line shorter than the name field", "SHORT", 77, EntryKind::text, "", "", "", "", "", "",
       -1, 0},
      {"a heading without the layout is text", "=============== Games and more ====", 77,
       EntryKind::text, "", "", "", "", "", "", -1, 0},
      {"a rule's marker after an update is text",
       "=============      0  01-01-80" + marker.substr(0, 48), 77, EntryKind::text, "", "", "", "",
       "", "", -1, 0},
      {"a month that is none", entry("BAD.ZIP", "1", "13-01-90", "Bad"), 77, EntryKind::text, "",
       "", "", "", "", "", -1, 0},
      {"a blank line", "      ", 77, EntryKind::blank, "", "", "", "", "", "", -1, 0},
  };
  for (const Case& c : cases) {
    // The text fields of f are views into c.line, so the line has to outlive the comparisons; a
    // temporary string passed here would leave them dangling.
    EntryFields f = parseEntryLine(c.line, c.column, 2026);
    EXPECT_EQ(f.kind, c.kind) << c.name;
    EXPECT_EQ(f.name, c.fileName) << c.name;
    EXPECT_EQ(f.size, c.size) << c.name;
    EXPECT_EQ(f.date, c.date) << c.name;
    EXPECT_EQ(f.description, c.description) << c.name;
    EXPECT_EQ(f.moreDescription, c.more) << c.name;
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
  // The zero byte needs the explicit length: built from the literal alone, that string would end
  // after its first letter.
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
  // The title is UTF-8 already, so the two bytes of é pass through unchanged, where
  // appendEscapedCp437 would turn each into a glyph of its own.
  appendEscapedUtf8(title, "Caf\xc3\xa9 <b>&\"'");
  EXPECT_EQ(title, "Café &lt;b&gt;&amp;&quot;&#39;");
}

TEST(CataloguePage, HostileDescriptionsStayTextInTheWholePage) {
  std::string hostile = "<script>window.hit=1</script><img src=x onerror=\"hit=2\"> \x1b[5m\x01";
  // The entry cuts this text at 43 characters, inside the image tag. That leaves no blank before
  // column 77, so the bold tag given as code ends up in the description. The second line carries
  // the text whole, with its ESC and 0x01 bytes.
  std::vector<std::string> lines = {entry("EVIL.ZIP", "10", "01-01-90", hostile, "<b>"),
                                    "  " + hostile + "."};
  PageSettings s = settings();
  s.title = "<i>T</i>";
  std::string page = cataloguePage(s, lines);
  // The only markup is the page's own: its two script elements, no inline handler, no style
  // attribute, no address of anything outside.
  EXPECT_EQ(page.find("<script"), page.find("<script>" + std::string(pageBootScript)));
  EXPECT_EQ(page.rfind("<script"), page.find("<script>" + std::string(pageScript)));
  for (const char* forbidden : {"<img", "<b>", "<i>", "\x1b"})
    EXPECT_EQ(page.find(forbidden), std::string::npos) << forbidden;
  // The pattern also matches the page's own link to the new files, which
  // HeadingGivesTotalsChartAndCategoryChoices expects once newSince is set. This check therefore
  // needs the newSince of 0 that settings() leaves.
  std::smatch attribute;
  EXPECT_FALSE(
      std::regex_search(page, attribute, std::regex("<[a-z][^>]*\\s(on[a-z]+|style|src|href)=")))
      << attribute.str();
  // Where char is signed, the UTF-8 bytes from 0x80 up are negative and would count as below 0x20
  // without the cast.
  for (char c : page)
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') << int(c);
  // A tab is the page's own field separator: a tab byte of the master shows as its glyph.
  EXPECT_EQ(groupsOf(cataloguePage(settings(), {entry("T.ZIP", "1", "01-01-90", "a\tb")})),
            std::vector<std::string>{"~T.ZIP~1~01-01-90~UPL~a○b"});
  EXPECT_NE(page.find("<title>&lt;i&gt;T&lt;/i&gt;</title>"), std::string::npos);
}

// The policy names the page's own style and script by their digests, and nothing else.
TEST(CataloguePage, PolicyAllowsOnlyTheInlineStyleAndScriptByHash) {
  std::string page = cataloguePage(settings(), {entry("A.ZIP", "1", "01-01-90", "A")});
  std::string policy = between(page, "http-equiv=\"Content-Security-Policy\" content=\"", "\"");
  std::string style = between(page, "<style>", "</style>");
  std::string boot = between(page, "<script>", "</script>");
  // between takes the first match, so the page is cut at its last script tag to reach the second
  // element. The digests are computed from the text as it stands in the page, because a browser
  // hashes exactly what lies between the tags: one added newline would block the element.
  std::string script = between(page.substr(page.rfind("<script>")), "<script>", "</script>");
  EXPECT_EQ(style, pageStyle);
  EXPECT_EQ(boot, pageBootScript);
  EXPECT_EQ(script, pageScript);
  EXPECT_EQ(policy, "default-src 'none'; style-src 'sha256-" + sha256Base64(style) +
                        "'; script-src 'sha256-" + sha256Base64(boot) + "' 'sha256-" +
                        sha256Base64(script) +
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
  // A blank entry line still ends the run before it: the run becomes a group without an entry and
  // does not move on to A.ZIP. A second blank line, with no run waiting, adds nothing.
  const Case cases[] = {
      {"entries alone", {a, b}, {"~A.ZIP~1~01-01-90~UPL~First", "~B.ZIP~2~02-02-90~UPL~Second"}},
      {"a run moves behind the next entry, reversed",
       {a, "  x1.", "  x2.", b},
       {"~A.ZIP~1~01-01-90~UPL~First", "~B.ZIP~2~02-02-90~UPL~Second|  x2.|  x1."}},
      {"a run at the start", {"  Heading.", a}, {"~A.ZIP~1~01-01-90~UPL~First|  Heading."}},
      {"a run at the end stands alone",
       {a, "  y1.", "  y2."},
       {"~A.ZIP~1~01-01-90~UPL~First", "~|  y2.|  y1."}},
      {"a marker is missing, its run kept",
       {"  Old notes.", gone},
       {"×~GONE.ZIP~1234~07-04-90~~was not found|  Old notes."}},
      {"a blank entry line shows its run but nothing of itself",
       {"  z.", "   ", "", a},
       {"~|  z.", "~A.ZIP~1~01-01-90~UPL~First"}},
      {"a line without the layout shows whole, with its run",
       {"  About the rules.", "====== Games ======  ", a},
       {"====== Games ======|  About the rules.", "~A.ZIP~1~01-01-90~UPL~First"}},
      {"markup in a text line is escaped", {"<b>x</b> & y"}, {"&lt;b&gt;x&lt;/b&gt; &amp; y"}},
      {"an empty master", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(groupsOf(cataloguePage(settings(), c.lines)), c.groups) << c.name;
}

// A link goes at the end of a file's line; only files are looked up, in the master's order.
TEST(CataloguePage, FilesFoundGetTheirLinks) {
  PageSettings s = settings();
  s.linkBase = "https://files.example/";
  std::vector<std::string> asked;
  // Records each lookup and finds a file for A.ZIP alone. The empty answer for B.ZIP has to leave
  // out the whole last field, tab included, so its group ends with the description.
  s.findLink = [&](std::string_view name, long long bytes) {
    asked.push_back(std::string(name) + " " + std::to_string(bytes));
    return name == "A.ZIP" ? std::string("games/A.ZIP") : std::string();
  };
  std::string page = cataloguePage(s, {entry("A.ZIP", "1", "01-01-90", "First"),
                                       "GONE.ZIP         1234  07-04-90" + marker.substr(0, 48),
                                       entry("B.ZIP", "2", "02-02-90", "Second"), "=== rule ==="});
  EXPECT_EQ(groupsOf(page),
            (std::vector<std::string>{"~A.ZIP~1~01-01-90~UPL~First~games/A.ZIP",
                                      "×~GONE.ZIP~1234~07-04-90~~was not found",
                                      "~B.ZIP~2~02-02-90~UPL~Second", "=== rule ==="}));
  EXPECT_EQ(asked, (std::vector<std::string>{"A.ZIP 1", "B.ZIP 2"}));
  EXPECT_NE(page.find("data-base=\"https://files.example/\""), std::string::npos);
}

TEST(CataloguePage, HeadingGivesTotalsChartAndCategoryChoices) {
  // The files add up to 1000 + 2048 + 500 = 3548 bytes, and 3548 / 1024 rounds to 3.5 KB. The 1234
  // bytes of the missing entry stay out of the total.
  std::vector<std::string> lines = {
      entry("A.ZIP", "1000", "01-01-90", "A", "UPL"),
      entry("B.ZIP", "2K", "01-01-90", "B", "GAM"),
      entry("C.ZIP", "500", "12-31-89", "C", "GAM"),
      "========",
      "  Notes.",
      "GONE.ZIP         1234  07-04-90" + marker.substr(0, 48),
  };
  PageSettings s = settings();
  // A.ZIP and B.ZIP are dated on this very day and count as new; C.ZIP is one day older. GONE.ZIP
  // has a later date but is missing, so the count is 2.
  s.newSince = 19900101;
  std::string page = cataloguePage(s, lines);
  EXPECT_NE(page.find("<strong id=\"files\">3</strong> files, 3,548 bytes (3.5 KB); "
                      "<strong id=\"missing\">1</strong> not found"),
            std::string::npos);
  EXPECT_NE(page.find("<option value=\"new\">new in the last 30 days (2)</option>\n"
                      "<option value=\"c:GAM\">GAM (2)</option>\n"
                      "<option value=\"c:UPL\">UPL (1)</option>\n"
                      "<option value=\"m\">not found (1)</option>"),
            std::string::npos);
  // One bar per code, the largest first and longest.
  std::string chart = between(page, "<svg", "</svg>");
  // Bars scale to the largest count: GAM with 2 files gets the full 300, UPL with 1 gets 300 * 1 /
  // 2 = 150. A count's text stands at the bar's width plus 96, hence 396 for the longest.
  EXPECT_LT(chart.find(">GAM<"), chart.find(">UPL<"));
  EXPECT_NE(chart.find("width=\"300\" height=\"14\"/><text x=\"396\" y=\"16\">2<"),
            std::string::npos);
  EXPECT_NE(chart.find("width=\"150\" height=\"14\""), std::string::npos);
  EXPECT_NE(page.find("<a id=\"new\" href=\"#show=new\"><strong>2</strong> new in the last 30 "
                      "days</a>"),
            std::string::npos);
  // The summary comes after the rows, which are read once; the style shows it above them.
  EXPECT_LT(page.find("<pre>"), page.find("id=\"files\""));
  EXPECT_NE(page.find("Made <time datetime=\"2026-12-20T10:00Z\">2026-12-20 10:00 UTC</time> "
                      "from MASTER.DIR"),
            std::string::npos);
}

// Many codes: the chart keeps the nine largest and sums the rest, so it stays small.
TEST(CataloguePage, ChartSumsTheSmallestCodes) {
  // Code Cn gets n + 1 files, from 1 for C0 to 14 for C13. The nine largest are C13 down to C5;
  // the other five sum to 15, more than any single code.
  std::vector<std::string> lines;
  for (int code = 0; code < 14; ++code)
    for (int n = 0; n <= code; ++n)
      lines.push_back(entry("F.ZIP", "1", "01-01-90", "F", "C" + std::to_string(code)));
  std::string chart = between(cataloguePage(settings(), lines), "<svg", "</svg>");
  EXPECT_EQ(std::count(chart.begin(), chart.end(), '\n') - 1, 10) << chart;
  EXPECT_NE(chart.find(">others</text>"), std::string::npos);
  EXPECT_NE(chart.find(">15</text>"), std::string::npos) << "C0 to C4: 1+2+3+4+5";
  EXPECT_EQ(chart.find(">C4<"), std::string::npos);
  // The sum is the longest bar: every bar is scaled to it, and stays inside the picture.
  EXPECT_NE(chart.find("width=\"300\" height=\"14\"/><text x=\"396\" y=\"196\">15<"),
            std::string::npos)
      << chart;
  // C13 comes first and gets 300 * 14 / 15 = 280. The sum keeps the last place, at y 16 + 9 * 20 =
  // 196, although its bar is the longest.
  EXPECT_NE(chart.find("width=\"280\" height=\"14\"/><text x=\"376\" y=\"16\">14<"),
            std::string::npos)
      << chart;
}

// The byte total cannot overflow however many of the largest sizes the catalogue holds.
TEST(CataloguePage, TotalsHoldTheLargestCatalogue) {
  // 2000 * 9999999 * 2^30 is about 2.1 * 10^19, past 2^64 at about 1.8 * 10^19, so no 64-bit total
  // could hold it. Divided by 2^60 it gives 18.6 EB.
  std::vector<std::string> lines(2000, entry("HUGE.IMG", "9999999G", "01-01-90", "Huge"));
  std::string page = cataloguePage(settings(), lines);
  EXPECT_NE(page.find("<strong id=\"files\">2,000</strong> files, "
                      "21,474,834,332,516,352,000 bytes (18.6 EB)"),
            std::string::npos)
      << between(page, "<section id=\"sum\"", "</p>");
  EXPECT_EQ(withThousands(0), "0");
  EXPECT_EQ(withThousands(static_cast<unsigned __int128>(1) << 100),
            "1,267,650,600,228,229,401,496,703,205,376");
}

}  // namespace

namespace {

// When one code holds nearly every file, the chart shows the years instead, in spans of
// years when there are many.
TEST(CataloguePage, ChartShowsYearsWhenOneCodeHoldsNearlyAll) {
  struct Case {
    const char* name;
    std::vector<std::string> dates;
    std::string caption;
    std::vector<std::string> bars;  // label and count
  };
  std::vector<std::string> manyYears;
  // Adding 100 and dropping the first digit keeps the leading zero: 2005 gives 105, then 05. With
  // 2026 as the page's year, 80 to 99 read as 19xx and 00 to 26 as 20xx, so the 47 years stay
  // distinct.
  for (int year = 1980; year <= 2026; ++year)
    manyYears.push_back("01-01-" + std::to_string(year % 100 + 100).substr(1));
  // The lines all carry entry's default code UPL, hence the 100%. In spans of four, 47 years give
  // 12 bars, the last with the 3 years left over.
  const Case cases[] = {
      {"a year each",
       {"01-01-89", "05-05-90", "06-06-90"},
       "Files per year (UPL holds 100% of them)",
       {"1989 1", "1990 2"}},
      {"spans of four years",
       manyYears,
       "Files per year (UPL holds 100% of them)",
       {"1980-83 4", "1984-87 4", "1988-91 4", "1992-95 4", "1996-99 4", "2000-03 4", "2004-07 4",
        "2008-11 4", "2012-15 4", "2016-19 4", "2020-23 4", "2024-26 3"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    for (const std::string& date : c.dates) lines.push_back(entry("F.ZIP", "1", date, "F"));
    std::string page = cataloguePage(settings(), lines);
    EXPECT_EQ(between(page, "<figcaption id=\"chart-caption\">", "</figcaption>"), c.caption)
        << c.name;
    std::vector<std::string> bars;
    // Captures a bar's label, the text at x 0, and its count, the text after the rectangle.
    // Matches come in page order, so the order of the years is checked as well.
    std::regex bar("<text x=\"0\" y=\"[0-9]+\">([^<]*)</text><rect[^>]*/><text[^>]*>([^<]*)<");
    for (auto b = std::sregex_iterator(page.begin(), page.end(), bar); b != std::sregex_iterator();
         ++b)
      bars.push_back((*b)[1].str() + " " + (*b)[2].str());
    EXPECT_EQ(bars, c.bars) << c.name;
  }
}

}  // namespace
