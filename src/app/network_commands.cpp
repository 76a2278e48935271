// The console's network commands: host a game, join one, leave it, and the
// lag simulation that is not built.
#include <string>

#include "app/base/console.h"
#include "app/console_commands.h"
#include "core/utf8.h"
#include "net/network_manager.h"

// Reads decimal digits from left to right, skipping '.' and ',' and a leading '-', and stops at
// the first other character: "7,777" gives 7777, "80a1" gives 80, and empty text gives 0.
uint16_t parsePort(const irr::core::stringw& text) {
  uint16_t port = 0;
  for (irr::u32 i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9')
      port = static_cast<uint16_t>(port * 10u + static_cast<unsigned>(c - L'0'));
    else if (c == L'.' || c == L',' || (c == L'-' && i == 0))
      continue;
    else
      break;
  }
  return port;
}

// The text is split only at a single colon: "host:4000" gives ("host", 4000), while text with no
// colon or with two or more is kept whole with the default port.
ConnectTarget splitConnectTarget(const irr::core::stringw& text) {
  const irr::s32 last = text.findLast(L':');
  if (last < 0 || text.findFirst(L':') != last)
    return {text, kDefaultGamePort};
  return {text.subString(0, static_cast<irr::u32>(last)),
          parsePort(text.subString(static_cast<irr::u32>(last) + 1, text.size()))};
}

void connectCommand(const ConsoleArgs& args) {
  if (args.size() != 2) {
    consolePrintHelp(args);
    return;
  }
  const ConnectTarget target = splitConnectTarget(args[1]);
  // The network manager takes a narrow string, so the wide address is converted to UTF-8 first.
  const std::string address = wideToUtf8(std::wstring(target.address.c_str(), target.address.size()));
  if (networkManager->connect(address.c_str(), target.port))
    consolePrint(L"Attempting to connect...");
  else
    consolePrint(L"Malformed connection attempt");
}

void disconnectCommand(const ConsoleArgs& args) {
  if (args.size() != 1) {
    consolePrintHelp(args);
    return;
  }
  networkManager->disconnect();
}

void hostCommand(const ConsoleArgs& args) {
  if (args.size() > 2) {
    consolePrintHelp(args);
    return;
  }
  // With no argument the host listens on the default game port; otherwise the argument is parsed
  // the same way as a connect port.
  const uint16_t port = args.size() == 2 ? parsePort(args[1]) : kDefaultGamePort;
  if (networkManager->host(port))
    consolePrint(L"Now acting as host");
  else
    consolePrint(L"Failed to startup host");
}

void netSimCommand(const ConsoleArgs& args) {
  // The lag simulation takes its two values and changes nothing.
  if (args.size() != 3)
    consolePrintHelp(args);
}
