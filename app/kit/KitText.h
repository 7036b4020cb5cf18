#pragma once
#include <QString>
#include <functional>

// Looks a text up by its language key. The kit never knows where the texts come from:
// the program hands in a function over its language service. A missing key gives "".
using KitTextLookup = std::function<QString(const QString& key)>;
