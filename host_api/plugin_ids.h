#pragma once

#include <cstdint>

// Interface ids and plug-in ids are compared for equality over all 64 bits
// and mean nothing else. A host never infers a type from anything but an
// interface id: the id is the promise, across the library boundary, that an
// object found under it has the table of the interface the id names.
using InterfaceId = std::uint64_t;
using PluginId = std::uint64_t;

// How the slot numbers given beside each interface count. Every table below
// is listed in its fixed slot order, one number per virtual operation, with a
// virtual destructor counted as one operation. A compiler may give the
// destructor more than one entry (the Itanium C++ ABI of g++, clang++ and
// MinGW gives it two, the complete and the deleting destructor; the
// Microsoft ABI one, the deleting destructor); the entries of the operations
// behind it move by the same amount. Slot 0 of a table is read through the
// object's first word.
