/*
 * Implements the monotonic clock, HiresTimer and hires_profiler. hiresNow reads steady_clock as
 * nanoseconds since the process's first reading and divides by the frequency in the calling
 * thread's record, storing that frequency first when the thread has none. A profiler maps section
 * names to ids; beginSection and endSection add each measured span to the section's frame time,
 * endFrame folds those times and the timer's frame delta into counts, totals and extremes, and
 * report turns them into averages and makes the next endFrame start the statistics afresh. Every
 * profiler method holds the profiler's own lock.
 */
#include "core/timer.h"

#include <chrono>

#include "core/locks.h"
#include "core/threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using Counts = std::chrono::nanoseconds;
// Counts per second of the clock as read here.
constexpr int64_t kCountsPerSecond = Counts::period::den / Counts::period::num;

// Counts start at the process's first reading, so that times stay small
// enough for float readings to keep their precision.
const Clock::time_point clockOrigin = Clock::now();

// Nanoseconds since clockOrigin: 1.5 s after the first reading this returns 1,500,000,000, which
// hiresNow divides by 1e9 to give 1.5.
int64_t readClockCount() { return std::chrono::duration_cast<Counts>(Clock::now() - clockOrigin).count(); }

void storeClockFrequency(ThreadLocals& record) {
  record.timerFrequency = kCountsPerSecond;
  record.timerFrequencyD = static_cast<double>(kCountsPerSecond);
}

// Owns the main profiler only when registerFrameProfileSections had to create it; mainProfiler
// just points at it.
std::unique_ptr<hires_profiler> ownedMainProfiler;

}  // namespace

hires_profiler* mainProfiler = nullptr;

Mutex& globalProfilerLock() {
  // Allocated once and never deleted, so the lock stays usable while statics are destroyed.
  static Mutex* lock = new Mutex();  // for the whole process
  return *lock;
}
FrameProfileSections frameProfileSections;

double hiresNow() {
  ThreadLocals& record = threadLocals();
  // A thread that neither ran initThreadLocals nor createHiresTimer has a frequency of 0 and gets
  // it stored here, so the division below never uses 0.
  if (record.timerFrequency <= 0)
    storeClockFrequency(record);
  record.lastTimerCount = readClockCount();
  return static_cast<double>(record.lastTimerCount) / record.timerFrequencyD;
}

std::unique_ptr<HiresTimer> createHiresTimer() {
  // Overwrites the calling thread's frequency unconditionally.
  storeClockFrequency(threadLocals());
  return std::unique_ptr<HiresTimer>(new HiresTimer());
}

HiresTimer::HiresTimer() : lastTime_(hiresNow()) {}

void HiresTimer::tick() {
  const double now = hiresNow();
  // Ticks at 2.000 s and 2.016 s give a delta of 0.016 s.
  delta_ = now - lastTime_;
  lastTime_ = now;
}

// Reads the clock without touching lastTime_ or delta_.
float HiresTimer::getNowF() const { return static_cast<float>(hiresNow()); }

// ---------------------------------------------------------------------------
// hires_profiler

hires_profiler::hires_profiler() : timer_(createHiresTimer()) {}

std::unique_ptr<hires_profiler> createHiresProfiler() { return std::unique_ptr<hires_profiler>(new hires_profiler()); }

int hires_profiler::registerSection(const char* name) {
  std::lock_guard<std::mutex> guard(lock_);
  using IndexEntry = NamedVar<int, irr::core::stringc>;
  const irr::core::stringc key = name;
  // A name already registered returns its first id, so registering twice adds no section.
  const irr::s32 found = IndexEntry::find(sectionIndex_, key);
  if (found >= 0)
    return sectionIndex_[static_cast<irr::u32>(found)].value;
  // New ids are the current section count, so they run 0, 1, 2 … in registration order and index
  // sections_ directly.
  const int id = static_cast<int>(sections_.size());
  IndexEntry::getOrAdd(sectionIndex_, key).value = id;
  Section section;
  section.name = name;
  sections_.push_back(section);
  return id;
}

void hires_profiler::beginSection(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  if (validId(id))
    sections_[static_cast<size_t>(id)].start = hiresNow();
}

void hires_profiler::endSection(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  if (validId(id)) {
    Section& section = sections_[static_cast<size_t>(id)];
    // Several begin/end pairs in one frame add up in frameTime.
    section.frameTime += hiresNow() - section.start;
  }
}

void hires_profiler::tickTimer() {
  std::lock_guard<std::mutex> guard(lock_);
  // Ticks the same timer endFrame uses, so the next frame delta counts only from here.
  timer_->tick();
}

namespace {

// Folds one frame's value into count, total, minimum and maximum. `fresh`
// starts them from this value alone.
void foldValue(bool fresh, double value, unsigned& count, double& total, double& minimum, double& maximum) {
  // With values 0.016 then 0.020: the first fresh fold gives count 1 and total, minimum and
  // maximum 0.016; the second gives count 2, total 0.036, maximum 0.020.
  if (fresh) {
    count = 1;
    total = minimum = maximum = value;
    return;
  }
  ++count;
  total += value;
  if (minimum > value)
    minimum = value;
  else if (value > maximum)
    maximum = value;
}

}  // namespace

void hires_profiler::endFrame() {
  std::lock_guard<std::mutex> guard(lock_);
  timer_->tick();
  // The frame's duration is the time since the last tick, by endFrame or tickTimer.
  foldValue(reset_, timer_->getDelta(), frameCount_, frameTotal_, frameMinimum_, frameMaximum_);
  for (Section& section : sections_) {
    // A section registered after the statistics started begins with its own
    // first frame rather than with the placeholder extremes.
    foldValue(reset_ || section.count == 0, section.frameTime, section.count, section.total, section.minimum,
              section.maximum);
    // Cleared so the next frame accumulates from zero.
    section.frameTime = 0.0;
  }
  reset_ = false;
}

void hires_profiler::report(const ProfileReportCallback& callback) {
  // The rows are handed out after the lock goes: a callback may read the
  // profiler again.
  struct Row {
    std::string name;
    double average, minimum, maximum;
  };
  std::vector<Row> rows;
  {
    std::lock_guard<std::mutex> guard(lock_);
    rows.reserve(sections_.size());
    for (Section& section : sections_) {
      // Averages are computed only here; getSectionStats returns these stored values until the
      // next report. Total 0.036 over 2 frames gives 0.018.
      section.average = section.count != 0 ? section.total / section.count : 0.0;
      rows.push_back({section.name, section.average, section.minimum, section.maximum});
    }
    frameAverage_ = frameCount_ != 0 ? frameTotal_ / frameCount_ : 0.0;
    // Counts and extremes stay as they are until the next endFrame, which starts them from its own
    // frame alone.
    reset_ = true;
  }
  if (!callback)
    return;
  // Ids are the rows' positions, matching the ids registerSection handed out.
  for (size_t id = 0; id < rows.size(); ++id)
    callback(rows[id].name, static_cast<int>(id), rows[id].average, rows[id].minimum, rows[id].maximum);
}

void hires_profiler::getSectionStats(int id, double& average, double& minimum, double& maximum) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!validId(id)) {
    average = minimum = maximum = 0.0;
    return;
  }
  const Section& section = sections_[static_cast<size_t>(id)];
  average = section.average;
  minimum = section.minimum;
  maximum = section.maximum;
}

void hires_profiler::getFrameStats(double& average, double& minimum, double& maximum) const {
  std::lock_guard<std::mutex> guard(lock_);
  average = frameAverage_;
  minimum = frameMinimum_;
  maximum = frameMaximum_;
}

void registerFrameProfileSections() {
  // Runs again without harm: an existing profiler is kept and already-registered names return
  // their existing ids.
  if (mainProfiler == nullptr) {
    ownedMainProfiler = createHiresProfiler();
    mainProfiler = ownedMainProfiler.get();
  }
  FrameProfileSections& ids = frameProfileSections;
  ids.hoveredObjectPoll = mainProfiler->registerSection("Hovered object poll");
  ids.galaxyUpdate = mainProfiler->registerSection("Galaxy Update");
  ids.empireTicks = mainProfiler->registerSection("Empire Ticks");
  ids.graphicsTreeUpdate = mainProfiler->registerSection("Graphics Tree Update");
  ids.guiUpdate = mainProfiler->registerSection("GUI Update");
  ids.scriptGarbageCollect = mainProfiler->registerSection("Script Garbage Collect");
  ids.specialFxUpdate = mainProfiler->registerSection("Special FX Update");
  ids.sceneRendering = mainProfiler->registerSection("Scene Rendering");
  ids.postProcessing = mainProfiler->registerSection("Post Processing");
  ids.guiRendering = mainProfiler->registerSection("GUI Rendering");
  ids.screenPresenting = mainProfiler->registerSection("Screen Presenting");
}
