#include "picture/exr_in.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfTileDescription.h>
#include <ImfVersion.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "picture/seekable.h"

namespace {

constexpr unsigned char EXR_MAGIC[4] = {0x76, 0x2F, 0x31, 0x01};

bool fnFail(std::string* pstrError, const std::string& strWhat) {
  *pstrError = strWhat;
  return false;
}

// The scan lines a block holds for each compression, from the format's
// definition: one for none, RLE and ZIPS, 16 for ZIP and PXR24, 32 for
// PIZ, B44 and DWAA, 256 for DWAB.
int fnLinesInBlock(Imf::Compression compression) {
  switch (compression) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
      return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
      return 32;
    case Imf::DWAB_COMPRESSION:
      return 256;
    default:
      return 1;
  }
}

// The longest attribute or type name the format allows, its 0 included.
constexpr int EXR_NAME_MAX = 256;
// The version field's flag of a file of several parts, each with a header.
constexpr std::uint32_t EXR_MULTIPART = 0x1000;

// Reads a name ended by 0 into *pstrName; false at the end of the file or
// past the longest name.
bool fnReadName(std::FILE* pFile, std::string* pstrName) {
  pstrName->clear();
  for (int i = 0; i < EXR_NAME_MAX; ++i) {
    const int iChar = getc_unlocked(pFile);
    if (iChar == EOF) return false;
    if (iChar == 0) return true;
    pstrName->push_back(static_cast<char>(iChar));
  }
  return false;
}

std::uint32_t fnLe32(const unsigned char* pb) {
  return pb[0] | (std::uint32_t{pb[1]} << 8) | (std::uint32_t{pb[2]} << 16) |
         (std::uint32_t{pb[3]} << 24);
}

// True when a channel list's entries (a name, its end byte and 16 bytes of
// type and sampling each) and its closing empty name end exactly at the
// end of its declared size: the library reads the list to its closing
// name whatever the size says, and would read on into the attributes after.
bool fnChannelListFills(const std::vector<unsigned char>& vbValue) {
  constexpr std::size_t EXR_CHANNEL_FIELDS = 16;
  std::size_t uAt = 0;
  while (uAt < vbValue.size() && vbValue[uAt] != 0) {
    while (uAt < vbValue.size() && vbValue[uAt] != 0) ++uAt;
    uAt += 1 + EXR_CHANNEL_FIELDS;
  }
  return uAt + 1 == vbValue.size();
}

// The size of a value of each type the library reads as fixed fields,
// whatever size the attribute declares; -1 for a type read by its size.
int fnFixedSize(const std::string& strType) {
  static const struct {
    const char* szType;
    int iSize;
  } aFixed[] = {{"box2i", 16},      {"box2f", 16},   {"chromaticities", 32},
                {"compression", 1}, {"double", 8},   {"envmap", 1},
                {"float", 4},       {"int", 4},      {"keycode", 28},
                {"lineOrder", 1},   {"m33f", 36},    {"m33d", 72},
                {"m44f", 64},       {"m44d", 128},   {"rational", 8},
                {"tiledesc", 9},    {"timecode", 8}, {"v2i", 8},
                {"v2f", 8},         {"v2d", 16},     {"v3i", 12},
                {"v3f", 12},        {"v3d", 24},     {"deepImageState", 1}};
  for (const auto& fixed : aFixed) {
    if (strType == fixed.szType) return fixed.iSize;
  }
  return -1;
}

// Walks the headers' attributes before the library reads them: the library
// allocates what an attribute's size (or a string vector's lengths, or a
// preview's sides) claims before it reads the bytes, so each is checked
// against what the file holds; and it reads a value of a fixed type by its
// fields, not by its size, so a size that differs would leave this walk
// and the library's at different places. "" when they fit, else the
// refusal.
std::string fnCheckAttributes(const SEEKABLE& seekable) {
  std::FILE* pFile = seekable.pFile;
  const std::string strCut = "the OpenEXR file ends early (truncated)";
  unsigned char abVersion[8];
  if (fseeko(pFile, seekable.llBase, SEEK_SET) != 0 ||
      std::fread(abVersion, 1, sizeof abVersion, pFile) != sizeof abVersion) {
    return strCut;
  }
  const bool fMultipart = (fnLe32(abVersion + 4) & EXR_MULTIPART) != 0;
  std::string strName;
  std::string strType;
  for (bool fHeaderStart = true;;) {
    if (!fnReadName(pFile, &strName)) return strCut;
    if (strName.empty()) {
      // The end of a header; a part's list of headers ends with an empty one.
      if (!fMultipart || fHeaderStart) return "";
      fHeaderStart = true;
      continue;
    }
    fHeaderStart = false;
    unsigned char abSize[4];
    if (!fnReadName(pFile, &strType) || std::fread(abSize, 1, 4, pFile) != 4) return strCut;
    const auto lSize = static_cast<std::int32_t>(fnLe32(abSize));
    const off_t llAt = ftello(pFile);
    if (lSize < 0 || llAt < 0 || lSize > seekable.llBase + seekable.llSize - llAt) return strCut;
    const int iFixed = fnFixedSize(strType);
    if (iFixed >= 0 && lSize != iFixed) {
      return "bad OpenEXR: a " + strType + " attribute of " + std::to_string(lSize) +
             " bytes, not " + std::to_string(iFixed);
    }
    if (strType == "idmanifest") {
      // This library reads 4 bytes past the size such a value declares.
      return "OpenEXR ID manifests are not read";
    }
    if (strType == "floatvector" && lSize % 4 != 0) {
      return "bad OpenEXR: a float vector of " + std::to_string(lSize) + " bytes";
    }
    std::vector<unsigned char> vbValue;
    const bool fRead = strType == "stringvector" || strType == "chlist" || strType == "preview";
    if (fRead) {
      vbValue.resize(static_cast<std::size_t>(lSize));
      if (std::fread(vbValue.data(), 1, vbValue.size(), pFile) != vbValue.size()) return strCut;
    } else if (fseeko(pFile, lSize, SEEK_CUR) != 0) {
      return strCut;
    }
    if (strType == "chlist" && !fnChannelListFills(vbValue)) {
      return "bad OpenEXR: a channel list that does not end where its size says";
    }
    if (strType == "preview") {
      // Its width and height, then 4 bytes a pixel.
      if (vbValue.size() < 8 || (vbValue.size() - 8) % 4 != 0 ||
          std::uint64_t{fnLe32(vbValue.data())} * fnLe32(vbValue.data() + 4) !=
              (vbValue.size() - 8) / 4) {
        return "bad OpenEXR: a preview whose size is not its pixels'";
      }
    }
    if (strType == "stringvector") {
      for (std::size_t uAt = 0; uAt < vbValue.size();) {
        if (vbValue.size() - uAt < 4) return "bad OpenEXR: a cut string vector";
        const std::uint32_t ulLength = fnLe32(vbValue.data() + uAt);
        uAt += 4;
        if (ulLength > vbValue.size() - uAt) return "bad OpenEXR: a cut string vector";
        uAt += ulLength;
      }
    }
  }
}

// The library reads through this: the seekable stream, its end noted.
class EXRSTREAM : public Imf::IStream {
 public:
  explicit EXRSTREAM(SEEKABLE* pSeekable)
      : Imf::IStream("OpenEXR"), seekable_(std::move(*pSeekable)) {}

  bool read(char ach[], int iBytes) override {
    const auto uBytes = static_cast<std::size_t>(std::max(iBytes, 0));
    if (std::fread(ach, 1, uBytes, seekable_.pFile) != uBytes) {
      fEnded_ = !std::ferror(seekable_.pFile);
      throw Iex::InputExc(fEnded_ ? "the file ends early" : "read error");
    }
    return static_cast<off_t>(tellg()) < seekable_.llSize;
  }
  std::uint64_t tellg() override {
    const off_t llAt = ftello(seekable_.pFile);
    return llAt < seekable_.llBase ? 0 : static_cast<std::uint64_t>(llAt - seekable_.llBase);
  }
  void seekg(std::uint64_t ullAt) override {
    if (ullAt > static_cast<std::uint64_t>(seekable_.llSize) ||
        fseeko(seekable_.pFile, seekable_.llBase + static_cast<off_t>(ullAt), SEEK_SET) != 0) {
      fEnded_ = true;
      throw Iex::InputExc("the file ends early");
    }
  }
  void clear() override { std::clearerr(seekable_.pFile); }

  // The library's error as one line.
  std::string fnFailure(const std::exception& error) const {
    if (fEnded_) return "the OpenEXR file ends early (truncated)";
    std::string strWhat = error.what();
    strWhat = strWhat.substr(0, strWhat.find('\n'));
    return "bad OpenEXR: " + (strWhat.empty() ? std::string("unknown error") : strWhat);
  }

 private:
  SEEKABLE seekable_;
  bool fEnded_ = false;
};

// A channel's name without its layer, in lower case.
std::string fnBaseName(const char* szName) {
  const char* szDot = std::strrchr(szName, '.');
  std::string strBase = szDot != nullptr ? szDot + 1 : szName;
  for (char& ch : strBase) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return strBase;
}

// The channel read: Y, else Z or depth, else R, else the first.
const char* fnChosenChannel(const Imf::ChannelList& channels) {
  const char* const aaszRanks[][2] = {{"y", "y"}, {"z", "depth"}, {"r", "r"}};
  for (const auto& aszRank : aaszRanks) {
    for (auto it = channels.begin(); it != channels.end(); ++it) {
      const std::string strBase = fnBaseName(it.name());
      if (strBase == aszRank[0] || strBase == aszRank[1]) return it.name();
    }
  }
  return channels.begin() != channels.end() ? channels.begin().name() : nullptr;
}

// The levels of a side of ullSize pixels, and the side of level iLevel, as
// the format defines them for each rounding of a mipmap or ripmap.
int fnLevelCount(std::uint64_t ullSize, bool fRoundUp) {
  int iLevels = 1;
  for (std::uint64_t ullSide = 1; fRoundUp ? ullSide < ullSize : ullSide * 2 <= ullSize;
       ullSide *= 2) {
    ++iLevels;
  }
  return iLevels;
}

std::uint64_t fnLevelSide(std::uint64_t ullSize, int iLevel, bool fRoundUp) {
  const std::uint64_t ullSide =
      fRoundUp ? (ullSize + (std::uint64_t{1} << iLevel) - 1) >> iLevel : ullSize >> iLevel;
  return std::max<std::uint64_t>(ullSide, 1);
}

// Tiles of ullTile along a side of ullSize over iLevels levels.
std::uint64_t fnTilesAlong(std::uint64_t ullSize, std::uint64_t ullTile, int iLevels,
                           bool fRoundUp) {
  std::uint64_t ullTiles = 0;
  for (int iLevel = 0; iLevel < iLevels; ++iLevel) {
    ullTiles += (fnLevelSide(ullSize, iLevel, fRoundUp) + ullTile - 1) / ullTile;
  }
  return ullTiles;
}

// The tiles of every level of a tiled part: its chunks.
std::uint64_t fnTileCount(std::uint64_t ullWidth, std::uint64_t ullHeight,
                          const Imf::TileDescription& tiles) {
  const bool fUp = tiles.roundingMode == Imf::ROUND_UP;
  switch (tiles.mode) {
    case Imf::MIPMAP_LEVELS: {
      const int iLevels = fnLevelCount(std::max(ullWidth, ullHeight), fUp);
      std::uint64_t ullTiles = 0;
      for (int iLevel = 0; iLevel < iLevels; ++iLevel) {
        ullTiles += fnTilesAlong(fnLevelSide(ullWidth, iLevel, fUp), tiles.xSize, 1, fUp) *
                    fnTilesAlong(fnLevelSide(ullHeight, iLevel, fUp), tiles.ySize, 1, fUp);
      }
      return ullTiles;
    }
    case Imf::RIPMAP_LEVELS:
      return fnTilesAlong(ullWidth, tiles.xSize, fnLevelCount(ullWidth, fUp), fUp) *
             fnTilesAlong(ullHeight, tiles.ySize, fnLevelCount(ullHeight, fUp), fUp);
    default:
      return fnTilesAlong(ullWidth, tiles.xSize, 1, fUp) *
             fnTilesAlong(ullHeight, tiles.ySize, 1, fUp);
  }
}

// Copies of a block of every channel that the library holds at once: its
// line or tile buffer, and its decompressor's output and work space (PIZ,
// the largest, took some 3.9 blocks for a 4000-wide file).
constexpr std::uint64_t EXR_BLOCK_COPIES = 4;

// True when the library reads the part of this header as tiles: by its
// type in a file of several parts, else by the version's flag (a tile
// description in a file of scan lines is not read).
bool fnIsTiled(const Imf::Header& header, int iVersion) {
  if (Imf::isMultiPart(iVersion)) return header.hasType() && header.type() == "tiledimage";
  return Imf::isTiled(iVersion);
}

// Reads every part's header as the library will, then checks what the
// library allocates from them when it opens the file, before it does: an
// offset table of 8 bytes a chunk for every part (which must then lie in
// the file), and the buffers of a block of rows, or of a tile and a row of
// tiles, of every channel (which must lie within the byte limit). "" when
// they fit, else the refusal. Throws the library's own refusals.
std::string fnCheckParts(EXRSTREAM* pStream, std::uint64_t ullFileSize, int iVersion,
                         const PICTURELIMITS& limits) {
  const bool fMultipart = Imf::isMultiPart(iVersion);
  std::uint64_t ullChunks = 0;
  pStream->seekg(8);  // the magic number and the version
  for (;;) {
    Imf::Header header;
    header.readFrom(*pStream, iVersion);
    if (fMultipart && header.readsNothing()) break;
    const bool fTiled = fnIsTiled(header, iVersion);
    header.sanityCheck(fTiled, fMultipart);
    const IMATH_NAMESPACE::Box2i window = header.dataWindow();
    const auto ullWidth = static_cast<std::uint64_t>(std::int64_t{window.max.x} - window.min.x + 1);
    const auto ullHeight =
        static_cast<std::uint64_t>(std::int64_t{window.max.y} - window.min.y + 1);
    std::uint64_t ullPixelBytes = 0;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
      ullPixelBytes += it.channel().type == Imf::HALF ? 2 : 4;
    }
    const auto ullLines = static_cast<std::uint64_t>(fnLinesInBlock(header.compression()));
    std::uint64_t ullBlock = ullWidth * ullLines;
    std::uint64_t ullPartChunks = (ullHeight + ullLines - 1) / ullLines;
    if (fTiled && header.hasTileDescription()) {
      // The library checks a tile's sides as signed numbers.
      const Imf::TileDescription& tiles = header.tileDescription();
      if (tiles.xSize == 0 || tiles.ySize == 0) return "bad OpenEXR: tiles without a size";
      if (tiles.xSize > limits.ulMaxSide || tiles.ySize > limits.ulMaxSide) {
        return fnSideLimit(limits.ulMaxSide);
      }
      ullBlock = std::max(ullBlock, std::max<std::uint64_t>(tiles.xSize, ullWidth) * tiles.ySize);
      ullPartChunks = fnTileCount(ullWidth, ullHeight, tiles);
    }
    if (header.hasChunkCount()) {
      if (header.chunkCount() < 0) return "bad OpenEXR: a negative chunk count";
      ullPartChunks = std::max<std::uint64_t>(ullPartChunks, header.chunkCount());
    }
    ullChunks += ullPartChunks;
    if (ullChunks > ullFileSize / 8) return "the OpenEXR file ends early (truncated)";
    if (ullPixelBytes > 0 && ullBlock > limits.ullMaxBytes / EXR_BLOCK_COPIES / ullPixelBytes) {
      return "an OpenEXR block of rows this large needs more than " +
             std::to_string(limits.ullMaxBytes) + " bytes";
    }
    if (!fMultipart) break;
  }
  if (ullChunks * 8 > ullFileSize - pStream->tellg()) {
    return "the OpenEXR file ends early (truncated)";
  }
  return "";
}

// The coordinates from iFrom to iTo that are multiples of iStep (a
// channel's sampling).
std::uint64_t fnSampled(int iFrom, int iTo, int iStep) {
  const auto fnFloorDiv = [](std::int64_t llA, std::int64_t llB) {
    return llA >= 0 ? llA / llB : -((-llA + llB - 1) / llB);
  };
  const std::int64_t llCount =
      fnFloorDiv(iTo, iStep) - fnFloorDiv(std::int64_t{iFrom} + iStep - 1, iStep) + 1;
  return llCount > 0 ? static_cast<std::uint64_t>(llCount) : 0;
}

// The bytes the pixels of every channel take from column iX0 to iX1 and
// row iY0 to iY1, as the library lays a decoded block out.
std::uint64_t fnDecodedBytes(const Imf::ChannelList& channels, int iX0, int iX1, int iY0, int iY1) {
  std::uint64_t ullBytes = 0;
  for (auto it = channels.begin(); it != channels.end(); ++it) {
    const Imf::Channel& channel = it.channel();
    const std::uint64_t ullSample = channel.type == Imf::HALF ? 2 : 4;
    ullBytes +=
        fnSampled(iX0, iX1, channel.xSampling) * fnSampled(iY0, iY1, channel.ySampling) * ullSample;
  }
  return ullBytes;
}

// At least ullWant bytes are coded in the RLE data: a count of -n and n
// bytes as they are, or a count of n and a byte repeated n + 1 times. A
// run past the data's end counts nothing.
bool fnRleHolds(const unsigned char* pb, std::size_t uSize, std::uint64_t ullWant) {
  std::uint64_t ullHeld = 0;
  for (std::size_t uAt = 0; uAt < uSize && ullHeld < ullWant;) {
    const int iCount = static_cast<signed char>(pb[uAt++]);
    const std::size_t uTake = iCount < 0 ? static_cast<std::size_t>(-iCount) : 1;
    if (uTake > uSize - uAt) break;
    ullHeld += iCount < 0 ? uTake : static_cast<std::uint64_t>(iCount) + 1;
    uAt += uTake;
  }
  return ullHeld >= ullWant;
}

// At least ullWant bytes inflate from the zlib data.
bool fnZipHolds(const unsigned char* pb, std::size_t uSize, std::uint64_t ullWant) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<unsigned char*>(pb);
  stream.avail_in = static_cast<uInt>(uSize);
  unsigned char abScratch[1 << 14];
  int iStatus = Z_OK;
  while (stream.total_out < ullWant && iStatus == Z_OK) {
    stream.next_out = abScratch;
    stream.avail_out = sizeof abScratch;
    iStatus = inflate(&stream, Z_NO_FLUSH);
  }
  const bool fHolds = stream.total_out >= ullWant;
  inflateEnd(&stream);
  return fHolds;
}

// True when a block's stored data of uSize bytes gives its ullWant bytes of
// pixels. The library decodes a block shorter than its pixels and copies
// all of them from its buffer, whose end the data did not reach, when the
// compression is none, RLE or ZIP (the others check their length
// themselves, once they have any data); data as long as the pixels is taken
// as they are.
bool fnBlockIsWhole(Imf::Compression compression, const char* pcData, int iSize,
                    std::uint64_t ullWant) {
  const auto uSize = static_cast<std::size_t>(std::max(iSize, 0));
  if (uSize >= ullWant) return true;
  // No data gives no pixels, whatever the compression (B44 and the others
  // decode an empty block to nothing and the library copies its buffer).
  if (uSize == 0) return false;
  const auto* pb = reinterpret_cast<const unsigned char*>(pcData);
  switch (compression) {
    case Imf::NO_COMPRESSION:
      return false;
    case Imf::RLE_COMPRESSION:
      return fnRleHolds(pb, uSize, ullWant);
    case Imf::ZIPS_COMPRESSION:
    case Imf::ZIP_COMPRESSION:
      return fnZipHolds(pb, uSize, ullWant);
    default:
      return true;
  }
}

class EXRSOURCE : public ROWSOURCE {
 public:
  EXRSOURCE(std::unique_ptr<EXRSTREAM> pStream, std::unique_ptr<Imf::InputFile> pFile,
            std::string strChannel, bool fTiled, int iBandRows)
      : pStream_(std::move(pStream)),
        pFile_(std::move(pFile)),
        strChannel_(std::move(strChannel)),
        window_(pFile_->header().dataWindow()),
        fTiled_(fTiled),
        iBandRows_(iBandRows),
        uWidth_(static_cast<std::size_t>(window_.max.x - window_.min.x) + 1),
        vflBand_(uWidth_ * static_cast<std::size_t>(iBandRows)) {}

  const unsigned char* fnNextRow(unsigned char*, std::string* pstrError) override {
    const int iY = window_.min.y + static_cast<int>(ulRow_++);
    if (!fLoaded_ || iY >= iBandStart_ + iBandRows_) {
      iBandStart_ = window_.min.y + (iY - window_.min.y) / iBandRows_ * iBandRows_;
      const int iBandEnd = std::min(iBandStart_ + iBandRows_ - 1, window_.max.y);
      fLoaded_ = true;
      try {
        Imf::FrameBuffer frame;
        frame.insert(strChannel_, Imf::Slice::Make(Imf::FLOAT, vflBand_.data(),
                                                   IMATH_NAMESPACE::V2i(window_.min.x, iBandStart_),
                                                   static_cast<std::int64_t>(uWidth_),
                                                   iBandEnd - iBandStart_ + 1, sizeof(float),
                                                   uWidth_ * sizeof(float)));
        pFile_->setFrameBuffer(frame);
        if (!fnBandIsWhole(iBandEnd)) {
          fnFail(pstrError, "bad OpenEXR: a block of its pixels decodes short");
          return nullptr;
        }
        pFile_->readPixels(iBandStart_, iBandEnd);
      } catch (const std::exception& error) {
        fnFail(pstrError, pStream_->fnFailure(error));
        return nullptr;
      }
    }
    const std::size_t uAt = static_cast<std::size_t>(iY - iBandStart_) * uWidth_;
    return reinterpret_cast<const unsigned char*>(vflBand_.data() + uAt);
  }

 private:
  // True when every block of the band from iBandStart_ to iBandEnd, its
  // scan lines or its row of tiles, decodes to all its pixels. Throws the
  // library's errors.
  bool fnBandIsWhole(int iBandEnd) {
    const Imf::Header& header = pFile_->header();
    const Imf::Compression compression = header.compression();
    const Imf::ChannelList& channels = header.channels();
    const char* pcData = nullptr;
    int iSize = 0;
    if (!fTiled_) {
      pFile_->rawPixelData(iBandStart_, pcData, iSize);
      return fnBlockIsWhole(
          compression, pcData, iSize,
          fnDecodedBytes(channels, window_.min.x, window_.max.x, iBandStart_, iBandEnd));
    }
    const int iTileWidth = static_cast<int>(header.tileDescription().xSize);
    int iTileY = (iBandStart_ - window_.min.y) / iBandRows_;
    for (int iX0 = window_.min.x; iX0 <= window_.max.x; iX0 += iTileWidth) {
      int iTileX = (iX0 - window_.min.x) / iTileWidth;
      int iLevelX = 0;
      int iLevelY = 0;
      pFile_->rawTileData(iTileX, iTileY, iLevelX, iLevelY, pcData, iSize);
      const int iX1 = std::min(iX0 + iTileWidth - 1, window_.max.x);
      if (!fnBlockIsWhole(compression, pcData, iSize,
                          fnDecodedBytes(channels, iX0, iX1, iBandStart_, iBandEnd))) {
        return false;
      }
    }
    return true;
  }

  std::unique_ptr<EXRSTREAM> pStream_;  // outlives the file that reads through it
  std::unique_ptr<Imf::InputFile> pFile_;
  std::string strChannel_;
  IMATH_NAMESPACE::Box2i window_;
  bool fTiled_;  // read as tiles, a row of them a band
  int iBandRows_;
  std::size_t uWidth_;
  std::vector<float> vflBand_;  // a band of rows of the channel
  int iBandStart_ = 0;
  bool fLoaded_ = false;
  std::uint32_t ulRow_ = 0;
};

}  // namespace

bool fnOpenExrImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                    std::string* pstrError) {
  unsigned char abMagic[4] = {};
  const std::size_t uMagic = std::fread(abMagic, 1, sizeof abMagic, pFile);
  if (uMagic != sizeof abMagic || std::memcmp(abMagic, EXR_MAGIC, sizeof abMagic) != 0) {
    return fnFail(pstrError, std::ferror(pFile) ? "read error" : fnNotAPicture());
  }
  SEEKABLE seekable;
  if (!fnSeekable(pFile, abMagic, uMagic, limits.ullMaxCopy, &seekable, pstrError)) return false;
  if (const std::string strBad = fnCheckAttributes(seekable); !strBad.empty()) {
    return fnFail(pstrError, strBad);
  }
  unsigned char abVersion[4];
  if (fseeko(seekable.pFile, seekable.llBase + 4, SEEK_SET) != 0 ||
      std::fread(abVersion, 1, sizeof abVersion, seekable.pFile) != sizeof abVersion) {
    return fnFail(pstrError, "read error");
  }
  const auto iVersion = static_cast<int>(fnLe32(abVersion));
  const auto ullFileSize = static_cast<std::uint64_t>(seekable.llSize);
  auto pStream = std::make_unique<EXRSTREAM>(&seekable);

  // The library's limits are its own globals: set before each file.
  const int iMaxSide =
      static_cast<int>(std::min<std::uint32_t>(limits.ulMaxSide, std::numeric_limits<int>::max()));
  Imf::Header::setMaxImageSize(iMaxSide, iMaxSide);
  Imf::Header::setMaxTileSize(iMaxSide, iMaxSide);
  std::unique_ptr<Imf::InputFile> pInput;
  std::string strChannel;
  int iBandRows = 1;
  bool fTiled = false;
  try {
    const std::string strBad = fnCheckParts(pStream.get(), ullFileSize, iVersion, limits);
    if (!strBad.empty()) return fnFail(pstrError, strBad);
    pStream->seekg(0);
    pInput = std::make_unique<Imf::InputFile>(*pStream, 0);
    const Imf::Header& header = pInput->header();
    const char* szChannel = fnChosenChannel(header.channels());
    if (szChannel == nullptr) return fnFail(pstrError, "bad OpenEXR: it has no channel");
    strChannel = szChannel;
    const Imf::Channel& channel = *header.channels().findChannel(szChannel);
    if (channel.xSampling != 1 || channel.ySampling != 1) {
      return fnFail(pstrError,
                    "OpenEXR channel " + strChannel + " is subsampled, which is not read");
    }
    fTiled = fnIsTiled(header, iVersion);
    iBandRows = fTiled ? static_cast<int>(header.tileDescription().ySize)
                       : fnLinesInBlock(header.compression());
  } catch (const std::exception& error) {
    // The library's own refusal of a picture or tile past the largest side.
    if (std::strstr(error.what(), "exceeds the maximum") != nullptr) {
      return fnFail(pstrError, fnSideLimit(limits.ulMaxSide));
    }
    return fnFail(pstrError, pStream->fnFailure(error));
  }
  const IMATH_NAMESPACE::Box2i window = pInput->header().dataWindow();
  const std::int64_t llWidth = std::int64_t{window.max.x} - window.min.x + 1;
  const std::int64_t llHeight = std::int64_t{window.max.y} - window.min.y + 1;
  if (llWidth < 1 || llHeight < 1) return fnFail(pstrError, "bad OpenEXR: no pixels");
  if (llWidth > limits.ulMaxSide || llHeight > limits.ulMaxSide) {
    return fnFail(pstrError, fnSideLimit(limits.ulMaxSide));
  }
  iBandRows = static_cast<int>(std::clamp<std::int64_t>(iBandRows, 1, llHeight));
  const std::uint64_t ullBand =
      static_cast<std::uint64_t>(llWidth) * sizeof(float) * static_cast<std::uint64_t>(iBandRows);
  if (ullBand > limits.ullMaxBytes) {
    return fnFail(pstrError, "an OpenEXR block of rows this large needs more than " +
                                 std::to_string(limits.ullMaxBytes) + " bytes");
  }

  pImage->szFormat = "OpenEXR";
  pImage->ulWidth = static_cast<std::uint32_t>(llWidth);
  pImage->ulHeight = static_cast<std::uint32_t>(llHeight);
  pImage->fFloat = true;
  pImage->iChannels = 1;
  pImage->iBitDepth = 32;
  pImage->ulMaxval = 65535;
  pImage->uRowBytes = static_cast<std::size_t>(llWidth) * sizeof(float);
  pImage->pSource = std::make_unique<EXRSOURCE>(std::move(pStream), std::move(pInput), strChannel,
                                                fTiled, iBandRows);
  return true;
}
