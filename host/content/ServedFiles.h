// What the content tool writes is served by a web server or shipped in an app package, so it is
// readable by everyone whatever the umask: files 0644, the folders it makes 0755. (Only the
// client's own state and secrets are owner-only.)
#pragma once

#include <filesystem>
#include <system_error>

namespace host::content {

// Makes `folder` and any missing folder above it, each new one 0755.
void MakeServedFolders(const std::filesystem::path& folder, std::error_code& ec);
// Gives a written file the permissions 0644.
void MakeServed(const std::filesystem::path& file, std::error_code& ec);

}  // namespace host::content
