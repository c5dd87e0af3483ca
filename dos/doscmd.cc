// Placeholder until this module is written.
#include "dos/dos_names.h"
#include "shell/failure.h"

int main() { return 0; }
