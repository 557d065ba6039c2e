// Connections cut at random bytes, about a hundred times: FTP, FTP over TLS and SFTP
// downloads, FTP and FTP over TLS uploads. Whatever the server does after a cut (says
// "226" all the same, "426", or drops the session), every file ends whole at its name or
// in the failed queue. The long run (a thousand cuts each) is bench_cut_soak.
#include "CutSoak.h"
#include "ServerRequired.h"

#include <gtest/gtest.h>

namespace {

struct SoakCase {
    const char* name;
    SoakProtocol protocol;
    SoakDirection direction;
};

class CutSoakTest : public ::testing::TestWithParam<SoakCase> {};

TEST_P(CutSoakTest, EveryFileIsWholeOrFailedNeverShortOrLongUnderItsName) {
    const SoakCase c = GetParam();
    const SoakResult r = RunCutSoak(c.protocol, c.direction, 20, 12, 7);
    if (!r.failure.isEmpty() && r.cuts == 0 && r.files == 0) SERVER_REQUIRED(r.failure);
    ASSERT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
    EXPECT_EQ(r.corrupt, 0) << r.detail.toStdString();
    EXPECT_GE(r.cuts, 20) << "the server cut too seldom to try anything";
    // With six attempts a file, nearly everything ends whole.
    EXPECT_GT(r.files, r.failed * 4) << r.files << " whole, " << r.failed << " failed";
    std::cout << c.name << ": " << r.cuts << " cuts, " << r.files << " files whole, " << r.failed
              << " failed, " << r.corrupt << " corrupt" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutSoakTest,
    ::testing::Values(SoakCase{"ftp_down", SoakProtocol::Ftp, SoakDirection::Download},
                      SoakCase{"ftp_up", SoakProtocol::Ftp, SoakDirection::Upload},
                      SoakCase{"ftps_down", SoakProtocol::Ftps, SoakDirection::Download},
                      SoakCase{"ftps_up", SoakProtocol::Ftps, SoakDirection::Upload},
                      SoakCase{"sftp_down", SoakProtocol::Sftp, SoakDirection::Download}),
    [](const ::testing::TestParamInfo<SoakCase>& info) { return std::string(info.param.name); });

} // namespace
