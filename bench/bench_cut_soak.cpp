// The long run of the cut-connection soak: a thousand cuts for each of FTP, FTP over TLS
// and SFTP downloads and FTP and FTP over TLS uploads (QUILLON_SOAK_CUTS sets how many).
// Prints "name_corrupt: 0 files" per case and "corrupt: N files" in all.
#include "CutSoak.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int cuts = qEnvironmentVariableIntValue("QUILLON_SOAK_CUTS") > 0
                         ? qEnvironmentVariableIntValue("QUILLON_SOAK_CUTS")
                         : 1000;
    const struct {
        const char* name;
        SoakProtocol protocol;
        SoakDirection direction;
    } cases[] = {{"ftp_down", SoakProtocol::Ftp, SoakDirection::Download},
                 {"ftp_up", SoakProtocol::Ftp, SoakDirection::Upload},
                 {"ftps_down", SoakProtocol::Ftps, SoakDirection::Download},
                 {"ftps_up", SoakProtocol::Ftps, SoakDirection::Upload},
                 {"sftp_down", SoakProtocol::Sftp, SoakDirection::Download}};
    int corrupt = 0, status = 0;
    for (const auto& c : cases) {
        const SoakResult r = RunCutSoak(c.protocol, c.direction, cuts, 100000, 11);
        if (!r.failure.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", c.name, qPrintable(r.failure));
            status = 1;
        }
        std::printf("%s_cuts: %d cuts\n%s_whole: %d files\n%s_failed: %d files\n"
                    "%s_corrupt: %d files\n",
                    c.name, r.cuts, c.name, r.files, c.name, r.failed, c.name, r.corrupt);
        if (!r.detail.isEmpty()) std::fprintf(stderr, "%s: %s\n", c.name, qPrintable(r.detail));
        corrupt += r.corrupt;
        std::fflush(stdout);
    }
    std::printf("corrupt: %d files\n", corrupt);
    return status || corrupt ? 1 : 0;
}
