// The binary interface between the host and the effect: the host's objects that the effect
// calls and the interfaces the effect implements. Slot order is the vtable order; slots a
// table leaves out are reserved and answer E_NOTIMPL. Every call arrives on the apartment
// thread that created the effect. Host objects are borrowed: the effect adds no references
// and releases only the images and progress objects it asked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/image_buffer.h"
#include "platform/commctrl.h"  // TOOLINFOW, the tooltip record the panel fills
#include "platform/ddraw.h"
#include "platform/unknown.h"

namespace lmx {

// The 24-byte header every parameter block starts with; the payload is at dataOffset.
struct ParamBlock {
  uint32_t size;
  uint32_t dataOffset;
  GUID classId;
};
static_assert(sizeof(ParamBlock) == 24, "block headers are stored by hosts");

// The host's frame description; only width and height are read.
struct FrameDescription {
  uint8_t hostFields[16];
  int32_t width;   // byte 16
  int32_t height;  // byte 20
};
static_assert(offsetof(FrameDescription, width) == 16 && offsetof(FrameDescription, height) == 20);

// Packed by ReportError and handed to the host's error service; valid during the call only.
struct ErrorRecord {
  void* context;
  const char* effectName;
  int32_t reserved;
  int32_t errorClass;
  int32_t errorCode;
  int32_t sourceId;
  int32_t sourceLine;
  int32_t isError;
};

// Filled by IPluginIdentity::GetPluginInfo into the host's record.
struct PluginInfo {
  int32_t structSize;    // 16
  int32_t versionMajor;  // 3
  int32_t versionMinor;  // 3
  GUID classId;
  WCHAR description[64];
  WCHAR name[64];
};
static_assert(offsetof(PluginInfo, classId) == 12 && offsetof(PluginInfo, description) == 28 &&
                  offsetof(PluginInfo, name) == 156 && sizeof(PluginInfo) == 284,
              "hosts allocate this record themselves");

#define LMX_RESERVED_SLOT(n) \
  STDMETHOD(Reserved##n)() { return E_NOTIMPL; }

// ---- Host objects ----

// A host image; owned by whoever created it. Apartment thread.
struct IHostImage : IUnknown {
  // The descriptor stays valid while the image lives.
  STDMETHOD(GetBuffer)(ImageBuffer** buffer) = 0;  // 3
};

// A host progress object; the effect releases the ones it created. Apartment thread.
struct IHostProgress : IUnknown {
  // *cancelFlag set nonzero by the host asks to cancel; the flag pointer may be null.
  STDMETHOD(Report)(int32_t position, int32_t* cancelFlag) = 0;  // 3
};

// The host's render context. Borrowed, no AddRef. Apartment thread.
struct IHostContext : IUnknown {
  LMX_RESERVED_SLOT(3)
  LMX_RESERVED_SLOT(4)
  LMX_RESERVED_SLOT(5)
  LMX_RESERVED_SLOT(6)
  LMX_RESERVED_SLOT(7)
  LMX_RESERVED_SLOT(8)
  STDMETHOD(CreateImage)(IHostImage** image) = 0;  // 9
  LMX_RESERVED_SLOT(10)
  STDMETHOD(GetQuality)(int32_t* quality) = 0;       // 11
  STDMETHOD(GetColorQuality)(int32_t* quality) = 0;  // 12
  STDMETHOD(CreateProgress)
  (IHostProgress** progress, int32_t units, int32_t cancellable,
   int32_t reserved) = 0;  // 13
  LMX_RESERVED_SLOT(14)
  STDMETHOD(ShowRangeError)
  (HWND panel, int32_t controlId, int32_t min, int32_t max,
   int32_t value) = 0;  // 15
  STDMETHOD(ShowMessage)
  (const WCHAR* text, uint32_t iconFlags, int32_t sourceId,
   int32_t sourceLine) = 0;  // 16
};

// The clip being rendered. Borrowed, may be missing. Apartment thread.
struct IClipInfo : IUnknown {
  LMX_RESERVED_SLOT(3)
  LMX_RESERVED_SLOT(4)
  // The host keeps ownership of the description it hands out.
  STDMETHOD(GetFrameSize)(FrameDescription** frame) = 0;  // 5
  STDMETHOD(GetCurrentFrame)(int32_t* frame) = 0;         // 6
  STDMETHOD(GetFrameCount)(int32_t* count) = 0;           // 7
};

// A parameter block owned by the host. Borrowed, no AddRef. Apartment thread.
struct IParamBlockHolder : IUnknown {
  // Valid until the next SetSize.
  STDMETHOD(GetBlock)(ParamBlock** block) = 0;  // 3
  STDMETHOD(GetSize)(uint32_t* size) = 0;       // 4
  // Reallocates; the block may move.
  STDMETHOD(SetSize)(uint32_t size) = 0;  // 5
};

// The host's store of parameter blocks per effect instance. Borrowed. Apartment thread.
struct IParamStore : IUnknown {
  STDMETHOD(GetBlocks)
  (int32_t instanceId, IParamBlockHolder** global,
   IParamBlockHolder** key) = 0;  // 3
  // Either out pointer may be null.
  STDMETHOD(BeginEdit)
  (int32_t instanceId, IParamBlockHolder** global,
   IParamBlockHolder** key) = 0;  // 4
  STDMETHOD(EndEdit)
  (int32_t instanceId, IParamBlockHolder* global,
   IParamBlockHolder* key) = 0;  // 5
};

// Fills images with the host's pictures of the frame. Borrowed. Apartment thread.
struct IRenderSource : IUnknown {
  STDMETHOD(FillSurface)(IDirectDrawSurface* surface) = 0;  // 3
  STDMETHOD(FillColorImage)(IHostImage* image) = 0;         // 4
  STDMETHOD(FillShapeImage)(IHostImage* image) = 0;         // 5
  STDMETHOD(FillRgbaImage)(IHostImage* image) = 0;          // 6
  STDMETHOD(FillBackdropImage)(IHostImage* image) = 0;      // 7
  STDMETHOD(GetTitleRect)(PixelRect* rect) = 0;             // 8
};

// The host's error service, created by class identifier. Owned by the error reporter.
struct IErrorService : IUnknown {
  STDMETHOD(ReportRecord)(ErrorRecord* record) = 0;  // 3
  // ANSI text into a 260-byte buffer.
  STDMETHOD(GetMessageText)(int32_t errorClass, int32_t errorCode, char* text) = 0;  // 4
};

// ---- Interfaces the effect implements ----

// The render object; the host receives it without an added reference.
struct IImageRenderer : IUnknown {
  STDMETHOD(BurnSurface)(IDirectDrawSurface* surface) = 0;         // 3
  STDMETHOD(BurnColorImage)(IHostImage* image) = 0;                // 4
  STDMETHOD(BurnShapeImage)(IHostImage* image) = 0;                // 5
  STDMETHOD(BurnRgbaImage)(IHostImage* image) = 0;                 // 6
  STDMETHOD(FillBackdropImage)(IHostImage* image) = 0;             // 7
  STDMETHOD(GetBurnRect)(PixelRect* rect) = 0;                     // 8
  STDMETHOD(GetBurnRectEx)(int32_t ignored, PixelRect* rect) = 0;  // 9
};

struct IPluginIdentity : IUnknown {
  STDMETHOD(GetPluginInfo)(PluginInfo* info) = 0;                     // 3
  STDMETHOD(GetModuleDirectory)(WCHAR* buffer, int32_t* length) = 0;  // 4
};

struct IPluginPanel : IUnknown {
  STDMETHOD(CreatePanel)(HWND parent) = 0;                                              // 3
  STDMETHOD(DestroyPanel)() = 0;                                                        // 4
  STDMETHOD(SetParameters)(IParamBlockHolder* global, IParamBlockHolder* key) = 0;      // 5
  STDMETHOD(HitTest)(POINT* screenPoint, TOOLINFOW* toolInfo, int32_t* controlId) = 0;  // 6
  // Stores a pointer to the effect's own text, valid while the effect lives.
  STDMETHOD(GetHelpFile)(const WCHAR** path) = 0;         // 7
  STDMETHOD(GetModuleInstance)(HINSTANCE* instance) = 0;  // 8
};

struct IImagePlugin : IUnknown {
  STDMETHOD(SetRenderSource)(IRenderSource* source) = 0;   // 3
  STDMETHOD(GetRenderSource)(IRenderSource** source) = 0;  // 4
  STDMETHOD(GetRenderer)(IImageRenderer** renderer) = 0;   // 5
  STDMETHOD(InterpolateBlocks)
  (IParamBlockHolder* unused, IParamBlockHolder* keyA, IParamBlockHolder* keyB, float t,
   IParamBlockHolder* keyOut) = 0;                                                     // 6
  STDMETHOD(GetDefaultBlocks)(IParamBlockHolder* global, IParamBlockHolder* key) = 0;  // 7
  STDMETHOD(SetHostContext)
  (IHostContext* context, IClipInfo* clip, IParamStore* store,
   int32_t instanceId) = 0;   // 8
  STDMETHOD(Reserved)() = 0;  // 9
};

#undef LMX_RESERVED_SLOT

// ---- Identifiers ----
extern const CLSID CLSID_LmxFire;
extern const CLSID CLSID_ErrorService;  // also the interface identifier of IErrorService
extern const IID IID_IErrorService;
extern const IID IID_IImageRenderer;
extern const IID IID_IPluginIdentity;
extern const IID IID_IPluginPanel;
extern const IID IID_IImagePlugin;
extern const GUID CATID_ImagePlugins;

}  // namespace lmx
