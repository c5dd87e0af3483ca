#include "update/copy_pairing.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_set>
#include <vector>

#include "base/failure.h"
#include "base/master_record.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "shell/console.h"
#include "shell/files.h"
#include "update/index_buckets.h"
#include "update/listing_line.h"
#include "update/work_files.h"

namespace {

constexpr int masterChannel = updateChannel::pairingMaster;
constexpr int listingChannel = updateChannel::pairingListing;

std::uint64_t keyHash(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

std::string_view trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Calls the visitor with the number and the line of every entry line of the master.
template <typename Visit>
void forEachEntry(Program& p, Visit visit) {
  openFile(p, p.settings.masterFileName, FileMode::reading, masterChannel);
  ScopeExit closing([&] { closeFile(p, masterChannel); });
  long number = 0;
  while (!atEnd(p, masterChannel)) {
    checkBreak(p);
    std::string line = readLine(p, masterChannel);
    if (!isDescriptionLine(line)) visit(number++, line);
  }
}

// The same for every line of the disk listing. Without one (a merge run on buckets alone)
// there are no copies to pair: every entry takes what its lookup finds.
template <typename Visit>
void forEachListed(Program& p, Visit visit) {
  try {
    openFile(p, diskListingFile, FileMode::reading, listingChannel);
  } catch (const Failure& failure) {
    if (failure.kind == FailureKind::fileNotThere) return;
    throw;
  }
  ScopeExit closing([&] { closeFile(p, listingChannel); });
  long number = 0;
  while (!atEnd(p, listingChannel)) {
    checkBreak(p);
    visit(number++, readField(p, listingChannel));
  }
}

struct ListedCopy {
  long number;
  std::string sizeText;
  bool taken = false;
};

struct CataloguedCopy {
  long number;
  std::string oldSize;
  bool marker;  // the entry is a marker line an earlier update left
};

// A marker line an earlier update wrote: its file was gone then, and the keeper has not yet
// withdrawn it or brought the file back.
bool isMarker(const std::string& line) {
  return line.size() >= 39 && line.compare(31, 8, "  /*****") == 0;
}

void pairName(std::vector<CataloguedCopy>& entries, std::vector<ListedCopy>& files,
              CopyPairing& pairing) {
  // First the entries whose own size is listed, each taking the first file of that size.
  std::unordered_map<std::string, std::deque<std::size_t>> bySize;
  for (std::size_t i = 0; i < files.size(); ++i)
    bySize[std::string(trimmed(files[i].sizeText))].push_back(i);
  std::vector<long> took(entries.size(), -1);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    auto same = bySize.find(std::string(trimmed(entries[e].oldSize)));
    if (same == bySize.end() || same->second.empty()) continue;
    took[e] = static_cast<long>(same->second.front());
    files[same->second.front()].taken = true;
    same->second.pop_front();
  }
  // Then the others, in the master's order, each the first file still free; marker lines
  // last, so that a copy that grew goes to its own entry and not to a copy gone before.
  std::size_t next = 0;
  for (bool markers : {false, true}) {
    for (std::size_t e = 0; e < entries.size(); ++e) {
      if (took[e] >= 0 || entries[e].marker != markers) continue;
      while (next < files.size() && files[next].taken) ++next;
      if (next == files.size()) break;
      took[e] = static_cast<long>(next);
      files[next].taken = true;
    }
  }
  for (std::size_t e = 0; e < entries.size(); ++e) {
    std::optional<std::string> size;
    if (took[e] >= 0) size = files[static_cast<std::size_t>(took[e])].sizeText;
    pairing.entries[entries[e].number] = size;
  }
  for (const ListedCopy& file : files) pairing.files[file.number] = file.taken;
}

}  // namespace

std::string entryKey(const std::string& masterLine) {
  return upperCase(nameField(MasterRecord{masterLine}));
}

std::string listedKey(const std::string& listingLine) {
  return upperCase(nameKey(listingEntryName(listingLine)));
}

CopyPairing pairCopies(Program& p) {
  // A first look keeps a hash a line: the names to pair are those listed more than once.
  std::vector<std::uint64_t> listed;
  forEachListed(p,
                [&](long, const std::string& line) { listed.push_back(keyHash(listedKey(line))); });
  std::sort(listed.begin(), listed.end());
  std::unordered_set<std::uint64_t> paired;
  for (std::size_t i = 1; i < listed.size(); ++i)
    if (listed[i] == listed[i - 1]) paired.insert(listed[i]);
  std::vector<std::uint64_t>().swap(listed);
  CopyPairing pairing;
  if (paired.empty()) return pairing;

  // A second look gathers the copies of those names alone. A name listed once whose hash
  // another shares by chance is paired too, which its lookup would answer alike unless it is
  // catalogued more than once; with 64-bit hashes that is left to chance.
  std::unordered_map<std::string, std::vector<ListedCopy>> files;
  std::unordered_map<std::string, std::vector<CataloguedCopy>> entries;
  forEachListed(p, [&](long number, const std::string& line) {
    std::string key = listedKey(line);
    if (paired.count(keyHash(key)))
      files[key].push_back({number, padSize(trimmed(listingSizeText(line)))});
  });
  forEachEntry(p, [&](long number, const std::string& line) {
    std::string key = entryKey(line);
    if (key.size() == 13 && paired.count(keyHash(key)))
      entries[key].push_back({number, sizeField(MasterRecord{line}), isMarker(line)});
  });
  for (auto& [key, copies] : entries) {
    auto listedCopies = files.find(key);
    if (listedCopies != files.end()) pairName(copies, listedCopies->second, pairing);
  }
  return pairing;
}
