// The application-local scheme: every request under it is answered from the embedded assets.
#pragma once

#include <memory>

#include "framework/assets.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace quillpost::framework {

// Registers the scheme on `context` as secure and CORS-enabled and serves `assets` under it (no
// assets: every request is "not found"); the registration keeps the table.
void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetTable> assets);

}  // namespace quillpost::framework
