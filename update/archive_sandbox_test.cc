// The archive sandbox and the check: hostile archives stay harmless, damaged ones are found.
#include "update/archive_sandbox.h"

#include <gtest/gtest.h>

int placeholderForNow = 0;
