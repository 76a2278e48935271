/*
 * Declares and registers the treaty script types: treaties, their clauses, the clauses' options,
 * clause descriptors, and the factory that proposes treaties, plus clause state values on the
 * server engine only. declareTreatyScriptTypes has to run before registerTreatyScriptMembers,
 * because AngelScript only accepts methods on types it already knows and these members name one
 * another's types. Thin wrappers adapt the C++ calls to script rules: they give null strings back
 * as new empty ones, raise script exceptions for out-of-range indexes and refuse non-finite option
 * values. setEmpireAllied and setEmpireEnemy change the relation records of both empires in step.
 */
#include "scriptapi/treaty_script_types.h"

#include <angelscript.h>
#include <limits>
#include <string>

#include "empire/empire.h"
#include "empire/treaty.h"
#include "empire/treaty_clause.h"
#include "empire/treaty_factory.h"
#include "script/script_engine.h"
#include "script/script_registration.h"
#include "script/script_string.h"
#include "scriptapi/script_bindings.h"

using namespace AngelScript;

namespace {

// The five type names that declareTreatyScriptTypes walks; ClauseOption and ClauseDesc take its
// uncounted path there, and the other three become counted reference types.
const char *const kTypeNames[] = {"Treaty", "ClauseOption", "Clause",
                                  "ClauseDesc", "TreatyFactory"};

// A named option's string gets an extra reference for the handle handed to the script. An unnamed
// option yields a new empty string, so the getter never returns null.
ScriptString *optionName(const ClauseOption *option) {
  ScriptString *name = option->getName();
  if (name != nullptr) {
    name->addRef();
    return name;
  }
  return new ScriptString();
}

// Clause reference counting is forwarded to IClause through free functions, which are registered
// with the object as first argument.
void clauseAddRef(IClause *clause) { clause->addRef(); }
void clauseRelease(IClause *clause) { clause->release(); }

// For an out-of-range index the script exception is raised and the null option is still returned;
// the script context reports the exception once the call is back in the script.
ClauseOption *clauseOption(IClause *clause, uint32_t index) {
  ClauseOption *option = clause->getOption(index);
  if (option == nullptr)
    raiseScriptException("Out-of-bounds index when getting clause option");
  return option;
}

void treatyAddRef(ITreaty *treaty) { treaty->addRef(); }
void treatyRelease(ITreaty *treaty) { treaty->release(); }

bool treatyHasTag(const ITreaty *treaty, const ScriptString &tag) {
  // The script string is converted to the wide string the treaty stores its tags as.
  return treaty->hasTag(tag.toStringw());
}

// Only the TS_Proposed state counts here, and only TS_Accepted counts for isActive, so any other
// state makes both false.
bool treatyIsProposed(const ITreaty *treaty) {
  return treaty->getState() == TS_Proposed;
}

bool treatyIsActive(const ITreaty *treaty) {
  return treaty->getState() == TS_Accepted;
}

// The new clause goes to the script with its making reference; the treaty
// takes its own. Null for an id that names no clause kind.
IClause *treatyAddClause(ITreaty *treaty, const ScriptString &id,
                         bool reversed) {
  IClause *clause = createClause(id.toStringw(), reversed);
  if (clause != nullptr)
    treaty->addClause(clause);
  return clause;
}

// AngelScript factory behaviours: the object made here becomes the script's handle, and addRef and
// release are later forwarded to TreatyFactory's own methods.
TreatyFactory *makeEmptyFactory() { return new TreatyFactory(); }

TreatyFactory *makeFactory(empire *from, const empire *to) {
  return new TreatyFactory(from, to);
}

// Updates this side's record with the other, then the other side's.
template <typename Update>
bool updateRelations(empire *self, empire *other, Update update) {
  // If either empire is null, neither record changes and the caller sees false.
  if (self == nullptr || other == nullptr)
    return false;
  // Each side's record is locked, updated and unlocked before the other side's is locked, so the
  // two empires' relation locks are never held at the same time.
  update(*self->lockRelation(other));
  self->unlockRelations();
  update(*other->lockRelation(self));
  other->unlockRelations();
  return true;
}

// A value that is not a finite number is refused with a script exception;
// the option keeps its value.
void assignOptionFloat(ClauseOption *option, float value) {
  if (finiteScriptNumber(value, "ClauseOption = float"))
    option->opAssign(value);
}

void assignOptionText(ClauseOption *option, const ScriptString *value) {
  // The option itself decides whether the text is acceptable. A refused value leaves the option
  // unchanged.
  if (!option->isFiniteValue(value)) {
    // Infinity is passed to finiteScriptNumber only so that a refused string raises the same
    // non-finite-number script exception as the float path, labelled for the string assignment.
    finiteScriptNumber(std::numeric_limits<double>::infinity(), "ClauseOption = string");
    return;
  }
  option->opAssign(value);
}

// Registers three opAssign overloads: int goes straight to the option through asMETHODPR picking
// the int32_t overload, while float and string go through the checking wrappers above.
void registerOptionMembers(asIScriptEngine *engine) {
  const char *type = "ClauseOption";
  checked(engine).RegisterObjectMethod(type, "int toInt() const",
                                       asMETHOD(ClauseOption, toInt),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "float toFloat() const",
                                       asMETHOD(ClauseOption, toFloat),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "const string@ toString() const",
                                       asMETHOD(ClauseOption, toString),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(
      type, "void opAssign(int)",
      asMETHODPR(ClauseOption, opAssign, (int32_t), void), asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(
      type, "void opAssign(float)", asFUNCTION(assignOptionFloat),
      asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectMethod(
      type, "void opAssign(const string@+)", asFUNCTION(assignOptionText),
      asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectMethod(type, "const string@ get_name() const",
                                       asFUNCTION(optionName),
                                       asCALL_CDECL_OBJFIRST);
}

// String getters declared with "@+" let the engine add the reference for the returned handle
// itself. getOption is registered twice, as const and non-const, both on the same range-checking
// wrapper.
void registerClauseMembers(asIScriptEngine *engine) {
  const char *type = "Clause";
  checked(engine).RegisterObjectBehaviour(type, asBEHAVE_ADDREF, "void f()",
                                          asFUNCTION(clauseAddRef),
                                          asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectBehaviour(type, asBEHAVE_RELEASE, "void f()",
                                          asFUNCTION(clauseRelease),
                                          asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectMethod(type, "const string@+ get_id() const",
                                       asMETHOD(IClause, getId),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "const string@+ get_name() const",
                                       asMETHOD(IClause, getName),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "const string@+ get_icon() const",
                                       asMETHOD(IClause, getIcon),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "uint get_optionCount() const",
                                       asMETHOD(IClause, getOptionCount),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "bool isOffensive() const",
                                       asMETHOD(IClause, isOffensive),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "bool isReversed() const",
                                       asMETHOD(IClause, isReversed),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "ClauseOption@ getOption(uint)",
                                       asFUNCTION(clauseOption),
                                       asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectMethod(
      type, "const ClauseOption@ getOption(uint) const",
      asFUNCTION(clauseOption), asCALL_CDECL_OBJFIRST);
}

// getClause and removeClause each have two overloads, picked with asMETHODPR. addClause returns a
// plain "Clause@", so the reference made in treatyAddClause passes to the script unchanged.
void registerTreatyMembers(asIScriptEngine *engine) {
  const char *type = "Treaty";
  checked(engine).RegisterObjectBehaviour(type, asBEHAVE_ADDREF, "void f()",
                                          asFUNCTION(treatyAddRef),
                                          asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectBehaviour(type, asBEHAVE_RELEASE, "void f()",
                                          asFUNCTION(treatyRelease),
                                          asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectMethod(
      type, "bool hasTag(const string &in) const", asFUNCTION(treatyHasTag),
      asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectMethod(type, "uint get_clauseCount() const",
                                       asMETHOD(ITreaty, getClauseCount),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(
      type, "Clause@+ getClause(uint)",
      asMETHODPR(ITreaty, getClause, (uint32_t), IClause *), asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(
      type, "const Clause@+ getClause(uint) const",
      asMETHODPR(ITreaty, getClause, (uint32_t) const, IClause *),
      asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(
      type, "const Empire@ getFromEmpire() const",
      asMETHOD(ITreaty, getFromEmpire), asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(
      type, "const Empire@ getToEmpire() const", asMETHOD(ITreaty, getToEmpire),
      asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "bool isProposed() const",
                                       asFUNCTION(treatyIsProposed),
                                       asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectMethod(type, "bool isActive() const",
                                       asFUNCTION(treatyIsActive),
                                       asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectMethod(
      type, "Clause@ addClause(const string &in,bool)",
      asFUNCTION(treatyAddClause), asCALL_CDECL_OBJFIRST);
  checked(engine).RegisterObjectMethod(
      type, "void removeClause(uint)",
      asMETHODPR(ITreaty, removeClause, (uint32_t), void), asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(
      type, "void removeClause(const Clause@+)",
      asMETHODPR(ITreaty, removeClause, (IClause *), void), asCALL_THISCALL);
}

// The empty factory and the one given two empires are both registered as factory behaviours;
// prepare sets the empires on an existing factory.
void registerFactoryMembers(asIScriptEngine *engine) {
  const char *type = "TreatyFactory";
  checked(engine).RegisterObjectBehaviour(
      type, asBEHAVE_FACTORY, "TreatyFactory@ f()",
      asFUNCTION(makeEmptyFactory), asCALL_CDECL);
  checked(engine).RegisterObjectBehaviour(
      type, asBEHAVE_FACTORY, "TreatyFactory@ f(Empire@,const Empire@)",
      asFUNCTION(makeFactory), asCALL_CDECL);
  checked(engine).RegisterObjectBehaviour(type, asBEHAVE_ADDREF, "void f()",
                                          asMETHOD(TreatyFactory, addRef),
                                          asCALL_THISCALL);
  checked(engine).RegisterObjectBehaviour(type, asBEHAVE_RELEASE, "void f()",
                                          asMETHOD(TreatyFactory, release),
                                          asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(
      type, "void prepare(Empire@,const Empire@)",
      asMETHOD(TreatyFactory, prepare), asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "bool propose()",
                                       asMETHOD(TreatyFactory, propose),
                                       asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(
      type, "void clear()", asMETHOD(TreatyFactory, clear), asCALL_THISCALL);
  checked(engine).RegisterObjectMethod(type, "Treaty@+ get_treaty()",
                                       asMETHOD(TreatyFactory, getTreaty),
                                       asCALL_THISCALL);
}

// Clause descriptors: each string getter hands the script a new reference;
// the descriptors themselves live for the whole process.
ScriptString *withReference(ScriptString *text) {
  // A missing descriptor string comes back as a new empty string, so a script never gets null from
  // these getters.
  if (text == nullptr)
    return new ScriptString();
  text->addRef();
  return text;
}

ScriptString *descId(const ScriptClauseDescriptor *d) { return withReference(d->id); }
ScriptString *descName(const ScriptClauseDescriptor *d) { return withReference(d->name); }
ScriptString *descText(const ScriptClauseDescriptor *d) { return withReference(d->desc); }
ScriptString *descSummary(const ScriptClauseDescriptor *d) { return withReference(d->summary); }
ScriptString *descIcon(const ScriptClauseDescriptor *d) { return withReference(d->icon); }

uint32_t clauseDescCount() { return getClauseDescriptorCount(); }

// An out-of-range index raises a script exception and returns null, the same as clauseOption does.
const ScriptClauseDescriptor *clauseDescAt(uint32_t index) {
  const ScriptClauseDescriptor *desc = getClauseDescriptor(index);
  if (desc == nullptr)
    raiseScriptException("Out-of-bounds index when getting clause descriptor");
  return desc;
}

// Unlike the index form, an unknown id raises nothing; the result is whatever getClauseDescriptor
// returns for it.
const ScriptClauseDescriptor *clauseDescById(const ScriptString &id) {
  return getClauseDescriptor(id.toStringw());
}

void registerClauseDescMembers(asIScriptEngine *engine) {
  const char *type = "ClauseDesc";
  const struct {
    const char *declaration;
    ScriptString *(*getter)(const ScriptClauseDescriptor *);
  } getters[] = {{"const string@ get_id() const", descId},
                 {"const string@ get_name() const", descName},
                 {"const string@ get_desc() const", descText},
                 {"const string@ get_summary() const", descSummary},
                 {"const string@ get_icon() const", descIcon}};
  // Each of the five string getters is registered from the table with the descriptor as first
  // argument.
  for (const auto &getter : getters)
    checked(engine).RegisterObjectMethod(type, getter.declaration,
                                         asFUNCTION(getter.getter),
                                         asCALL_CDECL_OBJFIRST);
  // Scripts hold descriptors through const handles only, so this reads as
  // a constant to them.
  checked(engine).RegisterObjectProperty(
      type, "bool offensive", asOFFSET(ScriptClauseDescriptor, offensive));
  checked(engine).RegisterGlobalFunction("uint getClauseDescCount()",
                                         asFUNCTION(clauseDescCount),
                                         asCALL_CDECL);
  checked(engine).RegisterGlobalFunction(
      "const ClauseDesc@ getClauseDesc(uint)", asFUNCTION(clauseDescAt),
      asCALL_CDECL);
  checked(engine).RegisterGlobalFunction(
      "const ClauseDesc@ getClauseDesc(const string &in)",
      asFUNCTION(clauseDescById), asCALL_CDECL);
}

} // namespace

// Making empires allies also clears the enemy flag on both records, while ending an alliance
// leaves that flag as it was. For example, setEmpireAllied(a, b, true) leaves each side allied and
// not an enemy.
bool setEmpireAllied(empire *self, empire *other, bool allied) {
  return updateRelations(self, other, [allied](EmpireRelation &relation) {
    relation.allied = allied;
    if (allied)
      relation.enemy = false;
  });
}

// This mirrors setEmpireAllied: declaring enmity clears the allied flag on both sides, and ending
// it changes nothing else.
bool setEmpireEnemy(empire *self, empire *other, bool enemy) {
  return updateRelations(self, other, [enemy](EmpireRelation &relation) {
    relation.enemy = enemy;
    if (enemy)
      relation.allied = false;
  });
}

void declareTreatyScriptTypes() {
  for (const char *name : kTypeNames) {
    // Options belong to their clause and descriptors to the registry:
    // scripts never count them.
    if (std::string(name) == "ClauseOption" ||
        std::string(name) == "ClauseDesc") {
      // The uncounted types are handed to registerUncountedType and skip the counted registration
      // below.
      registerUncountedType(name);
      continue;
    }
    onBothEngines([name](asIScriptEngine *engine) {
      // Size 0 with asOBJ_REF means scripts cannot make these by value; they only get handles from
      // factories or C++ calls.
      checked(engine).RegisterObjectType(name, 0, asOBJ_REF);
    });
  }
}

void registerTreatyScriptMembers() {
  // The same members go to both engines; the ClauseState enum is added only when the callback runs
  // for the server engine.
  onBothEngines([](asIScriptEngine *engine, bool server) {
    registerOptionMembers(engine);
    registerClauseMembers(engine);
    registerClauseDescMembers(engine);
    registerTreatyMembers(engine);
    registerFactoryMembers(engine);
    if (!server)
      return;
    checked(engine).RegisterEnum("ClauseState");
    checked(engine).RegisterEnumValue("ClauseState", "CS_NOCHANGE",
                                      CS_NOCHANGE);
    checked(engine).RegisterEnumValue("ClauseState", "CS_ENDED", CS_ENDED);
    checked(engine).RegisterEnumValue("ClauseState", "CS_FAILED", CS_FAILED);
  });
}
