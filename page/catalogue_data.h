// The catalogue for other sites and scripts, made in the page's own pass: every entry as
// one JSON object, and the new entries as an RSS 2.0 feed. Both are UTF-8; every byte of
// the master's text shows as its code page 437 character, as on the page.
#pragma once
#include <string>
#include <vector>

#include "page/catalogue_page.h"

// "[\n"; then one object a line per entry, with a comma before each but the first; "]\n".
void appendJsonStart(std::string& out);
// An entry (a file or one not found) and its description lines; nothing for a group
// without one. `first` says whether an object was written before, and becomes false.
void appendJsonEntry(std::string& out, bool& first, const EntryFields* entry,
                     const std::vector<std::string>& lines, const std::string& link,
                     const PageSettings& settings);
void appendJsonEnd(std::string& out);

// The channel's head: the title, the address of the page (or of the files) and the time.
void appendFeedStart(std::string& out, const PageSettings& settings, const std::string& pageLink);
// An item for a file of settings.newSince or later; nothing for any other group.
void appendFeedItem(std::string& out, const EntryFields* entry,
                    const std::vector<std::string>& lines, const std::string& link,
                    const PageSettings& settings);
void appendFeedEnd(std::string& out);

// yyyymmdd as the feed's date: "Fri, 12 Jan 1990 00:00:00 GMT".
std::string feedDate(int yyyymmdd);
