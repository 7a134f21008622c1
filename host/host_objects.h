// The reference host's objects: real implementations of every host interface the effect
// calls, one file each. All of them live on the thread that drives the effect (apartment
// model). The long-lived ones are owned by the host and only counted; images and progress
// objects that the effect asks for are deleted by their last Release.
#pragma once

#include "host/clip_info.h"
#include "host/host_context.h"
#include "host/host_image.h"
#include "host/host_progress.h"
#include "host/param_block_holder.h"
#include "host/param_store.h"
#include "host/render_source.h"
