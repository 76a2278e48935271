/*
 * Reads material descriptor files line by line. loadMaterialDescriptors sends each '#' line to
 * MaterialReader::directive. While the current '#if' level is read, it sends each key line to
 * keyLine, which opens a Material or SpriteBank block and hands later keys to materialKey or
 * bankKey. The reader's material, bank and defer priority are the state of the open block. An
 * '#include' reads the other file with a new reader, after checking it against the include stack
 * that every reader shares. Sprite banks made here are tracked per GUI environment so that the
 * next session can take them up again.
 */
#include "gfx/material_desc.h"

#include <set>
#include <stdexcept>
#include <vector>

#include "app/base/config.h"
#include "app/base/engine.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/text_conversions.h"
#include "gfx/base/color.h"
#include "gfx/shader_desc.h"
#include "gfx/texture_loader.h"
#include "platform/engine/engine_textures.h"

using irr::core::stringc;
using irr::core::stringw;

void (*const* descriptorLoadingScreen)(const wchar_t* text) = nullptr;

namespace {

// "#forceHighQTextures on": the highest texture quality's limit.
constexpr irr::u32 kForcedTextureLimit = 104857600;
// Defer priority of textures loaded at once.
constexpr irr::u32 kLoadAtOnce = 4;
// Each new material starts with all kLayers layers set to the error texture, and the Clamp flag
// sets the wrap of every one of them.
constexpr irr::u32 kLayers = irr::video::MATERIAL_MAX_TEXTURES;

// The tag in a texture path that stands for the locale. loadTexture puts localeName in its place
// and falls back to 'english'; bankKey tries the path as written and then only the 'english'
// fallback.
const wchar_t kLocaleTag[] = L"<Locale>";

struct RenderModeName {
  const wchar_t* name;
  irr::s32 type;
};
// Built-in RenderMode names. They are checked before the registered material types, so a
// registered type with one of these names is never reached.
constexpr RenderModeName kRenderModes[] = {{L"Solid", material_type::kSolid},
                                           {L"Alpha", material_type::kAlpha},
                                           {L"Add", material_type::kAdd},
                                           {L"Lightmap", material_type::kLightmap}};

struct DeferName {
  const wchar_t* name;
  irr::u32 priority;
};
// The Defer values; any other word is M404. The priority lasts until the next Material or
// SpriteBank line.
constexpr DeferName kDeferPriorities[] = {
    {L"Required", kTextureRequired}, {L"High", kTextureHigh}, {L"Medium", kTextureMedium}, {L"Low", kTextureLow}};

// The banks material descriptors made, and those emptied at a session end
// that the next session's bank of their name takes up again.
std::set<irr::gui::IGUISpriteBank*> sessionBanks;
std::set<irr::gui::IGUISpriteBank*> releasedBanks;
// The GUI environment those banks live in.
irr::gui::IGUIEnvironment* bankEnvironment = nullptr;

// The files being read, shared by every MaterialReader, so that a nested include is checked
// against every file open above it.
DescriptorIncludeStack materialFiles;

// True when error messages would be shown: there is no logger, or its level is at or below errors.
// Error paths check this before they format anything.
bool errorsLogged() {
  irr::ILogger* logger = engineLogger();
  return logger == nullptr || logger->getLogLevel() <= irr::ELL_ERROR;
}

// A case-sensitive prefix test; an empty prefix always matches. '#end' also matches '#endif'.
bool startsWith(const stringc& text, const char* prefix) {
  for (irr::u32 i = 0; prefix[i] != 0; ++i)
    if (i >= text.size() || text[i] != prefix[i])
      return false;
  return true;
}

// The text after the first `length` characters, trimmed. Example: '#if  high ' with length 4 gives
// 'high'.
stringc restAfter(const stringc& text, irr::u32 length) {
  stringc rest = text.subString(length, text.size() - length);
  rest.trim(" \t\n\r");
  return rest;
}

stringc lowered(stringc text) {
  text.make_lower();
  return text;
}

// The value of "on" / "off" (any case); false for anything else.
bool readSwitch(const stringc& text, bool& on) {
  const stringc word = lowered(text);
  if (word == "on" || word == "off") {
    on = word == "on";
    return true;
  }
  return false;
}

// One "#if" level.
struct Level {
  // read: the lines of this branch are being read now. taken: some branch of this level has been
  // read already, so any later '#elif' or '#else' stays shut.
  bool read = false;
  bool taken = false;
};

// The state of reading one file: the open block (a material or a bank, at most one set), its defer
// priority, the '#if' levels and the settings to restore when the file ends.
struct MaterialReader {
  stringc path;
  // The file's folder followed by "/../": the base of texture paths.
  stringc base;
  stringc folder;
  irr::video::SMaterial* material = nullptr;
  irr::gui::IGUISpriteBank* bank = nullptr;
  // Stays kLoadAtOnce until a Defer line; every Material or SpriteBank line resets it.
  irr::u32 deferPriority = kLoadAtOnce;
  std::vector<Level> levels;
  bool forceHighQuality = false;
  // The texture limit when the file began. '#forceHighQTextures off' and the end of the file both
  // return to it.
  irr::u32 keptLimit = 0;
  bool keptMipMaps = true;

  // Only the innermost level is checked. A level opened inside an unread one is pushed as unread
  // itself, so checking the innermost level is enough.
  bool reading() const { return levels.empty() || levels.back().read; }

  void error(int line, const char* format, const char* detail = nullptr) const {
    if (!errorsLogged())
      return;
    if (detail != nullptr)
      logError(format, path.c_str(), line, detail);
    else
      logError(format, path.c_str(), line);
  }

  void directive(const NumberedLine& entry);
  void keyLine(const NumberedLine& entry, const stringw& key, const stringw& value);
  void materialKey(int line, const stringw& key, const stringw& value);
  void bankKey(int line, const stringw& key, const stringw& value);
  void autoTile(int line, const stringw& value);
  irr::video::ITexture* loadTexture(const stringw& value, irr::u32 layer);
  stringc texturePath(const stringw& value) const;
};

// Evaluates the lower-cased condition; M071 on a thrown text (`ok` false).
bool evaluate(const MaterialReader& reader, int line, const stringc& condition, bool& ok) {
  // A condition that throws counts as false. After '#if', the level then stays open for a later
  // '#elif' or '#else'.
  ok = true;
  try {
    return evaluateShaderCondition(lowered(condition));
  } catch (const char* text) {
    ok = false;
    reader.error(line, "%s(%i) error M071: %s\n", text);
    return false;
  }
}

void MaterialReader::directive(const NumberedLine& entry) {
  const stringc text(entry.text.c_str());
  const int line = entry.line;
  // '#if' pushes a level whose read and taken flags are both the value of the condition.
  if (startsWith(text, "#if ")) {
    // A level inside one that is not read is never read, whatever its
    // conditions: marking it taken keeps "#elif" and "#else" shut too.
    if (!reading()) {
      levels.push_back(Level{false, true});
      return;
    }
    bool ok = true;
    const bool read = evaluate(*this, line, restAfter(text, 4), ok);
    // Example: a true condition gives {true, true}; a false one gives {false, false}, so a later
    // '#elif' or '#else' can still be read.
    levels.push_back(Level{read, read});
    return;
  }
  // '#elif' is evaluated only when no earlier branch of its level was read. Once one is read,
  // taken stays true and shuts every later branch.
  if (startsWith(text, "#elif ")) {
    if (levels.empty()) {
      error(line, "%s(%i) error M072: #elif without matching #if\n");
      return;
    }
    Level& level = levels.back();
    if (level.taken) {
      level.read = false;
      return;
    }
    bool ok = true;
    level.read = evaluate(*this, line, restAfter(text, 6), ok);
    level.taken = level.read;
    return;
  }
  if (startsWith(text, "#else")) {
    if (levels.empty()) {
      error(line, "%s(%i) error M072: #else without matching #if\n");
      return;
    }
    Level& level = levels.back();
    // Example: '#if a' false, then '#elif b' true, then '#else'. For the '#else', read = !true &&
    // !true = false.
    level.read = !level.read && !level.taken;
    level.taken = true;
    return;
  }
  // Any text starting with '#end' closes the innermost level, whatever follows.
  if (startsWith(text, "#end")) {
    if (levels.empty()) {
      error(line, "%s(%i) error M072: #end without matching #if\n");
      return;
    }
    levels.pop_back();
    return;
  }
  // The three remaining directives are recognised even inside unread levels, so a misspelt one is
  // reported there too. Only their effect waits for reading().
  const bool include = startsWith(text, "#include");
  const bool force = startsWith(text, "#forceHighQTextures");
  const bool mipMaps = startsWith(text, "#makeMipMaps");
  if (!include && !force && !mipMaps) {
    error(line, "%s(%i) error M070: Invalid directive (must be #if, #elif, #else, #end, or #include)\n");
    return;
  }
  if (!reading())
    return;
  if (include) {
    const stringc name = restAfter(text, 8);
    if (name.size() < 2 || name[0] != '"' || name[name.size() - 1] != '"' ||
        name.subString(1, name.size() - 2).findFirst('"') >= 0) {
      error(line, "%s(%i) error M075: #include requires a quoted file path/name\n");
      return;
    }
    stringc file = name.subString(1, name.size() - 2);
    showDescriptorLoadingText(stringw("  ...") + stringw(file.c_str()));
    // Inside the quotes, '~/' makes the path relative to the working directory. Any other path is
    // joined to the including file's folder.
    if (startsWith(file, "~/"))
      file = file.subString(2, file.size() - 2);
    else
      file = folder + "/" + file;
    // This is only a test, because the nested loadMaterialDescriptors pushes the file itself, so
    // the entry is popped at once. A file already open anywhere up the chain is refused, and so is
    // any file once the chain is 16 deep.
    if (materialFiles.depth() >= kMaxDescriptorIncludeDepth ||
        !materialFiles.enter(file)) {
      error(line, "%s(%i) error M078: #include of '%s' skipped: it is already being read, or includes nest deeper "
                  "than 16 files\n",
            file.c_str());
      return;
    }
    materialFiles.leave();
    // The included file is read by a new reader. Its blocks, '#if' levels and defer priority do
    // not carry back, and this file's open block is still open afterwards.
    loadMaterialDescriptors(file);
    return;
  }
  bool on = false;
  if (force) {
    if (!readSwitch(restAfter(text, 19), on)) {
      logError("%s(%i) error M076: #forceHighQTextures must be followed by \"on\" or \"off\"\n", path.c_str(), line);
      return;
    }
    // 'on' raises the limit to kForcedTextureLimit; 'off' returns to keptLimit, the limit when
    // this file began.
    plat::setTextureLimit(engine.driver, on ? kForcedTextureLimit : keptLimit);
    forceHighQuality = on;
    return;
  }
  // Changes mip-map creation for the textures loaded after this line. The end of the file turns it
  // on again.
  if (!readSwitch(restAfter(text, 12), on)) {
    logError("%s(%i) error M077: #makeMipMaps must be followed by \"on\" or \"off\"\n", path.c_str(), line);
    return;
  }
  if (engine.driver != nullptr)
    engine.driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, on);
}

// Opens a block on 'Material' or 'SpriteBank', which closes the previous block, and otherwise
// passes the key to the open block. A key outside any block, or after a refused block header, is
// dropped without a message.
void MaterialReader::keyLine(const NumberedLine& entry, const stringw& key, const stringw& value) {
  const int line = entry.line;
  if (key.size() == 0) {
    error(line, "%s(%i) error M001: Empty Key\n");
    return;
  }
  if (value.size() == 0) {
    if (errorsLogged())
      logError("%s(%i) error M002: Empty Value for Key '%ls'\n", path.c_str(), line, key.c_str());
    return;
  }
  GfxResourceRegistry& registry = gfxResources;
  if (key == L"Material") {
    deferPriority = kLoadAtOnce;
    bank = nullptr;
    material = nullptr;
    if (NamedVar<irr::video::SMaterial*>::find(registry.materials, value) >= 0) {
      if (errorsLogged())
        logError("%s(%i) error M003: Duplicate Material '%ls'\n", path.c_str(), line, value.c_str());
      // Its keys apply to no material, up to the next block.
      return;
    }
    // Every layer starts with the error texture, so a layer whose texture fails or is deferred
    // shows the error texture until it is filled.
    auto* made = new irr::video::SMaterial;
    for (irr::u32 layer = 0; layer < kLayers; ++layer)
      made->setTexture(layer, registry.errorTexture);
    // The registry holds the material from here on; later keys change it through `material`.
    NamedVar<irr::video::SMaterial*>::getOrAdd(registry.materials, value).value = made;
    material = made;
    return;
  }
  if (key == L"SpriteBank") {
    material = nullptr;
    deferPriority = kLoadAtOnce;
    bank = nullptr;
    if (engine.gui == nullptr)
      return;
    // Banks of an earlier GUI environment cannot be taken up in a new one, so both sets start
    // over.
    if (engine.gui != bankEnvironment) {
      sessionBanks.clear();
      releasedBanks.clear();
      bankEnvironment = engine.gui;
    }
    const irr::io::path name(stringc(value.c_str()).c_str());
    // Null when a bank of that name already exists.
    bank = engine.gui->addEmptySpriteBank(name);
    if (bank == nullptr) {
      // A bank of an ended session is taken up again.
      irr::gui::IGUISpriteBank* kept = engine.gui->getSpriteBank(name);
      // Only a bank emptied by releaseSessionSpriteBanks is reused. A bank made earlier in this
      // session counts as a duplicate (M040), and the block's keys are then dropped.
      if (kept != nullptr && releasedBanks.erase(kept) > 0) {
        bank = kept;
      } else if (errorsLogged()) {
        logError("%s(%i) error M040: Sprite bank named '%ls' already exists\n", path.c_str(), line, value.c_str());
      }
    }
    if (bank != nullptr)
      sessionBanks.insert(bank);
    return;
  }
  if (material != nullptr)
    materialKey(line, key, value);
  else if (bank != nullptr)
    bankKey(line, key, value);
}

// Applies one key to the open material. Unknown keys and values are logged and leave the material
// unchanged.
void MaterialReader::materialKey(int line, const stringw& key, const stringw& value) {
  irr::video::SMaterial& m = *material;
  if (key == L"RenderMode") {
    for (const RenderModeName& mode : kRenderModes) {
      if (value == mode.name) {
        m.MaterialType = static_cast<irr::video::E_MATERIAL_TYPE>(mode.type);
        return;
      }
    }
    if (const irr::s32* type = findNamedValue<irr::s32>(gfxResources.materialTypes, value)) {
      m.MaterialType = static_cast<irr::video::E_MATERIAL_TYPE>(*type);
      return;
    }
    if (errorsLogged())
      logError("%s(%i) error M004: Invalid Render Mode '%ls'\n", path.c_str(), line, value.c_str());
    return;
  }
  if (key.subString(0, 7) == L"Texture" &&
      (key.size() == 7 || (key.size() == 8 && key[7] >= L'0' && key[7] <= L'9'))) {
    // 'Texture' and 'Texture1' give layer 0, 'Texture2' gives layer 1, and so on. 'Texture0'
    // clamps to 0 and 'Texture5' to 'Texture9' clamp to 3, so only layers 0 to 3 can be reached.
    irr::s32 layer = key.size() == 7 ? 0 : key[7] - L'0' - 1;
    layer = layer < 0 ? 0 : (layer > 3 ? 3 : layer);
    loadTexture(value, static_cast<irr::u32>(layer));
    return;
  }
  // Both names set the same field, read through stringToFloat.
  if (key == L"SpecularFactor" || key == L"Shininess") {
    m.Shininess = stringToFloat(value);
    return;
  }
  irr::video::SColor* colour = key == L"Ambient"    ? &m.AmbientColor
                               : key == L"Diffuse"  ? &m.DiffuseColor
                               : key == L"Specular" ? &m.SpecularColor
                                                    : nullptr;
  // A colour that parseHexColor refuses is logged as M030, and the colour keeps its previous
  // value.
  if (colour != nullptr) {
    try {
      *colour = parseHexColor(value);
    } catch (const std::invalid_argument& bad) {
      logError("%s(%i) error M030: Bad color '%ls': %s\n", path.c_str(), line, value.c_str(), bad.what());
    }
    return;
  }
  // Flag names are case-sensitive; each one sets or clears a single setting.
  if (key == L"FlagOn" || key == L"FlagOff") {
    const bool on = key == L"FlagOn";
    if (value == L"Lighting") {
      m.Lighting = on;
    } else if (value == L"ZWrite") {
      m.ZWriteEnable = on;
    } else if (value == L"SmoothShading") {
      m.GouraudShading = on;
    } else if (value == L"BackfaceCulling") {
      m.BackfaceCulling = on;
    } else if (value == L"NormalizeNorms") {
      m.NormalizeNormals = on;
    } else if (value == L"ZIgnore") {
      // 'on' sets the depth comparison to ECFN_NEVER. 'off' sets ECFN_LESSEQUAL, not whatever
      // value the material had before.
      m.ZBuffer = on ? irr::video::ECFN_NEVER : irr::video::ECFN_LESSEQUAL;
    } else if (value == L"Clamp") {
      // Clamp sets both the U and the V wrap of every layer at once.
      for (irr::u32 layer = 0; layer < kLayers; ++layer) {
        const irr::u8 wrap = on ? irr::video::ETC_CLAMP : irr::video::ETC_REPEAT;
        m.TextureLayer[layer].TextureWrapU = wrap;
        m.TextureLayer[layer].TextureWrapV = wrap;
      }
    } else if (errorsLogged()) {
      logError("%s(%i) error M005: Unrecognized flag '%ls'\n", path.c_str(), line, value.c_str());
    }
    return;
  }
  if (key == L"RenderVal") {
    m.MaterialTypeParam = stringToFloat(value);
    return;
  }
  if (key == L"RenderVal2") {
    m.MaterialTypeParam2 = stringToFloat(value);
    return;
  }
  if (key == L"Defer") {
    // With one thread, or with deferred textures off, the line is ignored without checking its
    // value, and textures load at once. Only Texture lines after a Defer line are deferred.
    if (singleThreaded || !bDeferredTextures)
      return;
    for (const DeferName& defer : kDeferPriorities) {
      if (value == defer.name) {
        deferPriority = defer.priority;
        return;
      }
    }
    if (errorsLogged())
      logError("%s(%i) error M404: Unrecognized Defer Priority '%ls'\n", path.c_str(), line, value.c_str());
    return;
  }
  if (errorsLogged())
    logError("%s(%i) error M006: Unrecognized Key '%ls'\n", path.c_str(), line, key.c_str());
}

// Handles a SpriteBank block: Texture adds a texture to the bank, and AutoTile cuts a texture of
// the bank into sprites. Other keys are dropped, Sprite with a warning.
void MaterialReader::bankKey(int line, const stringw& key, const stringw& value) {
  if (key == L"Texture") {
    irr::video::ITexture* texture = plat::loadTextureFile(engine.driver, texturePath(value));
    // The path is first tried as written, tag included, and then with the tag replaced by
    // 'english'. A texture that loads neither way is not added, so AutoTile indices count only the
    // textures that loaded.
    if (texture == nullptr && value.find(kLocaleTag) >= 0) {
      stringw english = value;
      english.replace(kLocaleTag, L"english");
      texture = plat::loadTextureFile(engine.driver, texturePath(english));
    }
    if (texture != nullptr)
      bank->addTexture(texture);
    return;
  }
  if (key == L"AutoTile") {
    autoTile(line, value);
    return;
  }
  if (key == L"Sprite")
    logWarning("WARNING: SpriteBank:Sprite is not yet supported\n");
}

// Digits only; an empty text, a sign, a space or a point all fail.
bool isWholeNumber(const stringw& text) {
  if (text.size() == 0)
    return false;
  for (irr::u32 i = 0; i < text.size(); ++i)
    if (text[i] < L'0' || text[i] > L'9')
      return false;
  return true;
}

// Accepted forms are 'Order', 'Order, index', 'Order, width, height' and 'Order, width, height,
// index'. The index is the last part when there are 2 or 4 parts.
void MaterialReader::autoTile(int line, const stringw& value) {
  irr::core::array<stringw> parts;
  splitString(value, L',', parts);
  if (parts.size() < 1 || parts.size() > 4) {
    error(line, "%s(%i) error M046: Auto-Tiling must be specified as: Order [, Width, Height] [, Texture index]\n");
    return;
  }
  stringw order = parts[0];
  order.make_lower();
  if (order != L"colmajor" && order != L"rowmajor") {
    error(line, "%s(%i) error M041: Unrecognized major order - specify ColMajor or RowMajor first\n");
    return;
  }
  if (bank->getTextureCount() == 0) {
    error(line, "%s(%i) error M043: May only auto tile after specifying a valid texture\n");
    return;
  }
  // Without an index the bank's latest texture is tiled; without a size it
  // is one tile.
  irr::u32 index = bank->getTextureCount() - 1;
  if (parts.size() == 2 || parts.size() == 4) {
    const stringw& written = parts[parts.size() - 1];
    // The index must be a whole number below the bank's texture count.
    if (!isWholeNumber(written) || stringToFloat(written) >= static_cast<float>(bank->getTextureCount())) {
      error(line, "%s(%i) error M044: Out-of-bounds texture index\n");
      return;
    }
    index = static_cast<irr::u32>(stringToFloat(written));
  }
  irr::video::ITexture* texture = bank->getTexture(index);
  if (texture == nullptr) {
    error(line, "%s(%i) error M045: Specified texture is invalid\n");
    return;
  }
  const irr::core::dimension2du size = plat::textureSize(texture);
  irr::u32 tileWidth = size.Width;
  irr::u32 tileHeight = size.Height;
  // Without a width and height the whole texture is one tile; that is refused only when the
  // texture has no size.
  bool sized = tileWidth > 0 && tileHeight > 0;
  if (parts.size() >= 3)
    sized = parseAutoTileSize(parts[1], size.Width, tileWidth) && parseAutoTileSize(parts[2], size.Height, tileHeight);
  if (!sized) {
    error(line, "%s(%i) error M042: Bad width, height pair - both must be non-zero numbers\n");
    return;
  }
  // Pixels left over that do not fill a whole tile are left out. Example: a 256x128 texture with
  // 'RowMajor, 64, 64' gives 4 columns and 2 rows. Sprites run along the top row first (x 0, 64,
  // 128, 192 at y 0), then along y 64. ColMajor fills each column first.
  const irr::u32 columns = size.Width / tileWidth;
  const irr::u32 rows = size.Height / tileHeight;
  const bool rowMajor = order == L"rowmajor";
  const irr::u32 outer = rowMajor ? rows : columns;
  const irr::u32 inner = rowMajor ? columns : rows;
  // Rects and sprites are appended, so sprite numbers continue after those already in the bank.
  // Each sprite has one frame, which points at its own new rect.
  irr::core::array<irr::core::rect<irr::s32>>& positions = bank->getPositions();
  irr::core::array<irr::gui::SGUISprite>& sprites = bank->getSprites();
  for (irr::u32 a = 0; a < outer; ++a) {
    for (irr::u32 b = 0; b < inner; ++b) {
      const irr::u32 column = rowMajor ? b : a;
      const irr::u32 row = rowMajor ? a : b;
      const auto x = static_cast<irr::s32>(column * tileWidth);
      const auto y = static_cast<irr::s32>(row * tileHeight);
      positions.push_back(irr::core::rect<irr::s32>(x, y, x + static_cast<irr::s32>(tileWidth),
                                                    y + static_cast<irr::s32>(tileHeight)));
      irr::gui::SGUISprite sprite;
      irr::gui::SGUISpriteFrame frame;
      frame.textureNumber = index;
      frame.rectNumber = positions.size() - 1;
      sprite.Frames.push_back(frame);
      sprite.frameTime = 0;
      sprites.push_back(sprite);
    }
  }
}

// '~/x' gives 'x'. Any other path is joined to base, the parent of the file's folder: 'tex/a.png'
// read from folder 'data/mat' gives 'data/mat/../tex/a.png'.
stringc MaterialReader::texturePath(const stringw& value) const {
  const stringc text(value.c_str());
  if (startsWith(text, "~/"))
    return text.subString(2, text.size() - 2);
  return base + text;
}

// Loads the texture now, or hands it to the texture loader, depending on deferPriority. For a
// localised path the locale's file is tried first, then the English one. A texture loaded at once
// goes into the layer. A deferred one returns null, and the loader later fills the layer of this
// material using the current texture limit.
irr::video::ITexture* MaterialReader::loadTexture(const stringw& value, irr::u32 layer) {
  stringw wanted = value;
  stringw english;
  const bool localised = value.find(kLocaleTag) >= 0;
  if (localised) {
    english = value;
    english.replace(kLocaleTag, L"english");
    wanted.replace(kLocaleTag, stringw(localeName.c_str()));
  }
  if (deferPriority == kLoadAtOnce) {
    irr::video::ITexture* texture = plat::loadTextureFile(engine.driver, texturePath(wanted));
    if (texture == nullptr && localised)
      texture = plat::loadTextureFile(engine.driver, texturePath(english));
    if (texture != nullptr && layer < kLayers)
      material->setTexture(layer, texture);
    return texture;
  }
  if (engine.fileSystem == nullptr)
    return nullptr;
  stringc file = texturePath(wanted);
  // A deferred texture falls back to English only when the locale's file does not exist. When
  // neither file exists nothing is requested, and the layer keeps the error texture.
  if (!engine.fileSystem->existFile(file) && localised)
    file = texturePath(english);
  if (engine.fileSystem->existFile(file))
    requestTexture(deferPriority, file, material, static_cast<irr::u8>(layer), plat::getTextureLimit(engine.driver));
  return nullptr;
}

}  // namespace

// Both the link and the slot it points at may be null.
void showDescriptorLoadingText(const stringw& text) {
  if (descriptorLoadingScreen != nullptr && *descriptorLoadingScreen != nullptr)
    (*descriptorLoadingScreen)(text.c_str());
}

// Without a file system the path is only lower-cased, so two spellings of one file then count as
// different files.
stringc descriptorFileKey(const stringc& path) {
  stringc key = path;
  if (engine.fileSystem != nullptr)
    key = engine.fileSystem->getAbsolutePath(path);
  key.make_lower();
  return key;
}

// Files are compared by descriptorFileKey, so 'Data/A.txt' and 'data/a.txt' count as one file when
// both resolve to the same absolute path.
bool DescriptorIncludeStack::enter(const stringc& path) {
  if (files_.size() >= kMaxDescriptorIncludeDepth)
    return false;
  const stringc key = descriptorFileKey(path);
  for (irr::u32 i = 0; i < files_.size(); ++i)
    if (files_[i] == key)
      return false;
  files_.push_back(key);
  return true;
}

void DescriptorIncludeStack::leave() {
  if (files_.size() > 0)
    files_.erase(files_.size() - 1);
}

// Examples with side 256: '64' gives 64, '4x' gives 256 / 4 = 64, '3X' gives 85 with one pixel
// left over, and '300x' gives 0, which fails. Allowing at most 9 digits keeps the number within a
// u32.
bool parseAutoTileSize(const stringw& text, irr::u32 side, irr::u32& tileSize) {
  stringw number = text;
  const bool count = number.size() > 0 && (number[number.size() - 1] == L'x' || number[number.size() - 1] == L'X');
  if (count)
    number = number.subString(0, number.size() - 1);
  number.trim(" \t");
  if (!isWholeNumber(number) || number.size() > 9)
    return false;
  const auto n = static_cast<irr::u32>(stringToFloat(number));
  if (n == 0)
    return false;
  tileSize = count ? side / n : n;
  return tileSize > 0;
}

// Each file starts with mip-map creation on and records the texture limit, so '#makeMipMaps' and
// '#forceHighQTextures' hold only until the file ends. A file that cannot be read is logged and
// skipped, and mip-map creation is left on.
void loadMaterialDescriptors(const stringc& path) {
  MaterialReader reader;
  reader.path = path;
  reader.folder = engine.fileSystem != nullptr ? engine.fileSystem->getFileDir(path) : stringc(".");
  reader.base = reader.folder + "/../";

  irr::video::IVideoDriver* driver = engine.driver;
  if (driver != nullptr)
    driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, true);
  reader.keptLimit = plat::getTextureLimit(driver);
  reader.keptMipMaps = true;

  std::vector<NumberedLine> lines;
  if (!readNumberedDataFile(path, lines, kDataFileClean | kDataFileCutComments)) {
    if (errorsLogged())
      logError("Failed to load material descriptor file '%s'\n", path.c_str());
    return;
  }
  logInfo("Loading material descriptor file: %s\n", path.c_str());
  // The caller checked that the file is not open already (the outermost
  // file is always taken).
  const bool entered = materialFiles.enter(path);

  for (const NumberedLine& entry : lines) {
    stringw key;
    stringw value;
    // Directives are handled before the '#if' test, so that '#else' and '#end' can still close
    // unread levels. Key lines that do not split into a key and value, or that sit in unread
    // levels, are skipped silently.
    if (entry.text.size() > 0 && entry.text[0] == L'#') {
      reader.directive(entry);
      continue;
    }
    if (!splitKeyValue(entry.text, key, value))
      continue;
    if (!reader.reading())
      continue;
    reader.keyLine(entry, key, value);
  }

  // Pops only what was pushed. Levels still open at this point are discarded without a message.
  // keptMipMaps never changes, so the file that did the include finds mip maps on again
  // afterwards.
  if (entered)
    materialFiles.leave();
  plat::setTextureLimit(driver, reader.keptLimit);
  if (driver != nullptr)
    driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, reader.keptMipMaps);
}

void forgetSpriteBanks() {
  sessionBanks.clear();
  releasedBanks.clear();
  bankEnvironment = nullptr;
}

// Each bank is emptied but left in the environment, and moved to releasedBanks. The next session's
// SpriteBank of the same name then takes it up instead of failing with M040.
void releaseSessionSpriteBanks() {
  if (engine.gui != bankEnvironment) {
    // That environment is gone with its banks.
    sessionBanks.clear();
    releasedBanks.clear();
    return;
  }
  for (irr::gui::IGUISpriteBank* bank : sessionBanks) {
    bank->clear();
    releasedBanks.insert(bank);
  }
  sessionBanks.clear();
}
