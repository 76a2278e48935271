/*
 * Checks the high-resolution timer and the section profiler through their public calls only. A
 * timer is read through tick, delta and time getters, on the creating thread and on a thread whose
 * thread-local record was never set up. A profiler hands out section ids by name, and each
 * endFrame closes a frame. A report folds the frames since the previous report into statistics,
 * and the getters read those statistics afterwards. The last test checks the fixed order of the
 * main profiler's frame-phase sections.
 */
#include "core/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/threads.h"
#include "platform/thread.h"

namespace timer_test {

namespace {

TEST(HiresTimerTest, TicksMeasureElapsedTimeOnAnyThread) {
  std::unique_ptr<HiresTimer> timer = createHiresTimer();
  // Before any tick there is no interval yet, so the delta reads exactly zero.
  EXPECT_EQ(timer->getDelta(), 0.0);
  timer->tick();
  const float first = timer->getTimeF();
  timer->tick();
  EXPECT_GE(timer->getDelta(), 0.0);
  EXPECT_GE(timer->getTimeF(), first);
  EXPECT_GE(timer->getNowF(), timer->getTimeF());
  // Both sides are the same double narrowed to float, so exact equality holds.
  EXPECT_EQ(timer->getDeltaF(), static_cast<float>(timer->getDelta()));

  // A thread whose record was never set up reads the clock all the same.
  std::thread([] {
    // A fresh std::thread starts with a zeroed record. The later check for 1000000000 shows that
    // ticking fills in the frequency, and the delta stays finite instead of dividing by zero.
    EXPECT_EQ(threadLocals().timerFrequency, 0);
    HiresTimer timer;
    timer.tick();
    timer.tick();
    EXPECT_TRUE(std::isfinite(timer.getDelta()));
    EXPECT_GE(timer.getDelta(), 0.0);
    EXPECT_EQ(threadLocals().timerFrequency, 1000000000);
  }).join();
}

TEST(HiresTimerTest, FirstTickMeasuresFromCreation) {
  // However long the process ran before, a new timer's first tick (and a new
  // profiler's first frame) covers no more than the timer's own life.
  plat::sleepMs(20);
  // Taken after the sleep but before both objects exist, so elapsed bounds their whole lives. A
  // first tick measured from process start would include the 20 ms sleep and exceed it.
  const double before = hiresNow();
  std::unique_ptr<HiresTimer> timer = createHiresTimer();
  std::unique_ptr<hires_profiler> profiler = createHiresProfiler();
  timer->tick();
  profiler->endFrame();
  const double elapsed = hiresNow() - before;
  EXPECT_LE(timer->getDelta(), elapsed);
  double average, minimum, maximum;
  // Frame statistics are read only after a report has folded the frames in. A null callback is
  // accepted.
  profiler->report(nullptr);
  profiler->getFrameStats(average, minimum, maximum);
  EXPECT_LE(maximum, elapsed);
}

struct Stats {
  double average, minimum, maximum;
};

Stats sectionStats(const hires_profiler& profiler, int id) {
  // Zero-initialised, so an id the profiler ignores still yields 0 + 0 + 0.
  Stats stats{};
  profiler.getSectionStats(id, stats.average, stats.minimum, stats.maximum);
  return stats;
}

// An empty section, so each measured duration is tiny, under the 1.0 bound the tests use.
void measure(hires_profiler& profiler, int id) {
  profiler.beginSection(id);
  profiler.endSection(id);
}

TEST(ProfilerTest, SectionsAreRegisteredOnce) {
  std::unique_ptr<hires_profiler> profiler = createHiresProfiler();
  // Ids start at 0 in first-registration order. A repeated name returns its existing id and does
  // not grow the count.
  EXPECT_EQ(profiler->registerSection("b"), 0);
  EXPECT_EQ(profiler->registerSection("a"), 1);
  EXPECT_EQ(profiler->registerSection("b"), 0);
  EXPECT_EQ(profiler->registerSection("c"), 2);
  EXPECT_EQ(profiler->registerSection("a"), 1);
  EXPECT_EQ(profiler->sectionCount(), 3u);

  std::vector<std::string> reported;
  // The callback runs once per section in id order, giving "0b", "1a", "2c".
  profiler->report([&reported](const std::string& name, int id, double average, double, double) {
    reported.push_back(std::to_string(id) + name);
    EXPECT_EQ(average, 0.0);  // never measured
  });
  EXPECT_EQ(reported, (std::vector<std::string>{"0b", "1a", "2c"}));
}

TEST(ProfilerTest, FramesFoldIntoStatisticsUntilTheReport) {
  std::unique_ptr<hires_profiler> profiler = createHiresProfiler();
  const int id = profiler->registerSection("work");

  measure(*profiler, id);
  profiler->endFrame();
  profiler->report(nullptr);
  // frameCount counts the endFrame calls since the last report. It is 1 here, and 3 after the loop
  // below because this report reset it.
  EXPECT_EQ(profiler->frameCount(), 1u);
  Stats frame{};
  profiler->getFrameStats(frame.average, frame.minimum, frame.maximum);
  EXPECT_EQ(frame.minimum, frame.maximum);  // from the first frame alone
  EXPECT_EQ(frame.average, frame.minimum);
  Stats section = sectionStats(*profiler, id);
  EXPECT_EQ(section.minimum, section.maximum);
  EXPECT_EQ(section.average, section.minimum);
  EXPECT_LT(section.maximum, 1.0);

  // After a report the next frame starts afresh.
  for (int frameNumber = 0; frameNumber < 3; ++frameNumber) {
    measure(*profiler, id);
    measure(*profiler, id);
    profiler->endFrame();
  }
  EXPECT_EQ(profiler->frameCount(), 3u);
  // This section gets id 1 after statistics already exist for id 0. Its own single frame must set
  // min and max, not leftover initial values.
  const int late = profiler->registerSection("late");  // joins after statistics began
  measure(*profiler, late);
  profiler->endFrame();
  profiler->report(nullptr);
  section = sectionStats(*profiler, id);
  EXPECT_LE(section.minimum, section.average);
  EXPECT_LE(section.average, section.maximum);
  const Stats lateStats = sectionStats(*profiler, late);
  EXPECT_EQ(lateStats.minimum, lateStats.maximum);  // its own first frame, not placeholders
  EXPECT_LT(lateStats.maximum, 1.0);

  // Ids that were never handed out are ignored.
  for (int bad : {-1, 2, 1000}) {
    measure(*profiler, bad);
    section = sectionStats(*profiler, bad);
    EXPECT_EQ(section.average + section.minimum + section.maximum, 0.0);
  }
}

TEST(ProfilerTest, WorkersMeasureSectionsWhileTheMainThreadEndsFrames) {
  // The main frame profiler's galaxy update and script collection are
  // measured on the session's worker threads while the main thread ends
  // frames and a console readout reads the statistics.
  std::unique_ptr<hires_profiler> profiler = createHiresProfiler();
  const int galaxy = profiler->registerSection("galaxy");
  const int collection = profiler->registerSection("collection");
  constexpr int kMeasures = 20000;
  // Counts the running workers. The main thread keeps ending frames until both have finished, so
  // endFrame runs alongside beginSection and endSection.
  std::atomic<int> workersLeft{2};
  std::vector<std::thread> workers;
  for (int id : {galaxy, collection})
    workers.emplace_back([&profiler, &workersLeft, id] {
      // Each worker sets up its thread-local record before measuring and frees it after signalling
      // that it is done.
      initThreadLocals();
      for (int i = 0; i < kMeasures; ++i)
        measure(*profiler, id);
      workersLeft.fetch_sub(1);
      freeThreadLocals();
    });
  unsigned frames = 0;
  while (workersLeft.load() > 0) {
    profiler->endFrame();
    ++frames;
  }
  for (std::thread& worker : workers)
    worker.join();
  // One final frame after the joins. No report has run, so frameCount equals every endFrame this
  // test made.
  profiler->endFrame();
  ++frames;
  EXPECT_EQ(profiler->frameCount(), frames);

  // A readout's callback may read the profiler again.
  int rows = 0;
  // The callback reads the same profiler again from inside report and must see the same average it
  // was handed.
  profiler->report([&](const std::string&, int id, double average, double minimum, double maximum) {
    const Stats again = sectionStats(*profiler, id);
    EXPECT_EQ(again.average, average);
    EXPECT_TRUE(std::isfinite(average));
    EXPECT_GE(minimum, 0.0);
    EXPECT_LE(minimum, maximum);
    ++rows;
  });
  EXPECT_EQ(rows, 2);
}

TEST(ProfilerTest, FramePhasesOnTheMainProfiler) {
  // Registers the eleven frame phases on mainProfiler with ids 0 to 10 in frame order.
  registerFrameProfileSections();
  ASSERT_NE(mainProfiler, nullptr);
  const FrameProfileSections& ids = frameProfileSections;
  const int inOrder[] = {ids.hoveredObjectPoll,    ids.galaxyUpdate,    ids.empireTicks,    ids.graphicsTreeUpdate,
                         ids.guiUpdate,            ids.scriptGarbageCollect, ids.specialFxUpdate, ids.sceneRendering,
                         ids.postProcessing,       ids.guiRendering,    ids.screenPresenting};
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(inOrder[i], i);
  // Registering an existing phase name returns its id rather than adding a section.
  EXPECT_EQ(mainProfiler->registerSection("Special FX Update"), ids.specialFxUpdate);
  // Calling it again keeps all eleven ids and adds nothing.
  registerFrameProfileSections();  // a second session keeps the ids
  EXPECT_EQ(mainProfiler->sectionCount(), 11u);
  EXPECT_EQ(frameProfileSections.screenPresenting, 10);
}

}  // namespace

}  // namespace timer_test
