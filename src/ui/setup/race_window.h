// The race window: from an empire row's customise button, edits the row's
// race profile (empire name, race name, description, history, colour, ship
// set) and its traits, one TraitPanel per trait of the trait registry,
// grouped by category. Choosing traits spends race points; conflicts and a
// negative balance make the choice invalid, and accept is enabled only for
// a valid choice. One window per setup screen, made on first use.
//
// Main thread only.
#pragma once

class GameSetupScreen;
struct EmpireSetup;

class RaceWindow {
 public:
  explicit RaceWindow(GameSetupScreen& screen);
  ~RaceWindow();
  RaceWindow(const RaceWindow&) = delete;
  RaceWindow& operator=(const RaceWindow&) = delete;

  // Shows the window for `record` (remembered, not owned) and rebuilds.
  void open(EmpireSetup& record);
  // Recreates the categories and trait panels from the registry.
  void rebuild();
  // Shows the panels of the selected category, or the profile page.
  void showCategory();
  // Recomputes points, conflicts, requirements and validity.
  void validate();
  // Forgets the record (its row is going); the window hides.
  void forget(const EmpireSetup* record);
};
