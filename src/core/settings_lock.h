// The lock of the two tables a load fills and the network sends or takes:
// gameSettings (core/named_values.h) and formulaConstants (core/formula.h).
#pragma once

#include <mutex>

// Held by everything that reads or writes gameSettings or formulaConstants:
// a load fills them on the loading thread while the network's poll thread
// sends them to a joining player (19) or takes the server's (142). While it
// is held no other lock is taken but the log's.
extern std::mutex settingsTablesLock;
