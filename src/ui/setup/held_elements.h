// Counted references on the GUI elements a setup element keeps for itself:
// taken when the element is made, given back when the keeper goes.
#pragma once

#include <IGUIElement.h>

namespace heldelements {

// Takes a counted reference on an element just made (null stays null).
template <class Element>
Element* hold(Element* element) {
  if (element != nullptr)
    element->grab();
  return element;
}

// Gives the reference back and forgets the element.
template <class Element>
void dropHeld(Element*& element) {
  if (element != nullptr)
    element->drop();
  element = nullptr;
}

inline void show(irr::gui::IGUIElement* element, bool visible) {
  if (element != nullptr)
    element->setVisible(visible);
}

}  // namespace heldelements
