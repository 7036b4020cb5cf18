/*
 * Adds a listener pointer at most once; removing one that is absent does nothing.
 */
#include "core/manager/ISubject.h"

#include <algorithm>

void ISubject::AddListener(void* listener) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void ISubject::RemoveListener(void* listener) { listeners_.remove(listener); }
