// Graphics importers and exporters.
#include "platform/ui/images/images_graphics.h"

#include "platform/core/mac_errors.h"
#include "platform/movie/exporters.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"
#include "platform/movie/decompression.h"
#include "platform/movie/movie_model.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/ui/images/images.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Files larger than this are not taken for still images.
constexpr UInt64 kMaxImageFileSize = UInt64(1) << 30;

// Each supported file type has one row here, shared by importer and exporter registration. Each
// component gets a pointer to its row as refCon, so an open instance reads its subtype, codec,
// name and extension from it.
struct FormatSpec {
  OSType fileType;     // subtype of the importer and exporter
  OSType codecType;    // codec of the description an importer gives
  OSType extension;    // file name extension code
  const char *name;
  // exporter: whether an exporter is registered for the type as well as an importer.
  bool exporter;
};

// The QuickTime Image row has codecType 0, so FormatOfCodec never matches it; its codec comes from
// the description stored in the file. GIF has no exporter.
const FormatSpec kFormats[] = {
    {kQTFileTypeQuickTimeImage, 0, 'qtif', "QuickTime Image", true},
    {kQTFileTypePNG, 'png ', 'png ', "PNG", true},
    {kQTFileTypeJPEG, 'jpeg', 'jpg ', "JPEG", true},
    {kQTFileTypeTIFF, 'tiff', 'tif ', "TIFF", true},
    {kQTFileTypeBMP, 'bmp ', 'bmp ', "BMP", true},
    {kQTFileTypeGIF, 'gif ', 'gif ', "GIF", false},
};
// Image files get the creator of the platform's picture viewer, as the toolbox gave them.
constexpr OSType kImageFileCreator = 'ogle';

// Finds the row whose codec PL_ImageDecodeData can decode directly. Rows with codecType 0 are
// skipped, so a description with cType 0 matches nothing.
const FormatSpec *FormatOfCodec(OSType codecType) {
  for (const FormatSpec &f : kFormats)
    if (f.codecType != 0 && f.codecType == codecType) return &f;
  return nullptr;
}

// Per-instance importer state, created by OpenImporter and deleted by CloseImporter. The
// description is kept in native form, and dataOffset and dataSize locate the compressed image
// inside bytes. For formats other than QuickTime image files, that image is the whole of bytes.
struct ImporterState {
  const FormatSpec *format = nullptr;
  std::vector<UInt8> bytes;        // the whole file or handle
  std::vector<UInt8> description;  // native image description
  size_t dataOffset = 0, dataSize = 0;
  Handle dataRef = nullptr;
  OSType dataRefType = 0;
  // natural is always (0, 0, height, width) from the description. bounds is the drawing
  // destination and picture frame, and source is the part of the image used; both start equal to
  // natural.
  Rect natural{}, bounds{}, source{};
  CGrafPtr port = nullptr;
  SInt32 graphicsMode = 0;
  GWorldPtr decoded = nullptr;     // made on first use
};

enum class Input { none, pixMap, picture, compressed };

// Per-instance exporter state. input tells which input fields are current, and the last SetInput
// call wins. At most one of outDataRef and outHandle is set at a time, since each output setter
// clears the other.
struct ExporterState {
  const FormatSpec *format = nullptr;
  Input input = Input::none;
  PixMapHandle pixMap = nullptr;
  PicHandle picture = nullptr;
  // desc, pixMap and picture are the caller's handles, kept without copying, so they must stay
  // valid until the export.
  ImageDescriptionHandle desc = nullptr;
  Handle inDataRef = nullptr;  // borrowed
  OSType inDataRefType = 0;
  const UInt8 *inPtr = nullptr;
  UInt32 inSize = 0;
  Handle inHandle = nullptr;
  Handle outDataRef = nullptr;  // a copy, owned
  OSType outDataRefType = 0;
  Handle outHandle = nullptr;   // borrowed
  Boolean dontRecompress = false;
  CodecQ quality = codecNormalQuality;
};

// ---- Reading data references ----

OSStatus ReadPath(const std::string &path, std::vector<UInt8> *bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PL_OSStatusFromErrno(errno);
  struct stat st {};
  OSStatus err = fstat(fd, &st) == 0 ? noErr : PL_OSStatusFromErrno(errno);
  // A directory gives notAFileErr, and a file above kMaxImageFileSize gives memFullErr before
  // anything is allocated. The descriptor is closed on every path that opened it.
  if (err == noErr && S_ISDIR(st.st_mode)) err = notAFileErr;
  if (err == noErr && UInt64(st.st_size) > kMaxImageFileSize) err = memFullErr;
  if (err == noErr) {
    bytes->resize(size_t(st.st_size));
    err = PL_ReadFully(fd, 0, bytes->data(), bytes->size());
  }
  close(fd);
  return err;
}

// A handle data reference holds the handle itself first.
OSStatus HandleOfDataRef(Handle dataRef, Handle *h) {
  // The handle is copied out of the reference's bytes with memcpy. A reference shorter than a
  // handle, or one that holds null, gives paramErr.
  if (dataRef == nullptr || *dataRef == nullptr || GetHandleSize(dataRef) < Size(sizeof(Handle))) return paramErr;
  std::memcpy(h, *dataRef, sizeof(Handle));
  return *h != nullptr ? noErr : paramErr;
}

OSStatus ReadDataRef(Handle dataRef, OSType dataRefType, std::vector<UInt8> *bytes) {
  bytes->clear();
  // Handle references are read straight from memory; every other type is turned into a path and
  // read as a file. An empty handle gives an empty vector and noErr.
  if (dataRefType == HandleDataHandlerSubType) {
    Handle h = nullptr;
    OSStatus err = HandleOfDataRef(dataRef, &h);
    if (err != noErr) return err;
    Size size = GetHandleSize(h);
    if (size > 0) bytes->assign(reinterpret_cast<const UInt8 *>(*h), reinterpret_cast<const UInt8 *>(*h) + size);
    return noErr;
  }
  std::string path;
  OSStatus err = PL_DataReferenceToPath(dataRef, dataRefType, &path);
  if (err != noErr) return err;
  return ReadPath(path, bytes);
}

// ---- QuickTime image files ----

// Finds 'idsc' and 'idat' among the top-level atoms; codecBadDataErr when either is missing or damaged.
OSStatus ParseQuickTimeImage(const std::vector<UInt8> &bytes, std::vector<UInt8> *description, size_t *dataOffset,
                             size_t *dataSize) {
  bool haveDesc = false, haveData = false;
  size_t offset = 0;
  // Walks the top-level atoms. When fewer than 8 bytes are left, the walk ends and those bytes are
  // ignored.
  while (offset + 8 <= bytes.size()) {
    UInt64 size = PL_GetBE32(&bytes[offset]);
    OSType type = PL_GetBE32(&bytes[offset + 4]);
    size_t header = 8;
    // A size of 1 means a 64-bit size follows the type; a size of 0 means the atom runs to the end
    // of the data.
    if (size == 1) {
      if (offset + 16 > bytes.size()) return codecBadDataErr;
      size = PL_GetBE64(&bytes[offset + 8]);
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - offset;
    }
    // The size is compared against the bytes remaining rather than added to offset, so a huge
    // 64-bit size cannot wrap around. Example: with 100 bytes, an atom at 40 claiming 80 fails,
    // since only 60 remain.
    if (size < header || size > bytes.size() - offset) return codecBadDataErr;
    const UInt8 *payload = &bytes[offset + header];
    size_t payloadSize = size_t(size) - header;
    // Only the first 'idsc' and the first 'idat' count; later ones are skipped.
    if (type == 'idsc' && !haveDesc) {
      if (payloadSize < 8) return codecBadDataErr;
      UInt32 idSize = PL_GetBE32(payload);
      // The stored description begins with its own size and codec, 8 bytes together, so the entry
      // handed on is payload + 8 with idSize - 8 bytes. idSize must be at least 86 and fit inside
      // the atom.
      if (idSize < 86 || idSize > payloadSize) return codecBadDataErr;
      if (PL_DescriptionFromStored(VideoMediaType, PL_GetBE32(payload + 4), payload + 8, idSize - 8, description) !=
          noErr)
        return codecBadDataErr;
      haveDesc = true;
    } else if (type == 'idat' && !haveData) {
      *dataOffset = offset + header;
      *dataSize = payloadSize;
      haveData = true;
    }
    // The image data is not copied: dataOffset points past the 'idat' header into bytes.
    offset += size_t(size);
  }
  if (!haveDesc || !haveData) return codecBadDataErr;
  // Width and height are checked here, so an importer's natural bounds are never empty.
  ImageDescription d;
  std::memcpy(&d, description->data(), sizeof(d));
  if (d.width <= 0 || d.height <= 0) return codecBadDataErr;
  return noErr;
}

// The file holds 'idsc' then 'idat', the layout ParseQuickTimeImage reads back. storedDescription
// must already be in the form StoredDescription makes.
std::vector<UInt8> QuickTimeImageFile(const std::vector<UInt8> &storedDescription, const UInt8 *data, size_t size) {
  PL_AtomWriter w;
  w.Begin('idsc');
  w.PutBytes(storedDescription.data(), storedDescription.size());
  w.End();
  w.Begin('idat');
  w.PutBytes(data, size);
  w.End();
  return w.bytes;
}

// The native description of an image of this codec and size.
std::vector<UInt8> MakeDescription(OSType codecType, SInt32 width, SInt32 height, SInt16 depth, size_t dataSize,
                                   const char *name) {
  // The description is zero-initialised, so every field not set below is 0.
  ImageDescription d{};
  d.idSize = sizeof(ImageDescription);
  d.cType = codecType;
  d.width = SInt16(width);
  d.height = SInt16(height);
  // Both resolutions are 72 in 16.16 fixed point.
  d.hRes = d.vRes = 72 << 16;
  // The clamp keeps a larger size from turning negative in the SInt32 field.
  d.dataSize = SInt32(std::min<size_t>(dataSize, 0x7FFFFFFF));
  d.frameCount = 1;
  // name is a Pascal string: a length byte, then at most 31 characters, with longer names cut.
  size_t n = std::min<size_t>(std::strlen(name), 31);
  d.name[0] = UInt8(n);
  std::memcpy(d.name + 1, name, n);
  d.depth = depth;
  d.clutID = -1;
  std::vector<UInt8> out(sizeof(d));
  std::memcpy(out.data(), &d, sizeof(d));
  return out;
}

// The stored form of a native description: the 'idsc' payload, size and codec first.
OSStatus StoredDescription(const std::vector<UInt8> &native, std::vector<UInt8> *stored) {
  OSType format = 0;
  std::vector<UInt8> entry;
  OSStatus err = PL_DescriptionToStored(VideoMediaType, native, &format, &entry);
  if (err != noErr) return err;
  // Example: a 78-byte entry gives a stored description that starts with 86 and the format code,
  // followed by the 78 bytes; ParseQuickTimeImage reads that 86 back as idSize.
  stored->assign(8, 0);
  PL_PutBE32(stored->data(), UInt32(entry.size() + 8));
  PL_PutBE32(stored->data() + 4, format);
  stored->insert(stored->end(), entry.begin(), entry.end());
  return noErr;
}

// ---- Component glue ----

OSErr OpenImporter(const void *refCon, void **storage) {
  // refCon is the kFormats row this component was registered with in RegisterGraphicsComponents.
  auto *state = new ImporterState;
  state->format = static_cast<const FormatSpec *>(refCon);
  *storage = state;
  return noErr;
}
void CloseImporter(void *storage) {
  auto *state = static_cast<ImporterState *>(storage);
  // Frees the cached decode and the importer's own copy of the data reference; the file bytes go
  // with the state.
  DisposeGWorld(state->decoded);
  if (state->dataRef != nullptr) DisposeHandle(state->dataRef);
  delete state;
}
OSErr OpenExporter(const void *refCon, void **storage) {
  auto *state = new ExporterState;
  state->format = static_cast<const FormatSpec *>(refCon);
  *storage = state;
  return noErr;
}
void CloseExporter(void *storage) {
  auto *state = static_cast<ExporterState *>(storage);
  // Only outDataRef is owned here; outHandle, the input handles and the pixel maps belong to the
  // caller and are left alone.
  if (state->outDataRef != nullptr) DisposeHandle(state->outDataRef);
  delete state;
}
const PL_ComponentFuncs kImporterFuncs = {OpenImporter, CloseImporter, nullptr, 0, nullptr, nullptr, nullptr};
const PL_ComponentFuncs kExporterFuncs = {OpenExporter, CloseExporter, nullptr, 0, nullptr, nullptr, nullptr};

// Registers an importer for every row and an exporter for each row with exporter set, passing &f
// as refCon. The rows are static, so those pointers stay valid.
void RegisterGraphicsComponents() {
  for (const FormatSpec &f : kFormats) {
    PL_ComponentDefinition importer{{GraphicsImporterComponentType, f.fileType, kAppleManufacturer, 0, 0},
                                    f.name, f.name, &kImporterFuncs, &f};
    PL_RegisterComponent(&importer, nullptr);
    if (!f.exporter) continue;
    PL_ComponentDefinition exporter{{GraphicsExporterComponentType, f.fileType, kAppleManufacturer, 0, 0},
                                    f.name, f.name, &kExporterFuncs, &f};
    PL_RegisterComponent(&exporter, nullptr);
  }
}
// Constructing this object hands RegisterGraphicsComponents to the component registrar.
const PL_ComponentRegistrar gRegistrar(RegisterGraphicsComponents);

// Gives null when ci is not an instance of this component type, which every entry point reports as
// badComponentInstance.
ImporterState *ImporterOf(ComponentInstance ci) {
  return static_cast<ImporterState *>(PL_GetComponentInstanceStorage(ci, GraphicsImporterComponentType));
}
ExporterState *ExporterOf(ComponentInstance ci) {
  return static_cast<ExporterState *>(PL_GetComponentInstanceStorage(ci, GraphicsExporterComponentType));
}

// inner must be non-empty as well as contained.
bool RectInside(const Rect &inner, const Rect &outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
}

// Decodes once and caches the world in state->decoded, which later calls reuse; the state keeps
// ownership of the world. The description goes into a temporary handle only because
// PL_DecodeImageData takes a handle.
OSStatus Decoded(ImporterState *state, GWorldPtr *world) {
  if (state->decoded == nullptr) {
    ImageDescriptionHandle desc = nullptr;
    OSStatus err = PtrToHand(state->description.data(), reinterpret_cast<Handle *>(&desc),
                             Size(state->description.size()));
    if (err != noErr) return err;
    err = PL_DecodeImageData(desc, state->bytes.data() + state->dataOffset, state->dataSize, &state->decoded);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    if (err != noErr) return err;
    // The data must agree with the size its description claims.
    Rect r{};
    GetPortBounds(state->decoded, &r);
    // natural starts at (0, 0), so its right and bottom are the width and height the description
    // promised. A mismatch discards the decode, so the next call decodes again.
    if (r.right - r.left != state->natural.right || r.bottom - r.top != state->natural.bottom) {
      DisposeGWorld(state->decoded);
      state->decoded = nullptr;
      return codecBadDataErr;
    }
  }
  *world = state->decoded;
  return noErr;
}

OSStatus WriteOutput(ExporterState *state, const std::vector<UInt8> &bytes) {
  // A handle output is resized to the exact file size, and MemError is checked right after
  // SetHandleSize.
  if (state->outHandle != nullptr) {
    SetHandleSize(state->outHandle, Size(bytes.size()));
    if (MemError() != noErr) return MemError();
    if (!bytes.empty()) std::memcpy(*state->outHandle, bytes.data(), bytes.size());
    return noErr;
  }
  std::string path;
  OSStatus err = PL_DataReferenceToPath(state->outDataRef, state->outDataRefType, &path);
  if (err != noErr) return err;
  // The file is created or truncated with mode 0644. A failed write or close removes it, so no
  // partial file is left.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return PL_OSStatusFromErrno(errno);
  err = PL_WriteFully(fd, 0, bytes.data(), bytes.size());
  // A close error is reported only when the write itself succeeded.
  if (close(fd) != 0 && err == noErr) err = PL_OSStatusFromErrno(errno);
  if (err != noErr) unlink(path.c_str());
  return err;
}

}  // namespace

// The description picks one of three paths. A codec listed in kFormats goes through
// PL_ImageDecodeData, which never sees the description's size. Uncompressed 'raw ' at depth 32 or
// 24 is copied here. Anything else goes to the decompressors, writing into a new ARGB world.
OSStatus PL_DecodeImageData(ImageDescriptionHandle desc, const void *data, size_t size, GWorldPtr *argbWorld) {
  if (argbWorld == nullptr) return paramErr;
  *argbWorld = nullptr;
  if (desc == nullptr || *desc == nullptr || GetHandleSize(reinterpret_cast<Handle>(desc)) < Size(sizeof(ImageDescription)) ||
      (data == nullptr && size > 0))
    return paramErr;
  const ImageDescription d = **desc;
  if (FormatOfCodec(d.cType) != nullptr) return PL_ImageDecodeData(data, size, argbWorld);
  if (d.cType != 'raw ' || (d.depth != 32 && d.depth != 24)) {
    // Any other codec the decompressors know.
    if (d.width <= 0 || d.height <= 0) return codecBadDataErr;
    Rect bounds{0, 0, d.height, d.width};
    GWorldPtr world = nullptr;
    OSStatus err = QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    if (err != noErr) return err;
    // On failure the new world is disposed and *argbWorld stays null.
    err = PL_DecompressImageWithSize(data, size, desc, GetGWorldPixMap(world), nullptr, nullptr);
    if (err != noErr) {
      DisposeGWorld(world);
      return err;
    }
    *argbWorld = world;
    return noErr;
  }
  if (d.width <= 0 || d.height <= 0) return codecBadDataErr;
  const size_t bytesPerPixel = d.depth / 8;
  const size_t rowBytes = size_t(d.width) * bytesPerPixel;
  // The data must hold at least height full rows.
  if (size < rowBytes * size_t(d.height)) return codecBadDataErr;
  // Uncompressed rows may be padded; the padding follows from the data size.
  const size_t stride = size / size_t(d.height) >= rowBytes ? size / size_t(d.height) : rowBytes;
  Rect bounds{0, 0, d.height, d.width};
  GWorldPtr world = nullptr;
  OSStatus err = QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
  if (err != noErr) return err;
  PixMapHandle pm = GetGWorldPixMap(world);
  UInt8 *base = reinterpret_cast<UInt8 *>(GetPixBaseAddr(pm));
  const SInt32 dstRowBytes = GetPixRowBytes(pm);
  const UInt8 *src = static_cast<const UInt8 *>(data);
  for (SInt32 y = 0; y < d.height; ++y) {
    const UInt8 *s = src + size_t(y) * stride;
    UInt8 *t = base + size_t(y) * size_t(dstRowBytes);
    // 32-bit rows are copied as they are, so the data must already be in A, R, G, B order. 24-bit
    // pixels get an opaque alpha placed before their three bytes.
    if (d.depth == 32) {
      std::memcpy(t, s, rowBytes);
    } else {
      for (SInt32 x = 0; x < d.width; ++x) {
        t[4 * x] = 0xFF;
        std::memcpy(t + 4 * x + 1, s + 3 * x, 3);
      }
    }
  }
  *argbWorld = world;
  return noErr;
}

// ---- Importers ----

OSErr GetGraphicsImporterForDataRefWithFlags(Handle dataRef, OSType dataRefType, ComponentInstance *gi, SInt32 flags) {
  (void)flags;
  if (gi == nullptr) return paramErr;
  *gi = nullptr;
  // The whole data reference is read into memory and kept by the importer. The file type is
  // sniffed from the bytes, not from the reference's name or type.
  std::vector<UInt8> bytes;
  OSStatus err = ReadDataRef(dataRef, dataRefType, &bytes);
  if (err != noErr) return OSErr(err);
  OSType fileType = PL_ImageFileTypeOfData(bytes.data(), bytes.size());
  if (fileType == 0) return noCodecErr;
  // Components are looked up by the sniffed subtype alone; the manufacturer, flags and mask fields
  // are 0.
  ComponentDescription looking{GraphicsImporterComponentType, fileType, 0, 0, 0};
  Component c = FindNextComponent(nullptr, &looking);
  if (c == nullptr) return noCodecErr;
  ComponentInstance instance = nullptr;
  err = OpenAComponent(c, &instance);
  if (err != noErr) return OSErr(err);
  ImporterState *state = ImporterOf(instance);
  state->bytes = std::move(bytes);
  // QuickTime image files carry their own description. Other formats get one built from the
  // header's size, at depth 32, with the whole file as the image data.
  if (fileType == kQTFileTypeQuickTimeImage) {
    err = ParseQuickTimeImage(state->bytes, &state->description, &state->dataOffset, &state->dataSize);
  } else {
    SInt32 width = 0, height = 0;
    err = PL_ImageDataSize(state->bytes.data(), state->bytes.size(), &width, &height);
    if (err == noErr) {
      state->description = MakeDescription(state->format->codecType, width, height, 32, state->bytes.size(),
                                           state->format->name);
      state->dataOffset = 0;
      state->dataSize = state->bytes.size();
    }
  }
  if (err == noErr) {
    // The importer keeps its own copy of the data reference. CloseImporter frees it, and
    // GraphicsImportGetDataReference hands out a further copy.
    Handle copy = dataRef;
    err = HandToHand(&copy);
    if (err == noErr) {
      state->dataRef = copy;
      state->dataRefType = dataRefType;
    }
  }
  // Closing the instance on failure frees its state and bytes, and *gi stays null.
  if (err != noErr) {
    CloseComponent(instance);
    return OSErr(err);
  }
  ImageDescription d;
  std::memcpy(&d, state->description.data(), sizeof(d));
  // Bounds and source start as the full image at the origin; the description was checked to have
  // positive width and height.
  state->natural = Rect{0, 0, d.height, d.width};
  state->bounds = state->natural;
  state->source = state->natural;
  *gi = instance;
  return noErr;
}

OSErr GetGraphicsImporterForDataRef(Handle dataRef, OSType dataRefType, GraphicsImportComponent *gi) {
  return GetGraphicsImporterForDataRefWithFlags(dataRef, dataRefType, gi, 0);
}

ComponentResult GraphicsImportGetNaturalBounds(GraphicsImportComponent ci, Rect *naturalBounds) {
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (naturalBounds == nullptr) return paramErr;
  *naturalBounds = state->natural;
  return noErr;
}

ComponentResult GraphicsImportGetBoundsRect(GraphicsImportComponent ci, Rect *bounds) {
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (bounds == nullptr) return paramErr;
  *bounds = state->bounds;
  return noErr;
}

// Any rectangle is taken here, unlike the source rectangle; it becomes the picture frame and the
// drawing destination.
ComponentResult GraphicsImportSetBoundsRect(GraphicsImportComponent ci, const Rect *bounds) {
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (bounds == nullptr) return paramErr;
  state->bounds = *bounds;
  return noErr;
}

ComponentResult GraphicsImportGetSourceRect(GraphicsImportComponent ci, Rect *sourceRect) {
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (sourceRect == nullptr) return paramErr;
  *sourceRect = state->source;
  return noErr;
}

ComponentResult GraphicsImportSetSourceRect(GraphicsImportComponent ci, const Rect *sourceRect) {
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  // The source must lie within the natural bounds and be non-empty; anything else gives paramErr
  // and keeps the old source.
  if (sourceRect == nullptr || !RectInside(*sourceRect, state->natural)) return paramErr;
  state->source = *sourceRect;
  return noErr;
}

ComponentResult GraphicsImportGetImageDescription(GraphicsImportComponent ci, ImageDescriptionHandle *desc) {
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (desc == nullptr) return paramErr;
  *desc = nullptr;
  Handle h = nullptr;
  // The caller owns the returned copy; the importer keeps its own description.
  OSErr err = PtrToHand(state->description.data(), &h, Size(state->description.size()));
  if (err == noErr) *desc = reinterpret_cast<ImageDescriptionHandle>(h);
  return err;
}

ComponentResult GraphicsImportGetDataReference(GraphicsImportComponent ci, Handle *dataRef, OSType *dataRefType) {
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (dataRef != nullptr) {
    *dataRef = state->dataRef;
    // The copy belongs to the caller; on failure *dataRef is null.
    OSErr err = HandToHand(dataRef);
    if (err != noErr) {
      *dataRef = nullptr;
      return err;
    }
  }
  if (dataRefType != nullptr) *dataRefType = state->dataRefType;
  return noErr;
}

// The device is ignored, and GraphicsImportGetGWorld always reports a null device.
ComponentResult GraphicsImportSetGWorld(GraphicsImportComponent ci, CGrafPtr port, GDHandle gd) {
  (void)gd;
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  state->port = port;
  return noErr;
}

ComponentResult GraphicsImportGetGWorld(GraphicsImportComponent ci, CGrafPtr *port, GDHandle *gd) {
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (port != nullptr) *port = state->port;
  if (gd != nullptr) *gd = nullptr;
  return noErr;
}

ComponentResult GraphicsImportSetGraphicsMode(GraphicsImportComponent ci, SInt32 graphicsMode, const RGBColor *opColor) {
  (void)opColor;
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  state->graphicsMode = graphicsMode;
  return noErr;
}

// Uses the cached decode. The picture is cut from the source rectangle and its frame replaced by
// the bounds rect, and the caller owns it (KillPicture).
ComponentResult GraphicsImportGetAsPicture(GraphicsImportComponent ci, PicHandle *picture) {
  if (picture == nullptr) return paramErr;
  *picture = nullptr;
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  GWorldPtr world = nullptr;
  OSStatus err = Decoded(state, &world);
  if (err != noErr) return err;
  PicHandle pic = nullptr;
  err = PL_NewPictureFromPixMap(GetGWorldPixMap(world), &state->source, &pic);
  if (err != noErr) return err;
  (*pic)->picFrame = state->bounds;
  *picture = pic;
  return noErr;
}

ComponentResult GraphicsImportDraw(GraphicsImportComponent ci) {
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  PicHandle pic = nullptr;
  OSStatus err = GraphicsImportGetAsPicture(ci, &pic);
  if (err != noErr) return err;
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  // The current port is saved and restored around drawing. A null importer port draws into the
  // current one. The picture error is read before the restore, and the picture is freed whatever
  // the result.
  GetGWorld(&savedPort, &savedDevice);
  if (state->port != nullptr) SetGWorld(state->port, nullptr);
  DrawPicture(pic, &state->bounds);
  err = PL_PictureError();
  SetGWorld(savedPort, savedDevice);
  KillPicture(pic);
  return err;
}

ComponentResult GraphicsImportCreateCGImage(GraphicsImportComponent ci, CGImageRef *imageRefOut, UInt32 flags) {
  if (imageRefOut == nullptr) return paramErr;
  *imageRefOut = nullptr;
  ImporterState *state = ImporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  GWorldPtr world = nullptr;
  OSStatus err = Decoded(state, &world);
  if (err != noErr) return err;
  // With kGraphicsImportCreateCGImageUsingCurrentSettings the source rectangle is cut out;
  // otherwise the whole image is used, and bounds play no part either way. base moves to the
  // rectangle's top-left at 4 bytes per pixel, keeping the world's rowBytes as stride. Example:
  // left 10, top 5 starts 5 * rowBytes + 40 bytes in.
  Rect r = (flags & kGraphicsImportCreateCGImageUsingCurrentSettings) != 0 ? state->source : state->natural;
  PixMapHandle pm = GetGWorldPixMap(world);
  const SInt32 rowBytes = GetPixRowBytes(pm);
  const UInt8 *base = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(pm)) + size_t(r.top) * size_t(rowBytes) +
                      size_t(r.left) * 4;
  CGImageRef image = PL_CGImageCreateARGB(size_t(r.right - r.left), size_t(r.bottom - r.top), base, size_t(rowBytes));
  if (image == nullptr) return memFullErr;
  *imageRefOut = image;
  return noErr;
}

// ---- Exporters ----

namespace {
// Every compressed input sets all of these fields, and the unused ones among data reference,
// handle and pointer are nulled, so CompressedBytes finds the one given. desc is stored without
// copying.
ComponentResult SetCompressedInput(GraphicsExportComponent ci, ImageDescriptionHandle desc, Handle dataRef,
                                   OSType dataRefType, Handle h, const UInt8 *p, UInt32 size) {
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (desc == nullptr || *desc == nullptr || GetHandleSize(reinterpret_cast<Handle>(desc)) < Size(sizeof(ImageDescription)))
    return paramErr;
  state->input = Input::compressed;
  state->desc = desc;
  state->inDataRef = dataRef;
  state->inDataRefType = dataRefType;
  state->inHandle = h;
  state->inPtr = p;
  state->inSize = size;
  return noErr;
}

// The compressed input's bytes.
OSStatus CompressedBytes(ExporterState *state, std::vector<UInt8> *bytes) {
  if (state->inDataRef != nullptr) {
    OSStatus err = ReadDataRef(state->inDataRef, state->inDataRefType, bytes);
    // A QuickTime image file at the data reference gives the image data it holds.
    if (err != noErr || PL_ImageFileTypeOfData(bytes->data(), bytes->size()) != kQTFileTypeQuickTimeImage) return err;
    std::vector<UInt8> description;
    size_t offset = 0, size = 0;
    err = ParseQuickTimeImage(*bytes, &description, &offset, &size);
    if (err != noErr) return err;
    // The tail is cut before the head, so offset still points at the data when the second erase
    // runs. Example: data at 112 for 1000 bytes keeps bytes 112 to 1111.
    bytes->erase(bytes->begin() + ptrdiff_t(offset + size), bytes->end());
    bytes->erase(bytes->begin(), bytes->begin() + ptrdiff_t(offset));
    return noErr;
  }
  if (state->inHandle != nullptr) {
    Size size = GetHandleSize(state->inHandle);
    bytes->assign(reinterpret_cast<const UInt8 *>(*state->inHandle),
                  reinterpret_cast<const UInt8 *>(*state->inHandle) + size);
    return noErr;
  }
  // A null pointer is allowed only with size 0, which gives empty data.
  if (state->inPtr == nullptr && state->inSize > 0) return paramErr;
  bytes->assign(state->inPtr, state->inPtr + state->inSize);
  return noErr;
}

// The input as pixels: a world to dispose (owned) or the caller's pixel map (borrowed).
OSStatus InputPixels(ExporterState *state, PixMapHandle *pixMap, GWorldPtr *ownWorld) {
  *ownWorld = nullptr;
  *pixMap = nullptr;
  switch (state->input) {
    // The caller's pixel map is used directly, so ownWorld stays null.
    case Input::pixMap: *pixMap = state->pixMap; return noErr;
    case Input::picture: {
      SInt32 width = 0, height = 0;
      const UInt8 *argb = nullptr;
      // PL_GetPictureImage gives packed rows of width * 4 bytes, which are copied row by row into
      // a new world whose rows may be wider. Sizes above 0x7FFF would not fit a Rect.
      OSStatus err = PL_GetPictureImage(state->picture, &width, &height, &argb);
      if (err != noErr) return err;
      if (width > 0x7FFF || height > 0x7FFF) return paramErr;
      Rect bounds{0, 0, SInt16(height), SInt16(width)};
      err = QTNewGWorld(ownWorld, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
      if (err != noErr) return err;
      PixMapHandle pm = GetGWorldPixMap(*ownWorld);
      for (SInt32 y = 0; y < height; ++y)
        std::memcpy(GetPixBaseAddr(pm) + size_t(y) * size_t(GetPixRowBytes(pm)), argb + size_t(y) * width * 4,
                    size_t(width) * 4);
      *pixMap = pm;
      return noErr;
    }
    case Input::compressed: {
      std::vector<UInt8> bytes;
      OSStatus err = CompressedBytes(state, &bytes);
      // Compressed input is decoded with its own description along the same paths as importer
      // data.
      if (err == noErr) err = PL_DecodeImageData(state->desc, bytes.data(), bytes.size(), ownWorld);
      if (err == noErr) *pixMap = GetGWorldPixMap(*ownWorld);
      return err;
    }
    default: return paramErr;
  }
}
}  // namespace

ComponentResult GraphicsExportSetInputGWorld(GraphicsExportComponent ci, GWorldPtr gworld) {
  // GetGWorldPixMap is called before the instance check. The world's pixel map is then taken as a
  // borrowed pixel map input.
  PixMapHandle pm = GetGWorldPixMap(gworld);
  if (ExporterOf(ci) == nullptr) return badComponentInstance;
  if (pm == nullptr) return paramErr;
  return GraphicsExportSetInputPixmap(ci, pm);
}

ComponentResult GraphicsExportSetInputPixmap(GraphicsExportComponent ci, PixMapHandle pixMap) {
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (pixMap == nullptr || *pixMap == nullptr) return paramErr;
  state->input = Input::pixMap;
  state->pixMap = pixMap;
  return noErr;
}

ComponentResult GraphicsExportSetInputPicture(GraphicsExportComponent ci, PicHandle picture) {
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  // Called with null outputs only to check that the picture can be turned into pixels; the picture
  // itself is kept without copying.
  if (PL_GetPictureImage(picture, nullptr, nullptr, nullptr) != noErr) return paramErr;
  state->input = Input::picture;
  state->picture = picture;
  return noErr;
}

ComponentResult GraphicsExportSetInputDataReference(GraphicsExportComponent ci, Handle dataRef, OSType dataRefType,
                                                    ImageDescriptionHandle desc) {
  // Of the three compressed setters, only GraphicsExportSetInputPtr lets a null source through,
  // and CompressedBytes accepts that only with size 0.
  if (dataRef == nullptr) return paramErr;
  return SetCompressedInput(ci, desc, dataRef, dataRefType, nullptr, nullptr, 0);
}

ComponentResult GraphicsExportSetInputHandle(GraphicsExportComponent ci, Handle h, ImageDescriptionHandle desc) {
  if (h == nullptr) return paramErr;
  return SetCompressedInput(ci, desc, nullptr, 0, h, nullptr, 0);
}

ComponentResult GraphicsExportSetInputPtr(GraphicsExportComponent ci, Ptr p, UInt32 size, ImageDescriptionHandle desc) {
  return SetCompressedInput(ci, desc, nullptr, 0, nullptr, reinterpret_cast<const UInt8 *>(p), size);
}

ComponentResult GraphicsExportSetOutputDataReference(GraphicsExportComponent ci, Handle dataRef, OSType dataRefType) {
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  std::string path;
  // The reference is turned into a path before anything changes, so a bad reference leaves the
  // previous output in place.
  OSStatus err = PL_DataReferenceToPath(dataRef, dataRefType, &path);
  if (err != noErr) return err;
  Handle copy = dataRef;
  err = HandToHand(&copy);
  if (err != noErr) return err;
  if (state->outDataRef != nullptr) DisposeHandle(state->outDataRef);
  state->outDataRef = copy;
  state->outDataRefType = dataRefType;
  // Clearing outHandle makes the file the output; GraphicsExportSetOutputHandle does the reverse.
  state->outHandle = nullptr;
  return noErr;
}

ComponentResult GraphicsExportSetOutputHandle(GraphicsExportComponent ci, Handle h) {
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (h == nullptr) return paramErr;
  if (state->outDataRef != nullptr) DisposeHandle(state->outDataRef);
  state->outDataRef = nullptr;
  state->outHandle = h;
  return noErr;
}

ComponentResult GraphicsExportSetDontRecompress(GraphicsExportComponent ci, Boolean dontRecompress) {
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  state->dontRecompress = dontRecompress != 0;
  return noErr;
}

ComponentResult GraphicsExportGetDontRecompress(GraphicsExportComponent ci, Boolean *dontRecompress) {
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (dontRecompress == nullptr) return paramErr;
  *dontRecompress = state->dontRecompress;
  return noErr;
}

ComponentResult GraphicsExportSetCompressionQuality(GraphicsExportComponent ci, CodecQ spatialQuality) {
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  // Qualities above codecLosslessQuality are clamped. PL_ImageEncode uses the value only when
  // writing JPEG.
  state->quality = std::min<CodecQ>(spatialQuality, codecLosslessQuality);
  return noErr;
}

ComponentResult GraphicsExportGetDefaultFileTypeAndCreator(GraphicsExportComponent ci, OSType *fileType,
                                                           OSType *fileCreator) {
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  // The type is the subtype of the row this exporter was registered with; the creator is the same
  // for every format.
  if (fileType != nullptr) *fileType = state->format->fileType;
  if (fileCreator != nullptr) *fileCreator = kImageFileCreator;
  return noErr;
}

ComponentResult GraphicsExportGetDefaultFileNameExtension(GraphicsExportComponent ci, OSType *fileNameExtension) {
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (fileNameExtension == nullptr) return paramErr;
  *fileNameExtension = state->format->extension;
  return noErr;
}

// The chosen input either passes through unchanged or is turned into pixels and encoded. The
// result is wrapped in a QuickTime image file when that is the format, then written to the handle
// or file set as output.
ComponentResult GraphicsExportDoExport(GraphicsExportComponent ci, UInt32 *actualSizeWritten) {
  if (actualSizeWritten != nullptr) *actualSizeWritten = 0;
  ExporterState *state = ExporterOf(ci);
  if (state == nullptr) return badComponentInstance;
  if (state->input == Input::none || (state->outHandle == nullptr && state->outDataRef == nullptr)) return paramErr;
  std::vector<UInt8> file;
  OSStatus err = noErr;
  const bool quickTimeImage = state->format->fileType == kQTFileTypeQuickTimeImage;
  // A QuickTime image exporter always wraps compressed input as it is, whatever its codec. Other
  // exporters copy it unchanged only when dontRecompress is set and the input's codec is their
  // own; otherwise it is decoded and re-encoded.
  if (state->input == Input::compressed &&
      (quickTimeImage || (state->dontRecompress && (*state->desc)->cType == state->format->codecType))) {
    // Compressed data goes in as it is.
    std::vector<UInt8> data;
    err = CompressedBytes(state, &data);
    if (err != noErr) return err;
    if (!quickTimeImage) {
      file = std::move(data);
    } else {
      // The caller's description is taken whole, as long as its handle is, and converted to the
      // stored form for the 'idsc' atom.
      Size descSize = GetHandleSize(reinterpret_cast<Handle>(state->desc));
      std::vector<UInt8> native(reinterpret_cast<const UInt8 *>(*state->desc),
                                reinterpret_cast<const UInt8 *>(*state->desc) + descSize);
      std::vector<UInt8> stored;
      err = StoredDescription(native, &stored);
      if (err != noErr) return err;
      file = QuickTimeImageFile(stored, data.data(), data.size());
    }
  } else {
    PixMapHandle pm = nullptr;
    GWorldPtr own = nullptr;
    err = InputPixels(state, &pm, &own);
    if (err == noErr) {
      // A QuickTime image file keeps pixels losslessly as PNG data.
      OSType encoding = quickTimeImage ? kQTFileTypePNG : state->format->fileType;
      err = PL_ImageEncode(pm, nullptr, encoding, state->quality, &file);
      if (err == noErr && quickTimeImage) {
        const Rect &b = (*pm)->bounds;
        std::vector<UInt8> stored;
        // The wrapped PNG's description takes its size from the pixel map's bounds, at depth 32,
        // with the PNG's byte count as its data size.
        err = StoredDescription(MakeDescription('png ', b.right - b.left, b.bottom - b.top, 32, file.size(), "PNG"),
                                &stored);
        if (err == noErr) file = QuickTimeImageFile(stored, file.data(), file.size());
      }
    }
    // The temporary world made from a picture or compressed input is disposed on every path; with
    // a borrowed pixel map, own is null.
    DisposeGWorld(own);
    if (err != noErr) return err;
  }
  // The written size is reported as a UInt32, so files of 2^31 bytes or more are refused before
  // anything is written.
  if (file.size() > 0x7FFFFFFF) return memFullErr;
  err = WriteOutput(state, file);
  // *actualSizeWritten stays 0 on any failure.
  if (err == noErr && actualSizeWritten != nullptr) *actualSizeWritten = UInt32(file.size());
  return err;
}
