// The question about an SSH server's host key, modal: an unknown key with its type and
// SHA-256 fingerprint, trusted once or remembered in the known hosts file; a changed key
// is a warning that names the old and the new fingerprint, and is refused.
#pragma once

#include "RemoteFileSystem.h"

class QWidget;

namespace HostKeyDialog {

// True to go on; remember: the key goes into the known hosts file.
bool ask(QWidget* parent, const HostKeyQuestion& question, bool* remember);

} // namespace HostKeyDialog
