// Deleting the update's temporary files through the command interpreter.
#pragma once
#include "shell/program.h"

void deleteTemporaryFiles(Program& p);
