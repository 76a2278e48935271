/*
 * Keeps an empire's research web: one item per registered technology descriptor, each with a
 * level, maximum level, cost, progress and links to other technologies. CWeb builds the items in
 * registry order, and initialise sets up every item before it resolves any link. spendResearch
 * turns the rate times the elapsed seconds into points and pays them either into a link of the
 * active item or into its levels, moving the active target when a link completes or the levels run
 * out. write and loadResearchWeb store and restore the rate, each item's record, its visibility
 * and the active target. Each item binds its Level and NextLevel under its id in the empire's
 * "Techs" namespace set, where formulas read them.
 */
#include "empire/research/research_web.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/common_strings.h"
#include "core/formula.h"
#include "core/log.h"
#include "core/named_values.h"
#include "core/random.h"
#include "empire/empire.h"
#include "empire/research/research_network.h"
#include "empire/research/research_registry.h"
#include "net/network_manager.h"

using irr::core::stringw;

namespace research {

namespace {

// The byte before the active target in a save; loadResearchWeb compares only against
// kNoActiveTarget, so any other byte means an id, a link flag and a link index follow.
constexpr uint8_t kNoActiveTarget = 255;
constexpr uint8_t kHasActiveTarget = 1;
// Link-end marker in an item record; CWebItem::load reads an id after any byte other than
// kNoLinkEnd.
constexpr uint8_t kNoLinkEnd = 255;
constexpr uint8_t kHasLinkEnd = 1;

// The namespace name a technology's own values are bound under while its
// cost is evaluated: code 1 sorts before every other namespace name, so a
// bare "Level" in a cost formula finds this technology's level first.
const stringw kOwnSpace(L"\x01");

// Defaults of a descriptor made without formulas.
constexpr float kDefaultMaxLevelValue = 999999999.0f;

// A call of addPoints gains at most this many levels; the points left wait
// for the next call. Each level runs its events and a cost formula, and a
// script (or a damaged save) may hand over more points than any game earns
// in a step.
constexpr int kMostLevelsAtOnce = 1000;

// The record's numbers. The rate is the sum of what the empire's effects
// and scripts give (the shipped AI's is below 2 points a second, a mod's
// may give any finite amount); levels and their maximum are counts the
// technology files' formulas give; costs, progress and what links were
// paid are points (a mod's exponential cost grows past any bound). Every
// one is finite: the formulas' results and the points paid are kept within
// the floats.
constexpr SaveField kRateField{{5, "Invalid research rate"}, -kSaveAnyDouble, kSaveAnyDouble};
constexpr SaveField kLevelField{{5, "Invalid research level"}, -kSaveAnyFloat, kSaveAnyFloat};
constexpr SaveField kPointsField{{5, "Invalid research points"}, -kSaveAnyFloat, kSaveAnyFloat};

// Both the clamp for every sum of points and the cost that marks a level or link as never payable:
// the payment checks all require `cost < kMostPoints`.
constexpr float kMostPoints = std::numeric_limits<float>::max();

// `total` plus `points`, kept within the floats (a NaN adds nothing).
float addedPoints(float total, float points) {
  if (points != points)
    return total;
  // The sum is taken in double so two large floats cannot overflow to infinity before the clamp:
  // max float plus max float gives twice that in double, clamped back to max float.
  const double sum = static_cast<double>(total) + static_cast<double>(points);
  return static_cast<float>(std::min<double>(std::max<double>(sum, -kMostPoints), kMostPoints));
}

// A missing formula gives the fallback; the result may still be infinite or NaN, so callers pass
// it through finiteResult.
float evaluateOr(const formula* program, NamedList* variables, float fallback) {
  return program != nullptr ? evaluateFormula(program, variables) : fallback;
}

// The empire's "Techs" namespace set, or null when it has none.
NameSpaces* techSpaces(empire* emp) {
  // Only a space of kind 2 is cast to a namespace set; anything else gives null, and publishLevel
  // then leaves the values unbound.
  NamedValues* techs = emp->spaces.findSpace(L"Techs");
  if (techs == nullptr || techs->getKind() != 2)
    return nullptr;
  return static_cast<NameSpaces*>(techs);
}

// The item of the technology `id`, or null.
IWebItem* findItemById(const CWeb& web, const stringw& id) {
  const IWebItemDesc* desc = getWebItemDesc(id);
  return desc != nullptr ? web.getItem(desc) : nullptr;
}

// Writes the marker and then the end's id, in the order CWebItem::load reads them.
void writeEnd(SaveStream& stream, const IWebItem* end) {
  if (end == nullptr) {
    stream.writeU8(kNoLinkEnd);
  } else {
    stream.writeU8(kHasLinkEnd);
    stream.writeString(end->getDescriptor()->getId());
  }
}

}  // namespace

// Each flag is 1 when its game setting is non-zero; links are randomised unless the setting is set
// to 0, while the other two are off unless set.
SLinkSettings SLinkSettings::fromGameSettings() {
  SLinkSettings settings;
  settings.randomize = getGameSetting(L"RES_RANDOMIZE_LINKS", 1.0f) != 0.0f ? 1 : 0;
  settings.noDeadEnds = getGameSetting(L"RES_NO_DEAD_ENDS", 0.0f) != 0.0f ? 1 : 0;
  settings.showAll = getGameSetting(L"RES_SHOW_ALL_TECHS", 0.0f) != 0.0f ? 1 : 0;
  return settings;
}

// Lets resolveLinks and load find items of this web by descriptor through the finder they are
// given.
IWebItem* findWebItem::operator()(const IWebItemDesc* desc) const { return web_.getItem(desc); }

// ---------------------------------------------------------------------------
// Items

CWebItem::CWebItem(IWebItemDesc* desc, IWeb* web) : descriptor(desc), web_(web) {
  // Each descriptor link gets a slot holding only its descriptor, plus a matching empty slot in
  // possibleEnds at the same index; ends and costs are filled later by resolveLinks or load.
  const irr::u32 count = desc->getLinkCount();
  links.reallocate(count);
  possibleEnds.reallocate(count);
  for (irr::u32 i = 0; i < count; ++i) {
    SWebLink link;
    link.desc = desc->getLinkDesc(i);
    links.push_back(link);
    possibleEnds.push_back(SWebLink());
  }
}

// Removes this item's binding before values_ is freed.
CWebItem::~CWebItem() { unbindValues(); }

// Created on first use and kept for the item's life, so the pointer bound into the empire's
// namespaces stays the same object.
NamedValues& CWebItem::ownValues() {
  if (!values_)
    values_.reset(new NamedValues());
  return *values_;
}

void CWebItem::unbindValues() {
  if (boundTo_ == nullptr)
    return;
  empire::AreaGuard guard;
  boundTo_->lockArea(guard, EA_Variables, true);
  NameSpaces* techs = techSpaces(boundTo_);
  // A web loaded in this one's place may have bound its own set already.
  if (techs != nullptr && techs->findSpace(boundName_) == values_.get())
    techs->setSpace(nullptr, boundName_);
  boundTo_ = nullptr;
}

// Level and NextLevel are updated even when the empire has no "Techs" set; in that case nothing is
// bound and boundTo_ keeps its old value.
void CWebItem::publishLevel(empire* emp) {
  empire::AreaGuard guard;
  emp->lockArea(guard, EA_Variables, true);
  NamedValues& values = ownValues();
  values.set(L"Level", level);
  values.set(L"NextLevel", level + 1.0f);
  NameSpaces* techs = techSpaces(emp);
  if (techs == nullptr)
    return;
  if (boundTo_ != nullptr && boundTo_ != emp) {
    // unbindValues locks the other empire's variables itself, so this empire's lock is let go
    // first and taken again afterwards.
    guard.release();
    unbindValues();
    emp->lockArea(guard, EA_Variables, true);
  }
  // Set only when another object (or none) is bound under the id, so repeated calls leave an
  // existing binding alone.
  if (techs->findSpace(descriptor->getId()) != &values)
    techs->setSpace(&values, descriptor->getId());
  boundTo_ = emp;
  boundName_ = descriptor->getId();
}

// Needs publishLevel to run first so the formula sees the current Level; reset and addPoints both
// call them in that order. Own values are bound under kOwnSpace only for this evaluation, and a
// missing formula gives a cost of 1.
void CWebItem::computeCost(empire* emp) {
  const formula* costFormula = nullptr;
  const formula* maxFormula = nullptr;
  const formula* initialFormula = nullptr;
  descriptor->getFormulas(costFormula, maxFormula, initialFormula);

  empire::AreaGuard guard;
  emp->lockArea(guard, EA_Variables, true);
  emp->spaces.setSpace(&ownValues(), kOwnSpace);
  const float computed = evaluateOr(costFormula, &emp->spaces, 1.0f);
  emp->spaces.setSpace(nullptr, kOwnSpace);
  // No level is bought at a cost that is not a number.
  cost = finiteResult(computed, kMostPoints, "cost");
}

// One flag per item, so only the first non-finite result of any of its formulas is logged.
float CWebItem::finiteResult(float value, float fallback, const char* what) {
  if (std::isfinite(value))
    return value;
  if (!badResultReported_) {
    badResultReported_ = true;
    logWarning("Research: the %s formula of technology '%ls' gave %g; %g is used instead\n", what,
               descriptor->getId().c_str(), static_cast<double>(value), static_cast<double>(fallback));
  }
  return fallback;
}

// The initial and maximum levels are read from the empire's namespaces, then the level is
// published before the cost is computed, so the cost formula sees the new Level.
void CWebItem::reset(empire* emp) {
  const formula* costFormula = nullptr;
  const formula* maxFormula = nullptr;
  const formula* initialFormula = nullptr;
  descriptor->getFormulas(costFormula, maxFormula, initialFormula);
  {
    empire::AreaGuard guard;
    emp->lockArea(guard, EA_Variables, true);
    level = finiteResult(evaluateOr(initialFormula, &emp->spaces, 0.0f), 0.0f, "initial level");
    maxLevel = finiteResult(evaluateOr(maxFormula, &emp->spaces, kDefaultMaxLevelValue), kDefaultMaxLevelValue,
                            "maximum level");
  }
  publishLevel(emp);
  computeCost(emp);
  progress = 0.0f;
}

// Picks one alternative per link by weight: r is uniform in [0, totalWeight), and the first
// alternative whose running sum reaches r wins. With weights 1 and 3 and r = 2.5, the sums are 1
// and then 4, so the second is chosen; the last alternative stands if rounding leaves every sum
// below r.
void CWebItem::resolveLinks(empire* emp, const SWebItemSearch& finder, const SLinkSettings& settings) {
  constexpr double kTwoTo32 = 4294967296.0;
  irr::u32 i = 0;
  while (i < links.size()) {
    SWebLink& link = links[i];
    if (link.desc != nullptr && link.desc->size() != 0) {
      const SWebLinkDesc& alternatives = *link.desc;
      const double r = threadRandom().nextUInt32() / kTwoTo32 * alternatives.totalWeight();
      irr::u32 chosen = alternatives.size() - 1;
      double sum = 0.0;
      for (irr::u32 a = 0; a < alternatives.size(); ++a) {
        sum += alternatives[a].weight;
        if (sum >= r) {
          chosen = a;
          break;
        }
      }
      const SWebLinkEndDesc& alternative = alternatives[chosen];
      {
        empire::AreaGuard guard;
        emp->lockArea(guard, EA_Variables, true);
        link.cost = finiteResult(evaluateOr(alternative.cost, &emp->spaces, 1.0f), kMostPoints, "link cost");
      }
      const IWebItemDesc* endDesc = getWebItemDesc(alternative.techId);
      // An id with no registered descriptor, or no item in this web, leaves the link without an
      // end.
      link.end = endDesc != nullptr ? finder(endDesc) : nullptr;
    }
    // `continue` without `++i`, because erasing moves the next link into slot i.
    if (settings.noDeadEnds != 0 && link.end == nullptr) {
      links.erase(i);
      continue;
    }
    if (i < possibleEnds.size())
      possibleEnds[i].end = link.end;
    ++i;
  }

  // The loop does not run on an empty list, so `links.size() - 1` never wraps around.
  if (settings.randomize != 0) {
    for (irr::u32 at = 0; at < links.size(); ++at) {
      const irr::u32 other = threadRandom().randUpTo(links.size() - 1);
      if (other != at)
        std::swap(links[at], links[other]);
    }
  }
}

void CWebItem::getLevels(float& outLevel, float& outProgress, float& outCost, float& outMaxLevel) const {
  outLevel = level;
  outProgress = progress;
  outCost = cost;
  outMaxLevel = maxLevel;
}

// An index out of range leaves paid and linkCost untouched, so callers must give them starting
// values.
void CWebItem::getLinkLevels(irr::u32 index, float& paid, float& linkCost) const {
  if (index >= links.size())
    return;
  paid = links[index].paid;
  linkCost = links[index].cost;
}

const IWebItem* CWebItem::getLinkEnd(irr::u32 index) const {
  return index < links.size() ? links[index].end : nullptr;
}

IWebItem* CWebItem::getLinkEnd(irr::u32 index) { return index < links.size() ? links[index].end : nullptr; }

IWebItem* CWebItem::getPossibleLinkEnd(irr::u32 index) const {
  return index < possibleEnds.size() ? possibleEnds[index].end : nullptr;
}

void CWebItem::setPossibleLinkEnd(irr::u32 index, IWebItem* end) {
  if (index < possibleEnds.size())
    possibleEnds[index].end = end;
}

void CWebItem::removeLock(const stringw& name) {
  const auto at = lockNames.find(name);
  if (at != lockNames.end())
    lockNames.erase(at);
}

// Names are stored through internCommonString; removeLock erases only the entry it finds.
void CWebItem::addLock(const stringw& name) { lockNames.insert(internCommonString(name)); }

// Points are added even past the cost, and true comes back on every call once paid has reached a
// payable cost, not only on the completing one. With cost 100 and paid 90, paying 20 makes paid
// 110 and returns true. end may be null for a link with no end.
bool CWebItem::payLink(float points, irr::u32 index, IWebItem*& end) {
  if (index >= links.size())
    return false;
  SWebLink& link = links[index];
  link.paid = addedPoints(link.paid, points);
  if (!(link.paid >= link.cost && link.cost < kMostPoints))
    return false;
  end = link.end;
  return true;
}

// With progress 0, a constant cost of 10 and 25 points: the first pass leaves level + 1 and
// progress 15, the second level + 2 and progress 5, and the loop stops with true.
bool CWebItem::addPoints(float points, empire* emp) {
  progress = addedPoints(progress, points);
  bool gained = false;
  // A cost at the largest float stands for one beyond the floats: never paid.
  for (int levels = 0; levels < kMostLevelsAtOnce && level < maxLevel && progress >= cost && cost < kMostPoints;
       ++levels) {
    // A float counts levels one by one only up to 2^24.
    if (level + 1.0f == level)
      break;
    // The cost is taken before computeCost replaces it with the next level's; events run only
    // after the new level is published and priced.
    const float paidCost = cost;
    progress -= paidCost;
    level += 1.0f;
    publishLevel(emp);
    computeCost(emp);
    descriptor->runLevelEvents(web_, this, level);
    gained = true;
    // A free level would loop for ever: one such level per call.
    if (!(paidCost > 0.0f))
      break;
  }
  return gained;
}

// At most 255 links are written so the count fits in a byte. The id comes first because
// loadResearchWeb reads it to find the item before calling load.
void CWebItem::save(SaveStream& stream) const {
  stream.writeString(descriptor->getId());
  stream.writeFloat(kLevelField, level);
  stream.writeFloat2(kPointsField, cost, progress);
  stream.writeFloat(kLevelField, maxLevel);
  const irr::u32 count = std::min<irr::u32>(links.size(), 255);
  stream.writeU8(static_cast<uint8_t>(count));
  for (irr::u32 i = 0; i < count; ++i) {
    stream.writeFloat2(kPointsField, links[i].cost, links[i].paid);
    writeEnd(stream, links[i].end);
  }
}

// The id was already read by loadResearchWeb. possibleEnds is rebuilt from the loaded ends, so the
// two arrays are the same length again.
void CWebItem::load(SaveStream& stream, const SWebItemSearch& finder) {
  const float newLevel = stream.readFloat(kLevelField);
  const float newCost = stream.readFloat(kPointsField);
  const float newProgress = stream.readFloat(kPointsField);
  const float newMaxLevel = stream.readFloat(kLevelField);
  const uint8_t count = stream.readU8();
  irr::core::array<SWebLink> newLinks;
  newLinks.reallocate(count);
  for (uint8_t i = 0; i < count; ++i) {
    SWebLink link;
    link.cost = stream.readFloat(kPointsField);
    link.paid = stream.readFloat(kPointsField);
    if (stream.readU8() != kNoLinkEnd) {
      stringw id;
      stream.readString(id);
      const IWebItemDesc* endDesc = getWebItemDesc(id);
      link.end = endDesc != nullptr ? finder(endDesc) : nullptr;
    }
    newLinks.push_back(link);
  }

  level = newLevel;
  cost = newCost;
  progress = newProgress;
  maxLevel = newMaxLevel;
  links = newLinks;
  possibleEnds.clear();
  possibleEnds.reallocate(links.size());
  for (irr::u32 i = 0; i < links.size(); ++i) {
    SWebLink end;
    end.end = links[i].end;
    possibleEnds.push_back(end);
  }
}

// ---------------------------------------------------------------------------
// The web

void sortWebItems(irr::core::array<IWebItem*>& items) {
  // Orders items by their descriptor's position in the registry; stable_sort keeps items of equal
  // rank in their current order, and ~0u puts unregistered descriptors last.
  std::unordered_map<const IWebItemDesc*, irr::u32> rank;
  const irr::core::array<IWebItemDesc*>& descs = webItemDescs();
  for (irr::u32 i = 0; i < descs.size(); ++i)
    rank.emplace(descs[i], i);
  // Descriptors no longer registered keep their relative order after the rest.
  const auto rankOf = [&rank](const IWebItem* item) {
    const auto at = rank.find(item->getDescriptor());
    return at != rank.end() ? at->second : ~0u;
  };
  IWebItem** first = items.pointer();
  std::stable_sort(first, first + items.size(),
                   [&rankOf](const IWebItem* a, const IWebItem* b) { return rankOf(a) < rankOf(b); });
}

// One item per registered descriptor, each also entered in itemByDescriptor for getItem.
CWeb::CWeb() {
  const irr::core::array<IWebItemDesc*>& descs = webItemDescs();
  items.reallocate(descs.size());
  for (irr::u32 i = 0; i < descs.size(); ++i) {
    auto* item = new CWebItem(descs[i], this);
    items.push_back(item);
    itemByDescriptor.emplace(descs[i], item);
  }
  sortWebItems(items);
}

CWeb::~CWeb() {
  for (irr::u32 i = 0; i < items.size(); ++i)
    delete items[i];
}

void CWeb::setUpItem(IWebItem* item, empire* emp, const SLinkSettings& settings) {
  item->reset(emp);
  item->publishLevel(emp);
  // emplace does not replace an existing entry, so an item built by the constructor keeps its
  // mapping.
  itemByDescriptor.emplace(item->getDescriptor(), item);
  float level = 0.0f, progress = 0.0f, cost = 0.0f, maxLevel = 0.0f;
  item->getLevels(level, progress, cost, maxLevel);
  if (level > 0.0f || settings.showAll != 0)
    markAsVisible(item);
}

// Every item is reset and published before any link is resolved, so link cost formulas see every
// technology's Level and link ends can be found among all items.
void CWeb::initialise(empire* emp) {
  const SLinkSettings settings = SLinkSettings::fromGameSettings();
  for (irr::u32 i = 0; i < items.size(); ++i)
    setUpItem(items[i], emp, settings);
  const findWebItem finder(*this);
  for (irr::u32 i = 0; i < items.size(); ++i)
    items[i]->resolveLinks(emp, finder, settings);
}

bool CWeb::addPoints(const IWebItemDesc* desc, float points, empire* emp) {
  IWebItem* item = getItem(desc);
  if (item == nullptr || !item->addPoints(points, emp))
    return false;
  markAsVisible(item);
  return true;
}

bool CWeb::isTechVisible(const IWebItemDesc* desc) const {
  IWebItem* item = getItem(desc);
  return item != nullptr && visible.count(item) != 0;
}

void CWeb::markAsVisible(IWebItem* item) {
  if (item != nullptr)
    visible.insert(item);
}

IWebItem* CWeb::getItem(const IWebItemDesc* desc) const {
  const auto at = itemByDescriptor.find(desc);
  return at != itemByDescriptor.end() ? at->second : nullptr;
}

// Only technologies with a level above 0 and below their maximum qualify. With none, the active
// target is left as it was.
void CWeb::chooseNewActive() {
  // Only technologies with levels left to gain: a finished one would take
  // the points and give nothing, stalling research.
  irr::core::array<IWebItem*> candidates;
  for (irr::u32 i = 0; i < items.size(); ++i) {
    float level = 0.0f, progress = 0.0f, cost = 0.0f, maxLevel = 0.0f;
    items[i]->getLevels(level, progress, cost, maxLevel);
    if (level > 0.0f && level < maxLevel)
      candidates.push_back(items[i]);
  }
  if (candidates.empty())
    return;
  const irr::u32 index = static_cast<irr::u32>(processRandom() >> 1) % candidates.size();
  active.item = candidates[index];
  active.hasLinkTarget = 0;
  active.targetLink = 0;
}

// With a rate of 2 and 1.5 seconds, 3 points are spent. Zero, negative or NaN seconds give false,
// as does a NaN product such as infinity times a small time span.
bool CWeb::spendResearch(double seconds, empire* emp) {
  if (!(seconds > 0.0))
    return false;
  // Within the floats whatever the rate: the points of a vast rate fill the
  // progress up to the largest float, no further.
  const double earned = researchRate * seconds;
  if (earned != earned)
    return false;
  const float points = static_cast<float>(std::min<double>(std::max<double>(earned, -kMostPoints), kMostPoints));
  IWebItem* item = active.item;
  if (item == nullptr)
    return false;

  // wasComplete is found before paying, because payLink returns true on every payment after a link
  // is complete.
  if (active.hasLinkTarget != 0) {
    const irr::u32 index = active.targetLink;
    bool wasComplete = false;
    if (index < item->getLinkCount()) {
      const SWebLink& link = item->getLink(index);
      wasComplete = link.paid >= link.cost && link.cost < kMostPoints;
    }
    IWebItem* end = nullptr;
    if (!item->payLink(points, index, end))
      return false;
    // The end loses only the link lock; it becomes visible only if no other lock remains, but it
    // becomes the active target either way.
    if (end != nullptr) {
      end->removeLock(kLinkLock);
      if (end->getLockCount() == 0)
        markAsVisible(end);
      active.item = end;
      active.hasLinkTarget = 0;
      active.targetLink = 0;
      return true;
    }
    chooseNewActive();
    // A dead link is news once: on the payment that completes it.
    return !wasComplete;
  }

  if (!item->addPoints(points, emp))
    return false;
  markAsVisible(item);
  float level = 0.0f, progress = 0.0f, cost = 0.0f, maxLevel = 0.0f;
  item->getLevels(level, progress, cost, maxLevel);
  // A technology that has reached its maximum would take points and give nothing, so another
  // target is picked.
  if (level >= maxLevel)
    chooseNewActive();
  return true;
}

// The link index is not checked here; payLink returns false for an index out of range.
void CWeb::setActiveTech(const IWebItemDesc* desc, uint16_t link) {
  IWebItem* item = getItem(desc);
  if (item == nullptr)
    return;
  active.item = item;
  active.hasLinkTarget = 1;
  active.targetLink = link;
}

void CWeb::setActiveTech(const IWebItemDesc* desc) {
  IWebItem* item = getItem(desc);
  if (item == nullptr)
    return;
  active.item = item;
  active.hasLinkTarget = 0;
  active.targetLink = 0;
}

// link is -1 when the active target is the technology's levels rather than one of its links.
IWebItem* CWeb::getActiveTech(int& link) const {
  link = active.hasLinkTarget != 0 ? static_cast<int>(active.targetLink) : -1;
  return active.item;
}

// The item count is written as 16 bits, and each item record is followed by one visibility byte;
// the order matches loadResearchWeb.
void CWeb::write(SaveStream& stream) const {
  stream.writeDouble(kRateField, researchRate);
  stream.writeU16(static_cast<uint16_t>(items.size()));
  for (irr::u32 i = 0; i < items.size(); ++i) {
    items[i]->save(stream);
    stream.writeU8(visible.count(items[i]) != 0 ? 1 : 0);
  }
  if (active.item == nullptr) {
    stream.writeU8(kNoActiveTarget);
  } else {
    stream.writeU8(kHasActiveTarget);
    stream.writeString(active.item->getDescriptor()->getId());
    stream.writeU8(active.hasLinkTarget);
    stream.writeU16(active.targetLink);
  }
}

// A network client gets a CNetworkedWeb built with the empire; every other caller gets a plain
// CWeb.
IWeb* createResearchWeb(empire* emp) {
  IWeb* web = nullptr;
  if (isNetworkClient())
    web = new CNetworkedWeb(emp);
  else
    web = new CWeb();
  web->holder = emp;
  return web;
}

// The web is built from the current registry, so saved ids are matched against today's
// descriptors; the unique_ptr frees the web if a missing technology throws part way through.
IWeb* loadResearchWeb(empire* emp, SaveStream& stream) {
  std::unique_ptr<CWeb> web(new CWeb());
  web->researchRate = stream.readDouble(kRateField);
  const findWebItem finder(*web);

  std::set<IWebItem*> named;
  const uint16_t itemCount = stream.readU16();
  for (uint16_t i = 0; i < itemCount; ++i) {
    stringw id;
    stream.readString(id);
    IWebItem* item = findItemById(*web, id);
    // A saved technology that the data no longer defines aborts the load.
    if (item == nullptr)
      throw kSaveErrorMissingTechnology;
    item->load(stream, finder);
    item->publishLevel(emp);
    if (stream.readU8() == 1)
      web->markAsVisible(item);
    named.insert(item);
  }

  if (stream.readU8() != kNoActiveTarget) {
    stringw id;
    stream.readString(id);
    // Both bytes are read before the lookup so the stream stays aligned with what write stored.
    const uint8_t hasLinkTarget = stream.readU8();
    const uint16_t targetLink = stream.readU16();
    IWebItem* item = findItemById(*web, id);
    if (item == nullptr)
      throw kSaveErrorMissingTechnology;
    web->active.item = item;
    web->active.hasLinkTarget = hasLinkTarget;
    web->active.targetLink = targetLink;
  }

  // Technologies added to the data after the save start as in a new game.
  if (named.size() != web->items.size()) {
    const SLinkSettings settings = SLinkSettings::fromGameSettings();
    irr::core::array<IWebItem*> added;
    for (irr::u32 i = 0; i < web->items.size(); ++i)
      if (named.count(web->items[i]) == 0)
        added.push_back(web->items[i]);
    // As in initialise, every added item is set up before any of their links is resolved.
    for (irr::u32 i = 0; i < added.size(); ++i)
      web->setUpItem(added[i], emp, settings);
    for (irr::u32 i = 0; i < added.size(); ++i)
      added[i]->resolveLinks(emp, finder, settings);
  }
  web->holder = emp;
  return web.release();
}

}  // namespace research
