// The galaxy's own work, one section per kind.
//
// Spatial trees, over galaxies of 150, 2,000 and 20,000 star systems spread
// evenly over a disc of radius 50,000 (heights within +-500, system radii 100
// to 300), the trees sized as the galaxy's set-up sizes them:
//
//   TreeQuery   quad_tree query of a circle of radius 20 (a ship-sized object)
//               near a random system: centred on the system and moved up to
//               twice its radius away in the plane (each query finds 0.56
//               to 0.67 systems on average: counter "hits"); the callback
//               keeps the last system found, as the galaxy's containment
//               check does
//   ScanQuery   the same queries answered by testing every system
//   OctInsert   an OctTree filled with every system, then freed
//   FlatInsert  the same items appended to an engine array, then freed
//
// Worker passes, over galaxies of 150 and 2,000 star systems of 20 objects
// each, plain ones or (the Orbits rows) ones on orbits that move every pass,
// as planets circle their star:
//
//   WorkerPass  one pass over every system: inline on one thread (0
//               workers, as the galaxy's own tick does without workers),
//               or split into the workers' contiguous shares, each share
//               passed by its own thread through runSystemPass at the same
//               time (1, 2, 4 workers: the same code path each time). The
//               threads are woken each round and meet once all of them
//               run; the time is from that meeting to the end of the last
//               share (the server's workers run on their own clocks, so
//               nothing in it wakes them for a pass or waits for all).
//   WorkerTouch the same threads walking their shares' objects without
//               locks, reference counts or ticks: the scaling that the
//               memory and the CPUs themselves allow.
//
// Counters: "frame_share" is the pass over the 13.3 ms frame of 75 frames
// a second, "speed_up" the median of the 1-worker passes of the same rows
// run so far (every repetition) over this one;
// the others (see workerPass) tell where a pass short of its workers'
// number went. CORVANE_BENCH_PIN=<cpu> pins worker k to CPU <cpu> + k.
//
// Set-up and tear-down, over galaxies of 10,000 to 200,000 star systems on
// a square grid 1,000 apart from the origin (a row and a column of them on
// the quad tree's middle lines), each made by makeSystem with its automatic
// star, as a map script calling createSystem in a loop makes them:
//
//   Environment createEnvironment with separation, as a new game runs it:
//               both trees filled, every system checked for overlaps (none
//               overlaps here)
//   Teardown    the galaxy's destroyNow at a session's end, every system
//               and star with it, after createEnvironment filled the trees
//
// Counter "ns_per_system": the time over the system count, which stays flat
// when the work grows linearly.
//
// Each section keeps its own set-up; add new sections below the last.
#include <benchmark/benchmark.h>

#include <irrArray.h>
#include <vector3d.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include "app/base/config.h"
#include "app/base/session_state.h"
#include "core/threads.h"
#include "empire/empire.h"
#include "universe/galaxygen/galaxy_generation.h"
#include "universe/movement/orbit_movers.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/system_threads.h"
#include "universe/spatial/oct_tree.h"
#include "universe/spatial/quad_tree.h"
#include "smoke.h"

namespace {

// ---------------------------------------------------------------------------
// Spatial trees

// Stands in for a star system: the trees keep only its address.
struct BenchSystem {
  int id;
};

using SystemQuadTree = quad_tree<BenchSystem*, float>;
using SystemOctTree = OctTree<BenchSystem>;

constexpr float kDiscRadius = 50000.0f;
constexpr float kQueryRadius = 20.0f;
constexpr float kOctTreeSize = 50000.0f;
// Queries drawn beforehand (a power of two, walked in order and wrapped).
constexpr size_t kQueryCount = 1u << 12;

struct Query {
  irr::core::vector3df at;
};

struct Galaxy {
  std::vector<BenchSystem> systems;
  std::vector<SystemQuadTree::item> items;  // x, y, z and radius of each system
  std::unique_ptr<SystemQuadTree> plane;
  std::vector<Query> queries;
};

// Keeps the last object reported and counts the reports.
struct LastFound : qtResultCallback<BenchSystem*> {
  BenchSystem* last = nullptr;
  size_t count = 0;
  void onResult(BenchSystem* system) override {
    last = system;
    ++count;
  }
};

Galaxy makeGalaxy(int systemCount) {
  Galaxy galaxy;
  std::mt19937 random(static_cast<unsigned>(systemCount));
  std::uniform_real_distribution<float> unit(0, 1);
  galaxy.systems.resize(systemCount);
  float lowX = -1, highX = 1, lowZ = -1, highZ = 1;
  for (int i = 0; i < systemCount; ++i) {
    galaxy.systems[i].id = i;
    const float distance = kDiscRadius * std::sqrt(unit(random));
    const float angle = 6.2831853f * unit(random);
    const float x = distance * std::cos(angle);
    const float z = distance * std::sin(angle);
    galaxy.items.push_back({&galaxy.systems[i], 100 + 200 * unit(random), x, -500 + 1000 * unit(random), z});
    lowX = std::min(lowX, x);
    highX = std::max(highX, x);
    lowZ = std::min(lowZ, z);
    highZ = std::max(highZ, z);
  }
  // Sized as the galaxy's set-up sizes it.
  const float extent = std::max({2500.0f, highX - lowX, highZ - lowZ});
  galaxy.plane = std::make_unique<SystemQuadTree>(kDiscRadius);
  galaxy.plane->resize(extent * 1.2f);
  for (const SystemQuadTree::item& entry : galaxy.items)
    galaxy.plane->insert(entry);

  std::uniform_int_distribution<int> pick(0, systemCount - 1);
  for (size_t i = 0; i < kQueryCount; ++i) {
    const SystemQuadTree::item& near = galaxy.items[pick(random)];
    const float offset = 2 * near.radius * unit(random);
    const float angle = 6.2831853f * unit(random);
    galaxy.queries.push_back({{near.x + offset * std::cos(angle), near.y, near.z + offset * std::sin(angle)}});
  }
  return galaxy;
}

const Galaxy& galaxyOf(int systemCount) {
  static std::map<int, Galaxy> made;
  auto found = made.find(systemCount);
  if (found == made.end())
    found = made.emplace(systemCount, makeGalaxy(systemCount)).first;
  return found->second;
}

void scan(const std::vector<SystemQuadTree::item>& items, const irr::core::vector3df& at, float radius,
          LastFound& found) {
  for (const SystemQuadTree::item& entry : items) {
    const float dx = entry.x - at.X;
    const float dy = entry.y - at.Y;
    const float dz = entry.z - at.Z;
    const float reach = entry.radius + radius;
    if (dx * dx + dy * dy + dz * dz <= reach * reach)
      found.onResult(entry.object);
  }
}

// The share of queries that found a system, as a counter.
void reportHits(benchmark::State& state, const Galaxy& galaxy) {
  size_t hits = 0;
  for (const Query& query : galaxy.queries) {
    LastFound found;
    scan(galaxy.items, query.at, kQueryRadius, found);
    hits += found.count;
  }
  state.counters["hits"] = static_cast<double>(hits) / galaxy.queries.size();
}

void BM_TreeQuery(benchmark::State& state) {
  const Galaxy& galaxy = galaxyOf(static_cast<int>(state.range(0)));
  // The tree must find what the scan finds.
  for (const Query& query : galaxy.queries) {
    LastFound tree, all;
    galaxy.plane->query(query.at, query.at.X, query.at.Z, kQueryRadius, tree);
    scan(galaxy.items, query.at, kQueryRadius, all);
    if (tree.count != all.count) {
      state.SkipWithError("the tree and the scan disagree");
      return;
    }
  }
  size_t next = 0;
  for (auto _ : state) {
    const Query& query = galaxy.queries[next++ & (kQueryCount - 1)];
    LastFound found;
    galaxy.plane->query(query.at, query.at.X, query.at.Z, kQueryRadius, found);
    benchmark::DoNotOptimize(found.last);
  }
  reportHits(state, galaxy);
}
BENCHMARK(BM_TreeQuery)->Arg(150)->Arg(2000)->Arg(20000);

void BM_ScanQuery(benchmark::State& state) {
  const Galaxy& galaxy = galaxyOf(static_cast<int>(state.range(0)));
  size_t next = 0;
  for (auto _ : state) {
    const Query& query = galaxy.queries[next++ & (kQueryCount - 1)];
    LastFound found;
    scan(galaxy.items, query.at, kQueryRadius, found);
    benchmark::DoNotOptimize(found.last);
  }
  reportHits(state, galaxy);
}
BENCHMARK(BM_ScanQuery)->Arg(150)->Arg(2000)->Arg(20000);

int countOctNodes(const SystemOctTree::child& node) {
  int count = 1;
  for (const SystemOctTree::child* sub : node.children)
    if (sub != nullptr)
      count += countOctNodes(*sub);
  return count;
}

// Time per iteration covers every insertion and the freeing of the tree;
// items per second gives the rate per system.
void BM_OctInsert(benchmark::State& state) {
  const Galaxy& galaxy = galaxyOf(static_cast<int>(state.range(0)));
  int nodes = 0;
  double inRoot = 0;
  for (auto _ : state) {
    SystemOctTree tree(kOctTreeSize);
    for (const SystemQuadTree::item& entry : galaxy.items)
      tree.insert({entry.object, entry.radius, entry.x, entry.y, entry.z});
    benchmark::DoNotOptimize(tree.root.items.pointer());
    benchmark::ClobberMemory();
    if (nodes == 0) {
      nodes = countOctNodes(tree.root);
      inRoot = static_cast<double>(tree.root.items.size()) / galaxy.items.size();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(galaxy.items.size()));
  state.counters["nodes"] = nodes;
  state.counters["inRoot"] = inRoot;
}
BENCHMARK(BM_OctInsert)->Arg(150)->Arg(2000)->Arg(20000);

void BM_FlatInsert(benchmark::State& state) {
  const Galaxy& galaxy = galaxyOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    irr::core::array<SystemOctTree::item> flat;
    for (const SystemQuadTree::item& entry : galaxy.items)
      flat.push_back({entry.object, entry.radius, entry.x, entry.y, entry.z});
    benchmark::DoNotOptimize(flat.pointer());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(galaxy.items.size()));
}
BENCHMARK(BM_FlatInsert)->Arg(150)->Arg(2000)->Arg(20000);

// ---------------------------------------------------------------------------
// Worker passes

const int kObjectsPerSystem = benchsmoke::scaled(20, 2);  // 2 in the smoke run
constexpr double kFrameSeconds = 1.0 / 75.0;

class PlainObject : public generic_object {
 public:
  // The object releases `mover` when it is destroyed.
  explicit PlainObject(MoveHandler* mover = nullptr) : generic_object(defaultEmpire(), nullptr, mover) {}
};

// What the systems hold: plain objects only, or objects on orbits (as
// planets circle their star) that move every pass.
enum class PassLoad { Plain, Orbits };

// A galaxy of `systems` systems of 20 objects, its systems split into
// `workers` shares as startSystemThreads splits them (without threads).
struct PassGalaxy {
  PassGalaxy(int systemCount, int workers, PassLoad load) {
    initThreadLocals();
    singleThreaded = false;
    owner = new objGalaxy();
    for (int i = 0; i < systemCount; ++i) {
      solarSystem* system = new solarSystem();
      system->setContainer(owner);
      for (int k = 0; k < kObjectsPerSystem; ++k) {
        MoveHandler* mover = nullptr;
        if (load == PassLoad::Orbits) {
          auto* orbit = new OrbitMover();
          orbit->setOrbit(200.0f + 100.0f * static_cast<float>(k), 1.0f, 10.0f, 0.05f * static_cast<float>(k), 0.0f,
                          0.0f, 1.0f, 2.0f);
          mover = orbit;
        }
        PlainObject* object = new PlainObject(mover);  // its own reference goes when it is destroyed
        object->setContainer(system);
      }
      systems.push_back(system);
    }
    const size_t per = std::max<size_t>(systems.size() / std::max(workers, 1), 1);
    for (int k = 0; k < workers; ++k) {
      auto* info = new ThreadInfo();
      info->number = k;
      const size_t first = static_cast<size_t>(k) * per;
      const size_t last = k + 1 == workers ? systems.size() : first + per;
      for (size_t s = first; s < last; ++s) {
        systems[s]->grab();
        info->systems.push_back(systems[s]);
      }
      shares.push_back(info);
    }
  }
  ~PassGalaxy() {
    for (ThreadInfo* info : shares)
      delete info;
    owner->destroyNow(true);  // every system and object with it
  }

  objGalaxy* owner;
  std::vector<solarSystem*> systems;
  std::vector<ThreadInfo*> shares;
};

// Threads meet here each round: the last of `count` to arrive lets all go.
class Rendezvous {
 public:
  explicit Rendezvous(int count) : count_(count) {}
  void arriveAndWait() {
    std::unique_lock<std::mutex> guard(mutex_);
    const uint64_t round = round_;
    if (++arrived_ == count_) {
      arrived_ = 0;
      ++round_;
      changed_.notify_all();
      return;
    }
    changed_.wait(guard, [&] { return round_ != round; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_;
  int arrived_ = 0;
  uint64_t round_ = 0;
};

using PassClock = std::chrono::steady_clock;

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// What a worker's thread leaves for the timing thread after each pass, on
// a cache line of its own.
struct alignas(64) ShareSlot {
  PassClock::time_point began;
  PassClock::time_point ended;
  int cpuAtStart = -1;  // the CPU the pass began on
  // Summed over the rounds: the wall and CPU time the thread spent in its
  // passes.
  double wall = 0;
  double cpu = 0;
  double last = 0;  // the last pass's wall time
};

// The 1-worker pass times of each load and galaxy size, one a run (every
// repetition), for the speed-up of the runs with more workers.
std::map<std::pair<int, int>, std::vector<double>>& oneWorkerPasses() {
  static std::map<std::pair<int, int>, std::vector<double>> times;
  return times;
}

// The median of `times` (not empty): one slow repetition does not move it.
double medianOf(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const size_t middle = times.size() / 2;
  return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

// The same walk over a share's objects as a pass makes, without locks,
// reference counts or ticks: each object's place and speed read and its
// clock set, as its tick sets it. What the threads gain here is what the
// memory and CPUs they share allow.
float touchShare(ThreadInfo& info) {
  float sum = 0;
  for (solarSystem* system : info.systems) {
    const double now = gameTime.load();
    system->localTime = now;
    for (irr::u32 i = 0; i < system->children.size(); ++i) {
      generic_object* child = system->children[i].get();
      child->localTime = now;
      sum += child->position.X + child->velocity.X;
    }
  }
  return sum;
}

// What each worker runs in a round: its pass, or only the walk.
enum class PassWork { Tick, Touch };

void workerPass(benchmark::State& state, PassLoad load, PassWork work = PassWork::Tick) {
  const int systemCount = static_cast<int>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  PassGalaxy passGalaxy(systemCount, workers, load);

  double passes = 0;  // seconds, summed over the rounds
  double rounds = 0;
  double stacked = 0;  // rounds in which two shares began on the same CPU
  double slowest = 0;  // the slowest share's time in its pass, summed
  std::vector<ShareSlot> slots(static_cast<size_t>(workers));
  if (workers == 0) {
    for (auto _ : state) {
      gameTime = gameTime + 0.0625;
      const PassClock::time_point began = PassClock::now();
      passGalaxy.owner->tick(1.0f);
      const double spent = std::chrono::duration<double>(PassClock::now() - began).count();
      state.SetIterationTime(spent);
      passes += spent;
    }
  } else {
    // One thread per share. Each round the threads are woken, meet once all
    // are running, and run one pass each; the pass is timed from that
    // meeting to the end of the last share. Waking them and waiting for
    // them is the round's hand-over.
    std::atomic<bool> stopping{false};
    Rendezvous start(workers + 1);
    Rendezvous finish(workers + 1);
    std::atomic<int> running{0};        // reset before each round's start
    std::atomic<uint64_t> released{0};  // the round whose pass may begin
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k)
      threads.emplace_back([&, k] {
        ThreadInfo* info = passGalaxy.shares[static_cast<size_t>(k)];
        ShareSlot& slot = slots[static_cast<size_t>(k)];
        if (const char* first = std::getenv("CORVANE_BENCH_PIN")) {
          cpu_set_t set;
          CPU_ZERO(&set);
          CPU_SET(std::atoi(first) + k, &set);
          pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
        }
        initThreadLocals();
        for (uint64_t round = 1;; ++round) {
          start.arriveAndWait();
          if (stopping.load())
            break;
          if (running.fetch_add(1) + 1 == workers)
            released.store(round);
          // Spins a while, then yields: a sibling still waking may have been
          // put on this CPU.
          const PassClock::time_point spinUntil = PassClock::now() + std::chrono::microseconds(200);
          while (released.load() != round)
            if (PassClock::now() > spinUntil)
              std::this_thread::yield();
          slot.began = PassClock::now();
          slot.cpuAtStart = sched_getcpu();
          const double cpuBefore = threadCpuSeconds();
          if (work == PassWork::Tick) {
            info->lock->lock();
            runSystemPass(*info, 0.0625f);
            info->lock->unlock();
          } else {
            benchmark::DoNotOptimize(touchShare(*info));
          }
          slot.cpu += threadCpuSeconds() - cpuBefore;
          slot.ended = PassClock::now();
          const double inPass = std::chrono::duration<double>(slot.ended - slot.began).count();
          slot.wall += inPass;
          slot.last = inPass;
          finish.arriveAndWait();
        }
        freeThreadLocals();
      });
    for (auto _ : state) {
      gameTime = gameTime + 0.0625;
      running.store(0);
      const PassClock::time_point roundBegan = PassClock::now();
      start.arriveAndWait();
      finish.arriveAndWait();
      const PassClock::time_point roundEnded = PassClock::now();
      PassClock::time_point began = slots[0].began;
      PassClock::time_point ended = slots[0].ended;
      for (const ShareSlot& slot : slots) {
        began = std::min(began, slot.began);
        ended = std::max(ended, slot.ended);
      }
      const double spent = std::chrono::duration<double>(ended - began).count();
      state.SetIterationTime(spent);
      passes += spent;
      double longest = 0;
      for (const ShareSlot& slot : slots)
        longest = std::max(longest, slot.last);
      slowest += longest;
      for (size_t a = 0; a < slots.size(); ++a)
        for (size_t b = a + 1; b < slots.size(); ++b)
          if (slots[a].cpuAtStart == slots[b].cpuAtStart) {
            ++stacked;
            a = b = slots.size();
          }
      rounds += std::chrono::duration<double>(roundEnded - roundBegan).count();
    }
    stopping = true;
    start.arriveAndWait();
    for (std::thread& thread : threads)
      thread.join();
  }
  const double count = static_cast<double>(state.iterations());
  const double perPass = passes / count;
  state.counters["frame_share"] = perPass / kFrameSeconds;
  if (workers == 0)
    return;
  // speed_up: the median 1-worker pass of the runs so far over this one.
  // handover_us: the rest of a round, waking the threads and waiting for
  // them, per round.
  // slowest_us: the time the slowest share of a round spent in its pass,
  // per round (the pass without the shares' late starts).
  // balance: the mean share's time in its pass over the pass (1 when every
  // share takes as long as the slowest).
  // on_cpu: the CPU time of the shares over their wall time (below 1 when
  // the workers were preempted or blocked).
  // stacked: the share of rounds in which two shares began their pass on
  // the same CPU (the scheduler put them there; they then take turns).
  const std::pair<int, int> key{static_cast<int>(load) + 10 * static_cast<int>(work), systemCount};
  if (workers == 1)
    oneWorkerPasses()[key].push_back(perPass);
  const auto one = oneWorkerPasses().find(key);
  if (one != oneWorkerPasses().end())
    state.counters["speed_up"] = medianOf(one->second) / perPass;
  double wall = 0, cpu = 0;
  for (const ShareSlot& slot : slots) {
    wall += slot.wall;
    cpu += slot.cpu;
  }
  state.counters["handover_us"] = 1e6 * (rounds - passes) / count;
  state.counters["slowest_us"] = 1e6 * slowest / count;
  state.counters["balance"] = wall / (count * workers) / perPass;
  state.counters["on_cpu"] = wall > 0 ? cpu / wall : 0;
  if (workers > 1)
    state.counters["stacked"] = stacked / count;
}

void BM_WorkerPass(benchmark::State& state) { workerPass(state, PassLoad::Plain); }
BENCHMARK(BM_WorkerPass)
    ->ArgsProduct({{150, 2000}, {0, 1, 2, 4}})
    ->ArgNames({"systems", "workers"})
    ->UseManualTime();

void BM_WorkerPassOrbits(benchmark::State& state) { workerPass(state, PassLoad::Orbits); }
BENCHMARK(BM_WorkerPassOrbits)
    ->ArgsProduct({{2000}, {0, 1, 2, 4}})
    ->ArgNames({"systems", "workers"})
    ->UseManualTime();

void BM_WorkerTouch(benchmark::State& state) { workerPass(state, PassLoad::Plain, PassWork::Touch); }
BENCHMARK(BM_WorkerTouch)
    ->ArgsProduct({{2000}, {1, 2, 4}})
    ->ArgNames({"systems", "workers"})
    ->UseManualTime();

// ---------------------------------------------------------------------------
// Tear-down

constexpr float kGridSpacing = 1000.0f;

// What the makers need: the thread's generators, and the space empire that
// owns what they make.
void prepareMakers() {
  initThreadLocals();
  singleThreaded = false;
  statisticsActive = false;
  sessionEnding = false;
  static const bool registered = [] {
    auto* space = new empire;
    space->ID = kSpaceEmpireID;
    space->valid = false;
    space->reserved = true;
    registerEmpire(space, true);
    return true;
  }();
  (void)registered;
}

// `systemCount` systems with a star each, made as a map script makes them.
objGalaxy* makeGridGalaxy(int systemCount) {
  objGalaxy* owner = new objGalaxy();
  owner->grab();  // held as a session holds its galaxy: ending it lets go of the galaxy's own reference
  const int side = static_cast<int>(std::sqrt(static_cast<double>(systemCount))) + 1;
  for (int i = 0; i < systemCount; ++i) {
    System_Desc desc;
    desc.position.set(static_cast<float>(i % side) * kGridSpacing, 0.0f, static_cast<float>(i / side) * kGridSpacing);
    makeSystem(owner, desc);
  }
  return owner;
}

// Ends the galaxy as a session's end does; false when objects outlive it.
bool endGridGalaxy(objGalaxy* owner) {
  sessionEnding = true;  // systems take their stars with them
  owner->destroyNow(true);
  owner->drop();
  sessionEnding = false;
  return registeredObjectCount() == 0;
}

void setNsPerSystem(benchmark::State& state, int systemCount) {
  state.counters["ns_per_system"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * systemCount * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Environment(benchmark::State& state) {
  prepareMakers();
  const int systemCount = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    objGalaxy* owner = makeGridGalaxy(systemCount);
    state.ResumeTiming();
    createEnvironment(owner, true);
    state.PauseTiming();
    if (!endGridGalaxy(owner))
      state.SkipWithError("the tear-down left objects alive");
    state.ResumeTiming();
  }
  setNsPerSystem(state, systemCount);
}

void BM_Teardown(benchmark::State& state) {
  prepareMakers();
  const int systemCount = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    objGalaxy* owner = makeGridGalaxy(systemCount);
    createEnvironment(owner, false);
    if (owner->getSystemCount() != static_cast<unsigned>(systemCount))
      state.SkipWithError("the galaxy has the wrong number of systems");
    state.ResumeTiming();
    sessionEnding = true;
    owner->destroyNow(true);
    owner->drop();
    sessionEnding = false;
    state.PauseTiming();
    if (registeredObjectCount() != 0)
      state.SkipWithError("the tear-down left objects alive");
    state.ResumeTiming();
  }
  setNsPerSystem(state, systemCount);
}

// The smoke run makes the smallest grid only: the larger ones take the
// same steps.
void gridSizes(benchmark::internal::Benchmark* b) {
  for (int systems : {10000, 25000, 50000, 100000, 200000})
    if (!benchsmoke::active() || systems == 10000)
      b->Arg(systems);
  b->Unit(benchmark::kMillisecond)->Apply(benchsmoke::iterations<3>);
}
BENCHMARK(BM_Environment)->Apply(gridSizes);
BENCHMARK(BM_Teardown)->Apply(gridSizes);

}  // namespace
