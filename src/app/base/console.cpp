/*
 * Keeps a buffer of wrapped text lines, capped at kMaxLines, shows it in a GUI window, and runs
 * command lines through one shared command table. Text from print and write goes to output, which
 * splits it at "\n" and wraps it by font width. Under the shared console lock it then appends to
 * lines_, moves the scroll bar and copies the text to the mirror. ConsoleRenderLines reads lines_
 * and the scroll bar under the same lock to draw the newest line lowest, and turns the wheel and
 * keys into scroll positions. execute splits and unquotes a line, then calls the handler
 * registered under the lower-cased first word. Only one console is installed at a time, and the
 * free functions at the end do nothing without one.
 */
#include "app/base/console.h"

#include <IGUIEditBox.h>
#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <IGUIFont.h>
#include <IGUIScrollBar.h>
#include <IGUISkin.h>
#include <IGUIWindow.h>

#include <algorithm>
#include <vector>

#include "core/locks.h"
#include "core/log.h"
#include "core/names.h"
#include "core/utf8.h"
#include "gui/base/gui_callbacks.h"
#include "platform/signals.h"

using irr::core::rect;
using irr::core::stringw;
using irr::s32;

namespace {

// Window layout, in window coordinates.
constexpr s32 kLinesLeft = 4;
constexpr s32 kLinesRight = 578;
constexpr s32 kLinesBottom = 470;
constexpr s32 kTitleGap = 6;  // between the title bar (button width) and the lines

// A function-local static, so it exists before any console and is shared by all of them. Printing,
// drawing and setMirror all take it.
Mutex& consoleLock() {
  static Mutex lock;
  return lock;
}

// Shared by every console. Keys are lower-cased (A-Z only) by registerCommand, so lookups must
// lower-case the typed word first.
ConsoleCommandTable& commandTable() {
  static ConsoleCommandTable table;
  return table;
}

// Set only by setConsole. Reading it takes no lock.
Console* currentConsole = nullptr;

// Takes its argument by value and changes only A-Z, so "Find_ALL" becomes "find_all" while
// non-ASCII letters stay as typed.
stringw lowerAscii(stringw text) {
  for (irr::u32 i = 0; i < text.size(); ++i) {
    if (text[i] >= L'A' && text[i] <= L'Z')
      text[i] = static_cast<wchar_t>(text[i] + (L'a' - L'A'));
  }
  return text;
}

bool endsWith(const stringw& text, wchar_t c) { return !text.empty() && text[text.size() - 1] == c; }

// Never returns less than 1, so the page size and visibleLines_ below can never divide by zero,
// even without a font.
s32 lineHeightOf(irr::gui::IGUIFont* font) {
  const s32 height = font != nullptr ? static_cast<s32>(font->getDimension(L"A").Height) : 0;
  return height > 0 ? height : 1;
}

// ---------------------------------------------------------------------------
// Built-in commands

// `list`'s layout: the name on one line, the indented help on the next.
void showCommand(Console& target, const stringw& name, const ConsoleCommand& command) {
  // The name ends with "\n", so the "  " written next starts a new line. print then continues that
  // line with the help and ends it.
  target.write(name + L"\n");
  if (!command.help.empty()) {
    target.write(L"  ");
    target.print(command.help);
  }
}

void listCommands(const ConsoleArgs&) {
  Console* target = console();
  if (target == nullptr)
    return;
  for (const auto& entry : Console::commands())
    showCommand(*target, entry.first, entry.second);
}

// `find` shows commands whose name holds any argument, `find_all` those whose
// name holds all of them. The typed word's length tells the two apart.
void findCommands(const ConsoleArgs& args) {
  Console* target = console();
  if (target == nullptr)
    return;
  // With only the command word there is nothing to search for, so the command's own help is shown
  // instead.
  if (args.size() < 2) {
    target->printHelp(args);
    return;
  }
  // "find" has four characters and "find_all" has eight, whatever their case, so four selects
  // any-match. For example, "find net pos" shows names holding "net" or "pos".
  const bool matchAny = args[0].size() == 4;
  bool shown = false;
  for (const auto& entry : Console::commands()) {
    const stringw& name = entry.first;
    bool show = !matchAny;
    for (irr::u32 i = 1; i < args.size(); ++i) {
      // stringw::find gives the index of the first match, or -1 when there is none.
      const bool contains = name.find(args[i].c_str()) >= 0;
      if (matchAny && contains) {
        show = true;
        break;
      }
      if (!matchAny && !contains) {
        show = false;
        break;
      }
    }
    if (show) {
      showCommand(*target, name, entry.second);
      shown = true;
    }
  }
  if (!shown)
    target->write(L"No functions found\n");
}

void clearConsole(const ConsoleArgs&) {
  if (Console* target = console())
    target->clear();
}

// ---------------------------------------------------------------------------
// GUI callbacks

// Closing the window only hides it, so the console is never destroyed.
bool onConsoleWindowEvent(const irr::SEvent& event) {
  Console* target = console();
  // Only the close event of this console's own window is taken. Hiding it instead of letting it go
  // keeps window_ valid.
  if (target == nullptr || event.GUIEvent.Caller != target->window() ||
      event.GUIEvent.EventType != irr::gui::EGET_ELEMENT_CLOSED)
    return false;
  target->toggleVisible();
  return true;
}

bool onConsoleInputEvent(const irr::SEvent& event) {
  Console* target = console();
  if (target == nullptr || event.GUIEvent.Caller != target->inputLine() ||
      event.GUIEvent.EventType != irr::gui::EGET_EDITBOX_ENTER)
    return false;
  const stringw line = target->inputLine()->getText();
  // Enter on an empty line is still consumed but runs nothing. The box is emptied before the
  // command runs.
  if (!line.empty()) {
    target->inputLine()->setText(L"");
    target->execute(line, true);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The lines element: draws the buffer and turns wheel and keys into scrolling.

class ConsoleRenderLines : public irr::gui::IGUIElement {
 public:
  ConsoleRenderLines(irr::gui::IGUIEnvironment* gui, irr::gui::IGUIElement* parent,
                     const rect<s32>& area, Console* owner)
      : IGUIElement(irr::gui::EGUIET_ELEMENT, gui, parent, -1, area), owner_(owner) {}

  bool OnEvent(const irr::SEvent& event) override {
    irr::gui::IGUIScrollBar* bar = owner_->scrollBar_;
    if (event.EventType == irr::EET_MOUSE_INPUT_EVENT &&
        event.MouseInput.Event == irr::EMIE_MOUSE_WHEEL) {
      MutexGuard guard(consoleLock());
      // One wheel notch (Wheel 1) lowers the position by 3. That skips three more of the newest
      // lines, so the view moves back toward older text.
      bar->setPos(bar->getPos() - static_cast<s32>(3.0f * event.MouseInput.Wheel));
      return true;
    }
    if (event.EventType == irr::EET_KEY_INPUT_EVENT && event.KeyInput.PressedDown) {
      MutexGuard guard(consoleLock());
      // Lines per page: an element 400 pixels high with a 16-pixel font gives 25.
      const s32 page = RelativeRect.getHeight() / lineHeightOf(owner_->font());
      switch (event.KeyInput.Key) {
        case irr::KEY_PRIOR: bar->setPos(bar->getPos() - page); return true;
        case irr::KEY_NEXT: bar->setPos(bar->getPos() + page); return true;
        case irr::KEY_HOME: bar->setPos(0); return true;
        case irr::KEY_END: bar->setPos(bar->getMax()); return false;
        case irr::KEY_UP: bar->setPos(bar->getPos() - 1); return true;
        case irr::KEY_DOWN: bar->setPos(bar->getPos() + 1); return true;
        default: break;
      }
      // A printable key that reaches the lines element is passed on to the input line, and focus
      // moves there so further typing lands in it.
      if (event.KeyInput.Char != 0 && owner_->input_->OnEvent(event)) {
        Environment->setFocus(owner_->input_);
        return true;
      }
    }
    return IGUIElement::OnEvent(event);
  }

  // Newest line lowest; (maximum - position) newest lines are scrolled away.
  void draw() override {
    if (!IsVisible)
      return;
    irr::gui::IGUISkin* skin = Environment->getSkin();
    skin->draw3DSunkenPane(this, skin->getColor(irr::gui::EGDC_3D_SHADOW), false, true, AbsoluteRect,
                           &AbsoluteClippingRect);
    irr::gui::IGUIFont* font = owner_->font();
    if (font != nullptr) {
      MutexGuard guard(consoleLock());
      const s32 lineHeight = lineHeightOf(font);
      const irr::gui::IGUIScrollBar* bar = owner_->scrollBar_;
      // Position at the maximum shows the newest line. For example, maximum 10 and position 7 skip
      // the three newest.
      const std::size_t skip = static_cast<std::size_t>(std::max(0, bar->getMax() - bar->getPos()));
      const auto& lines = owner_->lines_;
      s32 bottom = AbsoluteRect.LowerRightCorner.Y;
      // Walks from the newest unskipped line toward older ones, stacking each above the last until
      // the next would rise past the element's top.
      for (std::size_t back = skip; back < lines.size(); ++back) {
        const s32 top = bottom - lineHeight;
        if (top < AbsoluteRect.UpperLeftCorner.Y)
          break;
        const rect<s32> area(AbsoluteRect.UpperLeftCorner.X + 2, top, AbsoluteRect.LowerRightCorner.X, bottom);
        font->draw(lines[lines.size() - 1 - back], area, skin->getColor(irr::gui::EGDC_HIGH_LIGHT_TEXT), false,
                   false, &AbsoluteClippingRect);
        bottom = top;
      }
    }
    IGUIElement::draw();
  }

 private:
  Console* owner_;
};

// ---------------------------------------------------------------------------
// Console

Console::Console(irr::gui::IGUIEnvironment* gui) : gui_(gui) {
  // The window ids let bindGuiCallbacks route this window's and the input line's events to the
  // handlers above.
  window_ = gui_->addWindow(rect<s32>(50, 50, 650, 550), false, L"Console", nullptr, kWindowId);
  window_->grab();
  const s32 titleHeight = gui_->getSkin()->getSize(irr::gui::EGDS_WINDOW_BUTTON_WIDTH);
  const s32 linesTop = titleHeight + kTitleGap;

  lineElement_ = new ConsoleRenderLines(gui_, window_, rect<s32>(kLinesLeft, linesTop, kLinesRight, kLinesBottom),
                                        this);
  // The parent took its own reference when the element was attached, so dropping the one from new
  // leaves the window as the owner.
  lineElement_->drop();  // the window holds it
  // The wrap width: 574 pixels, the lines element's width.
  lineWidth_ = kLinesRight - kLinesLeft;

  scrollBar_ = gui_->addScrollBar(false, rect<s32>(580, linesTop, 598, kLinesBottom), window_, -1);
  // The maximum counts the lines beyond what fits on screen, so it starts at 0 for an empty
  // buffer.
  scrollBar_->setMax(0);
  scrollBar_->setPos(0);
  scrollBar_->setSmallStep(2);
  scrollBar_->setLargeStep(5);

  // For example, a title height of 16 and a line height of 15 give (470 - 20) / 15 = 30 lines.
  visibleLines_ = static_cast<std::size_t>((kLinesBottom - (titleHeight + 4)) / lineHeightOf(font()));

  input_ = gui_->addEditBox(L"", rect<s32>(4, 472, 596, 494), true, window_, kInputId);

  bindGuiCallbacks();
  // The window is created visible, so this first toggle hides it.
  toggleVisible();
}

Console::~Console() {
  // remove detaches the window from its parent, and drop releases the reference taken by grab in
  // the constructor.
  window_->remove();
  window_->drop();
}

void Console::registerCommand(const stringw& name, ConsoleHandler handler, const stringw& help) {
  if (handler == nullptr || name.empty())
    return;
  // operator[] creates the entry or reuses an existing one, so registering a name twice replaces
  // its handler and help.
  ConsoleCommand& command = commandTable()[lowerAscii(name)];
  command.handler = handler;
  command.help = help;
}

ConsoleCommandTable::const_iterator Console::findCommand(const stringw& name) {
  return commandTable().find(name);
}

const ConsoleCommandTable& Console::commands() { return commandTable(); }

void Console::printHelp(const ConsoleArgs& args) {
  if (args.empty())
    return;
  const auto found = findCommand(lowerAscii(args[0]));
  if (found != commands().end() && !found->second.help.empty())
    print(found->second.help);
}

void Console::execute(const stringw& line, bool echo) {
  if (echo)
    print(stringw(L"> ") + line);

  ConsoleArgs pieces;
  // No pieces means an empty or blank line: nothing runs.
  if (splitQuoted(line, L' ', pieces, false) == 0)
    return;
  // A quoted piece keeps its opening quote, and its closing one when the
  // quote was never closed: drop both.
  for (irr::u32 i = 0; i < pieces.size(); ++i) {
    stringw& piece = pieces[i];
    if (piece.empty() || piece[0] != L'"')
      continue;
    // For example, `"a b"` first loses its trailing quote and then its leading one, giving `a b`.
    // A lone `"` becomes empty and is left so.
    if (endsWith(piece, L'"'))
      piece = piece.subString(0, piece.size() - 1);
    if (!piece.empty())
      piece = piece.subString(1, piece.size() - 1);
  }

  // pieces[0] exists because the split gave at least one piece. The handler receives the word as
  // typed, not lower-cased.
  const auto found = findCommand(lowerAscii(pieces[0]));
  if (found == commands().end()) {
    print(stringw(L"Unrecognized console commmand \"") + pieces[0] + L"\"");
    return;
  }
  found->second.handler(pieces);
}

void Console::print(const stringw& text) { output(text, true); }

void Console::write(const stringw& text) { output(text, false); }

void Console::output(const stringw& text, bool ownLine) {
  struct Piece {
    stringw text;
    bool lineBreak;  // a "\n" ends it (rather than the width)
  };
  std::vector<Piece> pieces;
  irr::core::array<stringw> chunks;
  irr::u32 start = 0;
  while (start < text.size()) {
    s32 end = text.findNext(L'\n', start);
    if (end < 0)
      end = static_cast<s32>(text.size());
    // Splitting and wrapping happen before the lock is taken. A trailing "\n" adds no empty
    // segment ("ab\n" gives one piece, "ab"); it is handled below.
    wrapText(text.subString(start, static_cast<irr::u32>(end) - start), chunks);
    for (irr::u32 i = 0; i < chunks.size(); ++i)
      pieces.push_back({chunks[i], i + 1 == chunks.size()});
    start = static_cast<irr::u32>(end) + 1;
  }

  MutexGuard guard(consoleLock());
  // After a print, or a write that ended with "\n", the text opens a line of its own.
  if (startNewLine_)
    newLine(true);
  else if (lines_.empty())
    newLine(false);  // after `clear`, continue on a fresh line
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    appendToLastLine(pieces[i].text);
    // A break goes between pieces but not after the last, so the last line stays open for a
    // following write. For example, "ab\ncd" becomes "ab", a break, then "cd".
    if (i + 1 < pieces.size())
      newLine(pieces[i].lineBreak);
  }
  const bool endsLine = endsWith(text, L'\n');
  if (ownLine) {
    // print of "x\n" leaves an empty line after "x", besides ending the line.
    if (endsLine)
      newLine(true);
    startNewLine_ = true;
  } else {
    startNewLine_ = endsLine;
  }
  // The next text starts a line of its own: end the mirrored line now rather
  // than when that text arrives.
  if (startNewLine_ && !mirrorLineClosed_) {
    mirror(L"\n", 1);
    mirrorLineClosed_ = true;
  }
}

void Console::newLine(bool lineBreak) {
  if (lineBreak) {
    // The "\n" may already have been mirrored early by output. mirrorLineClosed_ keeps it from
    // being sent twice.
    if (!mirrorLineClosed_)
      mirror(L"\n", 1);
    mirrorLineClosed_ = false;
  }
  lines_.emplace_back();
  const std::size_t count = lines_.size();
  // Max and position rise together, so maximum minus position (the newest lines skipped) stays the
  // same.
  if (count <= kMaxLines && count > visibleLines_) {
    scrollBar_->setMax(scrollBar_->getMax() + 1);
    scrollBar_->setPos(scrollBar_->getPos() + 1);
  }
  // Past 500 lines the oldest goes. If the view is scrolled back, lowering the position raises the
  // skip by one, which keeps the same lines on screen.
  if (count > kMaxLines) {
    lines_.pop_front();
    if (scrollBar_->getPos() < scrollBar_->getMax())
      scrollBar_->setPos(std::max(0, scrollBar_->getPos() - 1));
  }
}

void Console::appendToLastLine(const stringw& text) {
  if (text.empty())
    return;
  lines_.back() += text;
  mirror(text.c_str(), text.size());
}

void Console::mirror(const wchar_t* text, std::size_t length) {
  if (mirror_ != nullptr)
    mirror_(text, length);
}

void Console::wrapText(const stringw& text, irr::core::array<stringw>& pieces) const {
  pieces.clear();
  irr::gui::IGUIFont* measure = font();
  irr::u32 start = 0;
  s32 width = 0;
  // Without a font no breaks are made, and the whole text becomes one piece. Empty text still
  // yields one empty piece.
  for (irr::u32 i = 0; i < text.size() && measure != nullptr; ++i) {
    const wchar_t one[2] = {text[i], L'\0'};
    const s32 charWidth = static_cast<s32>(measure->getDimension(one).Width);
    // A character wider than the whole element still goes on a line of its own.
    if (width + charWidth > lineWidth_ && i > start) {
      pieces.push_back(text.subString(start, i - start));
      start = i;
      width = 0;
    }
    width += charWidth;
  }
  pieces.push_back(text.subString(start, text.size() - start));
}

irr::gui::IGUIFont* Console::font() const {
  irr::gui::IGUISkin* skin = gui_->getSkin();
  irr::gui::IGUIFont* skinFont = skin != nullptr ? skin->getFont() : nullptr;
  // Falls back to the engine's built-in font when the skin has none.
  return skinFont != nullptr ? skinFont : gui_->getBuiltInFont();
}

void Console::clear() {
  MutexGuard guard(consoleLock());
  lines_.clear();
}

void Console::toggleVisible() {
  const bool show = !window_->isVisible();
  window_->setVisible(show);
  if (show) {
    if (irr::gui::IGUIElement* parent = window_->getParent())
      parent->bringToFront(window_);
    gui_->setFocus(input_);
    return;
  }
  irr::gui::IGUIElement* focus = gui_->getFocus();
  // Focus inside the hidden window is dropped so keys stop going to its input line.
  if (focus != nullptr && (focus == window_ || window_->isMyChild(focus)))
    gui_->removeFocus(focus);
}

void Console::bindGuiCallbacks() {
  bindGuiCallbackFunction(onConsoleWindowEvent, kWindowId);
  bindGuiCallbackFunction(onConsoleInputEvent, kInputId);
}

void Console::setMirror(ConsoleMirror mirror) {
  // Locked because mirror_ is called under the lock by printing from any thread.
  MutexGuard guard(consoleLock());
  mirror_ = mirror;
}

std::deque<stringw> Console::lines() const {
  MutexGuard guard(consoleLock());
  // Returns a copy, so callers can read it without holding the lock.
  return lines_;
}

// ---------------------------------------------------------------------------

Console* console() { return currentConsole; }

void executeConsoleLineInTurn(const stringw& line) {
  Console* target = currentConsole;
  if (target == nullptr)
    return;
  // When the quit has already begun aborting scripts, the line is only logged with
  // kConsoleLineNotRun and never executed.
  if (!plat::beginConsoleLine()) {
    logPrint("%s%s\n", kConsoleLineNotRun, wideToUtf8(line.c_str()).c_str());
    return;
  }
  struct LineEnds {
    // endConsoleLine runs however execute leaves, but only once beginConsoleLine has succeeded.
    ~LineEnds() { plat::endConsoleLine(); }
  } ends;
  target->execute(line, true);
}

void consolePrint(const stringw& text) {
  if (currentConsole != nullptr)
    currentConsole->print(text);
}

void consoleWrite(const stringw& text) {
  if (currentConsole != nullptr)
    currentConsole->write(text);
}

void consolePrintHelp(const ConsoleArgs& args) {
  if (currentConsole != nullptr)
    currentConsole->printHelp(args);
}

void setConsole(Console* next) {
  // Installing the same console again deletes nothing.
  if (currentConsole != nullptr && currentConsole != next) {
    currentConsole->clear();
    delete currentConsole;
  }
  currentConsole = next;
}

Console* createConsole(irr::gui::IGUIEnvironment* gui) {
  setConsole(new Console(gui));
  // The table outlives consoles, so a later createConsole re-registers these names and replaces
  // their entries. find and find_all share one handler, told apart by the typed word's length.
  Console::registerCommand(L"find", findCommands, L"find ... - Searches for all functions containing any of the arguments");
  Console::registerCommand(L"list", listCommands, L"list - Lists all functions available in the console");
  Console::registerCommand(L"find_all", findCommands,
                           L"find_all ... - Searches for all functions containing all of the arguments");
  Console::registerCommand(L"clear", clearConsole, L"clear - Erases all lines in the console's memory");
  return currentConsole;
}

void consoleLogSink(const char* text) {
  if (Console* target = console())
    target->write(stringw(utf8ToWide(text).c_str()));
}
