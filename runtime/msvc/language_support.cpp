// What the compiler's code expects of the C++ runtime's static part in every
// module: the marker that the module uses floating point, and the vtable of
// type_info, to which every type descriptor of exceptions points.

#include <typeinfo>

// The compiler references this from every module that uses floating point;
// its value is never read.
extern "C" const int _fltused = 0x9875;

// Type descriptors are static objects and never destroyed. The destructor
// has a statement all the same: only then does the compiler set the vtable
// pointer in it and so emit type_info's vtable, with its one (deleting)
// destructor slot, here. (This file is compiled without RTTI: the vtable's
// own type information would name type_info's vtable a second time, under
// another symbol, and nothing reads it.)
type_info::~type_info() noexcept {
    names_.undecoratedName = nullptr;
}
