#pragma once

#include <cstring>

#include "host_api/zolmi_camera.h"

namespace ZUtils {

// Recognising a plug-in's own cameras among the renderer's, for a plug-in
// that puts a camera of its own in front of the renderer's active camera.
//
// The renderer's cameras may come from a program built without type
// information (-fno-rtti) or with another compiler and C++ ABI, so nothing
// here asks the language who a camera is. Instead it uses the one fact that
// every C++ ABI in use shares, Itanium and Microsoft alike: a polymorphic
// object holds the address of its class's dispatch table in its first word.
// Two cameras with the same dispatch table are objects of the same class of
// the same loaded module. Of a camera that is not the plug-in's own, that
// first word is all that is ever read.

// The dispatch-table address of `camera`, which must point to a live camera.
inline const void* dispatchTableOf(const ZolmiCamera* camera) {
    const void* table = nullptr;
    std::memcpy(&table, static_cast<const void*>(camera), sizeof table);
    return table;
}

// True when `start` is `own`, or forwards to `own` through cameras of own's
// class, following `wrapped` from each of them. Taking such a camera as the
// one to forward to would close a loop and lose the renderer's own camera,
// which only the last camera of the chain holds. A camera of another class
// ends the walk: the plug-in cannot see whom it forwards to, and it cannot
// be a camera that this module made. The walk is bounded, so that a loop
// that other code made still ends; a chain longer than the bound is treated
// as reaching `own`, which keeps the plug-in's earlier camera rather than
// risking a loop.
template <class Camera>
bool forwardsToCamera(ZolmiCamera* start, const Camera& own, ZolmiCamera* Camera::*wrapped) {
    constexpr int kMaxChain = 1024;
    const void* ownTable = dispatchTableOf(&own);
    ZolmiCamera* current = start;
    for (int depth = 0; depth < kMaxChain; ++depth) {
        if (current == nullptr) {
            return false;
        }
        if (current == &own) {
            return true;
        }
        if (dispatchTableOf(current) != ownTable) {
            return false;
        }
        // Same dispatch table: one of this module's Camera objects, not a
        // host object.
        current = static_cast<const Camera*>(current)->*wrapped;
    }
    return true;
}

}  // namespace ZUtils
