// The effect's parameters: their table, the module-wide current records and the host's
// parameter blocks that carry them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/interfaces.h"
#include "render/fire_params.h"

namespace lmx {

// Block layouts are stored in hosts' project files and never change.
constexpr uint32_t kGlobalBlockSize = 164;
constexpr uint32_t kGlobalDataOffset = 152;
constexpr uint32_t kKeyBlockSize = 60;
constexpr uint32_t kKeyDataOffset = 24;
// Holders are grown 4 bytes beyond the recorded size; those bytes are never written.
constexpr uint32_t kGlobalHolderSize = 168;
constexpr uint32_t kKeyHolderSize = 64;
// The effect's name in the global block: UTF-16, at most 63 units and a terminator.
constexpr uint32_t kBlockNameOffset = 24;
constexpr int kBlockNameUnits = 64;
static_assert(kBlockNameOffset + kBlockNameUnits * 2 == kGlobalDataOffset);
static_assert(kGlobalDataOffset + sizeof(FireGlobalParams) == kGlobalBlockSize);
static_assert(kKeyDataOffset + sizeof(FireKeyParams) == kKeyBlockSize);

// String resources of the module.
constexpr UINT kStringEffectName = 100;
constexpr UINT kStringEffectDescription = 101;
constexpr UINT kStringFallbackMessage = 102;

enum class ParamRecord : uint8_t { kGlobal, kKey };
enum class ParamKind : uint8_t { kInt, kColor };

// One of the twelve parameters. Colours are packed as their bytes in memory: blue in bits
// 0-7, green 8-15, red 16-23. Parameters the panel does not show have control id 0 and the
// full int32 range; tooltip ids equal control ids.
struct ParamInfo {
  const char* name;
  ParamRecord record;
  ParamKind kind;
  uint32_t offset;  // within the record
  int32_t min;
  int32_t max;
  int32_t defaultValue;
  int32_t controlId;
};

constexpr int kParamCount = 12;
extern const ParamInfo kParamTable[kParamCount];
// Null when no parameter has that name.
const ParamInfo* FindParam(const char* name);

constexpr FireGlobalParams kDefaultGlobalParams = {1, 2, 0};
constexpr FireKeyParams kDefaultKeyParams = {
    50, 90, {0x00, 0xFF, 0xFF}, {0x00, 0xB4, 0xFF}, {0x00, 0x64, 0xFF}, {0, 0, 0}, 1, 17, 60, 50};

// Module-wide, shared by every effect object; start as the defaults and are overwritten by
// every load of blocks, so the defaults written later are whatever was loaded last.
extern FireGlobalParams currentGlobalParams;
extern FireKeyParams currentKeyParams;

// IImagePlugin::GetDefaultBlocks: both blocks carry the current parameters. A failure on the
// key holder leaves the global block written.
HRESULT WriteDefaultBlocks(IParamBlockHolder* global, IParamBlockHolder* key);

// IPluginPanel::SetParameters: points `refs` at the two payloads and copies them into the
// current parameters. Stops at the first failing holder (refs->global may be set by then).
HRESULT LoadBlocks(IParamBlockHolder* global, IParamBlockHolder* key, FireParamRefs* refs);

// IImagePlugin::InterpolateBlocks: Out = (1 - t) * A + t * B per field; header and reserved
// bytes of Out are left alone. Out may be A or B.
HRESULT InterpolateKeyBlocks(IParamBlockHolder* keyA, IParamBlockHolder* keyB, float t,
                             IParamBlockHolder* keyOut);

// The payload of a holder's block: GetBlock, then GetSize, and the `payloadBytes` at the
// block's own dataOffset must lie inside that size (E_INVALIDARG otherwise, also for a null
// block). Used by the render object for the blocks of a frame.
HRESULT LocatePayload(IParamBlockHolder* holder, uint32_t payloadBytes, uint8_t** payload);

}  // namespace lmx
