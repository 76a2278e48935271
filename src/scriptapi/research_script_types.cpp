/*
 * Exposes empire research webs, technology descriptors and empire items to both AngelScript
 * engines. A script creates a scoped ResearchWeb and calls prepare to bind it to an empire. After
 * that, each method checks the binding, holds that empire's research-web area for the length of
 * the call and forwards to the web. String ids are first resolved to descriptors through the
 * registry. WebItemDesc and WebItem are uncounted handles, and item accessors lock the area of the
 * empire that holds the item's own web. registerResearchTypes must run before
 * registerResearchMethods because the method declarations name these types; only the server engine
 * gets the mutators, and only the client gets possible link ends.
 */
#include "scriptapi/research_script_types.h"

#include <angelscript.h>
#include <position2d.h>

#include <cstdint>
#include <new>

#include "empire/empire.h"
#include "empire/research/research_registry.h"
#include "empire/research/research_web.h"
#include "empire/research/web_item_desc.h"
#include "script/script_engine.h"
#include "script/script_registration.h"
#include "script/script_string.h"
#include "scriptapi/script_bindings.h"

using namespace AngelScript;

namespace {

const char* const kTypeName = "ResearchWeb";
// Raised by bound(), so every method called on an object that was never prepared, or whose prepare
// was refused, reports this message.
const char* const kNotPrepared = "ResearchWeb needs prepared before use";

// A script's hold on one empire's research web. prepare only binds the
// empire and its web, which both live until the session ends; each call
// takes the empire's research-web area for writing around its own access
// and lets it go before it returns. Holding the area across script
// statements would deadlock with the galaxy threads, whose effects change
// research rates (the area) while they hold a system lock.
class ScriptResearchWeb {
 public:
  void prepare(empire* emp) {
    // Cleared first so that a refused call leaves the object unbound, even if an earlier prepare
    // had bound it.
    emp_ = nullptr;
    web_ = nullptr;
    if (emp == nullptr || emp->researchWeb == nullptr)
      return;
    // An interface script acts only for the local player's empire.
    const asIScriptContext* context = asGetActiveContext();
    // The restriction applies only while a script on the client engine is running; with no active
    // context, or on the server engine, any empire with a web may be bound.
    if (context != nullptr && context->GetEngine() == clientScriptEngine && emp != activeEmpire)
      return;
    emp_ = emp;
    web_ = emp->researchWeb;
  }

  // Whether the object is bound; raises the script exception when not.
  bool bound() const {
    // Every wrapper tests this first and returns its neutral value (0, 0.0, false or null) after
    // the exception is raised.
    if (web_ == nullptr)
      raiseScriptException(kNotPrepared);
    return web_ != nullptr;
  }

  // The bound web's area, held by `guard` (call bound() first).
  research::IWeb* hold(empire::AreaGuard& guard) const {
    // Dereferences emp_, so it is only valid after bound() returned true; the area stays held
    // until `guard` is destroyed at the caller's return.
    emp_->lockArea(guard, EA_ResearchWeb, true);
    return web_;
  }

  empire* owner() const { return emp_; }

 private:
  empire* emp_ = nullptr;
  research::IWeb* web_ = nullptr;
};

// Backs the script's factory behaviour; the engine hands the object back to releaseResearchWeb
// when the scoped variable ends.
ScriptResearchWeb* makeResearchWeb() { return new ScriptResearchWeb(); }

void releaseResearchWeb(ScriptResearchWeb* object) { delete object; }

void prepare(ScriptResearchWeb* object, empire* emp) { object->prepare(emp); }

// A technology by id; an unknown id gives null, which acts as a null
// descriptor.
research::IWebItemDesc* techById(const ScriptString& id) { return research::getWebItemDesc(id.toStringw()); }

// Whether `desc` names a technology that the web shows (area held).
bool visible(research::IWeb* web, const research::IWebItemDesc* desc) {
  return desc != nullptr && web->isTechVisible(desc);
}

uint32_t visibleCount(const ScriptResearchWeb* object) {
  if (!object->bound())
    return 0;
  empire::AreaGuard guard;
  return object->hold(guard)->getVisibleCount();
}

double researchRate(const ScriptResearchWeb* object) {
  if (!object->bound())
    return 0.0;
  empire::AreaGuard guard;
  return object->hold(guard)->getResearchRate();
}

void setResearchRate(ScriptResearchWeb* object, double rate) {
  // The number check comes before the binding check, so a non-finite rate never reaches the web,
  // bound or not.
  if (!finiteScriptNumber(rate, "ResearchWeb.setResearchRate") || !object->bound())
    return;
  empire::AreaGuard guard;
  object->hold(guard)->setResearchRate(rate);
}

void setActiveLevel(ScriptResearchWeb* object, const research::IWebItemDesc* desc) {
  if (!object->bound())
    return;
  empire::AreaGuard guard;
  research::IWeb* web = object->hold(guard);
  // A null or hidden descriptor is dropped without an exception, so a script cannot make a
  // technology it cannot see the active one.
  if (visible(web, desc))
    web->setActiveTech(desc);
}

void setActiveLink(ScriptResearchWeb* object, const research::IWebItemDesc* desc, uint16_t link) {
  if (!object->bound())
    return;
  empire::AreaGuard guard;
  research::IWeb* web = object->hold(guard);
  // The link number is passed to the web unchanged; the same visibility rule as setActiveLevel
  // applies.
  if (visible(web, desc))
    web->setActiveTech(desc, link);
}

// An unknown id becomes null here, and setActiveLevel then ignores it.
void setActiveLevelById(ScriptResearchWeb* object, const ScriptString& id) { setActiveLevel(object, techById(id)); }

void setActiveLinkById(ScriptResearchWeb* object, const ScriptString& id, uint16_t link) {
  setActiveLink(object, techById(id), link);
}

const research::IWebItem* activeTech(ScriptResearchWeb* object, int32_t& link) {
  // Zeroed first so that the script's out parameter is defined even when the object is unbound.
  link = 0;
  if (!object->bound())
    return nullptr;
  empire::AreaGuard guard;
  // The web reports the link through a plain int, which is copied into the script's int32
  // afterwards.
  int target = 0;
  research::IWebItem* item = object->hold(guard)->getActiveTech(target);
  link = target;
  return item;
}

bool techVisible(const ScriptResearchWeb* object, const research::IWebItemDesc* desc) {
  if (!object->bound())
    return false;
  empire::AreaGuard guard;
  return visible(object->hold(guard), desc);
}

bool techVisibleById(const ScriptResearchWeb* object, const ScriptString& id) {
  return techVisible(object, techById(id));
}

// The item only of a technology the web shows.
const research::IWebItem* item(ScriptResearchWeb* object, const research::IWebItemDesc* desc) {
  if (!object->bound())
    return nullptr;
  empire::AreaGuard guard;
  research::IWeb* web = object->hold(guard);
  // Hidden technologies yield null, just like unknown ones, so scripts cannot probe items outside
  // the visible web.
  return visible(web, desc) ? web->getItem(desc) : nullptr;
}

const research::IWebItem* itemById(ScriptResearchWeb* object, const ScriptString& id) {
  return item(object, techById(id));
}

bool addPoints(ScriptResearchWeb* object, const research::IWebItemDesc* desc, float points) {
  if (!finiteScriptNumber(points, "ResearchWeb.addPoints") || !object->bound())
    return false;
  empire::AreaGuard guard;
  research::IWeb* web = object->hold(guard);
  // A null descriptor returns false without calling the web; the bound empire is passed along with
  // the points.
  return desc != nullptr && web->addPoints(desc, points, object->owner());
}

bool addPointsById(ScriptResearchWeb* object, const ScriptString& id, float points) {
  return addPoints(object, techById(id), points);
}

void markAsVisible(ScriptResearchWeb* object, const ScriptString& id) {
  if (!object->bound())
    return;
  empire::AreaGuard guard;
  research::IWeb* web = object->hold(guard);
  const research::IWebItemDesc* desc = techById(id);
  // Unlike the other calls there is no visibility test, since the purpose is to reveal hidden
  // technologies; an unknown id or a missing item does nothing.
  if (research::IWebItem* found = desc != nullptr ? web->getItem(desc) : nullptr)
    web->markAsVisible(found);
}

// --- WebItemDesc: technology descriptors, unchanged while the game runs ---

ScriptString* descId(const research::IWebItemDesc* desc) { return new ScriptString(desc->getId()); }
ScriptString* descText(const research::IWebItemDesc* desc) { return new ScriptString(desc->getDescription()); }
ScriptString* descIcon(const research::IWebItemDesc* desc) { return new ScriptString(desc->getIcon()); }
ScriptString* descName(const research::IWebItemDesc* desc) { return new ScriptString(desc->getName()); }

// Built in the engine's return location through the generic convention, so
// that no platform rule for returning small classes by value is involved
// (the script type is declared as a class with a destructor, which the
// native compiler would return in registers).
void descPosition(asIScriptGeneric* generic) {
  const auto* desc = static_cast<const research::IWebItemDesc*>(generic->GetObject());
  float x = 0.0f, y = 0.0f;
  desc->getPosition(x, y);
  // Placement new constructs the value directly in the engine's return slot; no object is returned
  // through the native calling convention.
  new (generic->GetAddressOfReturnLocation()) irr::core::position2df(x, y);
}

uint32_t descLinkCount(const research::IWebItemDesc* desc) { return desc->getLinkCount(); }

bool descHasTag(const research::IWebItemDesc* desc, const ScriptString* tag) {
  return tag != nullptr && desc->hasTag(tag->toStringw());
}

ScriptString* linkName(const research::IWebItemDesc*, uint32_t index) {
  // The descriptor is ignored and only the index's parity counts: indices 0 and 2 give "Guess",
  // indices 1 and 3 give "Hunch".
  return new ScriptString(irr::core::stringw(index % 2 == 1 ? L"Hunch" : L"Guess"));
}

uint32_t descTieCount(const research::IWebItemDesc* desc) { return desc->getTieCount(); }

uint32_t descTieLevel(const research::IWebItemDesc* desc, uint32_t index) {
  const research::SWebTieDesc* tie = desc->getTie(index);
  // A null tie from getTie gives level 0; descTie likewise gives a null definition.
  return tie != nullptr ? tie->level : 0;
}

const SubSystemDef* descTie(const research::IWebItemDesc* desc, uint32_t index) {
  const research::SWebTieDesc* tie = desc->getTie(index);
  return tie != nullptr ? tie->def : nullptr;
}

// --- WebItem: an empire's item, read under the area of its web's empire ---

class ItemRead {
 public:
  explicit ItemRead(const research::IWebItem* item) {
    // An item whose web is null, or whose web has no holder, is read with no lock held.
    empire* holder = item->getWeb() != nullptr ? item->getWeb()->holder : nullptr;
    if (holder != nullptr)
      holder->lockArea(guard_, EA_ResearchWeb, true);
  }

 private:
  // Released when the ItemRead goes out of scope, which is at the end of the accessor that created
  // it.
  empire::AreaGuard guard_;
};

void itemLevels(const research::IWebItem* item, float& level, float& progress, float& cost, float& maxLevel) {
  ItemRead read(item);
  item->getLevels(level, progress, cost, maxLevel);
}

void itemLinkLevels(const research::IWebItem* item, uint32_t index, float& paid, float& cost) {
  // Zeroed before the read so the outputs start with defined values whatever getLinkLevels writes.
  paid = 0.0f;
  cost = 0.0f;
  ItemRead read(item);
  item->getLinkLevels(index, paid, cost);
}

// On a client the mirror knows the end of a link before it is paid; the
// script sees it only once the link is paid.
research::IWebItem* serverLinkEnd(const research::IWebItem* item, uint32_t index) {
  ItemRead read(item);
  // The const_cast is needed because the script's const and non-const getLinkEnd both land here.
  // The index goes to the item without a bounds check.
  return const_cast<research::IWebItem*>(item)->getLinkEnd(index);
}

research::IWebItem* clientLinkEnd(const research::IWebItem* item, uint32_t index) {
  ItemRead read(item);
  // Out-of-range indices give null before any link levels are read.
  if (index >= item->getLinkCount())
    return nullptr;
  float paid = 0.0f, cost = 0.0f;
  item->getLinkLevels(index, paid, cost);
  // Worked example: 3 paid of a cost of 5 gives null, while 5 of 5 gives the end.
  return paid >= cost ? const_cast<research::IWebItem*>(item)->getLinkEnd(index) : nullptr;
}

research::IWebItem* possibleLinkEnd(const research::IWebItem* item, uint32_t index) {
  ItemRead read(item);
  return index < item->getLinkCount() ? item->getPossibleLinkEnd(index) : nullptr;
}

research::IWebItemDesc* itemDescriptor(const research::IWebItem* item) { return item->getDescriptor(); }

float itemLevel(const research::IWebItem* item) {
  float level = 0.0f, progress = 0.0f, cost = 0.0f, maxLevel = 0.0f;
  // Going through itemLevels means this read also holds the item's area.
  itemLevels(item, level, progress, cost, maxLevel);
  return level;
}

// --- the registry ---

research::IWebItemDesc* descById(const ScriptString& id) { return techById(id); }
// The cast selects the index overload of getWebItemDesc rather than the string one.
research::IWebItemDesc* descAt(uint32_t index) { return research::getWebItemDesc(static_cast<irr::u32>(index)); }
uint32_t descCount() { return research::getWebItemDescCount(); }

}  // namespace

void registerResearchTypes() {
  // A technology's description and an empire's item of it: uncounted
  // handles to research data that lives for the session.
  registerUncountedType("WebItemDesc");
  registerUncountedType("WebItem");
  onBothEngines([](asIScriptEngine* engine) {
    // A scoped reference type has a factory and a release but no reference counting, so a script
    // cannot keep a handle beyond its variable.
    checked(engine).RegisterObjectType(kTypeName, 0, asOBJ_REF | asOBJ_SCOPED);
    checked(engine).RegisterObjectBehaviour(kTypeName, asBEHAVE_FACTORY, "ResearchWeb@ f()",
                                            asFUNCTION(makeResearchWeb), asCALL_CDECL);
    checked(engine).RegisterObjectBehaviour(kTypeName, asBEHAVE_RELEASE, "void f()", asFUNCTION(releaseResearchWeb),
                                            asCALL_CDECL_OBJFIRST);
  });
}

void registerResearchMethods() {
  onBothEngines([](asIScriptEngine* engine, bool server) {
    auto web = [engine](const char* declaration, const asSFuncPtr& function) {
      // All ResearchWeb wrappers take the object as their first parameter, matching the OBJFIRST
      // convention.
      checked(engine).RegisterObjectMethod(kTypeName, declaration, function, asCALL_CDECL_OBJFIRST);
    };
    web("void prepare(Empire@)", asFUNCTION(prepare));
    web("uint getVisibleCount() const", asFUNCTION(visibleCount));
    web("double getResearchRate() const", asFUNCTION(researchRate));
    web("void setActiveTech(const string &)", asFUNCTION(setActiveLevelById));
    web("void setActiveTech(const WebItemDesc@)", asFUNCTION(setActiveLevel));
    web("void setActiveTech(const string &, uint16)", asFUNCTION(setActiveLinkById));
    web("void setActiveTech(const WebItemDesc@, uint16)", asFUNCTION(setActiveLink));
    web("const WebItem@ getActiveTech(int &out)", asFUNCTION(activeTech));
    web("bool isTechVisible(const string &) const", asFUNCTION(techVisibleById));
    web("bool isTechVisible(const WebItemDesc@) const", asFUNCTION(techVisible));
    web("const WebItem@ getItem(const string &)", asFUNCTION(itemById));
    web("const WebItem@ getItem(const WebItemDesc@)", asFUNCTION(item));
    // Mutators are registered only on the server engine, so client scripts never see them.
    if (server) {
      web("void setResearchRate(double) const", asFUNCTION(setResearchRate));
      web("bool addPoints(const string &, float)", asFUNCTION(addPointsById));
      web("bool addPoints(const WebItemDesc@, float)", asFUNCTION(addPoints));
      web("void markAsVisible(const string &)", asFUNCTION(markAsVisible));
    }

    auto desc = [engine](const char* declaration, const asSFuncPtr& function) {
      checked(engine).RegisterObjectMethod("WebItemDesc", declaration, function, asCALL_CDECL_OBJFIRST);
    };
    desc("string@ get_id() const", asFUNCTION(descId));
    desc("string@ get_desc() const", asFUNCTION(descText));
    desc("string@ get_icon() const", asFUNCTION(descIcon));
    desc("string@ get_name() const", asFUNCTION(descName));
    // This method uses the generic convention, unlike its neighbours; descPosition fills the
    // return slot itself.
    checked(engine).RegisterObjectMethod("WebItemDesc", "pos2df get_position() const", asFUNCTION(descPosition),
                                         asCALL_GENERIC);
    desc("uint get_linkCount() const", asFUNCTION(descLinkCount));
    // With the auto-handle string@+, a null tag reaches descHasTag, which returns false for it.
    desc("bool hasTag(const string@+) const", asFUNCTION(descHasTag));
    desc("string@ getLinkName(uint) const", asFUNCTION(linkName));
    desc("uint getTieCount() const", asFUNCTION(descTieCount));
    desc("uint getTieLevel(uint) const", asFUNCTION(descTieLevel));
    desc("const subSystemDef@ getTie(uint) const", asFUNCTION(descTie));

    auto item = [engine](const char* declaration, const asSFuncPtr& function) {
      checked(engine).RegisterObjectMethod("WebItem", declaration, function, asCALL_CDECL_OBJFIRST);
    };
    item("void getLevels(float &out, float &out, float &out, float &out) const", asFUNCTION(itemLevels));
    item("void getLinkLevels(uint, float &out, float &out) const", asFUNCTION(itemLinkLevels));
    // The const and non-const overloads share one wrapper: on the server it returns any link end,
    // and on the client only ends of paid links.
    const asSFuncPtr linkEnd = server ? asFUNCTION(serverLinkEnd) : asFUNCTION(clientLinkEnd);
    item("const WebItem@ getLinkEnd(uint) const", linkEnd);
    item("WebItem@ getLinkEnd(uint)", linkEnd);
    // Only on the client, where the mirror knows link ends before they are paid.
    if (!server)
      item("const WebItem@ getPossibleLinkEnd(uint) const", asFUNCTION(possibleLinkEnd));
    item("const WebItemDesc@ get_descriptor() const", asFUNCTION(itemDescriptor));
    item("float get_level() const", asFUNCTION(itemLevel));

    // Shares techById with the ResearchWeb methods, so an unknown id yields a null handle.
    checked(engine).RegisterGlobalFunction("const WebItemDesc@ getWebItemDesc(const string &)", asFUNCTION(descById),
                                           asCALL_CDECL);
    checked(engine).RegisterGlobalFunction("const WebItemDesc@ getWebItemDesc(uint)", asFUNCTION(descAt),
                                           asCALL_CDECL);
    checked(engine).RegisterGlobalFunction("uint getWebItemDescCount()", asFUNCTION(descCount), asCALL_CDECL);
  });
}
