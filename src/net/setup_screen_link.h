// The new-game setup screen as the network layer sees it: one global slot,
// empty at start, that may hold the screen (the player interface's
// GameSetupScreen derives from SetupScreenLink). Every user tests the slot
// first; with the slot empty, setup messages (141) and the join, leave,
// kick, ban and chat paths behave as if there were no setup stage.
//
// Threads. The slot is read by the thread that dispatches network messages
// (the frame loop's, or the network-poll thread) and owned by the main
// thread, which installs and destroys the screen. Screen work that comes
// from the network (a 141, a player joining or leaving, the end of the
// setup stage on a client) never runs on the dispatching thread: it is
// queued and the main thread runs it after its poll (runSetupScreenWork),
// so GUI elements are only ever touched by the main thread.
//
// setupScreenMutex() guards the slot and the screen's row records: it is
// held while the slot changes, while queued work runs, and by the screen
// wherever it changes its rows outside queued work, so that the
// dispatching thread may read a player's row colour (setupPlayerColor).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace RakNet {
class BitStream;
}
struct NetPlayer;

// The colour of a chat line whose player has no row.
constexpr uint32_t kNoSetupRowColor = 0xFFDDDDDDu;

class SetupScreenLink {
 public:
  SetupScreenLink() = default;
  SetupScreenLink(const SetupScreenLink&) = delete;
  SetupScreenLink& operator=(const SetupScreenLink&) = delete;
  virtual ~SetupScreenLink() = default;

  // While locked, joining players get no row.
  virtual bool isLocked() const = 0;
  // Message 141 behind its id byte. The host applies one row change from
  // `sender` (a copy of the sending player's record, taken when the message
  // arrived); a client rebuilds its screen from the host's whole state.
  virtual void applyClientSetupChange(RakNet::BitStream& stream, const NetPlayer& sender) = 0;
  virtual void readGameSetupMessage(RakNet::BitStream& stream) = 0;
  // A player joined (a copy of its record): it gets a row while fewer than
  // 28 exist.
  virtual void addNetworkSetupEntry(const NetPlayer& player) = 0;
  // Every row of the player with `playerId` is removed.
  virtual void releasePlayerSetupRows(uint32_t playerId) = 0;
  // The colour of the first row of the player with `playerId`, else
  // kNoSetupRowColor. Called with setupScreenMutex() held, on any thread:
  // reads the row records only, never a GUI element.
  virtual uint32_t getPlayerColor(uint32_t playerId) const = 0;
  // What the screen put off until no GUI event is being delivered (rows
  // whose removal was asked for); the main thread calls it after its poll,
  // without setupScreenMutex() (the screen takes it).
  virtual void runDeferredWork() = 0;
};

// Guards the slot and the rows' records (see above).
std::mutex& setupScreenMutex();

// The slot test, on any thread.
bool setupScreenExists();
// The screen in the slot, or null. Main thread.
SetupScreenLink* currentSetupScreen();
// Puts `screen` into the slot (an earlier screen is destroyed first). Main
// thread.
void installSetupScreen(std::unique_ptr<SetupScreenLink> screen);
// Takes the screen out of the slot without destroying it (the new-game
// set-up deletes it itself). Main thread.
std::unique_ptr<SetupScreenLink> takeSetupScreen();
// Deletes the screen when there is one and empties the slot; work still
// queued for it is dropped. Main thread.
void destroySetupScreen();

// The slot's generation: it changes whenever a screen enters or leaves the
// slot, so that work queued for one screen never reaches another.
uint64_t setupScreenGeneration();

// -- Reads for the dispatching thread (each takes setupScreenMutex()) --------
// The colour of the player's row (kNoSetupRowColor when the player has
// none); nothing while the slot is empty.
std::optional<uint32_t> setupPlayerColor(uint32_t playerId);
// True while a screen exists and is not locked: a joining player then gets
// a row instead of the game settings.
bool setupScreenTakesPlayers();
