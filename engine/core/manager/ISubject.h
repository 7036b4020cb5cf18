#pragma once

#include <list>

// Keeps a list of opaque listener pointers; the engine stores them and never calls them.
class ISubject {
public:
    void AddListener(void* listener);
    void RemoveListener(void* listener);
    const std::list<void*>& Listeners() const { return listeners_; }

protected:
    std::list<void*> listeners_;
};
