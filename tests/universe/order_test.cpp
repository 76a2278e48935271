/*
 * Tests the order base class, repeat_orders, networked_order, the network and save readers for
 * orders, and the step that resolves a saved target after loading. StepOrder, FixedOrder and
 * TypedOrder are small orders with scripted answers; StepOrder writes each run into a trace string
 * the test owns. SaveBytes puts raw bytes behind a fresh save header so a reader can be made over
 * them, and saveRecord does the reverse by keeping only what an order writes after the header.
 * Save tests read records into a UnitAI, and any target named by UID is filled in only when
 * runPostObjectTreeSteps runs the steps that reading queued.
 */
#include "universe/orders/order.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/post_load.h"
#include "core/save_stream.h"
#include "platform/bit_stream.h"
#include "support/log_capture.h"
#include "universe/orders/movement_orders.h"
#include "universe/orders/networked_order.h"
#include "universe/orders/repeat_orders.h"
#include "universe/orders/unit_ai.h"
#include "universe_fixture.h"

namespace order_test {

namespace {

using OrderTest = UniverseTest;

// An order that finishes on every `steps`-th execute and notes each run.
class StepOrder : public Order {
 public:
  // The trace string is not owned and must outlive the order; every clone writes into the same
  // string.
  StepOrder(OrderType type, int steps, std::string* trace) : type_(type), steps_(steps), trace_(trace) {}

  OrderType getType() const override { return type_; }
  OrderResult execute(generic_object&) override {
    *trace_ += type_ == OrdT_Move ? 'M' : 'G';
    // runs_ counts every call. With steps 2, the first call gives 1 % 2 = 1 (Running), the second
    // gives 2 % 2 = 0 (Done), and the third is Running again.
    return ++runs_ % steps_ == 0 ? Done : Running;
  }
  // The clone keeps the type, step count and trace but starts again with runs_ at zero.
  Order* clone() const override { return new StepOrder(type_, steps_, trace_); }
  irr::core::stringw describe() const override { return type_ == OrdT_Move ? L"Move" : L"Goto"; }

 private:
  OrderType type_;
  int steps_;
  std::string* trace_;
  int runs_ = 0;
};

// An order with a fixed answer and, optionally, no copy.
class FixedOrder : public Order {
 public:
  // The one automation flag drives both isAutomation and isNotRepeatable, so an automation order
  // is also one a repeat cannot copy.
  explicit FixedOrder(OrderResult result, bool copyable = true, bool automation = false)
      : result_(result), copyable_(copyable), automation_(automation) {}
  bool isAutomation() const override { return automation_; }
  bool isNotRepeatable() const override { return automation_; }
  OrderResult execute(generic_object&) override { return result_; }
  // With copyable false, clone returns nullptr. The repeat-copy test uses this to stand for an
  // order that has no copy.
  Order* clone() const override { return copyable_ ? new FixedOrder(result_, true, automation_) : nullptr; }

 private:
  OrderResult result_;
  bool copyable_;
  bool automation_;
};

// A base order of the given type, for the record framing.
class TypedOrder : public Order {
 public:
  // Only the type and execute are overridden, so BaseAnswers sees the Order defaults for
  // everything else.
  explicit TypedOrder(OrderType type) : type_(type) {}
  OrderType getType() const override { return type_; }
  OrderResult execute(generic_object&) override { return Done; }

 private:
  OrderType type_;
};

// A reading stream over `bytes` written after a fresh header, of `version`.
struct SaveBytes {
  // Only the low byte of version is patched into the header and the next three are zeroed, so the
  // version must fit in one byte.
  explicit SaveBytes(const std::vector<uint8_t>& bytes, int32_t version = SaveStream::kVersion) {
    std::unique_ptr<SaveStream> out = SaveStream::createInMemory();
    out->writeBytes(bytes.data(), bytes.size());
    data = out->memoryBytes();
    data[4] = static_cast<uint8_t>(version);  // little-endian version after "$qvs"
    data[5] = data[6] = data[7] = 0;
    in = SaveStream::readFromMemory(data.data(), data.size());
  }
  // Holds the bytes that `in` reads. It is declared before `in`, so it is destroyed after the
  // reader that points into it.
  std::vector<uint8_t> data;
  std::unique_ptr<SaveStream> in;
};

// The bytes of `order`'s save record.
std::vector<uint8_t> saveRecord(const Order& order) {
  std::unique_ptr<SaveStream> out = SaveStream::createInMemory();
  // The header's size is measured before the save, so the slice below holds only the order's
  // record.
  const size_t header = out->memoryBytes().size();
  order.save(*out);
  return std::vector<uint8_t>(out->memoryBytes().begin() + header, out->memoryBytes().end());
}

// For the base class, both the save record and the network record are the type as a single byte,
// which is 8 bits on the wire.
TEST(OrderBaseTest, RecordsAreTheTypeAlone) {
  for (OrderType type : {OrdT_Unspecified, OrdT_Repeat, OrdT_Networked}) {
    TypedOrder order(type);
    EXPECT_EQ(saveRecord(order), std::vector<uint8_t>{type});
    RakNet::BitStream stream;
    order.writeNetwork(stream);
    // This is an assert because GetData()[0] below is only valid once a byte was written.
    ASSERT_EQ(stream.GetNumberOfBitsUsed(), 8u);
    EXPECT_EQ(stream.GetData()[0], type);
  }
}

TEST(OrderBaseTest, BaseAnswers) {
  TypedOrder order(OrdT_Unspecified);
  EXPECT_FALSE(order.runsInBackground());
  EXPECT_FALSE(order.isAutomation());
  EXPECT_FALSE(order.isNotRepeatable());
  EXPECT_EQ(order.clone(), nullptr);
  EXPECT_EQ(order.describe(), irr::core::stringw(L"Unspecified Order"));
  EXPECT_EQ(order.getTarget(), nullptr);
  EXPECT_EQ(order.getDestination(), vector3df(0, 0, 0));
  // Indexes into the script-name table must line up with the order type values.
  EXPECT_STREQ(kOrderTypeScriptNames[0], "OrdT_Unspecified");
  EXPECT_STREQ(kOrderTypeScriptNames[9], "OrdT_Remove_Struct");
  EXPECT_STREQ(kOrderTypeScriptNames[18], "OrdT_Scuttle");
}

// With steps 2, tick 1 runs Move once (Running). Tick 2 finishes Move and starts Goto in the same
// tick, so the trace is "MG". Tick 3 finishes Goto, which ends the cycle and leaves the
// description "Nothing". Tick 4 starts the Move again.
TEST_F(OrderTest, RepeatRunsItsOrdersInTurn) {
  TestObject* object = new TestObject(red);
  std::string trace;
  repeat_orders repeat;
  repeat.appendOrder(new StepOrder(OrdT_Move, 2, &trace));
  repeat.appendOrder(new StepOrder(OrdT_Goto, 2, &trace));

  struct Tick {
    const char* runs;  // orders executed in this tick
    OrderResult result;
    const wchar_t* description;  // afterwards
  };
  const Tick ticks[] = {
      {"M", Running, L"Move"},
      {"MG", Running, L"Goto"},  // the move is done: the goto begins at once
      {"G", Running, L"Nothing"},  // the goto is done: the cycle ends
      {"M", Running, L"Move"},  // and begins again
  };
  for (const Tick& tick : ticks) {
    // The trace is cleared before each tick so it holds only that tick's runs.
    trace.clear();
    EXPECT_EQ(repeat.execute(*object), tick.result) << tick.runs;
    EXPECT_EQ(trace, tick.runs);
    EXPECT_EQ(repeat.describe(), irr::core::stringw(tick.description)) << tick.runs;
  }
  object->drop();
}

TEST_F(OrderTest, RepeatAnswers) {
  TestObject* object = new TestObject(red);
  struct Case {
    const char* name;
    std::vector<OrderResult> held;  // empty: no orders
    OrderResult expected;
  };
  // An empty repeat is Done. A held Waiting is reported as Running. Yielded and Docked pass
  // straight through.
  const Case cases[] = {
      {"empty", {}, Done},
      {"yielded", {Yielded}, Yielded},
      {"waiting", {Waiting}, Running},
      {"docked: the queue was cleared, the repeat order with it", {Docked}, Docked},
  };
  for (const Case& c : cases) {
    // Each case uses a fresh repeat so that no order or current index carries over.
    repeat_orders repeat;
    for (OrderResult result : c.held)
      repeat.appendOrder(new FixedOrder(result));
    EXPECT_EQ(repeat.execute(*object), c.expected) << c.name;
  }
  repeat_orders repeat;
  // A repeat is itself not repeatable, which is why a repeat nested inside another is left out of
  // a copy.
  EXPECT_TRUE(repeat.isNotRepeatable());
  EXPECT_FALSE(repeat.isAutomation());
  EXPECT_FALSE(repeat.runsInBackground());
  EXPECT_EQ(repeat.getType(), OrdT_Repeat);
  EXPECT_EQ(saveRecord(repeat), std::vector<uint8_t>{OrdT_Repeat});
  object->drop();
}

TEST(OrderBaseTest, RepeatCopyLeavesOutWhatCannotBeRepeated) {
  std::string trace;
  repeat_orders repeat;
  repeat.appendOrder(new FixedOrder(Running, true, true));  // automation
  repeat_orders* nested = new repeat_orders;
  nested->appendOrder(new StepOrder(OrdT_Move, 1, &trace));
  repeat.appendOrder(nested);
  repeat.appendOrder(new FixedOrder(Running, false));  // no copy
  repeat.appendOrder(new StepOrder(OrdT_Goto, 1, &trace));
  // current points at the goto in the source, yet the copy starts from index 0.
  repeat.current = 3;

  std::unique_ptr<Order> copy(repeat.clone());
  repeat_orders* copied = dynamic_cast<repeat_orders*>(copy.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->current, 0u);
  // Three orders are dropped: the automation order, the nested repeat (not repeatable) and the
  // order whose clone is null. Only the StepOrder goto survives.
  ASSERT_EQ(copied->orders.size(), 1u);
  EXPECT_EQ(copied->orders[0]->getType(), OrdT_Goto);
}

TEST_F(OrderTest, RepeatNotSavedWarningNamesTheObject) {
  TestObject* object = new TestObject(red, OT_Generic, L"Scout");
  LogCapture log;
  warnRepeatOrderNotSaved(*object);
  const std::string text = log.take();
  // The warning must carry the name in quotes and the object's UID so the line can be traced to
  // one object.
  EXPECT_NE(text.find("'Scout'"), std::string::npos) << text;
  EXPECT_NE(text.find("UID " + std::to_string(object->uid)), std::string::npos) << text;
  object->drop();
}

TEST(OrderBaseTest, NetworkedOrderShowsItsText) {
  networked_order order(L"Attacking");
  EXPECT_EQ(order.getType(), OrdT_Networked);
  EXPECT_EQ(order.describe(), irr::core::stringw(L"Attacking"));
  // A networked order is display text only. It has no copy and saves only its type byte.
  EXPECT_EQ(order.clone(), nullptr);
  EXPECT_EQ(saveRecord(order), std::vector<uint8_t>{OrdT_Networked});
}

TEST_F(OrderTest, NetworkRecordsWithoutAnOrder) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each of these makes readOrderFromNetwork return nullptr. Some types have no network form, an
  // empty stream has no type byte, a move is cut short after its type, and the goto names a UID
  // with no object behind it.
  const Case cases[] = {
      {"type 0", {0}},
      {"type 19", {19}},
      {"deposit", {5}},
      {"type 9", {9}},
      {"repeat", {14}},
      {"collect", {15}},
      {"type 255", {255}},
      {"empty stream", {}},
      {"short move", {OrdT_Move, 0x40}},
      {"goto of no object", {OrdT_Goto, 0x7F, 0xFF, 0, 0, 0, 0}},  // UID 32767
  };
  for (const Case& c : cases) {
    // The BitStream reads the case's bytes in place without copying them, so the vector must live
    // through the read.
    RakNet::BitStream stream(c.bytes.data(), c.bytes.size(), false);
    // Passing nullptr means no object is given to the reader. A move needs none, and the goto
    // still finds no target.
    std::unique_ptr<Order> order(readOrderFromNetwork(stream, nullptr));
    EXPECT_EQ(order, nullptr) << c.name;
  }
}

TEST_F(OrderTest, NetworkMoveNeedsNoObject) {
  move_order sent(vector3df(100, -50, 25), 2.0f);
  RakNet::BitStream stream;
  sent.writeNetwork(stream);
  std::unique_ptr<Order> order(readOrderFromNetwork(stream, nullptr));
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->getType(), OrdT_Move);
  // The destination is compared within 0.1 because the network form need not give back the exact
  // floats.
  EXPECT_TRUE(order->getDestination().equals(vector3df(100, -50, 25), 0.1f));
}

// A client's move, goto, transfer or fetch order whose numbers no save
// holds (a NaN, an infinity, a place beyond the galaxy) is not made, with a
// line; the same order with the farthest numbers a save holds is.
TEST_F(OrderTest, NetworkOrdersWithNumbersNoSaveHoldsAreRefused) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();

  // The farthest place and tolerance are still accepted, while a place at 2e8 is refused, so the
  // limit lies between the two.
  const struct {
    const char* what;
    vector3df destination;
    float tolerance;
    bool made;
  } cases[] = {
      {"the farthest place and tolerance", vector3df(0, -1e8f, 0), 1e15f, true},
      // (A vector whose length is not a number is read as the origin.)
      {"an infinite place", vector3df(0, -kInf, 0), 1, false},
      {"a place beyond the galaxy", vector3df(0, 0, 2e8f), 1, false},
      {"a NaN tolerance", vector3df(0, 0, 0), kNaN, false},
      {"an infinite tolerance", vector3df(0, 0, 0), kInf, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    RakNet::BitStream stream;
    // The record is written by hand as a type byte, a vector and a tolerance. This way values that
    // move_order itself would never send can be fed to the reader.
    stream.Write(static_cast<uint8_t>(OrdT_Move));
    stream.WriteVector(c.destination.X, c.destination.Y, c.destination.Z);
    stream.Write(c.tolerance);
    std::unique_ptr<Order> order(readOrderFromNetwork(stream, nullptr));
    EXPECT_EQ(order != nullptr, c.made);
    // Exactly the refused cases log the refusal line, and accepted ones log nothing of it.
    EXPECT_EQ(log.take().find("A move order from the network holds") != std::string::npos, !c.made);
  }
}

TEST_F(OrderTest, SavedRecordsWithoutAnOrder) {
  TestObject* object = new TestObject(red);
  UnitAI* ai = new UnitAI(object, false);
  for (uint8_t type : {0, 9, 14, 19, 200}) {
    // The trailing 0xAB shows how far the reader went: it must stop after the type byte and leave
    // that byte unread.
    SaveBytes save({type, 0xAB});
    readOrderFromSave(*save.in, *ai);
    EXPECT_EQ(ai->getOrderCount(), 0u) << int(type);
    EXPECT_EQ(save.in->remaining(), 1u) << int(type);  // the type byte alone
  }
  ai->drop();
  object->drop();
}

TEST_F(OrderTest, SavedRecordsThatCannotBeRead) {
  TestObject* object = new TestObject(red);
  UnitAI* ai = new UnitAI(object, false);
  struct Case {
    std::vector<uint8_t> bytes;
    SaveFileError error;
  };
  // Each record ends before its fields are complete, and reading it must throw the end-of-file
  // error rather than make an order.
  const Case cases[] = {
      {{}, {4, "Unexpected EOF"}},
      {{OrdT_Deposit, 0, 0, 0}, {4, "Unexpected EOF"}},
      {{OrdT_Fetch}, {4, "Unexpected EOF"}},
      {{OrdT_Work, 0x01}, {4, "Unexpected EOF"}},
      {{OrdT_Attack, 0x01}, {4, "Unexpected EOF"}},
      {{OrdT_Guard, 0x01, 0x05}, {4, "Unexpected EOF"}},
      {{OrdT_Scuttle}, {4, "Unexpected EOF"}},
      {{OrdT_Transfer, 0x01}, {4, "Unexpected EOF"}},
      {{OrdT_Move, 0, 0}, {4, "Unexpected EOF"}},
  };
  for (const Case& c : cases) {
    SaveBytes save(c.bytes);
    try {
      readOrderFromSave(*save.in, *ai);
      // Reaching this line means the reader returned without throwing.
      ADD_FAILURE() << "no error for " << c.error.message;
    } catch (const SaveFileError& error) {
      EXPECT_EQ(error, c.error) << error.message;
    }
    // A failed read must not leave a partly read order in the AI's queue.
    EXPECT_EQ(ai->getOrderCount(), 0u);
  }
  ai->drop();
  object->drop();
}

TEST_F(OrderTest, SavedQueueKeepsMoveAndGotoButNotRepeat) {
  TestObject* object = new TestObject(red);
  TestObject* target = new TestObject(blue);
  move_order move(vector3df(10, 20, 30), 1.0f);
  goto_order* go = new goto_order(target, true, 5.0f);
  repeat_orders repeat;

  std::vector<uint8_t> current = saveRecord(move);
  const std::vector<uint8_t> gotoRecord = saveRecord(*go);
  current.insert(current.end(), gotoRecord.begin(), gotoRecord.end());
  current.push_back(OrdT_Repeat);
  std::vector<uint8_t> old = saveRecord(move);
  // In the old layout the goto carries no fields, so version 21 loads nothing for it, and the
  // three reads still use up every byte.
  old.push_back(OrdT_Goto);  // before version 22 a goto is its type byte
  old.push_back(OrdT_Repeat);
  // The goto is deleted once its record is taken. The load finds its target again by UID, and that
  // target stays alive.
  delete go;

  struct Case {
    int32_t version;
    std::vector<uint8_t> bytes;
    std::vector<OrderType> loaded;
  };
  const Case cases[] = {
      {SaveStream::kVersion, current, {OrdT_Move, OrdT_Goto}},
      {22, current, {OrdT_Move, OrdT_Goto}},
      {21, old, {OrdT_Move}},
  };
  for (const Case& c : cases) {
    UnitAI* ai = new UnitAI(object, false);
    SaveBytes save(c.bytes, c.version);
    // Steps left over from earlier cases are cleared, so only the target lookup this case queues
    // is run.
    clearPostObjectTreeSteps();
    for (int i = 0; i < 3; ++i)
      readOrderFromSave(*save.in, *ai);
    runPostObjectTreeSteps();
    EXPECT_EQ(save.in->remaining(), 0u) << c.version;
    ASSERT_EQ(ai->getOrderCount(), c.loaded.size()) << c.version;
    for (uint32_t i = 0; i < c.loaded.size(); ++i)
      EXPECT_EQ(ai->getOrder(i)->getType(), c.loaded[i]) << c.version;
    if (c.loaded.size() > 1) {
      EXPECT_EQ(ai->getOrder(1)->getTarget(), target);
    }
    ai->drop();
  }
  target->drop();
  object->drop();
}

TEST_F(OrderTest, SetTargetHoldsTheObjectFound) {
  TestObject* old = new TestObject(red);
  TestObject* found = new TestObject(red);
  struct Case {
    const char* name;
    uint32_t uid;
    generic_object* expected;
  };
  const Case cases[] = {
      {"present", found->uid, found},
      {"absent", found->uid + 100, nullptr},
      {"no UID", 0, nullptr},
  };
  for (const Case& c : cases) {
    generic_object* slot = old;
    // The step drops the reference the slot held, so one is added here for each case. For old this
    // goes from 1 to 2, and back to 1 after the step.
    old->grab();
    PostObjectTreeSetTarget step(c.uid, &slot);
    step.run();
    EXPECT_EQ(slot, c.expected) << c.name;
    EXPECT_EQ(old->refCount.load(), 1u) << c.name;  // the slot's reference went
    if (c.expected != nullptr) {
      // found holds the test's reference plus the one the slot now holds. The slot's reference is
      // dropped just below.
      EXPECT_EQ(found->refCount.load(), 2u) << c.name;
      slot->drop();
    }
  }
  old->drop();
  found->drop();
}

}  // namespace

}  // namespace order_test
