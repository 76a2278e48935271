// Work for the new-game setup screen that arrives from the network.
//
// The thread that dispatches network messages never touches the screen: it
// queues what the screen is to do, and the main thread runs the queue after
// its poll (runSetupScreenWork), so that the screen's GUI elements are only
// ever used by the main thread. A piece of work is one of:
//
//   piece            made from                     the screen then
//   setup message    a 141's bytes, with a copy    applies a client's row change
//                    of the sending player's       (host), or rebuilds itself
//                    record on a host              from the host's state (client)
//   player joined    a copy of the new player's    gives the player a row
//                    record
//   player left      the player's id               removes the player's rows
//   setup ended      (client: the host closed      is destroyed
//                    the stage or went away)
//
// Every piece is queued only while a screen exists, and it belongs to that
// screen: when the screen has gone (or another has taken its place) by the
// time the main thread gets to it, the piece is dropped. The queue holds at
// most kSetupScreenQueueLimit pieces; what comes beyond is dropped, logged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RakNet {
class BitStream;
}
struct NetPlayer;

// Pieces waiting for the main thread; more are dropped, logged.
constexpr std::size_t kSetupScreenQueueLimit = 256;

// -- The dispatching thread (each does nothing while the slot is empty) ------
// A 141 as received, id byte first. `sender` is the sending player's record
// on a host (copied here), null on a client.
void queueSetupMessage(const unsigned char* bytes, std::size_t size, const NetPlayer* sender);
// A player joined: the record is copied.
void queueSetupPlayerJoined(const NetPlayer& player);
// The player with `playerId` left (or was kicked or banned).
void queueSetupPlayerLeft(uint32_t playerId);
// The setup stage ended for this client: the screen is to go.
void queueSetupStageEnd();

// -- The main thread, after its poll ------------------------------------------
// Runs the queued pieces in arrival order, each with setupScreenMutex() held
// (the screen's end without it: the screen's destruction takes it), then the
// screen's deferred work (without it: the screen takes it there). Returns how
// many pieces reached a screen.
int runSetupScreenWork();
// Pieces waiting.
std::size_t queuedSetupScreenWork();
// Drops every piece waiting.
void clearSetupScreenWork();
