// Qt keeps per-session files in the session's runtime folder; a program run
// without a login session (root in a container, a CI job) has none, and Qt
// warns at start. The program then gets a private folder of its own, as a
// login session would give it.
#pragma once

namespace kit {

// Sets XDG_RUNTIME_DIR to a private folder ("/tmp/runtime-" + user id,
// mode 0700) when it is not set. Call before the application object.
void ProvideRuntimeFolder();

}  // namespace kit
