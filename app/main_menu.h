// The program's spine: the title banner and the main menu loop.
#pragma once
#include "shell/program.h"

// Runs the menu until selection 4 (which runs the cleanup and returns).
void mainMenu(Program& p);
void showTitleBanner(Program& p);
