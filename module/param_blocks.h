// The module-wide current parameters and the operations on the host's parameter blocks that
// carry them; the parameters themselves are described by the table of the binary interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/interfaces.h"
#include "abi/param_table.h"
#include "render/fire_params.h"

namespace lmx {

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
