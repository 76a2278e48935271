/*
 * Builds the action-menu sub-menus that let the player's empire build ships or structures, join or
 * select fleets, set a planet's governor and use ship tools on a clicked object. Each picker
 * derives from SubMenuPicker. Its addEntries adds a sub-menu whose id is bound back to the picker
 * and takes a counted reference on the clicked object. The GUI event then calls choose, and after
 * that the reference is let go. A choice acts locally under the object's lock, sends a request to
 * the server on a network client, or hands off to the "gui" script's multiBuild when control is
 * held. distributeShipsToBestPlanets spreads a system-wide ship order over the player's planets by
 * score.
 */
#include "ui/actionmenu/submenus.h"

#include <angelscript.h>
#include <irrlicht.h>

#include <vector>

#include "app/base/event_handler.h"
#include "core/locale.h"
#include "core/threads.h"
#include "design/build/constructible.h"
#include "design/effectors/effector.h"
#include "design/hull_list.h"
#include "design/subsystems/sub_system.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/empire.h"
#include "gfx/graphics_object.h"
#include "net/network_manager.h"
#include "net/object_requests.h"
#include "platform/bit_stream.h"
#include "script/script_call.h"
#include "script/script_contexts.h"
#include "script/script_engine.h"
#include "scriptapi/order_selection.h"
#include "ui/actionmenu/context_entries.h"
#include "ui/selection.h"
#include "universe/objects/object_guards.h"
#include "universe/objects/solar_system.h"
#include "universe/objects/system_locks.h"
#include "universe/orders/fleet_ai.h"
#include "universe/orders/tool_orders.h"
#include "universe/orders/unit_ai.h"
#include "universe/planets/planet.h"
#include "universe/ships/ship.h"

using irr::core::stringw;
using irr::gui::IGUIContextMenu;

using contextentries::hullOf;
using contextentries::systemOf;

namespace {

// Build requests go on this channel; planet settings use kPlanetSettingChannel.
constexpr uint8_t kBuildRequestChannel = 0;

// Read once per call with load(), so each check below works on one value of the active empire.
empire* menuPlayer() { return activeEmpire.load(); }

// False for a null object or when there is no active empire, so callers need no separate null
// test.
bool ownedByPlayer(const generic_object* object) {
  empire* emp = menuPlayer();
  return object != nullptr && emp != nullptr && object->getOwner() == emp;
}

// The object must not be null; it is dereferenced unchecked.
bool isSystemOrStar(const generic_object* object) {
  return object->getType() == OT_System || object->getType() == OT_Star;
}

// Null for a null object, for any type other than a planet, and for a planet that is not an
// objHabitation.
objHabitation* planetOf(generic_object* object) {
  return object != nullptr && object->getType() == OT_Planet ? dynamic_cast<objHabitation*>(object) : nullptr;
}

// A fleet AI is its own fleet, and a unit AI reports the fleet it belongs to, which may be null.
// Any other AI, or none, gives null.
FleetAI* fleetOfObject(generic_object* object) {
  if (object == nullptr || object->ai == nullptr)
    return nullptr;
  if (auto* fleet = dynamic_cast<FleetAI*>(object->ai))
    return fleet;
  if (auto* unit = dynamic_cast<UnitAI*>(object->ai))
    return unit->fleet;
  return nullptr;
}

// Holding shift multiplies each build choice to kShiftBuildCount copies; otherwise one is built.
uint32_t buildCount() { return shiftKeyDown ? kShiftBuildCount : 1; }

// Writes into the thread's scratch stream when one exists, else into a local one. Reset clears
// whatever a previous send left there. Without a network manager nothing is written or sent.
template <class Write>
void sendToServer(uint8_t channel, RakNet::PacketReliability reliability, Write write) {
  if (networkManager == nullptr)
    return;
  RakNet::BitStream own;
  RakNet::BitStream* scratch = threadLocals().scratchStream;
  RakNet::BitStream& stream = scratch != nullptr ? *scratch : own;
  stream.Reset();
  write(stream);
  networkManager->send(&stream, channel, reliability, RakNet::UNASSIGNED_SYSTEM_ADDRESS);
}
// RELIABLE_ORDERED keeps repeated build requests on this channel in the order they were sent.
template <class Write>
void sendBuildRequest(Write write) {
  sendToServer(kBuildRequestChannel, RakNet::RELIABLE_ORDERED, write);
}
// The caller picks the reliability for each setting.
template <class Write>
void sendPlanetSetting(RakNet::PacketReliability reliability, Write write) {
  sendToServer(kPlanetSettingChannel, reliability, write);
}

// "void multiBuild(...)" of the client module "gui" with a game object and
// a design or definition. The function id is cached until the menu opens
// again; a missing module or function calls nothing.
void callMultiBuild(ContextScriptFunction slot, const char* declaration, generic_object* object, const void* what) {
  // -50 marks a slot not yet looked up. Any other negative id is a failed lookup that stays
  // stored, so no call is tried for that slot.
  int32_t& id = contextScriptFunctions[slot];
  if (id == -50)
    id = getScriptFunctionId(clientScriptEngine, "gui", declaration);
  // The engine is tested only here, after the lookup, because the id alone says nothing about the
  // engine still existing.
  if (id < 0 || clientScriptEngine == nullptr)
    return;
  AngelScript::asIScriptFunction* function = clientScriptEngine->GetFunctionById(id);
  if (function == nullptr)
    return;
  // From here on the context is released on every path, including a failed Prepare or
  // SetArgObject.
  AngelScript::asIScriptContext* context = takeClientScriptContext();
  if (context == nullptr)
    return;
  // The engine takes the handles' own references on the objects it counts.
  if (context->Prepare(function) >= 0 && context->SetArgObject(0, object) >= 0 &&
      context->SetArgObject(1, const_cast<void*>(what)) >= 0)
    callScript(context);
  releaseScriptContext(context);
}

// A counted reference on the clicked object, kept from the menu's opening
// to the choice.
class HeldObject {
 public:
  HeldObject() = default;
  ~HeldObject() { reset(); }
  HeldObject(const HeldObject&) = delete;
  HeldObject& operator=(const HeldObject&) = delete;

  // Holding the same object again keeps its single reference. Otherwise the new object is grabbed,
  // then the old one dropped.
  void hold(generic_object* object) {
    if (object == object_)
      return;
    if (object != nullptr)
      object->grab();
    reset();
    object_ = object;
  }
  // The field is cleared before drop, so it never points at an object whose reference has already
  // been given up.
  void reset() {
    generic_object* object = object_;
    object_ = nullptr;
    if (object != nullptr)
      object->drop();
  }
  generic_object* get() const { return object_; }

 private:
  generic_object* object_ = nullptr;
};

// What every sub-menu picker shares: its sub-menu's id bound to itself, the
// held object, and the event pattern (a close lets the object go; a choice
// is made, then lets it go).
class SubMenuPicker : public IGUIActionPicker, public GuiCallback {
 public:
  // With closeDrops false, closing the menu keeps the held object; only a choice or the next
  // addEntries lets it go.
  explicit SubMenuPicker(int32_t menuId, bool closeDrops = true) : menuId_(menuId), closeDrops_(closeDrops) {}
  // Unbinds the sub-menu id so later events for it no longer reach a destroyed picker.
  ~SubMenuPicker() override { removeGuiCallback(menuId_); }
  SubMenuPicker(const SubMenuPicker&) = delete;
  SubMenuPicker& operator=(const SubMenuPicker&) = delete;

  // Every event is reported as handled. Only a close, or a selection made in a context menu, acts.
  // choose runs before the reset so it can still read the held object.
  bool OnEvent(const irr::SEvent& event) override {
    if (event.EventType != irr::EET_GUI_EVENT)
      return true;
    if (event.GUIEvent.EventType == irr::gui::EGET_ELEMENT_CLOSED && closeDrops_) {
      held.reset();
    } else if (event.GUIEvent.EventType == irr::gui::EGET_MENU_ITEM_SELECTED && event.GUIEvent.Caller != nullptr &&
               event.GUIEvent.Caller->getType() == irr::gui::EGUIET_CONTEXT_MENU) {
      choose(*static_cast<IGUIContextMenu*>(event.GUIEvent.Caller));
      held.reset();
    }
    return true;
  }

 protected:
  // Adds the item `label` with a sub-menu of this picker's id, bound to
  // this picker; the sub-menu, or null without a menu.
  IGUIContextMenu* addSubMenu(IGUIContextMenu*& menu, const wchar_t* label) {
    // When ensureContextMenu yields no menu, nothing is added and no callback is bound.
    if (ensureContextMenu(menu) == nullptr)
      return nullptr;
    // An enabled item with a sub-menu and command id -1; the sub-menu is reached through the
    // returned index.
    const irr::u32 index = menu->addItem(label, -1, true, true, false);
    IGUIContextMenu* sub = menu->getSubMenu(index);
    if (sub == nullptr)
      return nullptr;
    // Giving the sub-menu this picker's id is what routes its events to OnEvent through the
    // binding below.
    sub->setID(menuId_);
    bindGuiCallbackObject(this, menuId_);
    return sub;
  }

  // The chosen item's text and command id.
  static bool chosenItem(IGUIContextMenu& sub, stringw& text, int32_t& command) {
    // getSelectedItem is negative with nothing selected; the upper bound guards a stale index.
    const irr::s32 item = sub.getSelectedItem();
    if (item < 0 || static_cast<irr::u32>(item) >= sub.getItemCount())
      return false;
    text = sub.getItemText(static_cast<irr::u32>(item));
    command = sub.getItemCommandId(static_cast<irr::u32>(item));
    return true;
  }

  // Called with the held object still set; the picker decides whether to read it.
  virtual void choose(IGUIContextMenu& sub) = 0;

  HeldObject held;

 private:
  int32_t menuId_;
  bool closeDrops_;
};

// -- Build ships ---------------------------------------------------------------

class CGUIBuildShipsMenu : public SubMenuPicker {
 public:
  CGUIBuildShipsMenu() : SubMenuPicker(kBuildShipsMenuId) {}

  // The held object is cleared first, so a menu that ends up without this entry holds nothing.
  // Systems and stars qualify whoever owns them. Other objects must be the player's, and a hulled
  // one also needs a system tagged BuildBay.
  void addEntries(generic_object*, generic_object* clicked, IGUIContextMenu*& menu) override {
    held.reset();
    empire* emp = menuPlayer();
    if (clicked == nullptr || emp == nullptr)
      return;
    {
      // The object lock ends before the empire's hull area is locked, so the two are never held
      // together here.
      const ObjectLock lock(clicked);
      const bool atSystem = isSystemOrStar(clicked);
      if (!atSystem && !ownedByPlayer(clicked))
        return;
      if (clicked->getType() == OT_Hulled) {
        static const stringw kBuildBay(L"BuildBay");
        hull_list* layout = hullOf(clicked);
        if (layout == nullptr || !layout->hasSystemWithTag(kBuildBay))
          return;
      }
    }
    empire::AreaGuard hulls;
    emp->lockArea(hulls, EA_HullLayouts, false);
    if (emp->hulls.empty())
      return;
    // Ordering from a system spreads the ships over its planets, hence the separate label.
    const wchar_t* label = getLocalizedText(isSystemOrStar(clicked) ? L"#RM_BuildShipsBest" : L"#RM_BuildShips");
    IGUIContextMenu* sub = addSubMenu(menu, label);
    if (sub == nullptr)
      return;
    // The object is held only once the sub-menu exists, so a failed menu holds nothing.
    held.hold(clicked);
    // Obsolete layouts are skipped, so an item's position need not equal its hull index. For hulls
    // [A obsolete, B], B is at position 0 while hulls[0] is A.
    for (irr::u32 i = 0; i < emp->hulls.size(); ++i) {
      hull_list* layout = emp->hulls[i].value;
      if (layout != nullptr && !layout->obsolete)
        sub->addItem(layout->getName().c_str(), static_cast<irr::s32>(i), true, false, false);
    }
  }

 protected:
  // The name is resolved again under the hull area lock, since the list may have changed after the
  // menu was built.
  void choose(IGUIContextMenu& sub) override {
    generic_object* clicked = held.get();
    empire* emp = menuPlayer();
    const irr::s32 position = sub.getSelectedItem();
    if (clicked == nullptr || emp == nullptr || position < 0 || static_cast<irr::u32>(position) >= sub.getItemCount())
      return;
    const stringw text = sub.getItemText(static_cast<irr::u32>(position));
    // The item's place in the list first, else its name.
    stringw name;
    {
      empire::AreaGuard hulls;
      emp->lockArea(hulls, EA_HullLayouts, false);
      const auto index = static_cast<irr::u32>(position);
      // A position whose hull has the item's name is used directly. Otherwise the list is searched
      // by name, which covers shifts from skipped obsolete layouts; in the example above, position
      // 0 misses A and the search finds B.
      if (index < emp->hulls.size() && emp->hulls[index].value != nullptr && emp->hulls[index].value->getName() == text)
        name = emp->hulls[index].value->getName();
      else
        for (irr::u32 i = 0; i < emp->hulls.size(); ++i)
          if (emp->hulls[i].value != nullptr && emp->hulls[i].value->getName() == text) {
            name = emp->hulls[i].value->getName();
            break;
          }
    }
    // No layout carries that name any more, so nothing is built.
    if (name.empty())
      return;
    const uint32_t count = buildCount();
    // A system or star never builds itself: control hands the system to the script; otherwise
    // count ships are spread over its planets.
    if (isSystemOrStar(clicked)) {
      solarSystem* system = systemOf(clicked);
      hull_list* layout = emp->updateHullByName(name, -1.0f);
      if (system == nullptr || layout == nullptr)
        return;
      if (controlKeyDown)
        callMultiBuild(CSF_MultiBuildSystem, "void multiBuild(System@, const HullLayout@)", system, layout);
      else
        distributeShipsToBestPlanets(system, count, layout);
      return;
    }
    if (controlKeyDown) {
      if (hull_list* layout = emp->updateHullByName(name, -1.0f))
        callMultiBuild(CSF_MultiBuildObject, "void multiBuild(Object@, const HullLayout@)", clicked, layout);
      return;
    }
    // A network client sends one request per copy with the object's uid and the layout name, and
    // the server does the building. The lambda is called before sendToServer returns, so reference
    // capture holds.
    if (isNetworkClient()) {
      for (uint32_t i = 0; i < count; ++i)
        sendBuildRequest([&](RakNet::BitStream& stream) { writeShipBuildRequest(stream, clicked->uid, name); });
      return;
    }
    hull_list* layout = emp->updateHullByName(name, -1.0f);
    if (layout == nullptr)
      return;
    // Ownership is checked again under the lock because the object may have changed hands since
    // the menu opened.
    const ObjectLock lock(clicked);
    if (!ownedByPlayer(clicked))
      return;
    for (uint32_t i = 0; i < count; ++i)
      clicked->addConstructible(new ShipConstructible(layout));
  }
};

// -- Build structures ------------------------------------------------------------

class CGUIBuildStructsMenu : public SubMenuPicker {
 public:
  CGUIBuildStructsMenu() : SubMenuPicker(kBuildStructuresMenuId) {}

  // Only planets of the player with room left get the entry; the test stops only when the
  // structure count equals the maximum exactly.
  void addEntries(generic_object*, generic_object* clicked, IGUIContextMenu*& menu) override {
    held.reset();
    empire* emp = menuPlayer();
    objHabitation* planet = planetOf(clicked);
    if (planet == nullptr || emp == nullptr)
      return;
    {
      const ObjectLock lock(planet);
      if (!ownedByPlayer(planet) || static_cast<int>(planet->structures.size()) == planet->getMaxStructureCount())
        return;
    }
    // Whether a definition may be built is asked outside the planet's lock:
    // the test may evaluate the planet's values itself.
    std::vector<std::pair<irr::u32, const SubSystemDef*>> definitions;
    {
      // The level index and definition are copied under the area lock, so allowsBuildOn below runs
      // with neither lock held.
      empire::AreaGuard levels;
      emp->lockArea(levels, EA_SubSystemLevels, false);
      if (emp->subSysLevels.empty())
        return;
      for (irr::u32 i = 0; i < emp->subSysLevels.size(); ++i)
        definitions.emplace_back(i, emp->subSysLevels[i].type);
    }
    // The item's command id is the level index, which choose uses to find the definition again.
    IGUIContextMenu* sub = addSubMenu(menu, getLocalizedText(L"#RM_BuildStructs"));
    if (sub == nullptr)
      return;
    held.hold(planet);
    for (const auto& [index, def] : definitions)
      if (def != nullptr && def->allowsBuildOn(planet))
        sub->addItem(def->name.c_str(), static_cast<irr::s32>(index), true, false, false);
  }

 protected:
  // The command id is looked up again under the planet lock and then the levels area lock, with a
  // bounds check, since the levels may have changed since the menu opened.
  void choose(IGUIContextMenu& sub) override {
    objHabitation* planet = planetOf(held.get());
    empire* emp = menuPlayer();
    stringw text;
    int32_t index = -1;
    if (planet == nullptr || emp == nullptr || !chosenItem(sub, text, index) || index < 0)
      return;
    const uint32_t count = buildCount();
    const SubSystemDef* def = nullptr;
    {
      const ObjectLock lock(planet);
      if (planet->getOwner() != emp)
        return;
      empire::AreaGuard levels;
      emp->lockArea(levels, EA_SubSystemLevels, false);
      if (static_cast<irr::u32>(index) >= emp->subSysLevels.size())
        return;
      def = emp->subSysLevels[static_cast<irr::u32>(index)].type;
    }
    if (def == nullptr)
      return;
    // Control hands the planet and definition to the script instead of building count copies.
    if (controlKeyDown) {
      callMultiBuild(CSF_MultiBuildStructure, "void multiBuild(Planet@, const subSystemDef@)", planet, def);
      return;
    }
    // On a network client only the definition's id goes to the server, one request per copy.
    if (isNetworkClient()) {
      for (uint32_t i = 0; i < count; ++i)
        sendBuildRequest([&](RakNet::BitStream& stream) { writeStructureBuildRequest(stream, planet->uid, def->id); });
      return;
    }
    const ObjectLock lock(planet);
    if (planet->getOwner() != emp)
      return;
    // An InvalidConstruct stops the remaining copies while those already queued stay. With count 5
    // and a throw on the third, two are queued.
    for (uint32_t i = 0; i < count; ++i) {
      try {
        planet->addConstructible(new StructureConstructible(def, planet));
      } catch (const InvalidConstruct&) {
        return;
      }
    }
  }
};

// -- Fleets --------------------------------------------------------------------------

// Moves each selected object of `emp` with an order queue into `fleet`, out
// of the fleet it is in first. An object's lock comes before the fleets
// area, as in every fleet change.
class JoinFleetAction : public SelectedObjectAction {
 public:
  JoinFleetAction(FleetAI* fleet, empire* emp) : fleet_(fleet), emp_(emp) {}
  // The object's lock is taken before the fleets area lock. A selected object owned by another
  // empire, or without AI, is left alone.
  void act(graphicsObject* graphics) override {
    generic_object* object = graphics != nullptr ? graphics->getOwner() : nullptr;
    if (object == nullptr)
      return;
    const ObjectLock lock(object);
    if (object->getOwner() != emp_ || object->ai == nullptr)
      return;
    empire::AreaGuard fleets;
    emp_->lockArea(fleets, EA_Fleets, true);
    auto* unit = dynamic_cast<UnitAI*>(object->ai);
    if (unit == nullptr)
      return;  // a commander leads its own fleet
    // An object already in the target fleet is not moved.
    FleetAI* former = unit->fleet;
    if (former == fleet_)
      return;
    if (former != nullptr) {
      // A reference on the former fleet is held for the length of removeMember.
      former->grab();
      former->removeMember(object);
      former->release();
    }
    fleet_->addMember(object);
  }

 private:
  FleetAI* fleet_;
  empire* emp_;
};

class CGUIJoinFleet : public SubMenuPicker {
 public:
  // Closing the menu keeps the held object; the next addEntries lets it go.
  CGUIJoinFleet() : SubMenuPicker(kJoinFleetMenuId, false) {}

  void addEntries(generic_object*, generic_object* clicked, IGUIContextMenu*& menu) override {
    empire* emp = menuPlayer();
    if (clicked == nullptr || emp == nullptr)
      return;
    const ObjectLock lock(clicked);
    // The object stays locked while the fleets area is taken, the same order JoinFleetAction uses.
    if (!ownedByPlayer(clicked) || clicked->ai == nullptr)
      return;
    held.reset();
    FleetAI* own = fleetOfObject(clicked);
    empire::AreaGuard fleets;
    emp->lockArea(fleets, EA_Fleets, false);
    const irr::u32 count = emp->fleets.size();
    // Nothing is offered when there are no fleets, or when the only fleet is the object's own.
    if (count == 0 || (own != nullptr && count == 1))
      return;
    IGUIContextMenu* sub = addSubMenu(menu, getLocalizedText(L"#RM_JoinFleet"));
    if (sub == nullptr)
      return;
    held.hold(clicked);
    // The command id is the fleet's index; the object's own fleet is skipped, so positions and
    // indices can differ.
    for (irr::u32 i = 0; i < count; ++i) {
      FleetAI* fleet = emp->fleets[i].value;
      if (fleet != nullptr && fleet != own)
        sub->addItem(fleet->getName().c_str(), static_cast<irr::s32>(i), true, false, false);
    }
  }

 protected:
  // The empire is taken from the held object's owner rather than the active empire.
  void choose(IGUIContextMenu& sub) override {
    generic_object* object = held.get();
    stringw text;
    int32_t index = -1;
    if (object == nullptr || !chosenItem(sub, text, index) || index < 0)
      return;
    empire* emp = object->getOwner();
    if (emp == nullptr)
      return;
    FleetAI* fleet = nullptr;
    {
      empire::AreaGuard fleets;
      // The fleet is grabbed under the area lock and the lock is let go before forEachSelected.
      // Each action takes an object lock, which must come before the fleets area.
      emp->lockArea(fleets, EA_Fleets, false);
      if (static_cast<irr::u32>(index) < emp->fleets.size())
        fleet = emp->fleets[static_cast<irr::u32>(index)].value;
      if (fleet != nullptr)
        fleet->grab();
    }
    if (fleet == nullptr)
      return;
    // Every selected object is moved, not only the one the menu opened on.
    JoinFleetAction action(fleet, emp);
    forEachSelected(action);
    fleet->release();
  }
};

class CGUISelectFleet : public SubMenuPicker {
 public:
  CGUISelectFleet() : SubMenuPicker(kSelectFleetMenuId, false) {}

  // Offered on owned planets with AI. No object is held, since the choice is resolved by fleet
  // name alone.
  void addEntries(generic_object*, generic_object* clicked, IGUIContextMenu*& menu) override {
    empire* emp = menuPlayer();
    if (clicked == nullptr || emp == nullptr)
      return;
    {
      const ObjectLock lock(clicked);
      if (!ownedByPlayer(clicked) || clicked->getType() != OT_Planet || clicked->ai == nullptr)
        return;
    }
    empire::AreaGuard fleets;
    emp->lockArea(fleets, EA_Fleets, false);
    if (emp->fleets.empty())
      return;
    IGUIContextMenu* sub = addSubMenu(menu, getLocalizedText(L"#RM_SelectFleet"));
    if (sub == nullptr)
      return;
    for (irr::u32 i = 0; i < emp->fleets.size(); ++i)
      if (FleetAI* fleet = emp->fleets[i].value)
        sub->addItem(fleet->getName().c_str(), static_cast<irr::s32>(i), true, false, false);
  }

 protected:
  // The fleet is found by its item text, the first fleet with that name, not by command id.
  void choose(IGUIContextMenu& sub) override {
    empire* emp = menuPlayer();
    stringw text;
    int32_t index = -1;
    if (emp == nullptr || !chosenItem(sub, text, index))
      return;
    generic_object* commander = nullptr;
    {
      empire::AreaGuard fleets;
      emp->lockArea(fleets, EA_Fleets, false);
      for (irr::u32 i = 0; i < emp->fleets.size(); ++i) {
        FleetAI* fleet = emp->fleets[i].value;
        if (fleet != nullptr && fleet->getName() == text) {
          commander = fleet->commander;
          break;
        }
      }
      // The commander is grabbed under the area lock and dropped only after the selection has
      // changed.
      if (commander != nullptr)
        commander->grab();
    }
    if (commander == nullptr)
      return;
    graphicsObject* graphics = commander->graphics;
    if (graphics != nullptr) {
      // Shift adds the commander, control toggles it in or out, and a plain click makes it the
      // whole selection.
      const SelectionGuard guard;
      if (shiftKeyDown) {
        addToSelection(graphics);
      } else if (controlKeyDown) {
        bool selected = false;
        for (uint32_t i = 0, n = getSelectedObjectCount(); i < n && !selected; ++i)
          selected = selectedObjectAt(i) == graphics;
        if (selected)
          removeFromSelection(graphics);
        else
          addToSelection(graphics);
      } else {
        setSelection(graphics);
      }
    }
    commander->drop();
  }
};

// -- Governor ----------------------------------------------------------------------

class CGUISetGovernor : public SubMenuPicker {
 public:
  CGUISetGovernor() : SubMenuPicker(kGovernorMenuId) {}

  // The build list names are copied before the planet is locked, so the empire is not read under
  // the planet's lock.
  void addEntries(generic_object*, generic_object* clicked, IGUIContextMenu*& menu) override {
    held.reset();
    empire* emp = menuPlayer();
    objHabitation* planet = planetOf(clicked);
    if (planet == nullptr || emp == nullptr || !ownedByPlayer(planet))
      return;
    const unsigned count = emp->getBuildListCount();
    if (count == 0)
      return;
    std::vector<stringw> names;
    names.reserve(count);
    for (unsigned i = 0; i < count; ++i)
      names.push_back(emp->getBuildListName(i));
    bool uses = false;
    stringw current;
    {
      const ObjectLock lock(planet);
      uses = planet->usesGovernor();
      if (const stringw* type = planet->getGovernorType())
        current = *type;
    }
    IGUIContextMenu* sub = addSubMenu(menu, getLocalizedText(L"#RM_Governor"));
    if (sub == nullptr)
      return;
    held.hold(planet);
    // The first item toggles the governor and is checked while one is in use. Each build list
    // follows under its localized "#PG_" key, and the planet's current type is checked.
    sub->addItem(getLocalizedText(L"#RM_Enabled"), kGovernorToggleCommand, true, false, uses);
    sub->addSeparator();
    for (unsigned i = 0; i < names.size(); ++i) {
      stringw key(L"#PG_");
      key += names[i];
      sub->addItem(getLocalizedText(key), static_cast<irr::s32>(i), true, false, names[i] == current);
    }
  }

 protected:
  // A non-negative command is a build list index, checked again against the current count. A
  // negative command other than the toggle does nothing.
  void choose(IGUIContextMenu& sub) override {
    objHabitation* planet = planetOf(held.get());
    empire* emp = menuPlayer();
    stringw text;
    int32_t command = -1;
    if (planet == nullptr || emp == nullptr || !chosenItem(sub, text, command))
      return;
    stringw listName;
    if (command >= 0) {
      if (static_cast<unsigned>(command) >= emp->getBuildListCount())
        return;
      listName = emp->getBuildListName(static_cast<unsigned>(command));
      if (listName.empty())
        return;
    } else if (command != kGovernorToggleCommand) {
      return;
    }
    const ObjectLock lock(planet);
    if (planet->getOwner() != emp)
      return;
    // A network client tells its server and shows the change at once.
    const bool client = isNetworkClient();
    if (command == kGovernorToggleCommand) {
      // The new value flips whatever the planet holds now, read under the lock, not the check mark
      // shown when the menu opened.
      const bool use = !planet->usesGovernor();
      if (client)
        sendPlanetSetting(RakNet::RELIABLE, [&](RakNet::BitStream& stream) { writeUseGovernorRequest(stream, planet, use); });
      planet->setUseGovernor(use);
      return;
    }
    // Choosing a type also turns the governor on, and the client sends both settings.
    if (client) {
      sendPlanetSetting(RakNet::RELIABLE_ORDERED,
                        [&](RakNet::BitStream& stream) { writeGovernorTypeRequest(stream, planet, listName); });
      sendPlanetSetting(RakNet::RELIABLE, [&](RakNet::BitStream& stream) { writeUseGovernorRequest(stream, planet, true); });
    }
    planet->setGovernorType(listName);
    planet->setUseGovernor(true);
  }
};

// -- Tools -------------------------------------------------------------------------

// The tool the filter below looks for: set only while one order is handed
// out, on the main thread.
const stringw* filteredTool = nullptr;

// Only ships whose layout has an entry under the tool's name use it.
bool carriesFilteredTool(generic_object* object) {
  hull_list* layout = hullOf(object);
  return layout != nullptr && filteredTool != nullptr && layout->hasSystemWithTag(*filteredTool);
}

// Nothing is ordered for an empty tool name or a missing or invalid target.
void useToolOnHeld(const stringw& tool, generic_object* target) {
  if (tool.empty() || target == nullptr || !target->isValid())
    return;
  Order* order = new use_tool_order(tool, target, nullptr, controlKeyDown, false);
  // filteredTool points at the caller's string only while the order is handed out, and is cleared
  // before the string can go away.
  filteredTool = &tool;
  giveOrderToSelection(order, carriesFilteredTool);
  filteredTool = nullptr;
}

class CGUIUseTool : public SubMenuPicker {
 public:
  CGUIUseTool() : SubMenuPicker(kUseToolMenuId) {}

  // `first` must be a different object from the one clicked, a hulled one owned by the player.
  // Both are locked, first before clicked, while the tools are read.
  void addEntries(generic_object* first, generic_object* clicked, IGUIContextMenu*& menu) override {
    singleTool_ = L"";
    if (clicked == nullptr || first == nullptr || clicked == first || first->getType() != OT_Hulled || !ownedByPlayer(first))
      return;
    std::vector<stringw> tools;
    {
      const ObjectLock firstLock(first);
      const ObjectLock clickedLock(clicked);
      hull_list* layout = hullOf(first);
      if (first->ai == nullptr || layout == nullptr)
        return;
      held.hold(clicked);
      static const stringw kToolPrefix(L"Tool:");
      // Each subsystem adds at most one tool: its first tag starting with "Tool:", with the prefix
      // cut off, so "Tool:Mine" gives "Mine". The tool is added only when every effector of the
      // subsystem can target the clicked object.
      for (uint32_t i = 0; i < layout->systemCount; ++i) {
        const subSystem* system = layout->systems[i].system;
        if (system == nullptr || system->def == nullptr)
          continue;
        const SubSystemDef& def = *system->def;
        for (irr::u32 t = 0; t < def.tags.size(); ++t) {
          const stringw& tag = def.tags[t].entryName();
          if (!tag.equalsn(kToolPrefix, kToolPrefix.size()))
            continue;
          bool usable = true;
          for (irr::u32 e = 0; e < system->effectors.size() && usable; ++e)
            usable = effectorCanTarget(system->effectors[e].def, first, clicked, &system->effectors[e]);
          if (usable)
            tools.push_back(tag.subString(kToolPrefix.size(), tag.size() - kToolPrefix.size()));
          break;
        }
      }
    }
    if (tools.empty())
      return;
    // A single tool becomes a plain item in the top menu with this picker's commandId, and run
    // orders it from singleTool_.
    if (tools.size() == 1) {
      singleTool_ = tools.front();
      stringw label(getLocalizedText(L"#RM_UseTool"));
      label += L" ";
      label += singleTool_;
      if (ensureContextMenu(menu) != nullptr)
        menu->addItem(label.c_str(), commandId, true, false, false);
      return;
    }
    // Several tools go in a sub-menu with command id -1, so choose orders by the item's text.
    IGUIContextMenu* sub = addSubMenu(menu, getLocalizedText(L"#RM_UseTool"));
    if (sub == nullptr)
      return;
    for (const stringw& tool : tools)
      sub->addItem(tool.c_str(), -1, true, false, false);
  }

  // Acts only in the single-tool case; the held object is preferred, and the clicked one is used
  // only when nothing is held.
  void run(generic_object*, generic_object* clicked) override {
    if (clicked == nullptr || singleTool_.empty())
      return;
    generic_object* target = held.get() != nullptr ? held.get() : clicked;
    useToolOnHeld(singleTool_, target);
  }

 protected:
  void choose(IGUIContextMenu& sub) override {
    stringw tool;
    int32_t command = -1;
    if (!chosenItem(sub, tool, command))
      return;
    useToolOnHeld(tool, held.get());
  }

 private:
  stringw singleTool_;
};

// The score of a planet in the distribution: structures over queued items
// plus one.
double planetScore(const generic_object* planet) {
  // The object must be an objHabitation; the cast is unchecked. Four structures with one queued
  // item score 4 / 2 = 2.
  const auto* habitat = static_cast<const objHabitation*>(planet);
  return static_cast<double>(habitat->structures.size()) / (static_cast<double>(planet->buildQueue.size()) + 1.0);
}

// Queues one ship, or asks the server to on a network client.
void queueShip(generic_object* planet, hull_list* layout) {
  if (isNetworkClient()) {
    // The name is copied, so the request carries the layout's name as it is at this moment.
    const stringw name = layout->getName();
    sendBuildRequest([&](RakNet::BitStream& stream) { writeShipBuildRequest(stream, planet->uid, name); });
    return;
  }
  planet->addConstructible(new ShipConstructible(layout));
}

}  // namespace

// The system stays locked for the whole distribution. Each pass of the outer loop picks planets
// afresh from the current scores.
void distributeShipsToBestPlanets(solarSystem* system, uint32_t count, hull_list* layout) {
  empire* emp = menuPlayer();
  if (system == nullptr || layout == nullptr || emp == nullptr)
    return;
  lockSolarSystem(system);
  uint32_t left = count;
  while (left > 0) {
    --left;
    generic_object* best = nullptr;
    generic_object* runnerUp = nullptr;
    // Scores start at zero, so a planet that scores zero, one with no structures, is never picked.
    double bestScore = 0.0;
    double runnerUpScore = 0.0;
    for (irr::u32 i = 0; i < system->children.size(); ++i) {
      generic_object* child = system->children[i].get();
      if (child == nullptr || child->getType() != OT_Planet || child->getOwner() != emp ||
          dynamic_cast<objHabitation*>(child) == nullptr)
        continue;
      const double score = planetScore(child);
      // runnerUp is the planet that was best before the final best replaced it, not a separately
      // ranked second.
      if (score > bestScore) {
        runnerUp = best;
        runnerUpScore = bestScore;
        best = child;
        bestScore = score;
      }
    }
    // With no planet to pick, each pass only uses up one count, so the loop ends with nothing
    // queued.
    if (best == nullptr)
      continue;
    queueShip(best, layout);
    // A lone candidate takes every remaining ship.
    if (runnerUp == nullptr) {
      for (; left > 0; --left)
        queueShip(best, layout);
      break;
    }
    // Ships go to the best planet until its score falls to runnerUp's, then runnerUp gets one and
    // the outer loop scores again. When queueing adds to buildQueue, a best of 4 structures
    // against a runnerUp of 1 scores 2, then 1.33, then 1, so runnerUp gets the fourth ship.
    while (left > 0) {
      const double score = planetScore(best);
      --left;
      if (score <= runnerUpScore) {
        queueShip(runnerUp, layout);
        break;
      }
      queueShip(best, layout);
    }
  }
  unlockSolarSystem(system);
}

// Each call makes a new picker; its sub-menu id comes from its class.
IGUIActionPicker* newBuildShipsPicker() { return new CGUIBuildShipsMenu; }
IGUIActionPicker* newBuildStructuresPicker() { return new CGUIBuildStructsMenu; }
IGUIActionPicker* newJoinFleetPicker() { return new CGUIJoinFleet; }
IGUIActionPicker* newSelectFleetPicker() { return new CGUISelectFleet; }
IGUIActionPicker* newGovernorPicker() { return new CGUISetGovernor; }
IGUIActionPicker* newUseToolPicker() { return new CGUIUseTool; }
