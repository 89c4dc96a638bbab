// Windows: Windows Imaging Component through COM. WIC is the system's own codec for PNG, JPEG,
// TIFF, BMP and GIF and converts any of their pixel formats to 32-bit BGRA. Each call
// initialises COM for its own length (a thread already in another apartment is fine) and
// creates and releases its own factory, stream and codec. The GUIDs are written out here
// rather than taken from the import libraries, which do not define all of them.
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <algorithm>

#include "components/images/growing_pixels.h"
#include "components/images/image_codec.h"
#include "components/images/png_data_bound.h"

namespace Quillbay::Components {
namespace {

constexpr GUID kWicFactoryClass = {
    0x317D06E8, 0x5F24, 0x433D, {0xBD, 0xF7, 0x79, 0xCE, 0x68, 0xD8, 0xAB, 0xC2}};
constexpr IID kWicFactoryInterface = {
    0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};
constexpr GUID kPngContainer = {
    0x1B7CFAF4, 0x713F, 0x473C, {0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F, 0xAE, 0xAF}};
constexpr GUID kJpegContainer = {
    0x19E4A5AA, 0x5662, 0x4FC5, {0xA0, 0xC0, 0x17, 0x58, 0x02, 0x8E, 0x10, 0x57}};
constexpr GUID kTiffContainer = {
    0x163BCC30, 0xE2E9, 0x4F0B, {0x96, 0x1D, 0xA3, 0xE9, 0xFD, 0xB7, 0x88, 0xA3}};
constexpr GUID kBmpContainer = {
    0x0AF1D87E, 0xFCFE, 0x4188, {0xBD, 0xEB, 0xA7, 0x90, 0x64, 0x71, 0xCB, 0xE3}};
constexpr GUID kGifContainer = {
    0x1F8A5601, 0x7D4D, 0x4CBD, {0x9C, 0x82, 0x1B, 0xC8, 0xD4, 0xEE, 0xB9, 0xA5}};
constexpr GUID kBgra32 = {
    0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0F}};
// Rows are copied out of the decoder in bands of about this size.
constexpr UINT kBandBytes = 256 * 1024;

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (object != nullptr) object->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  T** Out() { return &object; }
  T* Get() const { return object; }
  T* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }

 private:
  T* object = nullptr;
};

class ComScope {
 public:
  ComScope() : result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

  // A thread initialised in another apartment mode can still use WIC's free-threaded objects.
  bool Usable() const { return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE; }

 private:
  const HRESULT result;
};

bool CreateFactory(ComRef<IWICImagingFactory>& factory) {
  return SUCCEEDED(CoCreateInstance(kWicFactoryClass, nullptr, CLSCTX_INPROC_SERVER,
                                    kWicFactoryInterface, reinterpret_cast<void**>(factory.Out())));
}

bool IsAccepted(const GUID& container, ImageContainers accepted) {
  if (container == kPngContainer) return true;
  return accepted == ImageContainers::kCommon &&
         (container == kJpegContainer || container == kTiffContainer ||
          container == kBmpContainer || container == kGifContainer);
}

}  // namespace

std::optional<BgraImage> DecodeImage(const std::vector<std::uint8_t>& data,
                                     ImageContainers accepted) {
  // A PNG whose data cannot hold its image never reaches WIC, which may reserve the whole
  // frame before it finds the data short.
  if (data.empty() || data.size() > kMaxEncodedImageBytes || !PngDataCanHoldImage(data)) {
    return std::nullopt;
  }
  const ComScope com;
  ComRef<IWICImagingFactory> factory;
  if (!com.Usable() || !CreateFactory(factory)) return std::nullopt;

  ComRef<IWICStream> stream;
  ComRef<IWICBitmapDecoder> decoder;
  // The stream only reads the bytes, which outlive it.
  if (FAILED(factory->CreateStream(stream.Out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data.data()),
                                          static_cast<DWORD>(data.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Out()))) {
    return std::nullopt;
  }
  GUID container{};
  UINT frames = 0;
  if (FAILED(decoder->GetContainerFormat(&container)) || !IsAccepted(container, accepted) ||
      FAILED(decoder->GetFrameCount(&frames)) || frames != 1) {
    return std::nullopt;  // Animated and multi-page images are refused, not cut to one frame.
  }
  ComRef<IWICBitmapFrameDecode> frame;
  UINT width = 0, height = 0;
  if (FAILED(decoder->GetFrame(0, frame.Out())) || FAILED(frame->GetSize(&width, &height)) ||
      !IsAllowedImageSize(width, height)) {
    return std::nullopt;
  }
  ComRef<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.Out())) ||
      FAILED(converter->Initialize(frame.Get(), kBgra32, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return std::nullopt;
  }
  // Band by band into a buffer that grows with them: data that ends early fails its band and
  // costs the bands before it, not what the header claims.
  GrowingPixels pixels(width, height, data.size());
  const UINT stride = width * 4;  // At most 256 MiB: fits a UINT.
  const UINT bandRows = std::max<UINT>(1, kBandBytes / stride);
  for (UINT top = 0; top < height;) {
    const UINT rows = std::min(bandRows, height - top);
    std::uint8_t* const band = pixels.AppendRows(rows);
    const WICRect rect{0, static_cast<INT>(top), static_cast<INT>(width), static_cast<INT>(rows)};
    if (band == nullptr || FAILED(converter->CopyPixels(&rect, stride, stride * rows, band))) {
      return std::nullopt;
    }
    top += rows;
  }
  return pixels.TakeImage();
}

std::optional<std::vector<std::uint8_t>> EncodePng(const BgraImage& image) {
  if (!IsValidBgraImage(image)) return std::nullopt;
  const ComScope com;
  ComRef<IWICImagingFactory> factory;
  if (!com.Usable() || !CreateFactory(factory)) return std::nullopt;

  ComRef<IStream> stream;  // Its memory is freed with it.
  ComRef<IWICBitmapEncoder> encoder;
  ComRef<IWICBitmapFrameEncode> frame;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())) ||
      FAILED(factory->CreateEncoder(kPngContainer, nullptr, encoder.Out())) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.Out(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(image.width, image.height))) {
    return std::nullopt;
  }
  WICPixelFormatGUID format = kBgra32;
  if (FAILED(frame->SetPixelFormat(&format)) || format != kBgra32) return std::nullopt;
  // WIC takes a non-const buffer but only reads it.
  if (FAILED(frame->WritePixels(image.height, image.width * 4,
                                static_cast<UINT>(image.pixels.size()),
                                const_cast<BYTE*>(image.pixels.data()))) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit())) {
    return std::nullopt;
  }
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return std::nullopt;
  const ULONGLONG size = stat.cbSize.QuadPart;
  if (size == 0 || size > kMaxEncodedImageBytes) return std::nullopt;
  LARGE_INTEGER start{};
  std::vector<std::uint8_t> png(static_cast<std::size_t>(size));
  ULONG read = 0;
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
      FAILED(stream->Read(png.data(), static_cast<ULONG>(size), &read)) || read != size) {
    return std::nullopt;
  }
  return png;
}

}  // namespace Quillbay::Components
