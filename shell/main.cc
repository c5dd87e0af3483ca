// Placeholder until this module is written.
#include "shell/main_menu.h"
#include "shell/failure.h"

int main() { return 0; }
