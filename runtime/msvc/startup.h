#pragma once

// What the DLL and program start-up of runtime/msvc share.

namespace msvc_startup {

// Runs the module's static initializers in the order of their definitions,
// each completely before the next. Those of objects with a destructor queue
// it with atexit right after building the object.
void runStaticInitializers();

// Makes the module's exit list empty; false when the C runtime refuses.
bool initializeExitList();
// Runs the functions that atexit queued, newest first, and empties the list.
void runExitList();

}  // namespace msvc_startup
