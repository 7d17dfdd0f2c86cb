#include "host_api/plugin_base.h"

#include <new>

PluginBase::~PluginBase() {
    // By now the object is a plain PluginBase: a release() that calls back
    // into releaseInterface reaches the do-nothing base version.
    if (interfaceList != nullptr) {
        freeNodes(interfaceList);
    }
    interfaceList = nullptr;
}

PluginInterface* PluginBase::getInterface(InterfaceId id) {
    for (InterfaceNode* node = interfaceList; node != nullptr; node = node->next) {
        if (node->iface != nullptr && node->iface->getInterfaceID() == id) {
            return node->iface;
        }
    }
    return nullptr;
}

void PluginBase::releaseInterface(PluginInterface* /*iface*/) {}

std::int32_t PluginBase::addInterface(PluginInterface* iface, std::int32_t owned) {
    void* storage = ::operator new(sizeof(InterfaceNode));
    interfaceList = new (storage) InterfaceNode{iface, owned, interfaceList};
    return 1;
}

std::int32_t PluginBase::removeInterface(PluginInterface* iface) {
    InterfaceNode* previous = nullptr;
    for (InterfaceNode* node = interfaceList; node != nullptr; node = node->next) {
        if (node->iface != iface) {
            previous = node;
            continue;
        }
        if (previous != nullptr) {
            previous->next = node->next;
        } else {
            interfaceList = node->next;
        }
        // Clearing both fields makes freeing this node touch nothing else: the
        // caller gets the interface back untouched, whatever its owned flag.
        node->next = nullptr;
        node->iface = nullptr;
        freeNodes(node);
        return 1;
    }
    return 0;
}

// Frees `head` and every node behind it, tail first: owned interfaces are
// released in the order they were registered, and each node is given back
// right after its own interface was released. The list is reversed in place
// first, so a registry of any length is freed without deep recursion.
void PluginBase::freeNodes(InterfaceNode* head) {
    InterfaceNode* reversed = nullptr;
    while (head != nullptr) {
        InterfaceNode* following = head->next;
        head->next = reversed;
        reversed = head;
        head = following;
    }
    while (reversed != nullptr) {
        InterfaceNode* node = reversed;
        reversed = node->next;
        node->next = nullptr;
        if (node->iface != nullptr && node->owned != 0) {
            node->iface->release();
        }
        node->iface = nullptr;
        ::operator delete(node);
    }
}
