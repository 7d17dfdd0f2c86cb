#pragma once

// The C runtime's <time.h> with struct timespec, which libc++'s threading
// support names and Wine's header leaves out; laid out as the Universal C
// Runtime declares it (64-bit seconds, 32-bit nanoseconds).

#include_next <time.h>

#ifndef _TIMESPEC_DEFINED
#define _TIMESPEC_DEFINED
struct timespec {
    time_t tv_sec;
    long tv_nsec;
};
#endif
