#include "tests/ui/qt/WindowFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>
#include <cstdio>

#include "app/Settings.h"
#include "tests/sim/TestSim.h"
#include "ui/ControlIds.h"

namespace corvanel::test {

std::string SmallImage() {
    std::string text = ":02000004FFF803\n";
    for (unsigned i = 0; i < 40; ++i) {
        unsigned sum = 0x10 + (i * 16 >> 8) + (i * 16 & 0xFF);
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00", i * 16);
        std::string record = line;
        for (unsigned b = 0; b < 16; ++b) {
            std::snprintf(line, sizeof line, "%02X", (i + b) & 0xFF);
            record += line;
            sum += (i + b) & 0xFF;
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += record + line;
    }
    return text + ":00000001FF\n";
}

std::vector<std::uint8_t> SmallImageBytes() {
    std::vector<std::uint8_t> bytes;
    for (unsigned i = 0; i < 40; ++i) {
        for (unsigned b = 0; b < 16; ++b) {
            bytes.push_back(static_cast<std::uint8_t>((i + b) & 0xFF));
        }
    }
    return bytes;
}

void WindowTest::SetUp() {
    std::filesystem::remove_all(CComRegistry::DefaultPath().parent_path());
    m_env = CDialogEnvironment::Default();
    m_env.pathSettings = m_dir.Path() / kSettingsFileName;
    m_env.fnCurrentDirectory = [this] { return m_dir.Path().string(); };
}

void WindowTest::StartSim(const std::string& link, ESimMode mode,
                          const std::vector<std::string>& faults) {
    m_pSim = StartTestSim({mode, link, faults, m_dir.Path() / "ports", &m_registry});
    ASSERT_NE(m_pSim, nullptr);
}

CMainWindowView& WindowTest::OpenWindow() {
    m_pWindow = std::make_unique<CMainWindowView>(m_env);
    EXPECT_TRUE(m_pWindow->Open());
    m_pWindow->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    return *m_pWindow;
}

QString WindowTest::Log() {
    return static_cast<QPlainTextEdit*>(m_pWindow->Control(IDC_LOG))->toPlainText();
}

void WindowTest::Drop(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    data->setUrls(urls);
    const QPoint at = m_pWindow->Control(IDC_LOG)->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_pWindow.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_pWindow.get(), &drop);
    delete data;
}

void WindowTest::ChoosePort(int id, int n) {
    QComboBox* combo = Combo(id);
    const int index = combo->findText(QStringLiteral("(COM%1)").arg(n), Qt::MatchEndsWith);
    ASSERT_GE(index, 0);
    combo->setFocus();
    for (int i = combo->currentIndex(); i < index; ++i) {
        QTest::keyClick(combo, Qt::Key_Down);
    }
    ASSERT_EQ(combo->currentIndex(), index);
}

bool WindowTest::WaitForEnd() {
    return QTest::qWaitFor([this] { return Log().contains(QStringLiteral("【書込時間")); }, 60000);
}

}  // namespace corvanel::test
