#pragma once

// The C runtime's <new.h>, as far as libc++'s <new> includes it in the
// Microsoft ABI: the operators and their tag types.

#include <vcruntime_new.h>
