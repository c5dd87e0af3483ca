// UpdateSettings: the program-wide settings that the update steps share. runUpdate resets
// the per-run fields and fills the rest from its dialogue at the start of every run.
#pragma once
#include <string>
#include <vector>

// What one update run has done, for the summary of an unattended run (and its progress).
struct UpdateCounts {
  long masterLines = 0;   // lines of the master directory merged
  long found = 0;         // entries whose file is on disk
  long sizesChanged = 0;  // of those, entries whose size field changed
  long notFound = 0;      // entries marked not found (and listed in fnfound.lst)
  long listingLines = 0;  // files of the listing looked up by the extra-file search
  long added = 0;         // files added by the extra-file search
  std::vector<std::string> missingFolders;  // listed directories that do not exist
  // What the listings left out: files whose names the catalogue cannot hold (not 8.3, or a
  // character code page 437 lacks), and entries that are neither file nor folder.
  long leftOutNames = 0;
  long leftOutOthers = 0;
  std::vector<std::string> leftOutExamples;  // the first few names, with their folders
  std::vector<std::string> leftOutOtherExamples;
  long foldersNotListed = 0;  // folders not 8.3 that no line of the list names
  std::vector<std::string> folderNotListedExamples;
  // Names listed in more than one folder: the catalogue holds no folder, so the entries of
  // such a name are paired with its files by their sizes.
  long sharedNames = 0;
  long caseTwins = 0;        // names one folder holds in two letter cases (ONE.ZIP, one.zip)
  long blankListLines = 0;   // blank lines of the directory list, skipped
  long repeatedFolders = 0;  // lines of the list naming a folder an earlier line named
  std::vector<std::string> sharedNameExamples;  // "NAME.EXT in FOLDER, FOLDER"
  std::vector<std::string> caseTwinExamples;    // "NAME.EXT in FOLDER"
  // --diz: placeholders the merge filled from the archives, and archives that could not be
  // read or were given up at a limit (each named in a warning, the first thousand kept).
  long descriptionsFilled = 0;
  long archivesUnread = 0;
  std::vector<std::string> archiveWarnings;
};

struct UpdateSettings {
  std::string masterFileName;         // the master directory to read
  std::string directoryListFileName;  // one directory path per line
  std::string newFileName;            // the new master directory, appended to
  std::string categoryCode;           // code of the added lines ("UPL")
  float categoryOffset = 76;          // category column minus one (19 to 199)
  float indexType = 1;                // 1 ("slow") or 2 ("fast"); fractions stay as entered
  float memoryType = 1;               // only exactly 2 sorts the listings
  std::string bucketSuffix = "TQEX.TMP";
  std::string listingFileName;  // "diruinfo.txt" or "dir3info.txt": what the bucket build reads
  bool notFoundHeaderWritten = false;
  std::string notFoundDateText = "07-04-90";
  UpdateCounts counts;  // reset with the other per-run fields
  // --diz: added lines take their description from the archive's FILE_ID.DIZ. A program
  // option, not an answer of the dialogue, so the per-run reset leaves it as it is.
  bool describeAddedFiles = false;
  // --diz-lines: the lines of a FILE_ID.DIZ taken, its first (the description) included.
  int archiveTextLines = 21;
  // --tree DIR: the folders listed are DIR and every folder under it, not the directory
  // list's. A program option too.
  std::string treeFolder;
  // --left-out FILE: every path the listings left out, one a line. A program option too.
  std::string leftOutFile;
};
