// Menu item 1: the update dialogue and the pipeline driver.
#pragma once
#include <optional>
#include <string>

#include "shell/program.h"

void runUpdate(Program& p);

// One answer of the update dialogue: the row it is asked on, what it asks, the unattended
// update's option that gives it, its default and, for a number, its range. The dialogue and
// the unattended update's options both read these.
struct DialogueAnswer {
  int row;
  const char* prompt;
  const char* option;     // without its "--"
  const char* byDefault;  // what Enter takes
  float low = 0, high = 0;
};

namespace updateAnswer {
inline constexpr DialogueAnswer master{
    6, "Enter the name of the MASTER Directory file [ENTER=master.dir]", "master", "MASTER.DIR"};
inline constexpr DialogueAnswer directoryList{
    8, "Enter the name of the list of Directories [ENTER=dirlist]", "dirlist", "DIRLIST"};
inline constexpr DialogueAnswer newFile{
    10, "Enter the name of the New file to be created [ENTER=master.new]", "new", "MASTER.NEW"};
inline constexpr DialogueAnswer categoryCode{
    12, "What catagory would like the new files to be placed in [ENTER=UPL]", "code", "UPL"};
inline constexpr DialogueAnswer categoryColumn{
    14, "What is the starting position of the catagory code [ENTER=77]", "column", "77", 20, 200};
inline constexpr DialogueAnswer indexType{
    16, "Enter the index type (2=fast/1=slow)", "index", "1", 1, 2};
inline constexpr DialogueAnswer memoryType{
    18, "Enter memory type (1=512 or less/2=over 512)", "memory", "1", 1, 2};
}  // namespace updateAnswer

// True when the file a dialogue answer names is there and holds anything: a new file that
// does gets this run's lines behind what it has.
bool holdsLines(const std::string& dosName);

// The folder the update works in when this process may not make and delete files in it
// (its work files and results go there); nothing when it may.
std::optional<std::string> unwritableFolder();
