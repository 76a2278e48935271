// Every locale key that the program or its shipped data shows has an English
// text in data/Locales/english.txt: a missing one reaches the player as the
// raw key ("#RM_Attack" in a menu).
//
// The keys are found by reading the sources, not from a list kept by hand:
// every string literal of src/ (and of the shipped scripts) that is a whole
// key ("#" and a word), and every "#word" of the shipped data files outside
// their comments. Keys the code builds at run time from a prefix ("#month_"
// and a number) are expanded from where their endings come from.
#include <gtest/gtest.h>
#include <irrString.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/locale.h"
#include "support/locale_reset.h"
#include "ui/key_bindings.h"
#include "ui/key_controls.h"

namespace locale_coverage_test {

namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = CORVANE_SOURCE_DIR;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// "#" followed by a letter and letters, digits or underscores, and nothing else.
bool isKeyShaped(const std::string& text) {
  if (text.size() < 2 || text[0] != '#' || std::isalpha(static_cast<unsigned char>(text[1])) == 0)
    return false;
  return std::all_of(text.begin() + 1, text.end(), isWordChar);
}

// The string literals of C++ (or script) source, comments left out. Knows
// escapes, character literals, digit separators and raw strings.
std::vector<std::string> stringLiterals(const std::string& source) {
  std::vector<std::string> literals;
  const size_t n = source.size();
  size_t i = 0;
  while (i < n) {
    if (source.compare(i, 2, "//") == 0) {
      i = source.find('\n', i);
      if (i == std::string::npos)
        break;
      continue;
    }
    if (source.compare(i, 2, "/*") == 0) {
      const size_t end = source.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
      continue;
    }
    const char c = source[i];
    if (c == '\'') {
      if (i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1])) != 0 && i + 1 < n &&
          std::isxdigit(static_cast<unsigned char>(source[i + 1])) != 0 && (i < 2 || source[i - 2] != '\'')) {
        ++i;  // 1'000
        continue;
      }
      size_t j = i + 1;
      while (j < n && source[j] != '\'')
        j += source[j] == '\\' ? 2 : 1;
      i = j + 1;
      continue;
    }
    if (c != '"') {
      ++i;
      continue;
    }
    if (i > 0 && source[i - 1] == 'R') {
      const size_t open = source.find('(', i);
      const std::string close = ")" + source.substr(i + 1, open - i - 1) + "\"";
      const size_t end = source.find(close, open);
      if (open == std::string::npos || end == std::string::npos)
        break;
      literals.push_back(source.substr(open + 1, end - open - 1));
      i = end + close.size();
      continue;
    }
    size_t j = i + 1;
    while (j < n && source[j] != '"' && source[j] != '\n')
      j += source[j] == '\\' ? 2 : 1;
    literals.push_back(source.substr(i + 1, j - i - 1));
    i = j + 1;
  }
  return literals;
}

// `text` without the parts from each `open` to the next `close` (inclusive).
std::string withoutSpans(const std::string& text, const std::string& open, const std::string& close) {
  std::string kept;
  size_t at = 0;
  for (size_t start; (start = text.find(open, at)) != std::string::npos;) {
    kept.append(text, at, start - at);
    const size_t end = text.find(close, start + open.size());
    at = end == std::string::npos ? text.size() : end + (close == "\n" ? 0 : close.size());
  }
  kept.append(text, std::min(at, text.size()), std::string::npos);
  return kept;
}

// The "#word" tokens of a data file, with <!-- --> and // comments left out.
std::vector<std::string> dataTokens(const std::string& file) {
  const std::string text = withoutSpans(withoutSpans(file, "<!--", "-->"), "//", "\n");
  std::vector<std::string> tokens;
  for (size_t at = 0; (at = text.find('#', at)) != std::string::npos; ++at) {
    if (at > 0 && isWordChar(text[at - 1]))
      continue;
    size_t end = at + 1;
    while (end < text.size() && isWordChar(text[end]))
      ++end;
    const std::string token = text.substr(at, end - at);
    if (isKeyShaped(token))
      tokens.push_back(token);
  }
  return tokens;
}

std::string sourceRelative(const fs::path& path) { return fs::relative(path, kSourceDir).generic_string(); }

// Key -> the files that use it.
using KeyUses = std::map<std::string, std::set<std::string>>;

std::vector<fs::path> filesUnder(const fs::path& folder, std::initializer_list<const char*> extensions) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file())
      continue;
    const std::string extension = entry.path().extension().string();
    if (std::find_if(extensions.begin(), extensions.end(),
                     [&](const char* wanted) { return extension == wanted; }) != extensions.end())
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

KeyUses keysInSources() {
  KeyUses uses;
  std::vector<fs::path> files = filesUnder(kSourceDir / "src", {".cpp", ".h"});
  const std::vector<fs::path> scripts = filesUnder(kSourceDir / "data", {".as"});
  files.insert(files.end(), scripts.begin(), scripts.end());
  for (const fs::path& file : files)
    for (const std::string& literal : stringLiterals(readFile(file)))
      if (isKeyShaped(literal))
        uses[literal].insert(sourceRelative(file));
  return uses;
}

KeyUses keysInData() {
  KeyUses uses;
  for (const fs::path& file : filesUnder(kSourceDir / "data", {".txt", ".xml"})) {
    if (file.parent_path().filename() == "Locales")
      continue;
    for (const std::string& token : dataTokens(readFile(file)))
      uses[token].insert(sourceRelative(file));
  }
  return uses;
}

// Words that look like keys and are not: directives of the material files
// (and the material reader that knows them), the default chat channel.
const std::set<std::string> kNotKeys = {"#if",          "#else",      "#end", "#include", "#makeMipMaps",
                                        "#forceHighQTextures", "#corvane"};

// The build lists a governor can name ("#PG_" + list id).
std::vector<std::string> buildListIds() {
  const std::string text =
      withoutSpans(readFile(kSourceDir / "data/Game Data/build_queues.xml"), "<!--", "-->");
  const std::string tag = "<queue id=\"";
  std::vector<std::string> ids;
  for (size_t at = 0; (at = text.find(tag, at)) != std::string::npos;) {
    at += tag.size();
    ids.push_back(text.substr(at, text.find('"', at) - at));
  }
  return ids;
}

std::vector<std::string> numbered(int first, int last) {
  std::vector<std::string> endings;
  for (int i = first; i <= last; ++i)
    endings.push_back(std::to_string(i));
  return endings;
}

// The names of the native key actions, which the Keys page labels with
// "#" + name.
std::vector<std::string> keyActionNames() {
  KeyActionTable saved = keyActionTable();
  keyActionTable().clear();
  registerBuiltInKeyActions();
  std::vector<std::string> names;
  for (irr::u32 i = 0; i < keyActionTable().size(); ++i)
    names.push_back(irr::core::stringc(keyActionTable()[i].name).c_str());
  keyActionTable() = saved;
  return names;
}

struct Family {
  const char* prefix;  // as the code writes it; "" for the key action labels
  std::vector<std::string> endings;
};

std::vector<Family> families() {
  return {
      {"#LW_Diff", numbered(0, 5)},  // the six AI difficulty levels of the setup rows
      {"#month_", numbered(1, 12)},
      {"#PG_", buildListIds()},
      {"", keyActionNames()},  // written "#" + name by the Keys page
  };
}

class LocaleCoverageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(loadLocaleFile((kSourceDir / "data/Locales/english.txt").string().c_str(), true));
  }
  static void TearDownTestSuite() { emptyLocaleTable(); }

  static bool hasText(const std::string& key) {
    const wchar_t* text = nullptr;
    return findLocaleEntry(irr::core::stringw(key.c_str()), &text) && text != nullptr && text[0] != 0;
  }

  static std::set<std::string> familyPrefixes() {
    std::set<std::string> prefixes;
    for (const Family& family : families())
      prefixes.insert(family.prefix);
    return prefixes;
  }

  static std::string missing(const KeyUses& uses) {
    const std::set<std::string> prefixes = familyPrefixes();
    std::string report;
    for (const auto& [key, files] : uses) {
      if (kNotKeys.count(key) != 0 || prefixes.count(key) != 0 || hasText(key))
        continue;
      report += key + " (";
      for (const std::string& file : files)
        report += (file == *files.begin() ? "" : ", ") + file;
      report += ")\n";
    }
    return report;
  }
};

TEST_F(LocaleCoverageTest, TheScanFindsLiteralKeysAndSkipsCommentsAndMarkup) {
  const std::string source =
      "// \"#InComment\"\n"
      "/* \"#InBlock\" */\n"
      "const wchar_t a[] = L\"#Wide_Key\"; char b = '\"'; int c = 1'000;\n"
      "auto d = u8\"#Narrow\"; auto e = R\"x(#Raw)\")x\"; auto f = \"#link:e5#\"; auto g = \"#tab \";\n"
      "auto h = \"esc\\\"#NotAKey\";\n";
  std::vector<std::string> keys;
  for (const std::string& literal : stringLiterals(source))
    if (isKeyShaped(literal))
      keys.push_back(literal);
  EXPECT_EQ(keys, (std::vector<std::string>{"#Wide_Key", "#Narrow"}));

  EXPECT_EQ(dataTokens("<!-- <desc>#PC_Gone</desc> -->\nName: #SS_ONE // #SS_Comment\n<desc>#PC_Two</desc>a#b\n"),
            (std::vector<std::string>{"#SS_ONE", "#PC_Two"}));
}

TEST_F(LocaleCoverageTest, EveryKeyOfTheSourcesHasAnEnglishText) {
  const KeyUses uses = keysInSources();
  // The scan sees the interface's keys at all.
  ASSERT_EQ(uses.count("#RM_Attack"), 1u);
  ASSERT_EQ(uses.count("#OM_Options"), 1u);
  EXPECT_EQ(missing(uses), "");
}

TEST_F(LocaleCoverageTest, EveryKeyOfTheShippedDataHasAnEnglishText) {
  const KeyUses uses = keysInData();
  ASSERT_EQ(uses.count("#SS_FRAMEHULL"), 1u);
  EXPECT_EQ(missing(uses), "");
}

TEST_F(LocaleCoverageTest, EveryKeyBuiltFromAPrefixHasAnEnglishText) {
  const KeyUses uses = keysInSources();
  for (const Family& family : families()) {
    SCOPED_TRACE(std::string("prefix \"") + family.prefix + "\"");
    // A prefix the code no longer writes is dropped here too.
    if (family.prefix[0] != 0) {
      EXPECT_EQ(uses.count(family.prefix), 1u);
    }
    EXPECT_FALSE(family.endings.empty());
    for (const std::string& ending : family.endings)
      EXPECT_TRUE(hasText(std::string(family.prefix[0] != 0 ? family.prefix : "#") + ending))
          << family.prefix << ending;
  }
}

TEST_F(LocaleCoverageTest, EveryWordTakenForNoKeyIsStillWritten) {
  KeyUses uses = keysInSources();
  const KeyUses data = keysInData();
  uses.insert(data.begin(), data.end());
  for (const std::string& word : kNotKeys)
    EXPECT_EQ(uses.count(word), 1u) << word;
}

}  // namespace

}  // namespace locale_coverage_test
