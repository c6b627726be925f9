#pragma once
// Whole-file replacement that a crash cannot tear: the new content goes to a
// temporary file in the same folder, is flushed to disk, and is renamed over
// the old file. Readers see either the old or the new content, never a part.
#include <functional>
#include <string>
#include <sys/types.h>

#include "Engine/common/LumoraExport.h"

namespace lumora::platform {

// Replaces `path` with `content` (file mode `mode`, applied before any byte
// is written). Throws std::system_error with the failing step on failure; the
// old file is then untouched and no temporary file is left behind.
LUMORA_EXPORT void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode = 0600);

// Test-only hook: called after the temporary file is flushed and before it is
// renamed over the target (a test makes a child process abort there). Null
// removes it.
LUMORA_EXPORT void SetAtomicWriteBeforeRenameHookForTesting(std::function<void(const std::string& path)> hook);

} // namespace lumora::platform
