// Menu item 1: the update dialogue and the pipeline driver.
#pragma once
#include "shell/program.h"

void runUpdate(Program& p);
