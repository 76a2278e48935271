/*
 * Implements a GUI element whose drawing, events and hover test are handed to a script object. The
 * constructor looks up each handler method by declaration once and stores its id, and call() runs
 * one of them on a pooled client context with the element as its first argument. Each element
 * stays in liveScriptedElements until its handler is released, and flushScriptedGuiRemovals uses
 * that set to detach all of them. An event result of ER_Absorb marks the event handled, ER_Ignore
 * stops it, and anything else passes it up to the parent.
 */
#include "gui/scripted_gui_element.h"

#include <IGUIEnvironment.h>

#include <string>

#include "app/base/engine.h"
#include "gui/gui_handles.h"
#include "gui/gui_ids.h"
#include "gui/script_drawing.h"
#include "script/script_call.h"
#include "script/script_contexts.h"
#include "script/script_registration.h"

using namespace AngelScript;

// Holds elements that still own a handler; each entry leaves in releaseHandler.
std::set<irr::gui::ScriptedGuiElement*> liveScriptedElements;

namespace irr::gui {

namespace {

// These values index methodIds_ and kScriptedHandlerDeclarations, so their order must match that
// array's.
enum HandlerMethod { kDraw = 0, kOnKeyEvent = 1, kOnMouseEvent = 2, kOnGuiEvent = 3, kHoverCheck = 4 };

// A null parent attaches the element to the environment's root, when an environment exists.
IGUIElement* rootOr(IGUIElement* parent) {
  if (parent == nullptr && engine.gui != nullptr)
    return engine.gui->getRootGUIElement();
  return parent;
}

}  // namespace

ScriptedGuiElement::ScriptedGuiElement(const core::recti& rectangle, IGUIElement* parent, s32 id,
                                       asIScriptObject* handler)
    : IGUIElement(kScriptedGuiElementType, engine.gui, rootOr(parent), id, rectangle), handler_(handler) {
  asITypeInfo* type = handler_->GetObjectType();
  for (int i = 0; i < kScriptedHandlerMethods; ++i) {
    asIScriptFunction* method = type->GetMethodByDecl(kScriptedHandlerDeclarations[i]);
    // A missing method is stored as -1, and call() then returns ER_Pass without running any
    // script.
    methodIds_[i] = method != nullptr ? method->GetId() : -1;
  }
  liveScriptedElements.insert(this);
}

ScriptedGuiElement::~ScriptedGuiElement() { releaseHandler(); }

// A second call finds handler_ null and only repeats the set erase, which then does nothing.
void ScriptedGuiElement::releaseHandler() {
  asIScriptObject* handler = handler_;
  handler_ = nullptr;
  liveScriptedElements.erase(this);
  // Last: the handler's own handles may release this element.
  if (handler != nullptr)
    handler->Release();
}

EventReturn ScriptedGuiElement::call(int index, void* argument) const {
  if (handler_ == nullptr || methodIds_[index] < 0)
    return ER_Pass;
  asIScriptContext* context = takeClientScriptContext();
  if (context == nullptr)
    return ER_Pass;
  // Handles hold the engine element's address.
  IGUIElement* self = const_cast<ScriptedGuiElement*>(this);
  EventReturn result = ER_Pass;
  if (context->Prepare(context->GetEngine()->GetFunctionById(methodIds_[index])) >= 0) {
    context->SetObject(handler_);
    // The call's own count on the element, given back once it has run.
    context->SetArgObject(0, self);
    guiHandleAddRef(self);
    if (argument != nullptr)
      context->SetArgAddress(1, argument);
    // The draw method's return value is never read; a call that does not finish leaves ER_Pass.
    if (callScript(context) == ScriptCallEnd::Finished && index != kDraw)
      result = static_cast<EventReturn>(context->GetReturnDWord());
    releaseScriptContext(context);
    // Released after the context, so the element stays alive until the script has finished with
    // it.
    guiHandleRelease(self);
  } else {
    releaseScriptContext(context);
  }
  return result;
}

bool ScriptedGuiElement::isPointInside(const core::position2d<s32>& point) const {
  // Copied before the hook runs, because the element may be gone once drop returns and the test
  // below reads only this copy.
  const core::recti clip = AbsoluteClippingRect;
  if (methodIds_[kHoverCheck] >= 0) {
    // The script receives the address of this local copy, so any change it makes never reaches the
    // caller's point.
    core::position2di at = point;
    grab();
    const EventReturn answer = call(kHoverCheck, &at);
    drop();  // may be the last reference: no member is read after it
    if (answer == ER_Absorb)
      return true;
    if (answer == ER_Ignore)
      return false;
  }
  // This is the fallback when there is no hover method or it answered ER_Pass. Both edges are
  // included: a clip from (10,10) to (20,20) contains (20,15).
  return clip.UpperLeftCorner.X <= point.X && point.X <= clip.LowerRightCorner.X &&
         clip.UpperLeftCorner.Y <= point.Y && point.Y <= clip.LowerRightCorner.Y;
}

bool ScriptedGuiElement::OnEvent(const SEvent& event) {
  EventReturn answer = ER_Pass;
  // Keeps the element alive even if the handler removes it while handling the event.
  grab();
  switch (event.EventType) {
    case EET_GUI_EVENT: {
      GuiEventRecord record;
      // When translation fails no script runs, answer stays ER_Pass, and the parent still gets the
      // event.
      if (translateGuiEvent(event.GUIEvent, record))
        answer = call(kOnGuiEvent, &record);
      break;
    }
    case EET_MOUSE_INPUT_EVENT: {
      MouseEventRecord record;
      if (translateMouseEvent(event.MouseInput, record))
        answer = call(kOnMouseEvent, &record);
      break;
    }
    case EET_KEY_INPUT_EVENT: {
      KeyEventRecord record = translateKeyEvent(event.KeyInput);
      answer = call(kOnKeyEvent, &record);
      break;
    }
    default:
      break;
  }
  bool handled = false;
  if (answer == ER_Absorb)
    handled = true;
  else if (answer != ER_Ignore && Parent != nullptr)
    handled = Parent->OnEvent(event);
  drop();
  return handled;
}

void ScriptedGuiElement::draw() {
  if (!isVisible())
    return;
  if (!NoClip) {
    const core::recti& area = AbsoluteRect;
    const core::recti& clip = AbsoluteClippingRect;
    // Skips the script and all children when the area lies wholly outside the clip. Touching edges
    // count as outside, so an area with bottom 10 and a clip with top 10 is not drawn.
    if (area.LowerRightCorner.Y <= clip.UpperLeftCorner.Y || area.UpperLeftCorner.Y >= clip.LowerRightCorner.Y ||
        area.LowerRightCorner.X <= clip.UpperLeftCorner.X || area.UpperLeftCorner.X >= clip.LowerRightCorner.X)
      return;
  }
  grab();
  call(kDraw, nullptr);
  // Children are drawn after the handler, so they appear over what it drew.
  for (IGUIElement* child : Children)
    child->draw();
  drop();
}

// Records the clip used by script drawing; when NoClip is set, clipping is switched off instead.
void ScriptedGuiElement::setAbsoluteClip() const {
  if (NoClip) {
    drawClipActive = false;
    return;
  }
  drawClipRect = AbsoluteClippingRect;
  drawClipActive = true;
}

}  // namespace irr::gui

using irr::gui::ScriptedGuiElement;

irr::gui::IGUIElement* createScriptedGuiElement(const irr::core::recti& rectangle, asIScriptObject* handler,
                                                irr::gui::IGUIElement* parent) {
  // A null handler creates nothing and returns null to the script.
  if (handler == nullptr)
    return nullptr;
  irr::gui::IGUIElement* element = new ScriptedGuiElement(rectangle, parent, reserveGuiId(), handler);
  guiHandleAdopt(element);
  return element;
}

void flushScriptedGuiRemovals() {
  // Each pass takes the first element out of the set, either through its destructor or through
  // releaseHandler, so the loop ends once every element is gone.
  while (!liveScriptedElements.empty()) {
    ScriptedGuiElement* element = *liveScriptedElements.begin();
    element->remove();
    // The removal may have dropped the last reference: the destructor then
    // released the handler and left the set.
    if (liveScriptedElements.count(element) != 0)
      element->releaseHandler();
  }
}

namespace {

// The unchecked cast relies on this method being registered only on GuiScripted below.
void setAbsoluteClip(const irr::gui::IGUIElement* element) {
  static_cast<const ScriptedGuiElement*>(element)->setAbsoluteClip();
}

}  // namespace

void registerScriptedGuiElement(asIScriptEngine* engine) {
  registerGuiElementType(engine, "GuiScripted", guiCastTo<ScriptedGuiElement>);
  checked(engine).RegisterObjectBehaviour("GuiScripted", asBEHAVE_FACTORY,
                                          "GuiScripted@ f(const recti &in, ScriptedGuiHandler@, GuiElement@+)",
                                          asFUNCTION(createScriptedGuiElement), asCALL_CDECL);
  checked(engine).RegisterObjectMethod("GuiScripted", "void setAbsoluteClip() const", asFUNCTION(setAbsoluteClip),
                                       asCALL_CDECL_OBJLAST);
}
