// The selection is a set walked in its own order (by address), not in the
// order objects were made or selected: a test that gives the selection an
// order and checks who received what first puts its objects in walk order.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "ui/selection.h"

namespace selectionorder {

// Sorts `objects` (game objects whose graphics objects are selected) into the
// order forEachSelected visits them.
template <typename Object>
void sortInWalkOrder(std::vector<Object*>& objects) {
  std::map<const graphicsObject*, uint32_t> place;
  {
    const SelectionGuard guard;
    for (uint32_t i = 0; i < getSelectedObjectCount(); ++i)
      place[selectedObjectAt(i)] = i;
  }
  std::stable_sort(objects.begin(), objects.end(),
                   [&](const Object* a, const Object* b) { return place.at(a->graphics) < place.at(b->graphics); });
}

}  // namespace selectionorder
