// The few out-of-line functions of libc++ that the stand-in host library
// calls and that libc++ keeps in its compiled library, which does not exist
// for this target. Each is written from its contract.

#include <stdio.h>

#include <string>

_LIBCPP_BEGIN_NAMESPACE_STD

string to_string(int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return string(text);
}

string to_string(unsigned long long value) {
    char text[24];
    snprintf(text, sizeof text, "%llu", value);
    return string(text);
}

_LIBCPP_END_NAMESPACE_STD
