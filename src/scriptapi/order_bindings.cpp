/*
 * Registers the script-facing order API on whichever script engines exist. The uncounted Order
 * type gets its name and automation getters on both engines. The scoped OrderList type gets its
 * factory, release, prepare and queue queries, and every fleet method, on both engines as well.
 * Only the server engine gets the OrderType and TransferMode enums, Order's type and target
 * getters, and the give and clear methods. Types are registered before the methods whose
 * declarations name them, because the script engine rejects a declaration that mentions an unknown
 * type.
 */
#include "scriptapi/order_bindings.h"

#include <angelscript.h>

#include "script/script_registration.h"
#include "scriptapi/order_list.h"
#include "scriptapi/script_bindings.h"
#include "scriptapi/system_search.h"
#include "universe/orders/cargo_orders.h"
#include "universe/orders/order.h"

using namespace AngelScript;
using ordernatives::OrderList;

namespace {

// The script name of the list type, used both when the type is registered and in every method
// added to it, so each method attaches to that type.
constexpr char kOrderList[] = "OrderList";

// OrderList natives are member functions, hence the thiscall convention. The Order natives are
// free functions that take the order as their first argument instead.
void listMethod(asIScriptEngine* engine, const char* declaration, const asSFuncPtr& function) {
  checked(engine).RegisterObjectMethod(kOrderList, declaration, function, asCALL_THISCALL);
}

void registerOrderType() {
  registerUncountedType("Order");
  // The enum exists only on the server engine, whose Order alone has getType. Each value from
  // OrdT_Unspecified to OrdT_Scuttle inclusive takes its script name from kOrderTypeScriptNames at
  // the same index, so that table needs an entry for every value in the range.
  if (serverScriptEngine != nullptr) {
    checked(serverScriptEngine).RegisterEnum("OrderType");
    for (int value = OrdT_Unspecified; value <= OrdT_Scuttle; ++value)
      checked(serverScriptEngine).RegisterEnumValue("OrderType", kOrderTypeScriptNames[value], value);
  }
  onBothEngines([](asIScriptEngine* engine, bool server) {
    checked(engine).RegisterObjectMethod("Order", "string@ getName() const", asFUNCTION(ordernatives::orderName),
                                         asCALL_CDECL_OBJFIRST);
    checked(engine).RegisterObjectMethod("Order", "bool isAutomation() const",
                                         asFUNCTION(ordernatives::orderIsAutomation), asCALL_CDECL_OBJFIRST);
    // getType and getTarget are registered on the server engine only; client scripts see just the
    // name and the automation flag.
    if (server) {
      checked(engine).RegisterObjectMethod("Order", "OrderType getType() const",
                                           asFUNCTION(ordernatives::orderType), asCALL_CDECL_OBJFIRST);
      checked(engine).RegisterObjectMethod("Order", "Object@ getTarget() const",
                                           asFUNCTION(ordernatives::orderTarget), asCALL_CDECL_OBJFIRST);
    }
  });
}

void registerOrderListType() {
  onBothEngines([](asIScriptEngine* engine) {
    // A scoped reference type: the engine never adds references and calls the release behaviour
    // when the variable leaves scope. That is why only a factory and a release are registered.
    checked(engine).RegisterObjectType(kOrderList, 0, asOBJ_REF | asOBJ_SCOPED);
    checked(engine).RegisterObjectBehaviour(kOrderList, asBEHAVE_FACTORY, "OrderList@ f()",
                                            asFUNCTION(ordernatives::makeOrderList), asCALL_CDECL);
    checked(engine).RegisterObjectBehaviour(kOrderList, asBEHAVE_RELEASE, "void f()",
                                            asFUNCTION(ordernatives::releaseOrderList), asCALL_CDECL_OBJFIRST);
    // These three methods go to both engines; the give, clear and fleet methods are added to the
    // same type later, which needs this type registration to have run first.
    listMethod(engine, "bool prepare(Object@)", asMETHOD(OrderList, prepare));
    listMethod(engine, "Order@ getOrder(uint)", asMETHOD(OrderList, getOrder));
    listMethod(engine, "uint getOrderCount()", asMETHOD(OrderList, getOrderCount));
  });
}

void registerTransferMode() {
  // Reached only when the server engine exists. giveTransferOrder takes its mode as a plain int,
  // and these names are the script's values for that argument.
  checked(serverScriptEngine).RegisterEnum("TransferMode");
  checked(serverScriptEngine).RegisterEnumValue("TransferMode", "TM_Amount", TM_Amount);
  checked(serverScriptEngine).RegisterEnumValue("TransferMode", "TM_All_Amount", TM_All_Amount);
  checked(serverScriptEngine).RegisterEnumValue("TransferMode", "TM_Percent", TM_Percent);
  checked(serverScriptEngine).RegisterEnumValue("TransferMode", "TM_From", TM_From);
}

// The give and clear natives: server engine only.
void registerGiveNatives() {
  asIScriptEngine* engine = serverScriptEngine;
  listMethod(engine, "void giveRetrofitOrder(Object@, bool)", asMETHOD(OrderList, giveRetrofitOrder));
  listMethod(engine, "void giveDockOrder(Object@, bool)", asMETHOD(OrderList, giveDockOrder));
  listMethod(engine, "void giveMoveOrder(const vector &in, bool)", asMETHOD(OrderList, giveMoveOrder));
  listMethod(engine, "void giveGotoOrder(Object@, bool)", asMETHOD(OrderList, giveGotoOrder));
  // A second giveGotoOrder overload with an explicit stop distance. The two-argument form passes a
  // negative distance, which chooses a default from the target's radius.
  listMethod(engine, "void giveGotoOrder(Object@, bool, float)", asMETHOD(OrderList, giveGotoOrderWithDistance));
  listMethod(engine, "void giveAttackOrder(Object@, bool)", asMETHOD(OrderList, giveAttackOrder));
  listMethod(engine, "void giveUseToolOrder(const string&, Object@, bool, bool, bool)",
             asMETHOD(OrderList, giveUseToolOrder));
  listMethod(engine, "void giveTransferOrder(Object@, const string&, int, float, bool)",
             asMETHOD(OrderList, giveTransferOrder));
  listMethod(engine, "void giveOrder(const string &, const string@+, const string@+, bool)",
             asMETHOD(OrderList, giveOrder));
  listMethod(engine, "void clearOrders(bool)", asMETHOD(OrderList, clearOrders));
  listMethod(engine, "void clearOrder()", asMETHOD(OrderList, clearOrder));
  listMethod(engine, "void refreshAutomation()", asMETHOD(OrderList, refreshAutomation));
}

void registerFleetNatives() {
  onBothEngines([](asIScriptEngine* engine) {
    listMethod(engine, "uint getFleetSize()", asMETHOD(OrderList, getFleetSize));
    listMethod(engine, "string@ getFleetName()", asMETHOD(OrderList, getFleetName));
    listMethod(engine, "void makeFleet()", asMETHOD(OrderList, makeFleet));
    listMethod(engine, "void forfeitFleetCommand()", asMETHOD(OrderList, forfeitFleetCommand));
    listMethod(engine, "void leaveFleet()", asMETHOD(OrderList, leaveFleet));
    listMethod(engine, "bool joinFleet(Object@)", asMETHOD(OrderList, joinFleet));
    listMethod(engine, "bool isInFleet()", asMETHOD(OrderList, isInFleet));
    listMethod(engine, "bool isFleetCommander()", asMETHOD(OrderList, isFleetCommander));
  });
}

}  // namespace

// The server engine's null check gates the server-only enum and give natives. The Order and
// OrderList types and the fleet methods are registered on whatever engines onBothEngines visits.
// OrderList is registered before any call that adds methods to it.
void registerOrderBindings() {
  // Orders in scripts.
  registerOrderType();
  registerOrderListType();
  if (serverScriptEngine != nullptr) {
    registerTransferMode();
    registerGiveNatives();
  }
  registerFleetNatives();
  // The system search comes last.
  registerSystemSearchBindings();
}
