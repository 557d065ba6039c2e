// The two questions of FTP over TLS, shown window-modal without blocking: a certificate
// that cannot be verified (or that changed since it was trusted), and a server without
// TLS before the password would go out in plain text. Each answers through done when
// the user closes it; closing it any other way refuses.
#pragma once

#include "ServerTrust.h"

class QWidget;

namespace ServerTrustDialogs {

void askCertificate(QWidget* parent, const CertificateQuestion& question, ServerTrust::Done done);
void askPlain(QWidget* parent, const QString& host, int port, ServerTrust::Done done);

} // namespace ServerTrustDialogs
