/*
 * Tests for an object's list of named states: how adding to and consuming from a stock moves
 * amounts through the cargo hold, how free space counts the hold, the wrapping count of additions,
 * which resource a new state is bound to, the name order that lookups depend on, and that a state
 * keeps its address as others are added. Each test builds its own TestObject owned by red and ends
 * with destroyNow, so no state outlives it. The sorted order matters throughout: a list appended
 * out of order is sorted by the first lookup, and every later search assumes it.
 */
#include "universe/objects/object_states.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/common_strings.h"
#include "design/effects/resources.h"
#include "support/scratch_dir.h"
#include "universe_fixture.h"

namespace object_states_test {

namespace {

using ObjectStatesTest = UniverseTest;

// A resource whose one changed field is canBeCargo, so a state pointing at it may spill past its
// maximum into the object's hold. It has static lifetime because states keep only a pointer to
// their resource.
const cargoData kCargoGood = [] {
  cargoData resource;
  resource.canBeCargo = true;
  return resource;
}();

// One row of the table: the state's starting stock (val, max, inCargo) and resource kind, the
// object's hold (cargoSpace, cargoUsed), whether to add or consume `amount`, and the val, inCargo
// and object cargoUsed the row expects afterwards.
struct StockCase {
  const char* what;
  bool canBeCargo;
  float val, max, inCargo;
  float cargoSpace, cargoUsed;
  bool consume;  // else add
  float amount;
  float wantVal, wantInCargo, wantCargoUsed;
};

TEST_F(ObjectStatesTest, AddAndConsumeMoveAmountsThroughTheCargoHold) {
  // Traced: "cargo resource" adds 5 to 8 of 10, so 3 is over the maximum and goes to an empty hold
  // of 10 (inCargo 3, cargoUsed 3). "A hold with 2 free" has 8 of 10 used, so only 2 of the 3 fit
  // and 1 is lost. "More than the cargo" consumes 4 with 3 in cargo: the 3 come from the hold, the
  // last 1 from the stock, leaving val 9.
  const StockCase cases[] = {
      {"fits below the maximum", true, 8, 10, 0, 10, 0, false, 1, 9, 0, 0},
      {"no cargo resource: the overflow is lost", false, 8, 10, 0, 10, 0, false, 5, 10, 0, 0},
      {"cargo resource: the overflow goes to the hold", true, 8, 10, 0, 10, 0, false, 5, 10, 3, 3},
      {"a hold with 2 free fills up", true, 8, 10, 0, 10, 8, false, 5, 10, 2, 10},
      {"a hold with exactly the overflow free fills up", true, 8, 10, 0, 10, 7, false, 5, 10, 3, 10},
      {"less than the cargo comes from the cargo", true, 10, 10, 3, 10, 3, true, 1, 10, 2, 2},
      {"more than the cargo: cargo first, then the stock", true, 10, 10, 3, 10, 3, true, 4, 9, 0, 0},
      {"exactly the cargo empties it, the stock stays", true, 10, 10, 3, 10, 3, true, 3, 10, 0, 0},
      {"the stock may go negative", false, 1, 10, 0, 0, 0, true, 4, -3, 0, 0},
  };
  // A fresh object for each row, so that one row's cargoUsed never carries into the next.
  for (const StockCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestObject* object = new TestObject(red);
    object->cargoSpace = c.cargoSpace;
    object->cargoUsed = c.cargoUsed;
    State* state = getOrAddObjectState(object, L"Goods");
    // Rows without a cargo resource get the default one, which is what makes their overflow vanish
    // instead of reaching the hold.
    state->value.resource = c.canBeCargo ? &kCargoGood : defaultResource();
    state->value.val = c.val;
    state->value.max = c.max;
    // inCargo is set directly on the state without touching object->cargoUsed, so the rows keep
    // both consistent by hand (inCargo 3 with cargoUsed 3).
    state->value.inCargo = c.inCargo;

    if (c.consume)
      consumeFromState(*state, object, c.amount);
    else
      addToState(*state, object, c.amount);
    EXPECT_FLOAT_EQ(state->value.val, c.wantVal);
    EXPECT_FLOAT_EQ(state->value.inCargo, c.wantInCargo);
    EXPECT_FLOAT_EQ(object->cargoUsed, c.wantCargoUsed);
    // Frees the row's object with its states before the next row builds another.
    object->destroyNow(false);
  }
}

TEST_F(ObjectStatesTest, FreeSpaceCountsTheHoldOnlyForCargo) {
  TestObject* object = new TestObject(red);
  object->cargoSpace = 10;
  object->cargoUsed = 4;
  State* state = getOrAddObjectState(object, L"Goods");
  // Free space is max minus val, 10 - 6 = 4, whatever the resource; the hold is not counted while
  // the resource is the default one.
  state->value = {6, 10, 1, 2, defaultResource()};  // val max required inCargo
  EXPECT_FLOAT_EQ(getAvailable(*state), 7);
  EXPECT_FLOAT_EQ(getFreeSpace(*state), 4);
  EXPECT_FLOAT_EQ(getTotalFreeSpace(*state, object), 4);
  state->value.resource = &kCargoGood;
  // With a cargo resource the hold's free room joins in: 4 below the maximum plus cargoSpace 10
  // less cargoUsed 4, which is 6, gives 10. Without an object there is no hold, so the total falls
  // back to 4.
  EXPECT_FLOAT_EQ(getTotalFreeSpace(*state, object), 10);
  EXPECT_FLOAT_EQ(getTotalFreeSpace(*state, nullptr), 4);
  object->destroyNow(false);
}

TEST_F(ObjectStatesTest, AdditionsAreCountedAndThe255thWrapsToZero) {
  TestObject* object = new TestObject(red);
  // 254 distinct names, each a real addition.
  for (int i = 1; i <= 254; ++i)
    getOrAddObjectState(object, irr::core::stringw(L"S") + irr::core::stringw(i));
  EXPECT_EQ(object->statesChanged, 254);
  getOrAddObjectState(object, L"S1");
  EXPECT_EQ(object->statesChanged, 254) << "an existing state is no addition";
  // The 255th addition brings the counter to 0, not 255, so the count wraps at 255, and the 256th
  // gives 1.
  getOrAddObjectState(object, L"S255");
  EXPECT_EQ(object->statesChanged, 0);
  getOrAddObjectState(object, L"S256");
  EXPECT_EQ(object->statesChanged, 1);
  // The counter wraps but the list does not: all 256 distinct names are kept.
  EXPECT_EQ(object->states.size(), 256u);
  object->destroyNow(false);
}

TEST_F(ObjectStatesTest, NewStatesTakeTheirRegisteredResource) {
  // Writes a one-resource file into the scratch directory and loads it, so that "Ore" is
  // registered as a cargo resource for this test only.
  const std::filesystem::path file = scratchDir() / "resources.xml";
  std::ofstream(file) << R"(<resource name="Ore"><canBeCargo/></resource>)";
  loadResources(file.string().c_str());

  TestObject* object = new TestObject(red);
  EXPECT_EQ(findObjectState(object, L"Ore"), nullptr);
  // findObjectState only searches; a missing name must not create a state.
  EXPECT_EQ(object->states.size(), 0u) << "a lookup adds nothing";
  EXPECT_EQ(getOrAddObjectState(object, L"Ore")->value.resource, findResource(L"Ore"));
  // A name with no registered resource is bound to the default resource.
  EXPECT_EQ(getOrAddObjectState(object, L"Dust")->value.resource, defaultResource());
  EXPECT_NE(findObjectState(object, L"Ore"), nullptr);
  object->destroyNow(false);
  // Unregisters "Ore" again so later tests see no resources left over from this one.
  clearResources();
}

TEST_F(ObjectStatesTest, NamesOrderByUtf16CodeUnitsAPrefixFirst) {
  // In order: upper case before lower case, a prefix before its longer
  // names, a character beyond U+FFFF as its surrogates (U+D83D U+DE00: after
  // U+D7FF, before U+E000).
  const std::vector<irr::core::stringw> ordered = {
      L"B", L"a", L"ab", L"abc", L"b", L"\u00e9", L"\ud7ff", L"\U0001F600", L"\ue000", L"\uffee"};

  // Inserted one by one, the list keeps its order.
  StateList added;
  // Index (i * 7) % 10 reaches every position once in a scrambled order, so each insertion has to
  // find its own sorted place.
  for (size_t i = 0; i < ordered.size(); ++i)
    addObjectState(added, ordered[(i * 7) % ordered.size()]);  // 7 is coprime with 10: each once
  ASSERT_EQ(added.size(), ordered.size());
  for (size_t i = 0; i < ordered.size(); ++i)
    EXPECT_EQ(*added[i]->name, ordered[i]) << i;

  // Appended out of order (as a loader does), the first lookup sorts.
  StateList appended;
  // A reversed copy of the same State pointers, standing in for a list a loader appended without
  // sorting.
  for (size_t i = added.size(); i-- > 0;)
    appended.push_back(added[i]);
  // The first lookup sorts `appended` in place; the loop after it checks that the pointers now
  // stand exactly as in `added`.
  EXPECT_EQ(findStateIndex(appended, L"ab"), 2);
  for (size_t i = 0; i < ordered.size(); ++i) {
    EXPECT_EQ(appended[i], added[i]) << i;
    EXPECT_EQ(findStateIndex(appended, ordered[i]), static_cast<irr::s32>(i));
  }
  // "abc" is in the list, but a longer name it is a prefix of must still miss, as must the empty
  // name.
  EXPECT_EQ(findStateIndex(appended, L"abcd"), -1);
  EXPECT_EQ(findStateIndex(appended, L""), -1);
  // Both lists hold the same State pointers, so only `added` frees them; `appended` is just
  // emptied.
  appended.clear();  // the same entries as `added`
  clearObjectStates(added);
  EXPECT_EQ(findStateIndex(added, L"a"), -1);
}

TEST_F(ObjectStatesTest, AStateStaysInPlaceWhileMoreAreAdded) {
  TestObject* object = new TestObject(red);
  State* first = getOrAddObjectState(object, L"M");
  first->value.val = 7.5f;
  first->value.max = 9.0f;
  // Names before and after it, so that it moves within the list.
  for (int i = 0; i < 200; ++i)
    getOrAddObjectState(object, irr::core::stringw(i % 2 ? L"A" : L"Z") + irr::core::stringw(i));
  // "M" plus 200 names, half ordered before it ("A…") and half after ("Z…"), so its index in the
  // list shifts while it is in use.
  ASSERT_EQ(object->states.size(), 201u);
  // Lookup still returns the very pointer handed out first, and its values are intact, so
  // inserting moves list entries, not the State objects they point at.
  EXPECT_EQ(findObjectState(object, L"M"), first);
  EXPECT_FLOAT_EQ(first->value.val, 7.5f);
  EXPECT_FLOAT_EQ(first->value.max, 9.0f);
  EXPECT_EQ(*first->name, L"M");
  object->destroyNow(false);
}

// Pooled names (a definition's entries, effects' state arguments) find
// their states again without a search; whatever name a lookup comes with,
// pooled or not, it gets the state of that name, on that object, and adds
// nothing twice. More names than an object remembers, so that they take
// each other's places.
TEST_F(ObjectStatesTest, EveryLookupFindsTheStateOfItsName) {
  // Twenty-four names taken from the common string pool, more than one object remembers for
  // lookups without a search.
  std::vector<const irr::core::stringw*> pooled;
  for (int i = 0; i < 24; ++i)
    pooled.push_back(internCommonString(irr::core::stringw(L"Pooled") + irr::core::stringw(i)));
  TestObject* object = new TestObject(red);
  TestObject* other = new TestObject(red);
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < pooled.size(); ++i) {
      // Because 5 and 24 are coprime, each round reaches every k once; adding `round` starts each
      // round at a different place so the names displace each other in a different order.
      const size_t k = (i * 5 + round) % pooled.size();  // 5 is coprime with 24
      // A copy equal in content but not the pooled string itself, to show a lookup by content
      // reaches the same state as one by the pooled name.
      const irr::core::stringw copy = *pooled[k];
      State* byPooled = getOrAddObjectState(object, *pooled[k]);
      ASSERT_NE(byPooled, nullptr);
      EXPECT_EQ(*byPooled->name, copy) << k;
      EXPECT_EQ(getOrAddObjectState(object, copy), byPooled) << k;
      EXPECT_EQ(getOrAddObjectState(object, *pooled[k]), byPooled) << k;
      EXPECT_EQ(findObjectState(object, copy), byPooled) << k;
      // The second object is given the neighbouring pooled name, so the same names live on two
      // objects and each lookup must answer from its own object.
      State* elsewhere = getOrAddObjectState(other, *pooled[(k + 1) % pooled.size()]);
      EXPECT_EQ(*elsewhere->name, *pooled[(k + 1) % pooled.size()]) << k;
      EXPECT_NE(elsewhere, byPooled);
      // Stamps each state with its own k; the final loop reads them back to prove every lookup
      // landed on the state of its name.
      byPooled->value.val = static_cast<float>(k);
    }
  }
  // Three rounds of repeated lookups on 24 names still leave exactly 24 states per object: nothing
  // was added twice.
  EXPECT_EQ(object->states.size(), pooled.size());
  EXPECT_EQ(other->states.size(), pooled.size());
  for (size_t k = 0; k < pooled.size(); ++k)
    EXPECT_FLOAT_EQ(getOrAddObjectState(object, *pooled[k])->value.val, static_cast<float>(k)) << k;
  object->destroyNow(false);
  other->destroyNow(false);
}

}  // namespace

}  // namespace object_states_test
