// The log line of each worker message, shared by the window and the command-line tool.
#include "writer/WorkerEventText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct CTextCase {
    const char* pszName;
    CWorkerEvent event;
    std::string strPortName;
    std::string strText;
};

void PrintTo(const CTextCase& c, std::ostream* out) {
    *out << c.pszName;
}

class WorkerEventTextTest : public ::testing::TestWithParam<CTextCase> {};

TEST_P(WorkerEventTextTest, IsTheLineTheWindowShows) {
    EXPECT_EQ(WorkerEventText(GetParam().event, GetParam().strPortName), GetParam().strText);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, WorkerEventTextTest,
    ::testing::Values(
        CTextCase{"Notice", {WM_CMD_INFO, 32776, 0}, "", "正常に終了しました。 \r\n"},
        CTextCase{"Error", {WM_CMD_ERROR, 32790, 0}, "", "ERR : データ受信エラー\r\n"},
        CTextCase{
            "PortError", {WM_CMD_COMERROR, 103, 5}, "", "ERR : COM5ポートに接続できません。\r\n"},
        // The port's number wins over its name whenever it has one.
        CTextCase{"PortErrorWithNumberAndName",
                  {WM_CMD_COMERROR, 103, 12},
                  "/dev/ttyACM0",
                  "ERR : COM12ポートに接続できません。\r\n"},
        CTextCase{"PortErrorOfADevicePath",
                  {WM_CMD_COMERROR, 103, 0},
                  "./ports/update",
                  "ERR : ./ports/updateポートに接続できません。\r\n"},
        CTextCase{"PortErrorWithoutNumberOrName",
                  {WM_CMD_COMERROR, 103, 0},
                  "",
                  "ERR : COM0ポートに接続できません。\r\n"},
        CTextCase{"UnknownText", {WM_CMD_ERROR, 4242, 0}, "", ""},
        CTextCase{"UnknownPortText", {WM_CMD_COMERROR, 4242, 0}, "/dev/ttyACM0", ""},
        CTextCase{"Progress", {WM_CMD_PROGRESS, 0, 42}, "", ""},
        CTextCase{"End", {WM_CMD_END, 0, 0}, "", ""},
        CTextCase{"NotAWorkerMessage", {0x700, 32776, 0}, "", ""}),
    [](const ::testing::TestParamInfo<CTextCase>& param) { return param.param.pszName; });

}  // namespace
